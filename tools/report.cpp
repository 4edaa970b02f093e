// Error and warning lines of velto-pack.
#include "tools/report.h"

#include <cstdint>
#include <cstdio>

#include "tools/progress.h"

void ReportError(const std::string& file, const std::string& what) {
    ClearProgressLine();
    if (file.empty())
        std::fprintf(stderr, "velto-pack: %s\n", what.c_str());
    else
        std::fprintf(stderr, "velto-pack: %s: %s\n", PrintableName(file).c_str(), what.c_str());
}

bool StdoutWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void ReportWarning(const std::string& file, const std::string& what) {
    ReportError(file, "warning: " + what);
}

namespace {

// The length of the UTF-8 sequence at text[at] and its code point, or 0 when
// the bytes there are no well-formed sequence.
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
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *point = value;
    return length;
}

// Characters that show nothing but change how the terminal shows the rest:
// C1 controls, direction marks, embeddings, overrides and isolates, and
// invisible format characters.
bool IsHiddenControl(uint32_t point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0xAD || point == 0x061C ||
           (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
           (point >= 0x2060 && point <= 0x2069) || point == 0xFEFF;
}

}  // namespace

std::string PrintableName(const std::string& name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    size_t at = 0;
    while (at < name.size()) {
        uint32_t point = 0;
        const size_t length = DecodeUtf8(name, at, &point);
        if (length == 0 || point < 0x20 || point == 0x7F) {
            const unsigned char c = static_cast<unsigned char>(name[at]);
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
            ++at;
            continue;
        }
        if (IsHiddenControl(point)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(point >> shift) & 15];
        } else {
            out.append(name, at, length);
        }
        at += length;
    }
    return out;
}

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

std::string EntryLabel(int index, const std::string& name) {
    return "entry " + std::to_string(index) + " (" + PrintableName(name) + ")";
}
