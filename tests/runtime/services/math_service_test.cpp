/*
 * Checks the math service that the context hands out: floating-point slots against the C library,
 * and fixed-point functions against lookup tables and hand-picked inputs. Table tests recompute
 * entries from a formula, so a changed entry fails without a stored copy of the table. Function
 * tests then aim at the table edges, where shifts, bias, rounding and clamping decide which entry
 * is read. One further test walks the core type registration order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "glyphora/gy_math.h"
#include "runtime/core/context.h"
#include "runtime/core/core_types.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/math_service.h"
#include "runtime/services/math_tables.h"
#include "tests/support/context_fixture.h"

namespace {

namespace t = gy::math_tables;

class MathServiceTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    const GyMathServiceApi* math() const { return gy::mathService(ctx); }
};

TEST_F(MathServiceTest, FillsTheMathSlotAndAnswersMethodsOf) {
    ASSERT_EQ(math(), &gy::kMathService);
    EXPECT_EQ(gy::methodsOf(ctx, GY_TYPE_MathService), &gy::kMathService);
    const GyTypeDescriptor* d = gy::descriptorOf(ctx, GY_TYPE_MathService);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->category, GY_CATEGORY_InternalInterface);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_MathService), 0x01000003u);
}

// The services of this family sit in the core list at their places in its fixed order.
TEST_F(MathServiceTest, CoreListKeepsItsOrder) {
    const std::vector<int32_t> order = {0,  1,  3,  4,  5,  13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                        23, 24, 25, 26, 27, 33, 51, 59, 56, 57, 34, 36, 38, 39, 40,
                                        41, 42, 43, 48, 49, 50, 8,  10, 12, 32, 55, 58, 60, 54};
    std::vector<int32_t> seen;
    // The lambda captures nothing, so the vector reaches it through the opaque argument as void*
    // and is cast back there.
    gy::registerCoreTypes(
        ctx,
        [](GyRuntimeContext*, const void* d, void* arg) {
            static_cast<std::vector<int32_t>*>(arg)->push_back(gy::descriptorCore(d)->typeId);
            return true;
        },
        &seen);
    // The cursor moves forward through the expected order and skips ids that were not registered.
    // Seen ids 0, 3 move it from index 0 to 2; a later 1 would run it off the end and fail.
    size_t at = 0;
    for (int32_t id : seen) {
        while (at < order.size() && order[at] != id) ++at;
        ASSERT_LT(at, order.size()) << "type " << id << " out of order";
    }
    // The walk above accepts missing ids, so these four are required separately.
    for (int32_t id : {10, 12, 58, 60})
        EXPECT_NE(std::find(seen.begin(), seen.end(), id), seen.end()) << id;
}

// The C library functions, each through its own slot: a misplaced slot answers another function.
TEST_F(MathServiceTest, DoubleFunctionsAreTheCLibrarysInSlotOrder) {
    const GyMathServiceApi* m = math();
    // Exact equality is intended for these calls, as both sides should come from the same library
    // function.
    EXPECT_EQ(m->mathExp(ctx, 1.0), std::exp(1.0));
    EXPECT_EQ(m->mathLog(ctx, 10.0), std::log(10.0));
    EXPECT_TRUE(std::isnan(m->mathLog(ctx, -1.0)));
    EXPECT_EQ(m->mathSqrt(ctx, 2.0), std::sqrt(2.0));
    EXPECT_EQ(m->mathHypot(ctx, 3.0, 4.0), 5.0);
    EXPECT_EQ(m->mathFabs(ctx, -2.5), 2.5);
    EXPECT_EQ(m->mathPow(ctx, 2.0, 10.0), 1024.0);
    EXPECT_EQ(m->mathFmod(ctx, 7.0, 3.0), 1.0);
    // Swapped arguments would give 0 instead of pi/2.
    EXPECT_EQ(m->mathAtan2(ctx, 1.0, 0.0), std::atan2(1.0, 0.0)); // y first
    EXPECT_EQ(m->mathCos(ctx, 0.5), std::cos(0.5));
    EXPECT_EQ(m->mathTan(ctx, 0.5), std::tan(0.5));
}

TEST_F(MathServiceTest, ExponentialTableMatchesItsCheckValuesAndRule) {
    struct Check {
        int i;
        int32_t value;
    };
    for (Check c : {Check{13, 1}, {100, 241}, {200, 127323}, {300, 67140273}, {351, 1641499228}})
        EXPECT_EQ(t::kExp[c.i], c.value) << c.i;
    EXPECT_EQ(t::kExp[351], 0x61D74A5C);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(t::kExp[i], 0) << i;
    for (int i = 0; i < 352; ++i) {
        // For i = 13 the exponent is about 0.034, so the floor of exp is 1; for i = 12 it is about
        // -0.029 and the floor is 0, which is why the first 13 entries are zero. One unit of slack
        // absorbs rounding differences in the table.
        double rule = std::floor(std::exp(22.0 * i / 351.0 - 0.781124175));
        EXPECT_LE(std::fabs(t::kExp[i] - rule), 1.0) << i;
    }
}

TEST_F(MathServiceTest, FixedExp) {
    struct Case {
        int32_t x, shift, bias, expected;
    };
    // The index is (x + bias) >> shift, with the sum taken wider than 32 bits. INT32_MAX +
    // INT32_MAX is 4294967294, past the table; wrapped to 32 bits it would be -2 and answer 0
    // instead of the maximum.
    const Case cases[] = {
        {-5, 0, 4, 0}, // negative sum
        {INT32_MIN, 0, 0, 0},
        {100, 0, 0, 241},      // entry 100
        {100 << 3, 3, 0, 241}, // shifted to entry 100
        {90, 0, 10, 241},      // bias added before the shift
        {351, 0, 0, 1641499228},
        {352, 0, 0, GY_FIXED_EXP_MAX},               // past the table
        {INT32_MAX, 0, INT32_MAX, GY_FIXED_EXP_MAX}, // would wrap in 32 bits
        {1 << 30, 40, 0, 0},                         // a shift beyond 31 leaves entry 0
        {13, -3, 0, 1},                              // a negative shift counts as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(math()->fixedExp(ctx, c.x, c.shift, c.bias), c.expected)
            << c.x << " " << c.shift << " " << c.bias;
}

TEST_F(MathServiceTest, FixedTanhAndSigmoid) {
    for (int k = 0; k < 48; ++k)
        EXPECT_EQ(t::kTanh[k], std::floor(1024.0 * std::tanh(3.0 * k / 47.0))) << k;
    for (int k = 0; k < 127; ++k)
        EXPECT_EQ(t::kSigmoid[k], std::floor(1024.0 / (1.0 + std::exp(-8.0 * k / 127.0)))) << k;
    // The last entry departs from the rule above, which would give floor(1023.66) = 1023; full
    // scale is stored so that saturated inputs reach exactly 1024.
    EXPECT_EQ(t::kSigmoid[127], 1024);

    struct Case {
        int32_t x, shift, tanh, sigmoid;
    };
    // Both functions look up |x| >> shift and then restore the sign: tanh is negated, sigmoid
    // becomes 1024 minus the entry, so -1 gives 1024 - 528 = 496. Tanh stops at entry 47 (1018),
    // sigmoid at entry 127. The magnitude of INT32_MIN is 2^31, which does not fit in int32_t.
    const Case cases[] = {
        {0, 0, 0, 512},
        {0, 9, 0, 512},
        {1, 0, 65, 528},
        {-1, 0, -65, 1024 - 528},
        {2 << 4, 4, 130, t::kSigmoid[2]},
        {47, 0, 1018, t::kSigmoid[47]},
        {48, 0, 1018, t::kSigmoid[48]},
        {127, 0, 1018, 1024},
        {128, 0, 1018, 1024},
        {-127, 0, -1018, 0},
        {-128, 0, -1018, 0},
        {INT32_MAX, 0, 1018, 1024},
        {INT32_MIN, 0, -1018, 0},
        {INT32_MIN, 31, -65, 1024 - 528}, // |INT32_MIN| >> 31 is 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(math()->fixedTanh(ctx, c.x, c.shift), c.tanh) << c.x << " " << c.shift;
        EXPECT_EQ(math()->fixedSigmoid(ctx, c.x, c.shift), c.sigmoid) << c.x << " " << c.shift;
    }
}

TEST_F(MathServiceTest, LogTableAndFixedLog) {
    // Entry 0 has no logarithm and is checked below with its own value. Indexes under 0 answer as
    // entry 0 and those over 2048 as entry 2048.
    for (int i = 1; i <= 2048; ++i)
        EXPECT_EQ(t::kLog[i], std::trunc(8192.0 * std::log(i / 2048.0))) << i;
    struct Entry {
        int32_t i, expected;
    };
    for (Entry e : {Entry{0, -67108864},
                    {1024, -5678},
                    {2048, 0},
                    {-1, -67108864},
                    {2049, 0},
                    {INT32_MAX, 0}})
        EXPECT_EQ(math()->logTable(ctx, e.i), e.expected) << e.i;

    // Input 32768 stands for 1.0 and is divided by 16 to reach entry 2048. Tiny inputs index the
    // table directly and subtract 22713, which is 8192 * ln 16, to make up for the skipped
    // division; so 8 reads entry 8 rather than a rounded entry 0 or 1.
    const Entry cases[] = {
        {32768, 0},
        {0, GY_FIXED_LOG_ZERO},
        {-5, GY_FIXED_LOG_ZERO},
        {-17, GY_FIXED_LOG_ZERO},
        {INT32_MIN, GY_FIXED_LOG_ZERO},
        {8, t::kLog[8] - 22713},
        {1, t::kLog[1] - 22713},
        {16 * 1024, -5678},
        {16 * 1024 + 8, -5678},         // a fraction of 8/16 stays
        {16 * 1024 + 9, t::kLog[1025]}, // from 9/16 it rounds up
        {32776, 0},
        {32777, 0}, // past the table: saturates at ln 1
        {INT32_MAX, 0},
    };
    for (const Entry& c : cases) EXPECT_EQ(math()->fixedLog(ctx, c.i), c.expected) << c.i;
}

TEST_F(MathServiceTest, IntegerSquareRoot) {
    for (uint32_t i = 0; i < 16384; ++i)
        ASSERT_EQ(gy::isqrtTableEntry(i), std::lround(std::sqrt(static_cast<double>(i)))) << i;
    struct Case {
        uint32_t x, expected;
    };
    for (Case c : {Case{0, 0},
                   {16383, 128},
                   {16384, 128},
                   {65535, 256},
                   {1u << 20, 1024},
                   {UINT32_MAX, 65536}})
        EXPECT_EQ(math()->isqrtTable(ctx, c.x), c.expected) << c.x;
    // Above the table the answer is coarser, but stays within a few per cent of the root.
    for (uint64_t x = 16384; x <= UINT32_MAX; x = x * 3 + 7) {
        // At x = 16384 the root is 128, so the tolerance is 6.56; the fixed 4 matters less as x
        // grows.
        double root = std::sqrt(static_cast<double>(x));
        EXPECT_NEAR(math()->isqrtTable(ctx, static_cast<uint32_t>(x)), root, root * 0.02 + 4) << x;
    }
}

TEST_F(MathServiceTest, FastExp) {
    EXPECT_EQ(math()->fastExp(ctx, 2.0), t::kInterpolation[200]);
    // At 2.0 the result is table entry 200. Arguments outside -2 to 2 must equal std::exp exactly,
    // while those inside may differ by one part in ten thousand.
    EXPECT_EQ(math()->fastExp(ctx, 2.0), std::exp(2.0));
    EXPECT_EQ(math()->fastExp(ctx, -2.0), std::exp(-2.0));
    EXPECT_EQ(math()->fastExp(ctx, 0.0), 1.0);
    EXPECT_EQ(math()->fastExp(ctx, 2.5), std::exp(2.5));
    EXPECT_EQ(math()->fastExp(ctx, -2.0000001), std::exp(-2.0000001));
    EXPECT_TRUE(std::isnan(math()->fastExp(ctx, NAN)));
    // The repeated last entry gives an interpolation at 2.0 a valid right-hand neighbour.
    EXPECT_EQ(t::kInterpolation[201], t::kInterpolation[200]);
    for (double x = -2.0; x <= 2.0; x += 0.0137)
        EXPECT_NEAR(math()->fastExp(ctx, x), std::exp(x), std::exp(x) * 1e-4) << x;
}

} // namespace
