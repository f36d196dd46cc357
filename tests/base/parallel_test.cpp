// runParallel: every index once, on as many threads as allowed and no more.
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(RunParallel, CallsEveryIndexOnceWithinTheThreadLimit) {
    const struct { std::size_t n, maxThreads; } cases[] = {{0, 4}, {1, 4}, {3, 8}, {50, 4}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " on " + std::to_string(c.maxThreads));
        std::vector<std::atomic<int>> calls(c.n);
        std::atomic<std::size_t> running{0}, peak{0};
        runParallel(c.n, c.maxThreads, [&](std::size_t i) {
            std::size_t now = ++running;
            for (std::size_t p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++calls[i];
            --running;
        });
        for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(calls[i], 1) << i;
        EXPECT_LE(peak.load(), std::max<std::size_t>(c.maxThreads, 1));
    }
}

TEST(RunParallel, RunsTheCallsAtTheSameTime) {
    // Each call waits for all four to have started; run one after another they would time out.
    std::mutex mu;
    std::condition_variable cv;
    int started = 0;
    std::atomic<int> together{0};
    runParallel(4, 4, [&](std::size_t) {
        std::unique_lock lock(mu);
        ++started;
        cv.notify_all();
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 4; })) ++together;
    });
    EXPECT_EQ(together, 4);
}

}  // namespace
}  // namespace base
