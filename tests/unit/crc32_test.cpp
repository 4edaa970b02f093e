// CRC-32: the known check values, going on from a previous result, and the multiplying path
// against the table path at every length and alignment that takes a different way through it.
#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(gen());
    return bytes;
}

TEST(Crc32Test, GivesTheKnownValues) {
    const struct {
        std::string text;
        uint32_t crc;
    } CASES[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(Crc32(0, c.text.data(), c.text.size()), c.crc) << c.text.size() << " bytes";
        EXPECT_EQ(Crc32Portable(0, c.text.data(), c.text.size()), c.crc)
            << c.text.size() << " bytes";
    }
}

// The definition, one bit at a time: the oracle for inputs without published values.
uint32_t BitwiseCrc32(const std::vector<unsigned char>& bytes) {
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
    }
    return ~reg;
}

TEST(Crc32Test, FollowsTheDefinitionOnLongInputs) {
    for (size_t size : {64u, 100u, 1000u, 65536u + 13u}) {
        const auto bytes = RandomBytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(Crc32(0, bytes.data(), bytes.size()), BitwiseCrc32(bytes)) << size << " bytes";
    }
}

TEST(Crc32Test, GoesOnFromAPreviousResult) {
    const auto bytes = RandomBytes(5000, 1);
    const uint32_t whole = Crc32(0, bytes.data(), bytes.size());
    for (size_t cut : {0u, 1u, 7u, 63u, 64u, 65u, 1000u, 4999u, 5000u}) {
        const uint32_t first = Crc32(0, bytes.data(), cut);
        EXPECT_EQ(Crc32(first, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
        EXPECT_EQ(Crc32Portable(first, bytes.data() + cut, bytes.size() - cut), whole)
            << "cut at " << cut;
    }
}

TEST(Crc32Test, BothPathsAgreeAtEveryLengthAndAlignment) {
    // Lengths across the 64-byte main loop, the 16-byte steps and the tail;
    // starts at every offset within a vector register.
    const auto bytes = RandomBytes(700, 2);
    for (size_t start = 0; start < 16; ++start)
        for (size_t size = 0; start + size <= 600; ++size)
            ASSERT_EQ(Crc32(0x12345678u, bytes.data() + start, size),
                      Crc32Portable(0x12345678u, bytes.data() + start, size))
                << "start " << start << ", " << size << " bytes";
    const auto large = RandomBytes(3 << 20, 3);
    EXPECT_EQ(Crc32(0, large.data(), large.size()), Crc32Portable(0, large.data(), large.size()));
}

TEST(Crc32Test, CatchesEveryFlippedBit) {
    auto bytes = RandomBytes(256, 4);
    const uint32_t sound = Crc32(0, bytes.data(), bytes.size());
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        ASSERT_NE(Crc32(0, bytes.data(), bytes.size()), sound) << "bit " << bit;
        bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    }
}

}  // namespace
