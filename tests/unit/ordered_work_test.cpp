// Work done by several threads and handed over in order: every item once, in order, never
// further ahead than allowed, and a stop that does not wait for the rest of the list.
#include "tools/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TResult {
    size_t item = 0;
    std::vector<uint64_t> payload;  // something that owns memory, as a coded entry does
};

// Items whose work takes uneven time, so that later items often finish first.
void UnevenWork(size_t item, TResult& result) {
    if (item % 7 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    result.item = item;
    result.payload.assign(item % 5 + 1, item * 3);
}

TEST(OrderedWorkTest, HandsEveryItemOverInOrder) {
    for (unsigned workers : {0u, 1u, 2u, 5u}) {
        std::atomic<int> calls{0};
        TOrderedWork<TResult> work(
            100, workers, 3 * workers + 1, 1000, [](size_t) { return uint64_t{10}; },
            [&calls](size_t item, TResult& result) {
                ++calls;
                UnevenWork(item, result);
            });
        for (size_t item = 0; item < 100; ++item) {
            const TResult& result = work.Take(item);
            ASSERT_EQ(result.item, item) << workers << " workers";
            ASSERT_EQ(result.payload, std::vector<uint64_t>(item % 5 + 1, item * 3));
        }
        EXPECT_EQ(calls.load(), 100) << workers << " workers";
    }
}

TEST(OrderedWorkTest, NeverRunsFurtherAheadThanItemsAndCostAllow) {
    // Each row: workers, items ahead, cost budget. Costs vary from 1 to 40;
    // what is under way plus what waits to be taken stays within both bounds.
    const struct {
        unsigned workers;
        size_t ahead;
        uint64_t budget;
    } rows[] = {{2, 4, 1000}, {2, 64, 60}, {4, 8, 45}, {3, 100, 40}};
    for (const auto& row : rows) {
        auto cost = [](size_t item) { return uint64_t{1 + (item * 13) % 40}; };
        std::mutex mutex;
        size_t taken = 0;       // the item the consumer takes next
        uint64_t underWay = 0;  // cost of the items started and not yet given up
        size_t furthest = 0;    // the largest item - taken seen at a start
        uint64_t mostCost = 0;  // the largest underWay seen
        TOrderedWork<TResult> work(200, row.workers, row.ahead, row.budget, cost,
                                   [&](size_t item, TResult& result) {
                                       {
                                           std::lock_guard<std::mutex> lock(mutex);
                                           underWay += cost(item);
                                           if (item - taken > furthest) furthest = item - taken;
                                           if (item != taken && underWay > mostCost)
                                               mostCost = underWay;
                                       }
                                       UnevenWork(item, result);
                                   });
        for (size_t item = 0; item < 200; ++item) {
            {
                // The one before is given up from here on.
                std::lock_guard<std::mutex> lock(mutex);
                if (item > 0) underWay -= cost(item - 1);
                taken = item;
            }
            ASSERT_EQ(work.Take(item).item, item);
        }
        EXPECT_LT(furthest, row.ahead) << row.ahead << " ahead";
        EXPECT_LE(mostCost, row.budget) << row.budget << " budget";
        EXPECT_GT(furthest, 0u) << "the workers never ran ahead at all";
    }
}

// Memory a result holds, counted while it lives.
std::atomic<uint64_t> liveCost{0};

struct TCounted {
    uint64_t cost = 0;
    TCounted() = default;
    explicit TCounted(uint64_t bytes) : cost(bytes) { liveCost += cost; }
    TCounted(TCounted&& other) noexcept : cost(other.cost) { other.cost = 0; }
    TCounted& operator=(TCounted&& other) noexcept {
        liveCost -= cost;
        cost = other.cost;
        other.cost = 0;
        return *this;
    }
    ~TCounted() { liveCost -= cost; }
};

TEST(OrderedWorkTest, ResultsGivenUpAreFreedSoThatWhatTheyHoldStaysWithinTheBudget) {
    // Many items ahead are allowed, but little cost: the results taken must
    // not linger in their slots until those are used again.
    auto cost = [](size_t item) { return uint64_t{1 + item % 4}; };
    const uint64_t budget = 8;
    {
        TOrderedWork<TCounted> work(
            300, 2, 64, budget, cost,
            [&cost](size_t item, TCounted& result) { result = TCounted(cost(item)); });
        for (size_t item = 0; item < 300; ++item) {
            EXPECT_EQ(work.Take(item).cost, cost(item));
            ASSERT_LE(liveCost.load(), budget) << "item " << item;
        }
    }
    EXPECT_EQ(liveCost.load(), 0u);
}

TEST(OrderedWorkTest, AnItemDearerThanTheBudgetStillRunsWhenItsTurnComes) {
    TOrderedWork<TResult> work(
        6, 2, 4, 10, [](size_t item) { return uint64_t{item == 2 ? 50u : 4u}; }, UnevenWork);
    for (size_t item = 0; item < 6; ++item) EXPECT_EQ(work.Take(item).item, item);
}

TEST(OrderedWorkTest, StoppingEarlyStartsNoMoreItemsAndWaitsOnlyForThoseUnderWay) {
    // The consumer gives up after item 3 of 10000 (an error, say): the
    // work ends without the rest of the list being done.
    std::atomic<int> calls{0};
    {
        TOrderedWork<TResult> work(
            10000, 4, 8, 1u << 30, [](size_t) { return uint64_t{1}; },
            [&calls](size_t item, TResult& result) {
                ++calls;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                result.item = item;
            });
        for (size_t item = 0; item <= 3; ++item) ASSERT_EQ(work.Take(item).item, item);
    }
    EXPECT_LE(calls.load(), 3 + 8);
}

TEST(OrderedWorkTest, NoItemsAtAll) {
    std::atomic<int> calls{0};
    TOrderedWork<TResult> work(
        0, 3, 6, 100, [](size_t) { return uint64_t{1}; }, [&calls](size_t, TResult&) { ++calls; });
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
