"""What setup.exe's progress bar showed, as the bar hook (bar_hook.cpp) sampled it inside setup.exe.

bar.txt holds window_seen_ms, first_paint_ms, destroyed_ms, messages (of the window, seen by the
end of setup.exe's process), process_end_ms and sample.N = "ms|done|rest|frame|elsewhere|width|height":
along the bar's middle row, done pixels of the highlight colour and rest pixels of the window
colour; frame pixels of the shadow colour in the bar's rectangle (width x height, where the bar
belongs); elsewhere, highlight pixels outside that rectangle.
"""
from collections import namedtuple

BAR_DELAY = 1.0     # the bar shows once the run has taken this long and still unpacks
EARLY_SLACK = 0.05  # the host's and Wine's clocks are one; this covers rounding to ms

Sample = namedtuple("Sample", "seconds done rest frame elsewhere width height")


class BarRecord:
    """The samples of one run, their times in seconds after the window's first paint."""

    def __init__(self, report):
        self.report = report
        self.first_paint = int(report["first_paint_ms"]) / 1000.0 if "first_paint_ms" in report else None
        self.samples = []
        for i in range(int(report.get("samples", "0"))):
            ms, *counts = (int(v) for v in report["sample.%d" % i].split("|"))
            self.samples.append(Sample((ms / 1000.0) - (self.first_paint or 0), *counts))

    def since_paint(self, host_seconds):
        """A host time (time.time()) in seconds after the first paint."""
        return host_seconds - self.first_paint

    def shown(self):
        """The samples in which the bar shows (its frame is there)."""
        return [s for s in self.samples if s.frame]

    @staticmethod
    def text(samples, limit=6):
        return ", ".join("%.2f s: %d of %d" % (s.seconds, s.done, s.width - 2) for s in samples[:limit])


def blank(sample):
    """No pixel of the bar anywhere: no frame, no done part, no rest, no highlight elsewhere."""
    return not (sample.frame or sample.done or sample.rest or sample.elsewhere)


def whole(sample):
    """A bar drawn whole: a frame of one pixel round it, the middle row inside it all done or rest,
    and no highlight outside it."""
    inner = (sample.width - 2) * (sample.height - 2)
    return (sample.frame == sample.width * sample.height - inner and
            sample.done + sample.rest == sample.width - 2 and not sample.elsewhere)


def check_hooked(checks, record):
    """The hook saw the first paint and sampled."""
    facts = ", ".join("%s %s" % (key, record.report.get(key, "-")) for key in
                      ("window_seen_ms", "first_paint_ms", "messages", "destroyed_ms", "process_end_ms"))
    return checks.true("the bar hook saw the first paint and sampled inside setup.exe",
                       record.first_paint is not None and record.samples,
                       "%d samples; %s" % (len(record.samples), facts))


def check_no_bar(checks, samples, what):
    """None of these samples shows any pixel of the bar."""
    drawn = [s for s in samples if not blank(s)]
    checks.true("no pixel of the bar " + what, not drawn,
                "%d of %d samples, first at %.2f s: %r" % (len(drawn), len(samples), drawn[0].seconds, drawn[0])
                if drawn else "")


def check_bar_grows(checks, record, unpacked, shown_by):
    """Nothing before 1 s after the first paint; from shown_by seconds on a whole bar in every sample
    while the window stays; the done part never shrinks and is seen at two partial widths or more
    while unpacking (unpacked: seconds after the first paint)."""
    early = [s for s in record.samples if s.seconds < BAR_DELAY - EARLY_SLACK]
    checks.true("samples were taken in the first second", len(early) >= 3, len(early))
    check_no_bar(checks, early, "before 1 s")
    shown = record.shown()
    if not checks.true("the bar showed", shown, "%d samples, none with the bar" % len(record.samples)):
        return
    checks.true("the bar showed by %.1f s" % shown_by, shown[0].seconds <= shown_by,
                "first at %.2f s" % shown[0].seconds)
    late = [s for s in record.samples if s.seconds >= shown_by]
    broken = [s for s in late if not whole(s)]
    checks.true("from %.1f s on, every sample shows the whole bar" % shown_by, late and not broken,
                "%d samples, %d not whole, first %r" % (len(late), len(broken), broken[0]) if broken
                else "%d samples" % len(late))
    done = [s.done for s in shown]
    shrunk = [(a, b) for a, b in zip(shown, shown[1:]) if b.done < a.done]
    checks.true("the done part never shrinks", not shrunk,
                "%.2f s: %d, then %.2f s: %d" % (shrunk[0][0].seconds, shrunk[0][0].done,
                                                 shrunk[0][1].seconds, shrunk[0][1].done) if shrunk else "")
    partial = sorted({d for s, d in zip(shown, done) if s.seconds <= unpacked and 0 < d < s.width - 2})
    checks.true("while unpacking, the done part was seen at two partial widths or more", len(partial) >= 2,
                record.text(shown))
