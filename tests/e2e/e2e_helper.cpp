// The end-to-end tests' hands under Wine: start setup.exe with a given temp folder, press OK on a
// message box, close the window, hold a file open.
//
//   e2e_helper run TEMPDIR PROGRAM [ARG...]
//       start PROGRAM with TEMP and TMP set and the ARGs after its name (each as it is, a blank
//       between them), wait, exit with its status
//   e2e_helper hooked HOOK TEMPDIR PROGRAM [ARG...]
//       the same, and HOOK's (a DLL's) CallWndProcHook watches PROGRAM's first thread from
//       before that thread runs
//   e2e_helper dismiss TEXT REPORT SECONDS [FOLDER [STEP...]]
//       press OK on every box whose text starts with TEXT until the preloader has ended; report
//       each box's caption, full text, controls and owner (and the owner's caption), and what
//       FOLDER holds while the box shows; under the first box, before OK, run the STEPs
//       (interference.h) and report what the box, the preloader and FOLDER are like after them
//   e2e_helper attack REPORT SECONDS FOLDER STEP...
//       run the STEPs (interference.h) against the run whose extraction folder is FOLDER
//   e2e_helper close REPORT SECONDS [AFTER]
//       once the preloader's window waits (and the file AFTER exists, then a second more), close
//       it as a user would
//   e2e_helper hold FILE REPORT SECONDS [HOLD_MS]
//       open FILE sharing nothing and report "held_ms"; once the preloader's window shows its
//       waiting caption, hold it HOLD_MS (default 2000) more, close it and report "released_ms"
//   e2e_helper alive REPORT SECONDS HOOK [WHEN]
//       find the preloader's window, put HOOK (the alive hook DLL, or "-") into its thread, and
//       until the window goes, every 50 ms post the hook a stamped WM_NULL and send one with
//       SendMessageTimeout, reporting every answer time; WHEN posts WM_CLOSE to the window:
//       "files=FOLDER:N" once FOLDER holds N entries, "after=MS" MS after the window showed
//       ("click:" before either clicks the caption's close box instead); then report when it
//       hid and when the preloader ended
//
// Arguments are read as the system's Unicode command line, so paths and texts outside the ANSI
// code page arrive whole; reported texts are UTF-8.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/e2e/alive.h"
#include "tests/e2e/e2e_env.h"
#include "tests/e2e/file_listing.h"
#include "tests/e2e/interference.h"

namespace {

constexpr char PRELOADER_CLASS[] = "Velto 3D-Preloader";
constexpr char WAITING_CAPTION[] = "Bitte warten. Installation wird vorbereitet...";
constexpr char DIALOG_CLASS[] = "#32770";
constexpr DWORD POLL_MS = 100;
constexpr DWORD PROFILE_VALUE_SIZE = 1024;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
    return out;
}

std::wstring WindowText(HWND window) {
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, sizeof text / sizeof text[0]);
    return text;
}

