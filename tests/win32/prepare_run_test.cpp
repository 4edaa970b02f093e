// PrepareInstallation end to end under Wine: real SETUP.TMP, real temp folder, a probe installer.
#include <gtest/gtest.h>
#include <windows.h>
#undef DRIVE_CDROM  // TSystem::DRIVE_CDROM has the same name and value

#include <cstdio>
#include <string>

#include "platform/filetime.h"
#include "prep/folders.h"
#include "prep/held_folder.h"
#include "prep/prepare.h"
#include "prep/run_control.h"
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
        extractFolder.Release();  // a started run holds its folder until it ends
        madeTempFolder.Release();
        if (!folder.empty()) {
            for (const char* name : {"INSTALL.EXE", "DATA.BIN", "Install.ini", RECORD_NAME}) {
                DeleteFileA((folder + name).c_str());
            }
            RemoveDirectoryA(folder.c_str());
        }
    }

    // Chooses the folder, runs the sequence (as a fresh process would) and remembers where it
    // unpacked.
    int Run() {
        runControl.Reset();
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

// A temporary folder named with letters the ANSI code page lacks ("Żółć") gives way to c:\temp\:
// an installer started there finds itself, and its Install.ini, through the ANSI calls.
TEST_F(PrepareRunTest, UnpacksIntoCTempWhenTheTemporaryFolderIsNamedOutsideTheCodePage) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string base =
        std::string(temp) + "velto-run-" + std::to_string(GetCurrentProcessId()) + "\\";
    const std::wstring polish = Wide(base) + L"\u017b\u00f3\u0142\u0107\\";
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryW(polish.c_str(), nullptr);
    int result;
    {
        const TTempVariables variables(polish.c_str(), polish.c_str());
        result = Run();
    }
    const std::string record = AwaitRecord(folder + RECORD_NAME);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(lstrcmpiA(folder.c_str(), ("c:\\temp\\" + std::string(folderName.c_str())).c_str()),
              0)
        << folder;
    EXPECT_EQ(ReadAll(folder + "INSTALL.EXE"), probe);
    EXPECT_EQ(ReadAll(folder + "Install.ini"),
              "[STANDARD]\r\nINST_PATH=" + ProgramFolder() + "\r\n");
    // The name the installer has of itself is the one it was started by.
    EXPECT_EQ(lstrcmpiA(Field(record, "module").c_str(), installerPath.c_str()), 0) << record;
    EXPECT_TRUE(EndsWith(Field(record, "command"), " 68140")) << record;
    EXPECT_EQ(GetFileAttributesW((polish + Wide(folderName.c_str())).c_str()),
              INVALID_FILE_ATTRIBUTES);

    TearDown();
    folder.clear();
    RemoveDirectoryW(polish.c_str());
    RemoveDirectoryA(base.c_str());
}

}  // namespace
