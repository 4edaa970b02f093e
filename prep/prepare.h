// The preparation sequence: unpack SETUP.TMP, write Install.ini, start INSTALL.EXE.
#pragma once

struct HWND__;  // the window handle type, without windows.h

// What PrepareInstallation did.
constexpr int PREPARE_NO_ARCHIVE = 0;  // the archive could not be opened; nothing shown
constexpr int PREPARE_STARTED = 1;     // Install.ini written, the installer started
constexpr int PREPARE_REFUSED = 2;     // the archive's checksums failed, shown in a message box;
                                       // the installer was not started

// Unpacks every entry of the archive beside the program into the chosen
// extraction folder, writes Install.ini and starts the installer with the
// window handle in decimal. An archive that carries checksums is checked as
// it is unpacked; when they fail, a damaged file is removed, the rest is not
// unpacked and nothing is started. ChooseExtractFolder must have run.
int PrepareInstallation(HWND__* window);
