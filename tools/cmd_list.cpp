// velto-pack list: one line per entry (name, size, packed size, date and time), headers only,
// with a mark on whatever the preloader would get wrong.
#include <cinttypes>
#include <string>
#include <vector>

#include "tools/archive_reader.h"
#include "tools/cmd_read.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/os.h"
#include "tools/report.h"

namespace {

constexpr size_t MIN_NAME_COLUMN = 12;

// Prints the entries read so far, the names padded to the longest one so that
// the columns stay aligned.
void PrintEntries(const std::vector<TArchiveEntry>& entries) {
    size_t width = MIN_NAME_COLUMN;
    std::vector<std::string> names;
    for (const TArchiveEntry& entry : entries) {
        names.push_back(PrintableName(entry.name));
        width = std::max(width, DisplayWidth(names.back()));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const TArchiveEntry& entry = entries[i];
        std::string marks;
        for (const TFlaw& flaw : EntryFlaws(entry)) marks += std::string("  [") + flaw.mark + "]";
        std::printf("%s%*s %10" PRIu32 " %10" PRIu32 "  %s%s\n", names[i].c_str(),
                    static_cast<int>(width - DisplayWidth(names[i])), "", entry.data.unpackedSize,
                    entry.data.tokenRead, FormatDosTime(entry.data.time).c_str(), marks.c_str());
    }
}

}  // namespace

int RunList(const TOptions& options) {
    TOpenArchive archive;
    if (!OpenArchiveForReading(options.archive, &archive)) return EXIT_BAD_DATA;
    TArchiveReader& reader = *archive.reader;
    std::vector<TArchiveEntry> entries;
    bool haveInstaller = false;
    bool sound = true;
    for (int i = 0; i < reader.EntryCount(); ++i) {
        TArchiveEntry entry;
        if (!reader.ReadName(&entry) || !reader.SkipData(&entry)) {
            sound = false;
            break;
        }
        if (!NameFromStored(entry.name, options.codePage, &entry.name))
            ReportWarning(options.archive, EntryLabel(entry.index, entry.name) +
                                               ": name not valid in code page " +
                                               std::to_string(options.codePage));
        if (IsInstallerName(entry.name)) haveInstaller = true;
        entries.push_back(entry);
    }
    PrintEntries(entries);
    if (!StdoutWritten()) {
        ReportError("", "cannot write the listing: " + LastErrorText());
        return EXIT_BAD_DATA;
    }
    if (!sound) {
        ReportError(options.archive, reader.Error());
        return EXIT_BAD_DATA;
    }
    const std::string flaw = ArchiveFlaw(reader.StoredCount(), haveInstaller, true);
    if (!flaw.empty()) ReportWarning(options.archive, flaw);
    return EXIT_OK;
}
