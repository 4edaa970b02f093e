// Whether an entry's bytes are a Windows program that setup.exe can start: its PE headers' first
// fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/lzss.h"

// Watches the bytes of one entry go by (every other byte is only counted)
// for the MZ header, the offset at 0x3C (e_lfanew), the "PE\0\0" signature
// there and the COFF Machine field right after it.
class TProgramSink : public TEntrySink {
public:
    bool Put(uint8_t byte) override { return Write(&byte, 1) == 1; }
    size_t Write(const uint8_t* bytes, size_t count) override;

    // After the entry's last byte: "" for a program for i386 or x86-64;
    // else what it is (for messages), with *program false when it is no
    // Windows program at all, true when it is one for another processor.
    std::string Verdict(bool* program) const;

private:
    static constexpr size_t DOS_HEADER = 64;  // up to and with e_lfanew at 0x3C
    uint8_t head[DOS_HEADER] = {};
    uint8_t signature[6] = {};  // "PE\0\0" and the Machine field, as far as they came
    uint64_t seen = 0;          // bytes of the entry so far
    uint64_t peAt = 0;          // e_lfanew, once the DOS header is whole
};
