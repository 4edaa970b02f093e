// The preparation sequence against the model OS: entries, Install.ini, the command line.
#include "prep/prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/crc32.h"
#include "container/trailer.h"
#include "prep/folders.h"
#include "prep/held_folder.h"
#include "prep/run_control.h"
#include "prep/texts.h"
#include "tests/support/archive_builder.h"
#include "tests/support/reference_archive.h"
#include "tests/support/scene.h"

namespace {

const std::string TEMP = "C:\\WINDOWS\\TEMP\\";
const std::string FOLDER = TEMP + "_Velto3d1\\";
const std::string ARCHIVE = "D:\\SETUP.TMP";
const std::string DECODE_FAILED = "Fehler beim Decodieren!";
const std::string ARCHIVE_UNREADABLE = "SETUP.TMP kann nicht gelesen werden.";
const std::string START_FAILED = "INSTALL.EXE kann nicht gestartet werden.";
const std::string FOLDER_FAILED = "Der Ordner für die Installation kann nicht angelegt werden.";
const std::string INI = "[STANDARD]\r\nINST_PATH=D:\\\r\n";  // the program started as D:\SETUP.EXE
const std::string SETUP_EXE = "MZ the installer " + std::string(5000, 'i');
const std::string README = "Bitte zuerst lesen. " + std::string(3000, 'r') + " Ende.";

const TTestEntry INSTALLER{"INSTALL.EXE", SETUP_EXE, MakeDosTime(1995, 12, 24, 12, 30, 30)};
const TTestEntry READ_ME{"README.TXT", README, MakeDosTime(2003, 7, 1, 8, 0, 2)};

HWND__* Handle(uintptr_t value) { return reinterpret_cast<HWND__*>(value); }

// An entry whose magic is broken: Decode stops after four bytes, writing nothing.
std::string BrokenMagic(const TTestEntry& entry) {
    std::string bytes = EntryBytes(entry);
    bytes[2 + entry.name.size()] ^= 0x01;
    return bytes;
}

// An entry claiming one byte more than its tokens give: everything is written, then it fails.
std::string OneByteShort(const TTestEntry& entry) {
    std::string bytes = EntryBytes(entry);
    bytes[2 + entry.name.size() + 28] += 1;  // low byte of unpackedSize
    return bytes;
}

class PrepareTest : public TSceneTest {
protected:
    PrepareTest() { folderName = "_Velto3d1\\"; }

    void PutArchive(const std::string& bytes) { model.AddFile(ARCHIVE, bytes); }
    int Run(uintptr_t handle = 0x00010A2C) { return PrepareInstallation(Handle(handle)); }

    // Runs a preparation that must fail with one box of text, caption and
    // error, and leave the disk as it found it (the archive's folder aside).
    void RunFailing(const std::string& text, const std::string& caption, uint32_t error) {
        const auto before = model.AllPaths();
        EXPECT_EQ(Run(), PREPARE_FAILED);
        EXPECT_EQ(model.AllPaths(), before);
        EXPECT_TRUE(model.commandLines.empty());
        EXPECT_TRUE(model.runas.empty());
        ASSERT_EQ(model.messages.size(), 1u);
        EXPECT_EQ(model.messages[0].text, text);
        EXPECT_EQ(model.messages[0].caption, caption);
        EXPECT_EQ(model.messages[0].error, error);
    }

