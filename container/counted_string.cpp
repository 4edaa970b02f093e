// Counted strings on buffered streams and on TFile handles.
#include "container/counted_string.h"

#include <cstring>

#include "codec/crc32.h"
#include "codec/little_endian.h"

// Reads and writes counted strings. Allocate gives a zeroed buffer one byte longer than the
// length. Each ReadCountedBytes fills that buffer from a stream or a TFile, so even a short read
// leaves zero-terminated text. WriteCountedString emits the same length-then-bytes form.
char* TCountedBytes::Allocate(uint16_t length) {
    delete[] bytes;
    // The extra zeroed byte ends the text: a length of 3 gives 4 bytes, all 0 until read.
    bytes = new char[length + 1u]();
    return bytes;
}

int ReadCountedBytes(TCountedBytes& out, FILE* stream, uint32_t* crc) {
    uint8_t lengthBytes[COUNTED_LENGTH_BYTES] = {0, 0};
    const size_t lengthRead = std::fread(lengthBytes, 1, COUNTED_LENGTH_BYTES, stream);
    bool complete = lengthRead == COUNTED_LENGTH_BYTES;
    // After a short length read, the zero-initialized array makes the missing bytes count as 0.
    const uint16_t length = LoadLE16(lengthBytes);
    char* name = out.Allocate(length);
    size_t nameRead = 0;
    if (length != 0) {
        nameRead = std::fread(name, 1, length, stream);
        complete = nameRead == length && complete;
    }
    // Only the bytes actually read enter the CRC, so a short read adds no padding zeros.
    if (crc != nullptr) *crc = Crc32(Crc32(*crc, lengthBytes, lengthRead), name, nameRead);
    return complete ? 1 : 0;
}

int ReadCountedBytes(TCountedBytes& out, TFile& file) {
    uint8_t lengthBytes[COUNTED_LENGTH_BYTES] = {0, 0};
    bool complete =
        file.Read(lengthBytes, COUNTED_LENGTH_BYTES) == static_cast<long>(COUNTED_LENGTH_BYTES);
    const uint16_t length = LoadLE16(lengthBytes);
    char* name = out.Allocate(length);
    if (length != 0) complete = file.Read(name, length) == length && complete;
    return complete ? 1 : 0;
}

int WriteCountedString(const char* text, TFile& file) {
    const size_t count = text != nullptr ? std::strlen(text) : 0;
    // Checked before narrowing to 16 bits, where 65536 would wrap to a length of 0.
    if (count > MAX_COUNTED_LENGTH) return 0;
    const uint16_t length = static_cast<uint16_t>(count);
    uint8_t lengthBytes[COUNTED_LENGTH_BYTES];
    StoreLE16(lengthBytes, length);
    if (file.Write(lengthBytes, COUNTED_LENGTH_BYTES) != static_cast<long>(COUNTED_LENGTH_BYTES))
        return 0;
    if (length != 0 && file.Write(text, length) != length) return 0;
    return 1;
}
