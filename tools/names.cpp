// Entry-name rules.
#include "tools/names.h"

#include <cstring>

#include "container/codepage.h"
#include "container/entry_name.h"
#include "platform/codepage.h"

namespace {

// The rules about ASCII characters, which read the same in UTF-8 and in the
// single bytes of every ANSI code page.
const char* AsciiProblem(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name == "." || name == "..") return "not a file name";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return "control character in name";
        if (c == '\\' || c == '/' || c == ':') return "path separator or drive in name";
        if (std::strchr("<>\"|?*", c) != nullptr) return "character not allowed in Windows names";
    }
    if (name.back() == '.' || name.back() == ' ') return "name ends in a dot or space";
    return nullptr;
}

// units narrowed to Latin-1, where the superscripts ¹ ² ³ are the bytes B9 B2
// B3 that IsReservedDeviceName knows; a character past U+00FF becomes '?',
// which no device name holds.
std::string Latin1(const std::u16string& units) {
    std::string narrow;
    for (char16_t unit : units) narrow += unit <= 0xFF ? static_cast<char>(unit) : '?';
    return narrow;
}

}  // namespace

const char* EntryNameProblem(const std::string& name) {
    if (const char* problem = AsciiProblem(name)) return problem;
    if (name.size() > MAX_NAME_BYTES) return "name longer than 255 bytes";
    if (IsReservedDeviceName(name.c_str())) return "reserved device name";
    return nullptr;
}

const char* FileNameProblem(const std::string& name) {
    if (const char* problem = AsciiProblem(name)) return problem;
    std::u16string units;
    if (!Utf8ToUtf16(name, &units)) return "name is not valid UTF-8";
    for (char16_t unit : units)
        if (unit >= 0x80 && unit <= 0x9F) return "control character in name";
    if (units.size() > MAX_NAME_UNITS) return "name longer than 255 characters";
    if (IsReservedDeviceName(Latin1(units).c_str())) return "reserved device name";
    return nullptr;
}

const char* StoredNameProblem(const std::string& stored) {
    if (stored.size() > MAX_NAME_BYTES) return "longer than 255 bytes";
    if (IsReservedDeviceName(stored.c_str())) return "the preloader takes it for a device";
    // What else the preloader refuses is the same in UTF-8, but for the
    // second byte of a double-byte character.
    if (!IsSafeEntryName(stored.c_str()))
        return "a byte of it is \\, / or :, which the preloader takes for a separator";
    return nullptr;
}

bool NameFromStored(const std::string& stored, unsigned codePage, std::string* name) {
    std::string converted;
    const bool valid = FromCodePage(stored, codePage, &converted);
    *name = valid ? converted : EscapeHighBytes(stored);
    return valid;
}

std::u16string CaseKey(const std::string& name) {
    std::u16string units;
    if (!Utf8ToUtf16(name, &units)) {
        // Not UTF-8 (refused anyway): the bytes themselves, one unit each.
        units.assign(name.begin(), name.end());
        for (char16_t& unit : units) unit &= 0xFF;
    }
    UpperCaseUnits(&units);
    return units;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return CaseKey(a) == CaseKey(b);
}
