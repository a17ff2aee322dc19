// The guide setters: what each stores and what it adds to the geometry, in each coordinate
// type's own arithmetic.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

#include "engine/ink/ink_guides.h"
#include "engine/ink/input.h"
#include "runtime/core/context.h"
#include "tests/support/context_fixture.h"

namespace {

using GuideTest = gytest::ContextTest;

// The fields are in the order that the braced lists below rely on. M in one of them stands for a
// value that nothing has touched yet.
struct Extent {
    double firstX, firstY, minX, maxX, minY, maxY;
};
void expectExtent(const GyInputGeometry& g, const Extent& e) {
    EXPECT_EQ(g.firstX, e.firstX);
    EXPECT_EQ(g.firstY, e.firstY);
    EXPECT_EQ(g.minX, e.minX);
    EXPECT_EQ(g.maxX, e.maxX);
    EXPECT_EQ(g.minY, e.minY);
    EXPECT_EQ(g.maxY, e.maxY);
}
constexpr double M = DBL_MAX;

// A line has no x, so in these cases the first x and the x extent must keep their initial values.
// The first y is the first one added, which need not be the smallest.
TEST(InkGuides, LineSettersStoreTheirMeasuresAndAddTheirLines) {
    struct Case {
        const char* name;
        void (*set)(gy::StrokeStore<float>*, GyInputGeometry*);
        uint32_t count;
        float y, pitch, a, b, c;
        Extent extent;
    } const cases[] = {
        {"one line",
         [](auto* s, auto* g) { gy::setLineGuide(s, g, 50.f); },
         1,
         50,
         0,
         0,
         0,
         0,
         {M, 50, M, -M, 50, 50}},
        {"one line with a",
         [](auto* s, auto* g) { gy::setLineGuideA(s, g, 50.f, 8.f); },
         1,
         50,
         0,
         8,
         0,
         0,
         {M, 50, M, -M, 50, 58}},
        {"one line with a, b, c: y + b and y + c only",
         [](auto* s, auto* g) { gy::setLineGuideABC(s, g, 100.f, 10.f, 20.f, 5.f); },
         1,
         100,
         0,
         10,
         20,
         5,
         {M, 120, M, -M, 105, 120}},
        {"three lines",
         [](auto* s, auto* g) { gy::setLineGuides(s, g, 3u, 100.f, 50.f); },
         3,
         100,
         50,
         0,
         0,
         0,
         {M, 100, M, -M, 100, 200}},
        {"lines with a",
         [](auto* s, auto* g) { gy::setLineGuidesA(s, g, 2u, 10.f, 20.f, 5.f); },
         2,
         10,
         20,
         5,
         0,
         0,
         {M, 10, M, -M, 10, 35}},
        {"lines with a, b, c",
         [](auto* s, auto* g) { gy::setLineGuidesABC(s, g, 2u, 10.f, 20.f, 4.f, 6.f, 3.f); },
         2,
         10,
         20,
         4,
         6,
         3,
         {M, 16, M, -M, 13, 36}},
    };
    // In the last case the lines lie at 10 and 30. With b = 6 and c = 3 they add 16 and 13, then
    // 36 and 33, so the first y is 16 and the extent 13 to 36; a is stored but adds nothing. With
    // a alone, a line adds y and y + a: 10, 15, 30 and 35 in the case before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gy::StrokeStore<float> s{};
        GyInputGeometry g = gy::initialGeometry();
        c.set(&s, &g);
        EXPECT_TRUE(s.hasLines);
        EXPECT_FALSE(s.hasBox);
        EXPECT_EQ(s.lineCount, c.count);
        EXPECT_EQ(s.lineY, c.y);
        EXPECT_EQ(s.linePitch, c.pitch);
        EXPECT_EQ(s.lineA, c.a);
        EXPECT_EQ(s.lineB, c.b);
        EXPECT_EQ(s.lineC, c.c);
        expectExtent(g, c.extent);
    }
}

