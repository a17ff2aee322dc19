// The light lock under contention: exclusion (a plain counter stays exact), re-entry by the
// holder, sleepers woken on every exit, and holders that re-enter while others wait. Bounded by
// iteration counts; nothing here measures time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/light_lock.h"

using gy::platform::LightLock;
using gy::platform::LightLockGuard;

namespace {

constexpr int kThreads = 12;

TEST(LightLockTest, ReentersOnTheHoldingThreadAndFreesOnTheLastLeave) {
    LightLock lock;
    gy::platform::lightLockInit(&lock);
    EXPECT_FALSE(gy::platform::lightLockHeld(&lock));
    {
        LightLockGuard outer(&lock);
        LightLockGuard inner(&lock); // the holder does not block on itself
        EXPECT_TRUE(gy::platform::lightLockHeld(&lock));
        bool heldElsewhere = true;
        std::thread([&] { heldElsewhere = gy::platform::lightLockHeld(&lock); }).join();
        EXPECT_FALSE(heldElsewhere);
    }
    EXPECT_FALSE(gy::platform::lightLockHeld(&lock));
    std::atomic<bool> taken{false};
    std::thread([&] {
        LightLockGuard g(&lock);
        taken = true;
    }).join();
    EXPECT_TRUE(taken.load());
}

// Every increment happens inside a nested hold, so a lost exclusion or a depth kept wrong by
// re-entry shows as a wrong total or as a thread that never gets in (the test then hangs
// until ctest's timeout).
TEST(LightLockTest, ExcludesAndWakesUnderContentionWithReentry) {
    LightLock lock;
    gy::platform::lightLockInit(&lock);
    constexpr long kRounds = 20000;
    long counter = 0; // plain on purpose: the lock alone orders it
    long inside = 0;
    std::atomic<bool> overlap{false};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (long i = 0; i < kRounds; ++i) {
                LightLockGuard outer(&lock);
                if (++inside != 1) overlap = true;
                {
                    LightLockGuard inner(&lock);
                    ++counter;
                    // A long hold now and then, so that waiters sleep and must be woken.
                    if ((i + t) % 512 == 0) std::this_thread::yield();
                }
                --inside;
            }
        });
    }
    go = true;
    for (auto& th : pool) th.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(lock.state, 0u);
    EXPECT_EQ(lock.owner, uintptr_t{0});
}

} // namespace
