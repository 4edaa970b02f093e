// The walk over an archive's names and headers that tells where its entries end.
#include "container/entry_walk.h"

#include "codec/entry_header.h"
#include "codec/little_endian.h"
#include "codec/stream_io.h"
#include "container/counted_string.h"
#include "container/entry_count.h"

namespace {

// Passes over count bytes of input, which are known to be there: short
// stretches are read through the stream's buffer, longer ones sought over.
bool Pass(FILE* input, int64_t at, int64_t count) {
    uint8_t scratch[4096];
    if (count > static_cast<int64_t>(sizeof scratch))
        return StreamSeek(input, at + count, SEEK_SET);
    return std::fread(scratch, 1, static_cast<size_t>(count), input) == static_cast<size_t>(count);
}

}  // namespace

TEntryWalk WalkEntries(FILE* input) {
    TEntryWalk walk;
    walk.size = StreamSeek(input, 0, SEEK_END) ? StreamTell(input) : -1;
    if (walk.size < 0 || !StreamSeek(input, 0, SEEK_SET)) {
        walk.size = 0;
        return walk;
    }
    walk.end = walk.size;  // where a walk that is cut short stops
    uint8_t bytes[ENTRY_HEADER_SIZE];
    if (walk.size < static_cast<int64_t>(ENTRY_COUNT_BYTES) ||
        std::fread(bytes, 1, ENTRY_COUNT_BYTES, input) != ENTRY_COUNT_BYTES)
        return walk;
    walk.count = LoadEntryCount(bytes);
    int64_t at = ENTRY_COUNT_BYTES;
    for (int i = 1; i <= walk.count; ++i) {
        walk.entry = i;
        // The counted name, then the header, each checked against the size first.
        if (walk.size - at < static_cast<int64_t>(COUNTED_LENGTH_BYTES) ||
            std::fread(bytes, 1, COUNTED_LENGTH_BYTES, input) != COUNTED_LENGTH_BYTES)
            return walk;
        const int64_t nameLength = LoadLE16(bytes);
        at += COUNTED_LENGTH_BYTES;
        if (walk.size - at < nameLength + static_cast<int64_t>(ENTRY_HEADER_SIZE) ||
            !Pass(input, at, nameLength))
            return walk;
        at += nameLength;
        if (std::fread(bytes, 1, ENTRY_HEADER_SIZE, input) != ENTRY_HEADER_SIZE) return walk;
        const TEntryHeader header = LoadEntryHeader(bytes);
        if (header.magic != ENTRY_MAGIC) {
            walk.result = TWalkResult::NOT_AN_ENTRY;
            walk.end = at;
            return walk;
        }
        at += ENTRY_HEADER_SIZE;
        const int64_t tokens = header.unpackedSize == 0 ? 0 : header.packedSize;
        if (walk.size - at < tokens || !Pass(input, at, tokens)) return walk;
        at += tokens;
    }
    walk.result = TWalkResult::WHOLE;
    walk.entry = 0;
    walk.end = at;
    return walk;
}
