// wmain on Windows (linked with -municode): the narrow argv would hold the arguments in the ANSI
// code page, with '?' for whatever it lacks, so the wide one is turned into UTF-8.
#include "platform/program_entry.h"

#include <string>
#include <vector>

#include "platform/win32/wide.h"

extern "C" int wmain(int argc, wchar_t** wideArgv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(wideArgv[i]));
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return ProgramMain(argc, argv.data());
}
