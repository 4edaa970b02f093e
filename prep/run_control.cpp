// The state the window and the preparation share: progress and the end of the run.
#include "prep/run_control.h"

#include "platform/system.h"

TRunControl runControl;

void TRunControl::Reset() {
    state.store(RUNNING);
    progress.store(0);
    archiveSize = 0;
}

void TRunControl::SetArchiveSize(uint64_t size) {
    archiveSize = size;
    progress.store(0, std::memory_order_relaxed);
}

void TRunControl::SetArchiveRead(uint64_t position) {
    if (archiveSize == 0) return;
    // Both shifted down to 22 bits, so that the product stays within 32 bits
    // and the 32-bit program needs no 64-bit division.
    unsigned shift = 0;
    while ((archiveSize >> shift) > 0x3FFFFFu) ++shift;
    const uint32_t size = static_cast<uint32_t>(archiveSize >> shift);
    const uint64_t read = position < archiveSize ? position : archiveSize;
    const uint32_t part = static_cast<uint32_t>(read >> shift);
    progress.store(size == 0 ? 0 : part * PROGRESS_FULL / size, std::memory_order_relaxed);
}

bool TRunControl::Move(TState from, TState to) {
    int expected = from;
    return state.compare_exchange_strong(expected, to);
}

bool TRunControl::Cancel() {
    if (Move(RUNNING, CANCELLED)) Sys().StopSleeping();
    return Cancelled();
}

bool TRunControl::EnterBox() { return Move(RUNNING, BOX_SHOWN) || State() == BOX_SHOWN; }

bool TRunControl::EnterStart() { return Move(RUNNING, STARTING); }

void TRunControl::LeaveStart() { Move(STARTING, RUNNING); }

void TRunControl::Started() { Move(STARTING, STARTED); }
