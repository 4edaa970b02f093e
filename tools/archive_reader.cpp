// The checked archive reader: offsets of every fault, and entries skipped correctly after one.
#include "tools/archive_reader.h"

#include <cstring>

#include "codec/crc32.h"
#include "codec/little_endian.h"
#include "codec/stream_io.h"
#include "container/counted_string.h"
#include "container/entry_count.h"
#include "tools/progress.h"
#include "tools/report.h"

namespace {

// The start of every message about an archive that ends too early.
std::string CutShortAt(uint64_t offset) { return "cut short at byte " + std::to_string(offset); }

std::string HexBytes(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    return text;
}

// Stands between the decoder and the caller's sink: refuses the first byte
// beyond the header's unpackedSize, so that hostile token streams cannot run
// on, and keeps the progress line moving.
class TGuardSink : public TEntrySink {
public:
    TGuardSink(TEntrySink& to, const TLZSS& decoder, TProgress* line, uint64_t tokensAt)
        : inner(to), codec(decoder), progress(line), tokenOffset(tokensAt) {}

    bool Put(uint8_t byte) override { return Write(&byte, 1) == 1; }

    size_t Write(const uint8_t* bytes, size_t count) override {
        const uint64_t room = codec.unpackedSize - produced;
        const size_t allowed = count < room ? count : static_cast<size_t>(room);
        const size_t taken = allowed == 0 ? 0 : inner.Write(bytes, allowed);
        if (progress != nullptr && ((produced + taken) >> 16) != (produced >> 16))
            progress->Update(tokenOffset + codec.packedRead);
        produced += taken;
        if (taken < allowed) {
            innerRefused = true;
        } else if (allowed < count) {
            overflowed = true;
        }
        return taken;
    }

    TEntrySink& inner;
    const TLZSS& codec;
    TProgress* progress;
    uint64_t tokenOffset;  // archive offset of the entry's token stream
    uint64_t produced = 0;
    bool overflowed = false;
    bool innerRefused = false;
};

}  // namespace

TArchiveReader::TArchiveReader(FILE* archive) : stream(archive) {}

size_t TArchiveReader::ReadBytes(void* buffer, size_t size) {
    size_t got = std::fread(buffer, 1, size, stream);
    offset += got;
    if (checksumming) archiveCrc = Crc32(archiveCrc, buffer, got);
    return got;
}

uint64_t TArchiveReader::SkipBytes(uint64_t size) {
    unsigned char chunk[16384];
    uint64_t skipped = 0;
    while (skipped < size) {
        uint64_t want = size - skipped < sizeof chunk ? size - skipped : sizeof chunk;
        size_t got = ReadBytes(chunk, static_cast<size_t>(want));
        skipped += got;
        if (got < want) break;
    }
    return skipped;
}

bool TArchiveReader::Fail(const std::string& what) {
    error = what;
    return false;
}

bool TArchiveReader::Fail(const TArchiveEntry& entry, const std::string& what) {
    return Fail(EntryLabel(entry.index, entry.name) + ": " + what);
}

bool TArchiveReader::FailInTokens(const TArchiveEntry& entry, uint64_t present) {
    canContinue = false;
    return Fail(entry, CutShortAt(offset) + " (" + std::to_string(present) + " of " +
                           std::to_string(entry.data.packedSize) + " packed bytes present)");
}

bool TArchiveReader::ReadCount() {
    uint8_t bytes[ENTRY_COUNT_BYTES];
    if (ReadBytes(bytes, ENTRY_COUNT_BYTES) < ENTRY_COUNT_BYTES) {
        canContinue = false;
        return Fail(CutShortAt(offset) + ": an archive starts with a 2-byte entry count");
    }
    count = LoadEntryCount(bytes);
    return true;
}

bool TArchiveReader::ReadName(TArchiveEntry* entry) {
    *entry = TArchiveEntry();
    entry->index = ++entriesRead;
    entry->offset = offset;
    uint8_t lengthBytes[COUNTED_LENGTH_BYTES];
    size_t got = ReadBytes(lengthBytes, COUNTED_LENGTH_BYTES);
    canContinue = false;  // until the whole name is there
    if (got == 0) {
        return Fail("entry count is " + std::to_string(count) + " but only " +
                    std::to_string(entry->index - 1) +
                    " entries are present: the archive ends at byte " + std::to_string(offset));
    }
    if (got < COUNTED_LENGTH_BYTES)
        return Fail("entry " + std::to_string(entry->index) + ": " + CutShortAt(offset) +
                    " (in the name length)");
    size_t length = LoadLE16(lengthBytes);
    std::string name(length, '\0');
    got = length == 0 ? 0 : ReadBytes(&name[0], length);
    entry->name = std::string(name.c_str());  // a zero byte ends the name
    entry->storedNameBytes = length;
    entry->nameCut = entry->name.size() != length;
    if (got < length) return Fail(*entry, CutShortAt(offset) + " (in the name)");
    entry->headerOffset = offset;
    canContinue = true;
    return true;
}

