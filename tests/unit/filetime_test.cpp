// File times (platform/filetime.h) in both builds: local calendar time with each date's own
// daylight-saving rule, and the times of open files, as one contract. The fixture puts each test
// in Central European time the way its system takes a time zone.
#include "platform/filetime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "codec/lzss.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/codec_fixture.h"

namespace {

constexpr int64_t JULY_1_2021_10H_UTC = 1625133600;      // 2021-07-01 10:00:00 UTC
constexpr int64_t JANUARY_15_2021_10H_UTC = 1610704800;  // 2021-01-15 10:00:00 UTC

#ifdef _WIN32
// Windows takes its zone from the system: under Wine from the TZ that ctest gives the
// test binary (tests/CMakeLists.txt), which is the rule the POSIX fixture sets below.
class FileTimeTest : public ::testing::Test {
protected:
    TScratchDir dir{"velto-filetime"};
};
#else
// Central European time, written as a rule so that no time-zone database is needed:
// UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October.
const char* const CET_WITH_DST = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs each test in a zone with daylight saving and puts the old TZ back.
class FileTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (hadTz) oldTz = old;
        setenv("TZ", CET_WITH_DST, 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz) {
            setenv("TZ", oldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    TScratchDir dir{"velto-filetime"};

private:
    bool hadTz = false;
    std::string oldTz;
};
#endif

struct ZoneCase {
    const char* what;
    int64_t utc;
    TCalendarTime local;
};

const ZoneCase ZONE_CASES[] = {
    // summer: UTC+2, whatever the date of the test run
    {"July", JULY_1_2021_10H_UTC, {2021, 7, 1, 12, 0, 0}},
    // winter: UTC+1
    {"January", JANUARY_15_2021_10H_UTC, {2021, 1, 15, 11, 0, 0}},
    // summer of the worked example's century
    {"August 1995", 807271200, {1995, 8, 1, 12, 0, 0}},
};

TEST_F(FileTimeTest, ConvertsWithTheDaylightRuleOfTheDate) {
    for (const auto& c : ZONE_CASES) {
        SCOPED_TRACE(c.what);
        TCalendarTime local{};
        ASSERT_TRUE(UtcToLocal(c.utc, &local));
        EXPECT_TRUE(SameTime(local, c.local));
        int64_t utc = 0;
        ASSERT_TRUE(LocalToUtc(c.local, &utc));
        EXPECT_EQ(utc, c.utc);
    }
}

#ifdef _WIN32
// Minutes east of UTC of a local time produced by UtcToLocal.
int OffsetMinutes(int64_t utc) {
    TCalendarTime local{};
    EXPECT_TRUE(UtcToLocal(utc, &local));
    const int localMinutes = local.day * 1440 + local.hour * 60 + local.minute;
    const int utcMinutes = static_cast<int>((utc / 60) % 1440);
    // Both test dates are 10:00 UTC on the same day as local time in Europe.
    return localMinutes - (local.day * 1440 + utcMinutes);
}

TEST_F(FileTimeTest, TheTimeZoneHasDaylightSaving) {
    TIME_ZONE_INFORMATION zone;
    const DWORD kind = GetTimeZoneInformation(&zone);
    EXPECT_NE(kind, TIME_ZONE_ID_UNKNOWN)
        << "no daylight rule: set TZ for Wine (see tests/CMakeLists.txt)";
    EXPECT_NE(zone.DaylightDate.wMonth, 0);
    EXPECT_NE(OffsetMinutes(JULY_1_2021_10H_UTC), OffsetMinutes(JANUARY_15_2021_10H_UTC));
}

// Whatever the zone, each date gets the offset of its own season.
TEST_F(FileTimeTest, OffsetsAreTheZonesOwnForEachSeason) {
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    EXPECT_EQ(OffsetMinutes(JULY_1_2021_10H_UTC), -(zone.Bias + zone.DaylightBias));
    EXPECT_EQ(OffsetMinutes(JANUARY_15_2021_10H_UTC), -(zone.Bias + zone.StandardBias));
    for (int64_t utc : {JULY_1_2021_10H_UTC, JANUARY_15_2021_10H_UTC}) {
        TCalendarTime local{};
        ASSERT_TRUE(UtcToLocal(utc, &local));
        int64_t back = 0;
        ASSERT_TRUE(LocalToUtc(local, &back));
        EXPECT_EQ(back, utc);
    }
}
#endif

TEST_F(FileTimeTest, RefusesFieldsThatNameNoTime) {
    const TCalendarTime invalid[] = {
        {2021, 2, 29, 12, 0, 0},  // no leap day in 2021
        {2021, 13, 1, 12, 0, 0},  // month 13
        {2021, 0, 1, 12, 0, 0},   // month 0 (a masked field may hold it)
        {2021, 6, 0, 12, 0, 0},   // day 0
        {2021, 4, 31, 12, 0, 0},  // April has 30 days
        {2021, 6, 1, 24, 0, 0},   // hour 24
        {2021, 6, 1, 12, 60, 0},  // minute 60
        {2021, 6, 1, 12, 0, 62},  // second 62 (seconds field 31)
    };
    for (const auto& t : invalid) {
        int64_t utc = 0;
        EXPECT_FALSE(LocalToUtc(t, &utc)) << t.year << "-" << t.month << "-" << t.day << " "
                                          << t.hour << ":" << t.minute << ":" << t.second;
    }
    int64_t utc = 0;
    EXPECT_TRUE(LocalToUtc(TCalendarTime{2020, 2, 29, 12, 0, 0}, &utc));  // a leap day
}

TEST_F(FileTimeTest, SetAndGetTheTimeOfAnOpenFile) {
    FILE* f = std::fopen(dir.NewPath().c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    std::fputs("unflushed bytes", f);  // setting the time flushes them first
    ASSERT_TRUE(SetStreamModTime(f, JULY_1_2021_10H_UTC));
    int64_t seconds = 0;
    ASSERT_TRUE(GetStreamModTime(f, &seconds));
    EXPECT_EQ(seconds, JULY_1_2021_10H_UTC);
    std::fclose(f);
}

TEST_F(FileTimeTest, AStreamWithoutAFileHasNoTime) {
    FILE* pipeEnd = PipeHolding(Text("bytes"));
    ASSERT_NE(pipeEnd, nullptr);
    int64_t seconds = 0;
    EXPECT_FALSE(GetStreamModTime(pipeEnd, &seconds));
    EXPECT_FALSE(GetStreamModTime(nullptr, &seconds));
    std::fclose(pipeEnd);
}

// A summer file and a winter file, packed and unpacked in the same run,
// both come back with the calendar time they had.
TEST_F(FileTimeTest, SummerAndWinterFilesKeepTheirCalendarTimeThroughTheCodec) {
    const TCalendarTime times[] = {{2021, 7, 1, 12, 0, 0}, {2021, 1, 15, 11, 0, 0}};
    for (const TCalendarTime& when : times) {
        SCOPED_TRACE(when.month);
        FILE* source = std::fopen(dir.NewPath().c_str(), "wb+");
        ASSERT_NE(source, nullptr);
        std::fputs("payload", source);
        int64_t seconds = 0;
        ASSERT_TRUE(LocalToUtc(when, &seconds));
        ASSERT_TRUE(SetStreamModTime(source, seconds));
        std::rewind(source);

        FILE* archive = std::fopen(dir.NewPath().c_str(), "wb+");
        TLZSS codec(0);
        ASSERT_EQ(codec.Encode(source, archive), 1);
        std::rewind(archive);
        // The target exists already: unpacking replaces it and gives it the entry's time.
        const std::string target = dir.NewPath();
        std::fclose(std::fopen(target.c_str(), "wb"));
        ASSERT_EQ(codec.OpenOutput(target.c_str(), -1), 1);
        ASSERT_EQ(codec.Decode(archive, codec.outputFile), 1);
        std::fclose(codec.outputFile);  // closing must keep the time just set
        codec.outputFile = nullptr;

        FILE* restored = std::fopen(target.c_str(), "rb");
        TCalendarTime local{};
        ASSERT_TRUE(GetStreamModTime(restored, &seconds));
        ASSERT_TRUE(UtcToLocal(seconds, &local));
        EXPECT_TRUE(SameTime(local, when));
        std::fclose(restored);
        std::fclose(source);
        std::fclose(archive);
    }
}

}  // namespace
