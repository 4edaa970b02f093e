// Reads and 64-bit positions on the codec's buffered streams. Internal to codec/ (and its
// tools): not part of the codec's contract.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/stream.h"  // StreamTell, StreamSeek, IsRegularFile

// Reads up to count bytes into buffer (which the caller has zeroed) and
// returns how many were there; missing bytes stay zero.
uint32_t ReadBytes(FILE* stream, uint8_t* buffer, uint32_t count);
