// TSystem over KERNEL32, USER32 and ADVAPI32; SHELL32 only when "runas" is needed.
#include <windows.h>
#undef DRIVE_CDROM  // TSystem::DRIVE_CDROM has the same name and value

#include <sddl.h>
#include <shellapi.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "platform/system.h"

namespace {

// Full access for SYSTEM and the Administrators group, inherited by what the
// folder holds; protected, so that nothing is inherited from the parent.
constexpr char PRIVATE_FOLDER_SDDL[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr int ERROR_TEXT_SIZE = 1024;  // wide characters of a box's text

using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);

// text in UTF-16 into out (size characters), cut short when it does not fit;
// returns the characters written.
int Widen(unsigned codePage, const char* text, wchar_t* out, int size) {
    const int length = ::MultiByteToWideChar(codePage, 0, text, -1, out, size);
    if (length > 0) return length - 1;
    out[0] = 0;
    return 0;
}

class TWin32System final : public TSystem {
public:
    uint32_t LastError() override { return ::GetLastError(); }
    void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }

    // The C runtime keeps the system's reason for a failed open in _doserrno.
    FILE* OpenStream(const char* path, const char* mode) override {
        _doserrno = 0;
        FILE* stream = std::fopen(path, mode);
        if (!stream && _doserrno != 0) ::SetLastError(_doserrno);
        return stream;
    }

    unsigned GetTempPathW(unsigned size, wchar_t* buffer) override {
        return ::GetTempPathW(size, buffer);
    }

    unsigned GetModuleFileNameW(wchar_t* buffer, unsigned size) override {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer, size);
        if (size != 0 && length >= size) buffer[size - 1] = 0;  // older systems leave it open
        return length;
    }

    unsigned GetShortPathNameW(const wchar_t* path, wchar_t* buffer, unsigned size) override {
        return ::GetShortPathNameW(path, buffer, size);
    }

    // Where the ANSI code page is UTF-8 every text can be said, and the
    // system takes neither the flag nor the question about a default character.
    bool WideToAnsi(const wchar_t* text, char* buffer, unsigned size) override {
        const bool utf8 = ::GetACP() == CP_UTF8;
        BOOL usedDefault = FALSE;
        const int length =
            ::WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, -1, buffer,
                                  static_cast<int>(size), nullptr, utf8 ? nullptr : &usedDefault);
        return length > 0 && !usedDefault;
    }

    unsigned GetDriveTypeA(const char* root) override { return ::GetDriveTypeA(root); }

    void GetTempFileNameA(const char* directory, const char* prefix, unsigned unique,
                          char* out) override {
        ::GetTempFileNameA(directory, prefix, unique, out);
    }

    uint32_t GetFileAttributesA(const char* path) override { return ::GetFileAttributesA(path); }

    bool CreateDirectoryA(const char* path) override { return ::CreateDirectoryA(path, nullptr); }

    bool CreatePrivateDirectoryA(const char* path) override {
        SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                PRIVATE_FOLDER_SDDL, SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr)) {
            return false;
        }
        const BOOL made = ::CreateDirectoryA(path, &security);
        const DWORD error = ::GetLastError();
        ::LocalFree(security.lpSecurityDescriptor);
        ::SetLastError(error);
        return made;
    }

    bool IsElevated() override {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        const BOOL known =
            ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
        ::CloseHandle(token);
        return known && elevation.TokenIsElevated;
    }

    bool RemoveDirectoryA(const char* path) override { return ::RemoveDirectoryA(path); }
    bool DeleteFileA(const char* path) override { return ::DeleteFileA(path); }

    bool ListFolder(const char* folder, TFolderVisitor& visitor) override {
        char pattern[MAX_PATH];
        const size_t length = std::strlen(folder);
        if (length + 2 > sizeof pattern) {
            ::SetLastError(ERR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::memcpy(pattern, folder, length);
        pattern[length] = '*';
        pattern[length + 1] = 0;
        WIN32_FIND_DATAA found;
        const HANDLE search = ::FindFirstFileA(pattern, &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        do {
            const char* name = found.cFileName;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            visitor.Visit(name, found.dwFileAttributes);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
        return true;
    }

    void CreateEmptyFile(const char* path) override {
        const HANDLE file =
            ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }

    void SetWaitCursor() override {
        ::SetCursor(::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    }

    void MessageBoxA(const char* text, const char* caption) override {
        ::MessageBoxExA(nullptr, text, caption, MB_OK, LANG_NEUTRAL);
    }

    // Wide, so that the German texts and the system's description show
    // whatever the ANSI code page is.
    void ErrorBox(const char* text, const char* caption, uint32_t error) override {
        wchar_t message[ERROR_TEXT_SIZE];
        int length = Widen(CP_UTF8, text, message, ERROR_TEXT_SIZE - 2);
        message[length++] = L'\n';
        const DWORD described =
            ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, message + length, ERROR_TEXT_SIZE - length, nullptr);
        length += described;
        while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r' ||
                              message[length - 1] == L' ')) {
            --length;
        }
        message[length] = 0;
        wchar_t title[MAX_PATH];
        Widen(CP_ACP, caption, title, MAX_PATH);
        ::MessageBoxW(nullptr, message, title, MB_OK | MB_ICONERROR);
    }

    // The profile class probes the file first and keeps the full name the
    // system reports for it; a path it cannot probe is kept as given.
    void WriteProfileString(const char* section, const char* key, const char* value,
                            const char* path) override {
        OFSTRUCT probe = {};
        const char* kept = path;
        if (::OpenFile(path, &probe, OF_EXIST) != HFILE_ERROR) kept = probe.szPathName;
        ::WritePrivateProfileStringA(section, key, value, kept);
    }

    bool CreateProcessA(const char* program, const char* commandLine) override {
        char line[MAX_PATH + 32];  // the system may write into the command line
        if (std::strlen(commandLine) >= sizeof line) {
            ::SetLastError(ERR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::strcpy(line, commandLine);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process = {};
        if (!::CreateProcessA(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
            return false;
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return true;
    }

    // SHELL32 is loaded from the system folder, and only here: it is large,
    // and most runs never need it.
    bool ShellExecuteRunas(const char* program, const char* parameters) override {
        char library[MAX_PATH + 16];
        const UINT length = ::GetSystemDirectoryA(library, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        std::strcpy(library + length, "\\shell32.dll");
        const HMODULE shell = ::LoadLibraryA(library);
        if (!shell) return false;
        const auto execute = reinterpret_cast<ShellExecuteExFunction>(
            reinterpret_cast<void*>(::GetProcAddress(shell, "ShellExecuteExA")));
        SHELLEXECUTEINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = "runas";
        info.lpFile = program;
        info.lpParameters = parameters;
        info.nShow = SW_SHOWNORMAL;
        const BOOL started = execute && execute(&info);
        const DWORD error = ::GetLastError();
        ::FreeLibrary(shell);
        ::SetLastError(error);
        return started;
    }
};

}  // namespace

TSystem& DefaultSystem() {
    static TWin32System system;
    return system;
}
