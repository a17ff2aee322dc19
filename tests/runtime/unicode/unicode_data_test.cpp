/*
 * Checks the per-code-point lookups (combining class, script, grapheme break, decomposition,
 * composition and case) against hand-picked values and, where the data file is present, against
 * the Unicode database. Most tests walk a small table of expected results and stream the code
 * point in hex, so a failing row can be found. A few read the raw tables directly, to pin their
 * sizes and to check properties that the lookups depend on. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "unicode_data.h"
#include "unicode_tables.h"
#include "unicode_test_support.h"

namespace {

namespace u = gy::unicode;
namespace t = gy::unicode::tables;

TEST(UnicodeData, CombiningClassBounds) {
    EXPECT_EQ(u::combiningClassOf(0x0000), 0);
    EXPECT_EQ(u::combiningClassOf(0x0301), 230);
    EXPECT_EQ(u::combiningClassOf(0x0316), 220);
    EXPECT_EQ(u::combiningClassOf(0x094D), 9);
    EXPECT_EQ(u::combiningClassOf(0x1D16E), 216);
    EXPECT_EQ(u::combiningClassOf(0x10FFFD), 0);
    // Past the last covered code point the answer is -1, not 0, so callers can tell "no class"
    // from a starter, whose class is 0.
    EXPECT_EQ(u::combiningClassOf(0x10FFFE), -1);
    EXPECT_EQ(u::combiningClassOf(0xFFFFFFFF), -1);
    // The ranges cover U+0000..U+10FFFD without gaps.
    EXPECT_EQ(t::kCombiningClassRanges[0].first, 0u);
    EXPECT_EQ(t::kCombiningClassRanges[t::kCombiningClassRangesCount - 1].last, u::kLastCodePoint);
    // Each range must begin right after the one before it, so with the two end checks above, every
    // code point up to the last falls in exactly one range. Starting at 1 gives the first
    // comparison a predecessor.
    for (size_t i = 1; i < t::kCombiningClassRangesCount; ++i) {
        ASSERT_EQ(t::kCombiningClassRanges[i].first, t::kCombiningClassRanges[i - 1].last + 1);
    }
}

// Latin is checked both by name and as 33, so renumbering the constants fails here even if the
// table is renumbered with them. Code points without a script of their own give 0, and so does
// U+10FFFF: unlike the combining class, this lookup has no -1 result.
TEST(UnicodeData, Scripts) {
    EXPECT_EQ(u::scriptOf(0x0041), t::ScriptLatin);
    EXPECT_EQ(u::scriptOf(0x0041), 33);
    EXPECT_EQ(u::scriptOf(0x0915), 15);   // Devanagari
    EXPECT_EQ(u::scriptOf(0x0A95), 21);   // Gujarati
    EXPECT_EQ(u::scriptOf(0x0B95), 53);   // Tamil
    EXPECT_EQ(u::scriptOf(0x0301), 1);    // Inherited
    EXPECT_EQ(u::scriptOf(0x0020), 0);
    EXPECT_EQ(u::scriptOf(0xA000), 60);   // Yi
    EXPECT_EQ(u::scriptOf(0x0378), 0);    // unassigned: Common
    EXPECT_EQ(u::scriptOf(0x10FFFF), 0);
}

TEST(UnicodeData, GraphemeBreakClasses) {
    // The Hangul rows follow from the syllable layout, where each LV syllable is followed by its
    // 27 LVT forms. U+AC1C is U+AC00 + 28 and so is LV again, while U+AC01 is one past an LV and
    // is LVT. U+11A7 counts as T here although composePair refuses it as a trailing consonant.
    const struct {
        uint32_t cp;
        int32_t cls;
    } cases[] = {
        {0x000D, u::BreakCR},      {0x000A, u::BreakLF},      {0x0000, u::BreakControl},
        {0x200B, u::BreakControl}, {0x2028, u::BreakControl}, {0x200C, u::BreakExtend},
        {0x0300, u::BreakExtend},  {0x093E, u::BreakExtend},  {0x0BC8, u::BreakExtend},
        {0x09BE, u::BreakExtend},  {0x0A3E, u::BreakOther},   {0xFF9E, u::BreakOther},
        {0x1100, u::BreakL},       {0x1112, u::BreakL},       {0x1113, u::BreakOther},
        {0x1160, u::BreakOther},   {0x1161, u::BreakV},       {0x1175, u::BreakV},
        {0x11A7, u::BreakT},       {0x11C2, u::BreakT},       {0x11C3, u::BreakOther},
        {0xAC00, u::BreakLV},      {0xAC01, u::BreakLVT},     {0xAC1C, u::BreakLV},
        {0xD7A3, u::BreakLVT},     {0xD7A4, u::BreakOther},   {0x0041, u::BreakOther},
        {0x10FFFE, u::BreakOther}, {0xFFFFFFFF, u::BreakOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u::graphemeBreakClass(c.cp), c.cls) << std::hex << c.cp;
    }
}

TEST(UnicodeData, Decompositions) {
    constexpr int32_t kAnyType = -1;
    // Hangul mappings come out in full, not as a pair. U+D7A3 is syllable index 11171: 11171 / 588
    // = 18 gives U+1112, the remainder 587 / 28 = 20 gives U+1175, and the last remainder 27 gives
    // U+11A7 + 27 = U+11C2.
    const struct {
        uint32_t cp;
        bool found;
        int32_t type;                     // kAnyType: not checked
        uint32_t count;                   // 0: not checked
        std::vector<uint32_t> mapping;    // empty: not checked
    } cases[] = {
        {0x00C5, true, u::DecompCanonical, 2, {0x0041, 0x030A}},
        {0xAC00, true, u::DecompCanonical, 2, {0x1100, 0x1161}},  // Hangul: computed
        {0xD7A3, true, u::DecompCanonical, 3, {0x1112, 0x1175, 0x11C2}},
        {0xF900, true, u::DecompIdeographic, 0, {}},  // CJK compatibility: not canonical here
        {0x2FA1D, true, u::DecompIdeographic, 0, {}},
        {0x3131, true, u::DecompIdeographic, 0, {}},
        {0x2460, true, u::DecompCircle, 0, {}},
        {0x00BD, true, u::DecompFraction, 0, {}},
        {0x0132, true, u::DecompCompat, 0, {}},
        {0xFDFA, true, kAnyType, 18, {}},  // the longest mapping
        {0x037E, false, kAnyType, 0, {}},  // never decomposes here
        {0x0387, false, kAnyType, 0, {}},
        {0x0041, false, kAnyType, 0, {}},
        {0xD7A4, false, kAnyType, 0, {}},  // just past the Hangul syllables
        {0xFFFFFFFF, false, kAnyType, 0, {}},
    };
    for (const auto& c : cases) {
        u::Decomposition d;
        ASSERT_EQ(u::decompositionOf(c.cp, d), c.found) << std::hex << c.cp;
        // Rows that expect no mapping end here, since d holds a result only after a successful
        // lookup.
        if (!c.found) {
            continue;
        }
        if (c.type != kAnyType) {
            EXPECT_EQ(d.type, static_cast<uint32_t>(c.type)) << std::hex << c.cp;
        }
        if (c.count != 0) {
            EXPECT_EQ(d.count, c.count) << std::hex << c.cp;
        }
        if (!c.mapping.empty()) {
            EXPECT_EQ(std::vector<uint32_t>(d.codePoints, d.codePoints + d.count), c.mapping) << std::hex << c.cp;
        }
    }
    EXPECT_EQ(t::kDecompositionOffsetsCount, 5389u);
}

// Hangul composes in two steps, L with V and then LV with T, so U+AC00 accepts U+11A8 but U+AC01
// accepts nothing more. A pair without a composite gives -1.
TEST(UnicodeData, ComposePairs) {
    EXPECT_EQ(u::composePair(0x0041, 0x030A), 0x00C5);
    EXPECT_EQ(u::composePair(0x1100, 0x1161), 0xAC00);
    EXPECT_EQ(u::composePair(0x1112, 0x1175), 0xD788);
    EXPECT_EQ(u::composePair(0xAC00, 0x11A8), 0xAC01);
    EXPECT_EQ(u::composePair(0xAC00, 0x11A7), -1);
    EXPECT_EQ(u::composePair(0xAC01, 0x11A8), -1);  // LVT takes no further T
    EXPECT_EQ(u::composePair(0x0041, 0x0041), -1);
    EXPECT_EQ(u::composePair(0x0308, 0x0301), -1);  // U+0344 is excluded
    EXPECT_EQ(u::composePair(0x0915, 0x093C), -1);  // U+0958 is excluded
    EXPECT_EQ(u::composePair(0x0B47, 0x0B3E), 0x0B4B);
    EXPECT_EQ(t::kCompositionPairsCount, 917u);
    // Every pair is found back from its own record.
    for (size_t i = 0; i < t::kCompositionPairsCount; ++i) {
        // A composition entry is an index into the offsets, which in turn locate the record in the
        // decomposition data. Of that record, element 1 is the composite and elements 2 and 3 are
        // the pair, so both directions share one copy of the data.
        const uint32_t* rec = &t::kDecompositionData[t::kDecompositionOffsets[t::kCompositionPairs[i]]];
        ASSERT_EQ(u::composePair(rec[2], rec[3]), static_cast<int32_t>(rec[1]));
    }
}

TEST(UnicodeData, SimpleCase) {
    // This can't be -1, because -1 is itself an expected result meaning that no mapping exists.
    constexpr int32_t kSkip = INT32_MIN;  // not checked
    const struct {
        uint32_t cp;
        int32_t lower, upper, title;  // -1: none
    } cases[] = {
        {0x0041, 0x0061, -1, kSkip},
        {0x0061, -1, 0x0041, -1},  // title case only for the digraphs
        {0x0100, 0x0101, -1, kSkip},
        {0x0101, -1, 0x0100, kSkip},
        {0x0130, 0x0069, -1, kSkip},
        {0x0131, -1, 0x0049, kSkip},
        {0x00FF, -1, 0x0178, kSkip},
        {0x0178, 0x00FF, -1, kSkip},
        {0x00B5, -1, -1, kSkip},  // the micro sign takes no case here
        {0x10400, 0x10428, -1, kSkip},
        {0x1044F, -1, 0x10427, kSkip},
        {0x01C4, 0x01C6, -1, 0x01C5},
        {0x01C5, 0x01C6, 0x01C4, kSkip},
        {0x01CC, -1, 0x01CA, 0x01CB},
        {0x01F3, -1, 0x01F1, 0x01F2},
        {0xFFFFFFFF, -1, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u::toLowerCase(c.cp), c.lower) << std::hex << c.cp;
        EXPECT_EQ(u::toUpperCase(c.cp), c.upper) << std::hex << c.cp;
        // Only the title column is ever skipped; lower and upper are compared in every row.
        if (c.title != kSkip) {
            EXPECT_EQ(u::toTitleCase(c.cp), c.title) << std::hex << c.cp;
        }
    }
}

TEST(UnicodeData, SoftDottedAndSpecialCasing) {
    EXPECT_TRUE(u::isSoftDotted(0x0069));
    EXPECT_TRUE(u::isSoftDotted(0x006A));
    EXPECT_TRUE(u::isSoftDotted(0x1ECB));
    EXPECT_FALSE(u::isSoftDotted(0x0049));
    EXPECT_EQ(t::kSoftDottedCount, 44u);
    EXPECT_EQ(t::kSpecialCasingCount, 130u);
    u::CasingRecord r[4];
    // The count is asserted before the records are read, because r is uninitialized and only the
    // reported entries may be examined.
    ASSERT_EQ(u::specialCasing(0x03B0, r, 4), 2u);
    EXPECT_EQ(r[0].condition, u::ConditionNotFirstCluster);  // the own record comes first
    EXPECT_EQ(r[0].upper.count, 1u);
    EXPECT_EQ(r[0].upper.codePoints[0], 0x03A5u);
    EXPECT_EQ(r[1].condition, 0u);
    EXPECT_EQ(r[1].upper.count, 3u);
    ASSERT_EQ(u::specialCasing(0x00DF, r, 4), 1u);
    EXPECT_EQ(r[0].upper.count, 2u);
    EXPECT_EQ(r[0].title.codePoints[0], 0x0053u);
    EXPECT_EQ(r[0].title.codePoints[1], 0x0073u);
    // With no room for output the call still returns 3, so the result is the number of records
    // that exist, not the number written.
    EXPECT_EQ(u::specialCasing(0x0307, nullptr, 0), 3u);
    EXPECT_EQ(u::specialCasing(0x0041, r, 4), 0u);
    ASSERT_EQ(u::specialCasing(0xFB03, r, 4), 1u);
    EXPECT_EQ(r[0].upper.count, 3u);
}

// The alternating, range and single tables must give the database's mapping
// for every code point: checked against UnicodeData.txt itself when present.
TEST(UnicodeData, SimpleCaseMatchesDatabase) {
    std::string path = gytest::unicodeDataFile("UnicodeData.txt");
    if (path.empty()) {
        GTEST_SKIP() << "Unicode 4.1.0 data not found at " << GY_UNICODE_DATA_DIR;
    }
    std::ifstream in(path);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t pos = 0;
        // Splits on semicolons and keeps empty fields, so positions stay fixed: "A;;B" gives "A",
        // "" and "B". A line that ends in a semicolon yields a final empty field, which the count
        // of 15 below relies on.
        for (;;) {
            size_t semi = line.find(';', pos);
            f.push_back(line.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
            if (semi == std::string::npos) {
                break;
            }
            pos = semi + 1;
        }
        ASSERT_GE(f.size(), 15u);
        uint32_t cp = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
        // An empty field means no mapping and becomes -1, the same value the lookups return, so
        // both sides compare directly.
        auto field = [&](int i) { return f[i].empty() ? -1 : static_cast<int32_t>(std::stoul(f[i], nullptr, 16)); };
        int32_t upper = cp == 0x00B5 ? -1 : field(12);  // the micro sign takes no case
        EXPECT_EQ(u::toUpperCase(cp), upper) << std::hex << cp;
        EXPECT_EQ(u::toLowerCase(cp), field(13)) << std::hex << cp;
        // Field 3 is the combining class, written in decimal, unlike the hexadecimal code points.
        // Large blocks appear in the file only as a First and a Last line, so just their two ends
        // are checked here.
        EXPECT_EQ(u::combiningClassOf(cp), std::stoi(f[3])) << std::hex << cp;
        ++n;
    }
    // Keeps an empty or truncated file from passing without having compared anything.
    EXPECT_GT(n, 15000u);
}

}  // namespace
