// The reference reading of archives: a byte array, a ring, and nothing shared with the codec.
#include "tests/support/reference_archive.h"

#include "tests/support/archive_builder.h"

namespace {

// The entry magic, compared with the first four header bytes read little-endian.
constexpr uint32_t MAGIC = 0x00137457;
// Header layout: the magic, six 4-byte time fields at 4..27, unpackedSize at 28 and packedSize at
// 32.
constexpr size_t HEADER = 36;
constexpr unsigned RING = 4096;
// Writing starts 18 bytes before the ring's end, and 18 is the longest reference (15 + 3). The
// 4078 bytes before START start as spaces and the last 18 as zeros.
constexpr unsigned START = 4078;

// Little-endian 32-bit read. The caller guarantees four readable bytes at header[at].
uint32_t Field(const uint8_t* header, size_t at) {
    return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8 |
           static_cast<uint32_t>(header[at + 2]) << 16 |
           static_cast<uint32_t>(header[at + 3]) << 24;
}

}  // namespace

// An empty entry succeeds whatever its packedSize. Otherwise only the byte count matters, so an
// INPUT_END or REFUSED stop with exactly unpackedSize bytes still succeeds.
bool TReferenceExpansion::DecodeSucceeds() const {
    if (stop == TReferenceStop::BAD_MAGIC || headerRead != HEADER) return false;
    if (stop == TReferenceStop::EMPTY_ENTRY) return true;
    return output.size() == unpackedSize;
}

// Stricter than DecodeSucceeds: the stream must end because packedSize was used up, not because
// the data ran out or a byte was refused.
bool TReferenceExpansion::Sound() const {
    if (headerRead != HEADER || stop == TReferenceStop::BAD_MAGIC) return false;
    if (stop == TReferenceStop::EMPTY_ENTRY) return packedSize == 0;
    return stop == TReferenceStop::PACKED_END && tokenRead == packedSize &&
           output.size() == unpackedSize;
}

TReferenceExpansion ReferenceExpand(const uint8_t* data, size_t size, size_t at, size_t refuseAt) {
    TReferenceExpansion e;
    // Requires at <= size. Header bytes past the data stay zero, so Field reads them as zero.
    const size_t available = size - at;
    uint8_t header[HEADER] = {};
    e.headerRead = available < HEADER ? available : HEADER;
    for (size_t i = 0; i < e.headerRead; ++i) header[i] = data[at + i];
    e.magic = Field(header, 0);
    if (e.magic != MAGIC) {
        e.stop = TReferenceStop::BAD_MAGIC;
        // For a bad magic only the magic's bytes count as taken, so ReferenceWalk reads the next
        // name right after them.
        e.headerRead = available < 4 ? available : 4;
        e.consumed = e.headerRead;
        return e;
    }
    // Masks of 5, 6, 5 bits build time, and 5, 4, 7 bits build date. For example, fields 15, 30,
    // 12 give time 15 | 30<<5 | 12<<11.
    const uint32_t widths[6] = {0x1F, 0x3F, 0x1F, 0x1F, 0x0F, 0x7F};
    uint32_t f[6];
    for (int i = 0; i < 6; ++i) f[i] = Field(header, 4 + 4 * i) & widths[i];
    e.time.time = static_cast<uint16_t>(f[0] | f[1] << 5 | f[2] << 11);
    e.time.date = static_cast<uint16_t>(f[3] | f[4] << 5 | f[5] << 9);
    e.unpackedSize = Field(header, 28);
    e.packedSize = Field(header, 32);
    e.consumed = e.headerRead;
    // The token stream is not read at all here, even when packedSize is nonzero. consumed covers
    // the header alone.
    if (e.unpackedSize == 0) {
        e.stop = TReferenceStop::EMPTY_ENTRY;
        return e;
    }

    uint8_t ring[RING];
    for (unsigned i = 0; i < RING; ++i) ring[i] = i < START ? ' ' : 0;
    unsigned w = START;
    size_t next = at + e.headerRead;
    // The next token byte, or -1 when packedSize is used up or the data ends.
    auto fetch = [&]() -> int {
        // packedSize is checked before the data's end, so when both are reached the stop is
        // PACKED_END.
        if (e.tokenRead >= e.packedSize) {
            e.stop = TReferenceStop::PACKED_END;
            return -1;
        }
        if (next >= size) {
            e.stop = TReferenceStop::INPUT_END;
            return -1;
        }
        ++e.tokenRead;
        return data[next++];
    };
    // Appends x, or refuses it (false) at refuseAt.
    auto put = [&](uint8_t x) {
        // refuseAt is an output index. A refused byte is neither appended nor put in the ring.
        if (e.output.size() == refuseAt) {
            e.stop = TReferenceStop::REFUSED;
            return false;
        }
        e.output.push_back(static_cast<char>(x));
        ring[w] = x;
        w = (w + 1) % RING;
        return true;
    };
    for (;;) {
        const int flags = fetch();
        if (flags < 0) break;
        bool stopped = false;
        // Flag bits are taken from the lowest bit up. A set bit is one literal byte, and a clear
        // bit is a 2-byte reference.
        for (int bit = 0; bit < 8 && !stopped; ++bit) {
            if (flags & (1 << bit)) {
                const int x = fetch();
                stopped = x < 0 || !put(static_cast<uint8_t>(x));
                continue;
            }
            const int a = fetch();
            // A reference needs both bytes. If either is missing, fetch has already set the stop
            // reason.
            const int b = a < 0 ? -1 : fetch();
            if (b < 0) {
                stopped = true;
                continue;
            }
            // A 12-bit ring position: a gives the low 8 bits and b's high nibble the top 4. For
            // example, a=0xEE, b=0xFF gives position 0xFEE = 4078 and length 15 + 3 = 18.
            const unsigned position = static_cast<unsigned>(a) | (static_cast<unsigned>(b) >> 4)
                                                                     << 8;
            const unsigned length = (static_cast<unsigned>(b) & 0x0F) + 3;
            // Each put writes the ring before the next read, so a reference reaching up to w
            // repeats the bytes it has just produced.
            for (unsigned k = 0; k < length && !stopped; ++k)
                stopped = !put(ring[(position + k) % RING]);
        }
        if (stopped) break;
    }
    // A flag byte read at the very end, with no tokens after it, still counts in tokenRead.
    e.consumed = e.headerRead + e.tokenRead;
    return e;
}

