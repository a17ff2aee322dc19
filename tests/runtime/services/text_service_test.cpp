// TextService: integer and float text at their limits, the layout and precision reduction of
// formatDouble, an exact randomized round trip at precision 17, the string helpers, the edit
// distance, and readLine over every kind of stream with every flag and line end.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "glyphora/gy_text_io.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/text_reader.h"
#include "runtime/text/byte_buffer.h"
#include "tests/support/context_fixture.h"

namespace {

class TextServiceTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    // Fetches the table from the context at each call, so the tests use what a caller would get.
    const GyTextServiceApi* text() { return gy::texts(ctx); }

    // formatDouble into a buffer of `size` bytes followed by guard bytes; the answer in *length.
    std::string formatDouble(double v, int32_t precision, size_t size = 64,
                             uint32_t* length = nullptr) {
        // The '#' fill serves two purposes: bytes after `size` reveal an overrun, and a leading
        // '#' reveals that nothing was written, since no number text starts with it.
        std::vector<char> buffer(size + 4, '#');
        uint32_t n = text()->formatDouble(ctx, v, buffer.data(), size, precision);
        if (length) *length = n;
        EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
        // With size 0 the first byte is already a guard byte, and there is no terminated string to
        // return.
        if (size == 0) return "<untouched>";
        // An empty string has a NUL here instead, so callers can tell "wrote an empty string" from
        // "wrote nothing".
        if (buffer[0] == '#') return "<untouched>";
        return buffer.data();
    }
};

TEST_F(TextServiceTest, ServiceSlotHoldsTheTextTable) {
    EXPECT_EQ(text(), &gy::kTextService);
    EXPECT_EQ(gy::registry(ctx)->versionOf(ctx, GY_TYPE_TextService), 0x01010000u);
}

// ---- Integers ----

TEST_F(TextServiceTest, Int32TextAtItsLimits) {
    // `consumed` counts the sign as well as the digits. Rows with ok = false leave value and
    // consumed at 0, and the loop ignores them. Unsigned parsing refuses any sign, even on "-0",
    // and stores the 32 bits as they are, so 4294967295 comes back as -1. The row
    // 18446744073709551621 is 2^64 + 5, which a wrapping 64-bit accumulator would take for 5.
    struct Case {
        const char* text;
        uint32_t flags;
        uint32_t radix;
        bool ok;
        int32_t value;
        int consumed;
    } const cases[] = {
        {"2147483647", 0, 10, true, INT32_MAX, 10},
        {"2147483648", 0, 10, false, 0, 0},
        {"-2147483648", 0, 10, true, INT32_MIN, 11},
        {"-2147483649", 0, 10, false, 0, 0},
        {"4294967295", GY_PARSE_UNSIGNED, 10, true, -1, 10},
        {"4294967296", GY_PARSE_UNSIGNED, 10, false, 0, 0},
        {"+1", GY_PARSE_UNSIGNED, 10, false, 0, 0},
        {"-0", GY_PARSE_UNSIGNED, 10, false, 0, 0},
        {"+17", 0, 10, true, 17, 3},
        // 2^32 + 5 must not wrap into range.
        {"4294967301", GY_PARSE_UNSIGNED, 10, false, 0, 0},
        {"18446744073709551621", 0, 10, false, 0, 0},
        {"7fffffff", 0, 16, true, INT32_MAX, 8},
        {"80000000", 0, 16, false, 0, 0},
        {"FFFFFFFF", GY_PARSE_UNSIGNED, 16, true, -1, 8},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a store on the failure path shows up.
        int32_t v = 12345;
        const char* r = text()->parseInt32(ctx, c.text, nullptr, c.flags, c.radix, &v);
        EXPECT_EQ(r != nullptr, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            // The parser returns a pointer to the first character it did not use, which is how
            // callers go on from there.
            EXPECT_EQ(r - c.text, c.consumed) << c.text;
        } else {
            EXPECT_EQ(v, 12345) << "a failed parse stores nothing: " << c.text;
        }
    }
}

