// The encoder's loop, written once: TLZSS::Encode runs it over one stream,
// and velto-pack's parallel encoder runs stretches of it on several threads.
// Internal to the codec and its tools: the codec's contract is codec/lzss.h.
//
// Between two tokens the encoder is fully described by TEncoderState: the
// ring, the match tree, the ring positions s and r, the lookahead length and
// the match found for the lookahead. The same state and the same input
// bytes give the same tokens and the same state after them, whoever runs it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/entry_header.h"  // WriteEntryHeader, FinishEntryHeader
#include "codec/lzss.h"
#include "codec/match_tree.h"

// The encoder between two tokens, over storage its owner provides.
struct TEncoderState {
    uint8_t* text;     // RING_BYTES: the ring and its 17 mirror bytes
    TPackedTree tree;  // the match tree, packed (TPackedTree::BYTES)
    int s;             // oldest position: receives the next input byte
    int r;             // first lookahead byte: the next byte to code
    int len;           // real input bytes in the lookahead; 0 once the entry is done
    int32_t matchPos;  // longest match for the lookahead (position, length)
    int32_t matchLen;
};

// Input bytes through a block of the caller's own, so that a byte costs no
// call into the stream library. Source::Read(buffer, count) fills the block
// and returns how many bytes it got, fewer than count only at the end of the
// input (or on an error); after that the input counts as ended.
template <class Source>
class TBlockInput {
public:
    TBlockInput(Source from, uint8_t* storage) : source(from), block(storage) {}

    // The next byte (0..255), or -1 once the input has ended.
    int Next() {
        if (next == end && !Refill()) return -1;
        return *next++;
    }
    // Bytes handed out so far.
    uint64_t Taken() const { return taken + static_cast<uint64_t>(next - block); }
    Source& From() { return source; }

private:
    bool Refill() {
        if (ended) return false;
        taken += static_cast<uint64_t>(next - block);
        const size_t got = source.Read(block, TLZSS::IO_BLOCK);
        ended = got < TLZSS::IO_BLOCK;
        next = block;
        end = block + got;
        return got != 0;
    }

    Source source;
    uint8_t* block;
    const uint8_t* next = block;
    const uint8_t* end = block;
    uint64_t taken = 0;
    bool ended = false;
};

// A stream read from where it stands, as getc would.
struct TStreamSource {
    FILE* stream;
    size_t Read(uint8_t* buffer, size_t count) { return std::fread(buffer, 1, count, stream); }
};
using TInputBlock = TBlockInput<TStreamSource>;

// The 18 positions before the lookahead and the lookahead's first, inserted
// into the tree as every entry starts.
inline void InsertStartPositions(TEncoderState& state) {
    for (int i = 1; i <= TLZSS::MAX_MATCH; ++i) {
        InsertIntoTree(state.tree, state.text, (state.r - i + TLZSS::RING_SIZE) % TLZSS::RING_SIZE,
                       &state.matchPos, &state.matchLen);
    }
    InsertIntoTree(state.tree, state.text, state.r, &state.matchPos, &state.matchLen);
}

// Starts an entry on a cleared tree: spaces before the first write position,
// up to 18 input bytes in the lookahead, and the 18 positions before it and
// the first one inserted. state.matchPos holds what the codec left (an
// insertion into an empty root keeps it). Returns the bytes read.
template <class Input>
int BeginEntry(TEncoderState& state, Input& in) {
    state.s = 0;
    state.r = TLZSS::FIRST_WRITE_POS;
    std::memset(state.text, ' ', TLZSS::FIRST_WRITE_POS);
    state.len = 0;
    while (state.len < TLZSS::MAX_MATCH) {
        const int c = in.Next();
        if (c < 0) break;
        state.text[state.r + state.len] = static_cast<uint8_t>(c);
        ++state.len;
    }
    state.matchLen = 0;
    if (state.len == 0) return 0;
    InsertStartPositions(state);
    return state.len;
}

// Starts coding an entry in its middle, at input byte `from` (at least
// FIRST_WRITE_POS), on a cleared tree: the ring as a run from the entry's
// start holds it there (the FIRST_WRITE_POS bytes before from, and the
// lookahead), and the same insertions an entry starts with. window holds the
// RING_SIZE input bytes from from - FIRST_WRITE_POS on, of which got were
// there (the input ends after them). The tokens that follow are not those of
// the run from the start until the tree has caught up: the parallel encoder
// codes a stretch ahead of its part and keeps only where the two agree.
inline void ResumeEntry(TEncoderState& state, uint64_t from, const uint8_t* window, size_t got) {
    state.r = static_cast<int>((TLZSS::FIRST_WRITE_POS + from) % TLZSS::RING_SIZE);
    state.s = static_cast<int>(from % TLZSS::RING_SIZE);
    for (size_t i = 0; i < TLZSS::RING_SIZE; ++i) {
        // window[i] is input byte from - FIRST_WRITE_POS + i, which a run from
        // the start keeps at ring position (s + i) mod RING_SIZE.
        state.text[(static_cast<size_t>(state.s) + i) % TLZSS::RING_SIZE] = i < got ? window[i] : 0;
    }
    std::memcpy(state.text + TLZSS::RING_SIZE, state.text, TLZSS::MAX_MATCH - 1);
    const size_t ahead = got > TLZSS::FIRST_WRITE_POS ? got - TLZSS::FIRST_WRITE_POS : 0;
    state.len = static_cast<int>(ahead < TLZSS::MAX_MATCH ? ahead : TLZSS::MAX_MATCH);
    state.matchPos = 0;
    state.matchLen = 0;
    if (state.len != 0) InsertStartPositions(state);
}

