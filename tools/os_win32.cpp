// File-system operations on Windows: UTF-8 paths turned into UTF-16 for the C runtime's wide
// functions and, where the runtime falls short (reads at an offset, temporary files, replacing),
// the W functions.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the Win32 macro for ReplaceFileA; ours is velto-pack's own

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/codepage.h"
#include "tools/os.h"
#include "tools/temp_files.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The runtime's stat refuses "dir\" but not "C:\": drop trailing separators
// except the one of a root.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

}  // namespace

FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}

bool StatPath(const std::string& path, TPathInfo* info, std::string* error) {
    struct _stati64 st;
    if (_wstati64(WideFromUtf8(WithoutTrailingSeparators(path)).c_str(), &st) != 0) {
        *error = LastErrorText();
        return false;
    }
    info->isDirectory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    info->isRegular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info->size = info->isRegular ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

bool IdentifyFile(const std::string& path, TFileIdentity* identity, std::string* error) {
    // No access asked for: only the file's information. Backup semantics
    // open folders too.
    HANDLE handle = ::CreateFileW(WideFromUtf8(WithoutTrailingSeparators(path)).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = "cannot open (Windows error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    if (!known) *error = "cannot identify (Windows error " + std::to_string(::GetLastError()) + ")";
    ::CloseHandle(handle);
    if (!known) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

namespace {

TItemKind KindOf(const std::string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TItemKind::FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return TItemKind::SPECIAL;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to decides.
        TFileIdentity ignored;
        std::string error;
        if (!IdentifyFile(path, &ignored, &error)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                return TItemKind::DANGLING;
        }
    }
    return TItemKind::REGULAR;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<TFolderItem>* items, std::string* error) {
    TPathInfo info;
    if (!StatPath(folder, &info, error)) return false;
    items->clear();
    WIN32_FIND_DATAW item;
    HANDLE search = ::FindFirstFileW(WideFromUtf8(JoinPath(folder, "*")).c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // an empty folder
        *error = "cannot list (Windows error " + std::to_string(code) + ")";
        return false;
    }
    do {
        const std::string name = Utf8FromWide(item.cFileName);
        if (name != "." && name != "..")
            items->push_back(
                TFolderItem{name, KindOf(JoinPath(folder, name), item.dwFileAttributes)});
    } while (::FindNextFileW(search, &item));
    ::FindClose(search);
    std::sort(items->begin(), items->end(),
              [](const TFolderItem& a, const TFolderItem& b) { return a.name < b.name; });
    return true;
}

namespace {

// The system's own text for a Windows error code, without its closing full stop.
std::string WindowsErrorText(DWORD code) {
    wchar_t text[512];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, text, 512, nullptr);
    while (length > 0 && std::wcschr(L" .\r\n", text[length - 1]) != nullptr) --length;
    if (length == 0) return "Windows error " + std::to_string(code);
    return Utf8FromWide(std::wstring(text, length));
}

// Deletes a temporary file for an interrupted run. The program's own MoveFileExA may hold it for
// a moment without sharing delete: wait for that to end (after it the file is either gone to its
// target or still there to delete), but not for ever.
void DeletePath(const char* path) {
    // No allocation here: the other threads stand wherever they were.
    wchar_t wide[4096];
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, 4096) == 0) return;
    for (int attempt = 0; attempt < 200 && !::DeleteFileW(wide); ++attempt) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) return;
        ::Sleep(10);
    }
}

// Runs on a thread of its own while the program goes on: the temporary file may be open, which
// is why it is opened sharing delete; it goes when the process ends and closes it. The process
// then ends with the status an unhandled Ctrl+C gives. TerminateProcess rather than ExitProcess:
// the other threads may hold the runtime's locks, which ExitProcess's cleanup would wait for.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    RemoveTempFiles(DeletePath, [] { ::Sleep(5); });
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

bool CatchInterrupts() { return ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0; }

// A new file at path, opened "wb+", that another thread can delete while it is open. Null with
// *reason set when it cannot be made; *taken says that something is at path already.
FILE* CreateExclusive(const std::string& path, bool* taken, std::string* reason) {
    // Listed before it is made: an interruption meanwhile waits to learn whether it was.
    const int slot = ReserveTempFile(path);
    HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    SettleTempFile(slot, handle != INVALID_HANDLE_VALUE);
    if (handle == INVALID_HANDLE_VALUE) {
        *taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        *reason = WindowsErrorText(code);
        return nullptr;
    }
    *taken = false;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb+");
    if (stream == nullptr) {
        *reason = LastErrorText();  // the runtime's tables are full
        if (fd < 0)
            ::CloseHandle(handle);
        else
            _close(fd);
        RemoveFile(path);
    }
    return stream;
}

}  // namespace

FILE* CreateTempBeside(const std::string& target, std::string* path, std::string* error) {
    static const bool catching = CatchInterrupts();
    (void)catching;
    bool taken = true;
    std::string reason;
    for (unsigned attempt = 0; attempt < 100 && taken; ++attempt) {
        *path = NextTempPathBeside(target, ::GetCurrentProcessId());
        if (FILE* stream = CreateExclusive(*path, &taken, &reason)) return stream;
    }
    *error = "cannot create temporary file " + *path + ": " + reason;
    return nullptr;
}

bool ReadAt(FILE* stream, uint64_t offset, void* buffer, size_t count, size_t* got,
            std::string* error) {
    // ReadFile at an explicit offset: each call says where, so threads that
    // share the handle do not disturb one another.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    *got = 0;
    while (*got < count) {
        OVERLAPPED at = {};
        const uint64_t where = offset + *got;
        at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        const DWORD want = static_cast<DWORD>(std::min<size_t>(count - *got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(handle, static_cast<char*>(buffer) + *got, want, &n, &at)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            *error = "read error (Windows error " + std::to_string(code) + ")";
            return false;
        }
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    // One step: the old file stays until the new one takes its name, even when another process
    // holds it open or the machine stops half way.
    if (::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ForgetTempFile(from);
        return true;
    }
    *error = WindowsErrorText(::GetLastError());
    return false;
}

void RemoveFile(const std::string& path) {
    _wunlink(WideFromUtf8(path).c_str());
    ForgetTempFile(path);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    return IsSeparator(last) || (dir.size() == 2 && last == ':') ? dir + name : dir + "\\" + name;
}

std::string BaseName(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !IsSeparator(path[begin - 1]) && path[begin - 1] != ':') --begin;
    return path.substr(begin, end - begin);
}

std::string ParentFolder(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    while (end > 0 && !IsSeparator(path[end - 1]) && path[end - 1] != ':') --end;
    const std::string drive = end >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
    if (end == 0) return ".";
    if (path[end - 1] == ':') return drive + ".";  // "C:name": the current folder of C:
    size_t last = end;
    while (last > 0 && IsSeparator(path[last - 1])) --last;
    // A root keeps its separator: \x gives \ and C:\x gives C:\ (not C:).
    if (last == 0 || (last == 2 && !drive.empty())) return path.substr(0, last + 1);
    return path.substr(0, last);
}

std::string LastErrorText() { return std::strerror(errno); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

UINT consoleCodePage = 0;  // the console's own output code page, while ours is switched

void RestoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }

bool IsConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

void ShowUtf8OnConsole() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsoleCodePage);
}

#endif
