// Every seed and every regression input of the fuzz targets, through the same checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/fuzz/check_support.h"
#include "tests/fuzz/checks.h"

namespace fs = std::filesystem;

namespace {

using TCheck = std::string (*)(const uint8_t*, size_t);

// Each check takes the bytes of one input and returns "" when every property holds, or else a
// message saying which one failed.
struct TTarget {
    const char* name;  // the folder under corpus/ and regressions/
    TCheck check;
};

// Each element becomes one instance of the parameterized test below, named after its folder.
const TTarget TARGETS[] = {
    {"decode", CheckDecoder},
    {"prepare", CheckPreparation},
    {"pack", CheckPackReader},
    {"roundtrip", CheckRoundTrip},
};

// Names the target in test names and messages.
void PrintTo(const TTarget& target, std::ostream* out) { *out << target.name; }

class ReplayTest : public testing::TestWithParam<TTarget> {};

// Runs check on every file under folder; velto-pack's reports go to /dev/null.
void ReplayFolder(const TTarget& target, const fs::path& folder, size_t* inputs) {
    // A missing folder adds no inputs; only when all three folders give none does the count check
    // below fail.
    if (!fs::is_directory(folder)) return;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        // Hidden files (names starting with '.') and anything that is not a regular file are
        // passed over.
        if (!item.is_regular_file() || item.path().filename().string()[0] == '.') continue;
        const std::string bytes = FileBytes(item.path().string());
        // Flushing before the redirect sends earlier buffered output to the real streams; flushing
        // after the check empties the check's own output into /dev/null before the descriptors are
        // put back.
        std::fflush(stdout);
        std::fflush(stderr);
        // Copies of descriptors 1 and 2 are kept so the originals can be restored once the check
        // returns.
        const int savedOut = dup(1), savedErr = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string failure =
            target.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(null);
        close(savedOut);
        close(savedErr);
        // The path is attached so a failure names the input that caused it.
        EXPECT_EQ(failure, "") << item.path();
        ++*inputs;
    }
}

TEST_P(ReplayTest, SeedsAndRegressionInputsKeepEveryProperty) {
    const fs::path root = VELTO_FUZZ_DIR;
    size_t inputs = 0;
    ReplayFolder(GetParam(), root / "corpus" / GetParam().name, &inputs);
    ReplayFolder(GetParam(), root / "corpus-long" / GetParam().name, &inputs);
    ReplayFolder(GetParam(), root / "regressions" / GetParam().name, &inputs);
    EXPECT_GT(inputs, 0u) << "no seeds for " << GetParam().name;
}

// The name generator makes each instance's name the target's folder name, so a failing input shows
// which target it belongs to.
INSTANTIATE_TEST_SUITE_P(Targets, ReplayTest, testing::ValuesIn(TARGETS),
                         [](const testing::TestParamInfo<TTarget>& target) {
                             return std::string(target.param.name);
                         });

}  // namespace
