// Entry names between this program's UTF-8 strings and the Windows ANSI code page an archive
// stores them in, and the UTF-16 form in which Windows compares them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The code page of the Western European Windows versions, which create uses unless told.
constexpr unsigned DEFAULT_CODE_PAGE = 1252;

// True when n is a Windows ANSI code page that names can be stored in
// (874, 932, 936, 949, 950, 1250 to 1258) and this system can convert it.
bool IsKnownCodePage(unsigned n);
// Those numbers as a phrase for messages.
const char* KnownCodePages();

// Converts a UTF-8 name to the bytes code page n spells it with. Returns false
// when utf8 is not valid UTF-8, holds a C1 control character or a character
// that n cannot hold: nothing is replaced by a look-alike ("best fit") or a
// default character, and the bytes always convert back to utf8 itself.
bool ToCodePage(const std::string& utf8, unsigned n, std::string* stored);
// Converts bytes in code page n to UTF-8. Returns false when they are not a
// sequence of characters of n (a byte n leaves undefined, a lead byte without
// its second byte, anything that would come out as a C1 control character).
bool FromCodePage(const std::string& stored, unsigned n, std::string* utf8);

// stored with every byte from 0x80 up written as \xNN, for showing a name that
// is not valid in its code page without passing garbage to a terminal.
std::string EscapeHighBytes(const std::string& stored);

// The length of the strict UTF-8 sequence at text[at] (1 to 4) and its code
// point, or 0 when the bytes there are none (an overlong form, a surrogate, a
// value past U+10FFFF, a sequence cut short).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t* point);

// Decodes strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) into UTF-16 code units. False on anything else.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* units);
