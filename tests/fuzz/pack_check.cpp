// velto-pack's list, test and extract on arbitrary archive bytes, against the reference reading.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "codec/dostime.h"
#include "container/codepage.h"
#include "tests/fuzz/check_support.h"
#include "tests/fuzz/checks.h"
#include "tests/support/reference_archive.h"
#include "tools/commands.h"
#include "tools/names.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t HEADER = 36;
constexpr uint32_t MAGIC = 0x00137457;
constexpr size_t NAME_MAX_BYTES = 255;  // of one name on the host's file system

// What the three commands must report for an archive.
struct TPackPrediction {
    int listStatus = 0;
    int testStatus = 0;
    int extractStatus = 0;
    std::map<std::string, std::string> files;  // extracted name -> bytes
};

// The length of the temporary name extract writes beside a target first.
size_t TempNameLength(const std::string& name) {
    return name.size() + std::to_string(getpid()).size() + 7;  // ".<pid>-0.tmp"
}

// True when bytes are a Windows program: "MZ", and at the offset stored at 0x3C the signature
// "PE\0\0" and a 2-byte Machine field, all inside the bytes (for another processor than i386
// or x86-64 it is only a warning).
bool IsWindowsProgram(const std::string& bytes) {
    if (bytes.size() < 64 || bytes.compare(0, 2, "MZ") != 0) return false;
    uint64_t at = 0;
    for (int i = 3; i >= 0; --i) at = at << 8 | static_cast<uint8_t>(bytes[0x3C + i]);
    if (at > bytes.size() || bytes.size() - at < 6 ||
        bytes.compare(at, 4, std::string("PE\0\0", 4)) != 0)
        return false;
    return true;
}

TPackPrediction PredictPack(const std::string& archive) {
    TPackPrediction p;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(archive.data());
    const size_t size = archive.size();
    if (size < 2) {
        p.listStatus = p.testStatus = p.extractStatus = 1;
        return p;
    }
    const int stored = static_cast<int16_t>(data[0] | data[1] << 8);
    const int count = stored > 0 ? stored : 0;

    // list: names and headers, token streams passed over.
    size_t at = 2;
    for (int i = 0; i < count && p.listStatus == 0; ++i) {
        const size_t length = size - at >= 2 ? (data[at] | data[at + 1] << 8) : SIZE_MAX;
        if (length == SIZE_MAX || size - at - 2 < length) {
            p.listStatus = 1;
            break;
        }
        const size_t header = at + 2 + length;
        if (size - header < HEADER) {
            p.listStatus = 1;
            break;
        }
        const TReferenceExpansion head = ReferenceExpand(data, header + HEADER, header);
        if (head.magic != MAGIC) {
            p.listStatus = 1;
            break;
        }
        const uint64_t tokens = head.unpackedSize == 0 ? 0 : head.packedSize;
        if (size - header - HEADER < tokens) p.listStatus = 1;
        at = header + HEADER + static_cast<size_t>(tokens);
    }

    // test and extract: every entry decoded, the walk going on past a bad
    // entry whose end is known and present. test also fails where the
    // preloader would go wrong with an archive that reads soundly.
    bool haveInstaller = false;
    bool installerIsProgram = true;  // the last INSTALL.EXE, when it decodes soundly
    // The checksums, when a trailer follows the last entry: bytes there that
    // are no sound trailer fail both, a sound one is held against every sound
    // entry and, once the walk is through, against the whole archive.
    const TReferenceTrailer trailer = ReferenceTrailer(archive);
    const bool checked = trailer.kind == TReferenceTrailerKind::SOUND;
    if (trailer.kind == TReferenceTrailerKind::DAMAGED) p.testStatus = p.extractStatus = 1;
    bool walked = true;
    at = 2;
    for (int i = 0; i < count; ++i) {
        const size_t length = size - at >= 2 ? (data[at] | data[at + 1] << 8) : SIZE_MAX;
        if (length == SIZE_MAX || size - at - 2 < length) {
            p.testStatus = p.extractStatus = 1;
            walked = false;
            break;
        }
        const std::string raw(reinterpret_cast<const char*>(data + at + 2), length);
        const std::string name = raw.substr(0, raw.find('\0'));
        const size_t header = at + 2 + length;
        const TReferenceExpansion entry = ReferenceExpand(data, size, header);
        const bool safe = EntryNameProblem(name) == nullptr;
        const bool sound = entry.Sound();
        if (!safe || !sound) p.testStatus = 1;
        if (SameNameIgnoringCase(name, INSTALLER_NAME)) {
            haveInstaller = true;
            installerIsProgram = !sound || IsWindowsProgram(entry.output);
        }
        const bool flawed =
            name.size() != raw.size() || !IsValidCalendarTime(UnpackDosTime(entry.time));
        if (sound && flawed) p.testStatus = 1;
        const bool differs = sound && checked &&
                             static_cast<size_t>(i) < trailer.entryCrcs.size() &&
                             ReferenceCrc32(entry.output) != trailer.entryCrcs[i];
        if (differs) p.testStatus = 1;
        // extract writes the name converted from the default code page, if
        // that is a safe name too.
        std::string written;
        const bool writable = NameFromStored(name, DEFAULT_CODE_PAGE, &written) &&
                              FileNameProblem(written) == nullptr;
        if (writable && sound && !differs && TempNameLength(written) <= NAME_MAX_BYTES) {
            p.files[written] = entry.output;
        } else {
            p.extractStatus = 1;
        }
        if (entry.magic != MAGIC || entry.headerRead < HEADER) {
            p.testStatus = p.extractStatus = 1;
            walked = false;
            break;
        }
        const uint64_t tokens = entry.unpackedSize == 0 ? 0 : entry.packedSize;
        if (size - header - HEADER < tokens) {
            p.testStatus = p.extractStatus = 1;
            walked = false;
            break;
        }
        at = header + HEADER + static_cast<size_t>(tokens);
    }
    if (count == 0 || !haveInstaller || !installerIsProgram) p.testStatus = 1;
    if (walked) {
        const bool archiveSound =
            !checked ||
            (at == trailer.offset && ReferenceCrc32(archive.substr(0, at)) == trailer.archiveCrc);
        if (!archiveSound) p.testStatus = p.extractStatus = 1;
    }
    return p;
}

