// Command-line parsing and the help text of velto-pack.
#include "tools/options.h"

#include <cstring>

namespace {

// Words are matched exactly and with case: "List" is unknown, "-h", "help" and "--help" all mean
// help, and only "--version" means version.
bool VerbFromWord(const std::string& word, TVerb* verb) {
    static const struct {
        const char* word;
        TVerb verb;
    } VERBS[] = {
        {"create", TVerb::CREATE}, {"list", TVerb::LIST},         {"extract", TVerb::EXTRACT},
        {"test", TVerb::TEST},     {"--help", TVerb::HELP},       {"-h", TVerb::HELP},
        {"help", TVerb::HELP},     {"--version", TVerb::VERSION},
    };
    for (const auto& entry : VERBS) {
        if (word == entry.word) {
            *verb = entry.verb;
            return true;
        }
    }
    return false;
}

// Reads the number of --codepage N (or --codepage=N) into *codePage.
bool ParseCodePage(const std::string& text, unsigned* codePage, std::string* error) {
    unsigned long n = 0;
    // At most five digits, so n stays at most 99999 before the known-page check: "1252" builds 1,
    // 12, 125, 1252, and "01252" is also read as 1252.
    bool digits = !text.empty() && text.size() <= 5;
    for (char c : text) {
        // After the first non-digit, digits stays false and n stops growing, so the value is never
        // used.
        digits = digits && c >= '0' && c <= '9';
        if (digits) n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // Numbers are refused unless IsKnownCodePage knows them, and the message lists the known ones.
    if (!digits || !IsKnownCodePage(static_cast<unsigned>(n))) {
        *error = "--codepage " + text + ": not a Windows ANSI code page known here (" +
                 KnownCodePages() + ")";
        return false;
    }
    *codePage = static_cast<unsigned>(n);
    return true;
}

}  // namespace

// This has the same digit loop as ParseCodePage, capped at three digits, so n is at most 999
// before the range test: "0" fails n < 1, "007" gives 7, and "1000" is refused by length.
bool ParseJobs(const std::string& what, const std::string& text, unsigned* jobs,
               std::string* error) {
    unsigned long n = 0;
    bool digits = !text.empty() && text.size() <= 3;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || n < 1 || n > MAX_JOBS) {
        *error =
            what + " " + text + ": not a number of threads from 1 to " + std::to_string(MAX_JOBS);
        return false;
    }
    *jobs = static_cast<unsigned>(n);
    return true;
}

