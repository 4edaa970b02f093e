// Removing what a run put on disk: after a failed preparation, and after the installer's 666.
#pragma once

#include "prep/tstring.h"

// Removes the extraction folder this run made and holds (folder: its path,
// ending in a backslash) with the files this run made in it, each recognised
// by what it is, never by its name alone. Anything else in it (a link, a
// file another program put there) stays, and so does the folder then. Once
// this run's files are deleted, the folder is waited for while a program
// still holds one of them. A "c:\temp\" this run made goes with it if empty.
void RemoveExtractFolder(const TString& folder);

// The cleanup the installer asks for with 666: deletes this run's
// INSTALL.EXE (named by installerPath) and removes its folder if nothing else
// is left in it, waiting while a program still holds the deleted installer.
// Keeps no state: a second call finds nothing to do.
void CleanUpAfterInstaller();
