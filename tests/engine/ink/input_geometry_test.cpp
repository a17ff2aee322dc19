// The geometry of ink inputs: first point, box and quantum as points arrive, the transform
// computed from them, clear, and the Input type an engine registers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/ink/input.h"
#include "glyphora/glyphora.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "tests/support/ink_context_fixture.h"
#include "tests/support/ink_test_container.h"
#include "tests/support/test_allocator.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Point {
    double x, y;
};

// A row lists its points, then the state expected after the last one. The quantum is the greatest
// common divisor of the magnitudes of the nonzero finite coordinates: for (3, 4) and (6, 8) it
// goes from 3 to gcd(3, 4) = 1 and stays there.
struct AccumulateCase {
    const char* name;
    std::vector<Point> points;
    double firstX, firstY, minX, maxX, minY, maxY, quantum;
};

TEST(InputGeometry, AccumulatesFirstPointBoxAndQuantum) {
    const AccumulateCase cases[] = {
        {"two points", {{3, 4}, {6, 8}}, 3, 4, 3, 6, 4, 8, 1},
        {"a zero never touches the quantum", {{0.5, 0}, {1.5, 2}}, 0.5, 0, 0.5, 1.5, 0, 2, 0.5},
        {"negative values count by magnitude", {{-6, 9}}, -6, 9, -6, -6, 9, 9, 3},
        {"infinity widens the box, not the quantum",
         {{3, 4}, {kInf, -kInf}},
         3,
         4,
         3,
         kInf,
         -kInf,
         4,
         1},
        {"NaN is ignored", {{kNaN, kNaN}, {2, 4}}, 2, 4, 2, 2, 4, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh geometry, since the first point and the quantum depend on what
        // came before. In the NaN row the first point is (2, 4), because a NaN does not count as
        // the first value seen.
        GyInputGeometry g = gy::initialGeometry();
        for (Point p : c.points) gy::accumulatePoint(&g, p.x, p.y);
        EXPECT_EQ(g.firstX, c.firstX);
        EXPECT_EQ(g.firstY, c.firstY);
        EXPECT_EQ(g.minX, c.minX);
        EXPECT_EQ(g.maxX, c.maxX);
        EXPECT_EQ(g.minY, c.minY);
        EXPECT_EQ(g.maxY, c.maxY);
        EXPECT_EQ(g.quantum, c.quantum);
    }
}

TEST(InputGeometry, YAloneSetsOnlyFirstYAndNeedsBothForTheTranslation) {
    GyInputGeometry g = gy::initialGeometry();
    gy::accumulateY(&g, 10);
    EXPECT_EQ(g.firstX, DBL_MAX);
    EXPECT_EQ(g.firstY, 10);
    EXPECT_EQ(g.minX, DBL_MAX);
    // With normalize off the transform moves the first point to the origin. Here firstX still
    // holds DBL_MAX, its mark for no value, and using it would give an offset of about -1.8e308,
    // so the translation waits until both coordinates are known.
    gy::computeTransform(&g, false, false);
    EXPECT_EQ(g.scale, 1);
    EXPECT_EQ(g.offsetX, 0);
    EXPECT_EQ(g.offsetY, 0);
}

TEST(InputGeometry, QuantumGcd) {
    // Remainders are taken until one is 0: for (6, 9) the chain is 9 mod 6 = 3, then 6 mod 3 = 0,
    // giving 3. The operands and remainders here are exact in binary, so EXPECT_EQ can compare the
    // results.
    struct {
        double a, b, gcd;
    } const cases[] = {{3, 4, 1}, {4, 3, 1}, {0.5, 1.0, 0.5}, {6, 9, 3}, {1.5, 0.25, 0.25}};
    for (const auto& c : cases) EXPECT_EQ(gy::quantumGcd(c.a, c.b), c.gcd) << c.a << ", " << c.b;
    // Operands that would keep the remainder from ever reaching 0 never enter the loop.
    EXPECT_EQ(gy::quantumGcd(kInf, 3), 3);
    EXPECT_EQ(gy::quantumGcd(3, kInf), 3);
    EXPECT_EQ(gy::quantumGcd(kNaN, 2), 2);
    EXPECT_TRUE(std::isnan(gy::quantumGcd(kNaN, kNaN)));
    // 5e-324 stands for the smallest positive double, 2^-1074, and every finite double is a whole
    // multiple of it. The remainder is therefore 0 at once and the small operand is the result.
    EXPECT_EQ(gy::quantumGcd(DBL_MAX, 5e-324), 5e-324); // the ends of the range
}

TEST(InputGeometry, QuantumFreezesBelowFloatEpsilonAndSurvivesLoadedNonFiniteValues) {
    GyInputGeometry g = gy::initialGeometry();
    // 1e-8 is already below 2^-23, about 1.19e-7, so neither 3 nor 7 may change it.
    g.quantum = 1e-8;
    gy::accumulatePoint(&g, 3, 7);
    EXPECT_EQ(g.quantum, 1e-8);

    g = gy::initialGeometry();
    g.quantum = kInf; // as a hostile payload may hold it
    // The infinite quantum gives way to the finite values: gcd(inf, 4) = 4, then gcd(4, 6) = 2.
    gy::accumulatePoint(&g, 4, 6);
    EXPECT_EQ(g.quantum, 2);

    g = gy::initialGeometry();
    g.quantum = kNaN;
    gy::accumulatePoint(&g, 4, 6);
    EXPECT_TRUE(std::isnan(g.quantum));
    gy::computeTransform(&g, true, true); // a quantum no input builds scales nothing
    EXPECT_EQ(g.scale, 1);
}

// The quantum by the plain rule (every value through quantumGcd while above 2^-23), for
// checking the shortcut the geometry takes for power-of-two quanta.
double referenceQuantum(const std::vector<double>& values) {
    // 0 means no value yet. The first nonzero finite value sets the quantum, and later ones shrink
    // it or leave it. Once it is at or below 2^-23 the rest are ignored, so the order of the
    // values can affect the result.
    double q = 0;
    for (double v : values) {
        if (v == 0 || !std::isfinite(v)) continue;
        if (q == 0) q = std::fabs(v);
        else if (q > 1.1920928955078125e-07) q = gy::quantumGcd(q, std::fabs(v));
    }
    return q;
}

TEST(InputGeometry, QuantumShortcutAgreesWithEuclid) {
    // A fixed seed repeats the same values on each run, so a failure can be reproduced. It must
    // not be 0, because the shifts and xors would keep it at 0.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const double steps[] = {1, 0.5, 0.25, 0.125, 1.0 / 1024, 3, 0.1, 0.75, 4096};
    for (double step : steps)
        for (int run = 0; run < 50; ++run) {
            std::vector<double> values;
            GyInputGeometry g = gy::initialGeometry();
            for (int i = 0; i < 40; ++i) {
                // The cast to a signed type comes before the subtraction; in uint64_t, results
                // below 100000 would wrap to huge values. The grid runs from -100000 to 100000
                // steps, 0 included.
                double v = double(int64_t(next() % 200001) - 100000) * step;
                if (next() % 16 == 0)
                    v += std::ldexp(double(next() % 7), -int(next() % 30)); // off the grid
                values.push_back(v);
                gy::accumulateY(&g, v);
            }
            ASSERT_EQ(g.quantum, referenceQuantum(values)) << "step " << step << " run " << run;
            // The same values as a float stroke, which takes the whole-stroke test.
            std::vector<float> points;
            // The cast to float may round a value, so the reference is worked out from the floats
            // widened back to double and not from the original values.
            for (double v : values) points.push_back(float(v));
            std::vector<double> widened(points.begin(), points.end());
            GyInputGeometry gs = gy::initialGeometry();
            // The y of 0 leaves the quantum alone, so the reference needs just one extra value,
            // 0.5, at the front, where the geometry saw it.
            gy::accumulatePoint(&gs, 0.5, 0); // a power-of-two quantum to start from
            widened.insert(widened.begin(), 0.5);
            gy::accumulateStroke(&gs, points.data(), uint32_t(points.size() / 2));
            ASSERT_EQ(gs.quantum, referenceQuantum(widened))
                << "stroke, step " << step << " run " << run;
        }
}

TEST(InputGeometry, AStrokeAccumulatesAsItsPointsDoOneByOne) {
    const float points[] = {0, 0, 2.5f, -1, float(kInf), 3, float(kNaN), 7, 0.75f, 1e-30f, -4, 12};
    GyInputGeometry one = gy::initialGeometry(), all = gy::initialGeometry();
    gy::accumulatePoint(&one, 9, 9); // a geometry that already holds something
    all = one;
    for (int i = 0; i < 6; ++i) gy::accumulatePoint(&one, points[2 * i], points[2 * i + 1]);
    gy::accumulateStroke(&all, points, 6);
    EXPECT_EQ(std::memcmp(&one, &all, sizeof one), 0);
    // A tiny value against a huge power-of-two quantum: scaling underflows, and it is no multiple.
    const float tiny[] = {1e-40f, 2e-40f};
    one = all = gy::initialGeometry();
    one.quantum = all.quantum = std::ldexp(1.0, 1000);
    gy::accumulatePoint(&one, tiny[0], tiny[1]);
    gy::accumulateStroke(&all, tiny, 1);
    EXPECT_EQ(std::memcmp(&one, &all, sizeof one), 0);
    // Equality alone would also hold if both geometries had kept 2^1000, so this checks that the
    // tiny value did replace it.
    EXPECT_LT(all.quantum, 1);
    // The magnitude of -32768 does not fit in int16_t, so it has to be taken after widening.
    const int16_t shorts[] = {-32768, 32767, 6, 9};
    one = all = gy::initialGeometry();
    for (int i = 0; i < 2; ++i) gy::accumulatePoint(&one, shorts[2 * i], shorts[2 * i + 1]);
    gy::accumulateStroke(&all, shorts, 2);
    EXPECT_EQ(std::memcmp(&one, &all, sizeof one), 0);
}

struct TransformCase {
    const char* name;
    double quantum, minX, maxX, minY, maxY, firstX, firstY;
    bool useQuantum, normalize;
    double scale, offsetX, offsetY;
};

TEST(InputGeometry, ComputeTransform) {
    constexpr double M = DBL_MAX;
    // The scale is 1 / quantum, held down by 100000 and by 16000 over the longer side of the box.
    // For 100 x 20 at 0.001 that is min(1000, 160) = 160, with offsets -5 * 160 = -800 and -10 *
    // 160 = -1600. A line of height 40 gives 16000 / 40 = 400. With normalize off the scale stays
    // 1 and the offsets are the negated first point.
    const TransformCase cases[] = {
        {"new input", 0, M, -M, M, -M, M, M, true, true, 1, 0, 0},
        {"box 100 x 20 at quantum 0.001", 0.001, 5, 105, 10, 30, 5, 10, true, true, 160, -800,
         -1600},
        {"vertical line: only y limits", 0.0001, 7, 7, 0, 40, 7, 0, true, true, 400, -2800, 0},
        {"scale capped at 100000", 1e-6, M, -M, M, -M, M, M, true, true, 100000, 0, 0},
        {"quantum 0.5 over a wide box", 0.5, 0, 10, 0, 2.5, 0, 0, true, true, 2, 0, 0},
        {"normalize without quantum", 0.5, 0, 10, 0, 2.5, 0, 0, false, true, 1, 0, 0},
        {"translation to the first point", 0.5, 0, 10, 0, 2.5, 100, 200, true, false, 1, -100,
         -200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GyInputGeometry g = gy::initialGeometry();
        g.quantum = c.quantum;
        g.minX = c.minX;
        g.maxX = c.maxX;
        g.minY = c.minY;
        g.maxY = c.maxY;
        g.firstX = c.firstX;
        g.firstY = c.firstY;
        gy::computeTransform(&g, c.useQuantum, c.normalize);
        EXPECT_EQ(g.scale, c.scale);
        EXPECT_EQ(g.offsetX, c.offsetX);
        EXPECT_EQ(g.offsetY, c.offsetY);
    }
}

using InputTest = gytest::InkContextTest;

TEST_F(InputTest, ClearKeepsTheResolutionAndRaisesTheChangeCount) {
    auto* ink = gytest::newTestInk<float>(ctx);
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->input.changeCount, 0u);
    EXPECT_EQ(ink->input.geometry.scale, 1);
    ink->input.geometry.resolution = 96;
    gy::accumulatePoint(&ink->input.geometry, 3, 4);
    // This sets offsetX to -3, so the check for 0 after the reset shows that the offset was put
    // back and had not been 0 all along.
    gy::computeTransform(&ink->input.geometry, false, false);
    gy::resetInputContent(&ink->input);
    EXPECT_EQ(ink->input.changeCount, 1u);
    EXPECT_EQ(ink->input.geometry.resolution, 96);
    EXPECT_EQ(ink->input.geometry.firstX, DBL_MAX);
    EXPECT_EQ(ink->input.geometry.quantum, 0);
    EXPECT_EQ(ink->input.geometry.offsetX, 0);
    gy::destroyObject(ctx, ink);
    expectNoLeaks();
}

TEST(InputType, EveryEngineRegistersTheAbstractInput) {
    gytest::TestAllocator::reset();
    long before = gytest::TestAllocator::liveBlocks();
    gyHandle engine =
        gyCreateEngine(GY_INTERFACE_VERSION, nullptr, gytest::TestAllocator::functions());
    ASSERT_NE(engine, nullptr);
    GyRuntimeContext* ctx = GlyphoraEngine->enterEngine(engine, false);
    ASSERT_NE(ctx, nullptr);
    GyType* input = gy::getType(ctx, GY_TYPE_Input);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(gy::typeDescriptor(ctx, input)->category, uint32_t(GY_CATEGORY_AbstractClass));
    EXPECT_EQ(gy::typeDescriptor(ctx, input)->baseTypeId, GY_TYPE_SharedObject);
    EXPECT_EQ(gy::createObject(ctx, input), nullptr);
    // Input declares InputApi; its stand-in table refuses rather than faults.
    auto* declared = static_cast<const GyInputTable*>(
        gy::queryInterfaceOf(ctx, GY_TYPE_Input, GY_TYPE_InputApi));
    ASSERT_NE(declared, nullptr);
    // The refused creation above may have left an error, so it is cleared to make sure the code
    // read next comes from clear.
    gy::clearError(ctx);
    EXPECT_FALSE(declared->clear(ctx, nullptr, false));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPE_Input, GY_TYPE_FloatInkApi), nullptr);
    EXPECT_TRUE(gyDestroyEngine(engine));
    EXPECT_EQ(gytest::TestAllocator::liveBlocks(), before);
}

} // namespace
