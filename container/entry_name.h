// The test that an archive entry's name stays a plain file inside the extraction folder.
#pragma once

// c upper-cased in ASCII alone ('a'..'z'), as the system compares device
// names; every other byte, ANSI letters included, as it is.
inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when name can be appended to the extraction folder's path and still
// name a plain file in that folder: it is not empty, holds no backslash,
// slash or colon, is neither "." nor "..", and is no reserved device name
// (see below).
bool IsSafeEntryName(const char* name);

// True when the system would open a device for name: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0..COM9 or LPT0..LPT9, in any case, also with an
// extension or trailing spaces before the dot.
bool IsReservedDeviceName(const char* name);
