// The walk over names and headers to where an archive's entries end.
#include "container/entry_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

// One walk and what it should report: end is the offset where the walk stops, and entry is 0 when
// the walk is whole or cut inside the count, otherwise the 1-based number of the entry it stopped
// in.
struct TWalkCase {
    const char* what;
    TBytes bytes;
    TWalkResult result;
    int64_t end;
    int entry;
};

std::vector<TWalkCase> WalkCases() {
    // 2 count bytes plus two entries of 3 name bytes, a 36-byte header and 4 token bytes each: 2 +
    // 2 × 43 = 88.
    const TBytes two = TArchiveBytes().U16(2).Name("A").Abc().Name("B").Abc().bytes;  // 88 bytes
    // The header claims 6000 token bytes but none are added here, so each case decides by
    // appending 6000 or 5999 bytes.
    const TBytes big = TArchiveBytes().U16(1).Name("A").Header(5000, 6000).bytes;
    // In the second-header case, 88 - 4 - 1 = 83 drops the last entry's four token bytes plus the
    // final byte of its header.
    return {
        {"two entries end the file", two, TWalkResult::WHOLE, 88, 0},
        {"bytes after the last entry are not walked", Cat(two, Text("VCRC")), TWalkResult::WHOLE,
         88, 0},
        {"count 0: the entries end after it", TArchiveBytes().U16(0).U16(7).bytes,
         TWalkResult::WHOLE, 2, 0},
        {"count -1 (FF FF) means none", TArchiveBytes().U16(0xFFFF).Name("A").Abc().bytes,
         TWalkResult::WHOLE, 2, 0},
        // An empty entry is its header alone, whatever its packedSize says.
        {"an empty entry takes no token bytes",
         TArchiveBytes().U16(1).Name("E").Header(0, 4).Raw({0x07, 'a', 'b', 'c'}).bytes,
         TWalkResult::WHOLE, 41, 0},
        // A token stream longer than the walk reads through is sought over.
        {"a long token stream is passed whole", Cat(big, TBytes(6000, 0xFF)), TWalkResult::WHOLE,
         2 + 3 + 36 + 6000, 0},
        {"a long token stream one byte short", Cat(big, TBytes(5999, 0xFF)), TWalkResult::CUT_SHORT,
         2 + 3 + 36 + 5999, 1},
        {"no byte at all", {}, TWalkResult::CUT_SHORT, 0, 0},
        {"one byte of count", {0x01}, TWalkResult::CUT_SHORT, 1, 0},
        {"a count larger than the entries", TArchiveBytes().U16(3).Name("A").Abc().bytes,
         TWalkResult::CUT_SHORT, 45, 2},
        {"cut in a name", Prefix(two, 4), TWalkResult::CUT_SHORT, 4, 1},
        {"cut in the second header", Prefix(two, 88 - 4 - 1), TWalkResult::CUT_SHORT, 83, 2},
        {"cut in the last token stream", Prefix(two, 87), TWalkResult::CUT_SHORT, 87, 2},
        {"a header without the entry magic",
         TArchiveBytes().U16(1).Name("A").Header(3, 4, 0x00137458).Raw({7, 'a', 'b', 'c'}).bytes,
         TWalkResult::NOT_AN_ENTRY, 5, 1},
    };
}

TEST(EntryWalkTest, FindsWhereTheEntriesEndOrWhereTheyAreCut) {
    TScratchDir dir;
    for (const TWalkCase& c : WalkCases()) {
        SCOPED_TRACE(c.what);
        FILE* file = dir.WithBytes(c.bytes);
        ASSERT_NE(file, nullptr);
        const TEntryWalk walk = WalkEntries(file);
        std::fclose(file);
        EXPECT_EQ(walk.result, c.result);
        EXPECT_EQ(walk.end, c.end);
        EXPECT_EQ(walk.entry, c.entry);
        // size is the whole file's length, including bytes past the last entry such as the
        // appended VCRC, while end stops where the entries stop.
        EXPECT_EQ(walk.size, static_cast<int64_t>(c.bytes.size()));
    }
}

}  // namespace
