// velto-pack: packs, lists, extracts and tests SETUP.TMP archives for the setup.exe preloader.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/program_entry.h"
#include "tools/commands.h"
#include "tools/options.h"
#include "tools/report.h"

#ifndef VELTO_VERSION
// Without a build-time definition, --version prints "unknown".
#define VELTO_VERSION "unknown"
#endif

// Runs velto-pack on its arguments, UTF-8 strings on every system.
int ProgramMain(int argc, const char* const* argv) {
    // This is done before anything is printed, parse errors included.
    ShowUtf8OnConsole();
    TOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        ReportError("", error);
        std::fputs(UsageText(), stderr);
        // A parse error prints the message and then the usage text, both on stderr.
        return EXIT_BAD_USAGE;
    }
    switch (options.verb) {
        case TVerb::HELP:
            std::fputs(HelpText(), stdout);
            // Help and version return EXIT_BAD_DATA when stdout could not be written, for instance
            // into a closed pipe.
            return StdoutWritten() ? EXIT_OK : EXIT_BAD_DATA;
        case TVerb::VERSION:
            std::printf("velto-pack %s\nLicensed under the Apache License 2.0.\n", VELTO_VERSION);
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
    // TVerb::NONE ends up here as bad usage.
    return EXIT_BAD_USAGE;
}
