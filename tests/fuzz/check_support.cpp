// Small helpers the checks share.
#include "tests/fuzz/check_support.h"

#include <cstdlib>
#include <fstream>

#include "tests/fuzz/checks.h"
#include "tests/support/scratch_dir.h"

// With mode "rb" the stream does not write into bytes, so casting away const does not change the
// caller's string.
FILE* OpenBytes(const std::string& bytes) {
    // fmemopen refuses an empty buffer on some C libraries.
    FILE* stream = bytes.empty() ? std::fopen("/dev/null", "rb")
                                 : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    // Aborts instead of returning null, so callers need no null check.
    if (stream == nullptr) std::abort();
    return stream;
}

std::string StreamBytes(FILE* stream) {
    // fflush first sends out pending writes, so bytes just written through the stream are in what
    // is read back.
    std::fflush(stream);
    std::rewind(stream);
    std::string bytes;
    char chunk[4096];
    // Reads in 4096-byte chunks until fread gives 0, at end of file or on an error.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        bytes.append(chunk, got);
    return bytes;
}

bool PutFile(const std::string& path, const std::string& bytes) {
    // trunc replaces any earlier contents; empty bytes leave an empty file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream's state after the write: false if opening or writing failed.
    return static_cast<bool>(out);
}

std::string Mismatch(const std::string& what, long long got, long long expected) {
    return what + ": got " + std::to_string(got) + ", expected " + std::to_string(expected);
}

std::string Hex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    // Two digits per byte, high nibble first, separated by spaces: bytes 0x0A 0xFF give "0A FF".
    // Past 64 bytes, " ..." is appended.
    for (size_t i = 0; i < bytes.size() && i < 64; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (i) text += ' ';
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    if (bytes.size() > 64) text += " ...";
    return text;
}

const std::string& ScratchFolder() {
    // Removed with everything in it when the program ends.
    static const TScratchDir dir("velto-check");
    static const std::string path = dir.Path();
    return path;
}
