// Counted strings: a 16-bit little-endian length, then exactly that many bytes, no terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/tfile.h"

constexpr size_t COUNTED_LENGTH_BYTES = 2;     // the length in front of the bytes
constexpr size_t MAX_COUNTED_LENGTH = 0xFFFF;  // the most bytes a length can count

// The bytes of one counted string as read: length + 1 bytes, all zero to
// begin with, so that what a short read leaves out ends the text instead of
// being garbage.
class TCountedBytes {
public:
    TCountedBytes() = default;
    ~TCountedBytes() { delete[] bytes; }
    TCountedBytes(const TCountedBytes&) = delete;
    TCountedBytes& operator=(const TCountedBytes&) = delete;

    // The text up to the first zero byte.
    const char* Text() const { return bytes != nullptr ? bytes : ""; }

private:
    friend int ReadCountedBytes(TCountedBytes& out, FILE* stream, uint32_t* crc);
    friend int ReadCountedBytes(TCountedBytes& out, TFile& file);
    char* Allocate(uint16_t length);

    char* bytes = nullptr;
};

// Reads a length (2 bytes) and that many bytes from stream into out; all
// length bytes are consumed, whatever zero bytes they hold. Short reads are
// not refused: missing length bytes count as zero, missing bytes end the
// text. Returns 1 when every byte was there, 0 otherwise. With crc, the bytes
// read are added to that running CRC-32.
int ReadCountedBytes(TCountedBytes& out, FILE* stream, uint32_t* crc);
// The same with raw reads of 2 and then length bytes on file.
int ReadCountedBytes(TCountedBytes& out, TFile& file);

// ReadCountedBytes into a text (any string type that takes a const char*):
// out is set to the bytes up to the first zero byte, also when the result is 0.
template <class Text>
int ReadCountedString(Text& out, FILE* stream, uint32_t* crc = nullptr) {
    TCountedBytes read;
    const int complete = ReadCountedBytes(read, stream, crc);
    out = read.Text();
    return complete;
}
template <class Text>
int ReadCountedString(Text& out, TFile& file) {
    TCountedBytes read;
    const int complete = ReadCountedBytes(read, file);
    out = read.Text();
    return complete;
}

// Writes the length of text up to its first zero character (2 bytes,
// little-endian) and then those characters, with two raw writes on file (the
// second only when the length is not 0). A text of more than 65535
// characters does not fit the length: nothing is written and the result is
// 0. Returns 1 when every byte was written, else 0.
int WriteCountedString(const char* text, TFile& file);
// The same for a text of any string type with c_str().
template <class Text>
int WriteCountedString(const Text& text, TFile& file) {
    return WriteCountedString(text.c_str(), file);
}
