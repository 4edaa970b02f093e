// TRunControl: the progress the window draws, and who ends a run that a cancel, a box and the
// installer's start race for.
#include "prep/run_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "tests/support/model_system.h"

namespace {

struct TProgressCase {
    const char* what;
    uint64_t size;
    uint64_t read;
    uint32_t progress;
};

// Lets gtest name a failing parameter by its label instead of dumping the struct's bytes.
void PrintTo(const TProgressCase& c, std::ostream* out) { *out << c.what; }

// 64-bit, so 3 * GIB and its product with a thousandth scale go past 32 bits.
constexpr uint64_t GIB = 1ull << 30;

// Progress is the part read in thousandths, rounded down and capped at PROGRESS_FULL; size 0
// always gives 0. Example: 2999 of 3000 gives 2999 * 1000 / 3000 = 999.67, shown as 999.
const TProgressCase PROGRESS_CASES[] = {
    {"an empty archive shows nothing read", 0, 0, 0},
    {"nor does one whose size is unknown, whatever was read", 0, 5000, 0},
    {"nothing read yet", 1000, 0, 0},
    {"the first byte of a small archive", 1000, 1, 1},
    {"half of it", 1000, 500, 500},
    {"all of it", 1000, 1000, PROGRESS_FULL},
    {"a file that grew while read stops at full", 1000, 1600, PROGRESS_FULL},
    {"a byte short of the end is not yet full", 3000, 2999, 999},
    {"3 GiB, one third read: no overflow past 32 bits", 3 * GIB, GIB, 333},
    {"5 GiB read to its end", 5 * GIB, 5 * GIB, PROGRESS_FULL},
};

class ProgressCases : public testing::TestWithParam<TProgressCase> {};

TEST_P(ProgressCases, IsThePartReadInThousandths) {
    const TProgressCase& c = GetParam();
    TModelSystem model;
    // The tests expect the global runControl to start each test in its initial, uncancelled state.
    runControl.SetArchiveSize(c.size);
    runControl.SetArchiveRead(c.read);
    EXPECT_EQ(runControl.Progress(), c.progress);
}

INSTANTIATE_TEST_SUITE_P(Reading, ProgressCases, testing::ValuesIn(PROGRESS_CASES));

TEST(RunControlTest, AFreshArchiveSizeStartsTheBarAgain) {
    TModelSystem model;
    runControl.SetArchiveSize(100);
    runControl.SetArchiveRead(100);
    runControl.SetArchiveSize(200);
    // A new size drops the 100 already read; otherwise 100 of 200 would show 500.
    EXPECT_EQ(runControl.Progress(), 0u);
}

TEST(RunControlTest, ACancelWhileRunningStopsTheRunAndItsWaits) {
    TModelSystem model;
    // Cancel returns true when the run is, or already was, ended by a cancel, and it wakes any
    // wait.
    EXPECT_TRUE(runControl.Cancel());
    EXPECT_TRUE(runControl.Cancelled());
    EXPECT_TRUE(model.sleepingStopped);
    // After the cancel nothing may be shown or started.
    EXPECT_FALSE(runControl.EnterBox());
    EXPECT_FALSE(runControl.EnterStart());
    EXPECT_TRUE(runControl.Cancel());  // a second close changes nothing
}

TEST(RunControlTest, ABoxThatIsUpKeepsTheRunFromBeingCancelled) {
    TModelSystem model;
    EXPECT_TRUE(runControl.EnterBox());
    // While a box is up, Cancel is refused, waits go on, and later boxes may still be shown.
    EXPECT_FALSE(runControl.Cancel());
    EXPECT_FALSE(model.sleepingStopped);
    EXPECT_TRUE(runControl.EnterBox());  // the run's boxes go on being shown
    EXPECT_EQ(runControl.State(), TRunControl::BOX_SHOWN);
}

TEST(RunControlTest, ACancelComesTooLateWhileTheInstallerIsStartedAndAfter) {
    TModelSystem model;
    ASSERT_TRUE(runControl.EnterStart());
    // From EnterStart on, through Started, a cancel is refused.
    EXPECT_FALSE(runControl.Cancel());
    runControl.Started();
    EXPECT_FALSE(runControl.Cancel());
    EXPECT_EQ(runControl.State(), TRunControl::STARTED);
}

TEST(RunControlTest, AFailedStartLetsACancelInAgain) {
    TModelSystem model;
    ASSERT_TRUE(runControl.EnterStart());
    // LeaveStart gives the run back after a failed start, so the cancel wins and no second start
    // is allowed.
    runControl.LeaveStart();
    EXPECT_TRUE(runControl.Cancel());
    EXPECT_FALSE(runControl.EnterStart());
}

}  // namespace
