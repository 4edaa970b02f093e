// The seam between the preloader's logic and the OS: every OS call of the logic goes through it.
#pragma once

#include <cstdint>
#include <cstdio>

struct HWND__;  // the window handle type, without the system's headers

// What the logic asks of the OS, under the Win32 names and with the effects
// it relies on. One real implementation per build (Win32 for Windows, POSIX
// for the native tool and tests of real files); the native tests of the
// preloader install an in-memory model instead.
//
// A call that fails leaves its reason for LastError, as the Win32 calls do.
class TSystem {
public:
    static constexpr uint32_t INVALID_ATTRIBUTES = 0xFFFFFFFFu;
    static constexpr unsigned DRIVE_CDROM = 5;
    static constexpr uint32_t ATTRIBUTE_READONLY = 0x01;
    static constexpr uint32_t ATTRIBUTE_HIDDEN = 0x02;
    static constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
    static constexpr uint32_t ATTRIBUTE_NORMAL = 0x80;
    static constexpr uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;  // a link or junction

    // The system's error codes the logic tells apart (the ERROR_ codes of
    // Win32, under names that do not clash with its macros).
    static constexpr uint32_t ERR_FILE_NOT_FOUND = 2;
    static constexpr uint32_t ERR_ACCESS_DENIED = 5;
    static constexpr uint32_t ERR_GEN_FAILURE = 31;  // for a failure that gave no reason
    static constexpr uint32_t ERR_SHARING_VIOLATION = 32;
    static constexpr uint32_t ERR_LOCK_VIOLATION = 33;
    static constexpr uint32_t ERR_DIR_NOT_EMPTY = 145;
    static constexpr uint32_t ERR_ALREADY_EXISTS = 183;
    static constexpr uint32_t ERR_FILENAME_EXCED_RANGE = 206;
    static constexpr uint32_t ERR_VIRUS_INFECTED = 225;
    static constexpr uint32_t ERR_FILE_INVALID = 1006;  // the file is not the one it was
    static constexpr uint32_t ERR_ELEVATION_REQUIRED = 740;
    static constexpr uint32_t ERR_NO_UNICODE_TRANSLATION = 1113;
    static constexpr uint32_t ERR_CANCELLED = 1223;

    // An open handle of the system's; NO_HANDLE for none.
    using THandle = uintptr_t;
    static constexpr THandle NO_HANDLE = 0;

    // What a file or folder is, whatever its name: the volume it lies on and
    // its number there, as the system reports them for an open handle.
    struct TFileId {
        uint32_t volume;
        uint64_t index;
        bool operator==(const TFileId& other) const {
            return volume == other.volume && index == other.index;
        }
        bool operator!=(const TFileId& other) const { return !(*this == other); }
    };

    virtual ~TSystem() = default;

    // The reason the last failed call gave (GetLastError).
    virtual uint32_t LastError() = 0;
    // Waits, doing nothing else.
    virtual void Sleep(unsigned milliseconds) = 0;
    // Waits as Sleep does, but returns at once once StopSleeping was called:
    // for the waits a cancel must cut short.
    virtual void SleepUnlessStopped(unsigned milliseconds) = 0;
    // Ends every SleepUnlessStopped from now on, the one running included
    // (from any thread).
    virtual void StopSleeping() = 0;

    // The user's UI language: a system language identifier, primary language
    // in the low 10 bits.
    virtual uint16_t GetUserDefaultUILanguage() = 0;

    // A buffered stream on a file ("rb", "wb+", ...), or null.
    virtual FILE* OpenStream(const char* path, const char* mode) = 0;

    // The user's temporary directory, ending in a backslash, into buffer.
    // Returns its length, 0 on failure, or more than size - 1 when it does
    // not fit (buffer then holds nothing usable).
    virtual unsigned GetTempPathW(unsigned size, wchar_t* buffer) = 0;
    // Full path of the program file, at most size - 1 characters. Returns its
    // length, 0 on failure, or size when the name was cut short.
    virtual unsigned GetModuleFileNameW(wchar_t* buffer, unsigned size) = 0;
    // The short (8.3) form of an existing path, as far as the file system
    // keeps one (a name without one comes back as it is). Returns its length,
    // 0 on failure, or more than size - 1 when it does not fit.
    virtual unsigned GetShortPathNameW(const wchar_t* path, wchar_t* buffer, unsigned size) = 0;
    // The text in the ANSI code page, into size bytes with the terminator.
    // False when it does not fit or a character has no exact counterpart
    // there (no best-fit stand-ins, no default character).
    virtual bool WideToAnsi(const wchar_t* text, char* buffer, unsigned size) = 0;

