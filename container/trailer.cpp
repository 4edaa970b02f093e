// The checksum trailer's bytes: written in one go, found where the entries end, checked before use.
#include "container/trailer.h"

#include <cstring>

#include "codec/crc32.h"
#include "codec/little_endian.h"
#include "codec/stream_io.h"
#include "container/entry_count.h"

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
    walk = WalkEntries(input);
    offset = walk.end;
    length = static_cast<uint64_t>(walk.size - walk.end);
    if (walk.result != TWalkResult::WHOLE) {
        state = TTrailerState::BROKEN;
    } else if (length != 0) {
        // Whatever follows the last entry must be one trailer and nothing
        // else: read it whole when it can be one (a trailer of 32767 entries
        // at most), and let its own fields say whether it is.
        state = TTrailerState::DAMAGED;
        uint8_t start[4] = {};
        const size_t startRead = length < 4 ? static_cast<size_t>(length) : 4;
        const bool reached = StreamSeek(input, offset, SEEK_SET) &&
                             std::fread(start, 1, startRead, input) == startRead;
        uint8_t magic[4];
        StoreLE32(magic, TRAILER_START_MAGIC);
        marked = reached && std::memcmp(start, magic, startRead) == 0;
        if (marked && length >= TRAILER_FIXED_BYTES && length <= TrailerSize(MAX_ENTRIES)) {
            const uint32_t size = static_cast<uint32_t>(length);
            bytes.reset(new uint8_t[size]);
            uint16_t count = 0;
            const bool read = StreamSeek(input, offset, SEEK_SET) &&
                              std::fread(bytes.get(), 1, size, input) == size;
            const TTrailerCheck check =
                read ? CheckTrailer(bytes.get(), size, &count) : TTrailerCheck::DAMAGED;
            entries = count;
            otherCount =
                check == TTrailerCheck::SOUND && count != (walk.count > 0 ? walk.count : 0);
            if (check == TTrailerCheck::LATER) state = TTrailerState::LATER;
            if (check == TTrailerCheck::SOUND && !otherCount) state = TTrailerState::SOUND;
        }
    }
    if (!StreamSeek(input, 0, SEEK_SET) && state != TTrailerState::BROKEN)
        state = TTrailerState::DAMAGED;
    return state;
}
