// Stream positions and kinds on POSIX systems.
#include "platform/stream.h"

#include <sys/stat.h>
#include <sys/types.h>

// ftello works in off_t, so positions past 2 GiB hold where off_t is 64 bits.
int64_t StreamTell(FILE* stream) { return ftello(stream); }

bool StreamSeek(FILE* stream, int64_t position, int origin) {
    return fseeko(stream, static_cast<off_t>(position), origin) == 0;
}

bool IsRegularFile(FILE* stream) {
    struct stat info;
    // A failing fstat also gives false.
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}
