// The stroke store: adding and clearing items, growth, the item limit, content flags, the text
// helpers and the coordinate conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/ink/coordinates.h"
#include "engine/ink/stroke_store.h"
#include "runtime/core/context.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

using StoreTest = gytest::ContextTest;

template <typename T> std::vector<T> pointsOf(const gy::StrokeStore<T>& s, uint32_t i) {
    const T* p = static_cast<const T*>(s.items[i].data);
    return std::vector<T>(p, p + 2 * s.items[i].size);
}

TEST_F(StoreTest, GrowsByHalfAgainOneItemAtATime) {
    gy::StrokeStore<float> s{};
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(gy::addLabelItem(ctx, &s, "a", 1));
        if (capacities.empty() || capacities.back() != s.capacity) capacities.push_back(s.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13}));
    gy::clearStrokeStore(ctx, &s, false);
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(s.items, nullptr);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, InterleavedSeparateAndReversedArraysStoreTheSamePoints) {
    const float interleaved[] = {1, 2, 3, 4, 5, 6};
    const float xs[] = {1, 3, 5}, ys[] = {2, 4, 6};
    const float xsBack[] = {5, 3, 1}, ysBack[] = {6, 4, 2};
    gy::StrokeStore<float> s{};
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, interleaved, 8, interleaved + 1, 8, 3, -1));
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, xs, 4, ys, 4, 3, 7));
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, xsBack + 2, -4, ysBack + 2, -4, 3, -1));
    const std::vector<float> expected{1, 2, 3, 4, 5, 6};
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(pointsOf(s, i), expected) << "item " << i;
    EXPECT_EQ(s.items[0].tag, -1);
    EXPECT_EQ(s.items[1].tag, 7);

    // int16 points are two bytes each; a stride of 2 walks a plain array.
    gy::StrokeStore<int16_t> s16{};
    const int16_t x16[] = {-1, 300}, y16[] = {7, -32768};
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s16, x16, 2, y16, 2, 2, -1));
    EXPECT_EQ(pointsOf(s16, 0), (std::vector<int16_t>{-1, 7, 300, -32768}));
    gy::clearStrokeStore(ctx, &s, false);
    gy::clearStrokeStore(ctx, &s16, false);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, ClearKeepingMemoryKeepsTheArrayAndDropsTheGuides) {
    gy::StrokeStore<int32_t> s{};
    const int32_t v[] = {1, 2};
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, v, 4, v + 1, 4, 1, -1));
    GyWeightedCharacter e{const_cast<char*>("x"), 1, 0.5f};
    ASSERT_TRUE(gy::addCandidatesItem(ctx, &s, &e, 1, 0, 0, 0, 0));
    s.hasBox = s.hasLines = 1;
    gy::InkItem<int32_t>* array = s.items;
    gy::clearStrokeStore(ctx, &s, true);
    EXPECT_EQ(s.items, array);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.capacity, 2u);
    EXPECT_FALSE(s.hasBox || s.hasLines);
    uint32_t allocations = gy::memoryCounters(ctx).allocations;
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, v, 4, v + 1, 4, 1, -1));
    EXPECT_EQ(gy::memoryCounters(ctx).allocations, allocations + 1)
        << "only the points are allocated";
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, RefusesItemsPastTheCursorLimit) {
    gy::StrokeStore<int16_t> s{};
    for (uint32_t i = 0; i < GY_INK_MAX_ITEMS; ++i) ASSERT_TRUE(gy::addLabelItem(ctx, &s, "", 0));
    const int16_t v[] = {1, 1};
    EXPECT_FALSE(gy::addStrokeItem(ctx, &s, v, 2, v, 2, 1, -1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_FALSE(gy::addLabelItem(ctx, &s, "a", 1));
    EXPECT_FALSE(gy::addCandidatesItem<int16_t>(ctx, &s, nullptr, 0, 0, 0, 0, 0));
    EXPECT_EQ(s.count, GY_INK_MAX_ITEMS);
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, EmptyTextsAreItemsWithoutBlocks) {
    gy::StrokeStore<float> s{};
    GyWeightedCharacter e{nullptr, 0, 1.0f};
    uint32_t blocks = gy::memoryCounters(ctx).liveBlocks;
    ASSERT_TRUE(gy::addLabelItem(ctx, &s, nullptr, 0));
    ASSERT_TRUE(gy::addCandidatesItem(ctx, &s, &e, 1, 0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(s.items[0].data, nullptr);
    EXPECT_EQ(static_cast<GyWeightedCharacter*>(s.items[1].data)[0].text, nullptr);
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, blocks + 2); // the item array and the entries
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, FailedAddsLeaveTheStoreAsItWasAndLeakNothing) {
    GyWeightedCharacter entries[] = {{const_cast<char*>("a"), 1, 0.2f},
                                     {const_cast<char*>("bb"), 2, 0.9f},
                                     {const_cast<char*>("c"), 1, 0.5f}};
    const float pts[] = {1, 2, 3, 4};
    for (int op = 0; op < 3; ++op) {
        for (long n = 1;; ++n) {
            gy::StrokeStore<float> s{};
            ASSERT_TRUE(gy::addLabelItem(ctx, &s, "seed", 4));
            uint32_t blocks = gy::memoryCounters(ctx).liveBlocks;
            TestAllocator::failAt(n);
            bool ok = op == 0   ? gy::addCandidatesItem(ctx, &s, entries, 3, 1.f, 2.f, 3.f, 4.f)
                      : op == 1 ? gy::addStrokeItem(ctx, &s, pts, 8, pts + 1, 8, 2, -1)
                                : gy::addLabelItem(ctx, &s, "label", 5);
            TestAllocator::failAt(0);
            if (!ok) {
                EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
                EXPECT_EQ(s.count, 1u);
                EXPECT_EQ(std::memcmp(s.items[0].data, "seed", 4), 0);
                EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, blocks)
                    << "op " << op << " failure " << n;
            }
            gy::clearStrokeStore(ctx, &s, false);
            expectCountersAtBaseline();
            if (ok) {
                EXPECT_GT(n, 1);
                break;
            }
        }
    }
}

TEST_F(StoreTest, ContentFlagsOfARange) {
    gy::StrokeStore<float> s{};
    const float p[] = {0, 0};
    ASSERT_TRUE(gy::addLabelItem(ctx, &s, "a", 1));                             // 0
    ASSERT_TRUE(gy::addLabelItem(ctx, &s, "b", 1));                             // 1
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, p, 8, p + 1, 8, 1, -1));             // 2
    ASSERT_TRUE(gy::addCandidatesItem<float>(ctx, &s, nullptr, 0, 0, 0, 0, 0)); // 3
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, p, 8, p + 1, 8, 1, -1));             // 4
    s.items[4].kind = 9; // an unknown kind counts for nothing
    struct {
        int16_t first, last;
        uint32_t in, out;
    } const cases[] = {
        {0, 2, 0, 0x60},  {0, 1, 0, 0x40},  {2, 2, 0, 0x20},     {3, 3, 0, 0x40}, {4, 4, 0, 0},
        {2, -1, 0, 0x60}, {3, 1, 0x1, 0x1}, {0, -1, 0x80, 0xE0}, {5, -1, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t flags = c.in;
        gy::itemContentFlags(&s, c.first, c.last, &flags);
        EXPECT_EQ(flags, c.out) << c.first << ".." << c.last;
    }
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, TextHelpers) {
    struct {
        const char* text;
        uint32_t length;
        int64_t equalsSpace;
        uint32_t clusters;
    } const cases[] = {
        {"", 0, -1, 0},
        {" ", 1, 0, 1},
        {"  ", 2, 1, 2},
        {"ab", 2, 'a' - ' ', 2},
        {"e\xCC\x81", 3, 'e' - ' ', 1}, // a base and a combining mark: one cluster
        {"\xC2\xA0", 2, 0xC2 - ' ', 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gy::equalsOneByte(c.text, c.length, ' '), c.equalsSpace) << '"' << c.text << '"';
        EXPECT_EQ(gy::countClusters(ctx, c.text, c.length), c.clusters) << '"' << c.text << '"';
    }
    EXPECT_EQ(gy::equalsOneByte("\xA0", 1, 0xA0), 0);
    expectCountersAtBaseline();
}

