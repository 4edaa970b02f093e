// The checksum trailer: a CRC-32 of every entry's unpacked bytes and one of the whole archive,
// placed after the last entry, where readers that do not look for it never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "container/entry_walk.h"

// Layout (docs/archive-format.md), little-endian, N = entry count:
//   0       4   start magic "VCRC"
//   4       2   format version, 1
//   6       2   N
//   8       4N  CRC-32 of each entry's unpacked bytes, in archive order
//   8+4N    4   CRC-32 of every archive byte before the trailer
//   12+4N   4   the trailer's length in bytes, 24 + 4N
//   16+4N   4   CRC-32 of the trailer's bytes before this field
//   20+4N   4   end magic "vcrc"
// A reader walks the entries to where the last one ends (container/entry_walk.h):
// the bytes from there to the end of the file are nothing, or one trailer.
constexpr uint32_t TRAILER_START_MAGIC = 0x43524356;  // "VCRC"
constexpr uint32_t TRAILER_END_MAGIC = 0x63726376;    // "vcrc"
constexpr uint16_t TRAILER_VERSION = 1;
constexpr uint32_t TRAILER_FIXED_BYTES = 24;  // all but the entry CRCs

inline uint32_t TrailerSize(uint32_t entryCount) { return TRAILER_FIXED_BYTES + 4 * entryCount; }

// Fills out (TrailerSize(count) bytes) with the trailer for these checksums.
void WriteTrailer(uint8_t* out, const uint32_t* entryCrcs, uint16_t count, uint32_t archiveCrc);

enum class TTrailerCheck {
    SOUND,    // a trailer of this version, whole and unchanged
    DAMAGED,  // marked as a trailer but not sound: wrong CRC, magic, length or count
    LATER,    // sound, but of a later format version than this reader knows
};

// Checks the length bytes of a trailer and sets *count to the entry count it
// gives (meaningful for SOUND).
TTrailerCheck CheckTrailer(const uint8_t* bytes, uint32_t length, uint16_t* count);

// The fields of a sound trailer.
uint32_t TrailerEntryCrc(const uint8_t* bytes, uint32_t index);
uint32_t TrailerArchiveCrc(const uint8_t* bytes, uint16_t count);

// What follows an archive's last entry.
enum class TTrailerState {
    NONE,     // nothing: an archive without checksums
    SOUND,    // one sound trailer of this version, for the archive's number of entries
    DAMAGED,  // bytes that are not one sound trailer (nor one of a later version): trust nothing
    LATER,    // one sound trailer of a later version, not checked here
    BROKEN,   // the entries themselves are cut short or no entry stands where one should
};

// The trailer of an archive, found before the entries are unpacked by
// walking their names and headers to where the last one ends.
class TArchiveTrailer {
public:
    // Walks input (a regular file) from its first byte, reads what follows
    // the last entry, and moves input back to its start. A failed read or
    // seek leaves the walk BROKEN or the trailer DAMAGED; a failed seek back
    // to the start counts as DAMAGED.
    TTrailerState Load(FILE* input);

    TTrailerState State() const { return state; }
    bool Sound() const { return state == TTrailerState::SOUND; }
    // True when the archive must not be unpacked at all: DAMAGED or BROKEN.
    bool Refused() const {
        return state == TTrailerState::DAMAGED || state == TTrailerState::BROKEN;
    }
    // DAMAGED: the bytes after the last entry start as a trailer does (all or
    // part of its start magic), so they are a damaged trailer rather than
    // bytes that are none.
    bool Marked() const { return marked; }
    // DAMAGED: a trailer sound in itself, but for Entries() entries where the
    // archive holds another number.
    bool OtherCount() const { return otherCount; }
    int Entries() const { return entries; }     // SOUND, OtherCount(): the entry count it describes
    int64_t Offset() const { return offset; }   // where the last entry ends: where a trailer starts
    uint64_t Length() const { return length; }  // the bytes from Offset() to the end
    const TEntryWalk& Walk() const { return walk; }
    uint32_t EntryCrc(int index) const { return TrailerEntryCrc(bytes.get(), index); }
    uint32_t ArchiveCrc() const {
        return TrailerArchiveCrc(bytes.get(), static_cast<uint16_t>(entries));
    }

private:
    TTrailerState state = TTrailerState::NONE;
    TEntryWalk walk;
    std::unique_ptr<uint8_t[]> bytes;  // the trailer as read, once one is found
    uint64_t length = 0;
    int entries = 0;
    int64_t offset = 0;
    bool marked = false;
    bool otherCount = false;
};
