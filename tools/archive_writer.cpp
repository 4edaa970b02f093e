// The archive writer: count, counted names and encoded entries, made atomic by a rename.
#include "tools/archive_writer.h"

#include <vector>

#include "codec/crc32.h"
#include "codec/entry_header.h"
#include "codec/little_endian.h"
#include "codec/stream_io.h"
#include "container/counted_string.h"
#include "container/entry_count.h"
#include "container/trailer.h"
#include "platform/files.h"
#include "tools/archive_reader.h"

// An archive never committed leaves no temporary file behind; after a successful Commit, output is
// null and tempPath is empty, so nothing is removed.
TArchiveWriter::~TArchiveWriter() { Abandon(); }

// Both fields are cleared, so a second call does nothing more; Begin, Commit's failure paths and
// the destructor all rely on this.
void TArchiveWriter::Abandon() {
    if (output != nullptr) std::fclose(output);
    output = nullptr;
    if (!tempPath.empty()) RemoveFile(tempPath);
    tempPath.clear();
}

// All writes except the encoded entries pass through here, keeping size and archiveCrc in step
// with the bytes on file; a zero count skips fwrite, as for an empty name.
bool TArchiveWriter::WriteBytes(const void* bytes, size_t count, std::string* error) {
    if (count != 0 && std::fwrite(bytes, 1, count, output) != count) {
        *error = "cannot write " + tempPath + ": " + LastErrorText();
        return false;
    }
    size += count;
    archiveCrc = Crc32(archiveCrc, bytes, count);
    return true;
}

// The flush is needed so the read sees the bytes just written; Expand then runs over the file
// itself from the entry's magic onward.
bool TArchiveWriter::CheckEntry(uint64_t headerOffset, uint32_t unpackedSize, uint32_t packedSize,
                                std::string* error) {
    // The entry just written, read back and decoded: its CRC is that of the
    // bytes the archive holds, whatever the input did meanwhile, and a
    // fault of the encoder cannot reach an archive.
    if (std::fflush(output) != 0 ||
        !StreamSeek(output, static_cast<int64_t>(headerOffset), SEEK_SET)) {
        *error = "cannot read back " + tempPath + ": " + LastErrorText();
        return false;
    }
    TCountingSink bytes;
    TEntryInfo info;
    // inputCrc continues the archive CRC over the entry's bytes as read back, while outputCrc
    // starts at 0 to become the entry's own CRC.
    check.checksumming = 1;
    check.inputCrc = archiveCrc;
    check.outputCrc = 0;
    const bool sound = check.Expand(output, bytes, &info) != 0 &&
                       info.unpackedSize == unpackedSize && info.packedSize == packedSize;
    // The file goes back to its end before any return, so that later writes append even after a
    // failed check.
    if (!StreamSeek(output, 0, SEEK_END)) {
        *error = "cannot write " + tempPath + ": " + LastErrorText();
        return false;
    }
    if (!sound) {
        *error = "the entry written does not decode to the bytes read (please report this)";
        return false;
    }
    // Only a sound entry advances archiveCrc and adds a CRC, so entryCrcs counts the entries
    // checked, which Commit compares with the count announced.
    archiveCrc = check.inputCrc;
    entryCrcs.push_back(check.outputCrc);
    return true;
}

// Any unfinished archive is dropped first; the entry count is the first thing written, and every
// later call appends to the temporary file created beside path.
bool TArchiveWriter::Begin(const std::string& path, int entryCount, std::string* error) {
    Abandon();
    archivePath = path;
    size = 0;
    archiveCrc = 0;
    entryCrcs.clear();
    entriesAnnounced = entryCount;
    output = CreateTempBeside(path, &tempPath, error);
    if (output == nullptr) {
        // Clearing tempPath keeps Abandon from removing a path that was never created.
        tempPath.clear();
        return false;
    }
    uint8_t count[ENTRY_COUNT_BYTES];
    StoreEntryCount(count, entryCount);
    return WriteBytes(count, ENTRY_COUNT_BYTES, error);
}

// A name is stored as a 2-byte little-endian length followed by its bytes, with no terminator,
// which is the form ReadName expects.
bool TArchiveWriter::WriteName(const std::string& name, std::string* error) {
    uint8_t length[COUNTED_LENGTH_BYTES];
    StoreLE16(length, static_cast<uint16_t>(name.size()));
    return WriteBytes(length, COUNTED_LENGTH_BYTES, error) &&
           WriteBytes(name.data(), name.size(), error);
}

