// The decoder: Expand reads one entry into a sink; Decode puts it into a file.
//
// The one decoder core works on two buffers of the codec's own. Token bytes
// come from the input through a block, never more than packedSize of them,
// so the input stays exactly at the entry's end. Output goes into a linear
// window that keeps the last 4096 bytes before the next output byte; a ring
// position is found there by its distance back from the write position, and
// the sink receives the window's new bytes in blocks. Whole groups are
// decoded without bounds checks while the block holds a full group and the
// window room for eight longest references; everything else, including every
// stop, goes one token at a time with the checks of a per-byte reader.
#include <cstring>

#include "codec/crc32.h"
#include "codec/entry_header.h"
#include "codec/little_endian.h"
#include "codec/lzss.h"
#include "codec/stream_io.h"

namespace {

// Decode's sink: the bytes go to the output stream; with progress enabled
// one at a time, each followed by its Progress call. After each block the
// codec's Continue decides whether the expansion goes on.
class TStreamSink final : public TEntrySink {
public:
    TStreamSink(TLZSS& owner, FILE* to) : codec(owner), output(to) {}

    bool Put(uint8_t byte) override { return Write(&byte, 1) == 1; }

    size_t Write(const uint8_t* bytes, size_t count) override {
        if (codec.progressEnabled == 0) {
            std::fwrite(bytes, 1, count, output);  // write errors show in the file's length
        } else {
            for (size_t i = 0; i < count; ++i) {
                std::putc(bytes[i], output);
                codec.Progress(codec.outputCount, codec.unpackedSize);
                ++codec.outputCount;
            }
        }
        return codec.Continue() ? count : 0;
    }

private:
    TLZSS& codec;
    FILE* output;
};

static_assert(2 * TLZSS::IO_BLOCK + TLZSS::RING_SIZE + 64 <= TLZSS::IO_BUFFER_BYTES,
              "the token block and the output window fit");

constexpr unsigned RING_MASK = TLZSS::RING_SIZE - 1;
constexpr size_t GROUP_BYTES = 17;  // flag byte and eight two-byte references
constexpr size_t GROUP_OUTPUT = 8 * TLZSS::MAX_MATCH;

// Appends the count (3..18) bytes that start distance (1..4096) bytes back
// from out, byte by byte in effect: a reference may overlap its own output.
// Writes up to 24 bytes; those past count are overwritten later.
inline void CopyReference(uint8_t* out, size_t distance, unsigned count) {
    const uint8_t* from = out - distance;
    if (distance >= 8) {
        // Each 8-byte piece reads only bytes that are already in place.
        uint64_t piece;
        std::memcpy(&piece, from, 8);
        std::memcpy(out, &piece, 8);
        std::memcpy(&piece, from + 8, 8);
        std::memcpy(out + 8, &piece, 8);
        std::memcpy(&piece, from + 16, 8);
        std::memcpy(out + 16, &piece, 8);
    } else if (distance == 1) {
        std::memset(out, out[-1], count);
    } else {
        for (unsigned k = 0; k < count; ++k) out[k] = from[k];
    }
}

// Number of bytes the reference bytes a, b yield.
inline unsigned ReferenceLength(uint8_t b) { return (b & 0x0Fu) + TLZSS::MIN_MATCH; }

// Expands the reference whose two bytes are at token to out, where write is
// the ring position of out (low 12 bits); returns how many bytes it made.
inline unsigned ExpandReference(const uint8_t* token, uint8_t* out, unsigned write) {
    const unsigned position = token[0] | (token[1] & 0xF0u) << 4;
    const unsigned count = ReferenceLength(token[1]);
    CopyReference(out, ((write - position - 1) & RING_MASK) + 1, count);
    return count;
}

// The decoder core: the state of one expansion and the steps that move it.
class TExpansion {
public:
    TExpansion(TLZSS& owner, FILE* from, TEntrySink& to, TEntryInfo& result, uint8_t* buffer,
               bool tokenByToken)
        : codec(owner),
          input(from),
          sink(to),
          info(result),
          byTokens(tokenByToken),
          block(buffer),
          next(buffer),
          end(buffer),
          window(buffer + TLZSS::IO_BLOCK),
          windowEnd(window + TLZSS::RING_SIZE + TLZSS::IO_BLOCK),
          out(window + TLZSS::RING_SIZE),
          flushed(out),
          chunkStart(buffer) {
        // The history before the first byte, oldest first: ring positions
        // 4078..4095 (zeros, so that a malformed reference to a position not
        // yet written yields zeros whatever an earlier entry left there),
        // then 0..4077, the spaces.
        std::memset(window, 0, TLZSS::RING_SIZE - TLZSS::FIRST_WRITE_POS);
        std::memset(window + TLZSS::RING_SIZE - TLZSS::FIRST_WRITE_POS, ' ',
                    TLZSS::FIRST_WRITE_POS);
    }