std::string ClassName(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

bool StartsWith(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The text of a message box: its first Static control with text (an icon is a Static without).
std::wstring BoxText(HWND box) {
    for (HWND child : Children(box)) {
        if (ClassName(child) != "Static") continue;
        const std::wstring text = WindowText(child);
        if (!text.empty()) return text;
    }
    return std::wstring();
}

std::vector<HWND> MessageBoxes() {
    std::vector<HWND> boxes;
    for (HWND box = FindWindowExA(nullptr, nullptr, DIALOG_CLASS, nullptr); box;
         box = FindWindowExA(nullptr, box, DIALOG_CLASS, nullptr)) {
        boxes.push_back(box);
    }
    return boxes;
}

// The visible OK button of a message box, or null while the box is still being built.
HWND OkButton(HWND box) {
    for (HWND child : Children(box)) {
        if (ClassName(child) == "Button" && WindowText(child) == L"OK" && IsWindowVisible(child)) {
            return child;
        }
    }
    return nullptr;
}

// Waits (at most until the deadline) until the box is built as a user sees it: shown, its OK
// button there, and its message loop answering. A box is found by its text, which may exist
// before its other controls do; on a loaded or emulated machine that gap is long.
bool WaitUntilShown(HWND box, DWORD start, DWORD seconds) {
    DWORD_PTR ignored;
    while (GetTickCount() - start < seconds * 1000) {
        if (!IsWindow(box)) return false;
        if (IsWindowVisible(box) && OkButton(box) &&
            SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored)) {
            return true;
        }
        Sleep(POLL_MS);
    }
    return false;
}

// The preloader's window once it shows the waiting caption, else null.
HWND WaitingPreloader() {
    const HWND preloader = FindWindowA(PRELOADER_CLASS, nullptr);
    if (!preloader) return nullptr;
    char caption[128] = "";
    GetWindowTextA(preloader, caption, sizeof caption);  // from the system, no message sent
    return std::string(caption) == WAITING_CAPTION ? preloader : nullptr;
}

// The process behind a window, opened to wait for its end; null when it cannot be opened.
HANDLE ProcessOf(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr;
}

// Puts the DLL's window-procedure hook on a thread of another process; the hook stays until this
// process ends. False when the DLL or its hook cannot be had.
bool HookThread(const std::wstring& dll, DWORD thread) {
    const HMODULE module = LoadLibraryW(dll.c_str());
    const auto procedure = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                                        GetProcAddress(module, "CallWndProcHook")))
                                  : nullptr;
    return procedure && SetWindowsHookExW(WH_CALLWNDPROC, procedure, module, thread);
}

int Run(const std::wstring& tempFolder, const std::wstring& program,
        const std::vector<std::wstring>& arguments, const std::wstring& hook) {
    SetEnvironmentVariableW(L"TEMP", tempFolder.c_str());
    SetEnvironmentVariableW(L"TMP", tempFolder.c_str());
    // The program's own folder as the current one, as when it is started by a double click.
    const std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) commandLine += L" " + argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With a hook, the program waits until it is hooked: its first window's first message is seen.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        hook.empty() ? 0 : CREATE_SUSPENDED, nullptr, folder.c_str(), &startup,
                        &process)) {
        std::fprintf(stderr, "e2e_helper: %s: cannot start (error %lu)\n", Utf8(program).c_str(),
                     GetLastError());
        return 125;
    }
    if (!hook.empty()) {
        if (!HookThread(hook, process.dwThreadId)) {
            std::fprintf(stderr, "e2e_helper: %s: cannot hook (error %lu)\n", Utf8(hook).c_str(),
                         GetLastError());
            TerminateProcess(process.hProcess, 125);
        }
        ResumeThread(process.hThread);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("exit status %lu\n", status);
    return static_cast<int>(status);
}

// Adds what the box's key says about it: caption, text, visible controls, and, with a folder,
// that folder's files and its Install.ini's INST_PATH as they are while the box shows.
void AddBox(TReport& report, const std::string& key, HWND box, const std::string& folder) {
    report.Add(key + ".caption", Utf8(WindowText(box)));
    report.Add(key + ".text", Utf8(BoxText(box)));
    std::string controls;
    for (HWND child : Children(box)) {
        if (!IsWindowVisible(child)) continue;
        controls +=
            (controls.empty() ? "" : ";") + ClassName(child) + ":" + Utf8(WindowText(child));
    }
    report.Add(key + ".controls", controls);
    const HWND owner = GetWindow(box, GW_OWNER);
    report.Add(key + ".owner_class", owner ? ClassName(owner) : std::string());
    report.Add(key + ".owner_caption", owner ? Utf8(WindowText(owner)) : std::string());
    report.Add(key + ".owner_is_preloader",
               owner && owner == FindWindowA(PRELOADER_CLASS, nullptr) ? 1 : 0);
    if (folder.empty()) return;
    report.Add(key + ".folder_exists",
               GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES);
    AddFolderListing(report, folder, key + ".");
    char value[PROFILE_VALUE_SIZE] = "";
    GetPrivateProfileStringA("STANDARD", "INST_PATH", "<missing>", value, sizeof value,
                             (folder + "Install.ini").c_str());
    report.Add(key + ".inst_path", value);
}

// The folder a helper was given (with its backslash) without the backslash, as the steps take it.
std::wstring StepFolder(const std::wstring& folder) {
    return !folder.empty() && folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
}