// Options start from their defaults on each call, argv[1] must be the verb, and options may follow
// it in any order mixed with operands.
bool ParseOptions(int argc, const char* const* argv, TOptions* options, std::string* error) {
    *options = TOptions();
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    if (!VerbFromWord(argv[1], &options->verb)) {
        *error = std::string("unknown command '") + argv[1] + "'";
        return false;
    }
    TVerb verb = options->verb;
    // Help and version take nothing after them, not even options.
    if (verb == TVerb::HELP || verb == TVerb::VERSION) {
        if (argc > 2) {
            *error = std::string("'") + argv[1] + "' takes no operands";
            return false;
        }
        return true;
    }

    std::vector<std::string> operands;
    bool haveDirectory = false;
    bool haveCodePage = false;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // A word is an operand after "--", when it is empty, when it does not start with '-', or
        // when it is "-" alone.
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-q" || word == "--quiet") {
            options->quiet = true;
        } else if (word == "--no-installer") {
            if (verb != TVerb::CREATE && verb != TVerb::TEST) {
                *error = "--no-installer applies to create and test only";
                return false;
            }
            options->noInstaller = true;
        } else if (word == "--no-checksums") {
            if (verb != TVerb::CREATE) {
                *error = "--no-checksums applies to create only";
                return false;
            }
            options->noChecksums = true;
        } else if (word == "-v" || word == "--verbose") {
            if (verb != TVerb::LIST) {
                *error = word + " applies to list only";
                return false;
            }
            options->verbose = true;
        } else if (word == "-k" || word == "--keep") {
            if (verb != TVerb::EXTRACT) {
                *error = word + " applies to extract only";
                return false;
            }
            options->keep = true;
        } else if (word == "--codepage" || word.compare(0, 11, "--codepage=") == 0) {
            if (verb == TVerb::TEST) {
                *error = "--codepage applies to create, list and extract only";
                return false;
            }
            if (haveCodePage) {
                *error = "--codepage given twice";
                return false;
            }
            std::string number;
            // "--codepage" is ten characters, so a longer word is "--codepage=N" and the number
            // starts after the '='; "--codepage=" alone leaves "" for ParseCodePage to refuse.
            if (word.size() > 10) {
                number = word.substr(11);
            } else if (i + 1 < argc) {
                // The next argument is taken as the number whatever it holds, even if it starts
                // with '-'.
                number = argv[++i];
            } else {
                *error = "--codepage needs a code page number";
                return false;
            }
            if (!ParseCodePage(number, &options->codePage, error)) return false;
            haveCodePage = true;
        } else if (word.compare(0, 2, "-j") == 0 || word == "--jobs" ||
                   word.compare(0, 7, "--jobs=") == 0) {
            // "-j" has 'j' second while "--jobs" has '-', which picks the name used in messages
            // and for cutting off the number.
            const std::string name = word[1] == 'j' ? "-j" : "--jobs";
            if (verb != TVerb::CREATE) {
                *error = name + " applies to create only";
                return false;
            }
            // A jobs value of 0 means not yet given, since ParseJobs never stores 0.
            if (options->jobs != 0) {
                *error = name + " given twice";
                return false;
            }
            std::string number;
            // "-j4" (3 > 2) gives substr(2) = "4", "--jobs=8" (8 > 6) gives substr(7) = "8", and
            // bare "-j" or "--jobs" takes the next argument.
            if (word.size() > name.size()) {
                number = word.substr(name.size() + (name == "--jobs" ? 1 : 0));
            } else if (i + 1 < argc) {
                number = argv[++i];
            } else {
                *error = name + " needs a number of threads";
                return false;
            }
            if (!ParseJobs(name, number, &options->jobs, error)) return false;
        } else if (word.compare(0, 2, "-C") == 0) {
            if (verb != TVerb::EXTRACT) {
                *error = "-C applies to extract only";
                return false;
            }
            if (haveDirectory) {
                *error = "-C given twice";
                return false;
            }
            if (word.size() > 2) {
                options->directory = word.substr(2);
            } else if (i + 1 < argc) {
                options->directory = argv[++i];
            } else {
                *error = "-C needs a folder";
                return false;
            }
            // This catches an empty argument such as -C "" or "-C" followed by an empty word.
            if (options->directory.empty()) {
                *error = "-C needs a folder";
                return false;
            }
            haveDirectory = true;
        } else {
            *error = "unknown option '" + word + "'";
            return false;
        }
    }

    // The first operand is always the archive; create needs more as paths, and every other verb
    // allows no more.
    if (operands.empty()) {
        *error = "no archive given";
        return false;
    }
    options->archive = operands[0];
    operands.erase(operands.begin());
    if (verb == TVerb::CREATE) {
        if (operands.empty()) {
            *error = "create needs at least one file or folder to pack";
            return false;
        }
        options->paths = operands;
    } else if (!operands.empty()) {
        *error = "unexpected operand '" + operands[0] + "'";
        return false;
    }
    return true;
}

// This is printed to stderr after every parse error.
const char* UsageText() {
    return "usage: velto-pack create ARCHIVE PATH... [-q] [--no-installer] [--no-checksums]\n"
           "                         [--codepage N] [-j N]\n"
           "       velto-pack list ARCHIVE [-v] [--codepage N]\n"
           "       velto-pack extract ARCHIVE [-C DIR] [-k] [-q] [--codepage N]\n"
           "       velto-pack test ARCHIVE [-q] [--no-installer]\n"
           "       velto-pack --help | --version\n";
}

