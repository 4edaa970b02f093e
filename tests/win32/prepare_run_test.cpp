// PrepareInstallation end to end under Wine: real SETUP.TMP, real temp folder, a probe installer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/filetime.h"
#include "prep/folders.h"
#include "prep/prepare.h"
#include "tests/support/archive_builder.h"
#include "tests/win32/test_files.h"

namespace {

const uintptr_t HANDLE_VALUE = 0x00010A2C;  // any value: the probe only records it

int64_t ModTime(const std::string& path) {
    int64_t seconds = -1;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        GetStreamModTime(file, &seconds);
        std::fclose(file);
    }
    return seconds;
}

std::wstring Utf8ToWide(const std::string& text) {
    wchar_t buffer[MAX_PATH];
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, MAX_PATH);
    return length > 0 ? std::wstring(buffer, length - 1) : std::wstring();
}

class PrepareRunTest : public testing::Test {
protected:
    void SetUp() override {
        probe = ReadAll(ProgramFolder() + PROBE_NAME);
        ASSERT_FALSE(probe.empty()) << "the probe installer is missing beside the test";
        archivePath = ProgramFolder() + "SETUP.TMP";
        WriteAll(archivePath, MakeArchive({{"INSTALL.EXE", probe, INSTALLER_TIME},
                                           {"DATA.BIN", DATA, DATA_TIME}}));
        folderName = "_Velto3d\\";
        installerPath = "";
    }

    void TearDown() override {
        DeleteFileA(archivePath.c_str());
        if (!folder.empty()) {
            for (const char* name : {"INSTALL.EXE", "DATA.BIN", "Install.ini", RECORD_NAME}) {
                DeleteFileA((folder + name).c_str());
            }
            RemoveDirectoryA(folder.c_str());
        }
    }

    // Chooses the folder, runs the sequence and remembers where it unpacked.
    int Run() {
        ChooseExtractFolder();
        const int result = PrepareInstallation(reinterpret_cast<HWND__*>(HANDLE_VALUE));
        const std::string path = installerPath.c_str();
        folder = path.substr(0, path.rfind('\\') + 1);
        return result;
    }

    const TDosTime INSTALLER_TIME = MakeDosTime(1995, 12, 24, 12, 30, 30);
    const TDosTime DATA_TIME = MakeDosTime(2010, 6, 15, 23, 59, 58);
    const std::string DATA = std::string(70000, 'd') + "end";
    std::string probe;
    std::string archivePath;
    std::string folder;
};

TEST_F(PrepareRunTest, UnpacksIntoTheTemporaryFolderAndStartsTheInstaller) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);

    ASSERT_EQ(Run(), 1);

    EXPECT_EQ(lstrcmpiA(folder.c_str(), (std::string(temp) + folderName.c_str()).c_str()), 0)
        << folder;
    EXPECT_EQ(ReadAll(folder + "INSTALL.EXE"), probe);
    EXPECT_EQ(ReadAll(folder + "DATA.BIN"), DATA);
    EXPECT_EQ(ModTime(folder + "INSTALL.EXE"), DosTimeToUtc(INSTALLER_TIME));
    EXPECT_EQ(ModTime(folder + "DATA.BIN"), DosTimeToUtc(DATA_TIME));
    EXPECT_EQ(ReadAll(folder + "Install.ini"),
              "[STANDARD]\r\nINST_PATH=" + ProgramFolder() + "\r\n");

    const std::string record = AwaitRecord(folder + RECORD_NAME);
    EXPECT_EQ(lstrcmpiA(Field(record, "module").c_str(), installerPath.c_str()), 0) << record;
    EXPECT_TRUE(EndsWith(Field(record, "command"), " 68140")) << record;
}

// With a space in the temporary folder, an unquoted path would start
// "<temp>\velto.exe" with the rest as arguments; a decoy waits there.
TEST_F(PrepareRunTest, StartsTheInstallerWhenItsPathHasASpace) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string base =
        std::string(temp) + "velto-run-" + std::to_string(GetCurrentProcessId()) + "\\";
    const std::string spaced = base + "velto temp\\";
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryA(spaced.c_str(), nullptr);
    WriteAll(base + "velto.exe", probe);
    int result;
    {
        const TTempVariables variables(Wide(spaced).c_str(), Wide(spaced).c_str());
        result = Run();
    }
    const std::string record = AwaitRecord(folder + RECORD_NAME);
    const bool decoyStarted =
        GetFileAttributesA((base + RECORD_NAME).c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileA((base + RECORD_NAME).c_str());
    DeleteFileA((base + "velto.exe").c_str());

    EXPECT_EQ(result, 1);
    EXPECT_EQ(lstrcmpiA(folder.c_str(), (spaced + folderName.c_str()).c_str()), 0) << folder;
    EXPECT_EQ(lstrcmpiA(Field(record, "module").c_str(), installerPath.c_str()), 0) << record;
    EXPECT_TRUE(EndsWith(Field(record, "command"), " 68140")) << record;
    EXPECT_FALSE(decoyStarted);

    TearDown();  // the extraction folder lies inside the folders made here
    folder.clear();
    RemoveDirectoryA(spaced.c_str());
    RemoveDirectoryA(base.c_str());
}

// A temporary folder named with letters the ANSI code page lacks ("Żółć") is used in its
// short form: everything lands there, and the installer is started from there.
TEST_F(PrepareRunTest, UnpacksIntoTheShortFormOfATemporaryFolderNamedOutsideTheCodePage) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string base =
        std::string(temp) + "velto-run-" + std::to_string(GetCurrentProcessId()) + "\\";
    const std::wstring polish = Wide(base) + L"\u017b\u00f3\u0142\u0107\\";
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryW(polish.c_str(), nullptr);
    const std::string shortForm = ShortAnsiPath(polish);
    ASSERT_FALSE(shortForm.empty());
    int result;
    {
        const TTempVariables variables(polish.c_str(), polish.c_str());
        result = Run();
    }
    const std::string record = AwaitRecord(folder + RECORD_NAME);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(lstrcmpiA(folder.c_str(), (shortForm + folderName.c_str()).c_str()), 0) << folder;
    const std::wstring wideFolder = polish + Wide(folderName.c_str());
    EXPECT_NE(GetFileAttributesW((wideFolder + L"INSTALL.EXE").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadAll(folder + "Install.ini"),
              "[STANDARD]\r\nINST_PATH=" + ProgramFolder() + "\r\n");
    EXPECT_NE(GetFileAttributesW((wideFolder + L"Install.ini").c_str()), INVALID_FILE_ATTRIBUTES);
    // The probe names itself wide, in UTF-8, and not necessarily by the path it was started by
    // (Wine gives the long one): the two short forms are the same file's.
    const std::string started = ShortAnsiPath(Wide(installerPath.c_str()));
    EXPECT_FALSE(started.empty());
    EXPECT_EQ(
        lstrcmpiA(ShortAnsiPath(Utf8ToWide(Field(record, "module"))).c_str(), started.c_str()), 0)
        << record;
    EXPECT_TRUE(EndsWith(Field(record, "command"), " 68140")) << record;

    TearDown();  // the extraction folder lies inside the folders made here
    folder.clear();
    RemoveDirectoryW(polish.c_str());
    RemoveDirectoryA(base.c_str());
}

}  // namespace
