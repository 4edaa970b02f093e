// Entry-name rules: which names are one plain Windows file name, and names compared as Windows
// does.
#pragma once

#include <string>

constexpr size_t MAX_NAME_BYTES = 255;  // of a name as stored, in its code page
constexpr size_t MAX_NAME_UNITS = 255;  // of a name in UTF-16, as Windows counts it

// Why name is not one plain Windows file name, or null when it is. Refused:
// the empty name, a separator or drive colon (\ / :), characters Windows
// does not allow in a name (< > " | ? *), control characters, "." and "..",
// a trailing dot or space, more than 255 bytes, and the reserved device
// names (CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, CONIN$, CONOUT$) with or
// without an extension. Bytes from 0x80 up (ANSI letters) are allowed: this
// is the rule for a name as an archive stores it, whatever its code page.
const char* EntryNameProblem(const std::string& name);

// The same rules for a name as this program spells it, in UTF-8 (a file's
// name on the command line or in a folder, an entry's name once converted):
// also refused are bytes that are not UTF-8, C1 control characters
// (U+0080..U+009F), more than 255 UTF-16 units, and device names whose
// digit is a superscript ¹ ² or ³ (COM¹, LPT²).
const char* FileNameProblem(const std::string& name);

// Why the preloader would refuse a name as stored in its code page (it reads
// the bytes themselves: in a double-byte code page such as 932 the second
// byte of a character may be 0x5C, a backslash to it), or null.
const char* StoredNameProblem(const std::string& stored);

// An entry's name as this program shows and writes it: stored (as the
// archive holds it) converted from code page codePage into UTF-8. False when
// stored is not valid in that code page; *name then holds it with every byte
// from 0x80 up written as \xNN, for messages.
bool NameFromStored(const std::string& stored, unsigned codePage, std::string* name);

// A key that two UTF-8 names share exactly when Windows takes them for the
// same file: their UTF-16 units, each upper-cased with the simple mapping
// (ä and Ä, σ and Σ share one; ß and SS do not).
std::u16string CaseKey(const std::string& name);
// True when a and b (UTF-8) name the same file on Windows.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

constexpr char INSTALLER_NAME[] = "INSTALL.EXE";  // what the preloader starts
constexpr char INI_NAME[] = "Install.ini";        // what the preloader writes over
