// velto-pack create: check every input against the name and size rules, then pack them all or
// nothing.
#include <map>
#include <memory>
#include <vector>

#include "platform/filetime.h"
#include "tools/archive_reader.h"
#include "tools/archive_writer.h"
#include "tools/codepage.h"
#include "tools/commands.h"
#include "tools/entry_time.h"
#include "tools/names.h"
#include "tools/os.h"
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

// Turns the PATH operands into files: a file stands for itself, a folder for
// the regular files directly in it, sorted by name. Returns EXIT_OK or the
// status of the first problem, each reported.
int CollectInputs(const std::vector<std::string>& paths, std::vector<TInput>* inputs) {
    int status = EXIT_OK;
    for (const std::string& path : paths) {
        TPathInfo info;
        std::string error;
        if (!StatPath(path, &info, &error)) {
            ReportError(path, "cannot read: " + error);
            status = EXIT_BAD_DATA;
        } else if (info.isDirectory) {
            std::vector<std::string> names;
            if (!ListRegularFiles(path, &names, &error)) {
                ReportError(path, "cannot read folder: " + error);
                status = EXIT_BAD_DATA;
                continue;
            }
            for (const std::string& name : names) {
                TInput input{JoinPath(path, name), name, 0, ""};
                TPathInfo fileInfo;
                // A name the rules refuse is not looked at: on Windows "CON"
                // in a folder would be the console.
                if (FileNameProblem(name) != nullptr) {
                    inputs->push_back(input);
                    continue;
                }
                if (!StatPath(input.path, &fileInfo, &error)) {
                    ReportError(input.path, "cannot read: " + error);
                    status = EXIT_BAD_DATA;
                    continue;
                }
                input.size = fileInfo.size;
                inputs->push_back(input);
            }
        } else if (info.isRegular) {
            inputs->push_back(TInput{path, BaseName(path), info.size, ""});
        } else {
            ReportError(path, "not a regular file or folder");
            if (status == EXIT_OK) status = EXIT_BAD_USAGE;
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
            ReportError(input.path, "cannot be packed: larger than 3817748706 bytes (3.5 GiB), "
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

}  // namespace

int RunCreate(const TOptions& options) {
    bool haveEpoch = false;
    int64_t epoch = 0;
    std::string error;
    if (!ReadSourceDateEpoch(&haveEpoch, &epoch, &error)) {
        ReportError("", error);
        return EXIT_BAD_USAGE;
    }

    std::vector<TInput> inputs;
    int status = CollectInputs(options.paths, &inputs);
    if (status != EXIT_OK) return status;
    if (!InputsAllowed(options, inputs)) return EXIT_BAD_USAGE;

    uint64_t total = 0;
    for (const TInput& input : inputs) total += input.size;
    TProgress progress(ProgressWanted(options.quiet), total);
    TArchiveWriter writer;
    if (!writer.Begin(options.archive, static_cast<int>(inputs.size()), &error)) {
        ReportError(options.archive, error);
        return EXIT_BAD_DATA;
    }
    uint64_t done = 0;
    for (const TInput& input : inputs) {
        TFileHandle file(OpenFile(input.path, "rb"));
        int64_t modified = 0;
        if (!file) {
            ReportError(input.path, "cannot open: " + LastErrorText());
            return EXIT_BAD_DATA;
        }
        if (!GetStreamModTime(file.get(), &modified)) {
            ReportError(input.path, "cannot read its last-write time");
            return EXIT_BAD_DATA;
        }
        if (haveEpoch && modified > epoch) modified = epoch;
        TDosTime stored;
        bool clamped = false;
        StoredEntryTime(modified, &stored, &clamped);
        if (clamped)
            ReportWarning(input.path, "time " + FormatLocalTime(modified) +
                                          " is outside 1980..2107, stored as " +
                                          FormatDosTime(stored));
        auto within = [&progress, done](uint64_t coded) { progress.Update(done + coded); };
        if (!writer.AddEntry(input.stored, file.get(), stored, input.size, &error, within)) {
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
