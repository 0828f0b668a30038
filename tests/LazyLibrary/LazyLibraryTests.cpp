#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LazyLibrary/LazyProbe.h"

namespace {

bool probeLoaded() {
    void* handle = dlopen("liblazyprobe.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The first test to run sees the library unloaded: the stubs load it on the first call, from
// many threads at once, and every thread gets the right answer.
TEST(LazyLibrary, LoadsOnTheFirstCallFromManyThreadsAtOnce) {
    EXPECT_FALSE(probeLoaded()) << "the library was loaded before any of its functions was called";
    std::atomic<bool> go{false};
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            if (lazyprobe::add(t, 1000) == t + 1000) ++right;
        });
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(right, 16);
    EXPECT_TRUE(probeLoaded());
}

TEST(LazyLibrary, ArgumentsReachTheFunctionWhereverTheyArePassed) {
    // Each function's first call goes through the binder, its second straight to the function.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_DOUBLE_EQ(lazyprobe_mix(1, 2.5, 3, 4.5, 5, 6, 7, 8.5, 9, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5, 16),
                         1 + 2.5 * 2 + 9 + 4.5 * 4 + 25 + 36 + 49 + 8.5 * 8 + 81 + 10.5 * 10 + 11.5 * 11 +
                             12.5 * 12 + 13.5 * 13 + 14.5 * 14 + 15.5 * 15 + 256);
        const LazyProbeBig big = lazyprobe_big(40 + round);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(big.values[i], 40 + round + i);
        EXPECT_DOUBLE_EQ(lazyprobe_sum(3, 0.5, 1.25, 2.0), 3.75);
    }
}

TEST(LazyLibrary, TheLibrarysExceptionIsCaughtByItsType) {
    for (int round = 0; round < 2; ++round) {
        try {
            lazyprobe::fail("out of paper");
            ADD_FAILURE() << "nothing was thrown";
        } catch (const lazyprobe::Failure& failure) {
            EXPECT_STREQ(failure.what(), "out of paper");
        } catch (...) {
            ADD_FAILURE() << "the exception was not caught as the library's own type";
        }
    }
}

}  // namespace
