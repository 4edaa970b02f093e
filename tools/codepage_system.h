// What each system's half of codepage.cpp provides: the conversions themselves, through iconv
// on POSIX systems and through MultiByteToWideChar and WideCharToMultiByte on Windows.
#pragma once

#include <string>

// True when this system can convert code page n.
bool SystemHasCodePage(unsigned n);
// utf8 in code page n; false when a character has no exact byte form there or
// utf8 is not valid UTF-8.
bool SystemToCodePage(const std::string& utf8, unsigned n, std::string* stored);
// Bytes of code page n as UTF-8; false when they are not valid in n.
bool SystemFromCodePage(const std::string& stored, unsigned n, std::string* utf8);