// The encoder writes straight to output, bypassing WriteBytes, so size is advanced here by hand
// and the archive CRC is left to CheckEntry's read-back.
bool TArchiveWriter::AddEntry(const std::string& name, FILE* input, TDosTime time,
                              uint64_t expectedSize, std::string* error,
                              const TEncodeProgress& progress) {
    if (!WriteName(name, error)) return false;
    std::string readError;
    if (!EncodeInParallel(codec, input, expectedSize, output, time, plan, progress, nullptr,
                          &readError)) {
        *error = "read error: " + readError;
        return false;
    }
    // The stream's error flag catches write failures that happened inside the encoder.
    if (std::ferror(output)) {
        *error = "cannot write " + tempPath + ": " + LastErrorText();
        return false;
    }
    // The entry went straight to the file: counted here, checksummed as it is read back.
    size += ENTRY_HEADER_SIZE + static_cast<uint64_t>(codec.packedSize);
    return FinishEntry(expectedSize, codec.unpackedSize, codec.packedSize, error);
}

// entry.bytes is written as it stands; FinishEntry finds the header at size minus
// ENTRY_HEADER_SIZE minus packedSize, so the bytes must be exactly one header followed by
// packedSize token bytes.
bool TArchiveWriter::AddCoded(const std::string& name, const TCodedEntry& entry,
                              uint64_t expectedSize, std::string* error) {
    if (!WriteName(name, error)) return false;
    if (!entry.bytes.empty() &&
        std::fwrite(entry.bytes.data(), 1, entry.bytes.size(), output) != entry.bytes.size()) {
        *error = "cannot write " + tempPath + ": " + LastErrorText();
        return false;
    }
    size += entry.bytes.size();
    return FinishEntry(expectedSize, entry.unpackedSize, entry.packedSize, error);
}

// After an entry of the given sizes went to the file (and into size): the
// file it came from must not have changed, and the entry must decode.
bool TArchiveWriter::FinishEntry(uint64_t expectedSize, uint32_t unpackedSize, uint32_t packedSize,
                                 std::string* error) {
    if (unpackedSize != expectedSize) {
        // Reading stops one byte past the size seen: a grown file shows as that byte.
        const std::string now =
            unpackedSize > expectedSize ? "more now" : std::to_string(unpackedSize) + " read";
        *error = "changed while being packed (" + std::to_string(expectedSize) + " bytes before, " +
                 now + ")";
        return false;
    }
    // Worked example: with size at 5000 after an entry whose packedSize is 1000, the header starts
    // at 4000 minus ENTRY_HEADER_SIZE.
    const uint64_t headerOffset = size - ENTRY_HEADER_SIZE - packedSize;
    // Without checksums there is no read-back and entryCrcs stays empty; Commit then writes no
    // trailer.
    return !checksums || CheckEntry(headerOffset, unpackedSize, packedSize, error);
}

// The steps run in order: trailer, flush, close, then rename; any failure removes the temporary
// file, so archivePath is replaced only by a complete file.
bool TArchiveWriter::Commit(std::string* error) {
    if (output == nullptr) {
        *error = "nothing to write";
        return false;
    }
    if (checksums) {
        if (entryCrcs.size() != static_cast<size_t>(entriesAnnounced)) {
            *error = "the entries written are not those announced";
            Abandon();
            return false;
        }
        // The trailer holds every entry's CRC and the CRC of all the archive bytes before it.
        std::vector<uint8_t> trailer(TrailerSize(static_cast<uint32_t>(entryCrcs.size())));
        WriteTrailer(trailer.data(), entryCrcs.data(), static_cast<uint16_t>(entryCrcs.size()),
                     archiveCrc);
        if (!WriteBytes(trailer.data(), trailer.size(), error)) {
            Abandon();
            return false;
        }
    }
    bool flushed = std::fflush(output) == 0 && !std::ferror(output);
    // The error text is taken before fclose, whose own failure could replace it.
    std::string flushError = flushed ? "" : LastErrorText();
    bool closed = std::fclose(output) == 0;
    output = nullptr;
    if (!flushed || !closed) {
        *error = "cannot write " + tempPath + ": " + (flushed ? LastErrorText() : flushError);
        Abandon();
        return false;
    }
    if (!ReplaceFile(tempPath, archivePath, error)) {
        *error = "cannot replace it: " + *error;
        Abandon();
        return false;
    }
    // The temporary name now belongs to the archive, so clearing it keeps the destructor's Abandon
    // from trying to remove it.
    tempPath.clear();
    return true;
}
