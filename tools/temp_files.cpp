// The names and the list of velto-pack's temporary files.
#include "tools/temp_files.h"

#include <atomic>
#include <cstring>

#include "tools/os.h"

namespace {

// A slot's state. Only FREE -> WRITING (by the one who fills it), LIVE -> FREE (ForgetTempFile)
// and LIVE -> CLAIMED (RemoveTempFiles) are taken by compare-and-swap, so a path is read only
// while its slot is LIVE or CLAIMED and is never rewritten under a handler that reads it.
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

void RememberTempFile(const std::string& path) {
    if (path.size() >= MAX_PATH_BYTES) return;
    for (TSlot& slot : slots) {
        int expected = FREE;
        if (!slot.state.compare_exchange_strong(expected, WRITING)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(LIVE);
        return;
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

void RemoveTempFiles(void (*remove)(const char* path)) {
    for (TSlot& slot : slots) {
        int expected = LIVE;
        if (slot.state.compare_exchange_strong(expected, CLAIMED)) remove(slot.path);
    }
}
