// TModelSystem: an in-memory model of the Windows calls the preparation logic relies on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "tests/support/scratch_dir.h"

// Drives with their types, folders and files (case-insensitive, "\" or "/"),
// a temporary path, the program's file name and a current folder. The
// message boxes, the INI writer, the processes started and the waits are
// recorded instead of shown, run or waited.
//
// Names in the model's file system are in its "ANSI code page", Latin-1:
// the program's file name and the temporary path are given in UTF-8, and a
// name with other letters is reached through the short form SetShortName
// gives it. Streams opened through OpenStream are real temporary files, one per
// model file, so that the codec really reads and writes them.
//
// Every file the logic writes is recorded where it landed (Landings), and
// the disk can be made to run full (SetDiskSpace).
//
// The model installs itself with SetSys for its lifetime, and starts a fresh
// run: runControl reset, the language German.
class TModelSystem : public TSystem {
public:
    TModelSystem();
    ~TModelSystem() override;
    TModelSystem(const TModelSystem&) = delete;
    TModelSystem& operator=(const TModelSystem&) = delete;

    // ---- Setting the scene
    void AddDrive(char letter, unsigned type);  // its root exists from now on
    void AddFolder(const std::string& path);    // with every missing folder above it
    void AddFile(const std::string& path, const std::string& bytes = "",
                 uint32_t attributes = ATTRIBUTE_NORMAL);
    void SetTempPath(const std::string& utf8);  // "" makes GetTempPathW fail
    void SetProgramFileName(const std::string& utf8);
    // The short form of a path (UTF-8) that GetShortPathNameW gives for it
    // and for every path below it; other paths have none and come back as given.
    void SetShortName(const std::string& utf8, const std::string& shortPath);
    void SetCurrentFolder(const std::string& path);  // ends in a backslash
    void RefuseTempFileNames() { refuseTempNames = true; }
    void RefuseFolder(const std::string& path);  // CreateDirectoryA fails for it

    // Failures on demand: the next calls of an operation on path fail with
    // these errors, one call each, in order; then calls work again. With
    // forever, every call fails with the one error.
    enum class TCall { OPEN_READ, OPEN_WRITE, CREATE_FOLDER, DELETE, REMOVE_FOLDER, START, RUNAS };
    void Fail(TCall call, const std::string& path, std::vector<uint32_t> errors);
    void FailForever(TCall call, const std::string& path, uint32_t error);
    // From now on the streams opened to read path fail on their first read
    // with EISDIR, and LastError reports error.
    void FailReads(const std::string& path, uint32_t error);
    void SetElevated(bool value) { elevated = value; }
    // From now on the files written through the model may hold bytes in all
    // (files written before keep theirs and are not counted); a write beyond
    // fails as on a full disk. The streams stay real files, so file times
    // work as ever: the limit is the process's file-size limit, set to what
    // is left each time a file is opened for writing, with SIGXFSZ ignored
    // (writes past it fail with EFBIG). Files are written one after another,
    // each closed before the next is opened, as the preparation sequence
    // does. UNLIMITED lifts the limit; so does the model's destructor.
    static constexpr uint64_t UNLIMITED = UINT64_MAX;
    void SetDiskSpace(uint64_t bytes);

    // What another program may do meanwhile: called with the model path of
    // every folder CreateHeldFolder made and every file CreateFileIn made,
    // right after it was made.
    std::function<void(const std::string& path)> onCreated;
    // Renames a file or folder (with all it holds) as another program may:
    // the name moves, what it is stays. False, and nothing moves, for a held
    // folder or a name that is taken; a folder above a held one moves (as
    // under Wine, which lets it; Windows would not).
    bool Rename(const std::string& from, const std::string& to);
    // Adds bytes at the end of the file at path, as another program may while
    // the file is read (a stream open on it sees them).
    void AppendToFile(const std::string& path, const std::string& bytes);
    // Deletes the file at path and makes another of that name in its place.
    void ReplaceFile(const std::string& path, const std::string& bytes);
    // The next deletion of path leaves the file in its folder, as a file
    // another program holds with shared deletion, until IdentifyPath has been
    // asked for it count times (each answered with ERR_ACCESS_DENIED).
    void Linger(const std::string& path, unsigned count);
    // A link named path to target (a file link, or with folder a folder
    // link): it exists under its name; the model follows it nowhere.
    void AddLink(const std::string& path, bool folder);

