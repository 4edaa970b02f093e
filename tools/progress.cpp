// The progress line: drawn on stderr only after half a second, at most five times a second.
#include "tools/progress.h"

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace {

// This width is shared by every TProgress and by ClearProgressLine, so any of them can wipe a line
// another one drew.
size_t drawnWidth = 0;  // characters of the line now on the screen, 0 when none

std::string Amount(double bytes) {
    static const char* const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, UNITS[unit]);
    return text;
}

}  // namespace

bool ProgressWanted(bool quiet) { return !quiet && StderrIsTerminal(); }

void ClearProgressLine() {
    if (drawnWidth == 0) return;
    // Overwrites the old line with drawnWidth spaces, then returns to column 0.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth), "");
    std::fflush(stderr);
    drawnWidth = 0;
}

TProgress::TProgress(bool draw, uint64_t amount)
    : enabled(draw), total(amount), start(TClock::now()), lastDraw(start) {}

TProgress::~TProgress() {
    if (enabled) ClearProgressLine();
}

void TProgress::Update(uint64_t done) {
    if (!enabled) return;
    TClock::time_point now = TClock::now();
    if (now - start < std::chrono::milliseconds(500)) return;
    // The first draw after the half second is never held back, because drawnWidth is still 0.
    if (drawnWidth != 0 && now - lastDraw < std::chrono::milliseconds(200)) return;
    lastDraw = now;
    // seconds is at least 0.5 here, so the rate below never divides by zero.
    double seconds = std::chrono::duration<double>(now - start).count();
    std::string line = Amount(static_cast<double>(done)) + " of " +
                       Amount(static_cast<double>(total)) + ", " +
                       Amount(static_cast<double>(done) / seconds) + "/s";
    size_t width = line.size();
    // Padding with spaces covers what is left of a longer earlier line. drawnWidth keeps the
    // widest line, so later padding still reaches it.
    if (width < drawnWidth) line.append(drawnWidth - width, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawnWidth = width > drawnWidth ? width : drawnWidth;
}
