// The file sink: one chunk filled by the decoder while the writer thread writes the other.
#include "tools/file_sink.h"

#include <cstring>

#include "platform/files.h"

// Only the first chunk is allocated here; the second chunk and the thread come with the first
// Hand, so an entry up to CHUNK bytes uses one buffer and no thread.
TFileSink::TFileSink(FILE* to) : file(to) { chunks[0].reset(new uint8_t[CHUNK]); }

// Writer returns only when handed is 0, so a chunk already handed is still written before the
// join.
TFileSink::~TFileSink() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            closing = true;
        }
        changed.notify_all();
        thread.join();
    }
}

size_t TFileSink::Write(const uint8_t* bytes, size_t count) {
    size_t taken = 0;
    while (taken < count) {
        // A full chunk is handed only when more bytes arrive, so an entry of exactly CHUNK bytes
        // is left for Finish to write on the caller's thread.
        if (used == CHUNK) Hand(used);
        {
            // The writer's verdict is read under the lock; a failure refuses the rest.
            std::lock_guard<std::mutex> hold(lock);
            if (failed) return taken;
        }
        const size_t room = CHUNK - used;
        const size_t now = count - taken < room ? count - taken : room;
        std::memcpy(chunks[filling].get() + used, bytes + taken, now);
        used += now;
        taken += now;
    }
    return taken;
}

void TFileSink::Hand(size_t bytes) {
    if (!thread.joinable()) {
        chunks[1].reset(new uint8_t[CHUNK]);
        thread = std::thread(&TFileSink::Writer, this);
    }
    std::unique_lock<std::mutex> hold(lock);
    // Waiting for an idle writer before the swap keeps the writer from reading the chunk that is
    // about to be filled.
    changed.wait(hold, [this] { return handed == 0; });
    handed = bytes;
    filling = 1 - filling;
    used = 0;
    hold.unlock();
    changed.notify_all();
}

bool TFileSink::WriteChunk(const uint8_t* bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, file) == count) return true;
    error = LastErrorText();  // errno belongs to the thread that wrote
    return false;
}

void TFileSink::Writer() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return handed != 0 || closing; });
        if (handed == 0) return;
        const uint8_t* bytes = chunks[1 - filling].get();
        const size_t count = handed;
        // After a failure the chunk is skipped but handed is still cleared, so Hand and Finish
        // never wait for ever.
        const bool skip = failed;
        hold.unlock();
        const bool written = skip || WriteChunk(bytes, count);
        hold.lock();
        if (!written) failed = true;
        handed = 0;
        changed.notify_all();
    }
}

// Finish waits for the writer to be idle, then writes the partly filled chunk itself.
bool TFileSink::Finish(std::string* message) {
    if (thread.joinable()) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return handed == 0; });
    }
    // Right after a Hand, used is 0, so nothing more is written here.
    if (!failed && used != 0 && !WriteChunk(chunks[filling].get(), used)) failed = true;
    used = 0;
    if (failed) *message = error;
    return !failed;
}
