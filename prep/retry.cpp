// Waiting out a file that a virus scanner or an indexer holds for a moment.
#include "prep/retry.h"

#include "platform/system.h"

bool IsTransientError(uint32_t error) {
    return error == TSystem::ERR_SHARING_VIOLATION || error == TSystem::ERR_LOCK_VIOLATION ||
           error == TSystem::ERR_ACCESS_DENIED;
}

bool TRetry::Again(uint32_t error) {
    if (!IsTransientError(error) || waited >= RETRY_TOTAL_MS) return false;
    const unsigned left = RETRY_TOTAL_MS - waited;
    const unsigned wait = nextWait < left ? nextWait : left;
    Sys().Sleep(wait);
    waited += wait;
    nextWait = nextWait * 2 < RETRY_LONGEST_WAIT_MS ? nextWait * 2 : RETRY_LONGEST_WAIT_MS;
    return true;
}
