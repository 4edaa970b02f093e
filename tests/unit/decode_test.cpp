// TLZSS::Decode and Expand: hand-built entries, every way an entry stops, progress, and block
// reads against the reader that takes one token at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/unit/codec_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Decoder

struct DecoderCase {
    const char* what;
    TBytes entry;
    TBytes output;
};

const DecoderCase DECODER_CASES[] = {
    // Position 4077 Length 3: one space from the initial fill, two just written
    {"reference into the spaces", Cat(Header(3, 3), {0x00, 0xED, 0xF0}), TBytes(3, ' ')},
    // literal 'a', then Position 4078 Length 9 overlapping its own output
    {"overlapping reference", Cat(Header(10, 4), {0x01, 'a', 0xEE, 0xF6}), TBytes(10, 'a')},
    // flag FF promises eight literals; packedSize stops after three
    {"short last group", Cat(Header(3, 4), {0xFF, 'a', 'b', 'c'}), Text("abc")},
    // a group of eight literals, then a new flag byte for a ninth
    {"second group", Cat(Header(9, 11), {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}),
     Text("abcdefghi")},
    // Position 4095 Length 3 wraps to 0 and 1: a space, then the two spaces at 0 and 1
    {"reference wrapping the ring", Cat(Header(3, 3), {0x00, 0xFF, 0xF0}), {0, ' ', ' '}},
};

TEST_F(CodecTest, DecoderExpandsHandBuiltEntries) {
    for (const auto& c : DECODER_CASES) {
        SCOPED_TRACE(c.what);
        TLZSS codec(0);
        const Decoded d = DecodeWith(codec, Cat(c.entry, Text("next")));
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.output, c.output);
        EXPECT_EQ(d.inputPosition, static_cast<long>(c.entry.size()));
    }
}

TEST_F(CodecTest, DecodeRestoresTheWorkedExampleAndItsTime) {
    const TBytes entry = Cat(Header(3, 4, CHRISTMAS_1995), {0x07, 'a', 'b', 'c'});
    TLZSS codec(0);
    const std::string path = dir.NewPath();
    FILE* in = dir.WithBytes(entry);
    ASSERT_EQ(codec.OpenOutput(path.c_str(), -1), 1);
    EXPECT_EQ(codec.Decode(in, codec.outputFile), 1);
    EXPECT_EQ(std::ftell(in), 40);
    std::fclose(in);
    std::fclose(codec.outputFile);  // closing must not disturb the time just set
    codec.outputFile = nullptr;

    FILE* written = std::fopen(path.c_str(), "rb");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(ReadAll(written), Text("abc"));
    EXPECT_TRUE(SameTime(TimeOf(written), TCalendarTime{1995, 12, 24, 12, 30, 30}));
    std::fclose(written);
}

struct FailureCase {
    const char* what;
    TBytes stream;
    int result;
    long inputPosition;
    TBytes output;
    bool timeSet;  // the output file got the header's time
};

const FailureCase FAILURE_CASES[] = {
    // one bit off in the magic: four bytes consumed, nothing written
    {"wrong magic", Cat({0x58, 0x74, 0x13, 0x00}, TBytes(40, 0)), 0, 4, {}, false},
    // no byte at all
    {"empty input", {}, 0, 0, {}, false},
    // the header ends after the magic: sizes read as 0, yet no empty entry
    {"header cut after the magic", {0x57, 0x74, 0x13, 0x00}, 0, 4, {}, false},
    // unpackedSize 0 is there, the last byte of packedSize is not: still no empty entry
    {"empty entry's header cut one byte short", Prefix(Header(0, 0), 35), 0, 35, {}, false},
    // unpackedSize 0: the header alone, the token bytes behind it stay unread
    {"empty entry", Cat(Header(0, 4), {0x07, 'a', 'b', 'c'}), 1, 36, {}, false},
    // literal 'a', then the input ends inside the reference
    {"input ends in the token stream", Cat(Header(10, 4), {0x01, 'a', 0xEE}), 0, 39, Text("a"),
     true},
    // the header announces 3 bytes of packedSize: cut after its first two
    {"header cut in packedSize", Prefix(Header(3, 4), 34), 0, 34, {}, true},
    // packedSize 2 stops before the reference: the rest stays unread
    {"packedSize smaller than the stream", Cat(Header(10, 2), {0x01, 'a', 0xEE, 0xF6}), 0, 38,
     Text("a"), true},
    // ten bytes produced, five announced: all ten are written
    {"more bytes than announced", Cat(Header(5, 4), {0x01, 'a', 0xEE, 0xF6}), 0, 40,
     TBytes(10, 'a'), true},
    // ten bytes produced, twelve announced
    {"fewer bytes than announced", Cat(Header(12, 4), {0x01, 'a', 0xEE, 0xF6}), 0, 40,
     TBytes(10, 'a'), true},
};

