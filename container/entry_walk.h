// Where an archive's entries end, found from the front by their names and headers alone.
#pragma once

#include <cstdint>
#include <cstdio>

// How a walk over the entries ended.
enum class TWalkResult {
    WHOLE,         // every entry the count announces is there
    CUT_SHORT,     // the file ends in the count, a name, a header or a token stream
    NOT_AN_ENTRY,  // an entry's header does not start with the entry magic
};

// What WalkEntries found.
struct TEntryWalk {
    TWalkResult result = TWalkResult::CUT_SHORT;
    int count = 0;     // the entry count as stored (signed 16-bit); 0 when cut inside it
    int64_t size = 0;  // the file's size in bytes
    // WHOLE: where the last entry ends (2 when the count is 0 or negative).
    // CUT_SHORT: the file's size; NOT_AN_ENTRY: where the bad header starts.
    int64_t end = 0;
    int entry =
        0;  // CUT_SHORT, NOT_AN_ENTRY: the entry it stopped in (1 for the first; 0: the count)
};

// Walks the archive in input (a regular file) from its first byte as the
// preloader's unpacking reads it, without decoding: the count, then for each
// entry its counted name and its 36-byte header, and a pass over the token
// bytes the decoder takes (packedSize of them; none when unpackedSize is 0).
// Names and headers are read, a token stream of more than a few KiB is
// passed with one seek. A read or seek that fails counts as CUT_SHORT; the
// stream's position afterwards is unspecified.
TEntryWalk WalkEntries(FILE* input);
