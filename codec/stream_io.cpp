// Reads on the codec's buffered streams.
#include "codec/stream_io.h"

uint32_t ReadBytes(FILE* stream, uint8_t* buffer, uint32_t count) {
    return static_cast<uint32_t>(std::fread(buffer, 1, count, stream));
}