    // ---- Looking at the result
    bool Exists(const std::string& path) const;
    bool IsFolder(const std::string& path) const;
    std::string Bytes(const std::string& path) const;  // "" for a missing file
    int64_t ModTime(const std::string& path) const;    // UTC seconds, -1 when missing
    // Model paths, as created, of every file inside folder (not below it).
    std::vector<std::string> FilesIn(const std::string& folder) const;
    // Model paths of every file and folder, for before/after comparisons.
    std::set<std::string> AllPaths() const;

    struct TMessage {
        std::string text;
        std::string caption;
        uint32_t error;  // the system error described on its second line; 0 for none
        HWND__* owner;   // the window that owned the box
        uint16_t languageId = 0;  // the language asked for the system's description
    };
    std::vector<TMessage> messages;         // message boxes shown
    std::function<void()> onBox;            // called while each box is up
    std::vector<std::string> commandLines;  // processes started (CreateProcessA, as it succeeded)
    std::vector<std::string> runas;         // "program parameters" started through "runas"
    std::vector<std::string> events;        // "message", "ini", "exec", "runas" in call order
    // Files deleted and folders removed (with their backslash), in order.
    std::vector<std::string> removed;
    // What each deleted file held when it went, by its path as created.
    struct TRemovedFile {
        std::string bytes;
        int64_t modTime;  // UTC seconds
    };
    std::map<std::string, TRemovedFile> removedFiles;
    // Successful CreateDirectoryA and CreateHeldFolder calls, as given; the
    // private ones of CreateHeldFolder apart.
    std::vector<std::string> madeFolders;
    std::vector<std::string> privateFolders;
    // Folders held now (by CreateHeldFolder), by their model paths.
    std::vector<std::string> HeldFolders() const;
    std::vector<unsigned> sleeps;  // every wait, in milliseconds (a stopped one is none)
    // Called at the start of every wait, before it is recorded.
    std::function<void()> onSleep;
    bool sleepingStopped = false;  // StopSleeping was called
    uint16_t uiLanguage = 0x0407;                // German (Germany)
    unsigned Slept() const;        // all waits together

    // One file the logic opened for writing, created or emptied (streams
    // opened for writing, CreateEmptyFile, the INI writer).
    struct TLanding {
        std::string path;    // full model path, "." and ".." worked out
        std::string folder;  // the folder it lies in, full path with its backslash
        bool written;        // false when the open was refused (nothing landed)
    };
    std::vector<TLanding> landings;
    // True when path (after working out "." and "..") names an entry directly
    // inside folder, compared as the system does (case-insensitively).
    bool LiesIn(const std::string& path, const std::string& folder) const;
    unsigned driveTypeQueries = 0;
    unsigned waitCursorCalls = 0;

