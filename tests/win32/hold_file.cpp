// Holds a file open the way virus scanners and indexers do (sharing read, write and delete) until
// told to let go, so that the command-line tests can replace files that another process holds.
//
// usage: hold_file FILE READY RELEASE [--exclusive]
// Opens FILE, then creates READY, then waits until RELEASE exists (at most a minute, so that a
// test that never says so cannot hang), closes FILE and ends. With --exclusive it shares
// nothing, as a program that locks its file does: nobody else can open FILE meanwhile. Exit
// status 0 when FILE was held and let go on request, 1 when it could not be opened, 2 for bad
// usage, 3 when the minute ran out.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char** argv) {
    const bool exclusive = argc == 5 && std::strcmp(argv[4], "--exclusive") == 0;
    if (argc != 4 && !exclusive) {
        std::fputs("usage: hold_file FILE READY RELEASE [--exclusive]\n", stderr);
        return 2;
    }
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: %s: cannot open (error %lu)\n", argv[1],
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    const HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    const DWORD LIMIT_MS = 60000, STEP_MS = 20;
    DWORD waited = 0;
    while (!Exists(argv[3]) && waited < LIMIT_MS) {
        Sleep(STEP_MS);
        waited += STEP_MS;
    }
    CloseHandle(held);
    return waited < LIMIT_MS ? 0 : 3;
}
