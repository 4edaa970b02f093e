// Removing what a run put on disk: after a failed preparation, and after the installer's 666.
#include "prep/cleanup.h"

#include <cstring>

#include "prep/folders.h"
#include "prep/held_folder.h"
#include "prep/split_path.h"

namespace {

constexpr char TEMP_FOLDER[] = "c:\\temp\\";  // where madeTempFolder is

// Removes the held extraction folder (path) once this run's files in it are gone, then a
// "c:\temp\" the run made.
void RemoveHeldFolders(const char* path, bool ownFilesGone) {
    // A file deleted while another program held it with FILE_SHARE_DELETE, as virus scanners and
    // indexers do, stays in its folder until that program lets go, wherever the system does not
    // delete at once (Windows before 10, volumes without POSIX deletion, Wine): worth waiting for.
    if (!extractFolder.Held() || extractFolder.Remove(path, ownFilesGone))
        madeTempFolder.Remove(TEMP_FOLDER, false);
    madeTempFolder.Release();  // kept, as it is, when the run's folder stays
}

}  // namespace

void RemoveExtractFolder(const TString& folder) {
    RemoveHeldFolders(folder.c_str(), extractFolder.DeleteAllOwn());
}

void CleanUpAfterInstaller() {
    // The folder is installerPath's drive and directory; INSTALL.EXE is its name there.
    char drive[DRIVE_SIZE];
    char directory[DIRECTORY_SIZE];
    SplitPath(installerPath.c_str(), drive, directory);
    char folder[DRIVE_SIZE + DIRECTORY_SIZE];
    std::strcpy(folder, drive);
    std::strcat(folder, directory);
    const bool deleted = extractFolder.DeleteOwn(installerPath.c_str() + std::strlen(folder));
    RemoveHeldFolders(folder, deleted);
}
