// Writing SETUP.TMP: into a temporary file beside the archive, renamed into place only when
// complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "tools/parallel_encoder.h"

// Writes the entry count, then per entry the counted name and the compressed
// entry, then (unless checksums is false) the checksum trailer. Until Commit succeeds the archive's
// own path is not touched; a writer destroyed before that removes its temporary file, so a failed
// run leaves neither a half-written archive nor the temporary file behind.
class TArchiveWriter {
public:
    TArchiveWriter() = default;
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    // Creates the temporary file and writes the entry count (0..32767).
    bool Begin(const std::string& archivePath, int entryCount, std::string* error);
    // Packs input as the entry name, stamped with time. expectedSize is the
    // file's size when it was checked: a file that has changed since is an
    // error rather than an entry with a surprising size, and one that grows
    // is read no further than expectedSize + 1 bytes. A large file
    // is coded on several threads (parallel_encoder.h), to the same bytes;
    // progress, when given, hears how much of it is done.
    bool AddEntry(const std::string& name, FILE* input, TDosTime time, uint64_t expectedSize,
                  std::string* error, const TEncodeProgress& progress = TEncodeProgress());
    // The same for an entry already coded (EncodeToMemory) from a file of
    // expectedSize bytes: written as it stands, after the name.
    bool AddCoded(const std::string& name, const TCodedEntry& entry, uint64_t expectedSize,
                  std::string* error);
    // Flushes and closes the temporary file and renames it to the archive.
    bool Commit(std::string* error);

    // Bytes of the archive written so far.
    uint64_t Size() const { return size; }

    TParallelPlan plan;  // how large files are split over threads
    // Write the checksum trailer (docs/archive-format.md): each entry is read
    // back and decoded for its CRC. Without, the archive is the plain format.
    bool checksums = true;

private:
    bool WriteBytes(const void* bytes, size_t count, std::string* error);
    bool WriteName(const std::string& name, std::string* error);
    bool FinishEntry(uint64_t expectedSize, uint32_t unpackedSize, uint32_t packedSize,
                     std::string* error);
    bool CheckEntry(uint64_t headerOffset, uint32_t unpackedSize, uint32_t packedSize,
                    std::string* error);
    void Abandon();

    std::string archivePath;
    std::string tempPath;  // the file being written, empty when none
    FILE* output = nullptr;
    TLZSS codec{0};
    TLZSS check{0};  // decodes what codec wrote
    uint64_t size = 0;
    int entriesAnnounced = 0;
    uint32_t archiveCrc = 0;          // of every byte written so far
    std::vector<uint32_t> entryCrcs;  // of each entry's bytes
};