// A 17-byte group is one flag byte and eight 18-byte references, giving 144. A partial group gives
// 18 per whole reference plus 1 for an odd byte left. For example, 3 bytes give 18 and 4 bytes
// give 19.
uint64_t MaxExpansion(uint64_t tokenBytes) {
    const uint64_t groups = tokenBytes / 17;
    const uint64_t rest = tokenBytes % 17;
    const uint64_t last = rest == 0 ? 0 : 18 * ((rest - 1) / 2) + (rest - 1) % 2;
    return 144 * groups + last;
}

TReferenceArchive ReferenceWalk(const std::string& archive) {
    TReferenceArchive walk;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(archive.data());
    const size_t size = archive.size();
    size_t at = 0;
    if (size >= 2) {
        walk.countComplete = true;
        const int raw = data[0] | data[1] << 8;
        // Read as signed 16-bit, so FF FF is -1. Any count of 0 or less runs no entries.
        walk.count = raw >= 0x8000 ? raw - 0x10000 : raw;
        at = 2;
    } else {
        at = size;
    }
    for (int i = 0; i < walk.count; ++i) {
        TReferenceEntry entry;
        entry.offset = at;
        size_t length = 0;
        // at never exceeds size, so size - at cannot wrap.
        bool complete = size - at >= 2;
        if (complete) length = data[at] | data[at + 1] << 8;
        at = complete ? at + 2 : size;
        // The name is clamped to the bytes left. A shortfall makes the entry incomplete.
        const size_t present = size - at < length ? size - at : length;
        complete = complete && present == length;
        std::string raw(reinterpret_cast<const char*>(data + at), present);
        at += present;
        // find returns npos when there is no zero byte, and substr then keeps the whole name.
        entry.name = raw.substr(0, raw.find('\0'));
        entry.nameComplete = complete;
        entry.headerOffset = at;
        if (complete) {
            entry.data = ReferenceExpand(data, size, at);
            at += entry.data.consumed;
        }
        entry.end = at;
        walk.entries.push_back(entry);
        // Only a cut name or name length ends the walk early. Expansion faults do not.
        if (!complete) break;
    }
    return walk;
}

