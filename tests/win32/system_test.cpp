// The Win32 TSystem on the real file system, under Wine.
#include <windows.h>
#undef DRIVE_CDROM

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "prep/cleanup.h"
#include "prep/folders.h"
#include "prep/held_folder.h"
#include "prep/retry.h"
#include "tests/win32/test_files.h"

namespace {

// Folder names as a user may have them: "Żółć" (Ż, ł and ć are not in code page 1252, only
// their best-fit stand-ins Z, l and c) and "Café" (all of it in code page 1252).
const wchar_t POLISH[] = L"\u017b\u00f3\u0142\u0107";
const wchar_t LATIN1[] = L"Caf\u00e9";
const char LATIN1_ANSI[] = "Caf\xe9";

std::string TempPath() {
    char buffer[MAX_PATH];
    GetTempPathA(MAX_PATH, buffer);
    return buffer;
}

// Deletes a folder with everything in it (read-only and hidden files, and names of any letters).
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + L"\\");
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SamePath(std::string a, std::string b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// A fresh folder of the test's own in the real temporary folder.
class Win32SystemTest : public testing::Test {
protected:
    void SetUp() override {
        base = TempPath() + "velto-system-" + std::to_string(GetCurrentProcessId()) + "\\";
        wideBase = Wide(base);
        RemoveTree(wideBase);
        ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(wideBase); }

    // Creates the folder base + name; returns its path with the trailing backslash.
    std::wstring MakeFolder(const std::wstring& name) {
        const std::wstring path = wideBase + name;
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        return path + L"\\";
    }

    std::string base;
    std::wstring wideBase;
};

TEST_F(Win32SystemTest, FileExistsSeesEveryFileAndFolder) {
    WriteAll(base + "plain.txt", "x");
    WriteAll(base + "hidden.txt", "x");
    WriteAll(base + "readonly.txt", "x");
    SetFileAttributesA((base + "hidden.txt").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA((base + "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    CreateDirectoryA((base + "sub").c_str(), nullptr);
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {base + "plain.txt", true},     // a plain file
        {base + "PLAIN.TXT", true},     // in any case
        {base + "hidden.txt", true},    // hidden and system
        {base + "readonly.txt", true},  // read-only
        {base + "sub", true},           // a folder without trailing backslash
        {base + "sub\\", true},         // and with one
        {base + "missing", false},      // nothing there
        {base + "sub\\missing\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExists(c.path.c_str()), c.exists) << c.path;
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(Win32SystemTest, CreatePathDirectoriesMakesEveryMissingFolder) {
    EXPECT_EQ(CreatePathDirectories((base + "a\\b\\c\\file.txt").c_str()), 1);
    EXPECT_EQ(GetFileAttributesA((base + "a\\b\\c").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(FileExists((base + "a\\b\\c\\file.txt").c_str()));

    WriteAll(base + "file", "x");  // a file where a folder should be
    EXPECT_EQ(CreatePathDirectories((base + "file\\sub\\").c_str()), 0);
}

TEST_F(Win32SystemTest, MakeTempFileNameAsksTheSystemFirst) {
    char name[260];
    MakeTempFileName(name, "INSTALL");
    const std::string made = name;
    const std::string temp = TempPath();
    ASSERT_GT(made.size(), temp.size());
    EXPECT_TRUE(SamePath(made.substr(0, temp.size()), temp)) << made;
    EXPECT_TRUE(SamePath(made.substr(temp.size(), 3), "INS")) << made;
    EXPECT_TRUE(FileExists(name));
    DeleteFileA(name);
}

// The held folder: no other program (here this one, by path) can rename or remove it; every
// file goes in by name relative to it, never over an existing one, and is written again or
// deleted only when it is the very file made.
TEST_F(Win32SystemTest, AHeldFolderStaysAndTakesFilesOnlyThroughItsHold) {
    const std::string path = base + "_Velto3d1";
    TSystem::TFileId id;
    const TSystem::THandle folder = Sys().CreateHeldFolder(path.c_str(), false, &id);
    ASSERT_NE(folder, TSystem::NO_HANDLE) << Sys().LastError();
    EXPECT_EQ(Sys().CreateHeldFolder(path.c_str(), false, &id), TSystem::NO_HANDLE);
    EXPECT_EQ(Sys().LastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileA(path.c_str(), (base + "moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(path.c_str()));
    EXPECT_TRUE(Exists(path));
    for (const std::string& named : {path, path + "\\"}) {
        TSystem::TFileId found;
        ASSERT_TRUE(Sys().IdentifyPath(named.c_str(), &found)) << named;
        EXPECT_TRUE(found == id) << named;
    }

    TSystem::TFileId made;
    FILE* file = Sys().CreateFileIn(folder, "DATA.BIN", &made);
    ASSERT_NE(file, nullptr) << Sys().LastError();
    std::fputs("first bytes", file);
    std::fclose(file);
    EXPECT_EQ(ReadAll(path + "\\DATA.BIN"), "first bytes");
    TSystem::TFileId found;
    ASSERT_TRUE(Sys().IdentifyPath((path + "\\DATA.BIN").c_str(), &found));
    EXPECT_TRUE(found == made);
    EXPECT_TRUE(found != id);

    // An existing name, in any case, is never opened by CreateFileIn.
    TSystem::TFileId other;
    WriteAll(path + "\\THEIRS.TXT", "theirs");
    for (const char* name : {"DATA.BIN", "data.bin", "THEIRS.TXT"}) {
        EXPECT_EQ(Sys().CreateFileIn(folder, name, &other), nullptr) << name;
        EXPECT_EQ(Sys().LastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS)) << name;
    }
    EXPECT_EQ(ReadAll(path + "\\THEIRS.TXT"), "theirs");
    // Not the file made: neither written nor deleted.
    EXPECT_EQ(Sys().ReopenFileIn(folder, "THEIRS.TXT", made), nullptr);
    EXPECT_EQ(Sys().LastError(), static_cast<uint32_t>(ERROR_FILE_INVALID));
    EXPECT_FALSE(Sys().DeleteFileIn(folder, "THEIRS.TXT", made));
    EXPECT_EQ(Sys().LastError(), static_cast<uint32_t>(ERROR_FILE_INVALID));
    EXPECT_EQ(ReadAll(path + "\\THEIRS.TXT"), "theirs");
    // The file made: emptied and written again, then deleted.
    file = Sys().ReopenFileIn(folder, "DATA.BIN", made);
    ASSERT_NE(file, nullptr) << Sys().LastError();
    std::fputs("again", file);
    std::fclose(file);
    EXPECT_EQ(ReadAll(path + "\\DATA.BIN"), "again");
    EXPECT_TRUE(Sys().DeleteFileIn(folder, "DATA.BIN", made)) << Sys().LastError();
    EXPECT_FALSE(Exists(path + "\\DATA.BIN"));

    // Other programs may list the held folder, as an installer may list its own.
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA((path + "\\*").c_str(), &entry);
    EXPECT_NE(listing, INVALID_HANDLE_VALUE) << GetLastError();
    if (listing != INVALID_HANDLE_VALUE) FindClose(listing);

    EXPECT_FALSE(Sys().RemoveHeldFolder(folder, path.c_str()));  // THEIRS.TXT is still in it
    EXPECT_EQ(Sys().LastError(), static_cast<uint32_t>(ERROR_DIR_NOT_EMPTY));
    DeleteFileA((path + "\\THEIRS.TXT").c_str());
    EXPECT_TRUE(Sys().RemoveHeldFolder(TSystem::NO_HANDLE, path.c_str())) << Sys().LastError();
    EXPECT_FALSE(Exists(path));
}

// Wine lets another program rename a folder above a held one (Windows does not): the files
// still go into the held folder, and the old path no longer leads to it.
TEST_F(Win32SystemTest, AHeldFolderKeepsItsFilesWhenTheFolderAboveIsRenamed) {
    const std::string above = base + "temp";
    ASSERT_TRUE(CreateDirectoryA(above.c_str(), nullptr));
    const std::string path = above + "\\_Velto3d1";
    TSystem::TFileId id;
    const TSystem::THandle folder = Sys().CreateHeldFolder(path.c_str(), false, &id);
    ASSERT_NE(folder, TSystem::NO_HANDLE);
    if (!MoveFileA(above.c_str(), (base + "moved").c_str())) {
        Sys().RemoveHeldFolder(folder, path.c_str());
        GTEST_SKIP() << "the folder above a held one cannot be renamed here, as on Windows";
    }
    ASSERT_TRUE(CreateDirectoryA(above.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));  // another folder of that name
    TSystem::TFileId found;
    ASSERT_TRUE(Sys().IdentifyPath(path.c_str(), &found));
    EXPECT_TRUE(found != id);

    // A file made through the hold goes into the held folder, or (where the system has lost
    // its way to it) is not made at all; never into the folder of that name now.
    TSystem::TFileId made;
    FILE* file = Sys().CreateFileIn(folder, "INSTALL.EXE", &made);
    std::printf("create after the rename: %s (%u)\n", file ? "made" : "failed",
                static_cast<unsigned>(Sys().LastError()));
    if (file) {
        std::fclose(file);
        EXPECT_TRUE(Exists(base + "moved\\_Velto3d1\\INSTALL.EXE"));
        const bool deleted = Sys().DeleteFileIn(folder, "INSTALL.EXE", made);
        std::printf("delete after the rename: %d (%u)\n", deleted,
                    static_cast<unsigned>(Sys().LastError()));
    }
    EXPECT_FALSE(Exists(path + "\\INSTALL.EXE"));
    Sys().ReleaseHandle(folder);
}

TEST_F(Win32SystemTest, ProgramFileNameIsThisTest) {
    wchar_t wide[MAX_PATH];
    const unsigned length = Sys().GetModuleFileNameW(wide, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<unsigned>(MAX_PATH));
    char buffer[MAX_PATH];
    ASSERT_TRUE(Sys().WideToAnsi(wide, buffer, MAX_PATH));
    EXPECT_TRUE(SamePath(std::string(buffer), ProgramFolder() + "prep_win32_tests.exe")) << buffer;
}

// The real system with two changes, installed for its lifetime: the program's file name is
// programFile when one is given, and the waits of the retries are only added up.
class TWrappedSystem final : public TSystem {
public:
    TWrappedSystem() : real(Sys()) { SetSys(this); }
    ~TWrappedSystem() override { SetSys(nullptr); }
    TWrappedSystem(const TWrappedSystem&) = delete;
    TWrappedSystem& operator=(const TWrappedSystem&) = delete;

    std::wstring programFile;
    unsigned waited = 0;  // milliseconds

    uint32_t LastError() override { return real.LastError(); }
    void Sleep(unsigned milliseconds) override { waited += milliseconds; }
    void SleepUnlessStopped(unsigned milliseconds) override {
        real.SleepUnlessStopped(milliseconds);
    }
    void StopSleeping() override { real.StopSleeping(); }
    uint16_t GetUserDefaultUILanguage() override { return real.GetUserDefaultUILanguage(); }
    FILE* OpenStream(const char* path, const char* mode) override {
        return real.OpenStream(path, mode);
    }
    unsigned GetTempPathW(unsigned size, wchar_t* buffer) override {
        return real.GetTempPathW(size, buffer);
    }
    unsigned GetModuleFileNameW(wchar_t* buffer, unsigned size) override {
        if (programFile.empty()) return real.GetModuleFileNameW(buffer, size);
        const unsigned length = static_cast<unsigned>(programFile.size());
        const unsigned copied = std::min(length, size - 1);
        programFile.copy(buffer, copied);
        buffer[copied] = 0;
        return length < size ? length : size;
    }
    unsigned GetShortPathNameW(const wchar_t* path, wchar_t* buffer, unsigned size) override {
        return real.GetShortPathNameW(path, buffer, size);
    }
    bool WideToAnsi(const wchar_t* text, char* buffer, unsigned size) override {
        return real.WideToAnsi(text, buffer, size);
    }
    unsigned GetDriveTypeA(const char* root) override { return real.GetDriveTypeA(root); }
    void GetTempFileNameA(const char* directory, const char* prefix, unsigned unique,
                          char* out) override {
        real.GetTempFileNameA(directory, prefix, unique, out);
    }
    uint32_t GetFileAttributesA(const char* path) override { return real.GetFileAttributesA(path); }
    bool CreateDirectoryA(const char* path) override { return real.CreateDirectoryA(path); }
    THandle CreateHeldFolder(const char* path, bool privateAccess, TFileId* id) override {
        return real.CreateHeldFolder(path, privateAccess, id);
    }
    bool IdentifyPath(const char* path, TFileId* id) override {
        return real.IdentifyPath(path, id);
    }
    FILE* CreateFileIn(THandle folder, const char* name, TFileId* id) override {
        return real.CreateFileIn(folder, name, id);
    }
    FILE* ReopenFileIn(THandle folder, const char* name, const TFileId& id) override {
        return real.ReopenFileIn(folder, name, id);
    }
    bool DeleteFileIn(THandle folder, const char* name, const TFileId& id) override {
        return real.DeleteFileIn(folder, name, id);
    }
    bool RemoveHeldFolder(THandle folder, const char* path) override {
        return real.RemoveHeldFolder(folder, path);
    }
    void ReleaseHandle(THandle handle) override { real.ReleaseHandle(handle); }
    unsigned GetCurrentFolder(char* buffer, unsigned size) override {
        return real.GetCurrentFolder(buffer, size);
    }
    bool IsElevated() override { return real.IsElevated(); }
    bool DeleteFileA(const char* path) override { return real.DeleteFileA(path); }
    void CreateEmptyFile(const char* path) override { real.CreateEmptyFile(path); }
    void SetWaitCursor() override { real.SetWaitCursor(); }
    void MessageBoxA(const char* text, const char* caption) override {
        real.MessageBoxA(text, caption);
    }
    void ErrorBox(const char* text, const char* caption, uint32_t error,
                  uint16_t languageId) override {
        real.ErrorBox(text, caption, error, languageId);
    }
    void SetBoxOwner(HWND__* window) override { real.SetBoxOwner(window); }
    bool CreateProcessA(const char* program, const char* commandLine) override {
        return real.CreateProcessA(program, commandLine);
    }
    bool ShellExecuteRunas(const char* program, const char* parameters) override {
        return real.ShellExecuteRunas(program, parameters);
    }

private:
    TSystem& real;
};

// A failed open leaves the system's reason, which the C runtime keeps, for LastError.
TEST_F(Win32SystemTest, OpenStreamLeavesTheReasonForAFailedOpen) {
    const std::string held = base + "held.txt";
    WriteAll(held, "x");
    CreateDirectoryA((base + "folder").c_str(), nullptr);
    const HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const struct {
        std::string path;
        const char* mode;
        uint32_t error;
    } cases[] = {
        {base + "missing.txt", "rb", ERROR_FILE_NOT_FOUND},
        {base + "missing\\file.txt", "rb", ERROR_PATH_NOT_FOUND},
        {base + "missing\\file.txt", "wb", ERROR_PATH_NOT_FOUND},
        {held, "rb", ERROR_SHARING_VIOLATION},  // another handle shares nothing
        {held, "wb+", ERROR_SHARING_VIOLATION},
        {base + "folder", "rb", ERROR_ACCESS_DENIED},  // a folder is no file
    };
    for (const auto& c : cases) {
        SetLastError(0);
        FILE* stream = Sys().OpenStream(c.path.c_str(), c.mode);
        EXPECT_EQ(stream, nullptr) << c.path << " " << c.mode;
        if (stream) std::fclose(stream);
        EXPECT_EQ(Sys().LastError(), c.error) << c.path << " " << c.mode;
        EXPECT_EQ(static_cast<uint32_t>(_doserrno), c.error) << "where the C runtime keeps it";
    }
    CloseHandle(holder);
    FILE* stream = Sys().OpenStream(held.c_str(), "rb");  // let go: it opens
    EXPECT_NE(stream, nullptr);
    if (stream) std::fclose(stream);
}

TEST_F(Win32SystemTest, WideToAnsiConvertsOnlyWhatTheCodePageHoldsExactly) {
    ASSERT_EQ(GetACP(), 1252u) << "the cases are written for Wine's default ANSI code page";
    const struct {
        std::wstring text;
        unsigned size;
        const char* ansi;  // null: false
    } cases[] = {
        {L"C:\\users\\setup\\", MAX_PATH, "C:\\users\\setup\\"},
        {L"C:\\" + std::wstring(LATIN1) + L"\\", MAX_PATH, "C:\\Caf\xe9\\"},
        {L"\u20ac 5", MAX_PATH, "\x80 5"},  // the euro sign, which 1252 has and Latin-1 lacks
        {L"what?", MAX_PATH, "what?"},      // a question mark of its own is no stand-in
        {L"C:\\" + std::wstring(POLISH), MAX_PATH, nullptr},  // only best-fit stand-ins
        {L"\u65e5\u672c", MAX_PATH, nullptr},                 // no stand-in at all
        {L"abc", 4, "abc"},                                   // just fits with the terminator
        {L"abc", 3, nullptr},                                 // the terminator does not
        {L"", 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[MAX_PATH];
        const bool converted = Sys().WideToAnsi(c.text.c_str(), buffer, c.size);
        EXPECT_EQ(converted, c.ansi != nullptr) << c.ansi;
        if (converted && c.ansi) {
            EXPECT_STREQ(buffer, c.ansi);
        }
    }
}

// Each path call says when the buffer is too small instead of handing back part of a path.
TEST_F(Win32SystemTest, PathCallsSayWhenTheBufferIsTooSmall) {
    wchar_t full[MAX_PATH];
    wchar_t small[4];
    const unsigned tempLength = Sys().GetTempPathW(MAX_PATH, full);
    ASSERT_GT(tempLength, 3u);
    ASSERT_LT(tempLength, static_cast<unsigned>(MAX_PATH));
    EXPECT_EQ(full[tempLength - 1], L'\\');
    EXPECT_GT(Sys().GetTempPathW(4, small), 3u);
    EXPECT_GT(Sys().GetShortPathNameW(full, small, 4), 3u);

    ASSERT_GT(Sys().GetModuleFileNameW(full, MAX_PATH), 3u);
    EXPECT_EQ(Sys().GetModuleFileNameW(small, 4), 4u);  // cut short: the size itself
    EXPECT_EQ(std::wstring(small), std::wstring(full, 3));
}

TEST_F(Win32SystemTest, AFolderNamedOutsideTheCodePageIsReachedThroughItsShortForm) {
    const std::wstring folder = MakeFolder(POLISH);
    char ansi[MAX_PATH];
    EXPECT_FALSE(Sys().WideToAnsi(folder.c_str(), ansi, MAX_PATH));

    wchar_t shortForm[MAX_PATH];
    const unsigned length = Sys().GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<unsigned>(MAX_PATH));
    ASSERT_TRUE(Sys().WideToAnsi(shortForm, ansi, MAX_PATH));
    EXPECT_EQ(Sys().GetFileAttributesA(ansi) & TSystem::ATTRIBUTE_DIRECTORY,
              TSystem::ATTRIBUTE_DIRECTORY)
        << ansi;
    // What is written through the short form lands in the folder.
    WriteAll(std::string(ansi) + "probe.txt", "short");
    EXPECT_NE(GetFileAttributesW((folder + L"probe.txt").c_str()), INVALID_FILE_ATTRIBUTES) << ansi;
}

// The program's folder as the logic reads it, with the program moved into folders of the
// test's choosing.
TEST_F(Win32SystemTest, ProgramDirectoryIsSaidInTheCodePage) {
    MakeFolder(POLISH);
    MakeFolder(LATIN1);
    const std::string polishShort = ShortAnsiPath(wideBase + POLISH);
    ASSERT_FALSE(polishShort.empty());
    const struct {
        std::wstring program;
        uint32_t error;
        std::string directory;
    } cases[] = {
        {wideBase + LATIN1 + L"\\setup.exe", 0, base + LATIN1_ANSI + "\\"},    // as it is
        {wideBase + POLISH + L"\\setup.exe", 0, polishShort + "\\"},           // in its short form
        {wideBase + POLISH + L"\\gone\\setup.exe", ERROR_FILE_NOT_FOUND, ""},  // no short form
        {L"setup.exe", ERROR_FILE_NOT_FOUND, ""},                              // no folder at all
    };
    TWrappedSystem system;
    for (const auto& c : cases) {
        system.programFile = c.program;
        char directory[256] = "untouched";
        EXPECT_EQ(ReadProgramDirectory(directory), c.error) << c.directory;
        EXPECT_TRUE(SamePath(directory, c.directory)) << directory;
        if (c.error == 0) {
            EXPECT_TRUE(FileExists(directory)) << directory;
        }
    }
}

// The temporary folder from TMP (else TEMP); a folder that is missing, or whose name the code page
// cannot say (an installer there could not name itself), gives way to c:\temp.
TEST_F(Win32SystemTest, TemporaryNamesLandInTheTemporaryFolderAsTheCodePageSaysIt) {
    const std::wstring polish = MakeFolder(POLISH);
    const std::wstring latin1 = MakeFolder(LATIN1);
    const std::wstring polishGone = wideBase + POLISH + L"-gone\\";
    const std::wstring gone = wideBase + L"gone\\";
    const struct {
        const wchar_t* tmp;
        const wchar_t* temp;
        std::string folder;  // where the names land
        const char* start;   // the name's first letters
    } cases[] = {
        {polish.c_str(), nullptr, "c:\\temp\\", "KZW"},
        {nullptr, polish.c_str(), "c:\\temp\\", "KZW"},
        {latin1.c_str(), nullptr, base + LATIN1_ANSI + "\\", "INS"},
        {polishGone.c_str(), polish.c_str(), "c:\\temp\\", "KZW"},
        {gone.c_str(), nullptr, "c:\\temp\\", "KZW"},
    };
    for (const auto& c : cases) {
        const TTempVariables variables(c.tmp, c.temp);
        char name[MAX_PATH] = "";
        MakeTempFileName(name, "INSTALL");
        const std::string made = name;
        EXPECT_TRUE(SamePath(made.substr(0, c.folder.size()), c.folder)) << made;
        EXPECT_TRUE(SamePath(made.substr(c.folder.size(), 3), c.start)) << made;
        EXPECT_EQ(made.find('\\', c.folder.size()), std::string::npos) << made;
        EXPECT_TRUE(Exists(made)) << made;
        DeleteFileA(name);
        EXPECT_TRUE(SamePath(GetTempLocation().c_str(), c.folder)) << c.folder;
    }
    madeTempFolder.Release();
}

TEST_F(Win32SystemTest, CreatingAFolderFailsWhereAnythingOfThatNameExists) {
    WriteAll(base + "file", "x");
    CreateDirectoryA((base + "folder").c_str(), nullptr);
    const struct {
        bool isPrivate;  // a private folder
        const char* name;
        uint32_t error;  // 0: made
    } cases[] = {
        {false, "new", 0},
        {false, "new", ERROR_ALREADY_EXISTS},  // again
        {true, "private", 0},
        {true, "private", ERROR_ALREADY_EXISTS},
        {false, "folder", ERROR_ALREADY_EXISTS},
        {true, "folder", ERROR_ALREADY_EXISTS},
        {false, "file", ERROR_ALREADY_EXISTS},
        {true, "file", ERROR_ALREADY_EXISTS},
        {false, "missing\\new", ERROR_PATH_NOT_FOUND},  // its parent is not there
        {true, "missing\\new", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const std::string path = base + c.name;
        SetLastError(0);
        TSystem::TFileId id;
        const TSystem::THandle held = Sys().CreateHeldFolder(path.c_str(), c.isPrivate, &id);
        const bool made = held != TSystem::NO_HANDLE;
        Sys().ReleaseHandle(held);
        EXPECT_EQ(made, c.error == 0) << path;
        if (!made) {
            EXPECT_EQ(Sys().LastError(), c.error) << path;
        }
    }
    for (const char* name : {"new", "private", "folder"}) {
        EXPECT_EQ(GetFileAttributesA((base + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
            << name;
    }
    EXPECT_EQ(ReadAll(base + "file"), "x");
}

// A program that cannot be started leaves the system's reason; nothing is started.
TEST_F(Win32SystemTest, StartingAProgramFailsWithTheReason) {
    const std::string probe = ProgramFolder() + PROBE_NAME;
    WriteAll(base + "text.exe", "not a program");
    const struct {
        bool runas;
        std::string program;
        std::string commandLine;
        uint32_t error;
    } cases[] = {
        {false, base + "missing.exe", base + "missing.exe 1", ERROR_FILE_NOT_FOUND},
        {false, base + "missing\\setup.exe", base + "missing\\setup.exe 1", ERROR_PATH_NOT_FOUND},
        {false, base + "text.exe", base + "text.exe 1", ERROR_BAD_EXE_FORMAT},
        {false, probe, probe + " " + std::string(MAX_PATH, '1'), ERROR_FILENAME_EXCED_RANGE},
        {true, base + "missing.exe", "1", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        const bool started = c.runas
                                 ? Sys().ShellExecuteRunas(c.program.c_str(), c.commandLine.c_str())
                                 : Sys().CreateProcessA(c.program.c_str(), c.commandLine.c_str());
        EXPECT_FALSE(started) << c.program;
        EXPECT_EQ(Sys().LastError(), c.error) << c.program;
    }
    EXPECT_FALSE(Exists(ProgramFolder() + RECORD_NAME));
}

// The probe, copied into a folder with a space, records the path and the command line it got.
TEST_F(Win32SystemTest, StartedProgramsGetTheirCommandLine) {
    const std::string probe = ProgramFolder() + PROBE_NAME;
    const struct {
        bool runas;
        const char* folder;
        const char* parameters;
    } cases[] = {
        {false, "started here\\", "4711"},
        {true, "started elevated\\", "4712"},
    };
    for (const auto& c : cases) {
        const std::string folder = base + c.folder;
        const std::string program = folder + "INSTALL.EXE";
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(probe.c_str(), program.c_str(), FALSE));
        const bool started =
            c.runas ? Sys().ShellExecuteRunas(program.c_str(), c.parameters)
                    : Sys().CreateProcessA(program.c_str(),
                                           ("\"" + program + "\" " + c.parameters).c_str());
        ASSERT_TRUE(started) << program << " " << Sys().LastError();
        const std::string record = AwaitRecord(folder + RECORD_NAME);
        EXPECT_TRUE(SamePath(Field(record, "module"), program)) << record;
        EXPECT_TRUE(EndsWith(Field(record, "command"), std::string(" ") + c.parameters)) << record;
    }
}

// Makes folder (with its backslash) as this run's extraction folder, and in it this run's own
// file name holding bytes.
void HoldFolder(const std::string& folder) {
    ASSERT_EQ(extractFolder.Create(folder.substr(0, folder.size() - 1).c_str(), false), 0u);
}
void Own(const std::string& name, const char* bytes = "x") {
    FILE* file = extractFolder.MakeFile(name.c_str());
    ASSERT_NE(file, nullptr) << name;
    std::fputs(bytes, file);
    std::fclose(file);
}

// An extraction folder goes with this run's files in it; what it did not make (a folder, a file
// another program put there) stays, and so does the folder then. Only a file of this run's that
// will not go is waited for.
TEST_F(Win32SystemTest, RemoveExtractFolderTakesTheFilesAndThenTheFolder) {
    struct TEntry {
        const char* name;
        DWORD attributes;
        bool ours;
    };
    const struct {
        const char* what;
        std::vector<TEntry> entries;
        std::vector<std::string> left;  // entries still there afterwards; none: the folder went
        unsigned waited;
    } cases[] = {
        {"files",
         {{"INSTALL.EXE", FILE_ATTRIBUTE_NORMAL, true},
          {"DATA.BIN", FILE_ATTRIBUTE_NORMAL, true},
          {"hidden.bin", FILE_ATTRIBUTE_HIDDEN, true}},
         {},
         0},
        {"a folder and a file of another program's",
         {{"INSTALL.EXE", FILE_ATTRIBUTE_NORMAL, true},
          {"sub", FILE_ATTRIBUTE_DIRECTORY, false},
          {"sub\\kept.txt", FILE_ATTRIBUTE_NORMAL, false},
          {"theirs.txt", FILE_ATTRIBUTE_NORMAL, false}},
         {"sub", "sub\\kept.txt", "theirs.txt"},
         0},
        {"a read-only file",  // access denied, retried to the end of the retries
         {{"INSTALL.EXE", FILE_ATTRIBUTE_NORMAL, true},
          {"readonly.bin", FILE_ATTRIBUTE_READONLY, true},
          {"DATA.BIN", FILE_ATTRIBUTE_NORMAL, true}},
         {"readonly.bin"},
         RETRY_TOTAL_MS},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string folder = base + "_Velto3d" + std::to_string(++number) + "\\";
        HoldFolder(folder);
        for (const TEntry& entry : c.entries) {
            const std::string path = folder + entry.name;
            if (entry.attributes == FILE_ATTRIBUTE_DIRECTORY) {
                CreateDirectoryA(path.c_str(), nullptr);
                continue;
            }
            if (entry.ours) {
                Own(entry.name);
            } else {
                WriteAll(path, "x");
            }
            SetFileAttributesA(path.c_str(), entry.attributes);
        }
        TWrappedSystem system;
        RemoveExtractFolder(folder.c_str());
        EXPECT_EQ(system.waited, c.waited) << c.what;
        EXPECT_EQ(Exists(folder), !c.left.empty()) << c.what;
        for (const TEntry& entry : c.entries) {
            const bool left = std::find(c.left.begin(), c.left.end(), entry.name) != c.left.end();
            EXPECT_EQ(Exists(folder + entry.name), left) << c.what << ": " << entry.name;
        }
        EXPECT_FALSE(extractFolder.Held());
        SetFileAttributesA((folder + "readonly.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// After the installer's 666: INSTALL.EXE goes, and its folder too when nothing else is left.
TEST_F(Win32SystemTest, CleanUpAfterInstallerTakesTheInstallerAndAnEmptyFolder) {
    const struct {
        const char* other;  // another file of this run's in the folder, or null
    } cases[] = {{nullptr}, {"Install.ini"}};
    int number = 0;
    for (const auto& c : cases) {
        const std::string folder = base + "_Velto3d" + std::to_string(++number) + "\\";
        HoldFolder(folder);
        Own("INSTALL.EXE");
        if (c.other) Own(c.other);
        installerPath = (folder + "INSTALL.EXE").c_str();

        TWrappedSystem system;
        CleanUpAfterInstaller();
        EXPECT_FALSE(Exists(folder + "INSTALL.EXE"));
        EXPECT_EQ(Exists(folder), c.other != nullptr);
        if (c.other) {
            EXPECT_TRUE(Exists(folder + c.other));
        }
        CleanUpAfterInstaller();  // again: nothing left to do, nothing waited for
        EXPECT_EQ(Exists(folder), c.other != nullptr);
        EXPECT_EQ(system.waited, 0u);
    }
    installerPath = "";
}

// A file that another program holds for a moment (here a second thread, a moment later) is
// waited for. Held without FILE_SHARE_DELETE it cannot be deleted until let go; held with it
// (as virus scanners and indexers hold files) it is deleted at once but stays in its folder
// until let go, as on Windows without POSIX deletion, and the folder cannot be removed until then.
TEST_F(Win32SystemTest, AFileHeldForAMomentIsWaitedFor) {
    using TRemove = void (*)(const std::string& folder, const std::string& file);
    const TRemove deleteFile = [](const std::string&, const std::string&) {
        EXPECT_TRUE(extractFolder.DeleteOwn("INSTALL.EXE"));
    };
    const TRemove removeFolder = [](const std::string& folder, const std::string&) {
        RemoveExtractFolder(folder.c_str());
    };
    const TRemove cleanUp = [](const std::string&, const std::string& file) {
        installerPath = file.c_str();
        CleanUpAfterInstaller();
        installerPath = "";
    };
    const DWORD readWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const struct {
        const char* what;
        DWORD sharing;
        TRemove remove;
        bool folderGone;
    } cases[] = {
        {"DeleteOwn", readWrite, deleteFile, false},
        {"RemoveExtractFolder", readWrite, removeFolder, true},
        {"CleanUpAfterInstaller", readWrite, cleanUp, true},
        {"DeleteOwn, shared", readWrite | FILE_SHARE_DELETE, deleteFile, false},
        {"RemoveExtractFolder, shared", readWrite | FILE_SHARE_DELETE, removeFolder, true},
        {"CleanUpAfterInstaller, shared", readWrite | FILE_SHARE_DELETE, cleanUp, true},
    };
    for (const auto& c : cases) {
        const std::string folder = base + c.what + "\\";
        const std::string file = folder + "INSTALL.EXE";
        HoldFolder(folder);
        Own("INSTALL.EXE");
        const HANDLE holder = CreateFileA(file.c_str(), GENERIC_READ, c.sharing, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        if (!(c.sharing & FILE_SHARE_DELETE)) {
            ASSERT_FALSE(DeleteFileA(file.c_str()));  // held indeed
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }

        std::thread release([holder] {
            ::Sleep(300);
            CloseHandle(holder);
        });
        c.remove(folder, file);
        release.join();
        EXPECT_FALSE(Exists(file)) << c.what;
        EXPECT_EQ(Exists(folder), !c.folderGone) << c.what;
        extractFolder.Release();
    }
}

}  // namespace
