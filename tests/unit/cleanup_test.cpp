// Removing what a run put on disk, against the model OS: after a failure and after the 666.
#include "prep/cleanup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "prep/folders.h"
#include "prep/held_folder.h"
#include "tests/support/scene.h"

namespace {

const std::string TEMP = "C:\\WINDOWS\\TEMP\\";
const std::string FOLDER = TEMP + "_Velto3d1\\";

using TCall = TModelSystem::TCall;

// A scene in which this run has made and holds FOLDER.
class HeldFolderScene : public TSceneTest {
protected:
    HeldFolderScene() {
        EXPECT_EQ(extractFolder.Create((TEMP + "_Velto3d1").c_str(), false), 0u);
        installerPath = (FOLDER + "INSTALL.EXE").c_str();
    }

    // A file this run makes in the folder.
    void Own(const std::string& name, const std::string& bytes = "ours") {
        FILE* file = extractFolder.MakeFile(name.c_str());
        ASSERT_NE(file, nullptr) << name;
        std::fputs(bytes.c_str(), file);
        std::fclose(file);
    }
};

// ---- After a failure

class RemoveExtractFolderTest : public HeldFolderScene {};

TEST_F(RemoveExtractFolderTest, RemovesTheFilesAndTheFolder) {
    Own("INSTALL.EXE");
    Own("DATA.BIN");
    Own("Install.ini");
    model.AddFile(TEMP + "NEIGHBOUR.TXT", "stays");

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_TRUE(model.Exists(TEMP + "NEIGHBOUR.TXT"));
    EXPECT_TRUE(model.sleeps.empty());
    EXPECT_TRUE(model.HeldFolders().empty());
}

// Whatever turns up in the folder that this run did not make stays, and so does the folder;
// nothing is followed or deleted by its name alone.
TEST_F(RemoveExtractFolderTest, LeavesWhatItDidNotMakeAndSoTheFolderToo) {
    const struct {
        const char* what;
        void (*plant)(TModelSystem& model);
        std::string left;  // in the folder afterwards
    } cases[] = {
        {"a file link", [](TModelSystem& m) { m.AddLink(FOLDER + "LINK.TXT", false); }, "LINK.TXT"},
        {"a folder link", [](TModelSystem& m) { m.AddLink(FOLDER + "LINKED", true); }, "LINKED"},
        {"a folder", [](TModelSystem& m) { m.AddFile(FOLDER + "SUB\\THEIRS.TXT", "x"); }, "SUB"},
        {"a file", [](TModelSystem& m) { m.AddFile(FOLDER + "THEIRS.TXT", "x"); }, "THEIRS.TXT"},
        {"this run's file, replaced by another",
         [](TModelSystem& m) { m.ReplaceFile(FOLDER + "DATA.BIN", "theirs"); }, "DATA.BIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TModelSystem scene;  // a fresh one each
        scene.AddFolder(TEMP);
        ASSERT_EQ(extractFolder.Create((TEMP + "_Velto3d1").c_str(), false), 0u);
        Own("INSTALL.EXE");
        Own("DATA.BIN");
        c.plant(scene);

        RemoveExtractFolder(FOLDER.c_str());

        EXPECT_FALSE(scene.Exists(FOLDER + "INSTALL.EXE"));
        EXPECT_TRUE(scene.Exists(FOLDER + c.left));
        EXPECT_TRUE(scene.sleeps.empty());  // nothing to wait for: the folder is not ours alone
        EXPECT_TRUE(scene.HeldFolders().empty());
    }
    SetSys(&model);
}

// Another program renames the temporary folder above the held one and puts a folder of its own
// of the same name in its place: the cleanup deletes this run's files from the held folder,
// wherever it is now, and leaves the folder itself, since its path leads elsewhere (a system
// that lets this happen may remove a folder by the name it had).
TEST_F(RemoveExtractFolderTest, WorksOnTheHeldFolderWhereverItWentAndLeavesTheSwappedInOne) {
    Own("INSTALL.EXE", "MZ ours");
    EXPECT_FALSE(model.Rename(FOLDER, TEMP + "_Moved"));  // the held folder itself stays put
    EXPECT_TRUE(model.Rename(TEMP, "C:\\WINDOWS\\TEMP.OLD"));
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ theirs");

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_TRUE(model.FilesIn("C:\\WINDOWS\\TEMP.OLD\\_Velto3d1").empty());
    EXPECT_EQ(model.Bytes(FOLDER + "INSTALL.EXE"), "MZ theirs");
    EXPECT_EQ(model.removed,
              std::vector<std::string>{"C:\\WINDOWS\\TEMP.OLD\\_Velto3d1\\INSTALL.EXE"});
    EXPECT_TRUE(model.HeldFolders().empty());  // let go all the same
}

TEST_F(RemoveExtractFolderTest, WaitsOutAFileHeldForAMoment) {
    Own("INSTALL.EXE");
    model.Fail(TCall::DELETE, FOLDER + "INSTALL.EXE", {32, 32});

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_EQ(model.sleeps, (std::vector<unsigned>{50, 100}));
}

TEST_F(RemoveExtractFolderTest, GivesUpOnAFileHeldForGoodAfterTenSeconds) {
    Own("INSTALL.EXE");
    Own("DATA.BIN");
    model.FailForever(TCall::DELETE, FOLDER + "DATA.BIN", TSystem::ERR_SHARING_VIOLATION);

    RemoveExtractFolder(FOLDER.c_str());

    EXPECT_FALSE(model.Exists(FOLDER + "INSTALL.EXE"));
    EXPECT_TRUE(model.Exists(FOLDER + "DATA.BIN"));
    EXPECT_EQ(model.Slept(), 10000u);  // then the folder, not empty, is not waited for
}

TEST_F(RemoveExtractFolderTest, TakesAlongACTempItMadeWhenThatIsEmpty) {
    for (const bool othersThere : {false, true}) {
        SCOPED_TRACE(othersThere ? "something else in c:\\temp" : "c:\\temp empty");
        ASSERT_EQ(madeTempFolder.Create("c:\\temp", false), 0u);
        if (othersThere) model.AddFile("c:\\temp\\THEIRS.TXT", "x");
        Own("INSTALL.EXE");

        RemoveExtractFolder(FOLDER.c_str());

        EXPECT_FALSE(model.Exists(FOLDER));
        EXPECT_EQ(model.Exists("c:\\temp\\"), othersThere);
        model.DeleteFileA("c:\\temp\\THEIRS.TXT");
        model.RemoveDirectoryA("c:\\temp");
        ASSERT_EQ(extractFolder.Create((TEMP + "_Velto3d1").c_str(), false), 0u);
    }
}

// ---- After the installer's 666

class CleanUpAfterInstallerTest : public HeldFolderScene {};

struct TCleanupCase {
    const char* what;
    std::vector<std::string> others;     // this run's files the installer left beside itself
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
    Own("INSTALL.EXE", "MZ");
    for (const std::string& name : c.others) Own(name, "left");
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
    Own("INSTALL.EXE", "MZ");
    model.Fail(TCall::REMOVE_FOLDER, FOLDER, {32});

    CleanUpAfterInstaller();

    EXPECT_FALSE(model.Exists(FOLDER));
    EXPECT_EQ(model.sleeps, std::vector<unsigned>{50});
}

TEST_F(CleanUpAfterInstallerTest, ASecondCallFindsNothingToDoAndTouchesNothingElse) {
    Own("INSTALL.EXE", "MZ");
    CleanUpAfterInstaller();
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ theirs");  // the name again, not ours
    model.AddFile(TEMP + "NEIGHBOUR.TXT", "stays");
    const auto before = model.AllPaths();

    CleanUpAfterInstaller();

    EXPECT_EQ(model.AllPaths(), before);
    EXPECT_TRUE(model.sleeps.empty());
}

// Links and files put into the folder, or a swapped folder above it, are left as they are:
// only this run's INSTALL.EXE goes, and the folder stays when anything else is in it.
TEST_F(CleanUpAfterInstallerTest, DeletesOnlyThisRunsInstaller) {
    const struct {
        const char* what;
        void (*change)(TModelSystem& model);
        std::vector<std::string> left;  // under FOLDER afterwards
        std::string heldFolder;         // where the held folder is by then: it stays, emptied
    } cases[] = {
        {"an installer replaced by another file",
         [](TModelSystem& m) { m.ReplaceFile(FOLDER + "INSTALL.EXE", "MZ theirs"); },
         {"INSTALL.EXE"},
         FOLDER},
        {"links beside it",
         [](TModelSystem& m) {
             m.AddLink(FOLDER + "LINK.TXT", false);
             m.AddLink(FOLDER + "LINKED", true);
         },
         {"LINK.TXT", "LINKED"},
         FOLDER},
        {"the temporary folder swapped for another with an INSTALL.EXE",
         [](TModelSystem& m) {
             m.Rename(TEMP, "C:\\WINDOWS\\TEMP.OLD");
             m.AddFile(FOLDER + "INSTALL.EXE", "MZ theirs");
         },
         {"INSTALL.EXE"},
         "C:\\WINDOWS\\TEMP.OLD\\_Velto3d1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TModelSystem scene;  // a fresh one each: the last case moves the temporary folder
        scene.AddFolder(TEMP);
        ASSERT_EQ(extractFolder.Create((TEMP + "_Velto3d1").c_str(), false), 0u);
        Own("INSTALL.EXE", "MZ ours");
        c.change(scene);

        CleanUpAfterInstaller();

        for (const std::string& name : c.left) EXPECT_TRUE(scene.Exists(FOLDER + name)) << name;
        if (scene.Exists(FOLDER + "INSTALL.EXE")) {
            EXPECT_EQ(scene.Bytes(FOLDER + "INSTALL.EXE"), "MZ theirs");
        }
        EXPECT_TRUE(scene.Exists(c.heldFolder));
        EXPECT_FALSE(scene.Exists("C:\\WINDOWS\\TEMP.OLD\\_Velto3d1\\INSTALL.EXE"));
        EXPECT_TRUE(scene.HeldFolders().empty());
    }
    SetSys(&model);
}

// A file deleted while another program holds it with FILE_SHARE_DELETE stays in its folder
// until let go (here for two looks at it): that is waited out, unless a file of this run's that
// it did not delete is left, which keeps the folder anyway.
TEST_F(CleanUpAfterInstallerTest, AFolderOfDeletedFilesIsWaitedForWhileOneIsStillHeld) {
    const struct {
        const char* what;
        bool afterInstaller;             // CleanUpAfterInstaller, else RemoveExtractFolder
        std::vector<std::string> names;  // this run's files, INSTALL.EXE first (it lingers)
        std::vector<std::string> left;   // still there afterwards; none: the folder went
        size_t waits;
    } cases[] = {
        {"every file deleted", false, {"INSTALL.EXE", "DATA.BIN"}, {}, 2},
        {"the installer alone", true, {"INSTALL.EXE"}, {}, 2},
        {"the installer and another file",
         true,
         {"INSTALL.EXE", "Install.ini"},
         {"Install.ini"},
         0},
    };
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = TEMP + "_Velto3d" + std::to_string(++number) + "\\";
        ASSERT_EQ(extractFolder.Create(folder.substr(0, folder.size() - 1).c_str(), false), 0u);
        for (const std::string& name : c.names) Own(name, "x");
        model.Linger(folder + "INSTALL.EXE", 2);
        model.sleeps.clear();

        if (c.afterInstaller) {
            installerPath = (folder + "INSTALL.EXE").c_str();
            CleanUpAfterInstaller();
        } else {
            RemoveExtractFolder(folder.c_str());
        }

        EXPECT_EQ(model.sleeps.size(), c.waits);
        EXPECT_EQ(model.Exists(folder), !c.left.empty());
        for (const std::string& name : c.left) EXPECT_TRUE(model.Exists(folder + name));
    }
}

}  // namespace
