/*
 * Drives the queues, groups and once tokens with real threads. Blocks go to a queue, a group
 * counts the ones still outstanding, and the test reads their results after a wait, sync or join
 * has ordered them before it. Timed waits turn a lost block into a failed assertion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Foundation/Dispatch.h"

TEST(Dispatch, GlobalQueueDoesNotDeadlockOnNestedGroupWaits) {
    // More waiting jobs than any fixed pool would have workers.
    constexpr int kOuter = 64;
    DispatchGroup outer;
    std::atomic<int> inner{0};
    for (int i = 0; i < kOuter; ++i) {
        outer.async(DispatchQueue::global(), [&] {
            // Each outer job holds its thread until another job on the same global queue has run,
            // so 64 of them could block every worker of a pool that did not grow.
            DispatchGroup group;
            group.async(DispatchQueue::global(), [&] { ++inner; });
            group.wait();
        });
    }
    ASSERT_TRUE(outer.wait(60));
    EXPECT_EQ(inner.load(), kOuter);
}

TEST(Dispatch, SerialQueueRunsOneAtATimeInOrder) {
    auto queue = DispatchQueue::createSerial("import");
    std::vector<int> order;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            // An overlap of two blocks would make this 2 and lift maxRunning above 1.
            int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            order.push_back(i);
            --running;
        });
    }
    bool inlineRan = false;
    // This sync waits its turn behind the 500 blocks, so order can be read afterwards without a
    // lock.
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        queue->sync([&] { inlineRan = true; });   // nested sync on the same queue runs inline
    });
    EXPECT_TRUE(inlineRan);
    EXPECT_FALSE(queue->isCurrent());
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
}

TEST(Dispatch, SerialQueueFinishesQueuedBlocksAfterRelease) {
    DispatchGroup group;
    std::atomic<int> ran{0};
    {
        // The local handle goes at the closing brace while blocks may still be waiting, so the
        // test follows them through the group alone.
        auto queue = DispatchQueue::createSerial("short-lived");
        for (int i = 0; i < 10; ++i) group.async(*queue, [&] { ++ran; });
    }
    ASSERT_TRUE(group.wait(30));
    EXPECT_EQ(ran.load(), 10);
}

TEST(Dispatch, GroupWaitTimeoutAndNotify) {
    DispatchGroup group;
    group.enter();
    EXPECT_FALSE(group.wait(0.05));
    std::atomic<bool> notified{false};
    DispatchGroup done;
    done.enter();
    group.notify(DispatchQueue::global(), [&] {
        notified = true;
        done.leave();
    });
    // One enter is still open here, so the notify block must not have run.
    EXPECT_FALSE(notified.load());
    group.leave();
    group.leave();   // unbalanced: ignored
    EXPECT_TRUE(group.wait(0));
    ASSERT_TRUE(done.wait(30));
    EXPECT_TRUE(notified.load());

    DispatchGroup later;
    later.enter();
    DispatchQueue::global().asyncAfter(0.01, [&] { later.leave(); });
    EXPECT_TRUE(later.wait(30));
}

TEST(Dispatch, OnceAndMainThread) {
    EXPECT_TRUE(isMainThread());   // the first thread to ask
    static DispatchOnceToken token;
    std::atomic<int> runs{0};
    std::atomic<bool> workerIsMain{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            dispatchOnce(token, [&] { ++runs; });
            if (!isMainThread()) workerIsMain = false;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(workerIsMain.load());
    // Marking from a helper thread moves the main identity there, so this thread has to mark
    // itself again before the test ends.
    std::thread([] { markMainThread(); }).join();
    EXPECT_FALSE(isMainThread());
    markMainThread();
    EXPECT_TRUE(isMainThread());
}
