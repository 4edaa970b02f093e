// velto-pack create: check every input against the name and size rules, then pack them all or
// nothing.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "container/codepage.h"
#include "container/entry_count.h"
#include "container/trailer.h"
#include "platform/files.h"
#include "platform/filetime.h"
#include "platform/stream.h"
#include "tools/archive_reader.h"
#include "tools/archive_writer.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/options.h"
#include "tools/ordered_work.h"
#include "tools/progress.h"
#include "tools/report.h"

namespace {

// The largest file whose token stream fits packedSize's 32 bits even when
// nothing repeats: n bytes take n + ceil(n / 8) token bytes. Anything larger
// could wrap packedSize and make a corrupt entry.
constexpr uint64_t MAX_FILE_SIZE = 3817748706ull;

struct TInput {
    std::string path;  // as named on the command line, or folder and name joined
    std::string name;  // the entry name: the file's base name (UTF-8)
    uint64_t size;
    std::string stored;  // the name as the archive holds it, in the chosen code page
};

struct TFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TFileHandle = std::unique_ptr<FILE, TFileCloser>;

// Where the archive goes, to tell it apart from the inputs: which file it
// is when it exists, else the folder it goes into and its name.
struct TArchiveTarget {
    std::string path;
    bool exists = false;
    TFileIdentity identity;  // the archive, when it exists
    bool folderKnown = false;
    TFileIdentity folder;  // the folder it goes into
    std::string name;      // its base name

