// Work on a list of items by several threads, handed to one consumer in the list's order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs work(item, result) for items 0..count-1 on `workers` threads, each
// item once, and hands the results to the consumer in item order. How far
// the workers run ahead of the consumer is bounded twice: at most `ahead`
// items, and items whose cost(item) adds up to at most `budget` (the item
// the consumer waits for is started whatever it costs). A result is given
// up when the consumer takes the next one, so what the results hold stays
// within those bounds however long the list is. With no workers, Take does
// each item's work itself when it is asked for.
template <class Result>
class TOrderedWork {
public:
    using TWork = std::function<void(size_t item, Result& result)>;
    using TCost = std::function<uint64_t(size_t item)>;

    TOrderedWork(size_t items, unsigned workers, size_t ahead, uint64_t costLimit, TCost itemCost,
                 TWork itemWork)
        : count(items),
          window(workers == 0 ? 1 : (ahead > workers ? ahead : workers)),
          budget(costLimit),
          cost(std::move(itemCost)),
          work(std::move(itemWork)),
          slots(window),
          doneItem(window, NONE) {
        threads.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) threads.emplace_back(&TOrderedWork::Worker, this);
    }

    // Stops the workers: items under way are finished and dropped, no new
    // one is started.
    ~TOrderedWork() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    // The result of item, once its work is done. Items are taken in order,
    // each once; taking one gives up the one before, whose result must not
    // be used any more.
    Result& Take(size_t item) {
        Result& slot = slots[item % window];
        if (threads.empty()) {
            slot = Result();
            work(item, slot);
            return slot;
        }
        // The results given up go now, not when their slots are next used: the
        // bounds hold for what the results hold, not only for how many there are.
        // No worker writes these slots before taken has moved past them.
        for (size_t given = taken; given < item; ++given) slots[given % window] = Result();
        std::unique_lock<std::mutex> lock(mutex);
        for (; taken < item; ++taken) outstanding -= cost(taken);
        changed.notify_all();
        changed.wait(lock, [&] { return doneItem[item % window] == item; });
        return slot;
    }

private:
    static constexpr size_t NONE = static_cast<size_t>(-1);

    // Whether a worker may start the next item now.
    bool MayStart() const {
        if (next >= taken + window) return false;
        return next == taken || outstanding + cost(next) <= budget;
    }

    void Worker() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || next >= count || MayStart(); });
            if (stopping || next >= count) return;
            const size_t item = next++;
            outstanding += cost(item);
            Result& slot = slots[item % window];
            lock.unlock();
            slot = Result();
            work(item, slot);
            lock.lock();
            doneItem[item % window] = item;
            changed.notify_all();
        }
    }

    const size_t count;
    const size_t window;  // items that may be started and not yet given up
    const uint64_t budget;
    const TCost cost;
    const TWork work;
    std::vector<Result> slots;     // item's result in slots[item % window]
    std::vector<size_t> doneItem;  // the item whose result each slot holds, when done
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;   // the next item a worker starts
    size_t taken = 0;  // the item the consumer takes or waits for; those before are given up
    uint64_t outstanding = 0;  // cost of the items started and not given up
    bool stopping = false;
};
