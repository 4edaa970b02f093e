// e2e_helper's "alive": times the preloader window's answers throughout a run, puts the alive
// hook into its thread, and closes it mid-run when told.
#include "tests/e2e/alive.h"

#include <cwchar>

#include "tests/e2e/e2e_env.h"

namespace {

constexpr char PRELOADER_CLASS[] = "Velto 3D-Preloader";
constexpr DWORD TICK_MS = 50;
constexpr DWORD FIND_POLL_MS = 5;
// An answer that takes longer than this is reported as this long; the run goes on.
constexpr DWORD ANSWER_TIMEOUT_MS = 10000;
constexpr DWORD HIDE_WATCH_MS = 1000;
constexpr DWORD SLOW_ANSWER_MS = 20;  // answers as slow as this are reported with their time

struct TWhen {
    bool click = false;   // "click:" first: by a click on the caption's close box, not WM_CLOSE
    std::wstring folder;  // close once it holds this many entries ("files=FOLDER:N"), or
    long long files = 0;
    long long afterMs = -1;  // this long after the window was found ("after=MS"); -1: never
};

bool ParseWhen(std::wstring text, TWhen& when) {
    if (text.compare(0, 6, L"click:") == 0) {
        when.click = true;
        text = text.substr(6);
    }
    if (text.compare(0, 6, L"files=") == 0) {
        const size_t colon = text.find_last_of(L':');
        if (colon == std::wstring::npos || colon < 6) return false;
        when.folder = text.substr(6, colon - 6);
        when.files = std::wcstoul(text.c_str() + colon + 1, nullptr, 10);
        return when.files > 0;
    }
    if (text.compare(0, 6, L"after=") == 0) {
        when.afterMs = std::wcstoul(text.c_str() + 6, nullptr, 10);
        return true;
    }
    return false;
}

// Clicks the close box in the window's caption as the user's mouse would while the window holds
// the capture: the button's press and release arrive as client input. The window's own frame
// tells where the box is (WM_NCHITTEST along the caption's middle, from the right). False when
// no point there is the close box.
bool ClickCloseBox(HWND window) {
    RECT frame;
    POINT client = {0, 0};
    if (!GetWindowRect(window, &frame) || !ClientToScreen(window, &client)) return false;
    const int y = (frame.top + client.y) / 2;
    for (int x = frame.right - 1; x >= frame.left; --x) {
        if (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != HTCLOSE) continue;
        const LPARAM at = MAKELPARAM(x - client.x, y - client.y);
        PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(window, WM_LBUTTONUP, 0, at);
        return true;
    }
    return false;
}

long long EntriesIn(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    long long entries = 0;
    do {
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) {
            ++entries;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

// Adds the message boxes (dialogs) of the process to boxes, each once.
void NoteBoxes(DWORD processId, std::vector<HWND>& boxes) {
    for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", nullptr); box;
         box = FindWindowExA(nullptr, box, "#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        bool known = false;
        for (HWND seen : boxes) known = known || seen == box;
        if (owner == processId && !known) boxes.push_back(box);
    }
}

// Puts the alive hook from dll into the window's thread and waits until it has run there (its
// first report is written). Null when it cannot.
HHOOK PutHook(const std::wstring& dll, HWND window, DWORD waitMs) {
    const HMODULE module = LoadLibraryW(dll.c_str());
    if (!module) return nullptr;
    const auto proc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "AliveHook")));
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const HHOOK hook = proc ? SetWindowsHookExW(WH_GETMESSAGE, proc, module, thread) : nullptr;
    if (!hook) return nullptr;
    const std::string report = ReportPath(ALIVE_HOOK_REPORT);
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(report.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!IsWindow(window) || GetTickCount() - start >= waitMs) {
            UnhookWindowsHookEx(hook);
            return nullptr;
        }
        PostMessageA(window, WM_NULL, 0, 0);  // a message for the hook to see
        Sleep(FIND_POLL_MS * 4);
    }
    return hook;
}

}  // namespace

