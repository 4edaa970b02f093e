// The file-system operations velto-pack needs beyond standard streams, one body per OS
// (posix/files.cpp, win32/files.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a path names.
struct TPathInfo {
    bool isDirectory = false;
    bool isRegular = false;  // a regular file (after following links)
    uint64_t size = 0;       // bytes, for a regular file
};

// Paths are UTF-8 throughout; on Windows they reach the system through its
// wide (UTF-16) functions, so that any file name can be named.

// Opens path like fopen.
FILE* OpenFile(const std::string& path, const char* mode);
// Fills *info for path. Returns false with *error set when it cannot be looked at.
bool StatPath(const std::string& path, TPathInfo* info, std::string* error);

// Which file a path names, after links: the same for every link to it and
// every spelling of its path (device and inode on POSIX, volume serial
// number and file index on Windows).
struct TFileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const TFileIdentity& other) const {
        return volume == other.volume && file == other.file;
    }
};
// Fills *identity for what path names. False with *error set when it cannot
// be looked at (also when nothing is there).
bool IdentifyFile(const std::string& path, TFileIdentity* identity, std::string* error);

// What a folder holds, as create sees it.
enum class TItemKind {
    REGULAR,   // a regular file, or a link to one
    FOLDER,    // a subfolder, or a link to one
    SPECIAL,   // a device, FIFO or socket (or a link to one)
    DANGLING,  // a link to nothing
};
struct TFolderItem {
    std::string name;
    TItemKind kind;
};
// Everything directly in folder but . and .., sorted by name byte by byte.
// An item that cannot be looked at counts as REGULAR, so that reading it
// reports why.
bool ListFolder(const std::string& folder, std::vector<TFolderItem>* items, std::string* error);

// A new file in the folder of target, under a short name of its own
// (temp_files.h), created exclusively (never through something already there)
// and opened "wb+". Until ReplaceFile moves it or RemoveFile drops it, an
// interrupted run removes it: the first call sets that up (SIGINT, SIGTERM and
// SIGHUP unless ignored; on Windows Ctrl+C, Ctrl+Break and closing the
// console), and the run then ends as the interruption would have ended it.
// Returns the stream and sets *path, or null with *error saying which
// temporary file could not be created and why.
FILE* CreateTempBeside(const std::string& target, std::string* path, std::string* error);
// Reads up to count bytes at offset of the file behind stream, without
// moving the stream or using its buffer (threads may read at once); *got is
// below count only at the end of the file. False with *error set on a read error.
bool ReadAt(FILE* stream, uint64_t offset, void* buffer, size_t count, size_t* got,
            std::string* error);
// Moves from onto to in one step, replacing what is there (a link at to is
// itself replaced, never followed). The old file stays until the new one is
// in place: on failure to is as it was, from is left for the caller to
// remove, and *error holds the system's reason.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error);
// Deletes a file; failures are ignored (used to drop temporary files).
void RemoveFile(const std::string& path);

// True where the file system takes names that differ only in case for the
// same file (Windows), false where they are two files (POSIX systems).
bool FileNamesIgnoreCase();

// dir and name joined with the OS's separator.
std::string JoinPath(const std::string& dir, const std::string& name);
// The last component of path (after the last separator), without trailing separators.
std::string BaseName(const std::string& path);
// The folder path lies in ("." when it names none), for looking at it.
std::string ParentFolder(const std::string& path);

// The text of the last OS error (errno), for messages.
std::string LastErrorText();
bool StderrIsTerminal();
// Makes a console show the UTF-8 that velto-pack writes (Windows: switches the
// console's output code page until the program ends). Files and pipes get
// the UTF-8 bytes as they are.
void ShowUtf8OnConsole();
