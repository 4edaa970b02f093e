// TSystem on POSIX. The preloader runs on Windows only; this body is for what else is built
// natively: velto-pack's codec opens its streams through the seam, and tests of real files run the
// preloader's file logic against it. Files and folders are real; what only Windows has (drive
// types, message boxes, INI files, starting installers) does nothing or fails quietly.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The POSIX errors that have a counterpart the logic tells apart.
uint32_t SystemError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return TSystem::ERR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return TSystem::ERR_ACCESS_DENIED;
        case EEXIST:
            return TSystem::ERR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return TSystem::ERR_DIR_NOT_EMPTY;
        case ESTALE:
            return TSystem::ERR_FILE_INVALID;
        case ENAMETOOLONG:
            return TSystem::ERR_FILENAME_EXCED_RANGE;
        default:
            return error == 0 ? 0 : 0x20000000u | static_cast<uint32_t>(error);
    }
}

// Byte for byte: the names here are taken as Latin-1, the "ANSI code page" of this build.
unsigned Widen(const char* text, wchar_t* buffer, unsigned size) {
    const size_t length = std::strlen(text);
    if (length >= size) return static_cast<unsigned>(length + 1);
    for (size_t i = 0; i <= length; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
    return static_cast<unsigned>(length);
}

// The identity of an open descriptor.
bool Identify(int descriptor, TSystem::TFileId* id) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) return false;
    id->volume = static_cast<uint32_t>(status.st_dev);
    id->index = static_cast<uint64_t>(status.st_ino);
    return true;
}

// A "wb+" stream on a descriptor, which it then owns.
FILE* StreamOn(int descriptor) {
    FILE* stream = fdopen(descriptor, "w+b");
    if (!stream) close(descriptor);
    return stream;
}

// Opens name in folder without following a link, when it is the file id; -1 (ESTALE for
// another file) when not.
int OpenOwnFile(int folder, const char* name, const TSystem::TFileId& id, int flags) {
    const int descriptor = openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return -1;
    TSystem::TFileId found;
    if (!Identify(descriptor, &found) || found != id) {
        close(descriptor);
        errno = ESTALE;
        return -1;
    }
    return descriptor;
}

// The part of TSystem that the native velto-pack and the tests of real files
// use: files and folders. The rest stands in for what has no counterpart.
class TPosixSystem final : public TSystem {
public:
    uint32_t LastError() override { return SystemError(errno); }

    void Sleep(unsigned milliseconds) override {
        struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                                static_cast<long>(milliseconds % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
    }

    void SleepUnlessStopped(unsigned milliseconds) override {
        if (!stopped.load()) Sleep(milliseconds);
    }
    void StopSleeping() override { stopped.store(true); }

    uint16_t GetUserDefaultUILanguage() override { return 0x0409; }  // English (United States)

    FILE* OpenStream(const char* path, const char* mode) override { return std::fopen(path, mode); }

    unsigned GetTempPathW(unsigned size, wchar_t* buffer) override {
        const char* folder = std::getenv("TMPDIR");
        if (!folder || !*folder) folder = "/tmp";
        char path[4096];
        const size_t length = std::strlen(folder);
        if (length + 2 > sizeof path) return 0;
        std::memcpy(path, folder, length + 1);
        if (path[length - 1] != '/') std::strcpy(path + length, "/");
        return Widen(path, buffer, size);
    }

    unsigned GetModuleFileNameW(wchar_t* buffer, unsigned size) override {
        if (size == 0) return 0;
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0) {
            buffer[0] = 0;
            return 0;
        }
        path[length] = 0;
        if (static_cast<unsigned>(length) >= size) {  // cut short
            path[size - 1] = 0;
            Widen(path, buffer, size);
            return size;
        }
        return Widen(path, buffer, size);
    }

    unsigned GetShortPathNameW(const wchar_t* path, wchar_t* buffer, unsigned size) override {
        unsigned length = 0;
        while (path[length]) ++length;
        if (length >= size) return length + 1;
        for (unsigned i = 0; i <= length; ++i) buffer[i] = path[i];
        return length;
    }

    bool WideToAnsi(const wchar_t* text, char* buffer, unsigned size) override {
        for (unsigned i = 0; i < size; ++i) {
            if (text[i] > 0xFF || text[i] < 0) return false;
            buffer[i] = static_cast<char>(text[i]);
            if (text[i] == 0) return true;
        }
        return false;
    }

    unsigned GetDriveTypeA(const char*) override { return 0; }  // no drives here

