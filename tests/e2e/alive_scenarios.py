"""The window answers while setup.exe unpacks or waits for a held SETUP.TMP, and a close cancels the run.

e2e_helper's "alive" sends the window a WM_NULL every 50 ms and times each answer; the alive hook
(alive_hook.cpp), which it puts into the window's thread, times inside setup.exe how long the
WM_NULLs that the helper posts beside them wait to be taken. Where i386 code runs natively, every
answer comes within 100 ms. In the emulated machine the answer times say more about the emulation
than about setup.exe; there the waits measured inside are the measure.
"""
import threading
import time

from e2e_support import Archive, Watch, read_report, win_path

runner = None  # run_scenarios, which hands itself over in scenarios()

ANSWER_LIMIT_MS = 100
# A payload that takes a few seconds to unpack: one entry a file made, each a millisecond or so
# here (some twenty times as much in the emulated machine).
ENTRY_BYTES = 4096
NATIVE_ENTRIES, EMULATED_ENTRIES = 3000, 200
# Closed once this many entries are in the folder: mid-unpack, whatever the machine's speed.
CLOSE_AT_ENTRIES_NATIVE, CLOSE_AT_ENTRIES_EMULATED = 300, 20
# A large entry of spaces that takes a moment to unpack (about 0.4 s here, 2 s emulated); its
# archive is an eighth of it.
NATIVE_SPACES, EMULATED_SPACES = 144 * 2 ** 21, 144 * 2 ** 19
# SETUP.TMP is held this long after the caption shows: with the time before it, some 9 to 10 s of
# the 10 s that setup.exe's retries wait, counted from its first try, which comes after the caption.
HOLD_MS = 9000
CANCEL_HOLD_MS = 4000    # held while a close comes CLOSE_AFTER_MS after the window showed
CLOSE_AFTER_MS = 1500
WATCHED_MS = 1000        # the helper timed the answers through at least this much of the run's work
CANCEL_LIMIT_MS = 1000   # a cancel ends setup.exe within about a second (natively)
CANCEL_SLACK_MS = 500    # the helper's own tick and Wine's process end, on a loaded machine
EMULATED_TICK_WAIT_LIMIT_MS = 500  # see tick_wait_limit_ms()
SLOW_TICKS_KEPT = 500    # the hook lists so many ticks that waited 20 ms or longer (alive_hook.cpp)


def scenarios(module):
    """The scenarios of this module, bound to run_scenarios (module)."""
    global runner
    runner = module
    return [alive_unpacking, alive_lock_wait, cancel_unpacking, cancel_lock_wait]


def emulated():
    return runner.EMULATED


# The thread's side of an answer, measured inside setup.exe: how long a WM_NULL that the helper
# posted waited in the queue before the thread took it. (The gaps between two messages taken say
# less: the helper posts one every 50 ms, and a helper that the machine runs late leaves gaps in
# an idle thread that no message waited through: up to 260 ms natively and 410 ms emulated, in
# runs where no WM_NULL waited longer than 99 ms and 74 ms. They are reported, not checked.) Natively a WM_NULL waits no longer than an answer may take. The
# emulated machine runs every process some 20 times slower on one processor, Wine's server
# among them, through which a posted message reaches the queue and the thread is woken for it:
# 500 ms there leaves room for a loaded host and still tells a thread that serves its messages
# from one that unpacks, which would hold them for the seconds the unpacking takes there.
def tick_wait_limit_ms():
    return EMULATED_TICK_WAIT_LIMIT_MS if emulated() else ANSWER_LIMIT_MS


def entries():
    return EMULATED_ENTRIES if emulated() else NATIVE_ENTRIES


def many_entries_archive(context):
    """SETUP.TMP of the probe and entries() files of ENTRY_BYTES each, made once per run of the
    scenarios: velto-pack packs one, the others are copies of its entry under other names."""
    cached = getattr(context, "many_entries_archive", None)
    if cached:
        return cached
    scenario = runner.Scenario(context, "many_entries_archive")
    text = b"".join(b"line %05d of an entry that takes its time to unpack\r\n" % i for i in range(100))
    scenario.pack({"INSTALL.EXE": context.probe.read_bytes(), "e0000.txt": text[:ENTRY_BYTES]},
                  "--no-checksums")
    archive = Archive(scenario.archive_path().read_bytes())
    name, header, tokens = archive.entries[1]
    archive.entries += [[b"e%04d.txt" % i, header, tokens] for i in range(1, entries())]
    context.many_entries_archive = archive.bytes()
    return context.many_entries_archive


