// The preparation sequence: unpack SETUP.TMP, write Install.ini, start INSTALL.EXE.
#pragma once

struct HWND__;  // the window handle type, without windows.h

// What PrepareInstallation did.
constexpr int PREPARE_STARTED = 1;  // Install.ini written, the installer started
constexpr int PREPARE_FAILED = 2;   // the installer was not started: the reason has been shown
                                    // (unless the user declined to elevate it), and the
                                    // extraction folder of this run is gone

// Creates the extraction folder, unpacks every entry of the archive beside
// the program into it, writes Install.ini and starts the installer with the
// window handle in decimal. The first thing that fails is shown in a message
// box (an archive that carries checksums is checked as it is unpacked), and
// then nothing more is unpacked or started. ChooseExtractFolder must have run.
int PrepareInstallation(HWND__* window);
