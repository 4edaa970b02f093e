// The checksum trailer as a reader finds it: what follows the last entry, and nothing else.
#include "container/trailer.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/crc32.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

// Returns the trailer with byte 4 set to 2 and its own checksum, the CRC of all bytes but the last
// eight, written again into the four bytes at size minus 8, so the result differs from a sound
// trailer only in that byte. The trailer must be at least eight bytes long.
std::string WithLaterVersion(std::string trailer) {
    trailer[4] = 2;
    const std::string own = LE32(Crc32(0, trailer.data(), trailer.size() - 8));
    trailer.replace(trailer.size() - 8, 4, own);
    return trailer;
}

// One case: the whole file given to Load, the state Load must return and what Marked must say
// afterwards.
struct TTrailerCase {
    const char* what;
    std::string bytes;
    TTrailerState state;
    bool marked;  // the bytes after the last entry start as a trailer does
};

TEST(TrailerLoadTest, AfterTheLastEntryIsNothingOrOneSoundTrailer) {
    const TTestEntry a{"A.TXT", "abc", JULY_2001};
    const TTestEntry b{"B.TXT", std::string(100, 'b'), JULY_2001};
    const std::string plain = MakeArchive({a, b});
    const std::string checked = MakeCheckedArchive({a, b});
    // Everything MakeCheckedArchive adds beyond the plain archive, so the trailer starts at
    // plain.size().
    const std::string trailer = checked.substr(plain.size());
    // Appended after two entries, this trailer is sound in itself yet counts one entry, so Load
    // must call it DAMAGED.
    const std::string other = TrailerFor(MakeArchive({a}), {a});  // sound, for one entry
    const TTrailerCase cases[] = {
        {"no trailer", plain, TTrailerState::NONE, false},
        {"a sound trailer", checked, TTrailerState::SOUND, true},
        {"a later version", plain + WithLaterVersion(trailer), TTrailerState::LATER, true},
        {"cut one byte into the trailer", checked.substr(0, plain.size() + 1),
         TTrailerState::DAMAGED, true},
        {"cut three bytes into the trailer", checked.substr(0, plain.size() + 3),
         TTrailerState::DAMAGED, true},
        {"cut one byte before its end", checked.substr(0, checked.size() - 1),
         TTrailerState::DAMAGED, true},
        {"bytes that are no trailer", plain + "junk", TTrailerState::DAMAGED, false},
        {"a trailer and one more byte", checked + "x", TTrailerState::DAMAGED, true},
        {"a trailer for another number of entries", plain + other, TTrailerState::DAMAGED, true},
        {"the entries cut short", plain.substr(0, plain.size() - 1), TTrailerState::BROKEN, false},
        {"no byte at all", "", TTrailerState::BROKEN, false},
    };
    TScratchDir dir;
    for (const TTrailerCase& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* file = dir.WithBytes(Text(c.bytes));
        ASSERT_NE(file, nullptr);
        TArchiveTrailer loaded;
        EXPECT_EQ(loaded.Load(file), c.state);
        EXPECT_EQ(std::ftell(file), 0) << "Load moves the file back to its start";
        std::fclose(file);
        EXPECT_EQ(loaded.Marked(), c.marked);
        // Offset and Entries are checked only for SOUND: the trailer begins right after the two
        // entries, at plain.size().
        if (c.state == TTrailerState::SOUND) {
            EXPECT_EQ(loaded.Offset(), static_cast<int64_t>(plain.size()));
            EXPECT_EQ(loaded.Entries(), 2);
        }
    }
}

}  // namespace