TEST_F(TextServiceTest, Int64TextAtItsLimitsAndInEveryRadix) {
    // The expected value is held as raw 64-bit data so that one field serves signed and unsigned
    // rows; INT64_MIN is written as 1 << 63. A digit 0 to 9 is accepted whatever the radix, so
    // "19" at radix 2 is 1 * 2 + 9 = 11. Letters must be below the radix: "ab" at radix 11 takes a
    // = 10 and stops at b. A parse that finds no digit fails, while one that stops after some
    // digits succeeds and reports how far it got.
    struct Case {
        const char* text;
        uint32_t flags;
        uint32_t radix;
        bool ok;
        uint64_t bits;
        int consumed;
    } const cases[] = {
        {"9223372036854775807", 0, 10, true, uint64_t{INT64_MAX}, 19},
        {"9223372036854775808", 0, 10, false, 0, 0},
        {"-9223372036854775808", 0, 10, true, uint64_t{1} << 63, 20},
        {"-9223372036854775809", 0, 10, false, 0, 0},
        // What formatUInt64 prints, parseInt64 reads back.
        {"18446744073709551615", GY_PARSE_UNSIGNED, 10, true, UINT64_MAX, 20},
        {"18446744073709551616", GY_PARSE_UNSIGNED, 10, false, 0, 0},
        {"18446744073709551621", GY_PARSE_UNSIGNED, 10, false, 0, 0},
        {"99999999999999999999999999", 0, 10, false, 0, 0},
        {"1111111111111111111111111111111111111111111111111111111111111111", GY_PARSE_UNSIGNED,
         2, true, UINT64_MAX, 64},
        {"10000000000000000000000000000000000000000000000000000000000000000",
         GY_PARSE_UNSIGNED, 2, false, 0, 0},
        // Decimal digits count at any radix, with their decimal value.
        {"19", 0, 2, true, 11, 2},
        {"9", 0, 2, true, 9, 1},
        {"12", 0, 2, true, 4, 2},
        {"fF", 0, 16, true, 255, 2},
        {"zz", 0, 16, false, 0, 0},
        {"g", 0, 16, false, 0, 0},
        {"7a", 0, 10, true, 7, 1},
        {"ab", 0, 11, true, 10, 1},           // b lies beyond radix 11's last digit
        {"0x10", 0, 16, true, 0, 1},          // no "0x" prefix
        {"  42", 0, 10, false, 0, 0},
        {"  42", GY_PARSE_SKIP_SPACE, 10, true, 42, 4},
        {"\t\n\v\f\r 7", GY_PARSE_SKIP_SPACE, 10, true, 7, 7},
        {"-", 0, 10, false, 0, 0},
        {"", 0, 10, false, 0, 0},
        {"- 1", 0, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t v = 12345;
        const char* r = text()->parseInt64(ctx, c.text, nullptr, c.flags, c.radix, &v);
        EXPECT_EQ(r != nullptr, c.ok) << c.text << " radix " << c.radix;
        if (!c.ok) continue;
        EXPECT_EQ(static_cast<uint64_t>(v), c.bits) << c.text;
        EXPECT_EQ(r - c.text, c.consumed) << c.text;
    }
}

TEST_F(TextServiceTest, IntegerParsersHonourTheEndAndRefuseBadRadixes) {
    const char* s = "12345";
    int64_t v = 0;
    // A null end means the text runs to its NUL; a real end stops the parse even when more digits
    // follow.
    EXPECT_EQ(text()->parseInt64(ctx, s, s + 3, 0, 10, &v), s + 3);
    EXPECT_EQ(v, 123);
    // An empty range has no digit and fails like an empty string.
    EXPECT_EQ(text()->parseInt64(ctx, s, s, 0, 10, &v), nullptr);
    const char* spaces = "   ";
    // Skipping spaces must stop at the end as well. Here it uses up the whole range and leaves no
    // digit.
    EXPECT_EQ(text()->parseInt64(ctx, spaces, spaces + 3, GY_PARSE_SKIP_SPACE, 10, &v), nullptr);
    // The accepted range is 2 to 16, so these are values just outside it and further off. The
    // error is cleared in each pass so that the code read afterwards belongs to this radix.
    for (uint32_t radix : {0u, 1u, 17u, 36u}) {
        gy::clearError(ctx);
        EXPECT_EQ(text()->parseInt64(ctx, s, nullptr, 0, radix, &v), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    }
}

TEST_F(TextServiceTest, IntegerFormatters) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // The result is the length without the NUL, whether or not the text fits. "ff" needs 3 bytes:
    // size 3 succeeds, while size 2 still answers 2 but leaves the buffer alone. A caller
    // therefore detects truncation by comparing the result with the size.
    EXPECT_EQ(text()->formatUInt64(ctx, 255, buffer, 3, 16), 2u);
    EXPECT_STREQ(buffer, "ff");
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(text()->formatUInt64(ctx, 255, buffer, 2, 16), 2u);
    EXPECT_EQ(buffer[0], '#') << "no room for the NUL: nothing written";
    EXPECT_EQ(text()->formatUInt64(ctx, 0, buffer, sizeof buffer, 2), 1u);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(text()->formatUInt64(ctx, 5, buffer, sizeof buffer, 2), 3u);
    EXPECT_STREQ(buffer, "101");
    EXPECT_EQ(text()->formatUInt64(ctx, UINT64_MAX, buffer, sizeof buffer, 10), 20u);
    EXPECT_STREQ(buffer, "18446744073709551615");
    // A null buffer of size 0 is a pure length query; 64 binary digits is the longest text an
    // unsigned value can give.
    EXPECT_EQ(text()->formatUInt64(ctx, UINT64_MAX, nullptr, 0, 2), 64u);
    gy::clearError(ctx);
    EXPECT_EQ(text()->formatUInt64(ctx, 1, buffer, sizeof buffer, 17), 0u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);

    EXPECT_EQ(text()->formatInt64(ctx, INT64_MIN, buffer, sizeof buffer), 20u);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    EXPECT_EQ(text()->formatInt64(ctx, -7, buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "-7");
    std::memset(buffer, '#', sizeof buffer);
    // INT64_MAX has 19 digits and needs 20 bytes, so a 19-byte buffer misses by the NUL alone.
    EXPECT_EQ(text()->formatInt64(ctx, INT64_MAX, buffer, 19), 19u);
    EXPECT_EQ(buffer[0], '#');

    // Every 64-bit value reads back, signed and unsigned.
    std::mt19937_64 random(21);
    for (int i = 0; i < 2000; ++i) {
        // A random shift of 0 to 63 varies the magnitude, so short numbers are tried as well as
        // 20-digit ones. Without it, nearly all values would be close to full length.
        uint64_t u = random() >> (random() % 64);
        int64_t back = 0;
        text()->formatUInt64(ctx, u, buffer, sizeof buffer, 10);
        ASSERT_NE(text()->parseInt64(ctx, buffer, nullptr, GY_PARSE_UNSIGNED, 10, &back), nullptr);
        ASSERT_EQ(static_cast<uint64_t>(back), u);
        // The same bits go through the signed pair too; values with the top bit set are negative
        // here.
        text()->formatInt64(ctx, static_cast<int64_t>(u), buffer, sizeof buffer);
        ASSERT_NE(text()->parseInt64(ctx, buffer, nullptr, 0, 10, &back), nullptr);
        ASSERT_EQ(back, static_cast<int64_t>(u));
    }
}

// ---- Floating point ----

TEST_F(TextServiceTest, DoubleTextForms) {
    const double inf = std::numeric_limits<double>::infinity();
    // An exponent mark at the very end of the text fails the whole parse, but one followed by
    // something else is consumed and counts as exponent 0: "2ex" gives 2 with 2 characters used.
    // Range is judged on the combined value, so "0.0001e312" is 1e308 and not infinity. Exponents
    // too long for an integer still give infinity, or 0 when the digits are zero. Names such as
    // "inf" are refused, and "0x1p3" stops after its 0.
    struct Case {
        const char* text;
        uint32_t flags;
        bool ok;
        double value;
        int consumed;
    } const cases[] = {
        {"1.5e", 0, false, 0, 0},        // an "e" that ends the text
        {"2e3x", 0, true, 2000, 3},
        {".", 0, false, 0, 0},
        {"", 0, false, 0, 0},
        {"-", 0, false, 0, 0},
        {"e5", 0, false, 0, 0},
        {".5", 0, true, 0.5, 2},
        {"5.", 0, true, 5, 2},
        {"+1.25", 0, true, 1.25, 5},
        {"+1.25", GY_PARSE_UNSIGNED, false, 0, 0},
        {"2ex", 0, true, 2, 2},          // an exponent without digits counts as 0
        {"2e+", 0, true, 2, 3},
        {"2E-2", 0, true, 0.02, 4},
        {"0.1", 0, true, 0.1, 3},
        {"123456789012345678901234567890", 0, true, 1.2345678901234568e29, 30},
        {"0.000000000000000000000000000001", 0, true, 1e-30, 32},
        {"1e400", 0, true, inf, 5},
        {"-1e400", 0, true, -inf, 6},
        {"0.0001e312", 0, true, 1e308, 10},
        {"1e-400", 0, true, 0, 6},
        {"4.9406564584124654e-324", 0, true, 4.9406564584124654e-324, 23},
        {"1.7976931348623157e308", 0, true, DBL_MAX, 22},
        {"1e99999999999999999999", 0, true, inf, 22},
        {"0e99999999999999999999", 0, true, 0, 22},
        {"inf", 0, false, 0, 0},
        {"NaN", 0, false, 0, 0},
        {"0x1p3", 0, true, 0, 1},
        {"  3.5", 0, false, 0, 0},
        {"  3.5", GY_PARSE_SKIP_SPACE, true, 3.5, 5},
        {"1,5", 0, true, 1, 1},
    };
    for (const Case& c : cases) {
        // A marker value for the failing rows, which must leave the output alone.
        double v = -123;
        const char* r = text()->parseDouble(ctx, c.text, nullptr, c.flags, &v);
        EXPECT_EQ(r != nullptr, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(v, -123) << c.text;
            continue;
        }
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(r - c.text, c.consumed) << c.text;
    }
    double v = 1;
    ASSERT_NE(text()->parseDouble(ctx, "-0", nullptr, 0, &v), nullptr);
    // Minus zero compares equal to zero, so the sign bit has to be tested by itself.
    EXPECT_TRUE(v == 0 && std::signbit(v));
    // An end inside the number: "1e" of "1e5" ends the text at its "e".
    const char* s = "1e5";
    EXPECT_EQ(text()->parseDouble(ctx, s, s + 2, 0, &v), nullptr);
    EXPECT_EQ(text()->parseDouble(ctx, s, s + 1, 0, &v), s + 1);
    // The variable held -0 before, so this 1 comes from the successful parse and not from the
    // failed one above.
    EXPECT_EQ(v, 1);
}

TEST_F(TextServiceTest, FloatTextIsRoundedInSinglePrecision) {
    float f = 0;
    ASSERT_NE(text()->parseFloat(ctx, "0.1", nullptr, 0, &f), nullptr);
    EXPECT_EQ(f, 0.1f);
    ASSERT_NE(text()->parseFloat(ctx, "3.4028235e38", nullptr, 0, &f), nullptr);
    // The text is slightly above the exact value of FLT_MAX but nearer to it than to the overflow
    // limit, so it must round down to FLT_MAX and not become infinity.
    EXPECT_EQ(f, FLT_MAX);
    ASSERT_NE(text()->parseFloat(ctx, "1e39", nullptr, 0, &f), nullptr);
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
    // The smallest positive float is about 1.4e-45, so this underflows to zero and the parse still
    // succeeds.
    ASSERT_NE(text()->parseFloat(ctx, "1e-50", nullptr, 0, &f), nullptr);
    EXPECT_EQ(f, 0.0f);
    // The rule about an "e" that ends the text holds for floats too.
    EXPECT_EQ(text()->parseFloat(ctx, "1.5e", nullptr, 0, &f), nullptr);
}

TEST_F(TextServiceTest, FormatDoubleLayout) {
    // Precision counts significant digits, not decimals: 123.456789 at 4 is "123.5". Trailing
    // zeros are dropped. Small values stay positional down to 0.001234 and switch to an exponent
    // at 0.0001234. On the large side 123456 is positional and 1000000 becomes "1e6", yet a
    // 17-digit integer is written out when its digits reach the point without padding zeros. The
    // layout is chosen after rounding, so 9.5e6 at one digit becomes "1e7".
    struct Case {
        double value;
        int32_t precision;
        const char* text;
    } const cases[] = {
        {0, 10, "0"},
        {100, 10, "100"},
        {1234500, 10, "1.2345e6"},
        {0.001234, 10, "0.001234"},
        {0.0001234, 10, "1.234e-4"},
        {123456, 10, "123456"},
        {1000000, 10, "1e6"},
        {-2.5, 10, "-2.5"},
        {-0.0, 10, "-0"},
        {123.456789, 4, "123.5"},
        {0.5, 10, "0.5"},
        {9.5, 1, "10"},              // rounding carries into a new digit
        {9.5e6, 1, "1e7"},
        {0.1, 17, "0.10000000000000001"},
        {1e21, 17, "1e21"},
        {123456789012345678.0, 17, "1.2345678901234568e17"},
        {12345678901234567.0, 17, "12345678901234568"}, // all digits before the point
        {1.5, 0, "2"},                // at least one digit
        {1.5, -3, "2"},
        {5e-324, 17, "4.9406564584124654e-324"},
        {DBL_MAX, 17, "1.7976931348623157e308"},
        {1.0 / 3, 3, "0.333"},
        {2.0 / 3, 3, "0.667"},
        {std::numeric_limits<double>::infinity(), 10, "Infinity"},
        {-std::numeric_limits<double>::infinity(), 10, "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), 10, "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), 10, "-NaN"},
    };
    for (const Case& c : cases) {
        uint32_t length = 0;
        EXPECT_EQ(formatDouble(c.value, c.precision, 64, &length), c.text) << c.value;
        // When the text fits, the returned length must agree with the NUL that was written.
        EXPECT_EQ(length, std::strlen(c.text)) << c.value;
    }
}

TEST_F(TextServiceTest, FormatDoubleReducesPrecisionToFit) {
    // When the text and its NUL do not fit, digits are given up until they do, and the returned
    // length is that of the shortened text. A result smaller than the size therefore does not
    // prove that the requested precision was kept.
    uint32_t length = 0;
    // 0.33333333333333331 needs 20 bytes: one digit less fits in 19.
    EXPECT_EQ(formatDouble(1.0 / 3, 17, 19, &length), "0.3333333333333333");
    EXPECT_EQ(length, 18u);
    // Five bytes leave room for four characters: "0.", two digits and then the NUL.
    EXPECT_EQ(formatDouble(1.0 / 3, 17, 5, &length), "0.33");
    EXPECT_EQ(length, 4u);
    // An exponent form that fits no precision: an empty string, the last length needed.
    EXPECT_EQ(formatDouble(1e-300, 10, 6, &length), "");
    EXPECT_EQ(length, 6u);
    // One byte more than above is enough: "1e-300" has 6 characters and needs 7 bytes.
    EXPECT_EQ(formatDouble(1e-300, 10, 7, &length), "1e-300");
    // A size of 0 is never written to.
    EXPECT_EQ(formatDouble(1.5, 10, 0, &length), "<untouched>");
    EXPECT_EQ(length, 3u);
    // A null buffer is accepted with size 0, which makes the call a length query.
    EXPECT_EQ(text()->formatDouble(ctx, 1.5, nullptr, 0, 10), 3u);
    // Infinity that does not fit is not written at all.
    EXPECT_EQ(formatDouble(-std::numeric_limits<double>::infinity(), 10, 9, &length),
              "<untouched>");
    // "-Infinity" has 9 characters and needs 10 bytes. There is no precision to reduce, so unlike
    // a finite number that cannot fit, it does not even leave an empty string.
    EXPECT_EQ(length, 9u);
    // A huge precision over a small buffer ends at once.
    EXPECT_EQ(formatDouble(1.0 / 3, INT32_MAX, 10, &length), "0.3333333");
    // Two digits, "4.9e-324", would need 9 bytes, so one digit is left and 4.94 rounds to 5.
    EXPECT_EQ(formatDouble(5e-324, INT32_MAX, 8, &length), "5e-324");
    std::string exact = formatDouble(5e-324, INT32_MAX, 2000, &length);
    EXPECT_EQ(length, exact.size());
    EXPECT_EQ(exact.substr(0, 12), "4.9406564584");
    // 2^-1074 has 751 significant digits: all of them, the point and "e-324".
    EXPECT_EQ(exact.size(), 751u + 1 + 5);
    // 2^-1074 equals 5^1074 / 10^1074, and an even power of five from 5^4 on ends in 625, so the
    // tail shows that the last digits are exact and not padding.
    EXPECT_EQ(exact.substr(exact.size() - 8), "625e-324");
}

// Parsing what formatDouble writes at precision 17 gives back the same double, for every
// kind of finite double.
TEST_F(TextServiceTest, Precision17RoundTripsExactly) {
    std::mt19937_64 random(0x5EED);
    // Hand-picked borders: both zeros, the largest and smallest normals, the smallest and largest
    // subnormals, and decimals that are hard to round. 9007199254740993 is 2^53 + 1, which no
    // double holds, so the literal itself becomes 2^53.
    std::vector<double> values = {0.0,     -0.0,     DBL_MIN,  -DBL_MIN, DBL_MAX, -DBL_MAX,
                                  5e-324,  -5e-324,  DBL_MIN - 5e-324, 1.0,   0.1,     1.0 / 3,
                                  DBL_EPSILON, 9007199254740993.0, 1e23, 1e22, 2.2250738585072011e-308};
    while (values.size() < 100000) {
        uint64_t bits = random();
        // The case depends on the number of values collected. A rejected pattern leaves that
        // number unchanged, so the same kind is drawn again and the four kinds stay evenly filled.
        switch (values.size() % 4) {
        case 0: break;                                                   // any bit pattern
        // The mask keeps the sign and the 52 fraction bits and clears the exponent, which makes a
        // subnormal or a zero.
        case 1: bits &= 0x800FFFFFFFFFFFFFull; break;                    // subnormals
        // 0x7FE is the highest exponent field of a finite double; 0x7FF would mean infinity or
        // NaN.
        case 2: bits = (bits & 0x800FFFFFFFFFFFFFull) | (0x7FEull << 52); break; // the top binade
        // The exponent field is the bias 0x3FF plus -32 to 31, so magnitudes run from 2^-32 to
        // just under 2^32. Uniform bit patterns seldom fall in this everyday range.
        case 3: bits = (bits & 0x800FFFFFFFFFFFFFull) | ((0x3FFull + random() % 64 - 32) << 52); break;
        }
        double v = std::bit_cast<double>(bits);
        // Infinity and NaN are left out because parseDouble does not read back the names that
        // formatDouble gives them.
        if (std::isfinite(v)) values.push_back(v);
    }
    char buffer[64];
    for (double v : values) {
        uint32_t n = text()->formatDouble(ctx, v, buffer, sizeof buffer, 17);
        // Precision is reduced when the buffer is too short, which would spoil the exact round
        // trip. At 17 digits the longest text is a sign, 17 digits, a point and an exponent like
        // "e-324", 24 characters in all, so 64 bytes keep all the digits.
        ASSERT_LT(n, sizeof buffer);
        double back = 0;
        const char* end = text()->parseDouble(ctx, buffer, nullptr, 0, &back);
        ASSERT_EQ(end, buffer + n) << buffer;
        // Comparing bits instead of values tells -0 from 0.
        ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << buffer;
    }
}

TEST_F(TextServiceTest, NumbersIgnoreTheProcessLocale) {
    // A null name only queries the locale. The returned string may be overwritten by a later
    // setlocale, so it is copied before the loop below changes anything.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    const char* comma = nullptr;
    // Locale names differ between systems, so several spellings are tried and the first one
    // installed is used. A failed setlocale leaves the locale as it was, so skipping needs no
    // restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"})
        if ((comma = std::setlocale(LC_ALL, name))) break;
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char buffer[32];
    text()->formatDouble(ctx, 1.5, buffer, sizeof buffer, 10);
    double v = 0;
    const char* end = text()->parseDouble(ctx, "2.25", nullptr, 0, &v);
    // The locale belongs to the whole process, so it is restored before any check. A failing
    // ASSERT returns from the test at once and would otherwise leave the comma locale to the tests
    // after it.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(buffer, "1.5");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(v, 2.25);
}

// ---- Keywords ----

TEST_F(TextServiceTest, Keywords) {
    // The keyword list is variadic and must end with a null pointer. On success the index gives
    // the position in that list and the result points just past the match.
    uint32_t index = 99;
    const char* s = "TRUE";
    EXPECT_EQ(text()->matchKeyword(ctx, s, nullptr, GY_PARSE_NO_CASE, &index, "false", "true",
                                   nullptr),
              s + 4);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(text()->matchKeyword(ctx, s, nullptr, 0, &index, "false", "true", nullptr), nullptr);
    // The first keyword matched completely wins, even when the text goes on.
    s = "abcd";
    // "abx" fails on its third character, then "ab" matches and is taken before the longer "abc"
    // is looked at. Keywords that are prefixes of others therefore belong after them in the list.
    EXPECT_EQ(text()->matchKeyword(ctx, s, nullptr, 0, &index, "abx", "ab", "abc", nullptr), s + 2);
    EXPECT_EQ(index, 1u);
    // An empty keyword matches anything and consumes nothing, so it hides the keywords that follow
    // it.
    EXPECT_EQ(text()->matchKeyword(ctx, s, nullptr, 0, &index, "", "abc", nullptr), s);
    EXPECT_EQ(index, 0u);
    // The end bounds the match.
    EXPECT_EQ(text()->matchKeyword(ctx, s, s + 2, 0, &index, "abc", nullptr), nullptr);
    s = "  yes";
    EXPECT_EQ(text()->matchKeyword(ctx, s, nullptr, GY_PARSE_SKIP_SPACE, &index, "no", "yes",
                                   nullptr),
              s + 5);

    // 7 is neither of the two results, so it shows whether the parser stored anything.
    uint8_t b = 7;
    s = " True!";
    // One skipped space and four letters make 5; the "!" after the word does not prevent the
    // match.
    EXPECT_EQ(text()->parseBool(ctx, s, nullptr, GY_PARSE_SKIP_SPACE | GY_PARSE_NO_CASE, &b), s + 5);
    EXPECT_EQ(b, 1);
    EXPECT_NE(text()->parseBool(ctx, "false", nullptr, 0, &b), nullptr);
    EXPECT_EQ(b, 0);
    b = 7;
    EXPECT_EQ(text()->parseBool(ctx, "yes", nullptr, 0, &b), nullptr);
    EXPECT_EQ(b, 7);
}

// ---- C strings ----

TEST_F(TextServiceTest, StringHelpers) {
    EXPECT_EQ(text()->textLength(ctx, "hello"), 5u);
    const char* s = "hello world";
    EXPECT_EQ(text()->textFindChar(ctx, s, 'o'), s + 4);
    EXPECT_EQ(text()->textFindChar(ctx, s, 'z'), nullptr);
    // Looking for 0 finds the terminator, as strchr does, so the result is the end of the string
    // and not null.
    EXPECT_EQ(text()->textFindChar(ctx, s, 0), s + 11);
    EXPECT_EQ(text()->textFindText(ctx, s, "wor"), s + 6);
    EXPECT_EQ(text()->textFindText(ctx, s, "word"), nullptr);
    // This comparison answers exactly -1, 0 or 1, while the length-limited one below is checked by
    // sign alone.
    EXPECT_EQ(text()->textCompare(ctx, "abc", "abd"), -1);
    EXPECT_EQ(text()->textCompare(ctx, "abc", "abc"), 0);
    EXPECT_EQ(text()->textCompare(ctx, "\x80", "a"), 1) << "bytes compare unsigned";
    EXPECT_EQ(text()->textCompare(ctx, "ab", "abc"), -1);
    EXPECT_EQ(text()->textCompareN(ctx, "abcx", "abcy", 3), 0);
    EXPECT_LT(text()->textCompareN(ctx, "abcx", "abcy", 4), 0);
    EXPECT_GT(text()->textCompareN(ctx, "\xff", "a", 1), 0);
    // A limit beyond the strings is harmless, as equal strings end the comparison at their NUL.
    EXPECT_EQ(text()->textCompareN(ctx, "ab", "ab", 10), 0);

    // Trimming works in place: it writes a NUL after the last kept character and returns a pointer
    // into the same array. The input must be writable, hence arrays here and not literals, and the
    // result must not be freed as a block of its own.
    char trimmed[] = " \t x y \r\n";
    char* t = text()->textTrim(ctx, trimmed);
    EXPECT_STREQ(t, "x y");
    EXPECT_EQ(t, trimmed + 3);
    char blank[] = " \t ";
    EXPECT_STREQ(text()->textTrim(ctx, blank), "");
    char tail[] = " a \v";
    // With the end alone trimmed, the returned pointer is the start of the input and the leading
    // space stays.
    EXPECT_EQ(text()->textTrimEnd(ctx, tail), tail);
    EXPECT_STREQ(tail, " a");
    s = " \f x";
    EXPECT_EQ(text()->textSkipSpace(ctx, s), s + 3);
    // The bound stops the skip even in the middle of whitespace; a null bound behaves like the
    // unbounded call.
    EXPECT_EQ(text()->textSkipSpaceTo(ctx, s, s + 2), s + 2);
    EXPECT_EQ(text()->textSkipSpaceTo(ctx, s, nullptr), s + 3);

    s = "prefix.suffix";
    EXPECT_TRUE(text()->textStartsWith(ctx, s, nullptr, "pre", nullptr));
    EXPECT_TRUE(text()->textStartsWith(ctx, s, nullptr, "", nullptr));
    // A range of two characters cannot hold a three-character prefix, even though the memory
    // behind it would match.
    EXPECT_FALSE(text()->textStartsWith(ctx, s, s + 2, "pre", nullptr));
    const char* p = "prez";
    // The prefix has an end of its own: with p + 3 just "pre" is compared, and the z plays no
    // part.
    EXPECT_TRUE(text()->textStartsWith(ctx, s, nullptr, p, p + 3));
    EXPECT_FALSE(text()->textStartsWith(ctx, "pr", nullptr, "pre", nullptr));
    EXPECT_TRUE(text()->textEndsWith(ctx, s, nullptr, "suffix", nullptr));
    // With the end at s + 6 the text is "prefix", so the suffix is looked for there and not at the
    // NUL.
    EXPECT_TRUE(text()->textEndsWith(ctx, s, s + 6, "fix", nullptr));
    EXPECT_FALSE(text()->textEndsWith(ctx, "fix", nullptr, "suffix", nullptr));
    EXPECT_TRUE(text()->textEndsWith(ctx, s, nullptr, "", nullptr));
}

TEST_F(TextServiceTest, CopiesComeFromTheContext) {
    const char* s = "duplicate me";
    // The copy covers the range up to the end pointer and gets its own NUL. It belongs to the
    // caller, who releases it through the same context.
    char* d = text()->textDuplicate(ctx, s, s + 9);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "duplicate");
    gy::contextFree(ctx, d);
    d = text()->textDuplicate(ctx, s, nullptr);
    EXPECT_STREQ(d, s);
    gy::contextFree(ctx, d);

    char* c = text()->textConcat(ctx, "a", "bc", "", "def", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "abcdef");
    gy::contextFree(ctx, c);
    // With no strings the result is still an allocated empty string, so null is left to mean
    // failure and the caller must free this one too.
    c = text()->textConcat(ctx, nullptr);
    EXPECT_STREQ(c, "");
    gy::contextFree(ctx, c);
    // Twenty strings are taken; the 21st and later are ignored.
    c = text()->textConcat(ctx, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c",
                           "d", "e", "f", "g", "h", "i", "j", "k", "l", nullptr);
    EXPECT_STREQ(c, "0123456789abcdefghij");
    gy::contextFree(ctx, c);

    for (int which = 0; which < 2; ++which) {
        // Makes the first allocation fail. Both functions must then answer null and set the error,
        // which was cleared beforehand so that an older code cannot pass for it.
        gytest::TestAllocator::failAt(1);
        gy::clearError(ctx);
        char* r = which ? text()->textConcat(ctx, "x", "y", nullptr)
                        : text()->textDuplicate(ctx, s, nullptr);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
        // The failure has to be switched off before the next pass and before any later code that
        // allocates.
        gytest::TestAllocator::reset();
    }
}