int Alive(const std::vector<std::wstring>& args) {
    // REPORT SECONDS HOOK [WHEN]
    std::string reportPath(args[0].begin(), args[0].end());  // report paths are ASCII
    const DWORD seconds = std::wcstoul(args[1].c_str(), nullptr, 10);
    TWhen when;
    if (args.size() > 3 && !ParseWhen(args[3], when)) return 2;
    TReport report;
    const DWORD start = GetTickCount();
    const auto timeLeft = [&]() { return GetTickCount() - start < seconds * 1000; };

    HWND window = nullptr;
    while (!window && timeLeft()) {
        window = FindWindowA(PRELOADER_CLASS, nullptr);
        if (!window) Sleep(FIND_POLL_MS);
    }
    if (!window) {
        report.Add("found", 0);
        report.Write(reportPath);
        return 1;
    }
    const long long found = MonotonicMicroseconds();
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    HHOOK hook = nullptr;
    if (args[2] != L"-") {
        hook = PutHook(args[2], window, seconds * 1000);
        report.Add("hooked", hook ? 1 : 0);
    }
    const long long measured = MonotonicMicroseconds();
    report.Add("hook_start_ms", Milliseconds(measured - found));
    report.Add("measured_unix_ms", UnixMilliseconds());  // where the answers' times start

    std::vector<HWND> boxes;  // setup.exe's message boxes seen while it ran
    std::string answers;      // every answer time in ms, in order
    // "SENT:TOOK:STAMP" of the slower ones: SENT from the start of the timing, STAMP the one of
    // the hook's WM_NULL posted right before.
    std::string slowAnswers;
    long long longest = 0, longestAt = 0, count = 0, timeouts = 0;
    long long closedAt = 0, hiddenAt = 0, entriesAtClose = 0;
    long long nextTick = measured;
    while (IsWindow(window) && timeLeft()) {
        const DWORD stamp = static_cast<DWORD>(MonotonicMicroseconds() / 1000);
        PostMessageA(window, WM_NULL, ALIVE_TICK, static_cast<LPARAM>(stamp));
        DWORD_PTR ignored;
        const long long sent = MonotonicMicroseconds();
        const bool answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL,
                                                  ANSWER_TIMEOUT_MS, &ignored) != 0;
        const long long now = MonotonicMicroseconds();
        if (!answered && !IsWindow(window)) break;  // it went while asked
        ++count;
        if (!answered) ++timeouts;
        answers += (answers.empty() ? "" : ",") + Milliseconds(now - sent);
        if (now - sent >= SLOW_ANSWER_MS * 1000) {
            slowAnswers += (slowAnswers.empty() ? "" : ",") + Milliseconds(sent - measured) + ":" +
                           Milliseconds(now - sent) + ":" + std::to_string(stamp);
        }
        if (now - sent > longest) {
            longest = now - sent;
            longestAt = sent - measured;
        }
        if (closedAt && !hiddenAt && !IsWindowVisible(window)) hiddenAt = now;
        NoteBoxes(processId, boxes);
        if (!closedAt && ((when.files && EntriesIn(when.folder) >= when.files) ||
                          (when.afterMs >= 0 && now - found >= when.afterMs * 1000))) {
            entriesAtClose = when.files ? EntriesIn(when.folder) : 0;
            closedAt = MonotonicMicroseconds();
            if (!when.click) {
                PostMessageA(window, WM_CLOSE, 0, 0);
            } else if (!ClickCloseBox(window)) {
                report.Add("close_box", "not found");
            }
            report.Add("closed_unix_ms", UnixMilliseconds());
            // The window hides at once: watched closely for a while, then at the ticks.
            while (!hiddenAt && IsWindow(window) &&
                   MonotonicMicroseconds() - closedAt < HIDE_WATCH_MS * 1000) {
                if (!IsWindowVisible(window)) hiddenAt = MonotonicMicroseconds();
                Sleep(1);
            }
        }
        nextTick += TICK_MS * 1000;
        const long long wait = nextTick - MonotonicMicroseconds();
        if (wait > 0) {
            Sleep(static_cast<DWORD>(wait / 1000));
        } else {
            nextTick = MonotonicMicroseconds();  // late: the next tick follows at once
        }
    }
    const long long windowGone = MonotonicMicroseconds();
    // Waits for setup.exe's end, noting the boxes it shows meanwhile; true when it has ended.
    const auto waitForEnd = [&]() {
        while (process && WaitForSingleObject(process, FIND_POLL_MS) == WAIT_TIMEOUT) {
            if (!timeLeft()) return false;
            NoteBoxes(processId, boxes);
        }
        return process != nullptr;
    };
    if (hook) {
        // The window has gone, but its thread has yet to take its WM_QUIT, when the hook reports.
        waitForEnd();
        UnhookWindowsHookEx(hook);
    }
    report.Add("answers", count);
    report.Add("answer_timeouts", timeouts);
    report.Add("longest_answer_ms", Milliseconds(longest));
    report.Add("longest_answer_at_ms", Milliseconds(longestAt));
    report.Add("answers_ms", answers);
    report.Add("slow_answers_ms", slowAnswers);
    report.Add("watched_ms", Milliseconds(windowGone - measured));
    if (closedAt) {
        if (when.files) report.Add("entries_at_close", entriesAtClose);
        report.Add("close_to_hidden_ms", hiddenAt ? Milliseconds(hiddenAt - closedAt) : "");
        report.Add("close_to_exit_ms",
                   waitForEnd() ? Milliseconds(MonotonicMicroseconds() - closedAt) : std::string());
    }
    if (process) CloseHandle(process);
    report.Add("boxes", static_cast<long long>(boxes.size()));
    report.Write(reportPath);
    return 0;
}
