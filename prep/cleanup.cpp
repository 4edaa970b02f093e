// Removing what a run put on disk: after a failed preparation, and after the installer's 666.
#include "prep/cleanup.h"

#include <cstdint>
#include <cstring>

#include "container/entry_name.h"
#include "platform/system.h"
#include "prep/folders.h"
#include "prep/retry.h"
#include "prep/split_path.h"

namespace {

// Removes every entry of a folder as it is listed; notes whether all of them went.
class TFolderEmptier final : public TSystem::TFolderVisitor {
public:
    explicit TFolderEmptier(const TString& target) : folder(target) {}

    void Visit(const char* name, uint32_t attributes) override {
        const TString path = folder + name;
        bool gone = false;  // a folder this run never made stays
        if (!(attributes & TSystem::ATTRIBUTE_DIRECTORY)) {
            gone = DeleteFileWaiting(path.c_str());  // a file, or a link to one
        } else if (attributes & TSystem::ATTRIBUTE_REPARSE_POINT) {
            gone = RemoveFolderWaiting(path.c_str());  // the link, never what it points to
        }
        if (!gone) emptied = false;
    }

    bool emptied = true;

private:
    const TString& folder;
};

// Notes whether a folder holds anything but the file named name.
class TOtherEntries final : public TSystem::TFolderVisitor {
public:
    explicit TOtherEntries(const char* kept) : name(kept) {}

    void Visit(const char* entry, uint32_t) override {
        if (!SameName(entry, name)) found = true;
    }

    bool found = false;

private:
    // Names as the file system compares them here: letters of the ASCII range in either case.
    static bool SameName(const char* a, const char* b) {
        for (;; ++a, ++b) {
            const char x = AsciiUpper(*a);
            const char y = AsciiUpper(*b);
            if (x != y) return false;
            if (x == 0) return true;
        }
    }

    const char* name;
};

// Removes a folder, waiting out a program that holds it for a moment. With emptied (every
// entry in it was deleted), a folder that is not empty is waited out too: a file deleted
// while another program held it with FILE_SHARE_DELETE, as virus scanners and indexers do,
// stays in its folder until that program lets go, wherever the system does not delete at
// once (Windows before 10, volumes without POSIX deletion).
bool RemoveFolder(const char* path, bool emptied) {
    TRetry retry;
    while (!Sys().RemoveDirectoryA(path)) {
        const uint32_t error = Sys().LastError();
        const bool waited =
            emptied && error == TSystem::ERR_DIR_NOT_EMPTY ? retry.Wait() : retry.Again(error);
        if (!waited) return false;
    }
    return true;
}

}  // namespace

bool DeleteFileWaiting(const char* path) {
    TRetry retry;
    while (!Sys().DeleteFileA(path)) {
        if (!retry.Again(Sys().LastError())) return false;
    }
    return true;
}

bool RemoveFolderWaiting(const char* path) { return RemoveFolder(path, false); }

void RemoveExtractFolder(const TString& folder) {
    const uint32_t attributes = Sys().GetFileAttributesA(folder.c_str());
    if (attributes == TSystem::INVALID_ATTRIBUTES) return;
    bool emptied = false;
    if (!(attributes & TSystem::ATTRIBUTE_REPARSE_POINT)) {
        TFolderEmptier emptier(folder);
        emptied = Sys().ListFolder(folder.c_str(), emptier) && emptier.emptied;
    }
    RemoveFolder(folder.c_str(), emptied);
}

void CleanUpAfterInstaller() {
    const bool deleted = DeleteFileWaiting(installerPath.c_str());

    // The folder is installerPath's drive and directory. A path too long to
    // split leaves both empty, and removing "" does nothing.
    char drive[DRIVE_SIZE];
    char directory[DIRECTORY_SIZE];
    SplitPath(installerPath.c_str(), drive, directory);
    char folder[DRIVE_SIZE + DIRECTORY_SIZE];
    std::strcpy(folder, drive);
    std::strcat(folder, directory);
    // Fails unless the folder is empty by now; with nothing else in it, the
    // installer may still be there, deleted, while another program holds it.
    bool emptied = false;
    if (deleted && folder[0] != 0) {
        TOtherEntries others(installerPath.c_str() + std::strlen(folder));
        emptied = Sys().ListFolder(folder, others) && !others.found;
    }
    RemoveFolder(folder, emptied);
}
