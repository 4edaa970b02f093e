// The test that an archive entry's name stays a plain file inside the extraction folder.
#include "container/entry_name.h"

#include <cstring>

bool IsReservedDeviceName(const char* name) {
    // The system compares the part before the first dot, without trailing
    // spaces, with the device names ("con .txt" is CON too).
    size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ') --length;
    if (length < 3 || length > 7) return false;
    char stem[8] = {};
    for (size_t i = 0; i < length; ++i) stem[i] = AsciiUpper(name[i]);

    static const char* const NAMED[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : NAMED) {
        if (std::strcmp(stem, device) == 0) return true;
    }
    // COM0..COM9 and LPT0..LPT9 (current Windows reserves port 0 as well);
    // the system also takes the superscript digits 1, 2 and 3 of the ANSI
    // code page as such a number.
    if (length != 4) return false;
    const unsigned char digit = static_cast<unsigned char>(stem[3]);
    const bool number =
        (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    return number && (std::strncmp(stem, "COM", 3) == 0 || std::strncmp(stem, "LPT", 3) == 0);
}

bool IsSafeEntryName(const char* name) {
    if (!name || name[0] == 0) return false;  // the folder itself
    if (std::strpbrk(name, "\\/:")) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !IsReservedDeviceName(name);
}
