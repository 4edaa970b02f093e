// What the codec's tests share: a fixture that encodes and decodes through real files, and a
// stream with no file behind it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/lzss.h"
#include "platform/filetime.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

// An entry header as a byte vector, dated JULY_2001 unless told otherwise.
inline TBytes Header(uint32_t unpacked, uint32_t packed, TDosTime time = JULY_2001) {
    return Text(EntryHeader(unpacked, packed, time));
}

inline bool SameTime(const TCalendarTime& a, const TCalendarTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// A stream with no file behind it, holding bytes.
inline FILE* PipeHolding(const TBytes& bytes) {
    int fds[2];
#ifdef _WIN32
    if (_pipe(fds, 4096, _O_BINARY) != 0) return nullptr;
    _write(fds[1], bytes.data(), static_cast<unsigned>(bytes.size()));
    _close(fds[1]);
    return _fdopen(fds[0], "rb");
#else
    if (pipe(fds) != 0) return nullptr;
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return nullptr;
    close(fds[1]);
    return fdopen(fds[0], "rb");
#endif
}

class CodecTest : public ::testing::Test {
protected:
    // The entry Encode writes for input, with a given time.
    TBytes EncodeWith(TLZSS& codec, const TBytes& input, TDosTime time = JULY_2001) {
        FILE* in = dir.WithBytes(input);
        FILE* out = dir.WithBytes({});
        EXPECT_EQ(codec.Encode(in, out, time), 1);
        TBytes entry = ReadAll(out);
        std::fclose(in);
        std::fclose(out);
        return entry;
    }
    TBytes EncodeFresh(const TBytes& input, TDosTime time = JULY_2001) {
        TLZSS codec(0);
        return EncodeWith(codec, input, time);
    }

    struct Decoded {
        int result;
        long inputPosition;  // where Decode left the input
        TBytes output;
    };
    // Decodes the entry at the start of stream into a new outputFile of codec
    // (left open, so that its time can be read).
    Decoded DecodeWith(TLZSS& codec, const TBytes& stream) {
        FILE* in = dir.WithBytes(stream);
        codec.OpenOutput(dir.NewPath().c_str(), -1);
        Decoded d;
        d.result = codec.Decode(in, codec.outputFile);
        d.inputPosition = std::ftell(in);
        d.output = ReadAll(codec.outputFile);
        std::fclose(in);
        return d;
    }

    // The local calendar time of the file behind stream.
    static TCalendarTime TimeOf(FILE* stream) {
        int64_t seconds = 0;
        TCalendarTime local{};
        EXPECT_TRUE(GetStreamModTime(stream, &seconds));
        EXPECT_TRUE(UtcToLocal(seconds, &local));
        return local;
    }

    TScratchDir dir{"velto-codec"};
};