    // Whether the file at itemPath, named itemName in a folder that is
    // folderIdentity (when folderIdentified), is the archive.
    bool IsItemOf(bool folderIdentified, const TFileIdentity& folderIdentity,
                  const std::string& itemPath, const std::string& itemName) const {
        if (!exists)
            return folderKnown && folderIdentified && folderIdentity == folder && itemName == name;
        TFileIdentity item;
        std::string ignored;
        return IdentifyFile(itemPath, &item, &ignored) && item == identity;
    }
};

// Looks at the archive path before anything is read: something there that
// is not a regular file (or a link to one) is never replaced. Returns
// EXIT_OK or the status of the refusal, reported.
int LookAtArchivePath(const std::string& path, TArchiveTarget* target) {
    target->path = path;
    target->name = BaseName(path);
    std::string error;
    target->folderKnown = IdentifyFile(ParentFolder(path), &target->folder, &error);
    TPathInfo info;
    if (!StatPath(path, &info, &error)) return EXIT_OK;  // nothing there yet
    if (!info.isRegular) {
        ReportError(path, std::string("exists and is not a regular file (") +
                              (info.isDirectory ? "a folder" : "a device, FIFO or socket") +
                              "): not replaced, nothing written");
        return EXIT_BAD_USAGE;
    }
    target->exists = IdentifyFile(path, &target->identity, &error);
    return EXIT_OK;
}

// True when the file at path is a whole, well-formed archive (an earlier
// run's), read without a word.
bool IsWholeArchive(const std::string& path) {
    TFileHandle file(OpenFile(path, "rb"));
    if (!file) return false;
    TArchiveTrailer trailer;
    const TTrailerState state = trailer.Load(file.get());
    TArchiveReader reader(file.get());
    if (!reader.ReadCount() || reader.StoredCount() < 0) return false;
    for (int i = 0; i < reader.EntryCount(); ++i) {
        TArchiveEntry entry;
        if (!reader.ReadName(&entry) || !reader.SkipData(&entry)) return false;
    }
    // Nothing after the last entry but, in an archive with checksums, its trailer.
    return state == TTrailerState::NONE || state == TTrailerState::SOUND;
}

// Why a folder item other than a regular file is not packed.
const char* SkipReason(TItemKind kind) {
    switch (kind) {
        case TItemKind::FOLDER:
            return "skipped: a subfolder (subfolders are not packed)";
        case TItemKind::SPECIAL:
            return "skipped: not a regular file (a device, FIFO or socket)";
        case TItemKind::DANGLING:
            return "skipped: a link to nothing (dangling link)";
        case TItemKind::REGULAR:
            break;
    }
    return nullptr;
}

// The archive found among a folder's files: an earlier archive is left out
// (it is rebuilt, not packed into itself); any other file would be lost when
// the archive replaces it, so it is refused. Returns the status.
int ArchiveInFolder(const TArchiveTarget& target, const std::string& itemPath) {
    if (!target.exists || IsWholeArchive(itemPath)) {
        ReportError(itemPath, "skipped: this is the archive being written");
        return EXIT_OK;
    }
    ReportError(itemPath,
                "is the archive path but not an archive, and would be replaced by the "
                "archive it goes into: nothing written");
    return EXIT_BAD_USAGE;
}

// The regular files directly in folder, each as an input; other items are
// reported as skipped, and so is the archive itself when it lies there.
int CollectFolder(const std::string& folder, const TArchiveTarget& target,
                  std::vector<TInput>* inputs) {
    std::vector<TFolderItem> items;
    std::string error;
    if (!ListFolder(folder, &items, &error)) {
        ReportError(folder, "cannot read folder: " + error);
        return EXIT_BAD_DATA;
    }
    TFileIdentity folderIdentity;
    const bool folderIdentified = IdentifyFile(folder, &folderIdentity, &error);
    int status = EXIT_OK;
    for (const TFolderItem& item : items) {
        TInput input{JoinPath(folder, item.name), item.name, 0, ""};
        // A name the rules refuse is not looked at: on Windows "CON" in a
        // folder would be the console.
        if (FileNameProblem(item.name) != nullptr) {
            inputs->push_back(input);
            continue;
        }
        if (const char* reason = SkipReason(item.kind)) {
            ReportError(input.path, reason);
            continue;
        }
        if (target.IsItemOf(folderIdentified, folderIdentity, input.path, item.name)) {
            const int archiveStatus = ArchiveInFolder(target, input.path);
            if (status == EXIT_OK) status = archiveStatus;
            continue;
        }
        TPathInfo fileInfo;
        if (!StatPath(input.path, &fileInfo, &error)) {
            ReportError(input.path, "cannot read: " + error);
            status = EXIT_BAD_DATA;
            continue;
        }
        input.size = fileInfo.size;
        inputs->push_back(input);
    }
    return status;
}

// Turns the PATH operands into files: a file stands for itself, a folder for
// the regular files directly in it, sorted by name. A file operand that is
// the archive itself is refused. Returns EXIT_OK or the status of the first
// problem, each reported.
int CollectInputs(const std::vector<std::string>& paths, const TArchiveTarget& target,
                  std::vector<TInput>* inputs) {
    int status = EXIT_OK;
    // Bad data outweighs bad usage; the first usage problem stands.
    auto note = [&status](int problem) {
        if (problem == EXIT_BAD_DATA || (problem != EXIT_OK && status == EXIT_OK)) status = problem;
    };
    for (const std::string& path : paths) {
        TPathInfo info;
        std::string error;
        if (!StatPath(path, &info, &error)) {
            ReportError(path, "cannot read: " + error);
            note(EXIT_BAD_DATA);
        } else if (info.isDirectory) {
            note(CollectFolder(path, target, inputs));
        } else if (!info.isRegular) {
            ReportError(path, "not a regular file or folder");
            note(EXIT_BAD_USAGE);
        } else if (target.IsItemOf(false, TFileIdentity(), path, BaseName(path))) {
            ReportError(path, "is the archive being written (" + target.path +
                                  "): a file cannot be packed into itself; nothing written");
            note(EXIT_BAD_USAGE);
        } else {
            inputs->push_back(TInput{path, BaseName(path), info.size, ""});
        }
    }
    return status;
}

// Checks an input's name and sets its stored form; reports a breach and
// returns false.
bool StoreName(const TOptions& options, TInput* input) {
    const std::string cannot = "cannot be packed: ";
    const std::string name = "'" + PrintableName(input->name) + "'";
    const std::string codePage = "code page " + std::to_string(options.codePage);
    if (const char* problem = FileNameProblem(input->name)) {
        ReportError(input->path, cannot + problem + ": " + name);
        return false;
    }
    if (!ToCodePage(input->name, options.codePage, &input->stored)) {
        ReportError(input->path, cannot + "the name " + name + " has characters that " + codePage +
                                     " cannot hold (--codepage chooses another)");
        return false;
    }
    if (const char* problem = StoredNameProblem(input->stored)) {
        ReportError(input->path, cannot + "the name " + name + " in " + codePage + ": " + problem);
        return false;
    }
    return true;
}

// Applies the rules an archive must meet; reports every breach. True when
// the inputs may be packed, each with its stored name set.
bool InputsAllowed(const TOptions& options, std::vector<TInput>& inputs) {
    bool allowed = true;
    bool haveInstaller = false;
    // Keyed as Windows compares names: two names of one key are one file there.
    std::map<std::u16string, const TInput*> byKey;
    for (TInput& input : inputs) {
        if (!StoreName(options, &input)) allowed = false;
        if (input.size > MAX_FILE_SIZE) {
            ReportError(input.path,
                        "cannot be packed: larger than 3817748706 bytes (3.5 GiB), "
                        "the most one entry can hold");
            allowed = false;
        }
        const std::u16string key = CaseKey(input.name);
        auto earlier = byKey.find(key);
        if (earlier != byKey.end()) {
            ReportError(
                input.path,
                "cannot be packed: same entry name as " + earlier->second->path +
                    (earlier->second->name == input.name ? "" : " (differing only in case)"));
            allowed = false;
        } else {
            byKey[key] = &input;
        }
        if (key == CaseKey(INSTALLER_NAME)) haveInstaller = true;
        if (key == CaseKey(INI_NAME))
            ReportWarning(input.path, std::string("the preloader overwrites an entry named ") +
                                          INI_NAME + " with its own");
    }
    if (inputs.size() > static_cast<size_t>(MAX_ENTRIES)) {
        ReportError(options.archive, "too many entries: " + std::to_string(inputs.size()) +
                                         " (at most " + std::to_string(MAX_ENTRIES) + ")");
        allowed = false;
    }
    if (!haveInstaller && !options.noInstaller) {
        ReportError(options.archive, std::string("no entry named ") + INSTALLER_NAME +
                                         ": the preloader would start nothing "
                                         "(--no-installer packs anyway)");
        allowed = false;
    }
    return allowed;
}

// The largest file a worker codes into memory; larger ones are split over
// all threads (or, on one thread, coded straight into the archive) by the
// writer. Workers run ahead of the writer by at most AHEAD_PER_WORKER files
// and BUDGET_PER_WORKER bytes of such files each, so that a long file does
// not leave the others idle and memory stays a few MiB per worker.
constexpr uint64_t MAX_BUFFERED = 2u << 20;
constexpr size_t AHEAD_PER_WORKER = 32;
constexpr uint64_t BUDGET_PER_WORKER = 2 * MAX_BUFFERED;
// Many threads share one budget, which leaves room in the 32-bit program's
// address space for the threads that split a large file.
constexpr uint64_t MAX_BUDGET = 256u << 20;

// The threads to code on: -j, else VELTO_JOBS, else one per processor.
// Returns false, reported, for a VELTO_JOBS that is not a thread count.
bool ChooseJobs(const TOptions& options, unsigned* jobs) {
    *jobs = options.jobs;
    if (*jobs != 0) return true;
    const char* variable = std::getenv("VELTO_JOBS");
    if (variable != nullptr && *variable != '\0') {
        std::string error;
        if (!ParseJobs("VELTO_JOBS", variable, jobs, &error)) {
            ReportError("", error);
            return false;
        }
        return true;
    }
    *jobs = std::thread::hardware_concurrency();
    if (*jobs == 0) *jobs = 1;
    return true;
}

struct TEpoch {
    bool given = false;
    int64_t seconds = 0;
};

// One input made ready for the archive: opened, its time read and, when a
// worker codes it, coded. What goes wrong is kept for the writer, which
// reports it in archive order.
struct TPrepared {
    bool opened = false;   // file, error and the times are set
    TFileHandle file;      // still open when the writer codes the file itself
    std::string error;     // stops the archive, reported against the input
    int64_t modified = 0;  // last-write time, SOURCE_DATE_EPOCH applied
    TDosTime stored = {0, 0};
    bool clamped = false;  // modified lies outside what an entry can hold
    bool coded = false;    // entry holds it
    TCodedEntry entry;
};

// Whether a worker codes the input into memory.
bool CodedByWorker(const TInput& input, const TParallelPlan& plan) {
    return input.size <= MAX_BUFFERED && !SplitsOverThreads(input.size, plan);
}

void OpenAndDate(const TInput& input, const TEpoch& epoch, TPrepared& prepared) {
    prepared.opened = true;
    prepared.file.reset(OpenFile(input.path, "rb"));
    if (!prepared.file) {
        prepared.error = "cannot open: " + LastErrorText();
        return;
    }
    if (!GetStreamModTime(prepared.file.get(), &prepared.modified)) {
        prepared.error = "cannot read its last-write time";
        return;
    }
    if (epoch.given && prepared.modified > epoch.seconds) prepared.modified = epoch.seconds;
    StoredEntryTime(prepared.modified, &prepared.stored, &prepared.clamped);
}

// A worker's part: a file it codes is opened, dated and coded; any other is
// left for the writer to open when its turn comes.
void Prepare(const TInput& input, const TEpoch& epoch, const TParallelPlan& plan,
             TPrepared& prepared) {
    if (!CodedByWorker(input, plan)) return;
    OpenAndDate(input, epoch, prepared);
    // Reading at offsets needs a regular file; anything else the writer streams.
    if (!prepared.error.empty() || !IsRegularFile(prepared.file.get())) return;
    std::string readError;
    if (!EncodeToMemory(prepared.file.get(), input.size, prepared.stored, &prepared.entry,
                        &readError)) {
        prepared.error = "read error: " + readError;
        return;
    }
    prepared.coded = true;
    prepared.file.reset();
}

}  // namespace