def alive_side(scenario, context, when=None):
    """The argument list of the e2e_helper that times the window's answers with the alive hook in
    its thread or, told when, closes it then."""
    return ["alive", win_path(scenario.report / "alive.txt"), str(runner.HELPER_SECONDS),
            "-" if when else win_path(context.alive_hook)] + ([when] if when else [])


def reports(scenario):
    return (read_report(scenario.report / "alive.txt"),
            read_report(scenario.report / "alive_hook.txt"))


def late_answers(alive, hook):
    """The answers later than ANSWER_LIMIT_MS as [at, took, wait]: "setup" those whose WM_NULL,
    posted to the hook right before, also waited longer in setup.exe's queue (or is not known
    there), "way" those whose WM_NULL setup.exe's thread took in time.

    An answer's time holds the way through Wine's server to setup.exe and back, and the helper's
    own turn to read the clock; on a loaded machine those alone take 100 ms now and then. The
    WM_NULL posted right before waits for the same thread: taken in time, it shows the thread
    was serving its messages."""
    waits = dict(tick.split(":") for tick in hook.get("slow_ticks_ms", "").split(",") if tick)
    late = {"setup": [], "way": []}
    for answer in alive.get("slow_answers_ms", "").split(","):
        if not answer:
            continue
        at, took, stamp = answer.split(":")
        if float(took) <= ANSWER_LIMIT_MS:
            continue
        # A tick not among the slow ones waited less than 20 ms, if the hook saw it at all.
        wait = int(waits.get(stamp, "0")) if int(hook.get("ticks", "0")) > 0 else None
        known = wait is not None and int(hook.get("slow_ticks", "0")) <= SLOW_TICKS_KEPT
        slow_in_setup = not known or wait > ANSWER_LIMIT_MS
        late["setup" if slow_in_setup else "way"].append([float(at), float(took), wait])
    return late


def check_alive(checks, alive, hook, label):
    """The window answered throughout: every answer within 100 ms (natively), and its thread took
    each of the helper's WM_NULLs within tick_wait_limit_ms(). Prints the figures."""
    checks.true("the helper found the window and put the hook into its thread",
                alive.get("hooked") == "1", alive)
    answers = [float(a) for a in alive.get("answers_ms", "").split(",") if a]
    checks.true("the window answered the helper's WM_NULLs", len(answers) > 0, alive.get("answers"))
    checks.equal("no answer timed out", alive.get("answer_timeouts"), "0")
    longest = max(answers, default=0.0)
    if not emulated():
        late = late_answers(alive, hook)
        checks.true("every answer within %d ms, or its WM_NULL posted just before taken within %d ms"
                    % (ANSWER_LIMIT_MS, ANSWER_LIMIT_MS), not late["setup"],
                    "at ms from the start: answer ms, its WM_NULL's wait ms: %s" % late["setup"])
        if late["way"]:
            print("     (late on the way, not in setup.exe's thread: %s)" % late["way"])
    checks.true("the hook saw the thread take its WM_QUIT", hook.get("quit_taken") == "1", hook)
    wait = int(hook.get("longest_tick_wait_ms", "1000000"))
    checks.true("the thread took each WM_NULL posted within %d ms" % tick_wait_limit_ms(),
                int(hook.get("ticks", "0")) > 0 and wait <= tick_wait_limit_ms(),
                "%s of them, the longest wait %d ms" % (hook.get("ticks"), wait))
    print("     (%s: %d answers, the longest %.1f ms; %s messages taken over %s ms, the longest gap %s ms,"
          " a posted WM_NULL waited at most %s ms)" % (label, len(answers), longest, hook.get("messages"),
                                               hook.get("span_ms"), hook.get("longest_gap_ms"),
                                               hook.get("longest_tick_wait_ms")))


