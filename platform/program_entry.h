// The program's entry point, which the platform provides: the command line arrives as UTF-8 on
// every system.
#pragma once

// Defined by the program: runs it on its arguments (argv[argc] is null) and
// returns the process's exit status.
int ProgramMain(int argc, const char* const* argv);