// Codes the token at r through out (Literal(byte) or Reference(a, b)), then
// moves past its bytes: each step takes the oldest position out of the tree,
// stores the next input byte there and inserts the new lookahead position;
// once the input has ended the lookahead drains instead. Returns how many
// positions the token covered. Call only while state.len > 0.
template <class Input, class Output>
int CodeToken(TEncoderState& state, Input& in, Output& out) {
    uint8_t* const text = state.text;
    if (state.matchLen > state.len) state.matchLen = state.len;
    if (state.matchLen < TLZSS::MIN_MATCH) {
        state.matchLen = 1;
        out.Literal(text[state.r]);
    } else {
        out.Reference(static_cast<uint8_t>(state.matchPos & 0xFF),
                      static_cast<uint8_t>(((state.matchPos >> 4) & 0xF0) |
                                           (state.matchLen - TLZSS::MIN_MATCH)));
    }
    const int n = state.matchLen;
    int s = state.s;
    int r = state.r;
    int i = 0;
    for (; i < n; ++i) {
        const int x = in.Next();
        if (x < 0) break;
        RemoveFromTree(state.tree, s);
        text[s] = static_cast<uint8_t>(x);
        if (s < TLZSS::MAX_MATCH - 1) text[TLZSS::RING_SIZE + s] = static_cast<uint8_t>(x);
        s = (s + 1) % TLZSS::RING_SIZE;
        r = (r + 1) % TLZSS::RING_SIZE;
        InsertIntoTree(state.tree, text, r, &state.matchPos, &state.matchLen);
    }
    for (; i < n; ++i) {  // the input has ended: the lookahead drains
        RemoveFromTree(state.tree, s);
        s = (s + 1) % TLZSS::RING_SIZE;
        r = (r + 1) % TLZSS::RING_SIZE;
        if (--state.len != 0) InsertIntoTree(state.tree, text, r, &state.matchPos, &state.matchLen);
    }
    state.s = s;
    state.r = r;
    return n;
}

// The token stream, assembled group by group in a block of the caller's own
// (IO_BLOCK bytes) and written in bulk, to a stream or to a function of the
// caller's (velto-pack keeps whole entries in memory): one flag byte and up
// to eight tokens of at most two bytes per group.
class TTokenOutput {
public:
    // Takes the next count bytes of the token stream.
    using TSink = void (*)(void* target, const uint8_t* bytes, size_t count);

    TTokenOutput(FILE* to, uint8_t* storage) : sink(WriteToStream), target(to), buffer(storage) {
        Clear();
    }
    TTokenOutput(TSink to, void* toTarget, uint8_t* storage)
        : sink(to), target(toTarget), buffer(storage) {
        Clear();
    }

    void Literal(uint8_t byte) {
        buffer[flagAt] |= static_cast<uint8_t>(mask);
        buffer[used++] = byte;
        EndToken();
    }
    void Reference(uint8_t a, uint8_t b) {
        buffer[used++] = a;
        buffer[used++] = b;
        EndToken();
    }
    // Writes what is buffered, a short last group included, and returns the
    // token-stream bytes written: the end of the stream.
    uint32_t Finish() {
        if (used - flagAt > 1) {
            counted += static_cast<uint32_t>(used - flagAt);
        } else {
            used = flagAt;  // an empty group is not written
        }
        WriteOut();
        const uint32_t written = counted;
        counted = 0;
        return written;
    }

private:
    static constexpr size_t GROUP_BYTES = 17;

    void EndToken() {
        mask = (mask << 1) & 0xFF;
        if (mask != 0) return;
        // Eight tokens: the group is complete.
        counted += static_cast<uint32_t>(used - flagAt);
        if (TLZSS::IO_BLOCK - used < GROUP_BYTES) WriteOut();
        Clear();
    }
    void Clear() {
        flagAt = used;
        buffer[used++] = 0;
        mask = 1;
    }
    void WriteOut() {
        if (used != 0) sink(target, buffer, used);
        used = 0;
    }
    static void WriteToStream(void* stream, const uint8_t* bytes, size_t count) {
        std::fwrite(bytes, 1, count, static_cast<FILE*>(stream));
    }

    TSink sink;
    void* target;
    uint8_t* buffer;    // IO_BLOCK bytes
    size_t used = 0;    // bytes buffered, the open group's included
    size_t flagAt = 0;  // the open group's flag byte
    unsigned mask = 1;  // flag bit of the next token
    uint32_t counted = 0;
};
