// The system's code-page tables for velto-pack's names (setup.exe has none of this): the
// conversions themselves, through iconv on POSIX systems and through MultiByteToWideChar and
// WideCharToMultiByte on Windows, and the upper case Windows compares names in.
#pragma once

#include <string>

// True when this system can convert code page n.
bool SystemHasCodePage(unsigned n);
// utf8, which the caller has found to be strict UTF-8 (container/codepage.h),
// in code page n; false when a character has no exact byte form there.
bool SystemToCodePage(const std::string& utf8, unsigned n, std::string* stored);
// Bytes of code page n as UTF-8; false when they are not valid in n.
bool SystemFromCodePage(const std::string& stored, unsigned n, std::string* utf8);

// Upper-cases each UTF-16 unit with the simple one-to-one mapping, as Windows
// does when it compares file names (no ß to SS, no surrogate pairs touched).
void UpperCaseUnits(std::u16string* units);
