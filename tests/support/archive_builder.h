// Archive bytes for tests: entries by the real encoder, counts, names and headers by hand,
// the deterministic inputs the codec's tests pack, and a sink that keeps what an entry gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/dostime.h"
#include "codec/lzss.h"

using TBytes = std::vector<uint8_t>;

// ---- Byte vectors

TBytes Cat(TBytes a, const TBytes& b);
// unit, times times over.
TBytes Repeat(const TBytes& unit, size_t times);
// The first n bytes.
TBytes Prefix(const TBytes& bytes, size_t n);
TBytes Text(const std::string& text);
void PutLE16(TBytes* out, uint16_t value);
void PutLE32(TBytes* out, uint32_t value);
uint32_t LoadLE32(const TBytes& bytes, size_t at);

// Every byte of stream from its start (flushed first); leaves it at its end.
TBytes ReadAll(FILE* stream);
// Every byte of the file at path, or "" when it cannot be read.
std::string FileBytes(const std::string& path);

// Collects an entry's output in memory, one byte at a time only (the default Write);
// refuses after `most` bytes.
class TMemorySink final : public TEntrySink {
public:
    explicit TMemorySink(uint64_t most = UINT64_MAX) : limit(most) {}
    bool Put(uint8_t value) override {
        if (bytes.size() >= limit) return false;
        bytes.push_back(value);
        return true;
    }
    TBytes bytes;

private:
    uint64_t limit;
};

// ---- Deterministic inputs (std::mt19937's raw output is fixed by the standard)

TBytes RandomBytes(size_t n, uint32_t seed);
// Words, digits and line ends: many short matches.
TBytes TextLike(size_t n, uint32_t seed);
// Short runs of four values: deep trees and many full matches.
TBytes Runs(size_t n, uint32_t seed);

// ---- Entry headers and archives by hand

// 1995-12-24 12:30:30, the time of the worked example.
constexpr TDosTime CHRISTMAS_1995 = {0x1F98, 0x63CF};
// 2001-07-15 10:20:30, the time of the hand-built failure entries.
constexpr TDosTime JULY_2001 = {(21 << 9) | (7 << 5) | 15, (10 << 11) | (20 << 5) | 15};

// The two or four bytes of value, little-endian.
std::string LE16(uint16_t value);
std::string LE32(uint32_t value);
// A 36-byte entry header: magic, the six time fields (each in its own 32-bit field, as
// the format stores them), unpackedSize, packedSize.
std::string EntryHeader(uint32_t unpackedSize, uint32_t packedSize, TDosTime time,
                        uint32_t magic = TLZSS::ENTRY_MAGIC);

// Archive bytes field by field, each call appending: any layout, sound or not.
class TArchiveBytes {
public:
    TArchiveBytes& U16(unsigned value);
    TArchiveBytes& U32(uint32_t value);
    TArchiveBytes& Raw(const TBytes& more);
    // A counted name: two bytes of length, then the name's bytes.
    TArchiveBytes& Name(const std::string& name);
    // An entry header dated CHRISTMAS_1995.
    TArchiveBytes& Header(uint32_t unpackedSize, uint32_t packedSize,
                          uint32_t magic = TLZSS::ENTRY_MAGIC);
    // The entry for "abc": header, then flag 07 and three literals.
    TArchiveBytes& Abc();

    TBytes bytes;
};

// ---- Archives by the real encoder

// A local time packed as the archive stores it.
TDosTime MakeDosTime(int year, int month, int day, int hour, int minute, int second);
// The last-write time (UTC seconds) an unpacked file of that entry time carries.
int64_t DosTimeToUtc(TDosTime time);

// One compressed entry (header and token stream) for bytes, by TLZSS::Encode.
std::string PackEntry(const std::string& bytes, TDosTime time);
// The two bytes of an entry count, little-endian.
std::string CountBytes(uint16_t count);
// A counted name: two bytes of length, little-endian, then the name's bytes.
std::string CountedName(const std::string& name);

struct TTestEntry {
    std::string name;
    std::string bytes;
    TDosTime time;
};
// One entry: its counted name, then its compressed entry.
std::string EntryBytes(const TTestEntry& entry);
// A whole archive: the count of entries, then every entry.
std::string MakeArchive(const std::vector<TTestEntry>& entries);

// The checksum trailer that belongs after archive (all its bytes), whose
// entries unpack to these bytes.
std::string TrailerFor(const std::string& archive, const std::vector<TTestEntry>& entries);
// MakeArchive followed by its checksum trailer.
std::string MakeCheckedArchive(const std::vector<TTestEntry>& entries);
