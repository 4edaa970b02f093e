// What the reading commands share: opening an archive and walking to its entries.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/trailer.h"
#include "tools/archive_reader.h"

struct TStreamCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TStream = std::unique_ptr<FILE, TStreamCloser>;

// An archive opened for reading, its entry count read.
struct TOpenArchive {
    TStream stream;                          // the archive, buffered
    uint64_t size = 0;                       // its size in bytes, for the progress line
    std::unique_ptr<TArchiveReader> reader;  // walks its entries, from the first name on
    TArchiveTrailer trailer;                 // its checksums, found before the first entry
};

// The checksums of an archive held against what the walk finds, with the
// words for what differs. An archive without a trailer (or with one of a
// later version) passes every check unchecked.
class TChecksumCheck {
public:
    explicit TChecksumCheck(const TOpenArchive& opened) : archive(opened) {}

    // Before the first entry: bytes after the last entry that are no sound
    // trailer, or one made for another number of entries. Empty when neither
    // (entries cut short are the walk's to report, where it meets them).
    std::string Start() const;
    // After a sound ReadData: the entry's bytes against its CRC.
    std::string Entry(const TArchiveEntry& entry) const;
    // After the last entry, the walk having gone through every byte: where
    // the entries end and the whole archive's CRC, a difference blamed on the
    // first entry whose data was found damaged, if any.
    std::string End() const;
    // "checksums verified", "no checksums" or what else was the case, for a
    // run in which no check failed.
    std::string Verdict() const;

private:
    const TOpenArchive& archive;
    mutable int damagedEntry = 0;  // the first entry whose bytes differed from their checksum
};

// Opens the archive and reads its entry count; reports a failure and returns false.
bool OpenArchiveForReading(const std::string& path, TOpenArchive* archive);

// Something that reads soundly but that the preloader would get wrong.
struct TFlaw {
    const char* mark;    // a few words for list's line
    std::string detail;  // the whole story, for test's message
};

// What the preloader would get wrong about one entry whose name and header
// were read: a name cut by a zero byte, a stored time that is no valid time.
std::vector<TFlaw> EntryFlaws(const TArchiveEntry& entry);

// What keeps the preloader from starting anything from the whole archive: no
// entries, or none named INSTALL.EXE (unless that is expected). Empty when
// nothing does.
std::string ArchiveFlaw(int storedCount, bool haveInstaller, bool installerExpected);

// True when name is the entry that the preloader starts.
bool IsInstallerName(const std::string& name);
