// The format engine: one byte-exact table of directives and their output, floating point
// against the C library's own formatting, the system's conversions (%b, %q, %p, %T, %n and the
// v form), argument widths and the bounds of widths and precisions.
#include <gtest/gtest.h>

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "runtime/charset/codec.h"
#include "runtime/text/string.h"
#include "tests/runtime/print/printer_support.h"

using gytest::PrinterTest;

namespace {

// Pairs each directive with the text it should give and the text the engine gave, so one loop can
// check a whole table. Both strings are owned copies made while the array is built, so the
// formatting calls of a table have finished, and their printers are gone, before the first
// comparison.
struct Row {
    const char* format;
    std::string expected;
    std::string actual;
};

// Takes the expected text first, although the format comes first in the struct. __VA_OPT__ drops
// the comma when a directive has no arguments, as in the "%y" row. The arguments travel through C
// varargs, so each must already have the width its directive reads; hence the int64_t casts for
// %T.
#define ROW(expected, fmt, ...) \
    Row { fmt, expected, format(fmt __VA_OPT__(, ) __VA_ARGS__) }

// The buffer must hold the longest expectation, since snprintf cuts silently: 1e300 under "%f"
// takes 301 digits, a point and 6 decimals, 308 characters in all.
std::string cFormat(const char* fmt, double value) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

#define ROWC(fmt, value) \
    Row { fmt, cFormat(fmt, value), format(fmt, value) }

// EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every failing
// row with its format.
void expectRows(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(rows[i].actual, rows[i].expected) << "format \"" << rows[i].format << '"';
}

// Expectations are written out because several differ from C: the space flag is ignored ("% d"
// gives "5"), zero fill wins over '-' ("%-05d" gives "00042") and stays on beside a precision
// ("%08.3d" gives "00000007"), and "%.f" means six decimals.
TEST_F(PrinterTest, FormatCases) {
    // Narrow lengths keep the low bits: 300 - 256 = 44 for hh, 200 - 256 = -56, and 70000 - 65536
    // = 4464 for h. %b likewise looks at the low byte, so 2 is true and 0x100 false. An integer
    // precision of 200 yields 63 digits, 62 zeros and the 1.
    const Row rows[] = {
        // Integers: flags, widths and precision.
        ROW("   42|42   |00042|00042", "%5d|%-5d|%05d|%-05d", 42, 42, 42, 42),
        ROW("+5", "%+d", 5),
        ROW("5", "% d", 5),
        ROW("  -7", "%4d", -7),
        ROW("-007", "%04d", -7),
        ROW("", "%.0d", 0),
        ROW("007", "%.3d", 7),
        ROW("00000007", "%08.3d", 7),
        ROW("44", "%hhd", 300),
        ROW("-56", "%hhd", 200),
        ROW("4464", "%hd", 70000),
        ROW("44", "%hhu", 300),
        ROW("5", "%+u", 5u),
        ROW("4294967295", "%u", -1),
        ROW("ff", "%x", 255),
        ROW("FF", "%X", 255),
        ROW("0xff", "%#x", 255),
        ROW("0XFF", "%#X", 255),
        ROW("0", "%#x", 0),
        ROW("010", "%#o", 8),
        ROW("0", "%#o", 0),
        ROW("0", "%#.0o", 0),
        ROW("", "%.0x", 0),
        ROW("D800", "%04X", 0xD800),
        ROW(" 0xff|0x0ff|0xff  |", "%#5x|%#05x|%-#6x|", 255, 255, 255),
        ROW("-9223372036854775808", "%lld", std::numeric_limits<long long>::min()),
        ROW("18446744073709551615", "%llu", std::numeric_limits<unsigned long long>::max()),
        ROW("-9223372036854775807", "%ld", -std::numeric_limits<long>::max()),
        ROW("-9223372036854775808", "%jd", std::numeric_limits<intmax_t>::min()),
        ROW("-5", "%td", ptrdiff_t(-5)),
        ROW("18446744073709551615", "%zu", std::numeric_limits<size_t>::max()),
        ROW("18446744073709551615", "%zd", std::numeric_limits<size_t>::max()),
        ROW("1777777777777777777777", "%llo", std::numeric_limits<unsigned long long>::max()),
        ROW(std::string(62, '0') + "1", "%.200d", 1),
        // Arguments for the width and precision.
        ROW("   42|42   |42   |", "%*d|%-*d|%*d|", 5, 42, 5, 42, -5, 42),
        ROW("007|7", "%.*d|%.*d", 3, 7, -1, 7),
        // Floating point; the l and L modifiers read a double all the same.
        ROW("       3.142", "%12.3f", 3.14159),
        ROW("1.500000", "%.f", 1.5),
        ROW("2.500000|2.500000", "%lf|%Lf", 2.5, 2.5),
        // Characters.
        ROW("A|  x|x  |", "%c|%3c|%-3c|", 'A', 'x', 'x'),
        ROW("\xC3\xA9", "%c", 0x1E9),
        ROW("\xE2\x82\xAC", "%lc", 0x20AC),
        ROW("    %", "%5%"),
        ROW("true", "%b", 2),
        ROW("false |", "%-6b|", 0),
        ROW("false", "%b", 0x100),
        // Strings: width and precision count code points.
        ROW("h\xC3\xA9", "%.2s", "h\xC3\xA9llo"),
        ROW("   h\xC3\xA9|h\xC3\xA9   |", "%5s|%-5s|", "h\xC3\xA9", "h\xC3\xA9"),
        ROW("", "%.0s", "abc"),
        ROW("null| null", "%s|%5s", static_cast<const char*>(nullptr),
            static_cast<const char*>(nullptr)),
        ROW("h\xC3\xA9|h", "%ls|%.1ls", u"h\u00E9", u"h\u00E9"),
        ROW("\"a\\\"b\\\\\\n\"", "%q", "a\"b\\\n"),
        ROW("  \"ab\"|\"ab\"  |", "%6q|%-6q|", "ab", "ab"),
        ROW("\"\\a\\b\\t\\v\\f\\r\x01\xC3\xA9\"", "%q", "\a\b\t\v\f\r\x01\xC3\xA9"),
        ROW("\"ab\"", "%.1q", "ab"),
        ROW("null", "%q", static_cast<const char*>(nullptr)),
        // Objects and timestamps.
        ROW("null", "%p", nullptr),
        ROW("  null", "%6p", nullptr),
        ROW("1970-01-01 00:00:00.000000", "%T", int64_t(0)),
        ROW("1969-12-31 23:59:59.999999", "%T", int64_t(-1)),
        ROW("2001-09-09 01:46:40.000000|   1970", "%T|%7.4T", int64_t(1000000000000000),
            int64_t(0)),
        // Unknown conversions and an unfinished directive.
        ROW("y", "%y"),
        ROW("ld", "%hld"),
        ROW("ab", "ab%"),
        ROW("ab", "ab%-08"),
        ROW("5d", "%*5d", 5),
        // Literal text around directives, non-ASCII included.
        ROW("x\xC3\xA9"
            "1\xE2\x82\xAC"
            "2",
            "x\xC3\xA9%d\xE2\x82\xAC%d", 1, 2),
    };
    expectRows(rows, sizeof rows / sizeof rows[0]);
}

// The expected side is computed at run time, so the spelling of infinities and signed NaNs follows
// the host's library. It also follows the process locale, which therefore has to use a decimal
// point here.
TEST_F(PrinterTest, FloatingPointMatchesTheCLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.125 at two decimals, 2.5 at none and 15.0 under "%.0e" are exact ties in binary, so these
    // rows pin down how ties round. 5e-324 and 1.7976931348623157e308 are the smallest and largest
    // positive doubles.
    const Row rows[] = {
        ROWC("%f", 1e300),
        ROWC("%100f", 1e300),
        ROWC("%.3f", -0.0005),
        ROWC("%f", -0.0),
        ROWC("%.2f", 0.125),
        ROWC("%.0f", 2.5),
        ROWC("%08.2f", -3.5),
        ROWC("%-8.2f|", 3.5),
        ROWC("%+.1f", 2.25),
        ROWC("% .1f", 2.25),
        ROWC("%e", 12345.678),
        ROWC("%.0e", 15.0),
        ROWC("%+.2E", -0.000123),
        ROWC("%g", 100000.0),
        ROWC("%g", 1e6),
        ROWC("%g", 0.0001),
        ROWC("%g", 0.00001),
        ROWC("%.0g", 0.5),
        ROWC("%.17g", 0.1),
        ROWC("%G", 1e-10),
        ROWC("%12.4g|", 3.14159265),
        ROWC("%f", 5e-324),
        ROWC("%e", 1.7976931348623157e308),
        ROWC("%.60f", 1.0 / 3.0),
        ROWC("%010f", inf),
        ROWC("%-6f|", -inf),
        ROWC("%F", inf),
        ROWC("%f", nan),
        ROWC("%+E", nan),
        ROWC("%F", -nan),
    };
    expectRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PrinterTest, WidthsAndPrecisionsAreBounded) {
    // This width does not fit in 32 bits, so it has to be limited while its digits are read, not
    // after an overflow.
    EXPECT_EQ(format("%99999999999d", 1).size(), size_t(GY_PRINTER_MAX_WIDTH));
    EXPECT_EQ(format("%*s", 1 << 30, "a").size(), size_t(GY_PRINTER_MAX_WIDTH));
    // The smallest int has no positive counterpart in int, so taking its absolute value needs
    // care. The extra 1 is the closing bar after the padded field.
    EXPECT_EQ(format("%-*s|", std::numeric_limits<int>::min(), "a").size(),
              size_t(GY_PRINTER_MAX_WIDTH) + 1);
    // A precision beyond the largest allowed prints that many decimals.
    std::string text = format("%.100000f", 1.0);
    // The limit is 160 decimals: both sides give "1." and 160 zeros.
    EXPECT_EQ(text, cFormat("%.160f", 1.0));
    EXPECT_EQ(format("%.999e", 2.0), cFormat("%.160e", 2.0));
    EXPECT_EQ(format("%.99999999999999s", "abc"), "abc");
}

TEST_F(PrinterTest, FloatingPointIgnoresTheProcessLocale) {
    // The returned name may be overwritten by the next setlocale call, so it is copied before any
    // locale is tried.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"})
        if ((comma = std::setlocale(LC_ALL, name))) break;
    // A failed setlocale leaves the locale as it was, so skipping here has nothing to restore.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    std::string text = format("%.2f %g %e", 1.5, 2.5, 3.5);
    // The locale belongs to the whole process; left changed, it would alter what cFormat returns
    // in other tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "1.50 2.5 3.500000e+00");
}

TEST_F(PrinterTest, CountDirectiveCountsWhatReachedTheSink) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    p->newlineMode = GY_NEWLINE_CRLF;
    // Starting at -1 tells a stored zero from a count that was never stored.
    int32_t first = -1, second = -1, third = -1;
    gy::printerPrintf(ctx, p, "ab\n%n", &first);
    EXPECT_EQ(first, 4) << "a, b, carriage return, line feed";
    // Counted from the start of each call; indentation counts too.
    gy::printerIndent(ctx, p);
    // The first %n gives 0 because indentation is written only when text follows. The second gives
    // 4: one space, the euro sign counted once despite its three UTF-8 bytes, and two digits.
    gy::printerPrintf(ctx, p, "%n\xE2\x82\xAC%d%n", &second, 42, &third);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 4);
    gy::printerPrintf(ctx, p, "%n", static_cast<int32_t*>(nullptr)); // no place: nothing stored
    // TearDown compares live blocks and bytes with those after SetUp, so whatever a test creates
    // must be destroyed before it ends.
    gy::destroyObject(ctx, p);
}

