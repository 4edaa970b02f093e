// 64-bit positions and the kind of file behind a C stream, which the C runtimes spell differently.
#pragma once

#include <cstdint>
#include <cstdio>

// Current position of the stream (also past 2 GiB), or -1.
int64_t StreamTell(FILE* stream);
// Moves the stream to an absolute position (origin SEEK_SET) or to its end
// (SEEK_END, position 0); true on success.
bool StreamSeek(FILE* stream, int64_t position, int origin);
// True when a regular file (not a pipe, terminal or device) is behind the stream.
bool IsRegularFile(FILE* stream);
