// The checksum trailer: a CRC-32 of every entry's unpacked bytes and one of the whole archive,
// placed after the last entry, where readers that do not look for it never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Layout (docs/archive-format.md), little-endian, N = entry count:
//   0       4   start magic "VCRC"
//   4       2   format version, 1
//   6       2   N
//   8       4N  CRC-32 of each entry's unpacked bytes, in archive order
//   8+4N    4   CRC-32 of every archive byte before the trailer
//   12+4N   4   the trailer's length in bytes, 24 + 4N
//   16+4N   4   CRC-32 of the trailer's bytes before this field
//   20+4N   4   end magic "vcrc"
// The last twelve bytes (length, own CRC, end magic) let a reader find the
// trailer from the end of the file before it reads the entries.
constexpr uint32_t TRAILER_START_MAGIC = 0x43524356;  // "VCRC"
constexpr uint32_t TRAILER_END_MAGIC = 0x63726376;    // "vcrc"
constexpr uint16_t TRAILER_VERSION = 1;
constexpr uint32_t TRAILER_FIXED_BYTES = 24;  // all but the entry CRCs
constexpr uint32_t TRAILER_TAIL_BYTES = 12;   // length, own CRC, end magic

inline uint32_t TrailerSize(uint32_t entryCount) { return TRAILER_FIXED_BYTES + 4 * entryCount; }

// Fills out (TrailerSize(count) bytes) with the trailer for these checksums.
void WriteTrailer(uint8_t* out, const uint32_t* entryCrcs, uint16_t count, uint32_t archiveCrc);

// What the last TRAILER_TAIL_BYTES of a file say: the length of the trailer
// they end, or 0 when they end none (no end magic, or an impossible length).
uint32_t TrailerLengthFromTail(const uint8_t* tail, uint64_t fileSize);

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

// What the end of an archive holds.
enum class TTrailerState {
    NONE,     // no trailer: an archive without checksums
    SOUND,    // a sound trailer of this version
    DAMAGED,  // a trailer that is not whole and unchanged: trust nothing
    LATER,    // a sound trailer of a later version, not checked here
};

// The trailer of an archive, found from the end of the file before the
// entries are read.
class TArchiveTrailer {
public:
    // Looks at the end of input (a regular file) for a trailer and moves
    // input back to its start; a failed seek or read counts as DAMAGED when
    // the end looked like a trailer.
    TTrailerState Load(FILE* input);

    TTrailerState State() const { return state; }
    bool Sound() const { return state == TTrailerState::SOUND; }
    bool Found() const { return state != TTrailerState::NONE; }
    int Entries() const { return entries; }    // SOUND: the entry count it describes
    int64_t Offset() const { return offset; }  // where it starts
    uint32_t Length() const { return length; }
    uint32_t EntryCrc(int index) const { return TrailerEntryCrc(bytes.get(), index); }
    uint32_t ArchiveCrc() const {
        return TrailerArchiveCrc(bytes.get(), static_cast<uint16_t>(entries));
    }

private:
    TTrailerState state = TTrailerState::NONE;
    std::unique_ptr<uint8_t[]> bytes;  // the trailer as read, once one is found
    uint32_t length = 0;
    int entries = 0;
    int64_t offset = 0;
};

// True when the next four bytes of input are a trailer's start magic: where
// the entries end, the sign of a trailer whose end is damaged.
bool TrailerStartsAt(FILE* input);
