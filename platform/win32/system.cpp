// TSystem over KERNEL32, USER32 and ADVAPI32; SHELL32 only when "runas" is needed.
#include <windows.h>
#undef DRIVE_CDROM  // TSystem::DRIVE_CDROM has the same name and value

#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <stdlib.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>

#include "platform/system.h"

namespace {

// Full access for SYSTEM and the Administrators group, inherited by what the
// folder holds; protected, so that nothing is inherited from the parent.
constexpr char PRIVATE_FOLDER_SDDL[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr int ERROR_TEXT_SIZE = 1024;  // wide characters of a box's text
constexpr int INSERTS = 9;             // "%1" to "%9" in the system's sentences

using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);

// The native calls that create and open a name relative to a folder handle, so that no rename
// of a folder on the way can steer them, and that delete through a handle. Looked up in ntdll
// at run time: the program's imports stay KERNEL32's documented calls.
using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);
using NtSetInformationFileFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                      FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NTSTATUS);

constexpr int WIDE_NAME_SIZE = MAX_PATH + 8;  // "\??\", a path and the terminator
// No deletion: a handle that may delete keeps every program that does not share deletion
// (Wine's listing of a folder among them) from opening the folder at all.
constexpr ACCESS_MASK FOLDER_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK STREAM_ACCESS = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE;
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG SHARE_NO_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct TNative {
    NtCreateFileFunction createFile;
    NtSetInformationFileFunction setInformation;
    RtlNtStatusToDosErrorFunction statusToError;
};