TEST_F(PrinterTest, ObjectDirective) {
    auto* thing = newThing(gytest::kPrintableThingType, "a\nb");
    auto* plain = newThing(gytest::kPlainThingType, "");
    // Without a width the object prints onto the printer itself, under its indentation.
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    gy::printerIndent(ctx, p);
    gy::printerPrintf(ctx, p, "[%p]", thing);
    // The line feed inside the object's own text also starts an indented line, which shows that
    // the printer's line state carries on through the object.
    EXPECT_EQ(collected(p), " [a\n b]");
    gy::destroyObject(ctx, p);
    // With a width its text is made first and padded; the precision cuts it.
    EXPECT_EQ(format("[%5p][%-5vp][%5.1p]", thing, thing, thing), "[  a\nb][a\nb  ][    a]");
    // An object that does not print itself prints its address.
    char address[32];
    std::snprintf(address, sizeof address, "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(plain));
    // The address prints unpadded even with a width of 20.
    EXPECT_EQ(format("%p|%20p", plain, plain), std::string(address) + "|" + address);
    gy::destroyObject(ctx, plain);
    gy::destroyObject(ctx, thing);
}

TEST_F(PrinterTest, StringObjectDirective) {
    GyString* utf16 = gy::newString(ctx, &gy::kUtf16LECodec);
    ASSERT_NE(utf16, nullptr);
    for (int32_t cp : {0x71, 0x22, 0x20AC}) ASSERT_TRUE(gy::stringAppendCodePoint(ctx, utf16, cp));
    // Width and precision count code points, not UTF-16 or UTF-8 bytes: the string has three, so a
    // width of 4 adds one space and a precision of 2 drops the euro sign.
    EXPECT_EQ(format("%vs|%.2vs|%vq|%4vs", utf16, utf16, utf16, utf16),
              "q\"\xE2\x82\xAC|q\"|\"q\\\"\xE2\x82\xAC\"| q\"\xE2\x82\xAC");
    EXPECT_EQ(format("%vs", static_cast<GyString*>(nullptr)), "null");
    gy::deleteString(ctx, utf16);
}

TEST_F(PrinterTest, ClientTextNeedsTheCharsetType) {
    // In a context without the Charset type the text cannot be converted and prints null.
    GyClientText text{"abc", 3};
    // Clearing first ensures that the error read at the end comes from this formatting call.
    gy::clearError(ctx);
    // Each of these directives takes two arguments, the text and a second pointer, null here.
    EXPECT_EQ(format("%!s|%!q", &text, nullptr, &text, nullptr), "null|null");
    // The failure shows only in the context's error; the output still goes on to the end of the
    // format.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
}

TEST_F(PrinterTest, LiteralRunsAndDirectivesShareTheLine) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    gy::printerIndent(ctx, p);
    gy::printerPrintf(ctx, p, "%d\n%s\n\n%c%5d", 1, "two", '3', 4);
    // The empty line gets no indentation, while the 3 that follows does, although the line feeds
    // came from literal text and the 3 from a directive.
    EXPECT_EQ(collected(p), " 1\n two\n\n 3    4");
    gy::destroyObject(ctx, p);
}

} // namespace
