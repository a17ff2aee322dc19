// A fixture that gives each test a fresh runtime context over the test allocator and fails the
// test when the context's counters (or the allocator's live blocks) did not come back.
#pragma once

#include <gtest/gtest.h>

#include "runtime/context.h"
#include "tests/support/test_allocator.h"

namespace gytest {

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
        ctx = gy::createRootContext(TestAllocator::functions());
        ASSERT_NE(ctx, nullptr);
        base_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        TestAllocator::reset();
        if (ctx) {
            // Only the context's own block may remain.
            auto now = gy::memoryCounters(ctx);
            EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
            EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
            gy::destroyRootContext(ctx);
        }
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    // Counters as they stood right after creation.
    gy::MemoryCounters baseline() const { return base_; }

    GyRuntimeContext* ctx = nullptr;

private:
    gy::MemoryCounters base_{};
    long liveBefore_ = 0;
};

} // namespace gytest