uint64_t TArchiveReader::DataEnd(const TArchiveEntry& entry) const {
    // An empty entry is its header alone, whatever its packedSize says: the
    // decoder reads no token byte for it.
    uint64_t tokens = entry.data.unpackedSize == 0 ? 0 : entry.data.packedSize;
    return entry.headerOffset + ENTRY_HEADER_SIZE + tokens;
}

// Checks what the header read found: cut short or a wrong magic ends the walk.
bool TArchiveReader::CheckHeader(TArchiveEntry* entry) {
    const TEntryInfo& data = entry->data;
    bool magicPresent = data.headerRead >= 4;
    if (magicPresent && data.magic != ENTRY_MAGIC) {
        canContinue = false;
        return Fail(*entry, "wrong magic at byte " + std::to_string(entry->headerOffset) + ": " +
                                HexBytes(data.magic) + " instead of " + HexBytes(ENTRY_MAGIC));
    }
    if (data.headerRead < ENTRY_HEADER_SIZE) {
        canContinue = false;
        return Fail(*entry,
                    CutShortAt(entry->headerOffset + data.headerRead) + " (in the entry header)");
    }
    return true;
}

bool TArchiveReader::ReadData(TArchiveEntry* entry, TEntrySink& sink, TProgress* progress) {
    sinkFailed = false;
    TGuardSink guard(sink, codec, progress, entry->headerOffset + ENTRY_HEADER_SIZE);
    // The codec goes on with the archive's CRC over what it reads, and
    // takes the entry's over what it hands on.
    codec.checksumming = checksumming ? 1 : 0;
    const uint32_t crcBefore = archiveCrc;
    codec.inputCrc = archiveCrc;
    codec.outputCrc = 0;
    int sound = codec.Expand(stream, guard, &entry->data);
    archiveCrc = codec.inputCrc;
    entry->crc = codec.outputCrc;
    const TEntryInfo& data = entry->data;
    offset = entry->headerOffset + data.inputRead;
    if (progress != nullptr) progress->Update(offset);
    if (!CheckHeader(entry)) return false;
    if (data.stop == TExpandStop::INPUT_END) return FailInTokens(*entry, data.tokenRead);
    if (sound && data.Complete()) return true;
    if (!guard.innerRefused && damagedEntry == 0) damagedEntry = entry->index;

    // The header is sound, so the entry's end is known: go there, so that
    // the next entry can still be read.
    uint64_t end = DataEnd(*entry);
    if (data.stop == TExpandStop::SINK_REFUSED && checksumming) {
        // The decoder had read token bytes ahead of the refused one and gave
        // them back to the stream, but not to the archive's CRC: take the
        // entry's bytes into it afresh, each once.
        archiveCrc = crcBefore;
        offset = entry->headerOffset;
        StreamSeek(stream, static_cast<int64_t>(offset), SEEK_SET);
    }
    if (offset < end) {
        SkipBytes(end - offset);
        if (offset < end)
            return FailInTokens(*entry, offset - entry->headerOffset - ENTRY_HEADER_SIZE);
    }
    canContinue = offset == end;
    if (guard.innerRefused) {
        sinkFailed = true;
        return Fail(*entry, "output refused");
    }
    std::string sizes = "sizes do not match: the header says " + std::to_string(data.unpackedSize) +
                        " bytes, the data gives ";
    if (guard.overflowed)
        return Fail(*entry, sizes + "more (entry ends at byte " + std::to_string(end) + ")");
    if (data.produced != data.unpackedSize)
        return Fail(*entry, sizes + std::to_string(data.produced) + " (entry ends at byte " +
                                std::to_string(end) + ")");
    if (data.stop == TExpandStop::EMPTY_ENTRY)
        return Fail(*entry, "packed size " + std::to_string(data.packedSize) +
                                " for an empty entry, whose token stream the preloader never "
                                "reads (entry ends at byte " +
                                std::to_string(end) + ")");
    return Fail(*entry, "token stream does not end at its packed size " +
                            std::to_string(data.packedSize) + " (entry ends at byte " +
                            std::to_string(end) + ")");
}

bool TArchiveReader::SkipData(TArchiveEntry* entry) {
    uint8_t header[ENTRY_HEADER_SIZE] = {};
    TEntryInfo& data = entry->data;
    data = TEntryInfo();
    data.headerRead = static_cast<uint32_t>(ReadBytes(header, ENTRY_HEADER_SIZE));
    const TEntryHeader fields = LoadEntryHeader(header);
    data.magic = fields.magic;
    data.time = fields.time;
    data.unpackedSize = fields.unpackedSize;
    data.packedSize = fields.packedSize;
    if (!CheckHeader(entry)) return false;
    uint64_t end = DataEnd(*entry);
    data.tokenRead = static_cast<uint32_t>(SkipBytes(end - offset));
    data.inputRead = static_cast<uint32_t>(offset - entry->headerOffset);
    if (offset < end) return FailInTokens(*entry, data.tokenRead);
    data.stop = data.unpackedSize == 0 ? TExpandStop::EMPTY_ENTRY : TExpandStop::PACKED_END;
    canContinue = true;
    return true;
}

uint64_t TArchiveReader::CountTrailingBytes() { return SkipBytes(UINT64_MAX); }