// The native calls, or null where the system has none of them.
const TNative* Native() {
    static TNative native = {};
    static bool looked = false;
    if (!looked) {
        looked = true;
        if (const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll")) {
            native.createFile = reinterpret_cast<NtCreateFileFunction>(
                reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
            native.setInformation = reinterpret_cast<NtSetInformationFileFunction>(
                reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtSetInformationFile")));
            native.statusToError = reinterpret_cast<RtlNtStatusToDosErrorFunction>(
                reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
    }
    return native.createFile && native.setInformation && native.statusToError ? &native : nullptr;
}

// Sets the last error for a failed native call; false.
bool NativeFailed(const TNative* native, NTSTATUS status) {
    ::SetLastError(native ? native->statusToError(status) : ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

// The identity of what handle holds; false (last error set) when the system cannot tell.
bool IdentifyHandle(HANDLE handle, TSystem::TFileId* id, DWORD* attributes) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information)) return false;
    id->volume = information.dwVolumeSerialNumber;
    id->index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    if (attributes) *attributes = information.dwFileAttributes;
    return true;
}

// Opens or creates name relative to root (or, without root, the full path name), through the
// native call that takes both; the name as the ANSI functions read it, with "\??\" in front of
// a full path. Never follows a link of that name. Returns the handle or INVALID_HANDLE_VALUE
// with the last error set.
HANDLE OpenNative(HANDLE root, const char* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                  ULONG options, PSECURITY_DESCRIPTOR security) {
    const TNative* native = Native();
    if (!native) {
        NativeFailed(native, 0);
        return INVALID_HANDLE_VALUE;
    }
    wchar_t wide[WIDE_NAME_SIZE] = L"\\??\\";
    const int start = root ? 0 : 4;
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, name, -1, wide + start, WIDE_NAME_SIZE - start);
    if (length <= 1) {
        ::SetLastError(length == 0 ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING objectName;
    objectName.Buffer = wide;
    objectName.Length = static_cast<USHORT>((start + length - 1) * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, root, security);
    IO_STATUS_BLOCK io;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        native->createFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                           disposition, options | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        NativeFailed(native, status);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Opens name in folder, not following a link of that name, and keeps it only when it is the
// file id (a plain file); INVALID_HANDLE_VALUE with ERROR_FILE_INVALID when it is another.
HANDLE OpenOwnFile(HANDLE folder, const char* name, const TSystem::TFileId& id,
                   ACCESS_MASK access) {
    const HANDLE file = OpenNative(folder, name, access, SHARE_ALL, FILE_OPEN,
                                   FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    TSystem::TFileId found;
    DWORD attributes = 0;
    if (!IdentifyHandle(file, &found, &attributes) || found != id ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_FILE_INVALID);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// A "wb+" stream on a file handle, which it then owns; null (handle closed) when the runtime
// has no room for it.
FILE* StreamOn(HANDLE file) {
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (descriptor == -1) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    FILE* stream = ::_fdopen(descriptor, "w+b");
    if (!stream) {
        ::_close(descriptor);
        ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    return stream;
}

// Marks what handle holds for deletion when the last handle to it goes.
bool DeleteThrough(HANDLE handle) {
    const TNative* native = Native();
    if (!native) return NativeFailed(native, 0);
    FILE_DISPOSITION_INFORMATION disposition = {TRUE};
    IO_STATUS_BLOCK io;
    const NTSTATUS status = native->setInformation(handle, &io, &disposition, sizeof disposition,
                                                   FileDispositionInformation);
    return status >= 0 || NativeFailed(native, status);
}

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
    // In slices, so that a stop ends the wait within one of them.
    void SleepUnlessStopped(unsigned milliseconds) override {
        while (milliseconds > 0 && !stopped) {
            const unsigned slice = milliseconds < STOP_SLICE_MS ? milliseconds : STOP_SLICE_MS;
            ::Sleep(slice);
            milliseconds -= slice;
        }
    }
    void StopSleeping() override { stopped = true; }

    uint16_t GetUserDefaultUILanguage() override { return ::GetUserDefaultUILanguage(); }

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

    THandle CreateHeldFolder(const char* path, bool privateAccess, TFileId* id) override {
        PSECURITY_DESCRIPTOR security = nullptr;
        if (privateAccess && !::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                 PRIVATE_FOLDER_SDDL, SDDL_REVISION_1, &security, nullptr)) {
            return NO_HANDLE;
        }
        const HANDLE folder =
            OpenNative(nullptr, path, FOLDER_ACCESS, SHARE_NO_DELETE, FILE_CREATE,
                       FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, security);
        DWORD error = ::GetLastError();
        if (security) ::LocalFree(security);
        if (folder == INVALID_HANDLE_VALUE) {
            ::SetLastError(error);
            return NO_HANDLE;
        }
        if (!IdentifyHandle(folder, id, nullptr)) {
            error = ::GetLastError();
            ::CloseHandle(folder);
            ::RemoveDirectoryA(path);
            ::SetLastError(error);
            return NO_HANDLE;
        }
        return reinterpret_cast<THandle>(folder);
    }

    bool IdentifyPath(const char* path, TFileId* id) override {
        char trimmed[MAX_PATH];
        const size_t length = std::strlen(path);
        if (length == 0 || length >= sizeof trimmed) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::memcpy(trimmed, path, length + 1);
        if (length > 3 && trimmed[length - 1] == '\\') trimmed[length - 1] = 0;
        const HANDLE handle =
            ::CreateFileA(trimmed, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool known = IdentifyHandle(handle, id, nullptr);
        ::CloseHandle(handle);
        return known;
    }

    FILE* CreateFileIn(THandle folder, const char* name, TFileId* id) override {
        const HANDLE file = OpenNative(
            reinterpret_cast<HANDLE>(folder), name, STREAM_ACCESS, SHARE_NO_DELETE, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        if (!IdentifyHandle(file, id, nullptr)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            ::SetLastError(error);
            return nullptr;
        }
        return StreamOn(file);
    }

    FILE* ReopenFileIn(THandle folder, const char* name, const TFileId& id) override {
        const HANDLE file = OpenOwnFile(reinterpret_cast<HANDLE>(folder), name, id, STREAM_ACCESS);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        if (!::SetEndOfFile(file)) {  // the handle is new: its position is the start
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            ::SetLastError(error);
            return nullptr;
        }
        return StreamOn(file);
    }

    bool DeleteFileIn(THandle folder, const char* name, const TFileId& id) override {
        const HANDLE file = OpenOwnFile(reinterpret_cast<HANDLE>(folder), name, id,
                                        DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool marked = DeleteThrough(file);
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(error);
        return marked;
    }

    bool RemoveHeldFolder(THandle folder, const char* path) override {
        ReleaseHandle(folder);
        return ::RemoveDirectoryA(path);
    }

    void ReleaseHandle(THandle handle) override {
        if (handle != NO_HANDLE) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    }

    unsigned GetCurrentFolder(char* buffer, unsigned size) override {
        const DWORD length = ::GetCurrentDirectoryA(size, buffer);
        if (length == 0 || length >= size) return 0;
        if (buffer[length - 1] == '\\') return length;
        if (length + 1 >= size) return 0;
        buffer[length] = '\\';
        buffer[length + 1] = 0;
        return length + 1;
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

    bool DeleteFileA(const char* path) override { return ::DeleteFileA(path); }

    void CreateEmptyFile(const char* path) override {
        const HANDLE file =
            ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }

    void SetWaitCursor() override {
        ::SetCursor(::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    }

    void SetBoxOwner(HWND__* window) override { boxOwner = window; }

    void MessageBoxA(const char* text, const char* caption) override {
        ::MessageBoxExA(boxOwner, text, caption, MB_OK, LANG_NEUTRAL);
    }

    // Wide, so that the German texts and the system's description show
    // whatever the ANSI code page is.
    void ErrorBox(const char* text, const char* caption, uint32_t error,
                  uint16_t languageId) override {
        wchar_t message[ERROR_TEXT_SIZE];
        int length = Widen(CP_UTF8, text, message, ERROR_TEXT_SIZE - 2);
        message[length++] = L'\n';
        // The system's sentence may name the file it is about ("%1 is not a valid Win32
        // application."): the caption, the file's path, stands for every insert. A sentence
        // with more inserts than that is left out rather than shown with its raw inserts.
        wchar_t title[MAX_PATH];
        Widen(CP_ACP, caption, title, MAX_PATH);
        DWORD_PTR inserts[INSERTS];
        for (DWORD_PTR& insert : inserts) insert = reinterpret_cast<DWORD_PTR>(title);
        const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY;
        const auto arguments = reinterpret_cast<va_list*>(inserts);
        DWORD reason = ::FormatMessageW(flags, nullptr, error, languageId, message + length,
                                        ERROR_TEXT_SIZE - length, arguments);
        if (reason == 0) {
            reason = ::FormatMessageW(flags, nullptr, error, 0, message + length,
                                      ERROR_TEXT_SIZE - length, arguments);
        }
        length += reason;
        while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r' ||
                              message[length - 1] == L' ')) {
            --length;
        }
        message[length] = 0;
        ::MessageBoxW(boxOwner, message, title, MB_OK | MB_ICONERROR);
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

private:
    HWND boxOwner = nullptr;
    static constexpr unsigned STOP_SLICE_MS = 50;
    // Set by StopSleeping (on another thread), never reset: a run that was stopped stays
    // stopped.
    volatile bool stopped = false;
};

}  // namespace

TSystem& DefaultSystem() {
    static TWin32System system;
    return system;
}