TEST_F(TextServiceTest, AsciiCase) {
    // Seven characters and a NUL fill this exactly, so the first call is also the tightest fit
    // that succeeds.
    char out[8];
    const char* s = "MiXeD 1";
    EXPECT_EQ(text()->asciiToLower(ctx, s, nullptr, out, sizeof out), 7);
    EXPECT_STREQ(out, "mixed 1");
    // An explicit end converts part of the text; the result counts the characters without the NUL.
    EXPECT_EQ(text()->asciiToUpper(ctx, s, s + 3, out, sizeof out), 3);
    EXPECT_STREQ(out, "MIX");
    EXPECT_EQ(text()->asciiToUpper(ctx, "\xe9z", nullptr, out, sizeof out), 2);
    EXPECT_STREQ(out, "\xe9Z") << "only ASCII letters change";
    // The copy and its NUL must fit.
    EXPECT_EQ(text()->asciiToLower(ctx, s, nullptr, out, 7), -1);
    EXPECT_STREQ(out, "") << "no unterminated partial copy";
    EXPECT_EQ(text()->asciiToLower(ctx, s, s + 7, out, 7), -1);
    // Six characters and the NUL fit in 7 bytes, where seven characters did not.
    EXPECT_EQ(text()->asciiToLower(ctx, s, s + 6, out, 7), 6);
    EXPECT_EQ(text()->asciiToLower(ctx, "", nullptr, out, 1), 0);
    // Even an empty result needs a byte for its NUL, so size 0 fails.
    EXPECT_EQ(text()->asciiToLower(ctx, "", nullptr, out, 0), -1);
}