def check_cancelled(checks, run, scenario, alive, label):
    """Status 2 soon after the close, no box, nothing started, the extraction folder gone."""
    checks.equal("setup.exe ended with status", run.status, 2)
    checks.true("the helper closed the window", "closed_unix_ms" in alive, alive)
    took = alive.get("close_to_exit_ms", "")
    checks.true("setup.exe ended after the close", took != "", alive)
    if took and not emulated():
        checks.true("within about %d ms of the close" % CANCEL_LIMIT_MS,
                    float(took) <= CANCEL_LIMIT_MS + CANCEL_SLACK_MS, "%s ms" % took)
    checks.equal("no message box of setup.exe's was seen", alive.get("boxes"), "0")
    checks.true("no installer ran", not run.probe, run.probe.get("module"))
    temp = {p.name for p in scenario.temp.iterdir()}
    checks.true("TEMP holds what it held before (the extraction folder is gone)",
                temp == scenario.temp_before, sorted(temp ^ scenario.temp_before)[:5])
    checks.equal("the program folder is as it was", sorted(p.name for p in scenario.app.iterdir()),
                 scenario.app_before)
    at = " with %s entries in the folder" % alive["entries_at_close"] if "entries_at_close" in alive else ""
    print("     (%s: closed%s; the window hid %s ms, and setup.exe ended %s ms, after the close)"
          % (label, at, alive.get("close_to_hidden_ms") or "(not seen)", took))


# ---- the scenarios --------------------------------------------------------------

def alive_unpacking(context):
    """The window answers every 50 ms while an archive of 3000 small entries is unpacked (200 emulated), to the end of the run."""
    checks = runner.Checks()
    scenario = runner.Scenario(context, "alive_unpacking")
    scenario.archive_path().write_bytes(many_entries_archive(context))
    # No class hook from the probe: loading it into setup.exe's thread is the test's own stall.
    run = scenario.run("once", seconds=runner.SHORT_RUN_SECONDS, env={"VELTO_E2E_HOOK": ""},
                       sides_args=[alive_side(scenario, context)])
    folder, _ = scenario.folder(1)
    runner.check_status(checks, run)
    checks.equal("the installer saw every entry and Install.ini", run.probe.get("files"),
                 str(entries() + 2))
    runner.check_cleanup(checks, run, folder, "sent_666_ms.0")
    alive, hook = reports(scenario)
    watched = int(run.probe.get("started_ms", "0")) - int(alive.get("measured_unix_ms", "0"))
    checks.true("the answers were timed through %d ms of the unpacking, at least" % WATCHED_MS,
                WATCHED_MS <= watched < 10 ** 9, "%d ms" % watched)
    check_alive(checks, alive, hook, "alive_unpacking")
    return checks


def alive_lock_wait(context):
    """The window answers while setup.exe waits out SETUP.TMP, held for some 10 s, and while it then installs."""
    checks = runner.Checks()
    scenario = runner.Scenario(context, "alive_lock_wait")
    scenario.pack(runner.sample_files(context))
    run = scenario.run("once", helper=("hold", "dismiss"), box="", hold_ms=HOLD_MS,
                       seconds=runner.SHORT_RUN_SECONDS, env={"VELTO_E2E_HOOK": ""},
                       sides_args=[alive_side(scenario, context)])
    held, seen, released = (int(run.hold.get(key, "0"))
                            for key in ("held_ms", "waiting_seen_ms", "released_ms"))
    checks.true("SETUP.TMP was held from before the start until %d ms after the caption" % HOLD_MS,
                held > 0 and seen > 0 and released - seen >= HOLD_MS, run.hold)
    started = int(run.probe.get("started_ms", "0"))
    checks.true("the installer started after SETUP.TMP was let go", released > 0 and started >= released,
                "started %d, released %d" % (started, released))
    folder, folder_win = scenario.folder(1)
    runner.check_status(checks, run)
    runner.check_handoff(checks, run, scenario, folder_win)
    runner.check_cleanup(checks, run, folder, "sent_666_ms.0")
    checks.equal("no message box", run.dismiss.get("boxes"), "0")
    alive, hook = reports(scenario)
    watched = released - int(alive.get("measured_unix_ms", "0"))
    checks.true("the answers were timed through %d ms of the wait, at least" % (HOLD_MS - WATCHED_MS),
                HOLD_MS - WATCHED_MS <= watched < 10 ** 9, "%d ms" % watched)
    check_alive(checks, alive, hook, "alive_lock_wait: held %.1f s" % ((released - held) / 1000.0))
    return checks


