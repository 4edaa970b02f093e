// A stand-in INSTALL.EXE for the Windows tests: records its own path and its command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>

// Writes "module=<own path>" (UTF-8) and "command=<command line>" into
// probe-record.txt beside itself, whole or not at all (written under another
// name, then renamed), so that a test waiting for the file never reads half.
// Its own path is read wide: a folder whose name the ANSI code page cannot
// say is still found (Wine names the module by its long name even when it
// was started by its short one).
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // input-idle at once: WinExec returns

    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    char module[MAX_PATH * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, self, -1, module, sizeof module, nullptr, nullptr) == 0) {
        return 1;
    }
    wchar_t folder[MAX_PATH];
    std::wcscpy(folder, self);
    std::wcsrchr(folder, L'\\')[1] = 0;

    wchar_t partial[MAX_PATH + 32];
    wchar_t record[MAX_PATH + 32];
    std::wcscat(std::wcscpy(partial, folder), L"probe-record.part");
    std::wcscat(std::wcscpy(record, folder), L"probe-record.txt");
    FILE* file = _wfopen(partial, L"wb");
    if (!file) return 1;
    std::fprintf(file, "module=%s\ncommand=%s\n", module, GetCommandLineA());
    std::fclose(file);
    MoveFileExW(partial, record, MOVEFILE_REPLACE_EXISTING);
    return 0;
}
