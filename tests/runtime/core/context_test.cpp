/*
 * Checks how a runtime context counts its memory, how allocation and creation fail, and what its
 * small service functions return. The accounting tests snapshot memoryCounters, act, and compare
 * later snapshots with that baseline, because a new context already holds memory of its own. Frees
 * bring liveBlocks and bytesInUse back to the baseline, while allocations and peakBytes keep what
 * they reached. TestAllocator is shared by the tests: failAt arms a failure at a chosen
 * allocation, and its own liveBlocks exposes leaks that the context's counters could not show once
 * the context is gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

using gytest::ContextTest;
using gytest::TestAllocator;

TEST_F(ContextTest, CountersFollowAllocations) {
    auto base = gy::memoryCounters(ctx);
    // The request is count times element size, 10 * 8 = 80 bytes. The byte check below is a lower
    // bound because an allocator may report more usable space than was asked for.
    void* a = gy::contextAlloc(ctx, 10, 8);
    ASSERT_NE(a, nullptr);
    auto after = gy::memoryCounters(ctx);
    EXPECT_EQ(after.liveBlocks, base.liveBlocks + 1);
    EXPECT_EQ(after.allocations, base.allocations + 1);
    EXPECT_GE(after.bytesInUse, base.bytesInUse + 80);
    EXPECT_GE(after.peakBytes, after.bytesInUse);
    gy::contextFree(ctx, a);
    // Freeing null must count as nothing; otherwise liveBlocks would end one below the baseline.
    gy::contextFree(ctx, nullptr);
    auto freed = gy::memoryCounters(ctx);
    EXPECT_EQ(freed.liveBlocks, base.liveBlocks);
    EXPECT_EQ(freed.bytesInUse, base.bytesInUse);
    EXPECT_GE(freed.peakBytes, after.bytesInUse);
}

// Threads that allocate on one context: more of them than the context keeps counter lines
// for, so some share a line, and blocks one thread took are freed by another. Every finished
// call shows in the totals, and the peak covers what was held.
TEST_F(ContextTest, ConcurrentThreadsKeepExactCounters) {
    // Each round makes 40 * 8 = 320 allocations. The workers free half of them, and 160 stay in
    // held for the main thread.
    constexpr int kThreads = 40, kBlocks = 8;
    auto base = gy::memoryCounters(ctx);
    for (int round = 0; round < 2; ++round) {
        std::vector<void*> held(kThreads * kBlocks / 2);
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                void* own[kBlocks];
                for (void*& p : own) p = gy::contextAlloc(ctx, 1, 100);
                // Odd blocks are freed by their own thread and even ones are handed over. Thread t
                // writes only held[4t] to held[4t + 3], so no lock is needed: t = 3, i = 6 gives
                // 12 + 3 = 15.
                for (int i = 0; i < kBlocks; ++i) {
                    if (i % 2)
                        gy::contextFree(ctx, own[i]);
                    else
                        held[static_cast<size_t>(t * kBlocks / 2 + i / 2)] = own[i];
                }
            });
        // Joining first means no allocation or free is still running, so the totals can be
        // compared exactly.
        for (auto& w : workers) w.join();
        auto mid = gy::memoryCounters(ctx);
        EXPECT_EQ(mid.liveBlocks, base.liveBlocks + held.size());
        // The baseline predates both rounds and frees do not lower this count, so it grows by 320
        // after the first round and 640 after the second.
        EXPECT_EQ(mid.allocations, base.allocations + static_cast<uint32_t>((round + 1) * kThreads * kBlocks));
        EXPECT_GE(mid.bytesInUse, base.bytesInUse + 100 * held.size());
        EXPECT_GE(mid.peakBytes, mid.bytesInUse);
        for (void* p : held) {
            ASSERT_NE(p, nullptr);
            gy::contextFree(ctx, p);
        }
        auto end = gy::memoryCounters(ctx);
        EXPECT_EQ(end.liveBlocks, base.liveBlocks);
        // This thread's line now holds only frees, which must not show as fewer allocations.
        EXPECT_EQ(end.allocations, mid.allocations);
        EXPECT_EQ(end.bytesInUse, base.bytesInUse);
        EXPECT_GE(end.peakBytes, mid.bytesInUse);
    }
}

// A context at the block of a destroyed one starts from its own counts, not the old one's.
TEST(ContextCreation, ReusedBlockStartsFreshCounters) {
    // Repeating create and destroy gives the allocator a chance to hand back the same address. The
    // checks hold whether or not it does.
    for (int i = 0; i < 3; ++i) {
        GyRuntimeContext* c = gy::createTopLevelContext(TestAllocator::functions());
        ASSERT_NE(c, nullptr);
        auto base = gy::memoryCounters(c);
        void* p = gy::contextAlloc(c, 1, 64);
        void* q = gy::contextAlloc(c, 1, 64);
        gy::contextFree(c, p);
        auto m = gy::memoryCounters(c);
        EXPECT_EQ(m.liveBlocks, base.liveBlocks + 1);
        EXPECT_EQ(m.allocations, base.allocations + 2);
        gy::contextFree(c, q);
        EXPECT_EQ(gy::memoryCounters(c).bytesInUse, base.bytesInUse);
        gy::destroyTopLevelContext(c);
    }
}

TEST_F(ContextTest, ReallocOfNullAddsABlockAndSameBlockKeepsAllocationCount) {
    auto base = gy::memoryCounters(ctx);
    void* p = gy::contextRealloc(ctx, nullptr, 1, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, base.liveBlocks + 1);
    auto mid = gy::memoryCounters(ctx);
    // Shrinking a block in place returns the same block on glibc.
    void* q = gy::contextRealloc(ctx, p, 1, 60);
    ASSERT_NE(q, nullptr);
    // A moved block makes no promise here about the allocation count, so that is checked only when
    // the address is unchanged. The live count must hold either way.
    if (q == p) {
        EXPECT_EQ(gy::memoryCounters(ctx).allocations, mid.allocations);
    }
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, base.liveBlocks + 1);
    gy::contextFree(ctx, q);
}

TEST_F(ContextTest, SizeProductOverflowIsOutOfMemory) {
    // The product does not fit in size_t. It must be refused before it wraps to a smaller size
    // that the allocator might grant.
    EXPECT_EQ(gy::contextAlloc(ctx, SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(gy::contextAllocZeroed(ctx, SIZE_MAX, 2), nullptr);
    void* p = gy::contextAlloc(ctx, 4, 1);
    EXPECT_EQ(gy::contextRealloc(ctx, p, SIZE_MAX, 16), nullptr);
    gy::contextFree(ctx, p); // the old block stays valid and counted
    gy::clearError(ctx);
}

TEST_F(ContextTest, AllocationFailureRecordsOutOfMemoryAndLeavesOldBlock) {
    void* p = gy::contextAlloc(ctx, 16, 1);
    std::memset(p, 0xAB, 16);
    // Armed only after p exists, so the first allocation to fail is the one inside the realloc.
    TestAllocator::failAt(1);
    EXPECT_EQ(gy::contextRealloc(ctx, p, 1, 1 << 20), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    // The last of the 16 bytes still holds the pattern, so the failed realloc neither released nor
    // altered the old block.
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0xAB);
    gy::contextFree(ctx, p);
    gy::setError(ctx, 0);
    EXPECT_EQ(gy::getError(ctx), 0u);
}

TEST(ContextCreation, WithoutMsizeCountsBlocksButNoBytes) {
    long before = TestAllocator::liveBlocks();
    GyRuntimeContext* c = gy::createTopLevelContext(TestAllocator::functionsWithoutMsize());
    ASSERT_NE(c, nullptr);
    void* p = gy::contextAlloc(c, 100, 1);
    auto m = gy::memoryCounters(c);
    // Byte totals depend on the allocator's msize function. Without it they stay at zero, while
    // blocks are still counted: at least the context's own and p.
    EXPECT_EQ(m.bytesInUse, 0u);
    EXPECT_EQ(m.peakBytes, 0u);
    EXPECT_GE(m.liveBlocks, 2u);
    gy::contextFree(c, p);
    gy::destroyTopLevelContext(c);
    EXPECT_EQ(TestAllocator::liveBlocks(), before);
}

TEST(ContextCreation, FreshContextCountsItsOwnBlock) {
    long before = TestAllocator::liveBlocks();
    GyRuntimeContext* c = gy::allocateContext(TestAllocator::functions(), nullptr);
    ASSERT_NE(c, nullptr);
    auto m = gy::memoryCounters(c);
    // allocateContext takes a single block, the context itself, and that block is entered in its
    // own counters.
    EXPECT_EQ(m.liveBlocks, 1u);
    EXPECT_EQ(m.allocations, 1u);
    EXPECT_EQ(m.bytesInUse, m.peakBytes);
    EXPECT_GE(m.bytesInUse, sizeof(GyRuntimeContext));
    gy::freeContext(c, nullptr);
    EXPECT_EQ(TestAllocator::liveBlocks(), before);
}

TEST(ContextCreation, RefusesIncompleteMemoryFunctions) {
    // Works on a copy so the shared function table stays intact. It is copied afresh before the
    // version check, so each refusal has just one cause.
    GyMemoryFunctions m = *TestAllocator::functions();
    m.realloc_fn = nullptr;
    EXPECT_EQ(gy::createTopLevelContext(&m), nullptr);
    m = *TestAllocator::functions();
    m.version = 2;
    EXPECT_EQ(gy::createTopLevelContext(&m), nullptr);
}

TEST(ContextCreation, FailingAllocatorSweepLeaksNothing) {
    long live = TestAllocator::liveBlocks();
    // Fails the first allocation, then the second, and so on, until creation outlasts the armed
    // failure. If creation needed 5 allocations, n = 1 to 5 would return null and n = 6 would
    // succeed.
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        GyRuntimeContext* c = gy::createTopLevelContext(TestAllocator::functions());
        long used = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        if (c) {
            gy::destroyTopLevelContext(c);
            EXPECT_EQ(TestAllocator::liveBlocks(), live);
            // Success at n = 1 would mean the armed failure never reached creation and the sweep
            // had tested nothing.
            EXPECT_GT(n, 1);
            break;
        }
        EXPECT_EQ(TestAllocator::liveBlocks(), live) << "leak when allocation " << n << " failed";
        // Ends the otherwise unbounded loop if creation never succeeds.
        ASSERT_LT(n, 1000) << used;
    }
}

TEST_F(ContextTest, ChildCountsInParentAndFailedChildRestoresParent) {
    auto before = gy::memoryCounters(ctx);
    GyRuntimeContext* child = gy::createChildContext(ctx);
    ASSERT_NE(child, nullptr);
    auto childCounters = gy::memoryCounters(child);
    auto parentCounters = gy::memoryCounters(ctx);
    // The parent's increase equals the child's whole count, so each block the child holds is
    // counted in both contexts.
    EXPECT_EQ(parentCounters.liveBlocks - before.liveBlocks, childCounters.liveBlocks);
    void* p = gy::contextAlloc(child, 1, 32);
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, parentCounters.liveBlocks + 1);
    gy::contextFree(child, p);
    gy::destroyChildContext(ctx, child);
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks);
    EXPECT_EQ(gy::memoryCounters(ctx).bytesInUse, before.bytesInUse);

    // The same sweep for a child. The earlier baseline is still valid because the first child was
    // destroyed, and each failed attempt must bring the parent back to it.
    for (long n = 1; n < 200; ++n) {
        TestAllocator::failAt(n);
        GyRuntimeContext* c = gy::createChildContext(ctx);
        TestAllocator::reset();
        if (c) {
            gy::destroyChildContext(ctx, c);
            break;
        }
        EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks) << n;
        EXPECT_EQ(gy::memoryCounters(ctx).bytesInUse, before.bytesInUse) << n;
    }
    gy::clearError(ctx);
}

TEST_F(ContextTest, SwapBytesWordsThenHalfThenByte) {
    unsigned char a[7] = {1, 2, 3, 4, 5, 6, 7};
    unsigned char b[7] = {11, 12, 13, 14, 15, 16, 17};
    // Seven bytes is 4 + 2 + 1, so a swap that goes by word, half-word and byte needs each step
    // once.
    gy::kContextServices.swapBytes(ctx, a, b, 7, 1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(a[i], 11 + i);
        EXPECT_EQ(b[i], 1 + i);
    }
}

TEST_F(ContextTest, CompareAndSwapAndPointerChecks) {
    uint32_t w = 5;
    EXPECT_TRUE(gy::kContextServices.compareAndSwap32(ctx, &w, 5, 6));
    // The value is already 6, so expecting 5 fails and must leave it unchanged.
    EXPECT_FALSE(gy::kContextServices.compareAndSwap32(ctx, &w, 5, 7));
    EXPECT_EQ(w, 6u);
    // An 8-byte atomic needs 8-byte alignment, which some 32-bit targets do not give a plain
    // uint64_t. The new value 1 << 40 lies above the low 32 bits, so a swap of only half the value
    // would show.
    alignas(8) uint64_t d = 1;
    EXPECT_TRUE(gy::kContextServices.compareAndSwap64(ctx, &d, 1, 1ull << 40));
    EXPECT_EQ(d, 1ull << 40);
    void* p = nullptr;
    EXPECT_TRUE(gy::kContextServices.compareAndSwapPointer(ctx, &p, nullptr, &w));
    EXPECT_EQ(p, &w);
    EXPECT_FALSE(gy::isReadable(ctx, nullptr, 4));
    EXPECT_TRUE(gy::isWritable(ctx, &w, 4));
}

TEST_F(ContextTest, ClocksAnswer) {
    EXPECT_GT(gy::unixTime(ctx), 1600000000ull);
    double a = gy::nowSeconds(ctx);
    // Both clocks must count seconds from the same epoch. The tolerance covers a dropped fraction
    // and the time between the two calls.
    EXPECT_NEAR(a, static_cast<double>(gy::unixTime(ctx)), 2.0);
}

TEST_F(ContextTest, ServiceSlotsHoldTheCoreTables) {
    // Addresses are compared, so the slot must point at the shared table itself and not at a copy.
    EXPECT_EQ(ctx->services[GY_SLOT_ContextServices], &gy::kContextServices);
    EXPECT_EQ(ctx->services[GY_SLOT_TypeRegistry], &gy::kTypeRegistryApi);
    EXPECT_NE(ctx->services[GY_SLOT_ThreadService], nullptr);
    for (int id : {0, 1, 32, 54, 56}) EXPECT_TRUE(gy::typeInitialised(ctx, id)) << id;
}
