// Names made safe to print: what a hostile name could do to a terminal, and what stays as it is.
#include "tools/report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One case: the name handed to PrintableName, the exact text it must give back, and a label that
// is streamed into the failure message so a failing case can be told apart.
struct TPrintCase {
    const char* what;
    std::string name;
    std::string printed;
};

TEST(PrintableNameTest, EscapesWhatWouldChangeTheTerminalAndKeepsTheRest) {
    const TPrintCase CASES[] = {
        {"plain ASCII", "INSTALL.EXE", "INSTALL.EXE"},
        {"a letter of another alphabet", "Lizenz_f\xC3\xBCr.txt", "Lizenz_f\xC3\xBCr.txt"},
        {"CJK and an emoji", "\xE8\xAA\xAC\xE6\x98\x8E \xF0\x9F\x93\x84",
         "\xE8\xAA\xAC\xE6\x98\x8E \xF0\x9F\x93\x84"},
        {"escape sequence", "A\x1B[2J", "A\\x1B[2J"},
        {"a line break that fakes a second line", "a\nvelto-pack: ok", "a\\x0Avelto-pack: ok"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"C1 control NEL",
         "a\xC2\x85"
         "b",
         "a\\u0085b"},
        {"C1 control CSI",
         "\xC2\x9B"
         "2J",
         "\\u009B2J"},
        {"right-to-left override",
         "gpj.\xE2\x80\xAE"
         "exe",
         "gpj.\\u202Eexe"},
        {"right-to-left isolate and mark", "\xE2\x81\xA7x\xE2\x80\x8F", "\\u2067x\\u200F"},
        {"zero-width space and byte order mark", "a\xE2\x80\x8B\xEF\xBB\xBF", "a\\u200B\\uFEFF"},
        {"a byte that is not UTF-8 (an ANSI letter)", "f\xFCr", "f\\xFCr"},
        {"a bare C1 byte", "a\x85", "a\\x85"},
        {"a sequence cut short at the end", "a\xE2\x80", "a\\xE2\\x80"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"a UTF-16 surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    };
    // EXPECT rather than ASSERT, so every case runs even after one fails.
    for (const TPrintCase& c : CASES) EXPECT_EQ(PrintableName(c.name), c.printed) << c.what;
}

TEST(PrintableNameTest, WidthCountsCharactersNotBytes) {
    EXPECT_EQ(DisplayWidth("INSTALL.EXE"), 11u);
    // Four bytes but three characters, since the two-byte sequence counts once.
    EXPECT_EQ(DisplayWidth("f\xC3\xBCr"), 3u);
    // The escape is seven characters wide: 'a', backslash, 'u' and four hex digits.
    EXPECT_EQ(DisplayWidth(PrintableName("a\xE2\x80\xAE")), 7u);  // a\u202E
}

TEST(EntryLabelTest, NamesTheEntryByNumberAndPrintableName) {
    EXPECT_EQ(EntryLabel(3, "DATA.BIN"), "entry 3 (DATA.BIN)");
    // The newline is escaped inside the label too, so a label never spans two lines.
    EXPECT_EQ(EntryLabel(1, "x\ny"), "entry 1 (x\\x0Ay)");
}

}  // namespace
