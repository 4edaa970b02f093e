// Error and warning lines of velto-pack.
#include "tools/report.h"

#include <cstdint>
#include <cstdio>

#include "container/codepage.h"
#include "tools/progress.h"

void ReportError(const std::string& file, const std::string& what) {
    // Clearing first makes the message start at column 0 instead of after the progress text.
    ClearProgressLine();
    if (file.empty())
        std::fprintf(stderr, "velto-pack: %s\n", what.c_str());
    else
        std::fprintf(stderr, "velto-pack: %s: %s\n", PrintableName(file).c_str(), what.c_str());
}

// fflush reports the bytes it writes now, and ferror also catches writes that failed earlier.
bool StdoutWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void ReportWarning(const std::string& file, const std::string& what) {
    ReportError(file, "warning: " + what);
}

namespace {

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
        // One offending byte is escaped and decoding resumes at the next byte. An undecodable lead
        // byte or ESC (0x1B) becomes "\x1B", and so on.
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
