// The entry header's bytes: the nine fields, the time split into six of them, and the sizes
// written once the token stream is known.
#include "codec/entry_header.h"

#include "codec/little_endian.h"
#include "codec/stream_io.h"

namespace {

// The six time fields follow the four-byte magic as 32-bit little-endian words, so the two sizes
// start at 4 + 6 × 4 = 28.
constexpr uint32_t TIME_AT = 4;    // the six time fields
constexpr uint32_t SIZES_AT = 28;  // unpackedSize, then packedSize

}  // namespace

TEntryHeader LoadEntryHeader(const uint8_t* bytes) {
    const uint8_t* fields = bytes + TIME_AT;
    // Each field is masked to its width in the packed DOS time before packing; higher bits are
    // dropped. For example, a minutes word of 69 (0x45) becomes 5.
    const uint32_t halfSeconds = LoadLE32(fields) & 0x1F;
    const uint32_t minutes = LoadLE32(fields + 4) & 0x3F;
    const uint32_t hours = LoadLE32(fields + 8) & 0x1F;
    const uint32_t day = LoadLE32(fields + 12) & 0x1F;
    const uint32_t month = LoadLE32(fields + 16) & 0x0F;
    const uint32_t year = LoadLE32(fields + 20) & 0x7F;
    TEntryHeader header;
    header.magic = LoadLE32(bytes);
    // For example, 10:20:30 packs as 15 | 20 << 5 | 10 << 11 = 21135; seconds are kept in halves.
    header.time.time = static_cast<uint16_t>(halfSeconds | minutes << 5 | hours << 11);
    header.time.date = static_cast<uint16_t>(day | month << 5 | year << 9);
    header.unpackedSize = LoadLE32(bytes + SIZES_AT);
    header.packedSize = LoadLE32(bytes + SIZES_AT + 4);
    return header;
}

void StoreEntryHeader(uint8_t* bytes, const TEntryHeader& header) {
    const TDosTime time = header.time;
    uint8_t* fields = bytes + TIME_AT;
    StoreLE32(bytes, header.magic);
    // This is the inverse of the packing in LoadEntryHeader, so each word holds at most its
    // field's bit width.
    StoreLE32(fields, time.time & 0x1F);
    StoreLE32(fields + 4, (time.time >> 5) & 0x3F);
    StoreLE32(fields + 8, (time.time >> 11) & 0x1F);
    StoreLE32(fields + 12, time.date & 0x1F);
    StoreLE32(fields + 16, (time.date >> 5) & 0x0F);
    StoreLE32(fields + 20, (time.date >> 9) & 0x7F);
    StoreLE32(bytes + SIZES_AT, header.unpackedSize);
    StoreLE32(bytes + SIZES_AT + 4, header.packedSize);
}

int64_t WriteEntryHeader(FILE* output, TDosTime time) {
    uint8_t bytes[ENTRY_HEADER_SIZE];
    StoreEntryHeader(bytes, TEntryHeader{ENTRY_MAGIC, time, 0, 0});
    // The sizes are written as zeros, and their stream position is recorded between the two writes
    // so that FinishEntryHeader can overwrite them in place.
    std::fwrite(bytes, 1, SIZES_AT, output);
    const int64_t sizesAt = StreamTell(output);
    std::fwrite(bytes + SIZES_AT, 1, ENTRY_HEADER_SIZE - SIZES_AT, output);
    return sizesAt;
}

void FinishEntryHeader(FILE* output, int64_t sizesAt, uint32_t unpackedSize, uint32_t packedSize) {
    const int64_t endAt = StreamTell(output);
    // If either position is negative or the seek fails, the sizes stay zero. Seeking back to endAt
    // afterwards makes later writes append after the token stream.
    if (sizesAt >= 0 && endAt >= 0 && StreamSeek(output, sizesAt, SEEK_SET)) {
        uint8_t sizes[8];
        StoreLE32(sizes, unpackedSize);
        StoreLE32(sizes + 4, packedSize);
        std::fwrite(sizes, 1, sizeof sizes, output);
        StreamSeek(output, endAt, SEEK_SET);
    }
}
