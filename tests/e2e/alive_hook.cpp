// A message hook that e2e_helper puts into setup.exe's window thread: times every message the
// thread takes, and how long the helper's stamped ticks waited to be taken.
#include <windows.h>

#include <string>

#include "tests/e2e/alive.h"
#include "tests/e2e/e2e_env.h"

namespace {

// Ticks that waited this long are listed with their stamps, at most so many of them: a report of
// bounded size, even for a thread that hangs.
constexpr long long SLOW_TICK_MS = 20;
constexpr long long SLOW_TICKS_KEPT = 500;

// Only the hooked thread calls the hook, so plain statics hold its state.
long long firstTaken = 0;     // when the first message was taken (microseconds), 0 before
long long lastTaken = 0;      // when the last one was
long long longestGap = 0;     // the longest time between two messages taken
long long longestGapAt = 0;   // when that gap ended, from the first message
UINT longestGapMessage = 0;   // the message that ended it
long long taken = 0;          // messages taken
long long ticks = 0;          // the helper's ticks among them
long long longestWait = 0;    // the longest a tick waited from its posting to being taken (ms)
std::string slowTicks;        // "STAMP:WAIT" of the first SLOW_TICKS_KEPT slow ticks
long long slowTickCount = 0;  // all slow ticks
bool quitTaken = false;

void WriteReport() {
    TReport report;
    report.Add("messages", taken);
    report.Add("span_ms", Milliseconds(lastTaken - firstTaken));
    report.Add("longest_gap_ms", Milliseconds(longestGap));
    report.Add("longest_gap_at_ms", Milliseconds(longestGapAt));
    report.Add("longest_gap_message", static_cast<long long>(longestGapMessage));
    report.Add("ticks", ticks);
    report.Add("longest_tick_wait_ms", longestWait);
    report.Add("slow_ticks", slowTickCount);
    report.Add("slow_ticks_ms", slowTicks);
    report.Add("quit_taken", quitTaken ? 1 : 0);
    report.Write(ReportPath(ALIVE_HOOK_REPORT));
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    AliveHook(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    // Taken means removed from the queue: a look with PM_NOREMOVE leaves the message there.
    if (code == HC_ACTION && wParam == PM_REMOVE && message) {
        const long long now = MonotonicMicroseconds();
        if (firstTaken == 0) {
            firstTaken = lastTaken = now;
            WriteReport();  // tells the helper that the hook runs
        } else if (now - lastTaken > longestGap) {
            longestGap = now - lastTaken;
            longestGapAt = now - firstTaken;
            longestGapMessage = message->message;
        }
        lastTaken = now;
        ++taken;
        if (message->message == WM_NULL && message->wParam == ALIVE_TICK) {
            ++ticks;
            const DWORD posted = static_cast<DWORD>(message->lParam);
            const long long wait = static_cast<LONG>(static_cast<DWORD>(now / 1000) - posted);
            if (wait > longestWait) longestWait = wait;
            if (wait >= SLOW_TICK_MS && ++slowTickCount <= SLOW_TICKS_KEPT) {
                slowTicks += (slowTicks.empty() ? "" : ",") + std::to_string(posted) + ":" +
                             std::to_string(wait);
            }
        } else if (message->message == WM_NULL && message->wParam == ALIVE_REPORT) {
            WriteReport();
        } else if (message->message == WM_QUIT) {
            quitTaken = true;
            WriteReport();
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
