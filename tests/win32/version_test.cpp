// The version resources of setup.exe and velto-pack.exe, read as Explorer reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "velto_version.h"

namespace {

// One test case's parameters: the executable's file name, which is also the OriginalFilename its
// version resource must carry, and the FileDescription it must carry.
struct Program {
    const char* file;         // beside the tests' folder
    const char* description;  // FileDescription
};

// ValuesIn makes one VersionResource instance per entry, and the naming lambda below tells them
// apart by the first letter of file.
const Program PROGRAMS[] = {
    {"setup.exe", "Velto installer preloader"},
    {"velto-pack.exe", "Velto archive tool"},
};

class VersionResource : public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        // ProgramFolder ends with a backslash, so "..\\" climbs one folder: both programs are
        // looked for in the parent of the test binary's folder.
        const std::string path = ProgramFolder() + "..\\" + GetParam().file;
        DWORD ignored = 0;
        // A size of 0 means the file has no version resource or cannot be read; the fatal
        // assertion in SetUp keeps the test body from running on an empty block.
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << path << " has no version resource";
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    }

    // A value of the US English, Unicode string table, or "" when it is missing.
    std::string Text(const char* name) {
        // 040904B0 names the table for language 0x0409 and code page 0x04B0 (1200), the same pair
        // the Translation check expects at the end of the test.
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        char* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                            &length) ||
            value == nullptr) {
            return "";
        }
        // value points into block; building a std::string copies it up to its first zero byte, and
        // length is not used.
        return value;
    }

    std::vector<char> block;
};

TEST_P(VersionResource, CarriesTheProjectsVersionAndNames) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Worked example: for version 1.2.3, high is 0x00010002 and low is 0x00030000, so the fourth
    // field of both the file and product version must be zero.
    const DWORD high = (VELTO_VERSION_MAJOR << 16) | VELTO_VERSION_MINOR;
    const DWORD low = VELTO_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(Text("FileDescription"), GetParam().description);
    EXPECT_EQ(Text("OriginalFilename"), GetParam().file);
    EXPECT_EQ(Text("ProductName"), "Velto");
    EXPECT_EQ(Text("FileVersion"), VELTO_VERSION_TEXT);
    EXPECT_EQ(Text("ProductVersion"), VELTO_VERSION_TEXT);

    // The language and code page that point Explorer at that string table.
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // One language and code page pair is two WORDs, 4 bytes; only the first pair is checked.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResource, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<Program>& program) {
                             // Test names must be identifiers, which the dot and hyphen in the
                             // file names are not, so the name comes from the first letter; any
                             // file not starting with 's' is named velto_pack.
                             return std::string(program.param.file[0] == 's' ? "setup"
                                                                             : "velto_pack");
                         });

}  // namespace
