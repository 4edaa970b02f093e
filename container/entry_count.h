// The archive's first two bytes: how many entries follow, as a signed 16-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/little_endian.h"

constexpr size_t ENTRY_COUNT_BYTES = 2;
constexpr int MAX_ENTRIES = 32767;  // the largest positive 16-bit entry count

// The count the two bytes at bytes stand for, -32768..32767; 0 and every
// negative count mean that no entry follows.
inline int LoadEntryCount(const uint8_t* bytes) {
    const int count = LoadLE16(bytes);
    return count >= 0x8000 ? count - 0x10000 : count;
}

// Stores count (0..MAX_ENTRIES) as the two bytes at bytes.
inline void StoreEntryCount(uint8_t* bytes, int count) {
    StoreLE16(bytes, static_cast<uint16_t>(count));
}

// Reads the count at the current position of input. A count that cannot be
// read whole is 0: an empty archive. The bytes read go into the running *crc.
int ReadEntryCount(FILE* input, uint32_t* crc);
