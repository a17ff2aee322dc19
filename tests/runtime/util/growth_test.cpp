#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/collections/growable_array.h"
#include "runtime/util/growth.h"
#include "tests/support/context_fixture.h"

namespace {

struct GrowthCase {
    size_t capacity, needed, limit;
    bool grows;
    size_t expected;
};

// The rule at its edges: 1.5 times rounded down, the need when larger, the limit as a cap and
// as the largest need that can be met.
const GrowthCase kGrowthCases[] = {
    {0, 0, 100, true, 0},
    {0, 1, 100, true, 1},
    {1, 2, 100, true, 2},
    {3, 4, 100, true, 4},
    {10, 11, 100, true, 15},
    {10, 40, 100, true, 40},
    {66, 67, 100, true, 99},
    {67, 68, 100, true, 100},
    {80, 81, 100, true, 100},
    {100, 100, 100, true, 100},
    {10, 101, 100, false, 0},
    {SIZE_MAX - 1, SIZE_MAX, SIZE_MAX, true, SIZE_MAX},
};

} // namespace

TEST(GrowthRule, GrowsByHalfUpToTheLimitAndRefusesANeedBeyondIt) {
    for (const GrowthCase& c : kGrowthCases) {
        size_t out = 0;
        EXPECT_EQ(gy::grownCapacity(c.capacity, c.needed, c.limit, &out), c.grows)
            << c.capacity << " for " << c.needed;
        EXPECT_EQ(out, c.expected) << c.capacity << " for " << c.needed;
    }
}

using GrowableArrayTest = gytest::ContextTest;

// A count the capacity's type cannot hold is refused before anything is allocated, and the
// array keeps what it had.
TEST_F(GrowableArrayTest, ANeedBeyondTheCountTypeIsOutOfMemoryAndLeavesTheArray) {
    gy::GrowableArray<uint16_t, uint8_t> array;
    for (uint16_t i = 0; i < 200; ++i) ASSERT_TRUE(array.push(ctx, i));
    uint16_t* items = array.items;
    uint8_t capacity = array.capacity;
    EXPECT_FALSE(array.reserve(ctx, 256));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(array.items, items);
    EXPECT_EQ(array.capacity, capacity);
    EXPECT_EQ(array.count, 200);
    EXPECT_TRUE(array.reserve(ctx, 255));
    EXPECT_EQ(array.capacity, 255);
    for (uint16_t i = 0; i < 200; ++i) EXPECT_EQ(array.items[i], i);
    array.release(ctx);
    expectCountersAtBaseline();
}
