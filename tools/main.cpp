// velto-pack: packs, lists, extracts and tests SETUP.TMP archives for the setup.exe preloader.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/options.h"
#include "tools/os.h"
#include "tools/report.h"

#ifdef _WIN32
#include "platform/codepage.h"
#endif

#ifndef VELTO_VERSION
#define VELTO_VERSION "unknown"
#endif

namespace {

// Runs velto-pack on its arguments, UTF-8 strings on every system.
int Run(int argc, const char* const* argv) {
    ShowUtf8OnConsole();
    TOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        ReportError("", error);
        std::fputs(UsageText(), stderr);
        return EXIT_BAD_USAGE;
    }
    switch (options.verb) {
        case TVerb::HELP:
            std::fputs(HelpText(), stdout);
            return StdoutWritten() ? EXIT_OK : EXIT_BAD_DATA;
        case TVerb::VERSION:
            std::printf("velto-pack %s\n", VELTO_VERSION);
            return StdoutWritten() ? EXIT_OK : EXIT_BAD_DATA;
        case TVerb::CREATE:
            return RunCreate(options);
        case TVerb::LIST:
            return RunList(options);
        case TVerb::EXTRACT:
            return RunExtract(options);
        case TVerb::TEST:
            return RunTest(options);
        case TVerb::NONE:
            break;
    }
    return EXIT_BAD_USAGE;
}

}  // namespace

#ifdef _WIN32
// The wide entry point (linked with -municode): the narrow argv would hold
// the arguments in the ANSI code page, with '?' for whatever it lacks.
extern "C" int wmain(int argc, wchar_t** wideArgv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(wideArgv[i]));
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