TEST_F(CodecTest, DecoderStopsAsDescribedOnEveryFailure) {
    const TCalendarTime headerTime = UnpackDosTime(JULY_2001);
    for (const auto& c : FAILURE_CASES) {
        SCOPED_TRACE(c.what);
        TLZSS codec(0);
        const Decoded d = DecodeWith(codec, c.stream);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.inputPosition, c.inputPosition);
        EXPECT_EQ(d.output, c.output);
        EXPECT_EQ(SameTime(TimeOf(codec.outputFile), headerTime), c.timeSet);
    }
}

TEST_F(CodecTest, DecodeWithANullStreamReadsNothing) {
    TLZSS codec(0);
    FILE* in = dir.WithBytes(Cat(Header(3, 4), {0x07, 'a', 'b', 'c'}));
    EXPECT_EQ(codec.Decode(in, nullptr), 0);
    EXPECT_EQ(std::ftell(in), 0);
    FILE* out = dir.WithBytes({});
    EXPECT_EQ(codec.Decode(nullptr, out), 0);
    EXPECT_EQ(ReadAll(out), TBytes{});
    std::fclose(in);
    std::fclose(out);
}

// A malformed reference to ring positions no byte has been written to yet
// reads zeros, also after earlier entries have filled them.
TEST_F(CodecTest, ReferenceToUnwrittenRingReadsZerosWhateverCameBefore) {
    const TBytes malformed = Cat(Header(3, 3), {0x00, 0xF6, 0xF0});  // Position 4086, Length 3
    TLZSS codec(0);
    EXPECT_EQ(DecodeWith(codec, malformed).output, TBytes(3, 0));
    DecodeWith(codec, EncodeFresh(RandomBytes(3000, 3)));
    EXPECT_EQ(DecodeWith(codec, malformed).output, TBytes(3, 0));
}

class TRecordingCodec : public TLZSS {
public:
    using TLZSS::TLZSS;
    struct Call {
        uint32_t done;
        uint32_t total;
        long written;  // output bytes written when Progress ran
    };
    void Progress(uint32_t done, uint32_t total) override {
        calls.push_back({done, total, std::ftell(outputFile)});
    }
    std::vector<Call> calls;
};

TEST_F(CodecTest, DecodeReportsProgressAfterEveryByteWhenEnabled) {
    const TBytes entry = Cat(Header(3, 4, CHRISTMAS_1995), {0x07, 'a', 'b', 'c'});
    TRecordingCodec codec(1);
    DecodeWith(codec, entry);
    ASSERT_EQ(codec.calls.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(codec.calls[i].done, i);
        EXPECT_EQ(codec.calls[i].total, 3u);
        EXPECT_EQ(codec.calls[i].written, static_cast<long>(i + 1));
    }

    // the count starts again with every entry
    codec.calls.clear();
    DecodeWith(codec, Cat(Header(10, 4), {0x01, 'a', 0xEE, 0xF6}));
    ASSERT_EQ(codec.calls.size(), 10u);
    EXPECT_EQ(codec.calls.front().done, 0u);
    EXPECT_EQ(codec.calls.back().done, 9u);
    EXPECT_EQ(codec.calls.back().total, 10u);
}