// The reflected CRC-32 (polynomial EDB88320), starting from all ones and complemented at the end.
uint32_t ReferenceCrc32(const std::string& bytes) {
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

namespace {

// Little-endian, built from the highest byte down. The caller guarantees bytes[at..at+3] exist.
uint32_t Field32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

TReferenceTrailer ReferenceTrailer(const std::string& archive) {
    TReferenceTrailer t;
    const size_t size = archive.size();
    t.kind = TReferenceTrailerKind::BROKEN;
    // The entries, names and headers alone, to where the last one ends.
    if (size < 2) return t;
    const auto byte = [&archive](size_t at) { return static_cast<uint8_t>(archive[at]); };
    const int raw = byte(0) | byte(1) << 8;
    // Negative counts count as no entries here.
    const int count = raw >= 0x8000 ? 0 : raw;
    size_t at = 2;
    for (int i = 0; i < count; ++i) {
        if (size - at < 2) return t;
        const size_t length = byte(at) | byte(at + 1) << 8;
        at += 2;
        // The whole name and header must be present before the magic and sizes are read.
        if (size - at < length + HEADER) return t;
        at += length;
        if (Field32(archive, at) != MAGIC) return t;
        const uint32_t unpacked = Field32(archive, at + 28);
        const uint32_t packed = Field32(archive, at + 32);
        at += HEADER;
        // Empty entries carry no token bytes, whatever packedSize says, as in ReferenceExpand's
        // EMPTY_ENTRY.
        const size_t tokens = unpacked == 0 ? 0 : packed;
        if (size - at < tokens) return t;
        at += tokens;
    }
    t.offset = at;
    if (at == size) {
        t.kind = TReferenceTrailerKind::NONE;
        return t;
    }
    // Then exactly one trailer, or the archive is damaged.
    t.kind = TReferenceTrailerKind::DAMAGED;
    const std::string trailer = archive.substr(at);
    const size_t length = trailer.size();
    // Layout: "VCRC", version, count, count entry CRCs, the archive CRC, total length, the CRC of
    // all before it, then "vcrc". With no entries that is 4+2+2+4+4+4+4 = 24 bytes.
    if (length < 24 || trailer.compare(0, 4, "VCRC") != 0 ||
        trailer.compare(length - 4, 4, "vcrc") != 0 || Field32(trailer, length - 12) != length ||
        Field32(trailer, length - 8) != ReferenceCrc32(trailer.substr(0, length - 8)))
        return t;
    const unsigned version = byte(at + 4) | byte(at + 5) << 8;
    const unsigned stored = byte(at + 6) | byte(at + 7) << 8;
    // A later version still needs sound framing, but its body is not parsed.
    if (version != 1) {
        t.kind = TReferenceTrailerKind::LATER;
        return t;
    }
    // For example, 4 entries need exactly 40 bytes.
    if (24 + 4 * stored != length || stored != static_cast<unsigned>(count)) return t;
    for (unsigned i = 0; i < stored; ++i) t.entryCrcs.push_back(Field32(trailer, 8 + 4 * i));
    t.archiveCrc = Field32(trailer, 8 + 4 * stored);
    t.kind = TReferenceTrailerKind::SOUND;
    return t;
}

std::string TokensEndingIn(const std::string& tail, std::string* output) {
    // Tries each of tail's first nine bytes as the flag byte it must start parsing from.
    for (size_t start = 0; start <= 8 && start < tail.size(); ++start) {
        // One group of literals: filler, then the first `start` bytes of tail.
        std::string tokens(1, '\xFF');
        // The 0xFF flag makes eight literals. Letters fill 8 - start of them and tail's first
        // start bytes fill the rest. For example, with start=3 the letters are 'd'..'h', then
        // tail[0..2] follow, and tail[3] is the next flag.
        for (size_t i = start; i < 8; ++i) tokens += static_cast<char>('a' + i);
        tokens += tail;
        // Does tail parse from tail[start] as a flag byte to its very end?
        size_t at = 1 + 8;
        bool clean = true;
        while (at < tokens.size() && clean) {
            const uint8_t flags = static_cast<uint8_t>(tokens[at++]);
            // A group cut short at the stream's end is accepted. Only a reference missing its
            // second byte fails.
            for (int bit = 0; bit < 8 && at < tokens.size(); ++bit) {
                const size_t size = (flags >> bit & 1) != 0 ? 1 : 2;
                if (tokens.size() - at < size) clean = false;
                at += size;
            }
        }
        if (!clean) continue;
        // An unpackedSize of 0xFFFFFFFF keeps the expansion from being empty, so it runs until
        // packedSize is used up.
        const std::string entry =
            EntryHeader(0xFFFFFFFF, static_cast<uint32_t>(tokens.size()), JULY_2001) + tokens;
        const TReferenceExpansion e =
            ReferenceExpand(reinterpret_cast<const uint8_t*>(entry.data()), entry.size(), 0);
        *output = e.output;
        return tokens;
    }
    return "";
}

std::string SoundLookingTrailer(uint16_t count, uint32_t seed) {
    std::string trailer = "VCRC" + LE16(1) + LE16(count);
    // count + 1 values: one per entry, then the archive CRC.
    for (unsigned i = 0; i <= count; ++i) {  // the entry CRCs and the archive CRC
        seed = seed * 1103515245u + 12345u;
        trailer += LE32(seed);
    }
    // This matches the total length, 24 + 4*count, that ReferenceTrailer checks.
    trailer += LE32(24 + 4u * count);
    // The CRC covers every byte so far and is appended before the closing "vcrc".
    trailer += LE32(ReferenceCrc32(trailer)) + "vcrc";
    return trailer;
}

std::string ArchiveEndingIn(const std::vector<TTestEntry>& first, const std::string& lastName,
                            const std::string& tail, bool checked, std::string* lastOutput) {
    const std::string tokens = TokensEndingIn(tail, lastOutput);
    if (tokens.empty()) return "";
    std::string archive = CountBytes(static_cast<uint16_t>(first.size() + 1));
    for (const TTestEntry& entry : first) archive += EntryBytes(entry);
    // The last header's unpackedSize is the decoded length, so the entry expands soundly.
    archive += CountedName(lastName) +
               EntryHeader(static_cast<uint32_t>(lastOutput->size()),
                           static_cast<uint32_t>(tokens.size()), JULY_2001) +
               tokens;
    if (!checked) return archive;
    std::vector<TTestEntry> all = first;
    all.push_back({lastName, *lastOutput, JULY_2001});
    // The trailer covers every entry, the last one with the bytes it decodes to.
    return archive + TrailerFor(archive, all);
}
