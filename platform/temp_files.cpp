// The names and the list of velto-pack's temporary files.
#include "platform/temp_files.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/files.h"

namespace {

// A slot's state. WRITING while its file is being created (ReserveTempFile to SettleTempFile).
// Only FREE -> WRITING (by the one who fills it), LIVE -> FREE (ForgetTempFile) and LIVE ->
// CLAIMED (RemoveTempFiles) are taken by compare-and-swap, so a path is read only while its slot
// is LIVE or CLAIMED and is never rewritten under a handler that reads it.
enum : int { FREE, WRITING, LIVE, CLAIMED };

constexpr int SLOTS = 4;  // one temporary file is live at a time; a few spare
constexpr size_t MAX_PATH_BYTES = 4096;

struct TSlot {
    std::atomic<int> state{FREE};
    char path[MAX_PATH_BYTES];  // zero-terminated; meaningful from LIVE on
};

static_assert(std::atomic<int>::is_always_lock_free, "the slots are read in signal handlers");

TSlot slots[SLOTS];
std::atomic<unsigned> tempCounter{0};
// Set by RemoveTempFiles, which the program outlives for a moment. From then on no temporary file
// is begun (ReserveTempFile waits for the end); one begun before is waited for by RemoveTempFiles
// or removed by SettleTempFile, whichever sees the other's step (all steps are sequentially
// consistent, so at least one does; the slot's state lets only one remove it).
std::atomic<void (*)(const char*)> interruptRemove{nullptr};

bool SameAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string NextTempPathBeside(const std::string& target, unsigned long pid) {
    const std::string targetName = BaseName(target);
    const std::string folder = target.substr(0, target.size() - targetName.size());
    for (;;) {
        const std::string name = "velto-" + std::to_string(pid) + "-" +
                                 std::to_string(tempCounter.fetch_add(1)) + ".tmp";
        // Case does not count on Windows: an entry with this very name gets the next one.
        if (!SameAscii(name, targetName)) return JoinPath(folder, name);
    }
}

int ReserveTempFile(const std::string& path) {
    if (path.size() >= MAX_PATH_BYTES) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (!slots[i].state.compare_exchange_strong(expected, WRITING)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        if (interruptRemove.load() != nullptr) {
            // Too late: the interruption has looked at the slots and is ending the process.
            // Making the file now could leave it behind, so wait for the end instead.
            slots[i].state.store(FREE);
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return i;
    }
    return -1;
}

void SettleTempFile(int slot, bool created) {
    if (slot < 0) return;
    TSlot& held = slots[slot];
    held.state.store(created ? LIVE : FREE);
    if (void (*remove)(const char*) = interruptRemove.load()) {
        int live = LIVE;
        if (held.state.compare_exchange_strong(live, CLAIMED)) remove(held.path);
    }
}

void ForgetTempFile(const std::string& path) {
    for (TSlot& slot : slots) {
        if (slot.state.load() != LIVE || path != slot.path) continue;
        int expected = LIVE;
        // Failing here means an interruption has claimed it: leave it to that.
        slot.state.compare_exchange_strong(expected, FREE);
        return;
    }
}

void RemoveTempFiles(void (*remove)(const char* path), void (*pause)()) {
    interruptRemove.store(remove);
    for (TSlot& slot : slots) {
        // A file being created is waited for: it may exist before its creator can say so. The
        // creator runs on another thread (on POSIX it blocks these signals meanwhile).
        for (long waits = 0; slot.state.load() == WRITING && waits < 1000; ++waits) pause();
        int expected = LIVE;
        if (slot.state.compare_exchange_strong(expected, CLAIMED)) remove(slot.path);
    }
}
