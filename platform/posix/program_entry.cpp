// main on POSIX systems: the arguments are passed on as they are (UTF-8 under a UTF-8 locale).
#include "platform/program_entry.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
