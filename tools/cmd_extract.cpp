// velto-pack extract: unpack each entry with a safe name into DIR, with its time; bad entries are
// reported.
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/filetime.h"
#include "tools/archive_reader.h"
#include "tools/cmd_read.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/file_sink.h"
#include "tools/names.h"
#include "tools/progress.h"
#include "tools/report.h"

namespace {

// The names extract has written, to warn when a later entry lands on an
// earlier one's file.
struct TWrittenNames {
    std::set<std::string> exact;                  // as written
    std::map<std::u16string, std::string> cased;  // by the key Windows compares with

    // True when an earlier entry was written to the file that name names here.
    bool Wrote(const std::string& name) const {
        return FileNamesIgnoreCase() ? cased.count(CaseKey(name)) != 0 : exact.count(name) != 0;
    }

    // Notes entry's name; warns when an earlier entry had the same.
    void Note(const TOptions& options, const TArchiveEntry& entry) {
        const std::string label = EntryLabel(entry.index, entry.name);
        const auto earlier = cased.emplace(CaseKey(entry.name), entry.name).first;
        const bool same = !exact.insert(entry.name).second;
        if (!same && earlier->second == entry.name) return;
        // Names that differ only in case are two files where names keep their case.
        if (!same && !FileNamesIgnoreCase()) {
            ReportWarning(options.archive, label +
                                               ": differs only in case from an earlier entry (" +
                                               PrintableName(earlier->second) +
                                               "): two files here, but one on Windows, where the "
                                               "later replaces the earlier");
            return;
        }
        ReportWarning(options.archive, label + ": replaces an earlier entry of the same name");
    }
};

// Unpacks one entry whose name is safe: into a temporary file beside its
// target, which replaces the target only when the entry decoded soundly and
// its bytes match their checksum.
// Returns false on failure (reported); *stop says the archive cannot be
// followed further.
bool ExtractEntry(const TOptions& options, TArchiveReader& reader, TArchiveEntry& entry,
                  const TChecksumCheck& checksums, TProgress& progress, bool* stop) {
    std::string target = JoinPath(options.directory, entry.name);
    std::string label = EntryLabel(entry.index, entry.name);
    std::string tempPath, error;
    TStream file(CreateTempBeside(target, &tempPath, &error));
    if (!file) {
        ReportError(options.archive, label + ": " + error);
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
    // Bytes that differ from their checksum never reach the target.
    const std::string mismatch = sound ? checksums.Entry(entry) : "";
    if (!sound || !sinkWrote || !mismatch.empty()) {
        file.reset();
        RemoveFile(tempPath);
        if (!sinkWrote)
            ReportError(options.archive, label + ": cannot write " + tempPath + ": " + writeError);
        else
            ReportError(options.archive, sound ? mismatch + ", not extracted" : reader.Error());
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
    // Reports one problem of the whole archive's.
    auto report = [&options, &status](const std::string& problem) {
        if (problem.empty()) return;
        ReportError(options.archive, problem);
        status = EXIT_BAD_DATA;
    };
    const TChecksumCheck checksums(archive);
    report(checksums.Start());
    TWrittenNames written;
    for (int i = 0; i < reader.EntryCount(); ++i) {
        TArchiveEntry entry;
        if (!reader.ReadName(&entry)) {
            ReportError(options.archive, reader.Error());
            return EXIT_BAD_DATA;
        }
        bool stop = false;
        std::string problem;
        if (!NameFromStored(entry.name, options.codePage, &entry.name))
            problem = "name not valid in code page " + std::to_string(options.codePage);
        else if (const char* unsafe = FileNameProblem(entry.name))
            problem = std::string("unsafe name (") + unsafe + ")";
        const std::string target = JoinPath(options.directory, entry.name);
        // An unsafe name is not looked at: on Windows "CON" would be the console.
        const TTarget there =
            !problem.empty() ? TTarget::FREE : LookAtTarget(target, archiveKnown, archiveIdentity);
        if (!problem.empty()) {
            ReportError(options.archive,
                        EntryLabel(entry.index, entry.name) + ": " + problem + ", not extracted");
            status = EXIT_BAD_DATA;
            stop = SkipEntry(options, reader, entry, progress);
        } else if (there == TTarget::ARCHIVE) {
            ReportError(options.archive, EntryLabel(entry.index, entry.name) + ": " + target +
                                             " is the archive being read, not extracted");
            status = EXIT_BAD_DATA;
            stop = SkipEntry(options, reader, entry, progress);
        } else if (there == TTarget::EXISTS && options.keep) {
            if (written.Wrote(entry.name))
                ReportWarning(options.archive, EntryLabel(entry.index, entry.name) +
                                                   ": an earlier entry of the same name is kept");
            else
                ReportError(target, "kept the existing file (--keep)");
            stop = SkipEntry(options, reader, entry, progress);
        } else if (ExtractEntry(options, reader, entry, checksums, progress, &stop)) {
            const bool earlier = written.Wrote(entry.name);
            written.Note(options, entry);
            if (!earlier && there == TTarget::EXISTS)
                ReportError(target, "replaced the existing file");
        } else {
            status = EXIT_BAD_DATA;
        }
        if (stop) return EXIT_BAD_DATA;
    }
    report(checksums.End());
    return status;
}
