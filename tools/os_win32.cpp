// File-system operations on Windows, through the C runtime (narrow ANSI paths throughout) and,
// where the runtime falls short (reads at an offset, temporary files, replacing), the A functions.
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
#include <cstring>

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

bool StatPath(const std::string& path, TPathInfo* info, std::string* error) {
    struct _stati64 st;
    if (_stati64(WithoutTrailingSeparators(path).c_str(), &st) != 0) {
        *error = LastErrorText();
        return false;
    }
    info->isDirectory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    info->isRegular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info->size = info->isRegular ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

bool ListRegularFiles(const std::string& folder, std::vector<std::string>* names,
                      std::string* error) {
    TPathInfo info;
    if (!StatPath(folder, &info, error)) return false;
    names->clear();
    _finddatai64_t item;
    intptr_t search = _findfirsti64(JoinPath(folder, "*").c_str(), &item);
    if (search == -1) {
        if (errno == ENOENT) return true;  // an empty folder
        *error = LastErrorText();
        return false;
    }
    do {
        if ((item.attrib & _A_SUBDIR) == 0) names->push_back(item.name);
    } while (_findnexti64(search, &item) == 0);
    _findclose(search);
    std::sort(names->begin(), names->end());
    return true;
}

namespace {

// The system's own text for a Windows error code, without its closing full stop.
std::string WindowsErrorText(DWORD code) {
    char text[512];
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && std::strchr(" .\r\n", text[length - 1]) != nullptr) --length;
    if (length == 0) return "Windows error " + std::to_string(code);
    return std::string(text, length);
}

// Deletes a temporary file for an interrupted run. The program's own MoveFileExA may hold it for
// a moment without sharing delete: wait for that to end (after it the file is either gone to its
// target or still there to delete), but not for ever.
void DeletePath(const char* path) {
    for (int attempt = 0; attempt < 200 && !::DeleteFileA(path); ++attempt) {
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
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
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
    if (::MoveFileExA(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ForgetTempFile(from);
        return true;
    }
    *error = WindowsErrorText(::GetLastError());
    return false;
}

void RemoveFile(const std::string& path) {
    ::DeleteFileA(path.c_str());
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

std::string LastErrorText() { return std::strerror(errno); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

#endif