TEST(InkGuides, LinePositionsUseTheCoordinateTypesArithmetic) {
    gy::StrokeStore<int16_t> s16{};
    GyInputGeometry g = gy::initialGeometry();
    gy::setLineGuides<int16_t>(&s16, &g, 3, 32000, 500); // the third line wraps to -32536
    EXPECT_EQ(g.minY, -32536);
    // This is the second line, 32000 + 500. The third would be at 33000 but for the wrap, and
    // becomes the minimum.
    EXPECT_EQ(g.maxY, 32500);

    gy::StrokeStore<int32_t> s32{};
    g = gy::initialGeometry();
    // The second line is one past INT32_MAX and has to wrap to INT32_MIN, with no wider type used
    // on the way.
    gy::setLineGuides<int32_t>(&s32, &g, 2, INT32_MAX, 1);
    EXPECT_EQ(g.minY, INT32_MIN);
    EXPECT_EQ(g.maxY, INT32_MAX);

    gy::StrokeStore<float> sf{};
    g = gy::initialGeometry();
    gy::setLineGuides(&sf, &g, 3u, 0.1f, 0.2f);
    // The expected value repeats the same operations in float, since rounding depends on them;
    // working in double would give a slightly different sum.
    EXPECT_EQ(g.maxY, static_cast<double>(2.0f * 0.2f + 0.1f)); // in float, then widened

    // A count as large as a u32 holds stores as given; only the first lines reach the geometry.
    g = gy::initialGeometry();
    // With y = 0 and a pitch of 1, line i lies at i, so the largest y shows how many lines were
    // added. The cap also keeps a huge count from turning into a loop of four billion steps.
    gy::setLineGuides<int32_t>(&s32, &g, UINT32_MAX, 0, 1);
    EXPECT_EQ(s32.lineCount, UINT32_MAX);
    EXPECT_EQ(g.maxY, double(gy::kMaxAccumulatedGuideLines - 1));
}

TEST_F(GuideTest, BoxGuides) {
    gy::StrokeStore<float> s{};
    GyInputGeometry g = gy::initialGeometry();
    ASSERT_TRUE(gy::setBoxGuide(ctx, &s, &g, gy::BoxGuideRule::Positive, 10.f, 20.f, 30.f, 40.f));
    ASSERT_TRUE(gy::setBoxGuide(ctx, &s, &g, gy::BoxGuideRule::Positive, 0.f, 0.f, 5.f, 5.f));
    EXPECT_EQ(s.boxX, 0);
    EXPECT_EQ(s.boxWidth, 5);
    // The first box adds (10, 20) and (40, 60), the second (0, 0) and (5, 5). The store keeps only
    // the newer box, but the extent only grows and the first point stays at (10, 20).
    expectExtent(g, {10, 20, 0, 40, 0, 60}); // the first box's corners stay in the extent

    // Flat inputs take a negative size; structured ones refuse it and keep the box they had.
    gy::StrokeStore<float> flat{};
    GyInputGeometry gf = gy::initialGeometry();
    ASSERT_TRUE(gy::setBoxGuide(ctx, &flat, &gf, gy::BoxGuideRule::NonZero, 0.f, 0.f, -5.f, -5.f));
    expectExtent(gf, {0, 0, -5, 0, -5, 0});
    GyInputGeometry before = g;
    struct {
        gy::BoxGuideRule rule;
        float w, h;
    } const refused[] = {{gy::BoxGuideRule::Positive, -5, -5},
                         {gy::BoxGuideRule::Positive, 0, 3},
                         {gy::BoxGuideRule::NonZero, 3, 0},
                         {gy::BoxGuideRule::NonZero, 0, 0}};
    // One side of zero is enough for either rule to refuse. A refusal must leave both the stored
    // box and the extent as they were, hence the checks after the error code.
    for (const auto& r : refused) {
        gy::clearError(ctx);
        EXPECT_FALSE(gy::setBoxGuide(ctx, &s, &g, r.rule, 1.f, 1.f, r.w, r.h));
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
        EXPECT_EQ(s.boxWidth, 5);
        EXPECT_EQ(g.maxY, before.maxY);
    }

    // int16 corners are exact sums, not wrapped ones.
    gy::StrokeStore<int16_t> s16{};
    GyInputGeometry g16 = gy::initialGeometry();
    ASSERT_TRUE(
        gy::setBoxGuide<int16_t>(ctx, &s16, &g16, gy::BoxGuideRule::Positive, 32000, 0, 1000, 10));
    // 32000 + 1000 is past the int16 maximum of 32767. Line positions would wrap here; a box
    // corner must not.
    EXPECT_EQ(g16.maxX, 33000);
    expectCountersAtBaseline();
}

} // namespace
