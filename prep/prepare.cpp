// The preparation sequence: unpack SETUP.TMP, write Install.ini, start INSTALL.EXE.
#include "prep/prepare.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/lzss.h"
#include "codec/stream_io.h"
#include "container/counted_string.h"
#include "container/entry_count.h"
#include "container/entry_name.h"
#include "container/trailer.h"
#include "platform/system.h"
#include "prep/cleanup.h"
#include "prep/decimal.h"
#include "prep/folders.h"
#include "prep/held_folder.h"
#include "prep/retry.h"
#include "prep/run_control.h"
#include "prep/texts.h"

namespace {

constexpr unsigned PROGRAM_DIRECTORY_SIZE = 256;
constexpr size_t MAX_PATH_CHARS = 259;  // the platform's path limit of 260, without the terminator

// The codec of a run: tells the window how far the archive has been read,
// and stops decoding once the run is cancelled.
class TUnpackCodec final : public TLZSS {
public:
    TUnpackCodec() : TLZSS(0) {}

    // Where the entry being decoded starts (its header).
    uint64_t entryStart = 0;

    // Reports the input's position after the current entry's tokens read so far.
    void ReportRead() { runControl.SetArchiveRead(entryStart + HEADER_SIZE + packedRead); }

    bool Continue() override {
        ReportRead();
        return !runControl.Cancelled();
    }
};

// A failure told in a box, in the language of the run; none once the run is
// cancelled. The run ends without the installer either way.
void Tell(TTextId text, const char* caption) {
    if (runControl.EnterBox()) Sys().MessageBoxA(Say(text), caption);
}

void TellWithReason(TTextId text, const char* caption, uint32_t error) {
    if (runControl.EnterBox()) Sys().ErrorBox(Say(text), caption, error, SystemLanguageId());
}

// The stream's size in bytes (0 when it cannot be told); its position stays.
uint64_t StreamSize(FILE* stream) {
    const int64_t position = StreamTell(stream);
    int64_t size = -1;
    if (position >= 0 && StreamSeek(stream, 0, SEEK_END)) size = StreamTell(stream);
    StreamSeek(stream, position, SEEK_SET);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Sets archivePath (256 characters, holding the program directory) to the
// archive beside the program. False when the joined path does not fit.
bool MakeArchivePath(char* archivePath) {
    const size_t length = std::strlen(archivePath);
    if (length + std::strlen(archiveName) >= PROGRAM_DIRECTORY_SIZE) return false;
    std::strcat(archivePath, archiveName);
    return true;
}

// Opens the archive as the codec's input, waiting out a program that holds
// it for a moment. 0, or why it cannot be opened.
uint32_t OpenArchive(TLZSS& codec, const char* archivePath) {
    TRetry retry(true);
    while (!codec.OpenInput(archivePath, -1)) {
        const uint32_t error = FailureCode();
        if (!retry.Again(error)) return error;
    }
    return 0;
}

// Makes the entry's file in the extraction folder the codec's output (full
// buffering, as the codec's own streams have); outputFile stays null when
// the name is taken by anything this run did not write, or cannot be made.
void OpenEntryFile(TLZSS& codec, const char* name) {
    if (codec.outputFile) std::fclose(codec.outputFile);
    codec.outputFile = runControl.Cancelled() ? nullptr : extractFolder.MakeFile(name);
    if (codec.outputFile) std::setvbuf(codec.outputFile, nullptr, _IOFBF, TLZSS::STREAM_BUFFER);
}

// Unpacks every entry into folder. The first failure is shown in a message
// box and ends the unpacking; the result is then false. A failed entry is
// reported with its target path as caption. When the archive carries
// checksums, an entry whose bytes differ from its checksum is a failed entry.
// An archive cut short, or with anything but one sound trailer after its
// last entry, is refused before anything is unpacked, and it and a failed
// archive checksum are reported with the archive's path as caption. An
// archive that cannot be read at all says so, with the system's reason.
// A cancelled run stops before the next file and in the midst of an entry.
bool UnpackEntries(TUnpackCodec& codec, const TString& folder, const char* archivePath) {
    TArchiveTrailer checksums;
    checksums.Load(codec.inputFile);
    codec.checksumming = checksums.Sound() ? 1 : 0;
    codec.inputCrc = 0;
    const int entryCount = ReadEntryCount(codec.inputFile, &codec.inputCrc);
    if (std::ferror(codec.inputFile)) {
        TellWithReason(TEXT_ARCHIVE_UNREADABLE, archivePath, FailureCode());
        return false;
    }
    if (checksums.Refused()) {
        Tell(TEXT_DECODE_FAILED, archivePath);
        return false;
    }
    for (int i = 0; i < entryCount; ++i) {
        TString name;
        // A name cut short means the archive is damaged (or holds fewer entries
        // than its count): it fails like a bad entry, and nothing is unpacked
        // from missing bytes.
        const bool nameComplete =
            ReadCountedString(name, codec.inputFile,
                              checksums.Sound() ? &codec.inputCrc : nullptr) != 0;
        const TString target = folder + name;
        // A name that would leave the folder or reach a device, or a path the
        // system cannot take, fails without touching any file.
        bool unpacked =
            nameComplete && IsSafeEntryName(name.c_str()) && target.length() <= MAX_PATH_CHARS;
        if (unpacked) {
            OpenEntryFile(codec, name.c_str());  // on failure outputFile is null and Decode fails
            codec.outputCrc = 0;
            codec.entryStart = static_cast<uint64_t>(StreamTell(codec.inputFile));
            unpacked = codec.Decode(codec.inputFile, codec.outputFile) != 0 &&
                       (!checksums.Sound() || codec.outputCrc == checksums.EntryCrc(i));
            codec.ReportRead();
        }
        if (!unpacked) {
            Tell(TEXT_DECODE_FAILED, target.c_str());
            return false;
        }
    }
    const bool archiveSound =
        !checksums.Sound() || (StreamTell(codec.inputFile) == checksums.Offset() &&
                               codec.inputCrc == checksums.ArchiveCrc());
    if (!archiveSound) {
        Tell(TEXT_DECODE_FAILED, archivePath);
        return false;
    }
    runControl.SetArchiveRead(UINT64_MAX);  // all of it, the trailer read at the start included
    return !runControl.Cancelled();
}

// Writes Install.ini into the extraction folder: section STANDARD, key
// INST_PATH, the program's folder. False when it cannot be written whole.
bool WriteInstallIni(const char* programDirectory) {
    if (runControl.Cancelled()) return false;
    FILE* ini = extractFolder.MakeFile("Install.ini");
    if (!ini) return false;
    const bool written = std::fputs("[STANDARD]\r\nINST_PATH=", ini) >= 0 &&
                         std::fputs(programDirectory, ini) >= 0 && std::fputs("\r\n", ini) >= 0;
    return std::fclose(ini) == 0 && written;
}

// Starts installerPath with the handle in decimal: the command line is the
// path, a space and the handle; a path with a space is put in double quotes,
// or the system would take its first word for the program. Right before each
// try, the path must still lead through the held folder to this run's own
// INSTALL.EXE. An installer that needs elevation the preloader lacks is
// started through "runas". 0, or why it was not started (ERR_CANCELLED when
// the user declined to elevate it or the run was cancelled, ERR_FILE_INVALID
// when the path leads elsewhere).
uint32_t StartInstaller(HWND__* window, const TString& folder) {
    char digits[DECIMAL_TEXT_SIZE];
    const char* handle =
        FormatDecimal(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), digits);
    const bool quoted = std::strchr(installerPath.c_str(), ' ') != nullptr;
    TString commandLine;
    if (quoted) commandLine += '"';
    commandLine += installerPath;
    if (quoted) commandLine += '"';
    commandLine += ' ';
    commandLine += handle;

    TRetry retry(true);
    for (;;) {
        uint32_t error = extractFolder.Check(folder.c_str(), "INSTALL.EXE");
        if (error == 0) {
            if (!runControl.EnterStart()) return TSystem::ERR_CANCELLED;
            bool started = Sys().CreateProcessA(installerPath.c_str(), commandLine.c_str());
            error = started ? 0 : FailureCode();
            if (error == TSystem::ERR_ELEVATION_REQUIRED) {
                started = Sys().ShellExecuteRunas(installerPath.c_str(), handle);
                error = started ? 0 : FailureCode();
                if (!started) runControl.LeaveStart();
                return error;
            }
            if (started) {
                runControl.Started();
                return 0;
            }
            runControl.LeaveStart();
        }
        if (!retry.Again(error)) return error;
    }
}

// The end of a run that will not start the installer: its folder goes.
int Fail(const TString& folder) {
    RemoveExtractFolder(folder);
    return runControl.Cancelled() ? PREPARE_CANCELLED : PREPARE_FAILED;
}

}  // namespace

