// Opening an archive for list, test and extract.
#include "tools/cmd_read.h"

#include "codec/stream_io.h"
#include "platform/files.h"
#include "platform/filetime.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/report.h"

namespace {

// Opens the archive for reading and tells its size; reports a failure.
TStream OpenArchive(const std::string& path, uint64_t* size) {
    // The folder and device checks run on the stat result before the file is opened, so a FIFO is
    // never opened and cannot block here; on every failure the caller gets a null stream and *size
    // is left as it was.
    TPathInfo info;
    std::string error;
    if (!StatPath(path, &info, &error)) {
        ReportError(path, "cannot open: " + error);
        return nullptr;
    }
    if (info.isDirectory) {
        ReportError(path, "is a folder, not an archive");
        return nullptr;
    }
    if (!info.isRegular) {
        // A device or a pipe: /dev/zero would be read for ever, a FIFO blocks.
        ReportError(path, "not a regular file, not an archive");
        return nullptr;
    }
    TStream stream(OpenFile(path, "rb"));
    if (!stream) {
        ReportError(path, "cannot open: " + LastErrorText());
        return nullptr;
    }
    // setvbuf is called right after the open and before any read, as the C library requires,
    // giving the stream a 64 KiB full buffer.
    std::setvbuf(stream.get(), nullptr, _IOFBF, 65536);
    *size = info.size;
    return stream;
}

}  // namespace

// The trailer is loaded before the reader is made and rewinds the stream, so the reader starts at
// the first byte; KeepChecksums gets the trailer's soundness before ReadCount reads anything.
bool OpenArchiveForReading(const std::string& path, TOpenArchive* archive) {
    archive->stream = OpenArchive(path, &archive->size);
    if (!archive->stream) return false;
    archive->trailer.Load(archive->stream.get());  // and back to the first byte
    archive->reader = std::make_unique<TArchiveReader>(archive->stream.get());
    archive->reader->KeepChecksums(archive->trailer.Sound());
    // On this failure the stream and reader stay in *archive; the caller's TOpenArchive closes the
    // stream through TStreamCloser when it goes.
    if (!archive->reader->ReadCount()) {
        ReportError(path, archive->reader->Error());
        return false;
    }
    return true;
}

// Both checks run on every entry, so an entry gets no flaw, one, or both, with the cut name first;
// each mark is the short text for list and each detail is the long one for test.
std::vector<TFlaw> EntryFlaws(const TArchiveEntry& entry) {
    std::vector<TFlaw> flaws;
    if (entry.nameCut)
        flaws.push_back(
            {"name cut by a zero byte",
             "a zero byte cuts the name short (" + std::to_string(entry.storedNameBytes) +
                 " bytes stored): the preloader writes it as '" + PrintableName(entry.name) + "'"});
    // The stored time is unpacked and then judged; FormatDosTime prints the raw fields even when
    // they make no valid date.
    if (!IsValidCalendarTime(UnpackDosTime(entry.data.time)))
        flaws.push_back(
            {"time not valid", "stored time " + FormatDosTime(entry.data.time) +
                                   " is not a valid time: the preloader leaves the file with the "
                                   "time it was unpacked"});
    return flaws;
}

// Only the first matching case is told: a count of -1 gives the negative-count message whatever
// haveInstaller is, and the installer is looked for only when the count is positive and
// installerExpected is true.
std::string ArchiveFlaw(int storedCount, bool haveInstaller, bool installerExpected) {
    if (storedCount < 0)
        return "entry count " + std::to_string(storedCount) +
               " is negative: the preloader reads no entries and starts nothing";
    if (storedCount == 0) return "no entries: the preloader would start nothing";
    if (!haveInstaller && installerExpected)
        return std::string("no entry named ") + INSTALLER_NAME +
               ": the preloader would start nothing (--no-installer accepts that)";
    return "";
}

// Matching goes through CaseKey, so "install.exe" and "Install.Exe" both count as the installer.
bool IsInstallerName(const std::string& name) { return SameNameIgnoringCase(name, INSTALLER_NAME); }