    // The files written into the extraction folder, each once, in order.
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& landing : model.landings) {
            const std::string name = landing.path.substr(FOLDER.size());
            if (landing.written && landing.folder == FOLDER &&
                std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Names of the files in the extraction folder, sorted.
    std::vector<std::string> Unpacked() const {
        std::vector<std::string> names;
        for (const std::string& path : model.FilesIn(FOLDER))
            names.push_back(path.substr(FOLDER.size()));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PrepareTest, UnpacksEveryEntryThenWritesIniThenStartsTheInstaller) {
    PutArchive(MakeArchive({INSTALLER, READ_ME}));

    EXPECT_EQ(Run(0x00010A2C), 1);

    EXPECT_EQ(Unpacked(), (std::vector<std::string>{"INSTALL.EXE", "Install.ini", "README.TXT"}));
    EXPECT_EQ(model.Bytes(FOLDER + "INSTALL.EXE"), SETUP_EXE);
    EXPECT_EQ(model.Bytes(FOLDER + "README.TXT"), README);
    EXPECT_EQ(model.ModTime(FOLDER + "INSTALL.EXE"), DosTimeToUtc(INSTALLER.time));
    EXPECT_EQ(model.ModTime(FOLDER + "README.TXT"), DosTimeToUtc(READ_ME.time));
    EXPECT_EQ(model.Bytes(FOLDER + "Install.ini"), INI);
    EXPECT_EQ(Text(installerPath), FOLDER + "INSTALL.EXE");
    EXPECT_EQ(model.commandLines, std::vector<std::string>{FOLDER + "INSTALL.EXE 68140"});
    EXPECT_EQ(model.events, (std::vector<std::string>{"exec"}));
    EXPECT_EQ(model.landings.back().path,
              FOLDER + "Install.ini");  // the last file, before the start
    EXPECT_EQ(model.waitCursorCalls, 1u);
}

TEST_F(PrepareTest, MissingArchiveIsToldAndLeavesNothingBehind) {
    RunFailing(ARCHIVE_UNREADABLE, ARCHIVE, TSystem::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(model.madeFolders, std::vector<std::string>{TEMP + "_Velto3d1"});  // made, then gone
    EXPECT_EQ(Text(installerPath), FOLDER + "INSTALL.EXE");
    EXPECT_EQ(model.waitCursorCalls, 1u);
}

TEST_F(PrepareTest, FillsTheFolderThatWasChosen) {
    model.AddFolder("C:\\WINDOWS\\TEMP\\_Velto3d1");
    model.AddFile("C:\\WINDOWS\\TEMP\\_Velto3d2");
    PutArchive(MakeArchive({INSTALLER}));
    ChooseExtractFolder();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(model.Bytes("C:\\WINDOWS\\TEMP\\_Velto3d3\\INSTALL.EXE"), SETUP_EXE);
}

TEST_F(PrepareTest, WorksInTheCurrentFolderWhenTheTemporaryLocationIsEmpty) {
    LeaveOnlyTheLastRoad();
    PutArchive(MakeArchive({INSTALLER}));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(model.Bytes("C:\\WORK\\_Velto3d1\\INSTALL.EXE"), SETUP_EXE);
    EXPECT_EQ(model.Bytes("C:\\WORK\\_Velto3d1\\Install.ini"), INI);
    // Started by its full path: nothing depends on the current folder later.
    EXPECT_EQ(model.commandLines,
              std::vector<std::string>{"C:\\WORK\\_Velto3d1\\INSTALL.EXE 68140"});
}

// ---- The archive's entries, case by case

struct TArchiveCase {
    const char* what;
    std::string archive;                                     // SETUP.TMP
    std::vector<std::pair<std::string, std::string>> files;  // unpacked files and their bytes
};

void PrintTo(const TArchiveCase& c, std::ostream* out) { *out << c.what; }

std::vector<TArchiveCase> MakeArchiveCases() {
    const TTestEntry first{"FIRST.DAT", "first", MakeDosTime(2001, 1, 1, 0, 0, 0)};
    const TTestEntry second{"FIRST.DAT", std::string(100, 's'), MakeDosTime(2002, 2, 2, 0, 0, 0)};
    const std::string installer = EntryBytes(INSTALLER);
    const std::string longName(259 - FOLDER.size(), 'n');  // the target path is 259 characters
    std::vector<TArchiveCase> cases = {
        {"two entries",
         MakeArchive({INSTALLER, READ_ME}),
         {{"INSTALL.EXE", SETUP_EXE}, {"README.TXT", README}}},
        {"a zero byte ends the name; all five name bytes are consumed",
         CountBytes(2) + CountedName(std::string("AB\0CD", 5)) + PackEntry("ab", INSTALLER.time) +
             installer,
         {{"AB", "ab"}, {"INSTALL.EXE", SETUP_EXE}}},
        {"an empty entry is its header alone; the next name follows right after it",
         MakeArchive({{"EMPTY.DAT", "", INSTALLER.time}, INSTALLER}),
         {{"EMPTY.DAT", ""}, {"INSTALL.EXE", SETUP_EXE}}},
        {"the same name twice: the later entry wins",
         MakeArchive({first, second, INSTALLER}),
         {{"FIRST.DAT", std::string(100, 's')}, {"INSTALL.EXE", SETUP_EXE}}},
        {"an entry named Install.ini is emptied and replaced by the written one",
         MakeArchive({{"Install.ini", "[OTHER]\r\nA=B\r\n", INSTALLER.time}, INSTALLER}),
         {{"INSTALL.EXE", SETUP_EXE}}},
        {"a target path of 259 characters is still taken",
         MakeArchive({{longName, "long", INSTALLER.time}, INSTALLER}),
         {{longName, "long"}, {"INSTALL.EXE", SETUP_EXE}}},
    };
    // The last entry's token stream ends in a trailer sound in itself and made for the
    // archive's two entries, with checksums after it and without: its bytes are data.
    for (const bool checked : {false, true}) {
        std::string last;
        const std::string archive =
            ArchiveEndingIn({INSTALLER}, "LAST.BIN", SoundLookingTrailer(2, 7), checked, &last);
        cases.push_back({checked ? "token bytes shaped like a trailer, then the trailer"
                                 : "token bytes shaped like a trailer, no checksums",
                         archive,
                         {{"INSTALL.EXE", SETUP_EXE}, {"LAST.BIN", last}}});
    }
    return cases;
}

class ArchiveCases : public PrepareTest, public testing::WithParamInterface<TArchiveCase> {};

TEST_P(ArchiveCases, UnpackEveryEntryThenStart) {
    const TArchiveCase& c = GetParam();
    PutArchive(c.archive);

    EXPECT_EQ(Run(), PREPARE_STARTED);

    std::vector<std::string> names = {"Install.ini"};
    for (const auto& [name, bytes] : c.files) {
        names.push_back(name);
        EXPECT_EQ(model.Bytes(FOLDER + name), bytes) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Unpacked(), names);
    EXPECT_EQ(model.Bytes(FOLDER + "Install.ini"), INI);
    EXPECT_TRUE(model.messages.empty());
    EXPECT_EQ(model.events, (std::vector<std::string>{"exec"}));
    EXPECT_EQ(model.landings.back().path, FOLDER + "Install.ini");
}

INSTANTIATE_TEST_SUITE_P(Entries, ArchiveCases, testing::ValuesIn(MakeArchiveCases()));

// ---- Failures: one box, nothing started, nothing left behind

struct TFailureCase {
    const char* what;
    std::string archive;
    std::vector<std::string> written;  // the files written into the folder before the failure
    std::string text;                  // of the one box
    std::string caption;
    uint32_t error;  // the system error the box describes; 0 for none
};

void PrintTo(const TFailureCase& c, std::ostream* out) { *out << c.what; }

std::vector<TFailureCase> MakeFailureCases() {
    const TTestEntry first{"FIRST.DAT", "first", MakeDosTime(2001, 1, 1, 0, 0, 0)};
    const std::string both = EntryBytes(INSTALLER) + EntryBytes(READ_ME);
    const std::string longName(260 - FOLDER.size(), 'n');  // one more than a path may hold
    const std::string installer = FOLDER + "INSTALL.EXE";
    const uint32_t missing = TSystem::ERR_FILE_NOT_FOUND;
    return {
        // No entries: Install.ini is written and the start is tried, which fails.
        {"count 0 and nothing after it",
         CountBytes(0),
         {"Install.ini"},
         START_FAILED,
         installer,
         missing},
        {"count -1 (FF FF) and nothing after it",
         CountBytes(0xFFFF),
         {"Install.ini"},
         START_FAILED,
         installer,
         missing},
        // Archives cut short or with bytes after the last entry that are no trailer: refused
        // before anything is unpacked, with the archive's path as caption.
        {"count 0 with entries behind it", CountBytes(0) + both, {}, DECODE_FAILED, ARCHIVE, 0},
        {"count -1 (FF FF) with entries behind it",
         CountBytes(0xFFFF) + both,
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"count -32768 (00 80) with entries behind it",
         CountBytes(0x8000) + both,
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"an empty archive (a broken download)", "", {}, DECODE_FAILED, ARCHIVE, 0},
        {"one byte of count only", "\x02", {}, DECODE_FAILED, ARCHIVE, 0},
        {"bytes after the last entry that are no trailer",
         MakeArchive({INSTALLER}) + "trailing",
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"an archive without INSTALL.EXE",
         MakeArchive({READ_ME}),
         {"README.TXT", "Install.ini"},
         START_FAILED,
         installer,
         missing},
        // Entries that fail: the box names the target, and nothing after it happens.
        {"count 32767 with two entries stored: the third name is missing",
         CountBytes(0x7FFF) + both,
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"a name cut short",
         CountBytes(3) + EntryBytes(INSTALLER) + CountBytes(10) + "abc",
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"a name length cut short",
         CountBytes(2) + EntryBytes(INSTALLER) + "\x05",
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"the last entry's header cut short after its unpackedSize of 0",
         CountBytes(2) + EntryBytes(INSTALLER) + CountedName("EMPTY.DAT") +
             EntryHeader(0, 0, INSTALLER.time).substr(0, 32),
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"the last entry's token stream cut short",
         CountBytes(2) + EntryBytes(READ_ME) +
             EntryBytes(INSTALLER).substr(0, EntryBytes(INSTALLER).size() - 1),
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"a zero-length name names the folder itself",
         CountBytes(2) + CountedName("") + PackEntry("x", INSTALLER.time) + EntryBytes(INSTALLER),
         {},
         DECODE_FAILED,
         FOLDER,
         0},
        {"the second of three has no entry magic: the archive cannot be walked",
         CountBytes(3) + EntryBytes(INSTALLER) + BrokenMagic(first) + EntryBytes(READ_ME),
         {},
         DECODE_FAILED,
         ARCHIVE,
         0},
        {"the second of three decodes one byte short",
         CountBytes(3) + EntryBytes(INSTALLER) + OneByteShort(first) + EntryBytes(READ_ME),
         {"INSTALL.EXE", "FIRST.DAT"},
         DECODE_FAILED,
         FOLDER + "FIRST.DAT",
         0},
        {"a target path longer than the system takes makes no file",
         MakeArchive({INSTALLER, {longName, "long", INSTALLER.time}}),
         {"INSTALL.EXE"},
         DECODE_FAILED,
         FOLDER + longName,
         0},
    };
}

class FailureCases : public PrepareTest, public testing::WithParamInterface<TFailureCase> {};

TEST_P(FailureCases, AreToldOnceAndLeaveNothingBehind) {
    const TFailureCase& c = GetParam();
    PutArchive(c.archive);

    RunFailing(c.text, c.caption, c.error);

    EXPECT_EQ(Written(), c.written);
    EXPECT_FALSE(model.Exists(FOLDER));
}

INSTANTIATE_TEST_SUITE_P(Entries, FailureCases, testing::ValuesIn(MakeFailureCases()));

// ---- Archives with checksums

// Where README.TXT's parts lie in MakeCheckedArchive({INSTALLER, READ_ME}).
size_t ReadMeNameOffset() { return 2 + EntryBytes(INSTALLER).size() + 2; }
size_t ReadMeHeaderOffset() { return ReadMeNameOffset() + READ_ME.name.size(); }

std::string Flipped(std::string bytes, size_t at, uint8_t mask = 0x01) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

// A checked archive whose trailer says version 2, with its own CRC made right again.
std::string LaterVersion(std::string archive) {
    const size_t length = TrailerSize(2);
    const size_t start = archive.size() - length;
    archive[start + 4] = 2;
    const uint32_t own = Crc32(0, archive.data() + start, length - 8);
    for (int i = 0; i < 4; ++i) archive[archive.size() - 8 + i] = static_cast<char>(own >> (8 * i));
    return archive;
}

struct TChecksumCase {
    const char* what;
    std::string archive;
    int result;
    // Started: what is in the folder, sorted. Failed: what was written into
    // it before the failure, in order (the folder is gone).
    std::vector<std::string> files;
    std::string caption;  // of the one message box; empty for none
};

void PrintTo(const TChecksumCase& c, std::ostream* out) { *out << c.what; }

std::vector<TChecksumCase> MakeChecksumCases() {
    const std::string sound = MakeCheckedArchive({INSTALLER, READ_ME});
    const std::string plain = MakeArchive({INSTALLER, READ_ME});
    const std::vector<std::string> both = {"INSTALL.EXE", "Install.ini", "README.TXT"};
    const std::vector<std::string> unpacked = {"INSTALL.EXE", "README.TXT"};
    return {
        {"a sound archive unpacks and starts as one without checksums", sound, PREPARE_STARTED,
         both, ""},
        {"an archive without them unpacks as before", plain, PREPARE_STARTED, both, ""},
        {"bytes after the last entry that only start like a trailer fail at once",
         plain + "VCRX",
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"a trailer of a later version is left alone", LaterVersion(sound), PREPARE_STARTED, both,
         ""},
        // The first literal of README.TXT's token stream (after its flag byte): the
        // right length, the wrong bytes.
        {"a flipped literal fails its entry; nothing more, nothing started",
         Flipped(sound, ReadMeHeaderOffset() + 36 + 1), PREPARE_FAILED, unpacked,
         FOLDER + "README.TXT"},
        {"a flipped name byte fails the whole archive at its end",
         Flipped(sound, ReadMeNameOffset() + 9),
         PREPARE_FAILED,
         {"INSTALL.EXE", "README.TXU"},
         ARCHIVE},
        {"a flipped time field fails the whole archive at its end",
         Flipped(sound, ReadMeHeaderOffset() + 16), PREPARE_FAILED, unpacked, ARCHIVE},
        {"a damaged entry checksum in the trailer fails before anything is unpacked",
         Flipped(sound, plain.size() + 8),
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"a damaged trailer length fails before anything is unpacked",
         Flipped(sound, sound.size() - 12, 0x04),
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"a damaged end magic fails before anything is unpacked",
         Flipped(sound, sound.size() - 1),
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"a trailer for fewer entries than the archive holds fails at once",
         plain + TrailerFor(MakeArchive({INSTALLER}), {INSTALLER}),
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"an archive cut inside its trailer fails before anything is unpacked",
         sound.substr(0, sound.size() - 3),
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"an archive cut one byte into its trailer",
         sound.substr(0, plain.size() + 1),
         PREPARE_FAILED,
         {},
         ARCHIVE},
        {"an archive cut three bytes into its trailer",
         sound.substr(0, plain.size() + 3),
         PREPARE_FAILED,
         {},
         ARCHIVE},

    };
}

class ChecksumCases : public PrepareTest, public testing::WithParamInterface<TChecksumCase> {};

TEST_P(ChecksumCases, AreCheckedAsTheEntriesAreUnpacked) {
    const TChecksumCase& c = GetParam();
    PutArchive(c.archive);

    if (c.result == PREPARE_STARTED) {
        EXPECT_EQ(Run(), PREPARE_STARTED);
        EXPECT_EQ(Unpacked(), c.files);
        EXPECT_TRUE(model.messages.empty());
        EXPECT_EQ(model.Bytes(FOLDER + "README.TXT"), README);
        EXPECT_EQ(model.commandLines, std::vector<std::string>{FOLDER + "INSTALL.EXE 68140"});
    } else {
        RunFailing(DECODE_FAILED, c.caption, 0);
        EXPECT_EQ(Written(), c.files);
    }
}

INSTANTIATE_TEST_SUITE_P(Trailer, ChecksumCases, testing::ValuesIn(MakeChecksumCases()));

// ---- Names that would leave the extraction folder

const char* const UNSAFE_NAMES[] = {
    "..\\..\\x.dll",       // climbs out of the folder
    "C:\\WINDOWS\\x.dll",  // an absolute path
    "sub/x.dll",           // a slash is a separator too
    "x.dll:stream",        // an alternate stream
    ".",                   // the folder itself
    "..",                  // its parent
    "CON",                 // the console
    "con.txt",             // a device name with an extension, any case
    "NUL",                 // the null device
    "LPT9.log",            // a printer port
    "COM1 .txt",           // trailing spaces before the extension are dropped by the system
};

class UnsafeNames : public PrepareTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnsafeNames, FailWithoutTouchingAnyFile) {
    const std::string name = GetParam();
    PutArchive(MakeArchive({READ_ME, {name, "evil", INSTALLER.time}, INSTALLER}));

    RunFailing(DECODE_FAILED, FOLDER + name, 0);

    EXPECT_EQ(Written(), std::vector<std::string>{"README.TXT"});
    for (const auto& landing : model.landings) EXPECT_EQ(landing.folder, FOLDER) << landing.path;
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNames, testing::ValuesIn(UNSAFE_NAMES));

// ---- The extraction folder is the run's own

TEST_F(PrepareTest, ANameTakenSinceItWasChosenMovesOnToTheNextNumber) {
    // Another run made _Velto3d1 between the choice and the creation.
    model.AddFile(FOLDER + "THEIRS.TXT", "not ours");
    PutArchive(MakeArchive({INSTALLER}));

    EXPECT_EQ(Run(), PREPARE_STARTED);

    EXPECT_EQ(Text(folderName), "_Velto3d2\\");
    EXPECT_EQ(Text(installerPath), TEMP + "_Velto3d2\\INSTALL.EXE");
    EXPECT_EQ(model.Bytes(TEMP + "_Velto3d2\\INSTALL.EXE"), SETUP_EXE);
    EXPECT_EQ(model.FilesIn(FOLDER), std::vector<std::string>{FOLDER + "THEIRS.TXT"});
    EXPECT_EQ(model.commandLines, std::vector<std::string>{TEMP + "_Velto3d2\\INSTALL.EXE 68140"});
}

TEST_F(PrepareTest, WhenEveryNumberIsTakenNothingIsUnpackedIntoAForeignFolder) {
    for (int n = 1; n <= 32000; ++n) model.AddFolder(TEMP + "_Velto3d" + std::to_string(n));
    model.AddFile(TEMP + "_Velto3d32000\\THEIRS.TXT", "not ours");
    PutArchive(MakeArchive({INSTALLER}));
    ChooseExtractFolder();
    EXPECT_EQ(Text(folderName), "_Velto3d32000\\");  // the old choice when all are taken

    RunFailing(FOLDER_FAILED, TEMP + "_Velto3d32000\\", TSystem::ERR_ALREADY_EXISTS);

    EXPECT_TRUE(model.landings.empty());
    EXPECT_EQ(model.Bytes(TEMP + "_Velto3d32000\\THEIRS.TXT"), "not ours");
}

TEST_F(PrepareTest, AFolderTheSystemRefusesIsToldAndNothingIsRead) {
    model.Fail(TModelSystem::TCall::CREATE_FOLDER, FOLDER, {TSystem::ERR_ACCESS_DENIED});
    PutArchive(MakeArchive({INSTALLER}));

    RunFailing(FOLDER_FAILED, FOLDER, TSystem::ERR_ACCESS_DENIED);

    EXPECT_TRUE(model.landings.empty());
    EXPECT_TRUE(model.madeFolders.empty());
}

TEST_F(PrepareTest, AnElevatedRunMakesAFolderOnlyAdministratorsMayChange) {
    for (const bool elevated : {false, true}) {
        TModelSystem fresh;
        fresh.AddFolder(TEMP);
        fresh.SetTempPath(TEMP);
        fresh.SetProgramFileName("D:\\SETUP.EXE");
        fresh.AddFile(ARCHIVE, MakeArchive({INSTALLER}));
        fresh.SetElevated(elevated);
        folderName = "_Velto3d1\\";

        EXPECT_EQ(Run(), PREPARE_STARTED) << elevated;

        const std::vector<std::string> made = {TEMP + "_Velto3d1"};
        EXPECT_EQ(fresh.privateFolders, elevated ? made : std::vector<std::string>{}) << elevated;
        EXPECT_EQ(fresh.madeFolders, elevated ? std::vector<std::string>{} : made) << elevated;
    }
}

// ---- Transient holds are waited out

struct TRetryCase {
    const char* what;
    TModelSystem::TCall call;      // the operation that fails
    std::vector<uint32_t> errors;  // its failures, one per call, before it works
    bool forever;                  // or: it never stops failing with errors[0]
    bool started;
    std::vector<unsigned> sleeps;  // the waits between the tries
};

void PrintTo(const TRetryCase& c, std::ostream* out) { *out << c.what; }

// The waits of one operation that never stops failing: doubling from 50 ms
// up to 1 s each, 10 s in all.
std::vector<unsigned> FullBackoff() {
    std::vector<unsigned> waits = {50, 100, 200, 400, 800};
    while (waits.size() < 13) waits.push_back(1000);
    waits.push_back(450);
    return waits;
}

const TRetryCase RETRY_CASES[] = {
    {"an archive held twice by a scanner is opened on the third try",
     TModelSystem::TCall::OPEN_READ,
     {32, 32},
     false,
     true,
     {50, 100}},
    {"a lock and a denied access are waited out too",
     TModelSystem::TCall::OPEN_READ,
     {33, 5},
     false,
     true,
     {50, 100}},
    {"an archive held for good fails after about 10 s",
     TModelSystem::TCall::OPEN_READ,
     {32},
     true,
     false,
     FullBackoff()},
    {"an archive found infected is not tried again",
     TModelSystem::TCall::OPEN_READ,
     {225},
     false,
     false,
     {}},
    {"an installer held twice starts on the third try",
     TModelSystem::TCall::START,
     {32, 5},
     false,
     true,
     {50, 100}},
    {"an installer held for good fails after about 10 s",
     TModelSystem::TCall::START,
     {5},
     true,
     false,
     FullBackoff()},
    {"an installer deleted by the scanner is not tried again",
     TModelSystem::TCall::START,
     {226},
     false,
     false,
     {}},
};

class RetryCases : public PrepareTest, public testing::WithParamInterface<TRetryCase> {};

TEST_P(RetryCases, WaitOutTransientHoldsOnly) {
    const TRetryCase& c = GetParam();
    PutArchive(MakeArchive({INSTALLER, READ_ME}));
    const bool archive = c.call == TModelSystem::TCall::OPEN_READ;
    const std::string path = archive ? ARCHIVE : FOLDER + "INSTALL.EXE";
    if (c.forever) {
        model.FailForever(c.call, path, c.errors[0]);
    } else {
        model.Fail(c.call, path, c.errors);
    }

    if (c.started) {
        EXPECT_EQ(Run(), PREPARE_STARTED);
        EXPECT_EQ(model.commandLines, std::vector<std::string>{FOLDER + "INSTALL.EXE 68140"});
        EXPECT_TRUE(model.messages.empty());
    } else {
        RunFailing(archive ? ARCHIVE_UNREADABLE : START_FAILED, path,
                   c.forever ? c.errors[0] : c.errors.back());
    }
    EXPECT_EQ(model.sleeps, c.sleeps);
    EXPECT_LE(model.Slept(), 10000u);
}

INSTANTIATE_TEST_SUITE_P(Holds, RetryCases, testing::ValuesIn(RETRY_CASES));

// ---- Reading the archive fails

TEST_F(PrepareTest, AnArchiveThatCannotBeReadIsToldWithTheSystemsReason) {
    PutArchive(MakeArchive({INSTALLER}));
    model.FailReads(ARCHIVE, 23);  // ERROR_CRC: a scratched CD

    RunFailing(ARCHIVE_UNREADABLE, ARCHIVE, 23);

    EXPECT_TRUE(Written().empty());
}

// ---- An installer that needs elevation

struct TElevationCase {
    const char* what;
    std::vector<uint32_t> runasErrors;  // how "runas" fails; empty when it works
    bool started;
    bool told;  // a box says why nothing was started
};

void PrintTo(const TElevationCase& c, std::ostream* out) { *out << c.what; }

const TElevationCase ELEVATION_CASES[] = {
    {"the user agrees: started through runas with the handle", {}, true, false},
    {"the user declines: the run ends without a box", {TSystem::ERR_CANCELLED}, false, false},
    {"runas fails otherwise: told", {TSystem::ERR_FILE_NOT_FOUND}, false, true},
};

class ElevationCases : public PrepareTest, public testing::WithParamInterface<TElevationCase> {};

TEST_P(ElevationCases, GoThroughRunas) {
    const TElevationCase& c = GetParam();
    const std::string installer = FOLDER + "INSTALL.EXE";
    PutArchive(MakeArchive({INSTALLER}));
    model.FailForever(TModelSystem::TCall::START, installer, TSystem::ERR_ELEVATION_REQUIRED);
    model.Fail(TModelSystem::TCall::RUNAS, installer, c.runasErrors);
    const auto before = model.AllPaths();

    EXPECT_EQ(Run(), c.started ? PREPARE_STARTED : PREPARE_FAILED);

    EXPECT_TRUE(model.commandLines.empty());
    EXPECT_EQ(model.runas, c.started ? std::vector<std::string>{installer + " 68140"}
                                     : std::vector<std::string>{});
    EXPECT_TRUE(model.sleeps.empty());  // 740 is no transient hold
    if (c.started) {
        EXPECT_EQ(model.events, (std::vector<std::string>{"runas"}));
        EXPECT_EQ(model.Bytes(FOLDER + "Install.ini"), INI);
        return;
    }
    EXPECT_EQ(model.AllPaths(), before);
    ASSERT_EQ(model.messages.size(), c.told ? 1u : 0u);
    if (c.told) {
        EXPECT_EQ(model.messages[0].text, START_FAILED);
        EXPECT_EQ(model.messages[0].caption, installer);
        EXPECT_EQ(model.messages[0].error, c.runasErrors[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Runas, ElevationCases, testing::ValuesIn(ELEVATION_CASES));

// ---- Every folder name works

struct TFolderNameCase {
    const char* what;
    std::string program;                                          // the program's file name (UTF-8)
    std::string temp;                                             // the temporary folder (UTF-8)
    std::vector<std::pair<std::string, std::string>> shortNames;  // long (UTF-8) -> short
    std::string programFolder;  // where the archive lies, in the code page; "" when unreachable
    std::string location;       // where the extraction folder is made, in the code page
};

void PrintTo(const TFolderNameCase& c, std::ostream* out) { *out << c.what; }

const TFolderNameCase FOLDER_NAME_CASES[] = {
    {"names the code page holds are kept, short forms or not",
     "D:\\Café\\SETUP.EXE",
     "C:\\Users\\José\\Temp\\",
     {{"D:\\Café", "D:\\CAFE~1"}, {"C:\\Users\\José", "C:\\Users\\JOSE~1"}},
     "D:\\Caf\xe9\\",
     "C:\\Users\\Jos\xe9\\Temp\\"},
    {"a program folder in another alphabet is reached by its short form",
     "D:\\Pobrane\\Żółć\\SETUP.EXE",
     TEMP,
     {{"D:\\Pobrane\\Żółć", "D:\\Pobrane\\ZC5F~1"}},
     "D:\\Pobrane\\ZC5F~1\\",
     TEMP},
    // An installer there would get a best-fit name of itself from the ANSI calls.
    {"a temporary folder in another alphabet takes the second road, short form or not",
     "D:\\SETUP.EXE",
     "C:\\Users\\Ξένια\\Temp\\",
     {{"C:\\Users\\Ξένια", "C:\\Users\\3B57~1"}},
     "D:\\",
     "c:\\temp\\"},
    {"a temporary folder without a short form takes the second road",
     "D:\\SETUP.EXE",
     "C:\\Users\\Ξένια\\Temp\\",
     {},
     "D:\\",
     "c:\\temp\\"},
};

class FolderNameCases : public PrepareTest, public testing::WithParamInterface<TFolderNameCase> {};

TEST_P(FolderNameCases, AreSaidInTheCodePage) {
    const TFolderNameCase& c = GetParam();
    model.SetProgramFileName(c.program);
    model.SetTempPath(c.temp);
    for (const auto& [longName, shortName] : c.shortNames) model.SetShortName(longName, shortName);
    model.AddFolder(c.location);  // the folders as the model's file system names them
    model.AddFile(c.programFolder + "SETUP.TMP", MakeArchive({INSTALLER}));
    ChooseExtractFolder();

    EXPECT_EQ(Run(), PREPARE_STARTED);

    const std::string folder = c.location + "_Velto3d1\\";
    EXPECT_EQ(model.Bytes(folder + "INSTALL.EXE"), SETUP_EXE);
    EXPECT_EQ(model.Bytes(folder + "Install.ini"),
              "[STANDARD]\r\nINST_PATH=" + c.programFolder + "\r\n");
    EXPECT_EQ(model.commandLines, std::vector<std::string>{folder + "INSTALL.EXE 68140"});
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameCases, testing::ValuesIn(FOLDER_NAME_CASES));

TEST_F(PrepareTest, AProgramFolderThatCannotBeSaidIsToldAsAnUnreadableArchive) {
    model.SetProgramFileName("D:\\Żółć\\SETUP.EXE");  // no short form
    model.AddFile("D:\\Z\\SETUP.TMP", MakeArchive({INSTALLER}));

    RunFailing(ARCHIVE_UNREADABLE, "SETUP.TMP", TSystem::ERR_NO_UNICODE_TRANSLATION);
}

// ---- The installer's command line

struct TCommandCase {
    std::string tempPath;     // the temporary folder
    uintptr_t handle;         // the window handle
    std::string commandLine;  // what WinExec receives
};

const TCommandCase COMMAND_CASES[] = {
    // The handle in decimal behind one space.
    {"C:\\WINDOWS\\TEMP\\", 0x00010A2C, "C:\\WINDOWS\\TEMP\\_Velto3d1\\INSTALL.EXE 68140"},
    // No minus sign for the top bit.
    {"C:\\WINDOWS\\TEMP\\", 0x80000001, "C:\\WINDOWS\\TEMP\\_Velto3d1\\INSTALL.EXE 2147483649"},
    // Zero is one digit.
    {"C:\\WINDOWS\\TEMP\\", 0, "C:\\WINDOWS\\TEMP\\_Velto3d1\\INSTALL.EXE 0"},
    // The largest 32-bit handle.
    {"C:\\WINDOWS\\TEMP\\", 0xFFFFFFFF, "C:\\WINDOWS\\TEMP\\_Velto3d1\\INSTALL.EXE 4294967295"},
    // A space in the path: the path goes in double quotes, the handle stays last.
    {"C:\\Dokumente und Einstellungen\\Anna Maria\\Temp\\", 68140,
     "\"C:\\Dokumente und Einstellungen\\Anna Maria\\Temp\\_Velto3d1\\INSTALL.EXE\" 68140"},
};

void PrintTo(const TCommandCase& c, std::ostream* out) { *out << c.commandLine; }

class CommandLines : public PrepareTest, public testing::WithParamInterface<TCommandCase> {};

TEST_P(CommandLines, NameTheInstallerAndTheHandle) {
    model.SetTempPath(GetParam().tempPath);
    model.AddFolder(GetParam().tempPath);
    PutArchive(MakeArchive({INSTALLER}));

    EXPECT_EQ(Run(GetParam().handle), 1);

    EXPECT_EQ(model.commandLines, std::vector<std::string>{GetParam().commandLine});
    EXPECT_EQ(model.Bytes(GetParam().tempPath + "_Velto3d1\\INSTALL.EXE"), SETUP_EXE);
}

INSTANTIATE_TEST_SUITE_P(Handles, CommandLines, testing::ValuesIn(COMMAND_CASES));

// ---- Where the archive is read from

TEST(ArchivePathTest, ReadsTheArchiveBesideTheProgram) {
    const std::string fits = "D:\\" + std::string(242, 'd') + "\\";     // 246 characters
    const std::string tooLong = "D:\\" + std::string(243, 'd') + "\\";  // 247 characters
    const struct {
        std::string program;  // the program's file name
        std::string archive;  // where its SETUP.TMP lies
        bool read;            // whether that archive was read
    } cases[] = {
        {"D:\\SETUP.EXE", "D:\\SETUP.TMP", true},                        // from a CD-ROM root
        {"C:\\CD\\DISK1\\SETUP.EXE", "C:\\CD\\DISK1\\SETUP.TMP", true},  // from a folder
        {fits + "S.EXE", fits + "SETUP.TMP", true},         // archive path of 255: fits
        {tooLong + "S.EXE", tooLong + "SETUP.TMP", false},  // 256 do not: not opened
        {"SETUP.EXE", "SETUP.TMP", false},                  // no folder to look in
    };
    for (const auto& c : cases) {
        TModelSystem model;
        model.AddFolder("C:\\WINDOWS\\TEMP");
        model.SetTempPath("C:\\WINDOWS\\TEMP\\");
        model.SetCurrentFolder("D:\\");
        model.SetProgramFileName(c.program);
        model.AddFile(c.archive, MakeArchive({INSTALLER}));
        // A path that does not fit must not lead to an archive further up.
        model.AddFile("D:\\SETUP.TMP", MakeArchive({INSTALLER}));
        folderName = "_Velto3d1\\";

        EXPECT_EQ(PrepareInstallation(Handle(1)), c.read ? PREPARE_STARTED : PREPARE_FAILED)
            << c.program;
        EXPECT_EQ(model.commandLines.size(), c.read ? 1u : 0u) << c.program;
        if (c.read) {
            const std::string directory = c.program.substr(0, c.program.rfind('\\') + 1);
            EXPECT_EQ(model.Bytes(FOLDER + "Install.ini"),
                      "[STANDARD]\r\nINST_PATH=" + directory + "\r\n");
        } else {
            ASSERT_EQ(model.messages.size(), 1u) << c.program;
            EXPECT_EQ(model.messages[0].text, ARCHIVE_UNREADABLE);
            EXPECT_EQ(model.messages[0].caption, c.archive);
            EXPECT_EQ(model.messages[0].error, c.archive == "SETUP.TMP"
                                                   ? TSystem::ERR_FILE_NOT_FOUND
                                                   : TSystem::ERR_FILENAME_EXCED_RANGE);
        }
    }
}

// ---- The folder is held: nothing another program does to it steers a write, a deletion or a start

// What another program does while the run goes on, when the named file (or folder) has just been
// made, and how the run must end: one box, or the installer started, and what is left.
struct THeldCase {
    const char* what;
    const char* when;                  // the last name of what has just been made
    void (*act)(TModelSystem& model);  // what the other program does then
    int result;                        // PREPARE_STARTED or PREPARE_FAILED
    std::string text;                  // of the one box; "" for none
    std::string caption;
    uint32_t error;
    std::vector<std::pair<std::string, std::string>> left;  // path, bytes: untouched afterwards
    std::string heldFolderAfter;  // where this run's folder is afterwards; "" when let go
};

void PrintTo(const THeldCase& c, std::ostream* out) { *out << c.what; }

const std::string OLD_TEMP = "C:\\WINDOWS\\TEMP.OLD\\";

// Renames the temporary folder away and puts one in its place with a _Velto3d1 of its own.
void SwapTemp(TModelSystem& model) {
    EXPECT_FALSE(model.Rename(FOLDER, TEMP + "_Away"));  // the held folder cannot be moved
    EXPECT_TRUE(model.Rename(TEMP, OLD_TEMP));
    model.AddFile(FOLDER + "INSTALL.EXE", "MZ theirs");
    model.AddFile(FOLDER + "THEIRS.DLL", "theirs");
}

std::vector<THeldCase> MakeHeldCases() {
    const std::string installer = FOLDER + "INSTALL.EXE";
    const uint32_t invalid = TSystem::ERR_FILE_INVALID;
    const std::vector<std::pair<std::string, std::string>> theirs = {
        {FOLDER + "INSTALL.EXE", "MZ theirs"}, {FOLDER + "THEIRS.DLL", "theirs"}};
    return {
        {"the temporary folder swapped while the entries unpack: they go on into the held "
         "folder, and its installer is not started by a path that leads elsewhere",
         "INSTALL.EXE", SwapTemp, PREPARE_FAILED, START_FAILED, installer, invalid, theirs, ""},
        {"the temporary folder swapped after Install.ini", "Install.ini", SwapTemp, PREPARE_FAILED,
         START_FAILED, installer, invalid, theirs, ""},
        {"this run's INSTALL.EXE replaced by another after it was written",
         "Install.ini",
         [](TModelSystem& m) { m.ReplaceFile(FOLDER + "INSTALL.EXE", "MZ theirs"); },
         PREPARE_FAILED,
         START_FAILED,
         installer,
         invalid,
         {{FOLDER + "INSTALL.EXE", "MZ theirs"}},
         FOLDER},
        {"a file link planted under an entry's name before it is written",
         "_Velto3d1",
         [](TModelSystem& m) { m.AddLink(FOLDER + "README.TXT", false); },
         PREPARE_FAILED,
         DECODE_FAILED,
         FOLDER + "README.TXT",
         0,
         {{FOLDER + "README.TXT", ""}},
         FOLDER},
        {"a folder link planted under an entry's name",
         "INSTALL.EXE",
         [](TModelSystem& m) { m.AddLink(FOLDER + "README.TXT", true); },
         PREPARE_FAILED,
         DECODE_FAILED,
         FOLDER + "README.TXT",
         0,
         {},
         FOLDER},
        {"a file planted as Install.ini",
         "README.TXT",
         [](TModelSystem& m) {
             m.AddFile(FOLDER + "Install.ini", "[STANDARD]\r\nINST_PATH=X:\\\r\n");
         },
         PREPARE_FAILED,
         DECODE_FAILED,
         FOLDER + "Install.ini",
         0,
         {{FOLDER + "Install.ini", "[STANDARD]\r\nINST_PATH=X:\\\r\n"}},
         FOLDER},
        {"a file of another name put beside the entries: it stays, the run goes on",
         "INSTALL.EXE",
         [](TModelSystem& m) { m.AddFile(FOLDER + "OTHER.TXT", "other"); },
         PREPARE_STARTED,
         "",
         "",
         0,
         {{FOLDER + "OTHER.TXT", "other"}},
         FOLDER},
    };
}

class HeldCases : public PrepareTest, public testing::WithParamInterface<THeldCase> {};

TEST_P(HeldCases, NothingElseIsWrittenDeletedOrStarted) {
    const THeldCase& c = GetParam();
    PutArchive(MakeArchive({INSTALLER, READ_ME}));
    bool acted = false;
    model.onCreated = [&](const std::string& path) {
        if (acted || path.substr(path.rfind('\\') + 1) != c.when) return;
        acted = true;
        c.act(model);
    };

    EXPECT_EQ(Run(), c.result);

    EXPECT_TRUE(acted);
    if (c.text.empty()) {
        EXPECT_TRUE(model.messages.empty());
        EXPECT_EQ(model.commandLines, std::vector<std::string>{FOLDER + "INSTALL.EXE 68140"});
    } else {
        ASSERT_EQ(model.messages.size(), 1u);
        EXPECT_EQ(model.messages[0].text, c.text);
        EXPECT_EQ(model.messages[0].caption, c.caption);
        EXPECT_EQ(model.messages[0].error, c.error);
        EXPECT_TRUE(model.commandLines.empty());
        EXPECT_TRUE(model.runas.empty());
    }
    for (const auto& [path, bytes] : c.left) {
        EXPECT_TRUE(model.Exists(path)) << path;
        EXPECT_EQ(model.Bytes(path), bytes) << path;
    }
    // Every file written went into this run's folder, wherever it was by then.
    for (const auto& landing : model.landings) {
        if (!landing.written) continue;
        EXPECT_TRUE(landing.folder == FOLDER || landing.folder == OLD_TEMP + "_Velto3d1\\")
            << landing.path;
    }
    // A moved folder of this run's is emptied, and stays: its path leads elsewhere.
    EXPECT_TRUE(model.FilesIn(OLD_TEMP + "_Velto3d1").empty());
    if (c.heldFolderAfter.empty()) {
        EXPECT_TRUE(model.HeldFolders().empty());
    } else {
        EXPECT_TRUE(model.Exists(c.heldFolderAfter));
    }
}

INSTANTIATE_TEST_SUITE_P(Held, HeldCases, testing::ValuesIn(MakeHeldCases()));

TEST_F(PrepareTest, HoldsItsFolderWhileTheInstallerRunsAndOwnsItsBoxesByTheWindow) {
    PutArchive(MakeArchive({INSTALLER}));
    EXPECT_EQ(Run(0x00010A2C), PREPARE_STARTED);
    EXPECT_EQ(model.HeldFolders(), std::vector<std::string>{TEMP + "_Velto3d1"});

    TModelSystem failing;  // a run that fails: its box is owned by the window
    failing.AddFolder(TEMP);
    failing.SetTempPath(TEMP);
    failing.SetProgramFileName("D:\\SETUP.EXE");
    EXPECT_EQ(Run(0x00010A2C), PREPARE_FAILED);
    ASSERT_EQ(failing.messages.size(), 1u);
    EXPECT_EQ(failing.messages[0].owner, Handle(0x00010A2C));
    EXPECT_TRUE(failing.HeldFolders().empty());
    SetSys(&model);
}

// ---- The window's view of the run: progress, a cancel, the language

std::string Noise(size_t size, uint32_t seed) {
    const TBytes bytes = RandomBytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// 300 KB that do not compress: more than four blocks of tokens, so the decoder
// reports (and may be stopped) within the entry.
const TTestEntry BIG{"DATA.BIN", Noise(300000, 7), MakeDosTime(2020, 2, 2, 2, 2, 2)};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The progress each time the run made a file, as the window would draw it then.
class ProgressTest : public PrepareTest {
protected:
    std::vector<uint32_t> progressAt;
    void RecordProgress() {
        model.onCreated = [this](const std::string&) { progressAt.push_back(runControl.Progress()); };
    }
};

TEST_F(ProgressTest, OneEntryIsReadToTheEnd) {
    PutArchive(MakeArchive({INSTALLER}));
    RecordProgress();
    EXPECT_EQ(Run(), PREPARE_STARTED);
    // The folder and INSTALL.EXE are made before any token is read; Install.ini after all.
    EXPECT_EQ(progressAt, (std::vector<uint32_t>{0, 0, PROGRESS_FULL}));
}

TEST_F(ProgressTest, ManyEntriesMoveItOnAtEachAndEndFull) {
    std::vector<TTestEntry> entries = {INSTALLER};
    for (int i = 0; i < 20; ++i)
        entries.push_back({"PART" + std::to_string(i) + ".DAT", Noise(2000, i), CHRISTMAS_1995});
    PutArchive(MakeCheckedArchive(entries));
    RecordProgress();
    EXPECT_EQ(Run(), PREPARE_STARTED);
    ASSERT_EQ(progressAt.size(), 1 + entries.size() + 1);  // folder, entries, Install.ini
    for (size_t i = 2; i + 1 < progressAt.size(); ++i) EXPECT_LT(progressAt[i - 1], progressAt[i]);
    EXPECT_LT(progressAt[progressAt.size() - 2], PROGRESS_FULL);  // the last entry is still ahead
    EXPECT_EQ(progressAt.back(), PROGRESS_FULL);                   // the trailer counts too
}

TEST_F(ProgressTest, MovesWithinALargeEntry) {
    PutArchive(MakeArchive({BIG, INSTALLER}));
    std::vector<uint32_t> whileDecoding;
    model.onCreated = [&](const std::string& path) {
        if (EndsWith(path, "INSTALL.EXE")) whileDecoding.push_back(runControl.Progress());
    };
    EXPECT_EQ(Run(), PREPARE_STARTED);
    ASSERT_EQ(whileDecoding.size(), 1u);
    EXPECT_GT(whileDecoding[0], 900u);  // DATA.BIN is nearly all of the archive
    EXPECT_LT(whileDecoding[0], PROGRESS_FULL);
}

TEST_F(ProgressTest, AnArchiveThatGrowsWhileReadNeverGoesPastFull) {
    PutArchive(MakeArchive({INSTALLER, READ_ME}));
    model.onCreated = [&](const std::string& path) {
        if (EndsWith(path, "INSTALL.EXE")) model.AppendToFile(ARCHIVE, Noise(50000, 3));
        progressAt.push_back(runControl.Progress());
    };
    EXPECT_EQ(Run(), PREPARE_STARTED);  // the bytes after the last entry are not read
    for (const uint32_t progress : progressAt) EXPECT_LE(progress, PROGRESS_FULL);
    EXPECT_EQ(runControl.Progress(), PROGRESS_FULL);
}

TEST_F(ProgressTest, AnEmptyArchiveFileShowsNothingRead) {
    PutArchive("");
    EXPECT_EQ(Run(), PREPARE_FAILED);
    EXPECT_EQ(runControl.Progress(), 0u);
}

// A cancelled run: no box, nothing started, nothing more written, and its folder gone.
class CancelTest : public PrepareTest {
protected:
    void ExpectCancelled() {
        EXPECT_TRUE(model.messages.empty());
        EXPECT_TRUE(model.commandLines.empty());
        EXPECT_TRUE(model.runas.empty());
        EXPECT_FALSE(model.Exists(FOLDER));
        EXPECT_TRUE(model.HeldFolders().empty());
    }
};

TEST_F(CancelTest, BeforeTheRunBeginsMakesNothing) {
    PutArchive(MakeArchive({INSTALLER}));
    runControl.Cancel();
    const auto before = model.AllPaths();
    EXPECT_EQ(Run(), PREPARE_CANCELLED);
    EXPECT_EQ(model.AllPaths(), before);
    EXPECT_TRUE(model.madeFolders.empty());
    ExpectCancelled();
}

TEST_F(CancelTest, BetweenEntriesWritesNoFurtherEntry) {
    PutArchive(MakeArchive({INSTALLER, READ_ME, BIG}));
    model.onCreated = [](const std::string& path) {
        if (EndsWith(path, "README.TXT")) runControl.Cancel();
    };
    EXPECT_EQ(Run(), PREPARE_CANCELLED);
    EXPECT_EQ(Written(), (std::vector<std::string>{"INSTALL.EXE", "README.TXT"}));
    ExpectCancelled();
}

TEST_F(CancelTest, WithinALargeEntryStopsItsDecoding) {
    PutArchive(MakeArchive({INSTALLER, BIG, READ_ME}));
    model.onCreated = [](const std::string& path) {
        if (EndsWith(path, "DATA.BIN")) runControl.Cancel();
    };
    EXPECT_EQ(Run(), PREPARE_CANCELLED);
    EXPECT_EQ(Written(), (std::vector<std::string>{"INSTALL.EXE", "DATA.BIN"}));
    // One block of tokens was decoded before the decoder asked whether to go on.
    EXPECT_LT(model.removedFiles[FOLDER + "DATA.BIN"].bytes.size(), BIG.bytes.size() / 2);
    ExpectCancelled();
}

TEST_F(CancelTest, WhileALockedArchiveIsWaitedForEndsTheWait) {
    PutArchive(MakeArchive({INSTALLER}));
    model.FailForever(TModelSystem::TCall::OPEN_READ, ARCHIVE, TSystem::ERR_SHARING_VIOLATION);
    model.onSleep = [this] {
        if (model.sleeps.size() == 3) runControl.Cancel();
    };
    EXPECT_EQ(Run(), PREPARE_CANCELLED);
    EXPECT_EQ(model.sleeps, (std::vector<unsigned>{50, 100, 200}));  // the fourth was cut short
    EXPECT_TRUE(Written().empty());
    ExpectCancelled();
}

TEST_F(CancelTest, WhileTheInstallerIsTriedAgainStartsNothing) {
    PutArchive(MakeArchive({INSTALLER, READ_ME}));
    model.FailForever(TModelSystem::TCall::START, FOLDER + "INSTALL.EXE",
                      TSystem::ERR_SHARING_VIOLATION);
    model.onSleep = [this] {
        if (model.sleeps.size() == 2) runControl.Cancel();
    };
    EXPECT_EQ(Run(), PREPARE_CANCELLED);
    EXPECT_EQ(model.sleeps.size(), 2u);
    ExpectCancelled();
}

TEST_F(CancelTest, ComesTooLateWhileAFailureBoxIsUp) {
    model.onBox = [] { EXPECT_FALSE(runControl.Cancel()); };
    RunFailing(ARCHIVE_UNREADABLE, ARCHIVE, TSystem::ERR_FILE_NOT_FOUND);  // still status 1
    EXPECT_FALSE(runControl.Cancelled());
}

TEST_F(CancelTest, ComesTooLateOnceTheInstallerStarted) {
    PutArchive(MakeArchive({INSTALLER}));
    EXPECT_EQ(Run(), PREPARE_STARTED);
    EXPECT_FALSE(runControl.Cancel());
    EXPECT_EQ(runControl.State(), TRunControl::STARTED);
}

TEST_F(PrepareTest, AnEnglishRunTellsFailuresInEnglishWithTheSystemsEnglishReason) {
    ChooseLanguage(0x0409, "");
    RunFailing("SETUP.TMP cannot be read.", ARCHIVE, TSystem::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(model.messages[0].languageId, 0x0409);
}

TEST_F(PrepareTest, AGermanRunAsksForTheSystemsGermanReason) {
    RunFailing(ARCHIVE_UNREADABLE, ARCHIVE, TSystem::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(model.messages[0].languageId, 0x0407);
}

}  // namespace
