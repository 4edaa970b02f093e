// Little-endian words on the codec's buffered streams.
#include "codec/stream_io.h"

void WriteLE32(FILE* stream, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        std::putc(static_cast<int>((value >> shift) & 0xFF), stream);
}

uint32_t ReadBytes(FILE* stream, uint8_t* buffer, uint32_t count) {
    return static_cast<uint32_t>(std::fread(buffer, 1, count, stream));
}

uint32_t LoadLE32(const uint8_t* buffer) {
    return static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
           static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
}