    // ---- TSystem
    uint32_t LastError() override { return lastError; }
    void Sleep(unsigned milliseconds) override {
        if (onSleep) onSleep();
        sleeps.push_back(milliseconds);
    }
    void SleepUnlessStopped(unsigned milliseconds) override {
        if (onSleep) onSleep();
        if (!sleepingStopped) sleeps.push_back(milliseconds);
    }
    void StopSleeping() override { sleepingStopped = true; }
    uint16_t GetUserDefaultUILanguage() override { return uiLanguage; }
    FILE* OpenStream(const char* path, const char* mode) override;
    unsigned GetTempPathW(unsigned size, wchar_t* buffer) override;
    unsigned GetModuleFileNameW(wchar_t* buffer, unsigned size) override;
    unsigned GetShortPathNameW(const wchar_t* path, wchar_t* buffer, unsigned size) override;
    bool WideToAnsi(const wchar_t* text, char* buffer, unsigned size) override;
    unsigned GetDriveTypeA(const char* root) override;
    void GetTempFileNameA(const char* directory, const char* prefix, unsigned unique,
                          char* out) override;
    uint32_t GetFileAttributesA(const char* path) override;
    bool CreateDirectoryA(const char* path) override;
    THandle CreateHeldFolder(const char* path, bool privateAccess, TFileId* id) override;
    bool IdentifyPath(const char* path, TFileId* id) override;
    FILE* CreateFileIn(THandle folder, const char* name, TFileId* id) override;
    FILE* ReopenFileIn(THandle folder, const char* name, const TFileId& id) override;
    bool DeleteFileIn(THandle folder, const char* name, const TFileId& id) override;
    bool RemoveHeldFolder(THandle folder, const char* path) override;
    void ReleaseHandle(THandle handle) override { held.erase(handle); }
    unsigned GetCurrentFolder(char* buffer, unsigned size) override;
    bool IsElevated() override { return elevated; }
    // Removes an empty folder, or a link to a folder (a test's own tidying).
    bool RemoveDirectoryA(const char* path);
    bool DeleteFileA(const char* path) override;
    void CreateEmptyFile(const char* path) override;
    void SetBoxOwner(HWND__* window) override { boxOwner = window; }
    void SetWaitCursor() override { ++waitCursorCalls; }
    void MessageBoxA(const char* text, const char* caption) override;
    void ErrorBox(const char* text, const char* caption, uint32_t error,
                  uint16_t languageId) override;
    bool CreateProcessA(const char* program, const char* commandLine) override;
    bool ShellExecuteRunas(const char* program, const char* parameters) override;

private:
    struct TNode {
        std::string path;      // full path as first created
        uint32_t attributes;   // ATTRIBUTE_DIRECTORY for a folder
        std::string hostPath;  // the real file behind a model file, "" until needed
        uint64_t id = 0;       // what it is, whatever its name: TFileId's index
        bool pending = false;  // deleted, but still held by another program (Linger)
    };
    struct TResolved {
        std::string key;     // upper-case full path without trailing backslash
        std::string path;    // full path as given (resolved)
        std::string parent;  // key of the parent folder, "" for a drive root
        bool folderOnly;     // the path ended in a backslash
    };

    TResolved Resolve(const std::string& path) const;
    const TNode* Find(const std::string& path) const;
    bool ParentIsFolder(const TResolved& where) const;
    TNode& MakeFile(const TResolved& where);  // creates or finds a plain file node
    TNode& AddNode(const std::string& key, const std::string& path, uint32_t attributes);
    // The key of the held folder behind handle, "" when there is none.
    std::string HeldKey(THandle handle) const;
    // The key of name in the held folder, "" with lastError set when it cannot be named.
    std::string KeyIn(THandle folder, const char* name);
    static TFileId IdOf(const TNode& node) { return TFileId{0x4D4F444C, node.id}; }
    std::string HostFile(TNode& node);  // the node's real file, created empty if new
    void RecordLanding(const TResolved& where, bool written);
    void ArmDiskSpace(const std::string& hostPath);  // file-size limit for a write to hostPath
    // True, with lastError set, when call on path is to fail now.
    bool Failing(TCall call, const std::string& path);
    bool Refuse(uint32_t error);  // sets lastError, returns false

    std::map<std::string, TNode> nodes;  // by key
    std::map<char, unsigned> drives;     // upper-case letter -> drive type
    std::set<std::string> refusedFolders;
    std::string tempPath;                           // UTF-8
    std::string programFileName;                    // UTF-8
    std::map<std::string, std::string> shortNames;  // upper-case UTF-8 path -> short form
    std::map<std::pair<TCall, std::string>, std::vector<uint32_t>> failures;  // by key
    std::map<std::pair<TCall, std::string>, uint32_t> lastingFailures;
    std::map<std::string, uint32_t> failingReads;  // by key
    uint32_t lastError = 0;
    bool elevated = false;
    std::string currentFolder = "C:\\";
    bool refuseTempNames = false;
    unsigned nextTempNumber = 1;
    unsigned nextHostNumber = 0;
    TScratchDir scratchDir{"model"};          // real folder holding the files behind model files
    std::string scratch = scratchDir.Path();  // its path
    uint64_t diskSpace = UNLIMITED;
    std::set<std::string> spaceUsers;  // host files written since SetDiskSpace
    uint64_t nextId = 1;
    std::map<THandle, uint64_t> held;           // handle -> the held folder's id
    std::map<std::string, unsigned> lingering;  // by key: IdentifyPath calls a deleted file stays
    THandle nextHandle = 0x100;
    HWND__* boxOwner = nullptr;
};
