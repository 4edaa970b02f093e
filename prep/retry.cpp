// The system's reasons for a failure, and waiting out a file held for a moment.
#include "prep/retry.h"

#include "platform/system.h"
#include "prep/run_control.h"

// Reads the system's last error at once, before any other call can overwrite it; a 0 becomes
// ERR_GEN_FAILURE, so a caller can always report a nonzero reason.
uint32_t FailureCode() {
    const uint32_t error = Sys().LastError();
    return error != 0 ? error : TSystem::ERR_GEN_FAILURE;
}

bool IsTransientError(uint32_t error) {
    return error == TSystem::ERR_SHARING_VIOLATION || error == TSystem::ERR_LOCK_VIOLATION ||
           error == TSystem::ERR_ACCESS_DENIED;
}

bool TRetry::Again(uint32_t error) { return IsTransientError(error) && Wait(); }

bool TRetry::Wait() {
    // Each wait is clipped to the time left. The waits run 50, 100, 200, 400, 800, then 1000 eight
    // times (9550 ms in all), then 450 to reach 10000; after that, Wait returns false.
    if (waited >= RETRY_TOTAL_MS || (stopWhenCancelled && runControl.Cancelled())) return false;
    const unsigned left = RETRY_TOTAL_MS - waited;
    const unsigned wait = nextWait < left ? nextWait : left;
    if (stopWhenCancelled) {
        Sys().SleepUnlessStopped(wait);
        // A cancel that cut the sleep short ends the retry without counting the wait.
        if (runControl.Cancelled()) return false;
    } else {
        Sys().Sleep(wait);
    }
    waited += wait;
    nextWait = nextWait * 2 < RETRY_LONGEST_WAIT_MS ? nextWait * 2 : RETRY_LONGEST_WAIT_MS;
    return true;
}
