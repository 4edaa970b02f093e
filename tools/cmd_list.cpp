// velto-pack list: one line per entry (name, size, packed size, date and time), headers only.
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "tools/archive_reader.h"
#include "tools/cmd_read.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/report.h"

namespace {

// name followed by spaces up to width characters (UTF-8 continuation bytes
// take no column).
std::string Padded(const std::string& name, size_t width) {
    size_t characters = 0;
    for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
    return characters < width ? name + std::string(width - characters, ' ') : name;
}

}  // namespace

int RunList(const TOptions& options) {
    TOpenArchive archive;
    if (!OpenArchiveForReading(options.archive, &archive)) return EXIT_BAD_DATA;
    TArchiveReader& reader = *archive.reader;
    for (int i = 0; i < reader.EntryCount(); ++i) {
        TArchiveEntry entry;
        if (!reader.ReadName(&entry) || !reader.SkipData(&entry)) {
            std::fflush(stdout);
            ReportError(options.archive, reader.Error());
            return EXIT_BAD_DATA;
        }
        if (!NameFromStored(entry.name, options.codePage, &entry.name))
            ReportWarning(options.archive, EntryLabel(entry.index, entry.name) +
                                               ": name not valid in code page " +
                                               std::to_string(options.codePage));
        std::printf("%s %10" PRIu32 " %10" PRIu32 "  %s\n",
                    Padded(PrintableName(entry.name), 12).c_str(), entry.data.unpackedSize,
                    entry.data.tokenRead, FormatDosTime(entry.data.time).c_str());
    }
    if (std::fflush(stdout) != 0) {
        ReportError("", "cannot write the listing: " + std::string(std::strerror(errno)));
        return EXIT_BAD_DATA;
    }
    return EXIT_OK;
}
