// TLZSS::Encode: the token streams it writes, the times it gives entries, and its loop against
// a plain model of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/unit/codec_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Encoder token streams

struct EncoderCase {
    const char* what;
    TBytes input;
    uint32_t packedSize;
    TBytes tokens;  // the bytes after the 36-byte header
};

const EncoderCase ENCODER_CASES[] = {
    // nothing to code: the header alone
    {"empty", {}, 0, {}},
    // flag 07: three literals
    {"abc", Text("abc"), 4, {0x07, 'a', 'b', 'c'}},
    // literal 'a', then Position 4078 Length 9 (overlapping its own output)
    {"ten a", TBytes(10, 'a'), 4, {0x01, 'a', 0xEE, 0xF6}},
    // three literals, then Position 4078 Length 9
    {"abc four times", Repeat(Text("abc"), 4), 6, {0x07, 'a', 'b', 'c', 0xEE, 0xF6}},
    // eight literals fill one group, written inside the loop; no second group
    {"eight letters", Text("abcdefgh"), 9, {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
    // a full group, then a group of one literal
    {"nine letters",
     Text("abcdefghi"),
     11,
     {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}},
    // literal, Length 18 at 4078, Length 18 at 0, Length 3 at 4
    {"forty a", TBytes(40, 'a'), 8, {0x01, 'a', 0xEE, 0xFF, 0x00, 0x0F, 0x04, 0x00}},
    // Position 4077 Length 3: three spaces from the initial fill (first match found wins)
    {"three spaces", TBytes(3, ' '), 3, {0x00, 0xED, 0xF0}},
};

TEST_F(CodecTest, EncoderWritesTheKnownTokenStreams) {
    for (const auto& c : ENCODER_CASES) {
        SCOPED_TRACE(c.what);
        const TBytes entry = EncodeFresh(c.input);
        ASSERT_EQ(entry.size(), 36 + c.tokens.size());
        EXPECT_EQ(LoadLE32(entry, 28), c.input.size());
        EXPECT_EQ(LoadLE32(entry, 32), c.packedSize);
        EXPECT_EQ(TBytes(entry.begin(), entry.begin() + 36),
                  Header(static_cast<uint32_t>(c.input.size()), c.packedSize));
        EXPECT_EQ(TBytes(entry.begin() + 36, entry.end()), c.tokens);

        TLZSS codec(0);
        const Decoded d = DecodeWith(codec, entry);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.output, c.input);
        EXPECT_EQ(d.inputPosition, static_cast<long>(entry.size()));
    }
}

TEST_F(CodecTest, EncoderWritesTheWorkedExampleWithItsTime) {
    const TBytes expected = {
        0x57, 0x74, 0x13, 0x00,  // magic
        0x0F, 0x00, 0x00, 0x00,  // 30 seconds / 2
        0x1E, 0x00, 0x00, 0x00,  // 30 minutes
        0x0C, 0x00, 0x00, 0x00,  // 12 hours
        0x18, 0x00, 0x00, 0x00,  // day 24
        0x0C, 0x00, 0x00, 0x00,  // December
        0x0F, 0x00, 0x00, 0x00,  // 1995 - 1980
        0x03, 0x00, 0x00, 0x00,  // unpackedSize
        0x04, 0x00, 0x00, 0x00,  // packedSize
        0x07, 0x61, 0x62, 0x63,  // three literals: abc
    };
    TDosTime time = PackDosTime(TCalendarTime{1995, 12, 24, 12, 30, 30}, nullptr);
    EXPECT_EQ(EncodeFresh(Text("abc"), time), expected);
}

TEST_F(CodecTest, EncodeReportsSizesAndLeavesOutputAtTheEnd) {
    TLZSS codec(0);
    FILE* in = dir.WithBytes(Repeat(Text("abc"), 4));
    FILE* out = dir.WithBytes(Text("prefix"));
    std::fseek(out, 0, SEEK_END);
    ASSERT_EQ(codec.Encode(in, out, JULY_2001), 1);
    EXPECT_EQ(codec.unpackedSize, 12u);
    EXPECT_EQ(codec.packedSize, 6u);
    EXPECT_EQ(std::ftell(out), 6 + 36 + 6);
    std::fclose(in);
    std::fclose(out);
}

TEST_F(CodecTest, EncodeWithANullStreamWritesNothing) {
    TLZSS codec(0);
    FILE* file = dir.WithBytes(Text("data"));
    codec.unpackedSize = 7;
    codec.packedSize = 7;
    EXPECT_EQ(codec.Encode(nullptr, file), 0);
    EXPECT_EQ(codec.unpackedSize, 0u);
    EXPECT_EQ(codec.packedSize, 0u);
    EXPECT_EQ(codec.Encode(file, nullptr, JULY_2001), 0);
    EXPECT_EQ(std::ftell(file), 0);
    EXPECT_EQ(ReadAll(file), Text("data"));
    std::fclose(file);
}

// Inputs under 35 bytes compare ring bytes beyond the input that no earlier
// step of this Encode has written; what is left there must not matter.
TEST_F(CodecTest, ShortInputsEncodeAsOnAFreshObjectWhateverCameBefore) {
    const TBytes inputs[] = {
        Text("a"),
        TBytes(34, 0x00),      // zeros match the cleared ring tail
        TBytes(20, ' '),       // spaces match the initial fill
        Text("abababababab"),  // many equally long matches
        TBytes(30, 0xFF),      // matches whatever the history left
        Cat(TBytes(10, 0), TBytes(10, 0xFF)),
    };
    const TBytes history = RandomBytes(5000, 7);
    for (const TBytes& input : inputs) {
        SCOPED_TRACE(input.size());
        const TBytes fresh = EncodeFresh(input);

        TLZSS afterEncode(0);
        EncodeWith(afterEncode, Cat(history, TBytes(100, 0xFF)));
        EXPECT_EQ(EncodeWith(afterEncode, input), fresh);

        TLZSS afterDecode(0);
        DecodeWith(afterDecode, EncodeFresh(Cat(TBytes(4200, 0xFF), history)));
        EXPECT_EQ(EncodeWith(afterDecode, input), fresh);

        TLZSS scribbled(0);
        std::memset(scribbled.ring, 0xFF, TLZSS::RING_BYTES);
        EXPECT_EQ(EncodeWith(scribbled, input), fresh);
    }
}

// The header Encode writes for "abc" in a file last written at the local time when.
TBytes HeaderForFileDated(TScratchDir& dir, const TCalendarTime& when) {
    int64_t seconds = 0;
    EXPECT_TRUE(LocalToUtc(when, &seconds));
    FILE* in = dir.WithBytes(Text("abc"));
    EXPECT_TRUE(SetStreamModTime(in, seconds));
    FILE* out = dir.WithBytes({});
    TLZSS codec(0);
    EXPECT_EQ(codec.Encode(in, out), 1);
    const TBytes entry = ReadAll(out);
    std::fclose(in);
    std::fclose(out);
    if (entry.size() < 36) return entry;  // no header: the comparison shows it
    return TBytes(entry.begin(), entry.begin() + 36);
}

TEST_F(CodecTest, EncodeTakesTheTimeOfTheInputFile) {
    const TCalendarTime when{2003, 4, 5, 6, 7, 8};
    EXPECT_EQ(HeaderForFileDated(dir, when), Header(3, 4, PackDosTime(when, nullptr)));
}

TEST_F(CodecTest, EncodeClampsAnInputFileTimeBefore1980) {
    // 1980-01-01 00:00:00: day 1, month 1, all else 0
    EXPECT_EQ(HeaderForFileDated(dir, TCalendarTime{1975, 6, 1, 12, 0, 0}),
              Header(3, 4, TDosTime{0x21, 0}));
}

TEST_F(CodecTest, EncodeGivesAStreamWithoutAFileTheTime1980) {
    FILE* in = PipeHolding(Text("abc"));
    ASSERT_NE(in, nullptr);
    FILE* out = dir.WithBytes({});
    TLZSS codec(0);
    ASSERT_EQ(codec.Encode(in, out), 1);
    const TBytes entry = ReadAll(out);
    EXPECT_EQ(entry, Cat(Header(3, 4, TDosTime{0x21, 0}), {0x07, 'a', 'b', 'c'}));
    std::fclose(in);
    std::fclose(out);
}

#ifndef _WIN32
// (POSIX only: the Windows runtime reports positions on pipes.)
TEST_F(CodecTest, EncodeIntoAStreamThatCannotSeekAppendsNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* out = fdopen(fds[1], "wb");
    FILE* in = dir.WithBytes(Text("abc"));
    TLZSS codec(0);
    EXPECT_EQ(codec.Encode(in, out, JULY_2001), 1);
    std::fclose(out);
    FILE* written = fdopen(fds[0], "rb");
    TBytes entry;
    for (int c; (c = std::getc(written)) != EOF;) entry.push_back(static_cast<uint8_t>(c));
    // the sizes stay the zero placeholders; nothing follows the tokens
    EXPECT_EQ(entry, Cat(Header(0, 0), {0x07, 'a', 'b', 'c'}));
    std::fclose(written);
    std::fclose(in);
}
#endif

// ---------------------------------------------------------------------------
// Pinned token streams, and the encoder's loop against a plain model

// FNV-1a, 64 bits: a fingerprint of an entry's bytes.
uint64_t Fingerprint(const TBytes& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

struct PinnedCase {
    const char* what;
    TBytes input;
    uint32_t packedSize;
    uint64_t fingerprint;  // of the whole entry, made with the time JULY_2001
};

// Entries as the encoder has always written them. A change that picks other
// matches (another tie-break, another walk of the tree) fails here even when
// its entries still decode.
const PinnedCase PINNED_CASES[] = {
    {"RandomBytes 35", RandomBytes(35, 11), 40u, 0xfca4e503062cb16eull},
    {"RandomBytes 4200", RandomBytes(4200, 11), 4725u, 0xe4e549ef9738eb55ull},
    {"RandomBytes 40000", RandomBytes(40000, 11), 44990u, 0x32794c5440d1915aull},
    {"RandomBytes 300000", RandomBytes(300000, 11), 337418u, 0x8b4c577fa43aa2c3ull},
    {"TextLike 35", TextLike(35, 11), 40u, 0x69c1cf5199561d7cull},
    {"TextLike 4200", TextLike(4200, 11), 796u, 0x206f277346a39e75ull},
    {"TextLike 40000", TextLike(40000, 11), 6137u, 0x4c8b4a05b02cc3aaull},
    {"TextLike 300000", TextLike(300000, 11), 44777u, 0xd30ab9730844ee49ull},
    {"Runs 35", Runs(35, 11), 6u, 0x07ff6bc17f1fbcadull},
    {"Runs 4200", Runs(4200, 11), 528u, 0xe692e213b3944790ull},
    {"Runs 40000", Runs(40000, 11), 4866u, 0x489e5c97183d9e07ull},
    {"Runs 300000", Runs(300000, 11), 36406u, 0x8c0e270fd4e1ebb8ull},
};

TEST_F(CodecTest, EncoderKeepsItsTokenStreams) {
    for (const auto& c : PINNED_CASES) {
        SCOPED_TRACE(c.what);
        const TBytes entry = EncodeFresh(c.input);
        EXPECT_EQ(LoadLE32(entry, 32), c.packedSize);
        EXPECT_EQ(Fingerprint(entry), c.fingerprint);
    }
}

// The encoder's loop written plainly with the public tree operations and
// ReadInputByte: Encode must write the same tokens and leave the same tree.
struct TEncoderModel {
    TLZSS codec{0};
    TBytes tokens;

    void Run(FILE* input) {
        std::memset(codec.ring + TLZSS::FIRST_WRITE_POS, 0,
                    TLZSS::RING_BYTES - TLZSS::FIRST_WRITE_POS);
        codec.unpackedSize = 0;
        codec.ResetTree();
        std::memset(codec.ring, ' ', TLZSS::FIRST_WRITE_POS);
        int s = 0, r = TLZSS::FIRST_WRITE_POS, len = 0;
        for (int c; len < TLZSS::MAX_MATCH && (c = codec.ReadInputByte(input)) >= 0; ++len)
            codec.ring[r + len] = static_cast<uint8_t>(c);
        if (len == 0) return;
        for (int i = 1; i <= TLZSS::MAX_MATCH; ++i) codec.InsertPosition(r - i);
        codec.InsertPosition(r);
        size_t flagAt = 0;
        unsigned mask = 0;
        do {
            if (mask == 0) {  // a new group
                flagAt = tokens.size();
                tokens.push_back(0);
                mask = 1;
            }
            if (codec.bestLen > len) codec.bestLen = len;
            if (codec.bestLen < TLZSS::MIN_MATCH) {
                codec.bestLen = 1;
                tokens[flagAt] |= static_cast<uint8_t>(mask);
                tokens.push_back(codec.ring[r]);
            } else {
                tokens.push_back(static_cast<uint8_t>(codec.bestPos & 0xFF));
                tokens.push_back(static_cast<uint8_t>(((codec.bestPos >> 4) & 0xF0) |
                                                      (codec.bestLen - TLZSS::MIN_MATCH)));
            }
            mask = (mask << 1) & 0xFF;
            const int n = codec.bestLen;
            int i = 0;
            for (int x; i < n && (x = codec.ReadInputByte(input)) >= 0; ++i) {
                codec.RemovePosition(s);
                codec.ring[s] = static_cast<uint8_t>(x);
                if (s < TLZSS::MAX_MATCH - 1) codec.ring[TLZSS::RING_SIZE + s] = codec.ring[s];
                s = (s + 1) % TLZSS::RING_SIZE;
                r = (r + 1) % TLZSS::RING_SIZE;
                codec.InsertPosition(r);
            }
            for (; i < n; ++i) {
                codec.RemovePosition(s);
                s = (s + 1) % TLZSS::RING_SIZE;
                r = (r + 1) % TLZSS::RING_SIZE;
                if (--len != 0) codec.InsertPosition(r);
            }
        } while (len > 0);
    }
};

TEST_F(CodecTest, EncodeMatchesThePlainLoopTokenForTokenAndLeavesTheSameTree) {
    const TBytes inputs[] = {
        TBytes(40, 'a'),                              // full-length matches replace nodes
        Cat(Runs(6000, 8), TextLike(9000, 9)),        // deep trees, then words
        Cat(RandomBytes(5000, 10), TBytes(5000, 0)),  // no matches, then one long run
        TextLike(70001, 12),                          // crosses the input and output blocks
        Cat(TextLike(20, 13), RandomBytes(15, 14)),   // shorter than the lookahead twice over
    };
    for (const TBytes& input : inputs) {
        SCOPED_TRACE(input.size());
        TEncoderModel model;
        FILE* modelInput = dir.WithBytes(input);
        model.Run(modelInput);
        std::fclose(modelInput);

        TLZSS codec(0);
        const TBytes entry = EncodeWith(codec, input);
        EXPECT_TRUE(TBytes(entry.begin() + 36, entry.end()) == model.tokens);
        EXPECT_EQ(codec.unpackedSize, model.codec.unpackedSize);
        EXPECT_EQ(codec.bestPos, model.codec.bestPos);
        EXPECT_EQ(codec.bestLen, model.codec.bestLen);
        EXPECT_EQ(0, std::memcmp(codec.leftChild, model.codec.leftChild, 4097 * sizeof(int32_t)));
        EXPECT_EQ(0, std::memcmp(codec.rightChild, model.codec.rightChild, 4353 * sizeof(int32_t)));
        EXPECT_EQ(0, std::memcmp(codec.parent, model.codec.parent, 4097 * sizeof(int32_t)));
        EXPECT_EQ(0, std::memcmp(codec.ring, model.codec.ring, TLZSS::RING_BYTES));
    }
}

}  // namespace