TEST_F(TextServiceTest, ByteEditDistance) {
    // The distance counts single-byte insertions, deletions and replacements. "kitten" to
    // "sitting" takes three: k to s, e to i, and an added g. "flaw" to "lawn" drops the f and adds
    // an n. Some pairs appear in both orders because the result must not depend on which text
    // comes first.
    struct Case {
        const char* a;
        const char* b;
        uint32_t distance;
    } const cases[] = {
        {"kitten", "sitting", 3}, {"sitting", "kitten", 3}, {"", "abc", 3}, {"abc", "", 3},
        {"same", "same", 0},      {"flaw", "lawn", 2},      {"abc", "abd", 1}, {"a", "b", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text()->byteEditDistance(ctx, c.a, std::strlen(c.a), c.b, std::strlen(c.b)),
                  c.distance)
            << c.a << " / " << c.b;
    gytest::TestAllocator::failAt(1);
    gy::clearError(ctx);
    // Failure is reported as the largest 32-bit value. A real distance is at most the longer
    // length, here 7, so the two cannot be confused.
    EXPECT_EQ(text()->byteEditDistance(ctx, "kitten", 6, "sitting", 7), 0xFFFFFFFFu);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    gytest::TestAllocator::reset();
    // The two lengths follow the two pointers. Here "a" is compared with "ac": the common part is
    // equal, so the shorter one sorts first. The next line shows that bytes compare as unsigned.
    EXPECT_EQ(gy::compareMemory("ab", "ac", 1, 2), -1);
    EXPECT_EQ(gy::compareMemory("\x90", "\x10", 1, 1), 1);
    EXPECT_EQ(gy::compareMemory("abcd", "abcd", 2, 2), 0);
}

// ---- Lines ----

class ReadLineTest : public TextServiceTest {
protected:
    void SetUp() override {
        TextServiceTest::SetUp();
        buffer = GyByteBuffer{};
    }
    void TearDown() override {
        // The line buffer holds context memory, so it is freed before the parent teardown checks
        // the counters.
        gy::freeByteBuffer(ctx, &buffer);
        TextServiceTest::TearDown();
    }

    // Every line readLine gives over an in-place memory stream (UTF-8 decoded by a text
    // reader when `decode` is set), until it answers false.
    std::vector<std::string> lines(const std::string& input, uint32_t flags, bool decode = false,
                                   uint32_t* lineCount = nullptr) {
        gy::MemoryInputStream in;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &in, input.data(),
                                              static_cast<uint32_t>(input.size())));
        GyTextReader reader;
        // readLine takes the stream as an untyped pointer and works out its kind itself, so a byte
        // stream and a text reader can go through the same variable.
        void* stream = &in.base;
        if (decode) {
            EXPECT_TRUE(gy::initTextReader(ctx, &reader, &in.base, &gy::kUtf8Codec, 0));
            stream = &reader;
        }
        // The state starts zeroed and must be kept between calls on one stream: it carries the
        // flags, the line count and a character read too far while checking what follows a CR.
        GyLineReadState state{};
        state.flags = flags;
        std::vector<std::string> out;
        // The limit keeps a readLine that never answers false from hanging the test.
        for (int guard = 0; guard < 100; ++guard) {
            // readLine appends, so without this each result would contain the lines before it.
            buffer.length = 0;
            if (!text()->readLine(ctx, &state, stream, &buffer, &gy::kUtf8Codec)) break;
            out.emplace_back(reinterpret_cast<const char*>(buffer.data), buffer.length);
        }
        // Once the end is seen, it stays seen.
        if (state.pushedBack == -1) {
            EXPECT_FALSE(text()->readLine(ctx, &state, stream, &buffer, &gy::kUtf8Codec));
        }
        if (lineCount) *lineCount = state.lineCount;
        // The reader draws from the memory stream, so it is taken down first.
        if (decode) gy::destroyTextReaderInPlace(ctx, &reader);
        gy::destroyStreamInPlace(ctx, &in.base);
        return out;
    }

    GyByteBuffer buffer{};
};

