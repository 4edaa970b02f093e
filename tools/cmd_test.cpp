// velto-pack test: decode every entry without writing anything and report each bad one, and
// everything that would keep the preloader from starting the installer.
#include "platform/files.h"
#include "tools/archive_reader.h"
#include "tools/cmd_read.h"
#include "tools/commands.h"
#include "tools/names.h"
#include "tools/program_check.h"
#include "tools/progress.h"
#include "tools/report.h"

// Every problem is counted and the walk goes on where it can; only an unreadable name or a reader
// that cannot continue ends it early with EXIT_BAD_DATA.
int RunTest(const TOptions& options) {
    TOpenArchive archive;
    if (!OpenArchiveForReading(options.archive, &archive)) return EXIT_BAD_DATA;
    TArchiveReader& reader = *archive.reader;
    TProgress progress(ProgressWanted(options.quiet), archive.size);
    int bad = 0;
    // Reports one problem of the archive's; counts it.
    auto report = [&options, &bad](const std::string& problem) {
        if (problem.empty()) return;
        ReportError(options.archive, problem);
        ++bad;
    };
    const TChecksumCheck checksums(archive);
    // Trailer problems are reported before the walk, so they come first in the output.
    report(checksums.Start());
    bool haveInstaller = false;
    std::string installerVerdict;  // what is wrong with the installer's bytes, if anything
    bool installerIsProgram = false;
    int entries = reader.EntryCount();
    for (int i = 0; i < entries; ++i) {
        TArchiveEntry entry;
        if (!reader.ReadName(&entry)) {
            ReportError(options.archive, reader.Error());
            return EXIT_BAD_DATA;
        }
        const std::string label = EntryLabel(entry.index, entry.name);
        if (const char* problem = EntryNameProblem(entry.name))
            report(label + ": unsafe name (" + problem + ")");
        const bool installer = IsInstallerName(entry.name);
        if (installer) haveInstaller = true;
        TProgramSink sink;
        if (!reader.ReadData(&entry, sink, &progress)) {
            report(reader.Error());
            // When the installer's data fails, that error is what stands for it, and no sink
            // verdict is kept for it.
            if (installer) installerVerdict.clear();  // that failure is reported already
            if (!reader.CanContinue()) return EXIT_BAD_DATA;
            continue;
        }
        // The preloader starts the last entry of the installer's name.
        if (installer) {
            bool program = false;
            installerVerdict = sink.Verdict(&program);
            if (!installerVerdict.empty()) installerVerdict = label + ": " + installerVerdict;
            installerIsProgram = program;
        }
        // Entry is only asked after a sound ReadData, as it requires.
        report(checksums.Entry(entry));
        for (const TFlaw& flaw : EntryFlaws(entry)) report(label + ": " + flaw.detail);
    }
    report(ArchiveFlaw(reader.StoredCount(), haveInstaller, !options.noInstaller));
    // An installer that reads as a program only warns and is not counted, so the run can still end
    // with EXIT_OK; anything else is counted as an error.
    if (!options.noInstaller && !installerVerdict.empty()) {
        if (installerIsProgram)
            ReportWarning(options.archive, installerVerdict + ": setup.exe may fail to start it");
        else
            report(installerVerdict + ": setup.exe cannot start it");
    }
    report(checksums.End());
    if (bad != 0) return EXIT_BAD_DATA;
    // The summary is printed only when nothing was counted, and a failed write to stdout still
    // turns the result into EXIT_BAD_DATA.
    if (!options.quiet) {
        std::printf("%s: %d %s, all sound, %s\n", PrintableName(options.archive).c_str(), entries,
                    entries == 1 ? "entry" : "entries", checksums.Verdict().c_str());
        if (!StdoutWritten()) {
            ReportError("", "cannot write the result: " + LastErrorText());
            return EXIT_BAD_DATA;
        }
    }
    return EXIT_OK;
}