TEST_F(StoreTest, WeightedCharacterArrayGrowsByExactlyOne) {
    gy::WeightedCharacterArray a{};
    GyWeightedCharacter e{nullptr, 0, 0.75f};
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(gy::appendWeightedCharacter(ctx, &a, i == 2 ? nullptr : &e));
        EXPECT_EQ(a.count, i);
        EXPECT_EQ(a.capacity, i);
    }
    EXPECT_EQ(a.entries[1].weight, 0.0f);
    EXPECT_EQ(a.entries[2].weight, 0.75f);
    TestAllocator::failAt(1);
    EXPECT_FALSE(gy::appendWeightedCharacter(ctx, &a, &e));
    TestAllocator::failAt(0);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(a.count, 3u);
    gy::contextFree(ctx, a.entries);
    expectCountersAtBaseline();
}

TEST(InkCoordinates, ConversionsHaveADefinedResultForEveryDouble) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Through the transform, as the replay converts.
    EXPECT_EQ((gy::transformPosition<int16_t>(15.75f, 2, -10)), 21);
    EXPECT_EQ((gy::transformPosition<int16_t>(30.5f, 2, -20)), 41);
    EXPECT_EQ((gy::transformPosition<int32_t>(-0.25f, 1, -10.5)), -10); // toward zero, not down
    EXPECT_EQ((gy::transformPosition<int32_t>(0.0f, 1, -20)), -20);
    EXPECT_EQ((gy::transformLength<float>(int16_t{3}, 0.5)), 1.5f);

    struct {
        double v;
        int32_t i32;
        int16_t i16;
    } const cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {40000, 40000, -25536}, // int16 keeps the low 16 bits
        {-32769, -32769, 32767},
        {2147483647.9, INT32_MAX, -1},
        {-2147483648.9, INT32_MIN, 0},
        {2147483648.0, INT32_MIN, 0}, // out of range: the processor's indefinite integer
        {-2147483649.0, INT32_MIN, 0},
        {kInf, INT32_MIN, 0},
        {-kInf, INT32_MIN, 0},
        {kNaN, INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gy::narrow<int32_t>(c.v), c.i32) << c.v;
        EXPECT_EQ(gy::narrow<int16_t>(c.v), c.i16) << c.v;
    }
    EXPECT_EQ(gy::narrow<float>(0.1), 0.1f); // to nearest
    EXPECT_EQ(gy::narrow<float>(1e300), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(gy::narrow<float>(kNaN)));
    EXPECT_EQ(gy::widen(int16_t{-32768}), -32768.0);
    EXPECT_EQ(gy::widen(16777217), 16777217.0); // exact where a float would round
}

} // namespace