using Lines = std::vector<std::string>;

TEST_F(ReadLineTest, EveryLineEndEndsALine) {
    // U+2028 and U+2029 exist only as decoded text; bytes give CR, LF and CR LF.
    EXPECT_EQ(lines("a\r\nb", 0), (Lines{"a", "b"}));
    // The literal is split after each escape because a hex escape takes as many hex digits as
    // follow, and the letters e and f would be read as part of it.
    EXPECT_EQ(lines("a\rb\nc\r\nd\xe2\x80\xa8" "e\xe2\x80\xa9" "f", 0, true),
              (Lines{"a", "b", "c", "d", "e", "f"}));
    // A line end closes a line and does not open another: the final LF gives no extra empty line,
    // while the doubled LF does give one in the middle.
    EXPECT_EQ(lines("a\n\nb\n", 0), (Lines{"a", "", "b"}));
    EXPECT_EQ(lines("a\r\rb", 0), (Lines{"a", "", "b"}));
    // CR LF is a single end but LF CR is two, so the CR closes a second, empty line.
    EXPECT_EQ(lines("a\n\r", 0), (Lines{"a", ""}));
    EXPECT_EQ(lines("", 0), (Lines{}));
    uint32_t count = 0;
    lines("1\r\n2\r3\n4", 0, false, &count);
    // The count is of line ends, not of returned lines: four lines come back here, and the last
    // has no end.
    EXPECT_EQ(count, 3u);
}

