// The code pages velto-pack knows and strict UTF-8 decoding, the same on every system.
#include "container/codepage.h"

#include <cstdint>

#include "platform/codepage.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// True when n is one of the Windows ANSI code pages.
bool IsAnsiCodePage(unsigned n) {
    static const unsigned ANSI[] = {874,  932,  936,  949,  950,  1250, 1251,
                                    1252, 1253, 1254, 1255, 1256, 1257, 1258};
    for (unsigned ansi : ANSI) {
        if (ansi == n) return true;
    }
    return false;
}

}  // namespace

bool IsKnownCodePage(unsigned n) { return IsAnsiCodePage(n) && SystemHasCodePage(n); }

const char* KnownCodePages() { return "874, 932, 936, 949, 950 and 1250 to 1258"; }

bool ToCodePage(const std::string& utf8, unsigned n, std::string* stored) {
    std::u16string units;  // only to hold utf8 to strict UTF-8, which the systems' are not
    std::string back;
    // The way back refuses whatever the way there quietly changed.
    return IsAnsiCodePage(n) && Utf8ToUtf16(utf8, &units) && SystemToCodePage(utf8, n, stored) &&
           FromCodePage(*stored, n, &back) && back == utf8;
}

bool FromCodePage(const std::string& stored, unsigned n, std::string* utf8) {
    if (!IsAnsiCodePage(n) || !SystemFromCodePage(stored, n, utf8)) return false;
    // The bytes some code pages leave undefined come back from Windows as C1
    // controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F"), from iconv as errors.
    for (size_t i = 0; i + 1 < utf8->size(); ++i) {
        const unsigned char lead = (*utf8)[i], next = (*utf8)[i + 1];
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
    }
    return true;
}

std::string EscapeHighBytes(const std::string& stored) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : stored) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

size_t DecodeUtf8(const std::string& text, size_t at, uint32_t* point) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t value, least;
    if (lead < 0x80) {
        *point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(next)) return 0;
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *point = value;
    return length;
}

bool Utf8ToUtf16(const std::string& utf8, std::u16string* units) {
    units->clear();
    for (size_t i = 0; i < utf8.size();) {
        uint32_t value = 0;
        const size_t length = DecodeUtf8(utf8, i, &value);
        if (length == 0) return false;
        if (value < 0x10000) {
            units->push_back(static_cast<char16_t>(value));
        } else {
            value -= 0x10000;
            units->push_back(static_cast<char16_t>(0xD800 | value >> 10));
            units->push_back(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
        }
        i += length;
    }
    return true;
}