    // Decodes until a stop; returns false when the sink refused.
    bool Run();

private:
    bool Ensure(size_t count);           // at least count token bytes at next, or false at a stop
    bool Refill();                       // more token bytes into the block, or false at a stop
    bool Flush();                        // new window bytes to the sink; false when it refused
    void DecodeGroups();                 // whole groups while block and window allow
    void LocateRefusal(uint64_t taken);  // input position of the token the sink refused

    TLZSS& codec;
    FILE* input;
    TEntrySink& sink;
    TEntryInfo& info;
    const bool byTokens;

    uint8_t* const block;  // token bytes read from input: [block, end)
    const uint8_t* next;   // next token byte to decode
    const uint8_t* end;
    uint32_t blockBase = 0;  // token-stream offset of block[0]
    uint32_t fetched = 0;    // token bytes read from the input so far
    bool inputEnded = false;

    uint8_t* const window;  // 4096 bytes of history, then new output
    uint8_t* const windowEnd;
    uint8_t* out;                             // next output byte
    uint8_t* flushed;                         // first byte not yet given to the sink
    unsigned write = TLZSS::FIRST_WRITE_POS;  // ring write position (low 12 bits)
    unsigned flags = 0;  // flag byte in bits 0-7; one-bits above it count the group's tokens

    // Where the tokens behind the bytes not yet given to the sink start, for
    // finding the token of a refused byte.
    const uint8_t* chunkStart;
    unsigned chunkFlags = 0;
};

bool TExpansion::Refill() {
    if (!Flush()) return false;
    const size_t kept = static_cast<size_t>(end - next);
    std::memmove(block, next, kept);
    blockBase += static_cast<uint32_t>(next - block);
    next = chunkStart = block;
    end = block + kept;
    const uint32_t left = codec.packedSize - fetched;
    if (left == 0) {
        info.stop = TExpandStop::PACKED_END;
        return false;
    }
    size_t got = 0;
    if (byTokens) {
        const int c = std::getc(input);
        if (c != EOF) {
            block[kept] = static_cast<uint8_t>(c);
            got = 1;
        }
    } else if (!inputEnded) {
        size_t want = TLZSS::IO_BLOCK - kept;
        if (want > left) want = left;
        got = std::fread(block + kept, 1, want, input);
        inputEnded = got < want;
    }
    if (got == 0) {
        info.stop = TExpandStop::INPUT_END;
        return false;
    }
    if (codec.checksumming != 0) codec.inputCrc = Crc32(codec.inputCrc, block + kept, got);
    fetched += static_cast<uint32_t>(got);
    codec.packedRead = fetched;
    end += got;
    return true;
}

bool TExpansion::Ensure(size_t count) {
    while (static_cast<size_t>(end - next) < count) {
        if (!Refill()) return false;
    }
    return true;
}

bool TExpansion::Flush() {
    if (out != flushed) {
        const size_t count = static_cast<size_t>(out - flushed);
        const size_t taken = sink.Write(flushed, count);
        if (codec.checksumming != 0) codec.outputCrc = Crc32(codec.outputCrc, flushed, taken);
        info.produced += taken;
        if (taken < count) {
            LocateRefusal(taken);
            info.stop = TExpandStop::SINK_REFUSED;
            return false;
        }
        flushed = out;
    }
    chunkStart = next;
    chunkFlags = flags;
    codec.packedRead = blockBase + static_cast<uint32_t>(next - block);
    return true;
}

void TExpansion::LocateRefusal(uint64_t taken) {
    // Walk the chunk's tokens again up to the one that made byte `taken`:
    // a per-byte reader stops right after fetching that token.
    const uint8_t* p = chunkStart;
    unsigned bits = chunkFlags;
    uint64_t made = 0;
    while (made <= taken) {
        bits >>= 1;
        if ((bits & 0x100) == 0) bits = *p++ | 0xFF00u;
        if ((bits & 1) != 0) {
            ++p;
            ++made;
        } else {
            made += ReferenceLength(p[1]);
            p += 2;
        }
    }
    const uint32_t tokenRead = blockBase + static_cast<uint32_t>(p - block);
    codec.packedRead = tokenRead;
    if (fetched > tokenRead) {
        // Bytes read ahead go back to the input (a regular file: it can seek).
        StreamSeek(input, -static_cast<int64_t>(fetched - tokenRead), SEEK_CUR);
        fetched = tokenRead;
    }
}

void TExpansion::DecodeGroups() {
    const uint8_t* in = next;
    uint8_t* to = out;
    unsigned ring = write;
    while (static_cast<size_t>(end - in) >= GROUP_BYTES &&
           static_cast<size_t>(windowEnd - to) >= GROUP_OUTPUT) {
        unsigned bits = *in++;
        if (bits == 0xFF) {  // eight literals, common in data that does not repeat
            std::memcpy(to, in, 8);
            in += 8;
            to += 8;
            ring += 8;
            continue;
        }
        // Runs of literals are copied eight bytes at a time (a run ends at
        // the first zero bit, which is there at the latest above the last
        // token), each reference on its own.
        unsigned left = 8;
        for (;;) {
            const unsigned literals = static_cast<unsigned>(__builtin_ctz(~bits));
            std::memcpy(to, in, 8);
            in += literals;
            to += literals;
            ring += literals;
            bits >>= literals;
            left -= literals;
            if (left == 0) break;
            const unsigned count = ExpandReference(in, to, ring);
            in += 2;
            to += count;
            ring += count;
            bits >>= 1;
            if (--left == 0) break;
        }
    }
    next = in;
    out = to;
    write = ring;
}

bool TExpansion::Run() {
    for (;;) {
        // A whole group at a time where nothing can run out; flags stays as
        // it is, at a group boundary.
        if (!byTokens && (flags & 0x200) == 0) DecodeGroups();

        // One token with every check: make room, then take the flag byte (when
        // the group is done) and the token's bytes, or stop.
        if (windowEnd - out < TLZSS::MAX_MATCH) {
            if (!Flush()) return false;
            std::memmove(window, out - TLZSS::RING_SIZE, TLZSS::RING_SIZE);
            out = flushed = window + TLZSS::RING_SIZE;
        }
        unsigned bits = flags >> 1;
        size_t flagBytes = 0;
        if ((bits & 0x100) == 0) {
            if (!Ensure(1)) break;
            bits = *next | 0xFF00u;
            flagBytes = 1;
        }
        if (!Ensure(flagBytes + ((bits & 1) != 0 ? 1 : 2))) break;
        flags = bits;
        next += flagBytes;
        if ((bits & 1) != 0) {
            *out++ = *next++;
            ++write;
        } else {
            const unsigned count = ExpandReference(next, out, write);
            next += 2;
            out += count;
            write += count;
        }
        if (byTokens && !Flush()) return false;
    }
    if (info.stop == TExpandStop::SINK_REFUSED) return false;
    // A stop for want of input: what was decoded still goes to the sink, and
    // the failed fetch counts, as with a per-byte reader.
    if (!Flush()) return false;
    codec.packedRead = fetched + 1;
    return true;
}

}  // namespace

