// Working folders and temporary names: existence, program folder, temp names, new folders.
#include "prep/folders.h"

#include <cstdint>
#include <cstring>

#include "platform/system.h"
#include "prep/decimal.h"
#include "prep/held_folder.h"
#include "prep/retry.h"
#include "prep/split_path.h"

namespace {

constexpr unsigned TEMP_NAME_SIZE = 260;   // the platform's path limit, with the terminator
constexpr unsigned WIDE_PATH_SIZE = 1024;  // a program or temporary path as the system names it
constexpr unsigned PROGRAM_DIRECTORY_SIZE = 256;
constexpr unsigned WORKING_COPY_SIZE = 256;
constexpr char FALLBACK_FOLDER[] = "c:\\temp\\";
constexpr char FALLBACK_FOLDER_MADE[] = "c:\\temp";  // as it is created
constexpr uint32_t FALLBACK_NAMES = 32767;           // KZW0.tmp .. KZW32766.tmp
constexpr uint32_t LAST_RESORT_NAMES = 65535;
constexpr uint32_t MAX_FOLDER_NUMBER = 32000;

// Counts up through TMP1.$$$ .. TMP65535.$$$, wrapping to 1, never 0; not reset between calls.
uint16_t lastResortCounter = 0;

// out = head, number in decimal, tail (all short enough for a temporary name).
void JoinNumberedName(char* out, const char* head, uint32_t number, const char* tail) {
    char digits[DECIMAL_TEXT_SIZE];
    std::strcpy(out, head);
    std::strcat(out, FormatDecimal(number, digits));
    std::strcat(out, tail);
}

// path in the ANSI code page into out (size bytes): as it is when every
// character can be said there, else its short (8.3) form. 0, or why not.
uint32_t AnsiPath(const wchar_t* path, char* out, unsigned size) {
    if (Sys().WideToAnsi(path, out, size)) return 0;
    wchar_t shortPath[WIDE_PATH_SIZE];
    const unsigned length = Sys().GetShortPathNameW(path, shortPath, WIDE_PATH_SIZE);
    if (length > 0 && length < WIDE_PATH_SIZE && Sys().WideToAnsi(shortPath, out, size)) return 0;
    out[0] = 0;  // a failed conversion may have left part of the text, with stand-ins
    if (length == 0) return FailureCode();
    // Too long, or a name without a short form that keeps letters the code page lacks.
    char said[2 * WIDE_PATH_SIZE];
    return Sys().WideToAnsi(path, said, sizeof said) ? TSystem::ERR_FILENAME_EXCED_RANGE
                                                     : TSystem::ERR_NO_UNICODE_TRANSLATION;
}

// Second road: "c:\temp\KZW<i>.tmp", created empty. False when the folder
// cannot be had or every name is taken. A folder made here is held until the
// run's own folder goes, and then goes too if it is empty.
bool MakeFallbackName(char* out) {
    if (!FileExists(FALLBACK_FOLDER)) madeTempFolder.Create(FALLBACK_FOLDER_MADE, false);
    if (!FileExists(FALLBACK_FOLDER)) return false;
    for (uint32_t i = 0; i < FALLBACK_NAMES; ++i) {
        JoinNumberedName(out, "c:\\temp\\KZW", i, ".tmp");
        if (!FileExists(out)) {
            Sys().CreateEmptyFile(out);  // a failure leaves the name without its file
            return true;
        }
    }
    return false;
}

// Third road: the next "TMP<n>.$$$" that does not exist in the current
// folder; nothing is created. When all of them exist, one full cycle ends
// on the name last tried.
void MakeLastResortName(char* out) {
    for (uint32_t tries = 0; tries < LAST_RESORT_NAMES; ++tries) {
        lastResortCounter = lastResortCounter == 65535 ? 1 : lastResortCounter + 1;
        JoinNumberedName(out, "TMP", lastResortCounter, ".$$$");
        if (!FileExists(out)) return;
    }
}

}  // namespace

bool FileExists(const char* path) {
    return path && Sys().GetFileAttributesA(path) != TSystem::INVALID_ATTRIBUTES;
}

uint32_t ReadProgramDirectory(char* buffer) {
    buffer[0] = 0;
    wchar_t name[WIDE_PATH_SIZE];
    const unsigned length = Sys().GetModuleFileNameW(name, WIDE_PATH_SIZE);
    if (length == 0) return FailureCode();
    // Cut short: no trustworthy folder.
    if (length >= WIDE_PATH_SIZE) return TSystem::ERR_FILENAME_EXCED_RANGE;
    unsigned end = length;
    while (end > 0 && name[end - 1] != L'\\') --end;
    if (end == 0) return TSystem::ERR_FILE_NOT_FOUND;  // no folder at all
    name[end] = 0;
    return AnsiPath(name, buffer, PROGRAM_DIRECTORY_SIZE);
}

