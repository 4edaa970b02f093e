// velto-pack extract: unpack each entry with a safe name into DIR, with its time; bad entries are
// reported.
#include <set>

#include "platform/filetime.h"
#include "tools/archive_reader.h"
#include "tools/cmd_read.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/file_sink.h"
#include "tools/names.h"
#include "tools/os.h"
#include "tools/progress.h"
#include "tools/report.h"

namespace {

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Unpacks one entry whose name is safe: into a temporary file beside its
// target, which replaces the target only when the entry decoded soundly.
// Returns false on failure (reported); *stop says the archive cannot be
// followed further.
bool ExtractEntry(const TOptions& options, TArchiveReader& reader, TArchiveEntry& entry,
                  TProgress& progress, bool* stop) {
    std::string target = JoinPath(options.directory, entry.name);
    std::string label = EntryLabel(entry.index, entry.name);
    std::string tempPath, error;
    TStream file(CreateTempBeside(target, &tempPath, &error));
    if (!file) {
        ReportError(options.archive, label + ": cannot create " + target + ": " + error);
        TCountingSink skip;
        if (!reader.ReadData(&entry, skip, &progress)) ReportError(options.archive, reader.Error());
        *stop = !reader.CanContinue();
        return false;
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, 65536);
    TFileSink sink(file.get());
    const bool sound = reader.ReadData(&entry, sink, &progress);
    *stop = !reader.CanContinue();
    std::string writeError;
    const bool sinkWrote = sink.Finish(&writeError);
    if (!sound || !sinkWrote) {
        file.reset();
        RemoveFile(tempPath);
        if (!sinkWrote)
            ReportError(options.archive, label + ": cannot write " + tempPath + ": " + writeError);
        else
            ReportError(options.archive, reader.Error());
        return false;
    }
    bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    int64_t seconds = 0;
    if (written &&
        !(RestoredEntryTime(entry.data.time, &seconds) && SetStreamModTime(file.get(), seconds)))
        ReportWarning(options.archive, label + ": stored time " + FormatDosTime(entry.data.time) +
                                           " could not be restored");
    if (!written) error = LastErrorText();
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = LastErrorText();
    }
    if (!written) {
        RemoveFile(tempPath);
        ReportError(options.archive, label + ": cannot write " + tempPath + ": " + error);
        return false;
    }
    if (!ReplaceFile(tempPath, target, &error)) {
        RemoveFile(tempPath);
        ReportError(options.archive, label + ": cannot replace " + target + ": " + error);
        return false;
    }
    return true;
}

// Passes over an entry that is not extracted. Returns whether the archive
// cannot be followed further.
bool SkipEntry(const TOptions& options, TArchiveReader& reader, TArchiveEntry& entry,
               TProgress& progress) {
    TCountingSink skip;
    if (!reader.ReadData(&entry, skip, &progress)) ReportError(options.archive, reader.Error());
    return !reader.CanContinue();
}

// What is at an entry's target before it is extracted.
enum class TTarget { FREE, EXISTS, ARCHIVE };

TTarget LookAtTarget(const std::string& target, bool archiveKnown, const TFileIdentity& archive) {
    TFileIdentity identity;
    std::string ignored;
    if (!IdentifyFile(target, &identity, &ignored)) return TTarget::FREE;
    return archiveKnown && identity == archive ? TTarget::ARCHIVE : TTarget::EXISTS;
}

}  // namespace

int RunExtract(const TOptions& options) {
    if (!options.directory.empty()) {
        TPathInfo info;
        std::string error;
        if (!StatPath(options.directory, &info, &error) || !info.isDirectory) {
            ReportError(options.directory, error.empty() ? "not a folder" : "cannot use: " + error);
            return EXIT_BAD_DATA;
        }
    }
    TOpenArchive archive;
    if (!OpenArchiveForReading(options.archive, &archive)) return EXIT_BAD_DATA;
    TArchiveReader& reader = *archive.reader;
    TFileIdentity archiveIdentity;
    std::string identityError;
    const bool archiveKnown = IdentifyFile(options.archive, &archiveIdentity, &identityError);
    TProgress progress(ProgressWanted(options.quiet), archive.size);
    int status = EXIT_OK;
    std::set<std::string> extracted;  // upper-cased names, for the same file on Windows
    for (int i = 0; i < reader.EntryCount(); ++i) {
        TArchiveEntry entry;
        if (!reader.ReadName(&entry)) {
            ReportError(options.archive, reader.Error());
            return EXIT_BAD_DATA;
        }
        bool stop = false;
        const std::string target = JoinPath(options.directory, entry.name);
        const char* problem = EntryNameProblem(entry.name);
        // An unsafe name is not looked at: on Windows "CON" would be the console.
        const TTarget there = problem != nullptr
                                  ? TTarget::FREE
                                  : LookAtTarget(target, archiveKnown, archiveIdentity);
        if (problem != nullptr) {
            ReportError(options.archive, EntryLabel(entry.index, entry.name) + ": unsafe name (" +
                                             problem + "), not extracted");
            status = EXIT_BAD_DATA;
            stop = SkipEntry(options, reader, entry, progress);
        } else if (there == TTarget::ARCHIVE) {
            ReportError(options.archive, EntryLabel(entry.index, entry.name) + ": " + target +
                                             " is the archive being read, not extracted");
            status = EXIT_BAD_DATA;
            stop = SkipEntry(options, reader, entry, progress);
        } else if (there == TTarget::EXISTS && options.keep) {
            if (extracted.count(UpperName(entry.name)) != 0)
                ReportWarning(options.archive, EntryLabel(entry.index, entry.name) +
                                                   ": an earlier entry of the same name is kept");
            else
                ReportError(target, "kept the existing file (--keep)");
            stop = SkipEntry(options, reader, entry, progress);
        } else if (ExtractEntry(options, reader, entry, progress, &stop)) {
            if (!extracted.insert(UpperName(entry.name)).second)
                ReportWarning(options.archive, EntryLabel(entry.index, entry.name) +
                                                   ": replaces an earlier entry of the same name");
            else if (there == TTarget::EXISTS)
                ReportError(target, "replaced the existing file");
        } else {
            status = EXIT_BAD_DATA;
        }
        if (stop) return EXIT_BAD_DATA;
    }
    return status;
}