TOptions Options(TVerb verb, const std::string& archive, const std::string& directory = "") {
    TOptions options;
    options.verb = verb;
    options.archive = archive;
    options.directory = directory;
    options.quiet = true;
    return options;
}

}  // namespace

std::string CheckPackReader(const uint8_t* data, size_t size) {
    const std::string archive(reinterpret_cast<const char*>(data), size);
    const TPackPrediction want = PredictPack(archive);

    const fs::path sandbox = fs::path(ScratchFolder()) / "pack";
    const fs::path out = sandbox / "out";
    const fs::path archivePath = sandbox / "SETUP.TMP";
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
    fs::create_directories(out);
    if (!PutFile(archivePath.string(), archive)) return "cannot write " + archivePath.string();

    const int listed = RunList(Options(TVerb::LIST, archivePath.string()));
    if (listed != want.listStatus) return Mismatch("list's exit status", listed, want.listStatus);
    const int tested = RunTest(Options(TVerb::TEST, archivePath.string()));
    if (tested != want.testStatus) return Mismatch("test's exit status", tested, want.testStatus);
    const int extracted = RunExtract(Options(TVerb::EXTRACT, archivePath.string(), out.string()));
    if (extracted != want.extractStatus)
        return Mismatch("extract's exit status", extracted, want.extractStatus);

    // Nothing beside the archive and the folder; in the folder, exactly the sound entries.
    for (const fs::directory_entry& item : fs::directory_iterator(sandbox)) {
        if (item.path() != out && item.path() != archivePath)
            return "extract wrote outside its folder: " + item.path().string();
    }
    size_t present = 0;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(out)) {
        const std::string name = item.path().filename().string();
        const auto expected = want.files.find(name);
        if (item.path().parent_path() != out || expected == want.files.end() ||
            !item.is_regular_file())
            return "extract left " + item.path().string() + ", which no sound entry names";
        const std::string bytes = FileBytes(item.path().string());
        if (bytes != expected->second)
            return "extract wrote " + Hex(bytes) + " into " + name + " instead of " +
                   Hex(expected->second);
        ++present;
    }
    if (present != want.files.size())
        return Mismatch("files extracted", static_cast<long long>(present),
                        static_cast<long long>(want.files.size()));
    return "";
}