char* GetProgramDirectory(char* buffer) {
    ReadProgramDirectory(buffer);
    return buffer;
}

void MakeTempFileName(char* out, const char* prefix) {
    // A folder whose full name cannot be said in the ANSI code page counts as
    // missing: an installer started there would not find itself through the
    // ANSI calls, which give a program's long name.
    char tempDirectory[TEMP_NAME_SIZE] = "";
    wchar_t wide[WIDE_PATH_SIZE];
    const unsigned length = Sys().GetTempPathW(WIDE_PATH_SIZE, wide);
    if (length == 0 || length >= WIDE_PATH_SIZE ||
        !Sys().WideToAnsi(wide, tempDirectory, TEMP_NAME_SIZE)) {
        tempDirectory[0] = 0;
    }
    const char root[4] = {tempDirectory[0], ':', '\\', 0};

    if (FileExists(tempDirectory) && Sys().GetDriveTypeA(root) != TSystem::DRIVE_CDROM) {
        out[0] = 0;  // a refusal that writes nothing leaves the empty text
        Sys().GetTempFileNameA(tempDirectory, prefix, 0, out);
        return;
    }
    if (MakeFallbackName(out)) return;
    MakeLastResortName(out);
}

int CreatePathDirectories(const char* path) {
    if (!path) return 1;
    const size_t length = std::strlen(path);
    if (length > WORKING_COPY_SIZE) return 0;  // does not fit the working copy
    char folder[WORKING_COPY_SIZE];
    for (size_t i = 0; i < length; ++i) {
        // A backslash at index 0..2 belongs to a root such as C:\, which is never made.
        if (path[i] == '\\' && i >= 3) {
            folder[i] = 0;
            if (!FileExists(folder) && !Sys().CreateDirectoryA(folder)) return 0;
        }
        folder[i] = path[i];
    }
    return 1;
}

TString GetTempLocation() {
    char tempName[TEMP_NAME_SIZE];
    MakeTempFileName(tempName, "INS");
    Sys().DeleteFileA(tempName);  // only its drive and directory are wanted
    char drive[DRIVE_SIZE];
    char directory[DIRECTORY_SIZE];
    SplitPath(tempName, drive, directory);
    TString location(drive);
    location += directory;
    if (location.empty()) {
        // The last road's bare name: the current folder, said in full, so
        // that nothing later depends on what the current folder is then.
        char current[DIRECTORY_SIZE];
        if (Sys().GetCurrentFolder(current, DIRECTORY_SIZE) != 0) location = current;
    }
    return location;
}

namespace {

// folderName = "_Velto3d<number>\\".
void SetFolderNumber(uint32_t number) {
    char digits[DECIMAL_TEXT_SIZE];
    folderName = folderBase;
    folderName += FormatDecimal(number, digits);
    folderName += '\\';
}

// The number in folderName; 1 before a folder was chosen.
uint32_t FolderNumber() {
    const char* digits = folderName.c_str() + folderBase.length();
    uint32_t number = 0;
    for (; *digits >= '0' && *digits <= '9' && number <= MAX_FOLDER_NUMBER; ++digits) {
        number = number * 10 + static_cast<uint32_t>(*digits - '0');
    }
    return number == 0 ? 1 : number;
}

}  // namespace

uint32_t CreateExtractFolder(const TString& location) {
    const bool elevated = Sys().IsElevated();
    uint32_t error = TSystem::ERR_ALREADY_EXISTS;
    for (uint32_t number = FolderNumber(); number <= MAX_FOLDER_NUMBER; ++number) {
        SetFolderNumber(number);
        TString path = location + folderName;
        path.Assign(path.c_str(), path.length() - 1);  // without the backslash
        error = extractFolder.Create(path.c_str(), elevated);
        // Taken since it was chosen (by another run, say): the next one.
        if (error != TSystem::ERR_ALREADY_EXISTS) break;
    }
    return error;
}

void ChooseExtractFolder() {
    const TString location = GetTempLocation();
    char digits[DECIMAL_TEXT_SIZE];
    uint32_t number = 1;
    for (;; ++number) {
        TString candidate(location);
        candidate += folderBase;
        candidate += FormatDecimal(number, digits);
        // When every number is taken, the last one is used all the same.
        if (!FileExists(candidate.c_str()) || number == MAX_FOLDER_NUMBER) break;
    }
    SetFolderNumber(number);
}
