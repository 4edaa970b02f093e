// The preparation sequence: unpack SETUP.TMP, write Install.ini, start INSTALL.EXE.
#pragma once

struct HWND__;  // the window handle type, without the system's headers

// What PrepareInstallation did.
constexpr int PREPARE_STARTED = 1;  // Install.ini written, the installer started
constexpr int PREPARE_FAILED = 2;   // the installer was not started: the reason has been shown
                                    // (unless the user declined to elevate it), and the
                                    // extraction folder of this run is gone
constexpr int PREPARE_CANCELLED = 3;  // the run was cancelled (TRunControl) before the
                                      // installer started: nothing shown, the folder gone

// Creates the extraction folder, unpacks every entry of the archive beside
// the program into it, writes Install.ini and starts the installer with the
// window handle in decimal. The first thing that fails is shown in a message
// box (an archive that carries checksums is checked as it is unpacked), and
// then nothing more is unpacked or started. ChooseExtractFolder must have run.
// Runs on a thread of its own beside the window: it reports its progress and
// takes a cancel through runControl (which must be fresh), and its boxes are
// owned by window.
int PrepareInstallation(HWND__* window);