TEST_F(ReadLineTest, FlagsKeepSkipAndTrim) {
    // With this flag the end is copied as it was found, so CR LF stays two characters and the
    // final line shows that it had none.
    EXPECT_EQ(lines("a\r\nb\rc\nd", GY_LINE_KEEP_END), (Lines{"a\r\n", "b\r", "c\n", "d"}));
    EXPECT_EQ(lines("x\xe2\x80\xa9y", GY_LINE_KEEP_END, true), (Lines{"x\xe2\x80\xa9", "y"}));
    // Trimming comes before the test for emptiness, so the line of three spaces is skipped.
    // Without the skip flag, the next check gets it back as an empty line.
    EXPECT_EQ(lines("  x  \n   \ny", GY_LINE_TRIM_END | GY_LINE_SKIP_EMPTY),
              (Lines{"  x", "y"}));
    EXPECT_EQ(lines("  x  \n   \ny", GY_LINE_TRIM_END), (Lines{"  x", "", "y"}));
    // This flag drops leading whitespace and leaves the trailing space alone.
    EXPECT_EQ(lines(" \t x y \n", GY_LINE_SKIP_SPACE), (Lines{"x y "}));
    EXPECT_EQ(lines(" \t x y \n", GY_LINE_SKIP_SPACE | GY_LINE_TRIM_END), (Lines{"x y"}));
    EXPECT_EQ(lines("\r\n\r\n\n\ra\r\n\r\nb", GY_LINE_SKIP_EMPTY), (Lines{"a", "b"}));
    // Trimming removes the blanks in front of the line end and not the end itself, although CR and
    // LF are whitespace too.
    EXPECT_EQ(lines("a  \r\n", GY_LINE_TRIM_END | GY_LINE_KEEP_END), (Lines{"a\r\n"}));
    // U+00A0 is whitespace to readLine.
    EXPECT_EQ(lines("\xc2\xa0" "a\xc2\xa0\n", GY_LINE_SKIP_SPACE | GY_LINE_TRIM_END, true),
              (Lines{"a"}));
    // The last line's trailing whitespace goes even without a line end.
    EXPECT_EQ(lines("a \t", GY_LINE_TRIM_END), (Lines{"a"}));
    // After trimming nothing is left and no line end was seen, so this counts as the end of the
    // input and not as an empty line.
    EXPECT_EQ(lines("   ", GY_LINE_TRIM_END), (Lines{}));
}

