// Stream positions and kinds with the Windows C runtime's 64-bit calls.
#include "platform/stream.h"

#include <sys/stat.h>
#include <sys/types.h>

int64_t StreamTell(FILE* stream) { return _ftelli64(stream); }

bool StreamSeek(FILE* stream, int64_t position, int origin) {
    return _fseeki64(stream, position, origin) == 0;
}

bool IsRegularFile(FILE* stream) {
    struct _stat64 info;
    return _fstat64(_fileno(stream), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}