TEST_F(CodecTest, DecodeReportsNoProgressWhenDisabled) {
    TRecordingCodec codec(0);
    EXPECT_EQ(DecodeWith(codec, Cat(Header(3, 4), {0x07, 'a', 'b', 'c'})).result, 1);
    EXPECT_TRUE(codec.calls.empty());
    EXPECT_EQ(codec.outputCount, 0u);
}

// ---------------------------------------------------------------------------
// Expand: the decoder without a file

struct ExpandCase {
    const char* what;
    TBytes stream;
    size_t sinkLimit;
    int result;
    TExpandStop stop;
    uint32_t headerRead;
    uint32_t tokenRead;
    uint64_t produced;
};

const ExpandCase EXPAND_CASES[] = {
    // a sound entry followed by other data
    {"complete", Cat(Header(10, 4), {0x01, 'a', 0xEE, 0xF6, 0x99}), SIZE_MAX, 1,
     TExpandStop::PACKED_END, 36, 4, 10},
    // header alone
    {"empty entry", Header(0, 0), SIZE_MAX, 1, TExpandStop::EMPTY_ENTRY, 36, 0, 0},
    // not an entry
    {"bad magic", Text("PK\x03\x04 and more"), SIZE_MAX, 0, TExpandStop::BAD_MAGIC, 4, 0, 0},
    // unpackedSize 0 but four token bytes announced: they stay unread
    {"empty entry announcing tokens", Cat(Header(0, 4), {0x07, 'a', 'b', 'c'}), SIZE_MAX, 0,
     TExpandStop::EMPTY_ENTRY, 36, 0, 0},
    // the archive ends 3 bytes into the token stream
    {"cut short", Cat(Header(10, 4), {0x01, 'a', 0xEE}), SIZE_MAX, 0, TExpandStop::INPUT_END, 36, 3,
     1},
    // the archive ends inside the header: the magic and 16 more bytes
    {"header cut short", Prefix(Header(3, 4), 20), SIZE_MAX, 0, TExpandStop::EMPTY_ENTRY, 20, 0, 0},
    // the tokens give ten bytes where five are announced
    {"too many bytes", Cat(Header(5, 4), {0x01, 'a', 0xEE, 0xF6}), SIZE_MAX, 0,
     TExpandStop::PACKED_END, 36, 4, 10},
    // the sink takes six bytes, then refuses
    {"sink refuses", Cat(Header(10, 4), {0x01, 'a', 0xEE, 0xF6}), 6, 0, TExpandStop::SINK_REFUSED,
     36, 4, 6},
};

TEST_F(CodecTest, ExpandReportsWhatItFound) {
    for (const auto& c : EXPAND_CASES) {
        SCOPED_TRACE(c.what);
        TLZSS codec(0);
        FILE* in = dir.WithBytes(c.stream);
        TMemorySink sink(c.sinkLimit);
        TEntryInfo info;
        EXPECT_EQ(codec.Expand(in, sink, &info), c.result);
        EXPECT_EQ(info.stop, c.stop);
        EXPECT_EQ(info.headerRead, c.headerRead);
        EXPECT_EQ(info.tokenRead, c.tokenRead);
        EXPECT_EQ(info.inputRead, c.headerRead + c.tokenRead);
        EXPECT_EQ(std::ftell(in), static_cast<long>(info.inputRead));
        EXPECT_EQ(info.produced, c.produced);
        EXPECT_EQ(sink.bytes.size(), c.produced);
        std::fclose(in);
    }
}

TEST_F(CodecTest, ExpandReportsTheHeaderFields) {
    TLZSS codec(0);
    FILE* in = dir.WithBytes(Cat(Header(3, 4, CHRISTMAS_1995), {0x07, 'a', 'b', 'c'}));
    TMemorySink sink;
    TEntryInfo info;
    ASSERT_EQ(codec.Expand(in, sink, &info), 1);
    EXPECT_EQ(info.magic, TLZSS::ENTRY_MAGIC);
    EXPECT_EQ(info.time.date, CHRISTMAS_1995.date);
    EXPECT_EQ(info.time.time, CHRISTMAS_1995.time);
    EXPECT_EQ(info.unpackedSize, 3u);
    EXPECT_EQ(info.packedSize, 4u);
    EXPECT_EQ(sink.bytes, Text("abc"));
    EXPECT_EQ(codec.unpackedSize, 3u);
    std::fclose(in);
}

