// A fixture that gives each test a fresh runtime context over the test allocator, destroys it
// at the end and fails the test when any block the context took did not come back.
#pragma once

#include <gtest/gtest.h>

#include "runtime/core/context.h"
#include "tests/support/test_allocator.h"

namespace gytest {

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
        ctx = gy::createTopLevelContext(TestAllocator::functions());
        ASSERT_NE(ctx, nullptr);
        base_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        TestAllocator::reset();
        if (ctx) gy::destroyTopLevelContext(ctx);
        // Everything the context took from the client allocator came back.
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    // Whether the context's counters are back at what they were right after creation.
    void expectCountersAtBaseline() const {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
    }
    // Counters as they stood right after creation.
    gy::MemoryCounters baseline() const { return base_; }

    GyRuntimeContext* ctx = nullptr;

private:
    gy::MemoryCounters base_{};
    long liveBefore_ = 0;
};

} // namespace gytest
