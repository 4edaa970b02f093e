// TLZSS end to end: round trips over sizes that cross the ring and the stream buffer, and entries
// back to back in one stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/unit/codec_fixture.h"

namespace {

TEST_F(CodecTest, RoundTripsOverSizesThatCrossTheRingAndTheStreamBuffer) {
    const size_t sizes[] = {1,    2,    17,   18,   19,   34,    35,    36,    4077,  4078, 4095,
                            4096, 4097, 4114, 4115, 8193, 32766, 32767, 32768, 32769, 70001};
    struct Kind {
        const char* what;
        TBytes (*make)(size_t, uint32_t);
    };
    const Kind kinds[] = {{"random", RandomBytes}, {"text", TextLike}, {"runs", Runs}};
    TLZSS codec(0);  // one object for all: nothing may carry over
    for (const Kind& kind : kinds) {
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(size));
            const TBytes input = kind.make(size, static_cast<uint32_t>(size));
            const TBytes entry = EncodeWith(codec, input);
            EXPECT_EQ(LoadLE32(entry, 28), size);
            EXPECT_EQ(LoadLE32(entry, 32), entry.size() - 36);
            const Decoded d = DecodeWith(codec, entry);
            EXPECT_EQ(d.result, 1);
            EXPECT_EQ(d.inputPosition, static_cast<long>(entry.size()));
            EXPECT_TRUE(d.output == input);
        }
    }
}

TEST_F(CodecTest, RepetitiveDataShrinks) {
    const TBytes input = Repeat(Text("0123456789abcdef"), 4096);  // 64 KiB
    const TBytes entry = EncodeFresh(input);
    // 18-byte references at two bytes each, one flag byte per eight
    EXPECT_LT(entry.size(), 36 + input.size() / 18 * 2 * 9 / 8 + 64);
    TLZSS codec(0);
    EXPECT_TRUE(DecodeWith(codec, entry).output == input);
}

TEST_F(CodecTest, TwoEntriesBackToBackEncodeAndDecodeInOneStream) {
    const TBytes first = TextLike(5000, 1);
    const TBytes second = RandomBytes(300, 2);
    TLZSS codec(0);
    FILE* in1 = dir.WithBytes(first);
    FILE* in2 = dir.WithBytes(second);
    FILE* archive = dir.WithBytes({});
    ASSERT_EQ(codec.Encode(in1, archive, JULY_2001), 1);
    const long firstEnd = std::ftell(archive);
    ASSERT_EQ(codec.Encode(in2, archive, CHRISTMAS_1995), 1);
    const long secondEnd = std::ftell(archive);
    std::fclose(in1);
    std::fclose(in2);

    const TBytes bytes = ReadAll(archive);
    ASSERT_EQ(static_cast<long>(bytes.size()), secondEnd);
    // each entry carries its own sizes at its own offset
    EXPECT_EQ(LoadLE32(bytes, 28), first.size());
    EXPECT_EQ(36 + LoadLE32(bytes, 32), static_cast<uint32_t>(firstEnd));
    EXPECT_EQ(LoadLE32(bytes, firstEnd + 28), second.size());
    EXPECT_EQ(firstEnd + 36 + LoadLE32(bytes, firstEnd + 32), static_cast<uint32_t>(secondEnd));

    // decoded one after the other, without a seek in between
    std::rewind(archive);
    codec.OpenOutput(dir.NewPath().c_str(), -1);
    EXPECT_EQ(codec.Decode(archive, codec.outputFile), 1);
    EXPECT_EQ(std::ftell(archive), firstEnd);
    EXPECT_TRUE(ReadAll(codec.outputFile) == first);
    codec.OpenOutput(dir.NewPath().c_str(), -1);
    EXPECT_EQ(codec.Decode(archive, codec.outputFile), 1);
    EXPECT_EQ(std::ftell(archive), secondEnd);
    EXPECT_TRUE(ReadAll(codec.outputFile) == second);
    EXPECT_TRUE(SameTime(TimeOf(codec.outputFile), UnpackDosTime(CHRISTMAS_1995)));
    std::fclose(archive);
}

}  // namespace