int RunCreate(const TOptions& options) {
    TEpoch epoch;
    std::string error;
    if (!ReadSourceDateEpoch(&epoch.given, &epoch.seconds, &error)) {
        ReportError("", error);
        return EXIT_BAD_USAGE;
    }
    unsigned jobs = 1;
    if (!ChooseJobs(options, &jobs)) return EXIT_BAD_USAGE;

    TArchiveTarget target;
    int status = LookAtArchivePath(options.archive, &target);
    if (status != EXIT_OK) return status;
    std::vector<TInput> inputs;
    status = CollectInputs(options.paths, target, &inputs);
    if (status != EXIT_OK) return status;
    if (!InputsAllowed(options, inputs)) return EXIT_BAD_USAGE;

    uint64_t total = 0;
    for (const TInput& input : inputs) total += input.size;
    TProgress progress(ProgressWanted(options.quiet), total);
    TArchiveWriter writer;
    writer.checksums = !options.noChecksums;
    writer.plan.threads = jobs;
    if (!writer.Begin(options.archive, static_cast<int>(inputs.size()), &error)) {
        ReportError(options.archive, error);
        return EXIT_BAD_DATA;
    }
    // Workers open, date and code the files ahead of the writer (a few per
    // worker at most); the writer takes them in archive order, so that
    // warnings and the error that stops it come as on one thread.
    const TParallelPlan& plan = writer.plan;
    const unsigned workers = jobs > 1 ? jobs : 0;
    TOrderedWork<TPrepared> ready(
        inputs.size(), workers, AHEAD_PER_WORKER * workers,
        std::min(BUDGET_PER_WORKER * workers, MAX_BUDGET),
        [&inputs, &plan](size_t item) {
            return CodedByWorker(inputs[item], plan) ? inputs[item].size : 0;
        },
        [&inputs, &epoch, &plan](size_t item, TPrepared& prepared) {
            Prepare(inputs[item], epoch, plan, prepared);
        });
    uint64_t done = 0;
    for (size_t item = 0; item < inputs.size(); ++item) {
        const TInput& input = inputs[item];
        TPrepared& prepared = ready.Take(item);
        if (!prepared.opened) OpenAndDate(input, epoch, prepared);
        if (prepared.clamped)
            ReportWarning(input.path, "time " + FormatLocalTime(prepared.modified) +
                                          " is outside 1980..2107, stored as " +
                                          FormatDosTime(prepared.stored));
        if (!prepared.error.empty()) {
            ReportError(input.path, prepared.error);
            return EXIT_BAD_DATA;
        }
        auto within = [&progress, done](uint64_t coded) { progress.Update(done + coded); };
        const bool added = prepared.coded
                               ? writer.AddCoded(input.stored, prepared.entry, input.size, &error)
                               : writer.AddEntry(input.stored, prepared.file.get(), prepared.stored,
                                                 input.size, &error, within);
        if (!added) {
            ReportError(input.path, error);
            return EXIT_BAD_DATA;
        }
        done += input.size;
        progress.Update(done);
    }
    if (!writer.Commit(&error)) {
        ReportError(options.archive, error);
        return EXIT_BAD_DATA;
    }
    return EXIT_OK;
}
