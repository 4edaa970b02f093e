// Removing what a run put on disk: after a failed preparation, and after the installer's 666.
#include "prep/cleanup.h"

#include <cstdint>
#include <cstring>

#include "platform/system.h"
#include "prep/folders.h"
#include "prep/retry.h"
#include "prep/split_path.h"

namespace {

// Removes every entry of a folder as it is listed.
class TFolderEmptier final : public TSystem::TFolderVisitor {
public:
    explicit TFolderEmptier(const TString& folder) : folder(folder) {}

    void Visit(const char* name, uint32_t attributes) override {
        const TString path = folder + name;
        if (!(attributes & TSystem::ATTRIBUTE_DIRECTORY)) {
            DeleteFileWaiting(path.c_str());  // a file, or a link to one
        } else if (attributes & TSystem::ATTRIBUTE_REPARSE_POINT) {
            RemoveFolderWaiting(path.c_str());  // the link, never what it points to
        }
    }

private:
    const TString& folder;
};

}  // namespace

bool DeleteFileWaiting(const char* path) {
    TRetry retry;
    while (!Sys().DeleteFileA(path)) {
        if (!retry.Again(Sys().LastError())) return false;
    }
    return true;
}

bool RemoveFolderWaiting(const char* path) {
    TRetry retry;
    while (!Sys().RemoveDirectoryA(path)) {
        if (!retry.Again(Sys().LastError())) return false;
    }
    return true;
}

void RemoveExtractFolder(const TString& folder) {
    const uint32_t attributes = Sys().GetFileAttributesA(folder.c_str());
    if (attributes == TSystem::INVALID_ATTRIBUTES) return;
    if (!(attributes & TSystem::ATTRIBUTE_REPARSE_POINT)) {
        TFolderEmptier emptier(folder);
        Sys().ListFolder(folder.c_str(), emptier);
    }
    RemoveFolderWaiting(folder.c_str());
}

void CleanUpAfterInstaller() {
    DeleteFileWaiting(installerPath.c_str());

    // The folder is installerPath's drive and directory. A path too long to
    // split leaves both empty, and removing "" does nothing.
    char drive[DRIVE_SIZE];
    char directory[DIRECTORY_SIZE];
    SplitPath(installerPath.c_str(), drive, directory);
    char folder[DRIVE_SIZE + DIRECTORY_SIZE];
    std::strcpy(folder, drive);
    std::strcat(folder, directory);
    RemoveFolderWaiting(folder);  // fails unless the folder is empty by now
}
