// Archive bytes for tests, with the real encoder.
#include "tests/support/archive_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "codec/crc32.h"
#include "codec/lzss.h"
#include "container/trailer.h"
#include "platform/filetime.h"

// a is taken by value, so the caller's vector is left alone and the appended copy is returned.
TBytes Cat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TBytes Repeat(const TBytes& unit, size_t times) {
    TBytes out;
    // With times 0 the result is empty; each pass appends one more copy of unit.
    for (size_t i = 0; i < times; ++i) out = Cat(out, unit);
    return out;
}

// n must not exceed bytes.size().
TBytes Prefix(const TBytes& bytes, size_t n) { return TBytes(bytes.begin(), bytes.begin() + n); }

TBytes Text(const std::string& text) { return TBytes(text.begin(), text.end()); }

void PutLE16(TBytes* out, uint16_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void PutLE32(TBytes* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(static_cast<uint8_t>(value >> shift));
}

// Reads bytes at..at+3, lowest first. The top byte is cast to uint32_t before the shift by 24, so
// a byte of 0x80 or more gives a high bit in an unsigned value and does not shift into the sign of
// an int.
uint32_t LoadLE32(const TBytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The flush and rewind let bytes just written through the same stream be read back from the start.
TBytes ReadAll(FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    TBytes out;
    for (int c; (c = std::getc(stream)) != EOF;) out.push_back(static_cast<uint8_t>(c));
    return out;
}

std::string FileBytes(const std::string& path) {
    std::string bytes;
    // A file that cannot be opened gives "", just as an empty file does.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.append(chunk, got);
        std::fclose(f);
    }
    return bytes;
}

TBytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    TBytes out(n);
    // Each byte is the top 8 bits of one 32-bit output of the generator.
    for (auto& b : out) b = static_cast<uint8_t>(gen() >> 24);
    return out;
}

TBytes TextLike(size_t n, uint32_t seed) {
    static const char* const WORDS[] = {"the ",  "codec ",     "ring ",      "match ",
                                        "tree ", "entry ",     "installer ", "SETUP.TMP ",
                                        "\r\n",  "0123456789 "};
    std::mt19937 gen(seed);
    TBytes out;
    while (out.size() < n) {
        const char* word = WORDS[gen() % 10];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    // The last word is usually cut short, so exactly n bytes come back.
    out.resize(n);
    return out;
}

TBytes Runs(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    TBytes out;
    while (out.size() < n) out.insert(out.end(), 1 + gen() % 40, static_cast<uint8_t>(gen() % 4));
    out.resize(n);
    return out;
}

std::string LE16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string LE32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

std::string EntryHeader(uint32_t unpackedSize, uint32_t packedSize, TDosTime time, uint32_t magic) {
    // Each time part gets a full 4-byte field, so the header is 4 + 6*4 + 4 + 4 = 36 bytes. For
    // CHRISTMAS_1995 (date 0x1F98, time 0x63CF), the six fields hold 15 (0x63CF & 0x1F), 30, 12,
    // 24, 12 and 15 (0x1F98 >> 9).
    return LE32(magic) + LE32(time.time & 0x1F) + LE32((time.time >> 5) & 0x3F) +
           LE32(time.time >> 11) + LE32(time.date & 0x1F) + LE32((time.date >> 5) & 0x0F) +
           LE32(time.date >> 9) + LE32(unpackedSize) + LE32(packedSize);
}

// Only the low 16 bits of value are written.
TArchiveBytes& TArchiveBytes::U16(unsigned value) {
    PutLE16(&bytes, static_cast<uint16_t>(value));
    return *this;
}

TArchiveBytes& TArchiveBytes::U32(uint32_t value) {
    PutLE32(&bytes, value);
    return *this;
}

TArchiveBytes& TArchiveBytes::Raw(const TBytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

// The length counts the name's bytes alone; no terminator is added.
TArchiveBytes& TArchiveBytes::Name(const std::string& name) {
    U16(static_cast<unsigned>(name.size()));
    return Raw(Text(name));
}

TArchiveBytes& TArchiveBytes::Header(uint32_t unpackedSize, uint32_t packedSize, uint32_t magic) {
    return Raw(Text(EntryHeader(unpackedSize, packedSize, CHRISTMAS_1995, magic)));
}

// unpackedSize 3 counts the three letters; packedSize 4 counts the flag byte plus the three
// literal bytes.
TArchiveBytes& TArchiveBytes::Abc() { return Header(3, 4).Raw({0x07, 'a', 'b', 'c'}); }

TDosTime MakeDosTime(int year, int month, int day, int hour, int minute, int second) {
    return PackDosTime(TCalendarTime{year, month, day, hour, minute, second}, nullptr);
}

int64_t DosTimeToUtc(TDosTime time) {
    // seconds starts at -1, and LocalToUtc's result is not checked, so the return value is
    // whatever LocalToUtc leaves there.
    int64_t seconds = -1;
    LocalToUtc(UnpackDosTime(time), &seconds);
    return seconds;
}

std::string PackEntry(const std::string& bytes, TDosTime time) {
    // Any failure to make the temporary files, encode or read back aborts the test run, so no
    // caller ever gets a partial entry.
    FILE* input = std::tmpfile();
    FILE* output = std::tmpfile();
    if (!input || !output) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), input);
    std::rewind(input);
    TLZSS codec(0);
    if (!codec.Encode(input, output, time)) std::abort();
    // The output file starts empty, so its position after Encode is the number of bytes written;
    // the rewind then reads them from the start.
    std::string packed(static_cast<size_t>(std::ftell(output)), '\0');
    std::rewind(output);
    if (std::fread(packed.data(), 1, packed.size(), output) != packed.size()) std::abort();
    std::fclose(input);
    std::fclose(output);
    return packed;
}

std::string CountBytes(uint16_t count) { return LE16(count); }

std::string CountedName(const std::string& name) {
    return CountBytes(static_cast<uint16_t>(name.size())) + name;
}

std::string EntryBytes(const TTestEntry& entry) {
    return CountedName(entry.name) + PackEntry(entry.bytes, entry.time);
}

std::string MakeArchive(const std::vector<TTestEntry>& entries) {
    // The count is entries.size() cut to 16 bits, written before any entry.
    std::string archive = CountBytes(static_cast<uint16_t>(entries.size()));
    for (const TTestEntry& entry : entries) archive += EntryBytes(entry);
    return archive;
}

// The per-entry CRCs cover each entry's unpacked bytes, and the archive CRC covers every byte of
// archive (count, names, headers and token streams), but not the trailer itself.
std::string TrailerFor(const std::string& archive, const std::vector<TTestEntry>& entries) {
    std::vector<uint32_t> crcs;
    for (const TTestEntry& entry : entries)
        crcs.push_back(Crc32(0, entry.bytes.data(), entry.bytes.size()));
    std::string trailer(TrailerSize(static_cast<uint32_t>(entries.size())), '\0');
    WriteTrailer(reinterpret_cast<uint8_t*>(trailer.data()), crcs.data(),
                 static_cast<uint16_t>(entries.size()), Crc32(0, archive.data(), archive.size()));
    return trailer;
}

std::string MakeCheckedArchive(const std::vector<TTestEntry>& entries) {
    const std::string archive = MakeArchive(entries);
    // The trailer starts right where the last entry ends, which is the offset the reference
    // readings require before they accept the archive checksum.
    return archive + TrailerFor(archive, entries);
}