int PrepareInstallation(HWND__* window) {
    Sys().SetWaitCursor();      // stays set; the window restores nothing either
    Sys().SetBoxOwner(window);  // a box keeps the window from ending the run under it
    if (runControl.Cancelled()) return PREPARE_CANCELLED;  // closed before anything was made

    // The temporary directory's missing folders, then a fresh folder of this run's own.
    const TString location = GetTempLocation();
    CreatePathDirectories(location.c_str());
    uint32_t error = CreateExtractFolder(location);
    const TString folder = location + folderName;
    installerPath = folder + "INSTALL.EXE";
    if (error != 0) {
        TellWithReason(TEXT_FOLDER_FAILED, folder.c_str(), error);
        return Fail(folder);  // nothing of this run's on disk, but a "c:\temp\" it made
    }

    char archivePath[PROGRAM_DIRECTORY_SIZE];
    char programDirectory[PROGRAM_DIRECTORY_SIZE];
    error = ReadProgramDirectory(programDirectory);
    std::strcpy(archivePath, programDirectory);
    if (error == 0 && !MakeArchivePath(archivePath)) error = TSystem::ERR_FILENAME_EXCED_RANGE;

    TUnpackCodec codec;
    if (error == 0) error = OpenArchive(codec, archivePath);
    if (error != 0) {
        // The caption is the archive's path, as far as there is one.
        const TString caption = TString(programDirectory) + archiveName;
        TellWithReason(TEXT_ARCHIVE_UNREADABLE, caption.c_str(), error);
        return Fail(folder);
    }
    runControl.SetArchiveSize(StreamSize(codec.inputFile));
    const bool unpacked = UnpackEntries(codec, folder, archivePath);
    codec.CloseStreams();  // the last target file is complete before anything else happens
    if (!unpacked) return Fail(folder);

    if (!WriteInstallIni(programDirectory)) {
        const TString iniPath = folder + "Install.ini";
        Tell(TEXT_DECODE_FAILED, iniPath.c_str());
        return Fail(folder);
    }

    error = StartInstaller(window, folder);
    if (error != 0) {
        // A user who declined to elevate the installer needs no message.
        if (error != TSystem::ERR_CANCELLED)
            TellWithReason(TEXT_START_FAILED, installerPath.c_str(), error);
        return Fail(folder);
    }
    return PREPARE_STARTED;
}
