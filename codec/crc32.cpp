// CRC-32 by slicing (eight table lookups per eight bytes) or, on x86 processors that have it,
// by folding with carry-less multiplication, chosen at run time.
//
// Folding. A CRC depends only on the message polynomial modulo P (times x^32).
// Four 128-bit accumulators run over the data 64 bytes at a time; each step
// replaces an accumulator A by A's halves multiplied by x^(512+32) and
// x^(512-32) mod P (bit-reflected, as the data is), which is congruent to A
// moved 512 bits further on, and adds the next 16 bytes. The four are then
// folded into one (by x^(128+-32)), and the rest goes 16 bytes at a time.
// What is left, 16 bytes of accumulator and the last 0..15 bytes, is a
// message with the same CRC as the whole, and the table finishes it.
#include "codec/crc32.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define VELTO_CRC_CLMUL 1
#endif

namespace {

using TCrcTable = uint32_t[256];

// TABLE[0] is the byte-at-a-time table; TABLE[k][b] is the register change
// for byte b followed by k zero bytes. Made on the heap before main: stored
// in the program, the 8 KiB would be a third of setup.exe.
const TCrcTable* MakeTables() {
    TCrcTable* table = new TCrcTable[8];
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b;
        for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
        table[0][b] = r;
    }
    for (int k = 1; k < 8; ++k)
        for (int b = 0; b < 256; ++b)
            table[k][b] = (table[k - 1][b] >> 8) ^ table[0][table[k - 1][b] & 0xFF];
    return table;
}

const TCrcTable* const TABLE = MakeTables();

uint32_t Load32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Runs the register (not inverted) over size bytes.
uint32_t SliceBy8(uint32_t reg, const unsigned char* p, size_t size) {
    const TCrcTable* const t = TABLE;
    for (; size >= 8; p += 8, size -= 8) {
        const uint32_t one = Load32(p) ^ reg;
        const uint32_t two = Load32(p + 4);
        reg = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^
              t[4][one >> 24] ^ t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^
              t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
    }
    for (; size > 0; ++p, --size) reg = (reg >> 8) ^ t[0][(reg ^ *p) & 0xFF];
    return reg;
}

#ifdef VELTO_CRC_CLMUL

bool HaveClmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned SSE2 = 1u << 26, PCLMULQDQ = 1u << 1;
    return (edx & SSE2) != 0 && (ecx & PCLMULQDQ) != 0;
}

// Inlined into FoldByClmul only: a 32-bit build passes no vectors between functions.
#define VELTO_CLMUL_INLINE __attribute__((target("sse2,pclmul"), always_inline)) inline

// a's low half times the constant's low half, plus a's high half times its high half.
VELTO_CLMUL_INLINE __m128i Fold(__m128i a, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x00),
                         _mm_clmulepi64_si128(a, constants, 0x11));
}

VELTO_CLMUL_INLINE __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The register over size bytes, size at least 64. force_align_arg_pointer:
// 32-bit callers may come with a stack aligned to 4 bytes only.
__attribute__((target("sse2,pclmul"), force_align_arg_pointer)) uint32_t FoldByClmul(
    uint32_t reg, const unsigned char* p, size_t size) {
    // x^(512+32) and x^(512-32) mod P, x^(128+32) and x^(128-32) mod P,
    // bit-reflected and shifted by one, as the folding above needs them.
    const __m128i by512 = _mm_set_epi32(1, static_cast<int>(0xC6E41596u), 1, 0x54442BD4);
    const __m128i by128 = _mm_set_epi32(0, static_cast<int>(0xCCAA009Eu), 1, 0x751997D0);

    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = _mm_xor_si128(Fold(x0, by512), Load(p));
        x1 = _mm_xor_si128(Fold(x1, by512), Load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, by512), Load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, by512), Load(p + 48));
    }
    __m128i x = _mm_xor_si128(Fold(x0, by128), x1);
    x = _mm_xor_si128(Fold(x, by128), x2);
    x = _mm_xor_si128(Fold(x, by128), x3);
    for (; size >= 16; p += 16, size -= 16) x = _mm_xor_si128(Fold(x, by128), Load(p));

    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return SliceBy8(SliceBy8(0, rest, sizeof rest), p, size);
}

const bool MULTIPLIES = HaveClmul();

#else

const bool MULTIPLIES = false;

#endif

}  // namespace

uint32_t Crc32Portable(uint32_t crc, const void* data, size_t size) {
    return ~SliceBy8(~crc, static_cast<const unsigned char*>(data), size);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
#ifdef VELTO_CRC_CLMUL
    if (MULTIPLIES && size >= 64)
        return ~FoldByClmul(~crc, static_cast<const unsigned char*>(data), size);
#endif
    return Crc32Portable(crc, data, size);
}

bool Crc32Multiplies() { return MULTIPLIES; }
