// PrepareInstallation on arbitrary archive bytes, against the model OS and the reference reading.
#include <map>
#include <set>
#include <string>

#include "container/entry_name.h"
#include "platform/filetime.h"
#include "prep/folders.h"
#include "prep/prepare.h"
#include "tests/fuzz/check_support.h"
#include "tests/fuzz/checks.h"
#include "tests/support/model_system.h"
#include "tests/support/reference_archive.h"

namespace {

constexpr unsigned DRIVE_FIXED = 3;
constexpr unsigned DRIVE_CDROM = 5;
const std::string FOLDER = "C:\\WINDOWS\\TEMP\\_Velto3d1\\";
const std::string INI = "[STANDARD]\r\nINST_PATH=D:\\\r\n";
const std::string COMMAND_LINE = FOLDER + "INSTALL.EXE 68140";
const std::string ARCHIVE = "D:\\SETUP.TMP";
constexpr size_t MAX_PATH_CHARS = 259;
// A name whose file the system refuses to write.
const std::string LOCKED_FILE = "LOCKED.TXT";

std::string Upper(std::string text) {
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

// What one file of the extraction folder must hold afterwards.
struct TExpectedFile {
    std::string bytes;
    bool timed = false;  // the entry's time was set (a non-empty entry with a valid time)
    int64_t seconds = 0;
};

// What PrepareInstallation must do with an archive, from the reference reading.
struct TPrediction {
    std::map<std::string, TExpectedFile> files;  // by upper-case name
    bool failed = false;
    std::string caption;  // the failed entry's target path, or the archive's
};

// The failure of checksums that belong to the whole archive.
TPrediction& Refuse(TPrediction& p) {
    p.failed = true;
    p.caption = ARCHIVE;
    return p;
}

TPrediction Predict(const std::string& archive) {
    const TReferenceTrailer trailer = ReferenceTrailer(archive);
    const bool checked = trailer.kind == TReferenceTrailerKind::SOUND;
    TPrediction p;
    // Cut short, no entry where one should be, or anything but one trailer after the last
    // entry: refused before anything is unpacked.
    if (trailer.kind == TReferenceTrailerKind::DAMAGED ||
        trailer.kind == TReferenceTrailerKind::BROKEN)
        return Refuse(p);
    const TReferenceArchive walk = ReferenceWalk(archive);
    size_t end = walk.countComplete ? 2 : archive.size();
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        const TReferenceEntry& entry = walk.entries[i];
        const std::string target = FOLDER + entry.name;
        const std::string key = Upper(entry.name);
        bool ok = entry.nameComplete && IsSafeEntryName(entry.name.c_str()) &&
                  target.size() <= MAX_PATH_CHARS && key != LOCKED_FILE;
        if (ok) {
            const TReferenceExpansion& data = entry.data;
            TExpectedFile& file = p.files[key];
            file = TExpectedFile();
            const bool wrote =
                data.stop == TReferenceStop::PACKED_END || data.stop == TReferenceStop::INPUT_END;
            if (wrote) {
                file.bytes = data.output;
                file.timed = LocalToUtc(UnpackDosTime(data.time), &file.seconds);
            }
            ok = data.DecodeSucceeds();
            if (ok && checked) ok = ReferenceCrc32(data.output) == trailer.entryCrcs[i];
        }
        if (!ok) {
            p.failed = true;
            p.caption = target;
            break;
        }
        end = entry.end;
    }
    if (!p.failed) {
        const bool sound =
            !checked ||
            (end == trailer.offset && ReferenceCrc32(archive.substr(0, end)) == trailer.archiveCrc);
        if (!sound) return Refuse(p);
    }
    p.files[Upper("Install.ini")] = TExpectedFile{INI, false, 0};
    return p;
}

void SetScene(TModelSystem& model, const std::string& archive) {
    model.AddDrive('C', DRIVE_FIXED);
    model.AddDrive('D', DRIVE_CDROM);
    model.AddFolder("C:\\WINDOWS\\TEMP");
    model.AddFolder("C:\\WORK");
    model.AddFile("C:\\WINDOWS\\TEMP\\KEEP.TXT", "kept");
    model.FailForever(TModelSystem::TCall::OPEN_WRITE, FOLDER + LOCKED_FILE,
                      TSystem::ERR_ACCESS_DENIED);
    model.SetTempPath("C:\\WINDOWS\\TEMP\\");
    model.SetCurrentFolder("C:\\WORK\\");
    model.SetProgramFileName("D:\\SETUP.EXE");
    model.AddFile("D:\\SETUP.EXE", "MZ");
    model.AddFile("D:\\SETUP.TMP", archive);
    folderName = "_Velto3d1\\";
    installerPath = "";
}

// Paths outside the extraction folder (which the run makes), upper-case.
std::set<std::string> Outside(const TModelSystem& model) {
    std::set<std::string> outside;
    for (const std::string& path : model.AllPaths()) {
        if (!model.LiesIn(path, FOLDER) && Upper(path + "\\") != Upper(FOLDER))
            outside.insert(Upper(path));
    }
    return outside;
}

// A run that did not start the installer has shown one box and left the
// disk as it was; one that did has unpacked what the reference reading says.
std::string CheckRun(const TModelSystem& model, const TPrediction& p,
                     const std::set<std::string>& outsideBefore, bool started) {
    for (const TModelSystem::TLanding& landing : model.landings) {
        if (!model.LiesIn(landing.path, FOLDER))
            return "a file was opened for writing outside the extraction folder: " + landing.path;
    }
    if (Outside(model) != outsideBefore) return "something outside the extraction folder changed";

    if (model.messages.size() != (started ? 0u : 1u))
        return Mismatch("message boxes", static_cast<long long>(model.messages.size()),
                        started ? 0 : 1);
    if (!started) {
        // Unpacked as predicted but without an installer: the start fails.
        const std::string text =
            p.failed ? "Fehler beim Decodieren!" : "INSTALL.EXE kann nicht gestartet werden.";
        const std::string caption = p.failed ? p.caption : FOLDER + "INSTALL.EXE";
        if (model.messages[0].text != text || model.messages[0].caption != caption)
            return "message box \"" + model.messages[0].text + "\" captioned " +
                   model.messages[0].caption + ", expected \"" + text + "\" captioned " + caption;
        if (!model.commandLines.empty()) return "the installer was started after a failure";
        if (model.Exists(FOLDER)) return "the extraction folder stayed after a failure";
        return "";
    }
    if (model.commandLines != std::vector<std::string>{COMMAND_LINE})
        return "the installer was not started once with " + COMMAND_LINE;
    if (model.events != std::vector<std::string>{"exec"} || model.landings.empty() ||
        model.landings.back().path != FOLDER + "Install.ini")
        return "Install.ini and the start did not come alone and in order";

    std::set<std::string> present;
    for (const std::string& path : model.FilesIn(FOLDER))
        present.insert(Upper(path.substr(FOLDER.size())));
    std::set<std::string> expected;
    for (const auto& [name, file] : p.files) expected.insert(name);
    if (present != expected)
        return Mismatch("files in the extraction folder", static_cast<long long>(present.size()),
                        static_cast<long long>(expected.size()));
    for (const auto& [name, file] : p.files) {
        const std::string bytes = model.Bytes(FOLDER + name);
        if (bytes != file.bytes)
            return FOLDER + name + " holds " + Hex(bytes) + " instead of " + Hex(file.bytes);
        if (file.timed && model.ModTime(FOLDER + name) != file.seconds)
            return Mismatch("time of " + FOLDER + name, model.ModTime(FOLDER + name), file.seconds);
    }
    return "";
}

}  // namespace

std::string CheckPreparation(const uint8_t* data, size_t size) {
    const std::string archive(reinterpret_cast<const char*>(data), size);
    const TPrediction prediction = Predict(archive);
    TModelSystem model;
    SetScene(model, archive);
    const std::set<std::string> outsideBefore = Outside(model);
    const int result = PrepareInstallation(reinterpret_cast<HWND__*>(uintptr_t{0x00010A2C}));
    const bool starts = !prediction.failed && prediction.files.count("INSTALL.EXE") != 0;
    const int expected = starts ? PREPARE_STARTED : PREPARE_FAILED;
    if (result != expected) return Mismatch("PrepareInstallation's result", result, expected);
    return CheckRun(model, prediction, outsideBefore, starts);
}
