// The PE headers' first fields of an entry, watched as it is decoded.
#include "tools/program_check.h"

#include <cstdio>
#include <cstring>

#include "codec/little_endian.h"

namespace {

constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;

}  // namespace

// Each byte advances seen, including the last one. The first 64 bytes fill head, and on the 64th
// (seen 63) peAt is read from offset 0x3C. Later bytes at peAt or after fill signature, so with
// peAt 0x80 the bytes 0x80 to 0x85 land in signature[0..5]. All count bytes are always accepted.
size_t TProgramSink::Write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i, ++seen) {
        if (seen < DOS_HEADER) {
            head[seen] = bytes[i];
            if (seen == DOS_HEADER - 1) peAt = LoadLE32(head + 0x3C);
        }
        // Where the signature lies inside the DOS header, Verdict takes it from head.
        if (seen >= DOS_HEADER && seen >= peAt && seen - peAt < sizeof signature)
            signature[seen - peAt] = bytes[i];
    }
    return count;
}

std::string TProgramSink::Verdict(bool* program) const {
    *program = false;
    if (seen < DOS_HEADER || head[0] != 'M' || head[1] != 'Z')
        return "not a Windows program (no MZ header)";
    uint8_t pe[sizeof signature];
    // A signature that starts inside the DOS header is split. With peAt 62, pe[0] and pe[1] come
    // from head[62..63], and pe[2..5] come from signature[2..5].
    for (size_t k = 0; k < sizeof pe; ++k) {
        const uint64_t at = peAt + k;
        pe[k] = at < DOS_HEADER ? head[at] : signature[k];
    }
    // peAt > seen is tested first so that seen - peAt cannot wrap. The test needs all six bytes,
    // the Machine field included, and not only the four signature bytes.
    if (peAt > seen || seen - peAt < sizeof pe || std::memcmp(pe, "PE\0\0", 4) != 0) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "not a Windows program (no PE signature at 0x%llX, where its MZ header "
                      "points)",
                      static_cast<unsigned long long>(peAt));
        return text;
    }
    *program = true;
    // The Machine field is the two little-endian bytes right after "PE\0\0".
    const uint16_t machine = LoadLE16(pe + 4);
    if (machine == MACHINE_I386 || machine == MACHINE_AMD64) return "";
    char text[96];
    std::snprintf(text, sizeof text,
                  "a Windows program for another processor (machine 0x%04X) than x86 or x64",
                  machine);
    return text;
}
