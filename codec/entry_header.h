// The 36-byte header in front of every compressed entry: its layout, read and written here alone.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/dostime.h"

// Layout (docs/archive-format.md): nine 32-bit little-endian fields.
//   0   magic, 0x00137457 (bytes 57 74 13 00)
//   4   seconds / 2   (bits 0-4 count)
//   8   minutes       (bits 0-5)
//   12  hours         (bits 0-4)
//   16  day           (bits 0-4)
//   20  month         (bits 0-3)
//   24  years since 1980 (bits 0-6)
//   28  unpackedSize: bytes the entry expands to
//   32  packedSize: token-stream bytes that follow the header
// Readers mask each time field to its width; writers store only those bits.
constexpr uint32_t ENTRY_MAGIC = 0x00137457;
constexpr uint32_t ENTRY_HEADER_SIZE = 36;

// The fields of one header.
struct TEntryHeader {
    uint32_t magic;
    TDosTime time;  // the six time fields, each masked to its width, packed
    uint32_t unpackedSize;
    uint32_t packedSize;
};

// The header in the ENTRY_HEADER_SIZE bytes at bytes (a reader zeroes the
// bytes its input did not have). The magic is returned as found, not checked.
TEntryHeader LoadEntryHeader(const uint8_t* bytes);
// Stores header as ENTRY_HEADER_SIZE bytes at bytes.
void StoreEntryHeader(uint8_t* bytes, const TEntryHeader& header);

// Writes a header with this time and zero sizes through the stream buffer;
// returns where the sizes are (-1 when the output cannot tell), for
// FinishEntryHeader.
int64_t WriteEntryHeader(FILE* output, TDosTime time);
// Fills in the sizes and moves back to the end. An output that cannot seek
// back keeps its zero placeholders rather than getting the sizes appended
// behind the entry.
void FinishEntryHeader(FILE* output, int64_t sizesAt, uint32_t unpackedSize, uint32_t packedSize);
