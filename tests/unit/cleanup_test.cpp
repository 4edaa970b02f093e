// Removing what a run put on disk, against the model OS: after a failure and after the 666.
#include "prep/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prep/folders.h"
#include "tests/support/scene.h"

namespace {

const std::string TEMP = "C:\\WINDOWS\\TEMP\\";
const std::string FOLDER = TEMP + "_Velto3d1\\";
constexpr uint32_t LINK = TSystem::ATTRIBUTE_DIRECTORY | TSystem::ATTRIBUTE_REPARSE_POINT;

using TCall = TModelSystem::TCall;

class RemoveExtractFolderTest : public TSceneTest {};

TEST_F(RemoveExtractFolderTest, RemovesTheFilesAndTheFolder) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    model.AddFile(FOLDER + "DATA.BIN", "partial");
    model.AddFile(FOLDER + "Install.ini", "[STANDARD]");
    model.AddFile(TEMP + "NEIGHBOUR.TXT", "stays");

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_TRUE(model.Exists(TEMP + "NEIGHBOUR.TXT"));
    EXPECT_TRUE(model.sleeps.empty());
}

TEST_F(RemoveExtractFolderTest, RemovesALinkInsideItWithoutFollowingIt) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    // What the link shows: the model keeps it below the link's own path.
    model.AddFile(FOLDER + "LINK", "", LINK);
    model.AddFile(FOLDER + "LINK\\ELSEWHERE.DOC", "someone else's");

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_EQ(model.removed,
              (std::vector<std::string>{FOLDER + "INSTALL.EXE", FOLDER + "LINK\\", FOLDER}));
}

TEST_F(RemoveExtractFolderTest, UnlinksAFolderThatBecameALinkWithoutEmptyingIt) {
    model.AddFile(TEMP + "_Velto3d1", "", LINK);
    model.AddFile(FOLDER + "ELSEWHERE.DOC", "someone else's");

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_EQ(model.removed, std::vector<std::string>{FOLDER});  // the link alone
}

TEST_F(RemoveExtractFolderTest, LeavesAFolderItNeverMadeAndSoTheFolderToo) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    model.AddFile(FOLDER + "SUB\\THEIRS.TXT", "not ours");

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER + "INSTALL.EXE"));
    EXPECT_EQ(model.Bytes(FOLDER + "SUB\\THEIRS.TXT"), "not ours");
}

TEST_F(RemoveExtractFolderTest, WaitsOutAFileHeldForAMoment) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    model.Fail(TCall::DELETE, FOLDER + "INSTALL.EXE", {32, 32});

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_EQ(model.sleeps, (std::vector<unsigned>{50, 100}));
}

TEST_F(RemoveExtractFolderTest, GivesUpOnAFileHeldForGoodAfterTenSeconds) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    model.AddFile(FOLDER + "DATA.BIN", "data");
    model.FailForever(TCall::DELETE, FOLDER + "DATA.BIN", TSystem::ERR_SHARING_VIOLATION);

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER + "INSTALL.EXE"));
    EXPECT_TRUE(model.Exists(FOLDER + "DATA.BIN"));
    EXPECT_EQ(model.Slept(), 10000u);  // then the folder, not empty, is not waited for
}

// ---- After the installer's 666

class CleanUpAfterInstallerTest : public TSceneTest {
protected:
    CleanUpAfterInstallerTest() { installerPath = (FOLDER + "INSTALL.EXE").c_str(); }
};

struct TCleanupCase {
    const char* what;
    std::vector<std::string> others;     // files the installer left beside itself
    std::vector<uint32_t> deleteErrors;  // how deleting INSTALL.EXE fails before it works
    bool forever;                        // or: it never works
    bool installerGone;
    bool folderGone;
    unsigned slept;
};

void PrintTo(const TCleanupCase& c, std::ostream* out) { *out << c.what; }

const TCleanupCase CLEANUP_CASES[] = {
    {"an installer that tidied up: its folder goes too", {}, {}, false, true, true, 0},
    {"files left beside it keep the folder", {"Install.ini"}, {}, false, true, false, 0},
    {"an installer still ending is waited for", {}, {5, 5, 32}, false, true, true, 350},
    {"an installer held for good stays, with its folder", {}, {5}, true, false, false, 10000},
    {"an installer found infected is not tried again", {}, {225}, false, false, false, 0},
};

class CleanupCases : public CleanUpAfterInstallerTest,
                     public testing::WithParamInterface<TCleanupCase> {};

TEST_P(CleanupCases, DeleteTheInstallerThenAnEmptyFolder) {
    const TCleanupCase& c = GetParam();
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    for (const std::string& name : c.others) model.AddFile(FOLDER + name, "left");
    if (c.forever) {
        model.FailForever(TCall::DELETE, FOLDER + "INSTALL.EXE", c.deleteErrors[0]);
    } else {
        model.Fail(TCall::DELETE, FOLDER + "INSTALL.EXE", c.deleteErrors);
    }

    CleanUpAfterInstaller();

    EXPECT_EQ(model.Exists(FOLDER + "INSTALL.EXE"), !c.installerGone);
    EXPECT_EQ(model.Exists(FOLDER), !c.folderGone);
    for (const std::string& name : c.others) EXPECT_EQ(model.Bytes(FOLDER + name), "left");
    EXPECT_EQ(model.Slept(), c.slept);
}

INSTANTIATE_TEST_SUITE_P(Installer, CleanupCases, testing::ValuesIn(CLEANUP_CASES));

TEST_F(CleanUpAfterInstallerTest, WaitsOutAFolderHeldForAMoment) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    model.Fail(TCall::REMOVE_FOLDER, FOLDER, {32});

    CleanUpAfterInstaller();

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_EQ(model.sleeps, std::vector<unsigned>{50});
}

TEST_F(CleanUpAfterInstallerTest, ASecondCallFailsQuietlyAndTouchesNothingElse) {
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ");
    CleanUpAfterInstaller();
    model.AddFile(TEMP + "NEIGHBOUR.TXT", "stays");
    const auto before = model.AllPaths();

    CleanUpAfterInstaller();

    EXPECT_EQ(model.AllPaths(), before);
    EXPECT_TRUE(model.sleeps.empty());
}

}  // namespace
