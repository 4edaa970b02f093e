// setup.exe's arguments: split as the system splits them, its leading switches, and the
// language they and the user's UI language choose.
#include "prep/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "prep/texts.h"
#include "tests/support/model_system.h"

namespace {

// Splits a whole line into words with TakeArgument, which fills word and returns where the next
// argument starts; the loop stops only when that pointer reaches the terminating zero, so an empty
// line gives no words.
std::vector<std::string> Split(const char* arguments) {
    std::vector<std::string> words;
    TString word;
    for (const char* at = arguments; *at;) {
        at = TakeArgument(at, word);
        words.emplace_back(word.c_str());
    }
    return words;
}

struct TSplitCase {
    const char* line;
    std::vector<std::string> words;
};

// Lets gtest name a failing case by its input line rather than by the raw bytes of the struct.
void PrintTo(const TSplitCase& c, std::ostream* out) { *out << c.line; }

// In the second case the quote pair protects the space, so /LOG=a b stays one word and loses its
// quotes; in the fifth, three backslashes before a quote give one backslash and a literal quote.
const TSplitCase SPLIT_CASES[] = {
    {"/S  /W\t/LANG=en", {"/S", "/W", "/LANG=en"}},
    {"\"/LOG=a b\" x", {"/LOG=a b", "x"}},
    {"/LOG=\"C:\\My Logs\\run.log\" /qn", {"/LOG=C:\\My Logs\\run.log", "/qn"}},
    {"a\\\\b \\\\\"c d\"", {"a\\\\b", "\\c d"}},    // backslashes halve only before a quote
    {"\\\"quoted\\\" \\\\\\\"x", {"\"quoted\"", "\\\"x"}},
    {"\"a\"\"\"b\"", {"a\"b"}},                     // three quotes in a quoted part give one
    {"\"\" next", {"", "next"}},                    // an empty argument in quotes
    {"\"open to the end", {"open to the end"}},
};

class SplitCases : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitCases, AsTheSystemSplitsThem) {
    EXPECT_EQ(Split(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Arguments, SplitCases, testing::ValuesIn(SPLIT_CASES));

// The three German variants share the low byte 0x07 and all expect German; French and Japanese
// expect the English fallback.
constexpr uint16_t GERMAN_GERMANY = 0x0407;
constexpr uint16_t GERMAN_SWITZERLAND = 0x0807;
constexpr uint16_t GERMAN_AUSTRIA = 0x0C07;
constexpr uint16_t ENGLISH_US = 0x0409;
constexpr uint16_t FRENCH = 0x040C;
constexpr uint16_t JAPANESE = 0x0411;

struct TLanguageCase {
    const char* what;
    uint16_t uiLanguage;
    const char* arguments;
    TLanguage language;
};

void PrintTo(const TLanguageCase& c, std::ostream* out) { *out << c.what; }

// Only leading switches are read: the first unknown word or -- ends them, the value after /LANG=
// is matched without regard to case, and a value other than en or de leaves the earlier choice
// standing.
const TLanguageCase LANGUAGE_CASES[] = {
    {"German UI", GERMAN_GERMANY, "", LANGUAGE_GERMAN},
    {"Swiss German UI", GERMAN_SWITZERLAND, "", LANGUAGE_GERMAN},
    {"Austrian German UI", GERMAN_AUSTRIA, "", LANGUAGE_GERMAN},
    {"English UI", ENGLISH_US, "", LANGUAGE_ENGLISH},
    {"French UI gets English", FRENCH, "", LANGUAGE_ENGLISH},
    {"Japanese UI gets English", JAPANESE, "", LANGUAGE_ENGLISH},
    {"/LANG=en over a German UI", GERMAN_GERMANY, "/LANG=en", LANGUAGE_ENGLISH},
    {"/lang=DE over an English UI, in any case", ENGLISH_US, "/lang=DE", LANGUAGE_GERMAN},
    {"another language is taken and ignored", GERMAN_GERMANY, "/LANG=fr", LANGUAGE_GERMAN},
    {"and does not undo an earlier one", GERMAN_GERMANY, "/LANG=en /LANG=fr", LANGUAGE_ENGLISH},
    {"the last of two wins", GERMAN_GERMANY, "/LANG=en /LANG=de", LANGUAGE_GERMAN},
    {"after the other switches", GERMAN_GERMANY, "/s /W /LOG=x.log /LANG=en", LANGUAGE_ENGLISH},
    {"quoted", GERMAN_GERMANY, "\"/LANG=en\"", LANGUAGE_ENGLISH},
    {"an unknown word ends the switches", GERMAN_GERMANY, "/qn /LANG=en", LANGUAGE_GERMAN},
    {"so does --", GERMAN_GERMANY, "-- /LANG=en", LANGUAGE_GERMAN},
    {"/LANG=english is no language of ours", GERMAN_GERMANY, "/LANG=english", LANGUAGE_GERMAN},
    {"/LANGUAGE=en is no switch", GERMAN_GERMANY, "/LANGUAGE=en", LANGUAGE_GERMAN},
};

class LanguageCases : public testing::TestWithParam<TLanguageCase> {};

TEST_P(LanguageCases, FollowTheUiLanguageUnlessASwitchSaysOtherwise) {
    const TLanguageCase& c = GetParam();
    TModelSystem model;
    ChooseLanguage(c.uiLanguage, c.arguments);
    // ChooseLanguage reports through the global language, so it is read only after the call.
    EXPECT_EQ(language, c.language);
}

INSTANTIATE_TEST_SUITE_P(Choice, LanguageCases, testing::ValuesIn(LANGUAGE_CASES));

// Two choices in one test show that the second replaces the first; SystemLanguageId follows the
// chosen language, so a Swiss German UI gives 0x0407, not 0x0807.
TEST(TextsTest, EachLanguageAsksTheSystemForItsOwnReasons) {
    TModelSystem model;
    ChooseLanguage(ENGLISH_US, "");
    EXPECT_STREQ(Say(TEXT_CAPTION), "Please wait. Preparing installation...");
    EXPECT_EQ(SystemLanguageId(), ENGLISH_US);
    ChooseLanguage(GERMAN_SWITZERLAND, "");
    EXPECT_STREQ(Say(TEXT_CAPTION), "Bitte warten. Installation wird vorbereitet...");
    EXPECT_EQ(SystemLanguageId(), GERMAN_GERMANY);
}

}  // namespace
