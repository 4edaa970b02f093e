// Code-page conversions and upper case on Windows: the system's own tables, with nothing replaced.
#include "platform/codepage.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

bool SystemHasCodePage(unsigned n) { return IsValidCodePage(n) != 0; }

bool SystemToCodePage(const std::string& utf8, unsigned n, std::string* stored) {
    stored->clear();
    const std::wstring units = WideFromUtf8(utf8);
    if (units.empty()) return true;
    const wchar_t* wide = units.data();
    const int length = static_cast<int>(units.size());
    // WC_NO_BEST_FIT_CHARS: no "A" for "Ā", no "8" for "∞"; a character
    // without a byte form sets usedDefault instead.
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(n, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr,
                                         &usedDefault);
    if (size <= 0 || usedDefault) return false;
    stored->resize(static_cast<size_t>(size));
    return WideCharToMultiByte(n, WC_NO_BEST_FIT_CHARS, wide, length, &(*stored)[0], size, nullptr,
                               &usedDefault) == size &&
           !usedDefault;
}

bool SystemFromCodePage(const std::string& stored, unsigned n, std::string* utf8) {
    utf8->clear();
    if (stored.empty()) return true;
    const int length = static_cast<int>(stored.size());
    const int size =
        MultiByteToWideChar(n, MB_ERR_INVALID_CHARS, stored.data(), length, nullptr, 0);
    if (size <= 0) return false;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(n, MB_ERR_INVALID_CHARS, stored.data(), length, &wide[0], size) != size)
        return false;
    *utf8 = Utf8FromWide(wide);
    return true;
}

void UpperCaseUnits(std::u16string* units) {
    // The simple mapping of each unit, the one the file system compares with;
    // surrogate halves come back unchanged.
    if (!units->empty())
        CharUpperBuffW(reinterpret_cast<wchar_t*>(&(*units)[0]), static_cast<DWORD>(units->size()));
}
