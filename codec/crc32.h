// CRC-32 of bytes, as the archive's checksum trailer holds it.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of zip, PNG and Ethernet: reflected polynomial 0xEDB88320, the
// register started at and finished with all ones. Pass 0 to start; pass the
// last result to go on, so that Crc32(Crc32(0, a), b) is the CRC of a then b.
// Uses carry-less multiplication where the processor has it (x86 with
// PCLMULQDQ and SSE2), else slicing by eight; both give the same value.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The same through the table path only, whatever the processor: for tests
// and the benchmark.
uint32_t Crc32Portable(uint32_t crc, const void* data, size_t size);

// True when Crc32 multiplies on this processor.
bool Crc32Multiplies();
