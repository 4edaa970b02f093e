// Reading SETUP.TMP with every read checked: the entry count, each counted name and compressed
// entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/entry_header.h"
#include "codec/lzss.h"

class TProgress;

// One entry as the reader found it.
struct TArchiveEntry {
    int index = 0;               // 1 for the first entry
    std::string name;            // the stored name up to its first zero byte
    size_t storedNameBytes = 0;  // the name's stored length, zero bytes included
    // True when a zero byte cuts the stored name short: the preloader then
    // writes the file under the part before it.
    bool nameCut = false;
    uint64_t offset = 0;        // where the entry (its name length) starts in the archive
    uint64_t headerOffset = 0;  // where its compressed entry (the magic) starts
    TEntryInfo data;            // the header fields and what decoding found
    uint32_t crc = 0;           // after a sound ReadData: the CRC-32 of its bytes
};

// Walks an archive front to back, as the preloader does, but checks every
// read and names the byte offset of the first thing that is wrong. Nothing
// is allocated by a size taken from the archive beyond one name (at most
// 65535 bytes); decoded bytes go straight to a sink.
//
// Use: ReadCount, then for each of EntryCount() entries ReadName and either
// ReadData (decode) or SkipData (header only). After a failure, Error()
// says what went wrong; CanContinue() tells whether the next entry can still
// be found (the failed entry's end is known and was reached).
class TArchiveReader {
public:
    // archive stands at its first byte; it is not owned.
    explicit TArchiveReader(FILE* archive);

    // Reads the 2-byte entry count. False when the archive is shorter.
    bool ReadCount();
    // The entries announced: the count read, or 0 when it is 0 or negative.
    int EntryCount() const { return count > 0 ? count : 0; }
    // The count as a signed 16-bit value, as stored.
    int StoredCount() const { return count; }

    // Reads the next entry's counted name into *entry. False when the archive
    // ends first (a count larger than the entries present, or a cut name).
    bool ReadName(TArchiveEntry* entry);
    // Decodes the entry's data into sink; more bytes than its header gives
    // are refused. True for a sound entry; false otherwise, with the input
    // moved to the entry's end when it is known (CanContinue).
    bool ReadData(TArchiveEntry* entry, TEntrySink& sink, TProgress* progress);
    // Reads the entry's header and passes over its token stream without
    // decoding it. True when the header is sound and all of it is present.
    bool SkipData(TArchiveEntry* entry);

    // Reads to the end and returns how many bytes follow the last entry.
    uint64_t CountTrailingBytes();

    // Whether ArchiveCrc and the entries' crc are kept (only worth it when
    // there is a checksum trailer to hold them against).
    void KeepChecksums(bool keep) { checksumming = keep; }

    bool CanContinue() const { return canContinue; }
    // What went wrong, e.g. "entry 3 (DATA.BIN): cut short at byte 81920".
    const std::string& Error() const { return error; }
    // Bytes of the archive consumed so far, and their CRC-32 (while the walk
    // has gone through every byte once: up to the first failed entry).
    uint64_t Offset() const { return offset; }
    uint32_t ArchiveCrc() const { return archiveCrc; }
    // True when the last ReadData failed because the caller's sink refused a
    // byte (the caller knows why) rather than because of the archive.
    bool SinkFailed() const { return sinkFailed; }
    // The first entry (1 for the first) whose data ReadData found damaged
    // (not refused by the caller's sink), or 0.
    int DamagedEntry() const { return damagedEntry; }

private:
    size_t ReadBytes(void* buffer, size_t size);  // reads, counting what was read
    uint64_t SkipBytes(uint64_t size);            // passes over bytes; returns those present
    bool Fail(const std::string& what);
    bool Fail(const TArchiveEntry& entry, const std::string& what);
    // Fails the entry whose token stream ends at offset, present of its bytes read.
    bool FailInTokens(const TArchiveEntry& entry, uint64_t present);
    bool CheckHeader(TArchiveEntry* entry);
    uint64_t DataEnd(const TArchiveEntry& entry) const;

    FILE* stream;
    TLZSS codec{0};           // only Expand is used
    uint64_t offset = 0;      // bytes consumed from stream
    uint32_t archiveCrc = 0;  // of those bytes
    bool checksumming = true;
    int count = 0;            // entry count as stored (signed 16-bit)
    int entriesRead = 0;      // names read so far
    bool canContinue = true;  // false once the archive cannot be followed further
    bool sinkFailed = false;
    int damagedEntry = 0;
    std::string error;
};

// A sink that only counts, for entries that are checked but not stored.
class TCountingSink : public TEntrySink {
public:
    bool Put(uint8_t) override {
        ++count;
        return true;
    }
    size_t Write(const uint8_t*, size_t bytes) override {
        count += bytes;
        return bytes;
    }
    uint64_t count = 0;
};