    void GetTempFileNameA(const char* directory, const char* prefix, unsigned, char* out) override {
        char name[4096];
        const int length = std::snprintf(name, sizeof name, "%s%.3sXXXXXX", directory, prefix);
        if (length < 0 || length >= 260) return;  // the caller's buffer holds 260
        const int descriptor = mkstemp(name);
        if (descriptor < 0) return;
        close(descriptor);
        std::strcpy(out, name);
    }

    uint32_t GetFileAttributesA(const char* path) override {
        struct stat status;
        if (stat(path, &status) != 0) return INVALID_ATTRIBUTES;
        return S_ISDIR(status.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_NORMAL;
    }

    bool CreateDirectoryA(const char* path) override { return mkdir(path, 0777) == 0; }

    // A folder descriptor stands in for the held handle.
    THandle CreateHeldFolder(const char* path, bool privateAccess, TFileId* id) override {
        if (mkdir(path, privateAccess ? 0700 : 0777) != 0) return NO_HANDLE;
        const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 || !Identify(descriptor, id)) {
            const int error = errno;
            if (descriptor >= 0) close(descriptor);
            rmdir(path);
            errno = error;
            return NO_HANDLE;
        }
        folders.push_back(descriptor);
        return static_cast<THandle>(descriptor) + 1;
    }

    bool IdentifyPath(const char* path, TFileId* id) override {
        const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0) return false;
        const bool known = Identify(descriptor, id);
        close(descriptor);
        return known;
    }

    FILE* CreateFileIn(THandle folder, const char* name, TFileId* id) override {
        const int descriptor = openat(Descriptor(folder), name,
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) return nullptr;
        if (!Identify(descriptor, id)) {
            close(descriptor);
            return nullptr;
        }
        return StreamOn(descriptor);
    }

    FILE* ReopenFileIn(THandle folder, const char* name, const TFileId& id) override {
        const int descriptor = OpenOwnFile(Descriptor(folder), name, id, O_RDWR);
        if (descriptor < 0) return nullptr;
        if (ftruncate(descriptor, 0) != 0) {
            close(descriptor);
            return nullptr;
        }
        return StreamOn(descriptor);
    }

    // POSIX deletes by name only: the name is checked first, then unlinked.
    bool DeleteFileIn(THandle folder, const char* name, const TFileId& id) override {
        const int descriptor = OpenOwnFile(Descriptor(folder), name, id, O_RDONLY | O_NONBLOCK);
        if (descriptor < 0) return false;
        close(descriptor);
        return unlinkat(Descriptor(folder), name, 0) == 0;
    }

    bool RemoveHeldFolder(THandle folder, const char* path) override {
        ReleaseHandle(folder);
        return rmdir(path) == 0;
    }

    void ReleaseHandle(THandle handle) override {
        for (size_t i = 0; i < folders.size(); ++i) {
            if (folders[i] == Descriptor(handle)) {
                close(folders[i]);
                folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    unsigned GetCurrentFolder(char* buffer, unsigned size) override {
        if (!getcwd(buffer, size)) return 0;
        const size_t length = std::strlen(buffer);
        if (length + 1 >= size) return 0;
        if (length == 0 || buffer[length - 1] != '/') {
            buffer[length] = '/';
            buffer[length + 1] = 0;
            return static_cast<unsigned>(length + 1);
        }
        return static_cast<unsigned>(length);
    }

    bool IsElevated() override { return geteuid() == 0; }
    bool DeleteFileA(const char* path) override { return unlink(path) == 0; }

    void CreateEmptyFile(const char* path) override {
        const int descriptor = open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (descriptor >= 0) close(descriptor);
    }

    // Nothing to show or start outside Windows.
    void SetWaitCursor() override {}
    void MessageBoxA(const char*, const char*) override {}
    void ErrorBox(const char*, const char*, uint32_t, uint16_t) override {}
    void SetBoxOwner(HWND__*) override {}
    bool CreateProcessA(const char*, const char*) override {
        errno = ENOSYS;
        return false;
    }
    bool ShellExecuteRunas(const char*, const char*) override {
        errno = ENOSYS;
        return false;
    }

private:
    static int Descriptor(THandle handle) { return static_cast<int>(handle) - 1; }

    std::vector<int> folders;  // the descriptors of the held folders
    std::atomic<bool> stopped{false};
};

}  // namespace

TSystem& DefaultSystem() {
    static TPosixSystem system;
    return system;
}