TEST_F(ReadLineTest, BytesBecomeLatin1CodePoints) {
    // A byte stream gives one code point per byte, encoded into the buffer by its codec.
    EXPECT_EQ(lines("caf\xe9\n", 0), (Lines{"caf\xc3\xa9"}));
    EXPECT_EQ(lines("caf\xc3\xa9\n", 0, true), (Lines{"caf\xc3\xa9"}));
}

TEST_F(ReadLineTest, NulAndReadFailuresAnswerFalse) {
    // The length is given explicitly because a plain literal would stop at the NUL. The NUL makes
    // the call fail, and the "ab" read before it is not returned as a line.
    EXPECT_EQ(lines(std::string("ab\0cd\n", 6), 0), (Lines{}));
    // A NUL right after a CR ends that line; the next call gives the failure.
    EXPECT_EQ(lines(std::string("ab\r\0cd", 6), 0), (Lines{"ab"}));
    // Malformed UTF-8 under a text reader: the reader's code, not the end of the input.
    gy::MemoryInputStream in;
    const char bad[] = "ok\n\xff\xfe";
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, bad, 5));
    GyTextReader reader;
    ASSERT_TRUE(gy::initTextReader(ctx, &reader, &in.base, &gy::kUtf8Codec, 0));
    GyLineReadState state{};
    EXPECT_TRUE(text()->readLine(ctx, &state, &reader, &buffer, &gy::kUtf8Codec));
    // Cleared after the good line, so the code read below was set by the second call.
    gy::clearError(ctx);
    bool read = text()->readLine(ctx, &state, &reader, &buffer, &gy::kUtf8Codec);
    // End of input also answers false, so the error code is what tells bad data from a normal end.
    uint32_t code = gy::getError(ctx);
    EXPECT_FALSE(read);
    EXPECT_EQ(code, GY_ERROR_InvalidData);
    gy::destroyTextReaderInPlace(ctx, &reader);
    gy::destroyStreamInPlace(ctx, &in.base);
}

