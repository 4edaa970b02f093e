// UTF-8 and UTF-16 through the system's own conversions.
#include "platform/win32/wide.h"

#include <windows.h>

std::wstring WideFromUtf8(const std::string& utf8) {
    std::wstring wide;
    const int length = static_cast<int>(utf8.size());
    // A first call with no buffer returns the needed count; the explicit length means no
    // terminator is counted or stored. Zero, for empty input or a failed conversion, leaves the
    // result empty.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (size > 0) {
        wide.resize(static_cast<size_t>(size));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], size);
    }
    return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
    std::string utf8;
    const int length = static_cast<int>(wide.size());
    // The same two-pass sizing the other way; CP_UTF8 takes no default character, so those
    // arguments stay null.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
        utf8.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], size, nullptr, nullptr);
    }
    return utf8;
}
