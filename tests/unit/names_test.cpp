// Entry names between UTF-8 and the Windows code pages, the rules on them, and names compared as
// Windows compares them. The same cases hold natively (iconv, towupper) and under Wine (the
// Windows conversions).
#include "tools/names.h"

#include <gtest/gtest.h>

#include <string>

#include "container/codepage.h"

namespace {

struct TStoredCase {
    const char* utf8;
    unsigned codePage;
    const char* stored;
};

const TStoredCase STORED_CASES[] = {
    {"INSTALL.EXE", 1252, "INSTALL.EXE"},           // ASCII stays as it is
    {"Lizenz_für.txt", 1252, "Lizenz_f\xFCr.txt"},  // ü, one byte in Western European
    {"€", 1252, "\x80"},                            // from the range 1252 adds to Latin-1
    {"Ÿ", 1252, "\x9F"},                            // likewise
    {"Łódź.txt", 1250,
     "\xA3\xF3"
     "d\x9F.txt"},                                 // Central European
    {"Привет", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2"},  // Cyrillic
    {"Ελλάδα", 1253, "\xC5\xEB\xEB\xDC\xE4\xE1"},  // Greek
    {"שלום", 1255, "\xF9\xEC\xE5\xED"},            // Hebrew
    {"日本", 932, "\x93\xFA\x96\x7B"},             // two double-byte characters
    {"ソ", 932, "\x83\x5C"},                       // whose second byte is a backslash
    {"", 1252, ""},                                // nothing
};

TEST(CodePageTest, ConvertsNamesToTheirStoredBytesAndBack) {
    for (const TStoredCase& c : STORED_CASES) {
        std::string stored, utf8;
        EXPECT_TRUE(ToCodePage(c.utf8, c.codePage, &stored)) << c.utf8;
        EXPECT_EQ(stored, c.stored) << c.utf8;
        EXPECT_TRUE(FromCodePage(c.stored, c.codePage, &utf8)) << c.utf8;
        EXPECT_EQ(utf8, c.utf8);
    }
}

TEST(CodePageTest, RefusesWhatTheCodePageCannotHoldInsteadOfReplacingIt) {
    const struct {
        const char* utf8;
        unsigned codePage;
    } cases[] = {
        {"ł.txt", 1252},              // Polish, not Western European
        {"Ω", 1252},                  // Greek
        {"Ā", 1252},                  // a best fit would make it "A"
        {"∞", 1252},                  // a best fit would make it "8"
        {"😀", 1252},                  // outside the BMP
        {"ü", 1251},                  // Cyrillic has no ü
        {"Lizenz_f\xFCr.txt", 1252},  // Latin-1 bytes, not UTF-8
        {"\xC2\x81", 1252},           // a C1 control character
        {"\xED\xA0\x80", 1252},       // a surrogate half written as UTF-8
    };
    for (const auto& c : cases) {
        std::string stored = "untouched";
        EXPECT_FALSE(ToCodePage(c.utf8, c.codePage, &stored)) << c.utf8 << " in " << c.codePage;
    }
}

TEST(CodePageTest, RefusesStoredBytesThatAreNoCharactersOfTheCodePage) {
    const struct {
        const char* stored;
        unsigned codePage;
    } cases[] = {
        {"\x81.txt", 1252},  // one of the five bytes 1252 leaves undefined
        {"a\x90", 1252},     // likewise
        {"\x83", 932},       // a lead byte without its second byte
        {"x\x93", 932},      // likewise, at the end
    };
    for (const auto& c : cases) {
        std::string utf8;
        EXPECT_FALSE(FromCodePage(c.stored, c.codePage, &utf8)) << c.stored << " in " << c.codePage;
    }
}

TEST(CodePageTest, KnowsTheWindowsAnsiCodePagesOnly) {
    for (unsigned n : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u,
                       1256u, 1257u, 1258u})
        EXPECT_TRUE(IsKnownCodePage(n)) << n;
    // UTF-8, the OEM code pages, nonsense.
    for (unsigned n : {0u, 437u, 850u, 1249u, 1259u, 12520u, 65001u})
        EXPECT_FALSE(IsKnownCodePage(n)) << n;
}

TEST(CodePageTest, NameFromStoredEscapesBytesTheCodePageLacks) {
    std::string name;
    EXPECT_TRUE(NameFromStored("Lizenz_f\xFCr.txt", 1252, &name));
    EXPECT_EQ(name, "Lizenz_für.txt");
    EXPECT_FALSE(NameFromStored("\x81-f\xFCr.txt", 1252, &name));
    EXPECT_EQ(name, "\\x81-f\\xFCr.txt");
}

TEST(FileNameTest, AppliesTheWindowsRulesToUtf8Names) {
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {
        {"Lizenz_für.txt", true},  // letters beyond ASCII
        {"日本.txt", true},        // likewise
        {"CONä", true},            // not a device name
        {"COM⁴", true},            // only the superscripts one to three count as digits
        {"COM0", false},           // port 0 is reserved too
        {"lpt0.txt", false},       // likewise, with an extension
        {"COM¹", false},           // superscript one, a port number to Windows
        {"LPT².log", false},       // superscript two
        {"com³", false},           // superscript three
        {"a\xC2\x85.txt", false},  // a C1 control character (NEL)
        {"a\xFC.txt", false},      // not UTF-8
        {"\xC0\xAF", false},       // an overlong '/'
        {"\xED\xA0\x80", false},   // a surrogate half
        {"a/b", false},            // the ASCII rules still hold
        {"x.", false},             // likewise
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameProblem(c.name) == nullptr, c.allowed) << "'" << c.name << "'";
}

TEST(FileNameTest, CountsTheLengthInUtf16Units) {
    std::string umlauts, smileys;
    for (int i = 0; i < 255; ++i) umlauts += "ä";  // 510 bytes, 255 units
    for (int i = 0; i < 128; ++i) smileys += "😀";  // 512 bytes, 256 units (surrogate pairs)
    EXPECT_EQ(FileNameProblem(umlauts), nullptr);
    EXPECT_NE(FileNameProblem(umlauts + "ä"), nullptr);
    EXPECT_NE(FileNameProblem(smileys), nullptr);
}

TEST(StoredNameTest, RefusesWhatThePreloaderRefusesInTheStoredBytes) {
    EXPECT_EQ(StoredNameProblem("Lizenz_f\xFCr.txt"), nullptr);
    EXPECT_EQ(StoredNameProblem(std::string(255, 'a')), nullptr);
    EXPECT_NE(StoredNameProblem(std::string(256, 'a')), nullptr);  // the length field's limit
    EXPECT_NE(StoredNameProblem("\x83\x5C.txt"), nullptr);         // ソ in 932: a backslash byte
    EXPECT_NE(StoredNameProblem("COM\xB9"), nullptr);              // COM¹ in 1252
}

TEST(CaseKeyTest, NamesThatWindowsTakesForOneFileShareAKey) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Install.Exe", "INSTALL.EXE", true},  // ASCII
        {"ä.txt", "Ä.txt", true},              // Latin-1
        {"ÿ", "Ÿ", true},                      // whose capital lies elsewhere in Unicode
        {"łódź", "ŁÓDŹ", true},                // Latin Extended-A
        {"σ", "Σ", true},                      // Greek
        {"я", "Я", true},                      // Cyrillic
        {"a.txt", "ä.txt", false},             // an accent makes another letter
        {"ß", "SS", false},                    // one-to-one mappings only
        {"INSTALL.EXE", "INSTALL.EX", false},  // a prefix
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaseKey(c.a) == CaseKey(c.b), c.same) << c.a << " / " << c.b;
    }
}

}  // namespace
