// Temporary files beside their targets: their short names, and the list of those alive, which an
// interrupted run removes before it ends.
#pragma once

#include <string>

// The path of a candidate temporary file for target: in target's folder (so that the final
// rename stays on one file system and is atomic), named "velto-<pid>-<n>.tmp" with n counting up
// through the run. The name does not grow with target's, so a target whose own name is as long
// as a name may be still gets a temporary file; and it is never target's own name.
std::string NextTempPathBeside(const std::string& target, unsigned long pid);

// The live temporary files are kept in a few fixed slots, so that a signal handler (or, on
// Windows, the console control thread) can walk them while the program goes on: nothing there
// allocates or takes a lock. A path too long for a slot, or beyond the last free one, is not
// kept; it is then only left behind by an interrupted run, never wrongly removed.

// Adds path before its file is created; returns the slot, or -1 when it is not kept.
int ReserveTempFile(const std::string& path);
// Says whether the file of a reserved slot was created (kept from now on) or not (slot freed).
void SettleTempFile(int slot, bool created);
// Drops path from the list once it has been moved into place or removed; paths not in the
// list are ignored.
void ForgetTempFile(const std::string& path);
// Calls remove for each temporary file in the list and leaves them claimed, so that nothing
// else removes or reuses them; one being created is waited for, and one settled afterwards is
// removed at once. For
// the moment the program is interrupted: safe in a signal handler when remove is, and on any
// thread.
// pause waits a moment (a few milliseconds) while a file is being created, at most 1000 times.
void RemoveTempFiles(void (*remove)(const char* path), void (*pause)());
