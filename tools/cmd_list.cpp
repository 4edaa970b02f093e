// velto-pack list: one line per entry (name, size, packed size, date and time), headers only,
// with a mark on whatever the preloader would get wrong.
#include <cinttypes>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/archive_reader.h"
#include "tools/cmd_read.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/report.h"

namespace {

constexpr size_t MIN_NAME_COLUMN = 12;

// The CRC-32 column of list -v: each entry's from a sound trailer, else dashes.
std::string CrcColumn(const TArchiveTrailer& trailer, const TArchiveEntry& entry) {
    if (!trailer.Sound() || entry.index > trailer.Entries()) return " --------";
    char text[16];
    std::snprintf(text, sizeof text, " %08X", trailer.EntryCrc(entry.index - 1));
    return text;
}

// Prints the entries read so far, the names padded to the longest one so that
// the columns stay aligned; with a trailer given, each entry's CRC-32 too.
void PrintEntries(const std::vector<TArchiveEntry>& entries, const TArchiveTrailer* trailer) {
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
        const std::string crc = trailer != nullptr ? CrcColumn(*trailer, entry) : "";
        std::printf("%s%*s %10" PRIu32 " %10" PRIu32 "%s  %s%s\n", names[i].c_str(),
                    static_cast<int>(width - DisplayWidth(names[i])), "", entry.data.unpackedSize,
                    entry.data.tokenRead, crc.c_str(), FormatDosTime(entry.data.time).c_str(),
                    marks.c_str());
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
    PrintEntries(entries, options.verbose ? &archive.trailer : nullptr);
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
    // The headers were read and the token streams passed over: the checksums
    // that need no decoding can be held against them.
    const TChecksumCheck checksums(archive);
    for (const std::string& problem : {checksums.Start(), checksums.End()})
        if (!problem.empty()) ReportWarning(options.archive, problem);
    return EXIT_OK;
}
