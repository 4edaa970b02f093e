// Removing a run's folder, on the model: what goes, what stays, and what is waited for.
#include "prep/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prep/folders.h"
#include "tests/support/scene.h"

namespace {

class CleanupTest : public TSceneTest {};

// A file deleted while another program holds it with FILE_SHARE_DELETE stays in its folder
// until let go: meanwhile (here for two tries) the folder is "not empty". That is waited out
// only when every entry of the folder was deleted.
TEST_F(CleanupTest, AFolderOfDeletedFilesIsWaitedForWhileOneIsStillHeld) {
    const struct {
        const char* what;
        bool afterInstaller;             // CleanUpAfterInstaller, else RemoveExtractFolder
        std::vector<std::string> names;  // in the folder, INSTALL.EXE first; "\" ends a folder
        std::vector<std::string> left;   // still there afterwards; none: the folder went
        size_t waits;
    } cases[] = {
        {"every file deleted", false, {"INSTALL.EXE", "DATA.BIN"}, {}, 2},
        {"a folder it did not make", false, {"INSTALL.EXE", "SUB\\"}, {"SUB\\"}, 0},
        {"the installer alone", true, {"INSTALL.EXE"}, {}, 2},
        {"the installer in another case", true, {"install.exe"}, {}, 2},
        {"the installer and another file",
         true,
         {"INSTALL.EXE", "Install.ini"},
         {"Install.ini"},
         0},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string folder = "C:\\WINDOWS\\TEMP\\_Velto3d" + std::to_string(++number) + "\\";
        model.AddFolder(folder);
        for (const std::string& name : c.names) {
            if (name.back() == '\\') {
                model.AddFolder(folder + name);
            } else {
                model.AddFile(folder + name, "x");
            }
        }
        model.Fail(TModelSystem::TCall::REMOVE_FOLDER, folder,
                   {TSystem::ERR_DIR_NOT_EMPTY, TSystem::ERR_DIR_NOT_EMPTY});
        model.sleeps.clear();

        if (c.afterInstaller) {
            installerPath = (folder + "INSTALL.EXE").c_str();
            CleanUpAfterInstaller();
        } else {
            RemoveExtractFolder(folder.c_str());
        }

        EXPECT_EQ(model.sleeps.size(), c.waits) << c.what;
        EXPECT_EQ(model.Exists(folder), !c.left.empty()) << c.what;
        for (const std::string& name : c.left) EXPECT_TRUE(model.Exists(folder + name)) << c.what;
        EXPECT_FALSE(model.Exists(folder + "INSTALL.EXE")) << c.what;
    }
}

}  // namespace
