// File-system operations on POSIX systems.

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/temp_files.h"

FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Uses stat, which follows links, so a link to a folder reports a folder; on failure error gets
// errno's text and info is left untouched.
bool StatPath(const std::string& path, TPathInfo* info, std::string* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *error = LastErrorText();
        return false;
    }
    info->isDirectory = S_ISDIR(st.st_mode);
    info->isRegular = S_ISREG(st.st_mode);
    // st_size is taken only for regular files; a folder, device or pipe reports size 0.
    info->size = info->isRegular ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

// Two paths name the same file when both the device number and the inode number match, as for hard
// links or a link and its target.
bool IdentifyFile(const std::string& path, TFileIdentity* identity, std::string* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *error = LastErrorText();
        return false;
    }
    identity->volume = static_cast<uint64_t>(st.st_dev);
    identity->file = static_cast<uint64_t>(st.st_ino);
    return true;
}

namespace {

// Follows links, so a link to a folder is FOLDER. When stat fails, lstat picks out a link whose
// target is missing (ENOENT) or loops (ELOOP) as DANGLING; any other failure, such as a denied
// search, falls back to REGULAR.
TItemKind KindOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        struct stat link;
        const bool dangling = (errno == ENOENT || errno == ELOOP) &&
                              ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        return dangling ? TItemKind::DANGLING : TItemKind::REGULAR;
    }
    if (S_ISDIR(st.st_mode)) return TItemKind::FOLDER;
    return S_ISREG(st.st_mode) ? TItemKind::REGULAR : TItemKind::SPECIAL;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<TFolderItem>* items, std::string* error) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        *error = LastErrorText();
        return false;
    }
    // Cleared only once the folder has opened, so a failed open leaves items as they were.
    items->clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so
    // errno is zeroed before each call.
    errno = 0;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            items->push_back(TFolderItem{name, KindOf(JoinPath(folder, name))});
        // Zeroed again because KindOf's failing stat can set errno between two readdir calls.
        errno = 0;
    }
    // On a read error the entries read so far are still returned, sorted, along with false.
    bool ok = errno == 0;
    if (!ok) *error = LastErrorText();
    ::closedir(dir);
    // Sorted by bytes, so the result does not depend on the order the directory yields its
    // entries.
    std::sort(items->begin(), items->end(),
              [](const TFolderItem& a, const TFolderItem& b) { return a.name < b.name; });
    return ok;
}

