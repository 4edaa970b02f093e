// Opening an archive for list, test and extract.
#include "tools/cmd_read.h"

#include "platform/filetime.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/os.h"
#include "tools/report.h"

namespace {

// Opens the archive for reading and tells its size; reports a failure.
TStream OpenArchive(const std::string& path, uint64_t* size) {
    TPathInfo info;
    std::string error;
    if (!StatPath(path, &info, &error)) {
        ReportError(path, "cannot open: " + error);
        return nullptr;
    }
    if (info.isDirectory) {
        ReportError(path, "is a folder, not an archive");
        return nullptr;
    }
    if (!info.isRegular) {
        // A device or a pipe: /dev/zero would be read for ever, a FIFO blocks.
        ReportError(path, "not a regular file, not an archive");
        return nullptr;
    }
    TStream stream(OpenFile(path, "rb"));
    if (!stream) {
        ReportError(path, "cannot open: " + LastErrorText());
        return nullptr;
    }
    std::setvbuf(stream.get(), nullptr, _IOFBF, 65536);
    *size = info.size;
    return stream;
}

}  // namespace

bool OpenArchiveForReading(const std::string& path, TOpenArchive* archive) {
    archive->stream = OpenArchive(path, &archive->size);
    if (!archive->stream) return false;
    archive->reader = std::make_unique<TArchiveReader>(archive->stream.get());
    if (!archive->reader->ReadCount()) {
        ReportError(path, archive->reader->Error());
        return false;
    }
    return true;
}

std::vector<TFlaw> EntryFlaws(const TArchiveEntry& entry) {
    std::vector<TFlaw> flaws;
    if (entry.nameCut)
        flaws.push_back(
            {"name cut by a zero byte",
             "a zero byte cuts the name short (" + std::to_string(entry.storedNameBytes) +
                 " bytes stored): the preloader writes it as '" + PrintableName(entry.name) + "'"});
    if (!IsValidCalendarTime(UnpackDosTime(entry.data.time)))
        flaws.push_back(
            {"time not valid", "stored time " + FormatDosTime(entry.data.time) +
                                   " is not a valid time: the preloader leaves the file with the "
                                   "time it was unpacked"});
    return flaws;
}

std::string ArchiveFlaw(int storedCount, bool haveInstaller, bool installerExpected) {
    if (storedCount < 0)
        return "entry count " + std::to_string(storedCount) +
               " is negative: the preloader reads no entries and starts nothing";
    if (storedCount == 0) return "no entries: the preloader would start nothing";
    if (!haveInstaller && installerExpected)
        return std::string("no entry named ") + INSTALLER_NAME +
               ": the preloader would start nothing (--no-installer accepts that)";
    return "";
}

bool IsInstallerName(const std::string& name) { return SameNameIgnoringCase(name, INSTALLER_NAME); }