TEST_F(ReadLineTest, AppendsToTheBufferAndEndsWhenNothingIsLeft) {
    gy::MemoryInputStream in;
    const char data[] = "one\ntwo";
    // The length of 7 leaves out the literal's own NUL, which readLine would treat as a failure.
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, data, 7));
    GyLineReadState state{};
    ASSERT_TRUE(gy::appendBytes(ctx, &buffer, ">", 1));
    EXPECT_TRUE(text()->readLine(ctx, &state, &in.base, &buffer, &gy::kUtf8Codec));
    EXPECT_TRUE(text()->readLine(ctx, &state, &in.base, &buffer, &gy::kUtf8Codec));
    // The mark placed in front survives, and the two lines run together because their ends are
    // dropped. Callers who want separate lines must reset the length themselves.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length), ">onetwo");
    // The buffer is not empty, but this call read nothing: the input is over.
    EXPECT_FALSE(text()->readLine(ctx, &state, &in.base, &buffer, &gy::kUtf8Codec));
    EXPECT_EQ(buffer.length, 7u);
    gy::destroyStreamInPlace(ctx, &in.base);
}

TEST_F(ReadLineTest, ReadsByteStreamsAndObjectReaders) {
    GyByteStream* bytes = gy::createMemoryByteStream(ctx);
    ASSERT_NE(bytes, nullptr);
    auto* vt = static_cast<const GyByteStreamVtable*>(bytes->shared.vtable);
    ASSERT_EQ(vt->write(ctx, bytes, "first\nsecond", 12), 12u);
    // Writing leaves the position at the end, so without this seek the first read would find
    // nothing.
    ASSERT_TRUE(vt->seek(ctx, bytes, 0, GY_BYTE_STREAM_SEEK_SET));
    GyLineReadState state{};
    ASSERT_TRUE(text()->readLine(ctx, &state, bytes, &buffer, &gy::kUtf8Codec));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length), "first");
    buffer.length = 0;
    ASSERT_TRUE(text()->readLine(ctx, &state, bytes, &buffer, &gy::kUtf8Codec));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length), "second");
    // "second" has no line end and was still returned; the end of the input is reported one call
    // later.
    EXPECT_FALSE(text()->readLine(ctx, &state, bytes, &buffer, &gy::kUtf8Codec));
    gy::destroyObject(ctx, bytes);

    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, "via reader\n", 11));
    // This reader sits on top of the memory stream and must be destroyed before it, as done at the
    // end of the test.
    GyObjectReader* reader = gy::createObjectReader(ctx, &in.base);
    ASSERT_NE(reader, nullptr);
    buffer.length = 0;
    // A new stream resets the state.
    ASSERT_TRUE(text()->readLine(ctx, &state, reader, &buffer, &gy::kUtf8Codec));
    // The byte stream had already counted one line end in this state, so going on from there would
    // give 2.
    EXPECT_EQ(state.lineCount, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length),
              "via reader");
    gy::destroyObject(ctx, reader);
    gy::destroyStreamInPlace(ctx, &in.base);
}

TEST_F(ReadLineTest, RefusesWhatIsNotAnInputAndBuffersThatCannotGrow) {
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, nullptr, 0));
    GyLineReadState state{};
    gy::clearError(ctx);
    // An output stream is refused by its type, before any reading, and has an error code of its
    // own.
    EXPECT_FALSE(text()->readLine(ctx, &state, &out.base, &buffer, &gy::kUtf8Codec));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    gy::destroyStreamInPlace(ctx, &out.base);

    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, "a long line\n", 12));
    // Fails the first allocation, then the second and so on, until a pass needs fewer than n
    // allocations and succeeds. This reaches each point where readLine may run out of memory
    // without knowing how many there are.
    for (long n = 1;; ++n) {
        gytest::TestAllocator::failAt(n);
        gy::clearError(ctx);
        // A failed pass may have used up input and part of a line, so the state, the stream
        // position and the buffer length all start over.
        GyLineReadState s{};
        in.position = 0;
        buffer.length = 0;
        bool ok = text()->readLine(ctx, &s, &in.base, &buffer, &gy::kUtf8Codec);
        // Turned off before the checks, so that their own allocations are not affected.
        gytest::TestAllocator::reset();
        if (ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length),
                      "a long line");
            break;
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
        // Ends the test if readLine keeps failing, since the loop has no limit of its own.
        ASSERT_LT(n, 50);
    }
    gy::destroyStreamInPlace(ctx, &in.base);
}

} // namespace
