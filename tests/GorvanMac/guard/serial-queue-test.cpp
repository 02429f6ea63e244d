/*
 * Exercises SerialQueue from three sides. Eight threads call sync at once, and their blocks must
 * run one at a time, with each caller seeing its own block finished on return. Posted blocks run
 * in submission order: sync hands back a block's value or rethrows its exception, a throwing
 * posted block is swallowed, and a nested sync from the queue's own thread runs in place. The
 * process-wide system and pin queues are singletons with fixed labels.
 */
#include "guard/serial-queue.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace gorvan;

namespace {

TEST(SerialQueue, ItemsNeverOverlapAndEachCallerResumesAfterItsOwnItem)
{
    SerialQueue queue("pl.velocode.gorvan.test");
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            bool ran = false;
            queue.sync([&] {
                // fetch_add returns the count before this block entered, so any nonzero value
                // means another block was running at the same moment.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // order is pushed to without a lock, so its final size of 8 also depends on the
                // queue never running two blocks together.
                order.push_back(i);
                ran = true;
                running.fetch_sub(1);
            });
            EXPECT_TRUE(ran);
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order.size(), 8u);
}

TEST(SerialQueue, RunsInSubmissionOrderAndGivesResultsAndExceptions)
{
    SerialQueue queue("pl.velocode.gorvan.test");
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        queue.post([&order, i] { order.push_back(i); });
    queue.post([] { throw std::runtime_error("swallowed"); });
    // This sync is queued behind the five posts and the throwing post, so it sees all five entries
    // and shows the earlier exception did not stop the queue.
    EXPECT_EQ(queue.sync([&] { return static_cast<int>(order.size()); }), 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("passed on"); }), std::runtime_error);
    // A nested call from the queue's own thread runs in place instead of waiting for itself.
    EXPECT_EQ(queue.sync([&] { return queue.isCurrent() && queue.sync([] { return 7; }) == 7; }), true);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, ProcessQueuesCarryTheirLabels)
{
    EXPECT_EQ(systemQueue().label(), "pl.velocode.gorvan.system");
    EXPECT_EQ(pinQueue().label(), "pl.velocode.gorvan.pin");
    EXPECT_EQ(&systemQueue(), &systemQueue());
}

} // namespace