int Dismiss(const std::wstring& text, const std::string& reportPath, DWORD seconds,
            const std::wstring& wideFolder, const std::vector<std::wstring>& steps) {
    const std::string folder = Utf8(wideFolder);
    TReport report;
    int boxes = 0;
    std::vector<HWND> others;  // boxes of other texts, reported once each and left alone
    bool preloaderSeen = false;
    HANDLE preloaderProcess = nullptr;
    // Written again whenever it grows, so that a run stopped for hanging still tells its boxes.
    const auto write = [&]() {
        TReport written = report;
        written.Add("others", static_cast<long long>(others.size()));
        written.Add("boxes", boxes);
        written.Write(reportPath);
    };
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < seconds * 1000) {
        const HWND preloader = FindWindowA(PRELOADER_CLASS, nullptr);
        if (preloader && !preloaderSeen) {
            preloaderSeen = true;
            preloaderProcess = ProcessOf(preloader);
        }
        // The preloader may close its window before its last box: its process is what counts.
        if (preloaderProcess ? WaitForSingleObject(preloaderProcess, 0) == WAIT_OBJECT_0
                             : preloaderSeen && !preloader) {
            break;  // the preloader has ended: no box can come any more
        }
        HWND box = nullptr;
        for (HWND candidate : MessageBoxes()) {
            const std::wstring boxText = BoxText(candidate);
            if (boxText.empty()) continue;  // still being built
            if (StartsWith(boxText, text)) {
                box = candidate;
                break;
            }
            bool known = false;
            for (HWND other : others) known = known || other == candidate;
            if (known) continue;
            const std::string key = "other." + std::to_string(others.size());
            report.Add(key + ".caption", Utf8(WindowText(candidate)));
            report.Add(key + ".text", Utf8(boxText));
            others.push_back(candidate);
            write();
        }
        if (!box) {
            Sleep(POLL_MS);
            continue;
        }
        if (!preloaderProcess) preloaderProcess = ProcessOf(box);
        WaitUntilShown(box, start, seconds);
        const std::string key = "box." + std::to_string(boxes);
        AddBox(report, key, box, folder);
        if (boxes == 0 && !steps.empty()) {
            write();  // what the box was like before the steps, should they end the run
            TTarget target;
            target.folder = StepFolder(wideFolder);
            target.box = box;
            target.preloader = preloaderProcess;
            target.start = start;
            target.seconds = seconds;
            RunSteps(steps, target, report, key + ".step", write);
            report.Add(key + ".after.box_alive", IsWindow(box) ? 1 : 0);
            report.Add(
                key + ".after.preloader_alive",
                preloaderProcess && WaitForSingleObject(preloaderProcess, 0) == WAIT_TIMEOUT);
            if (!folder.empty()) AddFolderListing(report, folder, key + ".after.");
            if (!IsWindow(box)) {
                ++boxes;
                continue;
            }
        }
        const HWND okButton = OkButton(box);
        report.Add(key + ".dismissed_ms", UnixMilliseconds());
        // The click a user would make on OK.
        DWORD_PTR ignored;
        if (okButton) {
            SendMessageTimeoutA(okButton, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        } else {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        ++boxes;
        write();
        while (IsWindow(box) && GetTickCount() - start < seconds * 1000) Sleep(POLL_MS);
    }
    if (preloaderProcess) CloseHandle(preloaderProcess);
    write();
    return boxes > 0 ? 0 : 1;
}

int Attack(const std::string& reportPath, DWORD seconds, const std::wstring& folder,
           const std::vector<std::wstring>& steps) {
    TReport report;
    TTarget target;
    target.folder = StepFolder(folder);
    target.start = GetTickCount();
    target.seconds = seconds;
    const bool known = RunSteps(steps, target, report, "step", [&]() { report.Write(reportPath); });
    report.Write(reportPath);
    return known ? 0 : 2;
}

int Close(const std::string& reportPath, DWORD seconds, const std::string& after) {
    TReport report;
    const DWORD start = GetTickCount();
    if (!after.empty()) {
        while (GetFileAttributesA(after.c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetTickCount() - start < seconds * 1000) {
            Sleep(POLL_MS);
        }
        Sleep(1000);  // let the program that wrote it end
    }
    while (GetTickCount() - start < seconds * 1000) {
        const HWND preloader = WaitingPreloader();
        DWORD_PTR ignored;
        // Waiting means: the caption is set and the message loop answers.
        if (preloader &&
            SendMessageTimeoutA(preloader, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored)) {
            report.Add("caption", WAITING_CAPTION);
            report.Add("closed_ms", UnixMilliseconds());
            PostMessageA(preloader, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
            report.Write(reportPath);
            return 0;
        }
        Sleep(POLL_MS);
    }
    report.Add("closed_ms", 0);
    report.Write(reportPath);
    return 1;
}

// Holds path the way another program that opened it alone would, while the preloader starts and
// shows its waiting caption, and holdMs after. The first report (held_ms alone) tells the test it
// may start the preloader; the second adds when the caption was seen (0: never) and when the file
// was let go.
int Hold(const std::wstring& path, const std::string& reportPath, DWORD seconds, DWORD holdMs) {
    TReport report;
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        report.Add("open_error", static_cast<long long>(GetLastError()));
        report.Write(reportPath);
        return 1;
    }
    report.Add("held_ms", UnixMilliseconds());
    report.Write(reportPath);
    const DWORD start = GetTickCount();
    long long waitingSeen = 0;
    while (GetTickCount() - start < seconds * 1000) {
        if (WaitingPreloader()) {
            waitingSeen = UnixMilliseconds();
            break;
        }
        Sleep(POLL_MS / 5);
    }
    report.Add("waiting_seen_ms", waitingSeen);
    if (waitingSeen) Sleep(holdMs);
    CloseHandle(held);
    report.Add("released_ms", UnixMilliseconds());
    report.Write(reportPath);
    return waitingSeen ? 0 : 1;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wideArgv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(wideArgv, wideArgv + argc);
    LocalFree(wideArgv);
    // Reports, folders and verbs are ASCII; only the program, the held file and TEXT may not be.
    std::vector<std::string> narrow;
    for (const std::wstring& arg : args) narrow.push_back(Utf8(arg));
    const std::string verb = argc > 1 ? narrow[1] : "";
    if (verb == "run" && argc >= 4) {
        return Run(args[2], args[3], std::vector<std::wstring>(args.begin() + 4, args.end()), L"");
    }
    if (verb == "hooked" && argc >= 5) {
        return Run(args[3], args[4], std::vector<std::wstring>(args.begin() + 5, args.end()),
                   args[2]);
    }
    if (verb == "dismiss" && argc >= 5) {
        return Dismiss(args[2], narrow[3], std::wcstoul(args[4].c_str(), nullptr, 10),
                       argc >= 6 ? args[5] : L"",
                       std::vector<std::wstring>(args.begin() + (argc >= 6 ? 6 : 5), args.end()));
    }
    if (verb == "attack" && argc >= 6) {
        return Attack(narrow[2], std::wcstoul(args[3].c_str(), nullptr, 10), args[4],
                      std::vector<std::wstring>(args.begin() + 5, args.end()));
    }
    if (verb == "close" && (argc == 4 || argc == 5)) {
        return Close(narrow[2], std::wcstoul(args[3].c_str(), nullptr, 10),
                     argc == 5 ? narrow[4] : "");
    }
    if (verb == "hold" && (argc == 5 || argc == 6)) {
        return Hold(args[2], narrow[3], std::wcstoul(args[4].c_str(), nullptr, 10),
                    argc == 6 ? std::wcstoul(args[5].c_str(), nullptr, 10) : 2000);
    }
    if (verb == "alive" && (argc == 5 || argc == 6)) {
        return Alive(std::vector<std::wstring>(args.begin() + 2, args.end()));
    }
    std::fprintf(stderr,
                 "usage: e2e_helper run TEMPDIR PROGRAM [ARG...] |"
                 " hooked HOOK TEMPDIR PROGRAM [ARG...] |"
                 " dismiss TEXT REPORT SECONDS [FOLDER [STEP...]] |"
                 " attack REPORT SECONDS FOLDER STEP... | close REPORT SECONDS [AFTER] |"
                 " hold FILE REPORT SECONDS [HOLD_MS] | alive REPORT SECONDS HOOK [WHEN]\n");
    return 2;
}
