// What the window and the preparation share while the preparation runs on a thread of its own: how
// far the archive has been read, and who ends the run (a cancel, a failure box, the start).
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t PROGRESS_FULL = 1000;  // Progress() of an archive read to its end

// One run's shared state. The preparation reports its reading and asks
// before it shows a box or starts the installer; the window reads the
// progress and asks to cancel. Each step is one atomic operation, so that a
// cancel and a box (or a start) never both win.
class TRunControl {
public:
    enum TState : int {
        RUNNING,    // preparing; a cancel would be taken
        CANCELLED,  // the user closed the window: the run stops, shows nothing, starts nothing
        BOX_SHOWN,  // a failure is being told: the run fails whatever comes now
        STARTING,   // the installer is being started: a cancel comes too late
        STARTED,    // the installer runs
    };

    // Back to a fresh run (for tests).
    void Reset();

    // The archive's size in bytes, as found when it was opened.
    void SetArchiveSize(uint64_t size);
    // How far the archive has been read (its position, from its start).
    void SetArchiveRead(uint64_t position);
    // The part read so far, 0 to PROGRESS_FULL: 0 before the size is known and
    // for an empty archive, PROGRESS_FULL when a file that grew while read
    // was read past the size it had.
    uint32_t Progress() const { return progress.load(std::memory_order_relaxed); }

    // The window: stops the run unless it is past the point of a cancel.
    // True when the run is (now) cancelled.
    bool Cancel();
    bool Cancelled() const { return state.load() == CANCELLED; }
    TState State() const { return static_cast<TState>(state.load()); }

    // The preparation, before a failure box: false when the run was cancelled
    // (then no box is shown).
    bool EnterBox();
    // The preparation, right before a try to start the installer: false when
    // the run was cancelled. After a failed try, LeaveStart lets a cancel in
    // again; after a successful one, Started says so.
    bool EnterStart();
    void LeaveStart();
    void Started();

private:
    bool Move(TState from, TState to);

    std::atomic<int> state{RUNNING};
    std::atomic<uint32_t> progress{0};
    uint64_t archiveSize = 0;  // the preparation's own: set and read on its thread only
};

extern TRunControl runControl;