    // Drive type of a root such as "C:\"; DRIVE_CDROM for a CD-ROM drive.
    virtual unsigned GetDriveTypeA(const char* root) = 0;
    // With unique 0: makes up a fresh name in directory (prefix's first three
    // characters, a number) and creates it empty. May refuse and write nothing.
    virtual void GetTempFileNameA(const char* directory, const char* prefix, unsigned unique,
                                  char* out) = 0;
    // INVALID_ATTRIBUTES unless a file or folder of that name exists; a folder
    // path may end in a backslash.
    virtual uint32_t GetFileAttributesA(const char* path) = 0;
    // Creates one folder whose parent exists; an existing folder or file of
    // that name is a failure (ERR_ALREADY_EXISTS).
    virtual bool CreateDirectoryA(const char* path) = 0;
    // Creates the folder path (no backslash at its end) and opens it in the
    // same step, so that the handle is that very folder: a handle that lets
    // no other program rename or remove it (it does not share deletion; on
    // Windows the folders above it cannot be renamed either) until
    // RemoveHeldFolder or ReleaseHandle. Other programs may still list it and
    // make, open and delete files in it. With privateAccess the folder admits
    // only SYSTEM and the Administrators (a protected access list, inherited
    // by what it holds): for a folder an elevated process fills with programs
    // that other processes of the user must not change.
    // Returns the handle and sets *id, or NO_HANDLE (ERR_ALREADY_EXISTS when
    // the name is taken, by a link too).
    virtual THandle CreateHeldFolder(const char* path, bool privateAccess, TFileId* id) = 0;
    // The identity of what path names, following links on the way to its
    // last name but not a link of that name. False when it cannot be opened.
    virtual bool IdentifyPath(const char* path, TFileId* id) = 0;
    // Creates the file name (a plain name, no folder part) in the held folder
    // and opens it as a "wb+" stream; never opens anything that was there
    // (ERR_ALREADY_EXISTS for any existing name, a link or a dangling link
    // among them). Sets *id.
    virtual FILE* CreateFileIn(THandle folder, const char* name, TFileId* id) = 0;
    // Opens the existing file name in the held folder as a "wb+" stream,
    // emptied, when it is the file id (a link of that name is not followed
    // and is not it); else null (ERR_FILE_INVALID, or why it cannot be opened).
    virtual FILE* ReopenFileIn(THandle folder, const char* name, const TFileId& id) = 0;
    // Deletes the file name in the held folder through a handle of its own,
    // when it is the file id (as ReopenFileIn); else false (ERR_FILE_INVALID,
    // ERR_FILE_NOT_FOUND, or why it cannot be deleted). A program that holds
    // it with shared deletion may keep it in the folder until it lets go.
    virtual bool DeleteFileIn(THandle folder, const char* name, const TFileId& id) = 0;
    // Lets the held folder go (folder may be NO_HANDLE when it was let go
    // already) and removes the empty folder by its path, a link of that name
    // included (the caller checks right before that path leads to it). False
    // with the reason (ERR_DIR_NOT_EMPTY when anything is in it).
    virtual bool RemoveHeldFolder(THandle folder, const char* path) = 0;
    // Lets a handle go.
    virtual void ReleaseHandle(THandle handle) = 0;
    // The current folder's full path, ending in a backslash, into buffer (size
    // bytes with the terminator). Returns its length, or 0 when it cannot be
    // said in size - 1 characters.
    virtual unsigned GetCurrentFolder(char* buffer, unsigned size) = 0;

    // True when the process runs elevated (its token says so).
    virtual bool IsElevated() = 0;
    // Deletes a file, or a link (not what it points to).
    virtual bool DeleteFileA(const char* path) = 0;
    // Creates (or empties) a file with read and write access and closes it.
    virtual void CreateEmptyFile(const char* path) = 0;

    // The window that owns the boxes from now on (null for none): while a box
    // shows, its owner takes no input.
    virtual void SetBoxOwner(HWND__* window) = 0;
    // Shows the system's wait cursor from now on.
    virtual void SetWaitCursor() = 0;
    // A modal box with text, caption and one OK button; returns when dismissed.
    virtual void MessageBoxA(const char* text, const char* caption) = 0;
    // A modal error box: text (UTF-8) and, on a second line, the system's own
    // description of error in the language languageId (a system language
    // identifier) where the system has it, else in its default, in which the
    // caption stands for every insert ("%1"); caption in the ANSI code page.
    // Returns when dismissed.
    virtual void ErrorBox(const char* text, const char* caption, uint32_t error,
                          uint16_t languageId) = 0;
    // Starts program as a separate process with commandLine (which names the
    // program first), shown normally, in the current folder; does not wait.
    virtual bool CreateProcessA(const char* program, const char* commandLine) = 0;
    // Starts program with parameters through the shell's "runas" verb, which
    // asks the user to elevate it; ERR_CANCELLED when the user declines.
    virtual bool ShellExecuteRunas(const char* program, const char* parameters) = 0;
};

// The build's real system: Win32 for Windows, POSIX elsewhere.
TSystem& DefaultSystem();
// The system in use: the build's real one unless a test has installed another.
TSystem& Sys();
// Installs a system (a test's model); null goes back to the real one.
void SetSys(TSystem* system);
