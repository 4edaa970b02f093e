// The checksum trailer's bytes: written in one go, found from the end, checked before use.
#include "container/trailer.h"

#include "codec/crc32.h"
#include "codec/little_endian.h"
#include "codec/stream_io.h"

void WriteTrailer(uint8_t* out, const uint32_t* entryCrcs, uint16_t count, uint32_t archiveCrc) {
    const uint32_t length = TrailerSize(count);
    StoreLE32(out, TRAILER_START_MAGIC);
    StoreLE16(out + 4, TRAILER_VERSION);
    StoreLE16(out + 6, count);
    for (uint32_t i = 0; i < count; ++i) StoreLE32(out + 8 + 4 * i, entryCrcs[i]);
    uint8_t* tail = out + 8 + 4 * count;
    StoreLE32(tail, archiveCrc);
    StoreLE32(tail + 4, length);
    StoreLE32(tail + 8, Crc32(0, out, length - 8));
    StoreLE32(tail + 12, TRAILER_END_MAGIC);
}

uint32_t TrailerLengthFromTail(const uint8_t* tail, uint64_t fileSize) {
    if (LoadLE32(tail + 8) != TRAILER_END_MAGIC) return 0;
    const uint32_t length = LoadLE32(tail);
    // At least an empty trailer, a whole number of entry CRCs, at most 32767
    // of them, and after the two bytes of an entry count.
    if (length < TRAILER_FIXED_BYTES || (length - TRAILER_FIXED_BYTES) % 4 != 0 ||
        length > TrailerSize(32767) || length > fileSize || fileSize - length < 2)
        return 0;
    return length;
}

TTrailerCheck CheckTrailer(const uint8_t* bytes, uint32_t length, uint16_t* count) {
    if (length < TRAILER_FIXED_BYTES || LoadLE32(bytes) != TRAILER_START_MAGIC ||
        LoadLE32(bytes + length - 4) != TRAILER_END_MAGIC ||
        LoadLE32(bytes + length - 12) != length ||
        LoadLE32(bytes + length - 8) != Crc32(0, bytes, length - 8))
        return TTrailerCheck::DAMAGED;
    // A later version keeps the magics, the version field and the tail, and
    // may lay out the rest as it needs.
    *count = LoadLE16(bytes + 6);
    if (LoadLE16(bytes + 4) != TRAILER_VERSION) return TTrailerCheck::LATER;
    return TrailerSize(*count) == length ? TTrailerCheck::SOUND : TTrailerCheck::DAMAGED;
}

uint32_t TrailerEntryCrc(const uint8_t* bytes, uint32_t index) {
    return LoadLE32(bytes + 8 + 4 * index);
}

uint32_t TrailerArchiveCrc(const uint8_t* bytes, uint16_t count) {
    return LoadLE32(bytes + 8 + 4 * count);
}

TTrailerState TArchiveTrailer::Load(FILE* input) {
    uint8_t tail[TRAILER_TAIL_BYTES];
    const int64_t size = StreamSeek(input, 0, SEEK_END) ? StreamTell(input) : -1;
    if (size >= static_cast<int64_t>(TRAILER_TAIL_BYTES) &&
        StreamSeek(input, size - TRAILER_TAIL_BYTES, SEEK_SET) &&
        std::fread(tail, 1, sizeof tail, input) == sizeof tail) {
        length = TrailerLengthFromTail(tail, static_cast<uint64_t>(size));
        if (length != 0) {
            bytes.reset(new uint8_t[length]);
            offset = size - length;
            uint16_t count = 0;
            const bool read = StreamSeek(input, offset, SEEK_SET) &&
                              std::fread(bytes.get(), 1, length, input) == length;
            const TTrailerCheck check =
                read ? CheckTrailer(bytes.get(), length, &count) : TTrailerCheck::DAMAGED;
            entries = count;
            state = check == TTrailerCheck::SOUND   ? TTrailerState::SOUND
                    : check == TTrailerCheck::LATER ? TTrailerState::LATER
                                                    : TTrailerState::DAMAGED;
        }
    }
    if (!StreamSeek(input, 0, SEEK_SET)) state = TTrailerState::DAMAGED;
    return state;
}

bool TrailerStartsAt(FILE* input) {
    uint8_t magic[4] = {};
    return std::fread(magic, 1, 4, input) == 4 && LoadLE32(magic) == TRAILER_START_MAGIC;
}