namespace {

// Always eight upper-case digits, zero padded: 0x1F becomes "0000001F"; sixteen bytes hold the
// eight digits and the terminator.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

// Only the DAMAGED state gives a message; the wrong entry count is told before a marked trailer,
// and anything else is described as stray bytes after the last entry.
std::string TChecksumCheck::Start() const {
    const TArchiveTrailer& trailer = archive.trailer;
    const std::string after =
        std::to_string(trailer.Length()) + " bytes from byte " + std::to_string(trailer.Offset());
    if (trailer.State() != TTrailerState::DAMAGED) return "";
    if (trailer.OtherCount())
        return "the checksum trailer is for " + std::to_string(trailer.Entries()) +
               " entries, the archive holds " + std::to_string(archive.reader->EntryCount());
    if (trailer.Marked())
        return "checksum trailer damaged (the " + after +
               ", where the last entry ends): the archive cannot be trusted";
    return std::to_string(trailer.Length()) + " bytes after the last entry (from byte " +
           std::to_string(trailer.Offset()) +
           ") are no checksum trailer: the archive is damaged or cut short";
}

// The index is 1-based, hence index - 1; an entry past the trailer's count gets no check. A
// mismatch is recorded in the mutable damagedEntry so that End, called later on the same object,
// can name it.
std::string TChecksumCheck::Entry(const TArchiveEntry& entry) const {
    const TArchiveTrailer& trailer = archive.trailer;
    if (!trailer.Sound() || entry.index > trailer.Entries()) return "";
    const uint32_t expected = trailer.EntryCrc(entry.index - 1);
    if (entry.crc == expected) return "";
    // Only the first mismatch recorded is kept.
    if (damagedEntry == 0) damagedEntry = entry.index;
    return EntryLabel(entry.index, entry.name) + ": checksum differs: its " +
           std::to_string(entry.data.unpackedSize) + " bytes give CRC-32 " + Hex32(entry.crc) +
           ", the trailer holds " + Hex32(expected) + " (damaged data)";
}

// The checks go in order: a broken header walk, no sound trailer, a different end offset, and then
// the whole-archive CRC; the first that applies gives the message.
std::string TChecksumCheck::End() const {
    const TArchiveTrailer& trailer = archive.trailer;
    TArchiveReader& reader = *archive.reader;
    if (trailer.State() == TTrailerState::BROKEN && reader.CanContinue())
        return "the entries are cut short or damaged: the walk over their headers stopped in "
               "entry " +
               std::to_string(trailer.Walk().entry);
    if (!trailer.Sound()) return "";
    // Where the walk ended must be exactly where the trailer starts; any other offset means sizes
    // or count were misread.
    if (reader.Offset() != static_cast<uint64_t>(trailer.Offset()))
        return "the entries end at byte " + std::to_string(reader.Offset()) +
               ", but the checksum trailer starts at byte " + std::to_string(trailer.Offset()) +
               " (damaged sizes or count)";
    if (reader.ArchiveCrc() == trailer.ArchiveCrc()) return "";
    const std::string differs = "archive checksum differs: bytes 0 to " +
                                std::to_string(reader.Offset()) + " give CRC-32 " +
                                Hex32(reader.ArchiveCrc()) + ", the trailer holds " +
                                Hex32(trailer.ArchiveCrc());
    // The earliest entry whose data was found damaged explains the difference.
    int damaged = reader.DamagedEntry();
    // The lower nonzero of the two entry numbers wins: reader 5 and this check 3 give 3, reader 0
    // and this check 4 give 4, and both 0 leave 0.
    if (damagedEntry != 0 && (damaged == 0 || damagedEntry < damaged)) damaged = damagedEntry;
    if (damaged != 0)
        return differs + " (the damaged data of entry " + std::to_string(damaged) +
               ", reported above)";
    return differs +
           " (every entry's bytes match their checksums: the damage is in a name, a "
           "header, the count, or token bytes that decode the same)";
}

// NONE, DAMAGED and BROKEN all give "no checksums"; only SOUND claims the checksums were verified.
std::string TChecksumCheck::Verdict() const {
    switch (archive.trailer.State()) {
        case TTrailerState::SOUND:
            return "checksums verified";
        case TTrailerState::LATER:
            return "checksums of a later format version, not verified";
        case TTrailerState::NONE:
        case TTrailerState::DAMAGED:
        case TTrailerState::BROKEN:
            break;
    }
    return "no checksums";
}