namespace {

// The removal step for the signal handler: a bare unlink, which is async-signal-safe, whereas
// RemoveFile also calls ForgetTempFile.
void UnlinkPath(const char* path) { ::unlink(path); }

// A few milliseconds, in a signal handler: select is async-signal-safe.
void PauseBriefly() {
    // 2000 microseconds, that is 2 ms.
    timeval moment = {0, 2000};
    ::select(0, nullptr, nullptr, nullptr, &moment);
}

// Removes the live temporary files, then ends the way the signal would have ended the run
// (the action is back to the default on entry, and the signal is blocked until return).
void OnInterrupt(int signal) {
    // The handler passes its own removal and pause steps, both built on async-signal-safe calls.
    RemoveTempFiles(UnlinkPath, PauseBriefly);
    ::raise(signal);
}

// Installs OnInterrupt for the signals that end a run, except those ignored from the start
// (nohup, or a background job of a shell without job control), which stay ignored.
bool CatchInterrupts() {
    const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // SA_RESETHAND puts the default action back on entry, so the raise at the end of OnInterrupt
    // ends the process with that same signal.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // All three signals are masked while the handler runs, so a second one cannot cut into the
    // cleanup.
    for (int signal : SIGNALS) sigaddset(&action.sa_mask, signal);
    for (int signal : SIGNALS) {
        struct sigaction before;
        // Reads the current action first: a signal ignored from the start keeps SIG_IGN, and one
        // whose query fails is left as it is.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
    // Returns a value only so that the call can initialize a function-local static.
    return true;
}

}  // namespace

FILE* CreateTempBeside(const std::string& target, std::string* path, std::string* error) {
    // The local static runs CatchInterrupts once, on the first call, even when several threads
    // call at the same time.
    static const bool catching = CatchInterrupts();
    (void)catching;
    // Only a name that already exists is retried, up to 100 times; any other open failure stops at
    // once, and the error text then names the last path with open's errno.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *path = NextTempPathBeside(target, static_cast<unsigned long>(::getpid()));
        // The interruptions wait until the file is both made and listed (temp_files.h).
        sigset_t interruptions, before;
        sigemptyset(&interruptions);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signal);
        ::pthread_sigmask(SIG_BLOCK, &interruptions, &before);
        // Reserve, open and settle all run with the three signals blocked, so the handler never
        // sees a file that exists but is not yet listed.
        const int slot = ReserveTempFile(*path);
        // O_EXCL: never reuse, and never follow, something already there.
        int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Saved because SettleTempFile and pthread_sigmask may overwrite errno before it is
        // tested.
        const int openError = errno;
        SettleTempFile(slot, fd >= 0);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (fd < 0) {
            errno = openError;
            if (errno == EEXIST) continue;
            break;
        }
        // fdopen owns fd only on success; on failure fd is closed here and the new file removed,
        // which also drops it from the temp-file list.
        FILE* stream = ::fdopen(fd, "wb+");
        if (stream == nullptr) {
            *error = "cannot create temporary file " + *path + ": " + LastErrorText();
            ::close(fd);
            RemoveFile(*path);
            return nullptr;
        }
        return stream;
    }
    *error = "cannot create temporary file " + *path + ": " + LastErrorText();
    return nullptr;
}

bool ReadAt(FILE* stream, uint64_t offset, void* buffer, size_t count, size_t* got,
            std::string* error) {
    *got = 0;
    // pread may return fewer bytes than asked, so it loops; it reads the descriptor at an absolute
    // offset and leaves the stream's position unmoved.
    while (*got < count) {
        const ssize_t n = ::pread(::fileno(stream), static_cast<char*>(buffer) + *got, count - *got,
                                  static_cast<off_t>(offset + *got));
        // 0 means end of file: true is returned with *got below count.
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried; on any other error *got keeps the bytes
            // already read.
            if (errno == EINTR) continue;
            *error = LastErrorText();
            return false;
        }
        *got += static_cast<size_t>(n);
    }
    return true;
}

// rename replaces an existing to in one step; from then no longer exists, so it is dropped from
// the temp-file list, while on failure it stays listed.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        ForgetTempFile(from);
        return true;
    }
    *error = LastErrorText();
    return false;
}

// unlink's result is ignored: the path is forgotten even when it could not be removed.
void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
    ForgetTempFile(path);
}

// false: names that differ only in case are different names here.
bool FileNamesIgnoreCase() { return false; }

// For example ("", "a") gives "a", ("/", "a") gives "/a", and ("d", "a") gives "d/a".
std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Trailing slashes are ignored: for "a/b//", end is 2 and slash is 1, giving "b"; "///" gives "/",
// "" gives "", and "abc" gives "abc".
std::string BaseName(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t slash = path.find_last_of('/', end);
    size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

// Slashes at the end and between parent and name are dropped: "a//b/" gives "a", "/b" gives "/"
// because last is npos, "b" and "" give ".", and "///" gives "/".
std::string ParentFolder(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "." : "/";
    size_t slash = path.find_last_of('/', end);
    if (slash == std::string::npos) return ".";
    size_t last = path.find_last_not_of('/', slash);
    return last == std::string::npos ? "/" : path.substr(0, last + 1);
}

// Reads errno as it stands, so it must run before any call that can change errno.
std::string LastErrorText() { return std::strerror(errno); }

// isatty returns 1 only for a terminal.
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ShowUtf8OnConsole() {}  // a terminal here takes the bytes as they come