// The option text here matches what ParseOptions accepts for each verb: -q for all, -v for list,
// -k and -C for extract, -j and --no-checksums for create, --no-installer for create and test, and
// --codepage for all but test.
const char* HelpText() {
    return "velto-pack: makes and checks SETUP.TMP, the archive that the setup.exe\n"
           "preloader unpacks before it starts the product's INSTALL.EXE.\n"
           "\n"
           "Usage:\n"
           "  velto-pack create ARCHIVE PATH...   pack files into a new ARCHIVE; a folder\n"
           "                                      adds the regular files directly in it,\n"
           "                                      sorted by name (no subfolders)\n"
           "  velto-pack list ARCHIVE             one line per entry: name, size, packed\n"
           "                                      size, date and time (local time), and a\n"
           "                                      [mark] where the preloader would go wrong\n"
           "  velto-pack extract ARCHIVE [-C DIR] unpack into DIR (default: the current\n"
           "                                      folder), restoring file times\n"
           "  velto-pack test ARCHIVE             the check before shipping: decode every\n"
           "                                      entry without writing, report each bad\n"
           "                                      one, and fail (exit 1) wherever the\n"
           "                                      preloader would go wrong: no entries, no\n"
           "                                      INSTALL.EXE, an unsafe name, a name cut\n"
           "                                      by a zero byte, a time that is not valid,\n"
           "                                      a checksum that differs\n"
           "  velto-pack --help | --version\n"
           "\n"
           "Options (anywhere after the command; \"--\" ends them):\n"
           "  -q              no progress line (it is shown only on a terminal, for\n"
           "                  work that takes longer than half a second)\n"
           "  -C DIR          extract: unpack into DIR, which must exist\n"
           "  -k, --keep      extract: leave files that exist as they are, each\n"
           "                  reported as kept (without it they are replaced, each\n"
           "                  reported as replaced)\n"
           "  --no-installer  create, test: allow an archive without INSTALL.EXE (the\n"
           "                  preloader starts nothing without it)\n"
           "  --no-checksums  create: write no checksum trailer (the plain format)\n"
           "  -v, --verbose   list: each entry's CRC-32 from the checksum trailer too\n"
           "  --codepage N    create, list, extract: the Windows code page of the entry\n"
           "                  names (default 1252), see below\n"
           "  -j N, --jobs N  create: code on N threads (1 to 256; default: the\n"
           "                  environment variable VELTO_JOBS, else one per processor)\n"
           "\n"
           "Entry names are the files' base names and must be plain Windows file names:\n"
           "no \\ / : < > \" | ? * or control characters, not . or .., no trailing dot or\n"
           "space, at most 255 bytes, not a device name (CON, PRN, AUX, NUL, COM0-COM9,\n"
           "LPT0-LPT9, with or without an extension). create refuses such names, two\n"
           "names that differ only in case, more than 32767 entries and files larger\n"
           "than 3.5 GiB (3817748706 bytes), and then writes nothing. An entry named\n"
           "Install.ini is packed with a warning: the preloader overwrites it. extract\n"
           "never writes outside DIR: an entry with an unsafe name is reported and\n"
           "skipped, and so is an entry that would replace the archive being read.\n"
           "list, test and extract read only regular files (not a device or a pipe).\n"
           "\n"
           "Folders: create packs the regular files directly in a folder and names\n"
           "each item it skips and why: subfolders (they are not packed), devices,\n"
           "FIFOs, sockets and links that lead nowhere. A link to a file is followed:\n"
           "the entry has the link's name and the target's bytes and time.\n"
           "\n"
           "The archive itself: create never packs the archive into itself. A file\n"
           "operand that is the archive (also through a link or another spelling of\n"
           "its path) is refused. In a folder being packed, an earlier archive at the\n"
           "archive path is skipped and then replaced; any other file there is refused,\n"
           "as replacing it would lose it. An archive path that holds a folder, device,\n"
           "FIFO or socket is refused; a link there is replaced by the archive, and\n"
           "what it led to is left alone. A file that changes while it is packed is an\n"
           "error, and one that grows is read no further than one byte past its size.\n"
           "\n"
           "Names are stored in the Windows (ANSI) code page of the systems setup.exe will\n"
           "run on: --codepage N, one of 874, 932, 936, 949, 950, 1250-1258; default\n"
           "1252, Western Europe. create refuses a name the code page cannot hold; list\n"
           "and extract convert stored names back (to UTF-8 on Linux), and extract skips\n"
           "a name that is not valid in the code page.\n"
           "\n"
           "Checksums: create ends the archive with a CRC-32 of every entry's bytes and\n"
           "one of the whole archive, which readers that do not know them never read.\n"
           "setup.exe, test and extract check them: a damaged entry is not started, not\n"
           "called sound and not left on disk. Archives without them read as before.\n"
           "\n"
           "create and extract replace a file only once its new content is complete: a\n"
           "failed replace or an interrupted run leaves the old file as it was.\n"
           "\n"
           "Speed: create codes smaller files side by side, one per thread, and splits\n"
           "a file of 2 MiB or more over all threads; extract writes on one processor\n"
           "while it decodes on another. The archive and the files are the same byte\n"
           "for byte whatever the number of threads or processors.\n"
           "\n"
           "Times: entries keep the files' last-write times as local calendar time with\n"
           "two-second resolution. Times before 1980 or after 2107 are clamped, with a\n"
           "warning. If SOURCE_DATE_EPOCH is set (seconds since 1970-01-01 UTC), no\n"
           "entry's time is later than it, so that the same files, times and time zone\n"
           "always give the same archive bytes.\n"
           "\n"
           "Exit status: 0 when everything worked, 1 for bad archive data or an I/O\n"
           "error, 2 for bad usage or inputs that create refuses.\n"
           "Errors read \"velto-pack: FILE: what\", naming the entry and the byte offset\n"
           "where an archive went wrong.\n";
}
