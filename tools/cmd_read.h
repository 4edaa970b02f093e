// What the reading commands share: opening an archive and walking to its entries.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