size_t TEntrySink::Write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!Put(bytes[i])) return i;
    }
    return count;
}

int TLZSS::Expand(FILE* input, TEntrySink& sink, TEntryInfo* infoOut) {
    TEntryInfo info;
    packedRead = 0;
    int result = 0;
    if (input != nullptr) {
        result = ExpandEntry(input, sink, info, !IsRegularFile(input));
    }
    info.inputRead = info.headerRead + info.tokenRead;
    if (infoOut != nullptr) *infoOut = info;
    return result;
}

int TLZSS::ExpandEntry(FILE* input, TEntrySink& sink, TEntryInfo& info, bool byTokens) {
    uint8_t header[HEADER_SIZE] = {};
    info.headerRead = ReadBytes(input, header, 4);
    info.magic = LoadLE32(header);
    if (info.magic != ENTRY_MAGIC) {
        info.stop = TExpandStop::BAD_MAGIC;
        return 0;
    }
    // Header bytes missing at the end of the input count as zero.
    info.headerRead += ReadBytes(input, header + 4, HEADER_SIZE - 4);
    if (checksumming != 0) inputCrc = Crc32(inputCrc, header, info.headerRead);
    const TEntryHeader fields = LoadEntryHeader(header);
    info.time = fields.time;
    unpackedSize = info.unpackedSize = fields.unpackedSize;
    packedSize = info.packedSize = fields.packedSize;
    if (unpackedSize == 0) {
        info.stop = TExpandStop::EMPTY_ENTRY;
        return info.Complete() ? 1 : 0;
    }

    TExpansion expansion(*this, input, sink, info, ioBuffer, byTokens);
    const bool taken = expansion.Run();
    info.tokenRead = info.stop == TExpandStop::SINK_REFUSED ? packedRead : packedRead - 1;
    return taken && info.Complete() ? 1 : 0;
}

int TLZSS::Decode(FILE* input, FILE* output) {
    packedRead = 0;
    outputCount = 0;
    if (input == nullptr || output == nullptr) return 0;

    TStreamSink sink(*this, output);
    TEntryInfo info;
    // Progress must see each byte written before the next token is fetched.
    ExpandEntry(input, sink, info, progressEnabled != 0 || !IsRegularFile(input));
    if (info.stop == TExpandStop::BAD_MAGIC) return 0;
    // A header cut short is no entry, whatever its missing bytes would have said.
    const bool wholeHeader = info.headerRead == HEADER_SIZE;
    if (info.stop == TExpandStop::EMPTY_ENTRY) return wholeHeader ? 1 : 0;

    // The completion works on the object's own output file; should a caller
    // have none open, on the stream it passed (never on a null stream).
    FILE* target = outputFile != nullptr ? outputFile : output;
    std::fflush(target);
    StreamSeek(target, 0, SEEK_END);
    const int64_t length = StreamTell(target);
    int64_t seconds = 0;
    if (LocalToUtc(UnpackDosTime(info.time), &seconds)) SetStreamModTime(target, seconds);
    return wholeHeader && length == static_cast<int64_t>(unpackedSize) ? 1 : 0;
}
