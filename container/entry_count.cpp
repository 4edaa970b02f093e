// The entry count, read from the front of an archive.
#include "container/entry_count.h"

#include "codec/crc32.h"

int ReadEntryCount(FILE* input, uint32_t* crc) {
    uint8_t bytes[ENTRY_COUNT_BYTES] = {0, 0};
    const size_t got = std::fread(bytes, 1, ENTRY_COUNT_BYTES, input);
    *crc = Crc32(*crc, bytes, got);
    return got == ENTRY_COUNT_BYTES ? LoadEntryCount(bytes) : 0;
}