TEST_F(CodecTest, DecoderMasksEachTimeFieldToItsWidth) {
    TBytes entry = Cat(Header(3, 4, CHRISTMAS_1995), {0x07, 'a', 'b', 'c'});
    for (size_t field = 4; field < 28; field += 4)
        entry[field + 3] = 0xA5;  // junk in the high bytes
    entry[5] = 0xE0;              // seconds field 0x...E00F: bits above the five kept ones
    TLZSS codec(0);
    FILE* in = dir.WithBytes(entry);
    TMemorySink sink;
    TEntryInfo info;
    ASSERT_EQ(codec.Expand(in, sink, &info), 1);
    EXPECT_EQ(info.time.date, CHRISTMAS_1995.date);
    EXPECT_EQ(info.time.time, CHRISTMAS_1995.time);
    std::fclose(in);
}

// ---------------------------------------------------------------------------
// Block reads and bulk writes: the same results as one byte at a time

// Takes blocks, but never more than `most` bytes in all.
class TBlockSink final : public TEntrySink {
public:
    explicit TBlockSink(uint64_t most) : limit(most) {}
    bool Put(uint8_t byte) override { return Write(&byte, 1) == 1; }
    size_t Write(const uint8_t* data, size_t count) override {
        const uint64_t room = limit - bytes.size();
        const size_t taken = count < room ? count : static_cast<size_t>(room);
        bytes.insert(bytes.end(), data, data + taken);
        ++writes;
        return taken;
    }
    TBytes bytes;
    int writes = 0;

private:
    uint64_t limit;
};

struct Expanded {
    int result;
    TEntryInfo info;
    long position;  // where the input stands afterwards
    uint32_t packedRead;
    TBytes output;
};

template <class Sink>
Expanded ExpandFrom(FILE* in, uint64_t limit) {
    TLZSS codec(0);
    Sink sink(limit);
    Expanded e;
    e.result = codec.Expand(in, sink, &e.info);
    e.position = std::ftell(in);
    e.packedRead = codec.packedRead;
    e.output = sink.bytes;
    return e;
}

void ExpectSame(const Expanded& a, const Expanded& b) {
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.info.stop, b.info.stop);
    EXPECT_EQ(a.info.headerRead, b.info.headerRead);
    EXPECT_EQ(a.info.tokenRead, b.info.tokenRead);
    EXPECT_EQ(a.info.inputRead, b.info.inputRead);
    EXPECT_EQ(a.info.produced, b.info.produced);
    EXPECT_EQ(a.packedRead, b.packedRead);
    EXPECT_TRUE(a.output == b.output);
}

// A stream with no file behind it, holding all of bytes (a pipe made large
// enough to take them before anything reads).
FILE* LargePipeHolding(const TBytes& bytes) {
#ifdef _WIN32
    int fds[2];
    if (_pipe(fds, static_cast<unsigned>(bytes.size()) + 4096, _O_BINARY) != 0) return nullptr;
    _write(fds[1], bytes.data(), static_cast<unsigned>(bytes.size()));
    _close(fds[1]);
    return _fdopen(fds[0], "rb");
#else
    return PipeHolding(bytes);
#endif
}

