// Working folders and temporary names: where the preloader puts things on disk.
#pragma once

#include <cstdint>

#include "prep/tstring.h"

// Program-wide strings, constructed before WinMain in this order:
extern TString folderName;     // "_Velto3d\" until ChooseExtractFolder picks "_Velto3d<N>\"
extern TString folderBase;     // "_Velto3d"
extern TString installerPath;  // full path of the unpacked INSTALL.EXE, set by PrepareInstallation
extern const char archiveName[];  // "SETUP.TMP", beside the program

// True when path names an existing file or folder; false for null.
bool FileExists(const char* path);
// Fills buffer (at least 256 characters) with the program's folder, ending in
// a backslash, in the ANSI code page: in its short (8.3) form when its name
// holds letters the code page lacks. Returns 0, or why there is none (buffer
// then holds the empty text): the program's file name was cut short, holds
// no backslash, or names a folder that cannot be said in the code page or in
// 255 characters.
uint32_t ReadProgramDirectory(char* buffer);
// The same, returning buffer.
char* GetProgramDirectory(char* buffer);
// A temporary file name in out (260 characters): the system's temporary
// folder (one whose name holds letters the ANSI code page lacks counts as
// missing), else "c:\temp\KZW<n>.tmp" (a "c:\temp\" made here is held in
// madeTempFolder), else a bare "TMP<n>.$$$" in the current folder (after one
// full cycle of numbers it settles for the last one tried, even though that
// name exists).
void MakeTempFileName(char* out, const char* prefix);
// Creates every missing folder along path up to its last backslash.
// Returns 1, or 0 at the first folder that cannot be created; a path of more
// than 256 characters creates nothing and gives 0.
int CreatePathDirectories(const char* path);
// The temporary location: the drive and directory of a fresh MakeTempFileName
// name (whose file is deleted at once), such as "C:\WINDOWS\TEMP\"; for a
// bare name the current folder's full path (the empty text when it cannot be
// had).
TString GetTempLocation();
// Chooses the first free "_Velto3d<N>" in the temporary location and sets folderName.
void ChooseExtractFolder();
// Creates the extraction folder in location (the temporary location), from
// the number in folderName on: a name taken meanwhile moves on to the next
// number, up to _Velto3d32000; folderName follows. The folder is held in
// extractFolder from its creation on. When the process runs elevated, only
// SYSTEM and the Administrators may change the folder.
// Returns 0, or why no folder was made (folderName then names the last one tried).
uint32_t CreateExtractFolder(const TString& location);
