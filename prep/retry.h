// The system's reasons for a failure, and waiting out a file that a virus scanner or an indexer
// holds for a moment.
#pragma once

#include <cstdint>

constexpr unsigned RETRY_FIRST_WAIT_MS = 50;      // the first wait; each next one doubles
constexpr unsigned RETRY_LONGEST_WAIT_MS = 1000;  // up to this
constexpr unsigned RETRY_TOTAL_MS = 10000;        // all waits of one operation together

// The reason the last failed system call gave; never 0 (ERR_GEN_FAILURE
// stands in for a failure that gave none).
uint32_t FailureCode();

// True for the errors of a file held for a moment by another program:
// sharing and lock violations and a denied access. A file found infected or
// deleted by the scanner is no such case.
bool IsTransientError(uint32_t error);

// One operation's retries: call Again with the error of each failed try.
class TRetry {
public:
    // A stoppable retry ends once the run is cancelled: its waits are cut
    // short, and Again and Wait return false.
    explicit TRetry(bool stoppable = false) : stopWhenCancelled(stoppable) {}

    // Waits and returns true when error is transient and the operation's time
    // is not used up; returns false at once otherwise.
    bool Again(uint32_t error);
    // The same for a failure the caller knows to be worth waiting out.
    bool Wait();

private:
    bool stopWhenCancelled;
    unsigned nextWait = RETRY_FIRST_WAIT_MS;
    unsigned waited = 0;
};
