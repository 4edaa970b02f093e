// Removing what a run put on disk: after a failed preparation, and after the installer's 666.
#pragma once

#include "prep/tstring.h"

// Deletes a file, or removes an empty folder, waiting out a program that
// holds it for a moment. True when it is gone.
bool DeleteFileWaiting(const char* path);
bool RemoveFolderWaiting(const char* path);

// Removes the extraction folder this run made (folder ends in a backslash)
// with the files in it. Links in it go as links; what they point to, and
// folders this run never made, stay (and so does the folder then). A folder
// that has become a link meanwhile is unlinked, not emptied.
void RemoveExtractFolder(const TString& folder);

// The cleanup the installer asks for with 666: deletes the unpacked
// installer (installerPath) and removes its folder if nothing else is left
// in it. Keeps no state: a second call fails quietly.
void CleanUpAfterInstaller();