// A pipe is read one token at a time; a file in blocks. Both must stop at
// the same byte of the output and of the input, whatever the sink takes.
TEST_F(CodecTest, ExpandFromAFileStopsWhereThePerTokenReaderStops) {
    const TBytes input = Cat(TextLike(30000, 21), RandomBytes(15000, 22));
    const TBytes entry = EncodeFresh(input);
    TBytes cut = Prefix(entry, entry.size() - 1);
    TBytes shortPacked = entry;
    shortPacked[32] = static_cast<uint8_t>(shortPacked[32] - 5);  // packedSize 5 too small
    struct Case {
        const char* what;
        TBytes stream;
        uint64_t limit;  // bytes the sink takes
    };
    const Case cases[] = {
        // everything, with the next entry's bytes behind it
        {"whole", Cat(entry, Text("next")), UINT64_MAX},
        // refused at the first byte, then inside a reference near the start
        {"refuses the first byte", entry, 0},
        {"refuses inside a reference", entry, 3},
        // refused in the middle, past the first output window, one short of the end
        {"refuses halfway", entry, input.size() / 2},
        {"refuses the last byte", entry, input.size() - 1},
        // the input ends inside the last group
        {"cut short", cut, UINT64_MAX},
        {"cut short, refused late", cut, input.size() - 2},
        // packedSize stops the reader before the tokens end
        {"packedSize too small", Cat(shortPacked, Text("next")), UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* pipeInput = LargePipeHolding(c.stream);
        ASSERT_NE(pipeInput, nullptr);
        Expanded byToken = ExpandFrom<TMemorySink>(pipeInput, c.limit);
        byToken.position = static_cast<long>(byToken.info.inputRead);  // pipes have no position
        std::fclose(pipeInput);
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(kind == 0 ? "byte sink" : "block sink");
            FILE* file = dir.WithBytes(c.stream);
            const Expanded byBlock = kind == 0 ? ExpandFrom<TMemorySink>(file, c.limit)
                                               : ExpandFrom<TBlockSink>(file, c.limit);
            ExpectSame(byBlock, byToken);
            EXPECT_EQ(byBlock.position, static_cast<long>(byBlock.info.inputRead));
            std::fclose(file);
        }
    }
}

TEST_F(CodecTest, BlockSinksGetFewLargeWrites) {
    const TBytes input = TextLike(300000, 23);
    FILE* file = dir.WithBytes(EncodeFresh(input));
    TLZSS codec(0);
    TBlockSink sink(UINT64_MAX);
    EXPECT_EQ(codec.Expand(file, sink, nullptr), 1);
    EXPECT_TRUE(sink.bytes == input);
    EXPECT_LT(sink.writes, 64);  // not one call per byte or token
    std::fclose(file);
}

TEST_F(CodecTest, LargeEntriesBackToBackDecodeWithoutReadingIntoTheNext) {
    const TBytes inputs[] = {RandomBytes(100000, 24), TextLike(200000, 25), Runs(70000, 26)};
    TBytes archive;
    std::vector<long> ends;
    for (const TBytes& input : inputs) {
        archive = Cat(archive, EncodeFresh(input));
        ends.push_back(static_cast<long>(archive.size()));
    }
    FILE* in = dir.WithBytes(archive);
    TLZSS codec(0);
    for (size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        codec.OpenOutput(dir.NewPath().c_str(), -1);
        EXPECT_EQ(codec.Decode(in, codec.outputFile), 1);
        EXPECT_EQ(std::ftell(in), ends[i]);
        EXPECT_TRUE(ReadAll(codec.outputFile) == inputs[i]);
    }
    std::fclose(in);
}

TEST_F(CodecTest, ProgressFollowsEveryByteOfALongEntry) {
    const TBytes input = TextLike(70001, 27);  // more than one output block
    TRecordingCodec codec(1);
    const Decoded d = DecodeWith(codec, EncodeFresh(input));
    EXPECT_EQ(d.result, 1);
    EXPECT_TRUE(d.output == input);
    ASSERT_EQ(codec.calls.size(), input.size());
    bool inStep = true;
    for (size_t i = 0; i < codec.calls.size(); ++i) {
        inStep = inStep && codec.calls[i].done == i && codec.calls[i].total == input.size() &&
                 codec.calls[i].written == static_cast<long>(i + 1);
    }
    EXPECT_TRUE(inStep);
}

}  // namespace
