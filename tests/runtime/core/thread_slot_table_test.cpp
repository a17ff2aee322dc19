#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/thread_slot_table.h"
#include "tests/support/context_fixture.h"

using gytest::ContextTest;

TEST_F(ContextTest, ErrorRecordLifecycle) {
    EXPECT_EQ(gy::getError(ctx), 0u); // reading creates the record
    int base = gy::threadSlotsInUse(ctx);
    for (int i = 0; i < 10; ++i) gy::getError(ctx);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), base);
    gy::setError(ctx, GY_ERROR_InvalidData);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    gy::setError(ctx, 0);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), base - 1);
    EXPECT_EQ(gy::getError(ctx), 0u);
    gy::setError(ctx, GY_ERROR_NotFound);
    gy::clearError(ctx);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), base - 1);
    EXPECT_EQ(gy::getError(ctx), 0u);
    gy::clearError(ctx);
}

TEST_F(ContextTest, CodesArePerContext) {
    GyRuntimeContext* other = gy::createTopLevelContext(gytest::TestAllocator::functions());
    ASSERT_NE(other, nullptr);
    gy::setError(ctx, GY_ERROR_InvalidArgument);
    EXPECT_EQ(gy::getError(other), 0u);
    gy::setError(other, GY_ERROR_NoSuchType);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    gy::destroyTopLevelContext(other);
    gy::clearError(ctx);
}

// Threads stay alive across the whole test so that no thread id is reused.
TEST_F(ContextTest, ThirtyThirdThreadEvictsOldestCreatedRecord) {
    constexpr int kThreads = gy::kThreadSlotCount;
    std::barrier sync(kThreads + 1);
    std::vector<uint32_t> seen(kThreads);
    std::atomic<bool> firstReadsAgain{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < kThreads; ++i) {
        pool.emplace_back([&, i] {
            // Records are created in thread order.
            for (int turn = 0; turn < kThreads; ++turn) {
                if (turn == i) gy::setError(ctx, 0x4000000u + static_cast<uint32_t>(i) + 1);
                sync.arrive_and_wait();
            }
            // Thread 0 uses its record again, which must not make it younger.
            if (i == 0) gy::setError(ctx, 0x4000001u);
            sync.arrive_and_wait(); // all set
            sync.arrive_and_wait(); // the 33rd thread has read
            seen[i] = gy::getError(ctx);
            if (i == 0) firstReadsAgain = true;
            gy::clearError(ctx);
        });
    }
    gy::clearError(ctx); // this thread's own record must not take part
    for (int turn = 0; turn < kThreads; ++turn) sync.arrive_and_wait();
    sync.arrive_and_wait();
    EXPECT_EQ(gy::threadSlotsInUse(ctx), kThreads);
    std::thread intruder([&] {
        EXPECT_EQ(gy::getError(ctx), 0u); // merely reading creates a record
        EXPECT_EQ(gy::threadSlotsInUse(ctx), kThreads);
        gy::clearError(ctx);
    });
    intruder.join();
    sync.arrive_and_wait();
    for (auto& t : pool) t.join();
    EXPECT_EQ(seen[0], 0u) << "the oldest-created record was evicted";
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], 0x4000000u + i + 1) << i;
    EXPECT_TRUE(firstReadsAgain);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), 0);
}

// A thread whose record was evicted and handed to another thread stores its next code in a
// record of its own: the other thread's code stays as it set it.
TEST_F(ContextTest, ConcurrentEvictedThreadNeverWritesTheReusedRecord) {
    constexpr int kThreads = gy::kThreadSlotCount;
    constexpr uint32_t kIntruderCode = 0x4000077u, kLateCode = 0x4000066u;
    std::barrier sync(kThreads + 2);
    uint32_t intruderSees = 0, firstSees = 0, secondSees = 1;
    auto phases = [&](int self) {
        for (int turn = 0; turn < kThreads; ++turn) {
            if (turn == self) gy::setError(ctx, 0x4000000u + static_cast<uint32_t>(self) + 1);
            sync.arrive_and_wait();
        }
        if (self == kThreads) gy::setError(ctx, kIntruderCode); // takes thread 0's record
        sync.arrive_and_wait();
        if (self == 0) gy::setError(ctx, kLateCode); // must not land in the intruder's record
        sync.arrive_and_wait();
        if (self == kThreads) intruderSees = gy::getError(ctx);
        if (self == 0) firstSees = gy::getError(ctx);
        if (self == 1) secondSees = gy::getError(ctx); // evicted by thread 0's new record
        sync.arrive_and_wait();
        gy::clearError(ctx);
    };
    gy::clearError(ctx);
    std::vector<std::thread> pool;
    for (int i = 0; i <= kThreads; ++i) pool.emplace_back(phases, i);
    for (int step = 0; step < kThreads + 3; ++step) sync.arrive_and_wait();
    for (auto& t : pool) t.join();
    EXPECT_EQ(intruderSees, kIntruderCode);
    EXPECT_EQ(firstSees, kLateCode);
    EXPECT_EQ(secondSees, 0u);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), 0);
}

TEST_F(ContextTest, ManyThreadsKeepTheirOwnCodesUnderChurn) {
    std::vector<std::thread> pool;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 16; ++t)
        pool.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                uint32_t code = 0x1000000u + static_cast<uint32_t>(t * 10000 + k);
                gy::setError(ctx, code);
                if (gy::getError(ctx) != code) ++mismatches;
                if (k % 7 == 0) gy::clearError(ctx);
            }
            gy::clearError(ctx);
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), 0);
}