def cancel_unpacking(context):
    """A close mid-unpack stops the run: its folder goes, no box, nothing started, status 2.

    Closed between small entries (by WM_CLOSE, and by a click on the caption's close box) and
    within a large entry."""
    checks = runner.Checks()
    close_at = CLOSE_AT_ENTRIES_EMULATED if emulated() else CLOSE_AT_ENTRIES_NATIVE
    spaces = EMULATED_SPACES if emulated() else NATIVE_SPACES
    rows = [("between entries", "entries", many_entries_archive(context), close_at, None),
            ("by a click on the close box", "close_box", many_entries_archive(context), close_at,
             None),
            # INSTALL.EXE, then big.txt: closed once big.txt is there.
            ("within a large entry", "large_entry", spaces_archive(context, spaces), 2, spaces)]
    for row, name, archive, close_at, large in rows:
        click = "click:" if name == "close_box" else ""
        checks.prefix = row + ": "
        scenario = runner.Scenario(context, "cancel_unpacking_" + name)
        scenario.archive_path().write_bytes(archive)
        folder, folder_win = scenario.folder(1)
        watch = Watch(scenario.temp, "_Velto3d*/Install.ini")
        big = LargestSize(folder / "big.txt") if large else None
        # A box would be seen by the alive helper; none presses its OK, and the run would hang.
        run = scenario.run("once", seconds=runner.SHORT_RUN_SECONDS, watch=watch,
                           sides_args=[alive_side(scenario, context,
                                                  "%sfiles=%s:%d" % (click, folder_win[:-1], close_at))])
        if big:
            big.stop()
        alive, _ = reports(scenario)
        closed_with = int(alive.get("entries_at_close", "0"))
        if large:
            checks.equal("closed with INSTALL.EXE and big.txt in the folder", closed_with, 2)
            checks.true("big.txt never grew to its %d bytes" % large, 0 < big.largest < large, big.largest)
            print("     (cancel_unpacking, %s: big.txt grew to %d of its %d bytes)" % (row, big.largest, large))
        else:
            checks.true("closed between entries", close_at <= closed_with < entries() + 1, closed_with)
        checks.equal("Install.ini was never written", watch.seen, {})
        check_cancelled(checks, run, scenario, alive, "cancel_unpacking, " + row)
        scenario.archive_path().unlink()  # the large one takes room; the run is over
    return checks


class LargestSize:
    """The largest size a file was seen to have, polled on a thread of its own until stop().

    Not too often: in the emulated machine the polls take the one processor from setup.exe."""

    def __init__(self, path):
        self.path = path
        self.largest = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.work, daemon=True)
        self.thread.start()

    def work(self):
        while not self.stopping.wait(0.05 if emulated() else 0.005):
            try:
                self.largest = max(self.largest, self.path.stat().st_size)
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        self.thread.join()


def spaces_archive(context, size):
    """SETUP.TMP of the probe and big.txt, size spaces (a multiple of 144), whose tokens are made
    here (velto-pack would take seconds for them): groups of eight references, each 18 bytes from
    the ring's first place, which holds a space from the start and ever after."""
    scenario = runner.Scenario(context, "spaces_archive")
    scenario.pack({"INSTALL.EXE": context.probe.read_bytes(), "big.txt": b" " * 144}, "--no-checksums")
    archive = Archive(scenario.archive_path().read_bytes())
    header = archive.entry("big.txt")[1]
    tokens = (b"\x00" + b"\x00\x0f" * 8) * (size // 144)  # flag: eight references; position 0, length 18
    header[28:32] = size.to_bytes(4, "little")
    header[32:36] = len(tokens).to_bytes(4, "little")
    archive.entry("big.txt")[2] = tokens
    return archive.bytes()


def cancel_lock_wait(context):
    """A close while setup.exe waits for a held SETUP.TMP: the wait stops, its folder goes, nothing starts, status 2."""
    checks = runner.Checks()
    scenario = runner.Scenario(context, "cancel_lock_wait")
    scenario.pack(runner.sample_files(context))
    started = time.time()
    run = scenario.run("once", helper="hold", hold_ms=CANCEL_HOLD_MS,
                       seconds=runner.SHORT_RUN_SECONDS,
                       sides_args=[alive_side(scenario, context, "after=%d" % CLOSE_AFTER_MS)])
    alive, _ = reports(scenario)
    closed = int(alive.get("closed_unix_ms", "0"))
    released = int(run.hold.get("released_ms", "0"))
    checks.true("closed while SETUP.TMP was held", 0 < closed < released,
                "closed %d, released %d" % (closed, released))
    check_cancelled(checks, run, scenario, alive, "cancel_lock_wait")
    checks.true("setup.exe ended before SETUP.TMP was let go", run.ended * 1000 < released,
                "ended %.0f ms, released %.0f ms after the start"
                % ((run.ended - started) * 1000, released - started * 1000))
    return checks
