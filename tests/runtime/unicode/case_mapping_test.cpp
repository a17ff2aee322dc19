/*
 * Checks case mapping by feeding in code points written as hex text and comparing the result as
 * hex text too. Plain mappings go through mapInto, which gives each call its own counting
 * allocator and requires that nothing stays allocated afterwards. Two tests then provoke a refusal
 * and a failed allocation and look at what is left in the output buffer. The last two read casing
 * records and context flags directly, without running a mapping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_mapping.h"
#include "unicode_data.h"
#include "unicode_test_support.h"

namespace {

using gy::unicode::CaseMode;
using gy::unicode::Status;
using gytest::CountingAllocator;
using gytest::OwnedBuffer;
using gytest::parseHex;

// out is overwritten whatever the status, so the caller has to judge the returned status itself.
Status mapInto(const std::vector<uint32_t>& src, CaseMode mode, uint32_t language, std::vector<uint32_t>& out) {
    CountingAllocator a;
    Status s;
    {
        OwnedBuffer b(a);
        s = gy::unicode::mapCase(src.data(), src.size(), mode, language, b.buf, b.alloc);
        // The copy has to be taken inside this block, while b still exists; the live count below
        // is read after b is gone.
        out = b.vec();
    }
    EXPECT_EQ(a.live(), 0);
    return s;
}

// expected is compared as a string with the output of gytest::hex, so it has to follow that
// function's spacing and digit format.
struct Case {
    const char* source;
    CaseMode mode;
    uint32_t language;
    const char* expected;
};

TEST(CaseMapping, DocumentedCases) {
    const CaseMode U = CaseMode::Upper, L = CaseMode::Lower, T = CaseMode::Title;
    // Several rows differ from a neighbour in one condition only. For example, 0049 lowered gives
    // 0069 for language 0 but 0131 for language 2, and with 0307 behind it language 2 gives a
    // plain 0069.
    const Case cases[] = {
        {"0073 0074 0072 0061 00DF 0065", U, 0, "0053 0054 0052 0041 0053 0053 0045"},  // straße
        {"03A3", L, 0, "03C2"},                                                         // lone sigma
        {"03A3 0391", L, 0, "03C3 03B1"},
        {"0391 03A3", L, 0, "03B1 03C2"},
        {"03AC 03BB 03C6 03B1", U, 0, "0386 039B 03A6 0391"},  // άλφα: tonos kept first
        {"03BA 03B1 03BB 03AC", U, 0, "039A 0391 039B 0391"},  // καλά: dropped later
        {"03B1 0390", U, 0, "0391 0399"},                      // own record before the file's
        {"0390", U, 0, "0399 0308 0301"},
        {"03AC", L, 0, "03AC"},
        {"03B1 03AC", T, 0, "0391 03AC"},
        {"01C6", T, 0, "01C5"},                                // dž
        {"01C6 0065 006D 0061 006C", T, 0, "01C5 0065 006D 0061 006C"},
        {"0044 0045", T, 0, "0044 0065"},
        {"01C4", L, 0, "01C6"},
        {"01C5", U, 0, "01C4"},
        {"00B5", U, 0, "00B5"},                                // micro sign: no mapping
        {"00B5", L, 0, "00B5"},
        {"039C", L, 0, "03BC"},
        {"0049", L, 2, "0131"},
        {"0049 0307", L, 2, "0069"},
        {"0069", U, 2, "0130"},
        {"0069", U, 3, "0130"},
        {"0130", L, 0, "0069 0307"},
        {"0130", L, 2, "0069"},
        {"0049", L, 0, "0069"},
        {"0049 0300", L, 1, "0069 0307 0300"},
        {"00CC", L, 1, "0069 0307 0300"},
        {"0069 0307", U, 1, "0049"},                           // Lithuanian drops the dot
        {"0049", L, 1, "0069"},
        {"0049", L, 9, "0069"},                                // unknown language: defaults
        {"0031 0021", U, 0, "0031 0021"},
        {"110000 0061", U, 0, "110000 0041"},                  // no class: carried through
        {"", U, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " mode " + std::to_string(static_cast<int>(c.mode)) + " language " +
                     std::to_string(c.language));
        std::vector<uint32_t> out;
        ASSERT_EQ(mapInto(parseHex(c.source), c.mode, c.language, out), Status::Ok);
        EXPECT_EQ(gytest::hex(out), c.expected);
    }
}

TEST(CaseMapping, ClusterOfFortyOneIsUnsupported) {
    for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower, CaseMode::Title}) {
        std::vector<uint32_t> src{0x0061};
        // One base and 39 marks make exactly 40 code points; the push_back below makes 41.
        src.insert(src.end(), 39, 0x0301);
        std::vector<uint32_t> out;
        EXPECT_EQ(mapInto(src, mode, 0, out), Status::Ok);  // 40 is the limit
        src.push_back(0x0301);
        CountingAllocator a;
        {
            OwnedBuffer b(a);
            const uint32_t before[] = {0x0058};
            ASSERT_TRUE(gy::unicode::appendCodePoints(b.buf, before, 1, b.alloc));
            // Two short clusters come before the long one, so the refusal arrives after text that
            // can be mapped. The length of 1 checked below means that only the 0058 placed
            // beforehand is left.
            std::vector<uint32_t> text{0x0062, 0x0020};
            text.insert(text.end(), src.begin(), src.end());
            EXPECT_EQ(gy::unicode::mapCase(text.data(), text.size(), mode, 0, b.buf, b.alloc), Status::Unsupported);
            EXPECT_EQ(b.buf.length, 1u);
        }
        EXPECT_EQ(a.live(), 0);
    }
}

TEST(CaseMapping, FailedGrowthKeepsEarlierContent) {
    std::vector<uint32_t> src;
    // Both characters can map to several code points, as their rows in DocumentedCases show, so
    // the output can outgrow the input.
    for (int i = 0; i < 50; ++i) {
        src.push_back(0x00DF);
        src.push_back(0x0390);
    }
    // The failure point moves one step later each round until a mapping gets through. Success is
    // the only way out of this loop.
    for (long n = 1;; ++n) {
        CountingAllocator a;
        Status s;
        {
            OwnedBuffer b(a);
            a.failFrom(n);
            s = gy::unicode::mapCase(src.data(), src.size(), CaseMode::Upper, 0, b.buf, b.alloc);
            if (s != Status::Ok) {
                EXPECT_EQ(s, Status::OutOfMemory);
                EXPECT_EQ(b.buf.length, 0u);
            }
        }
        EXPECT_EQ(a.live(), 0);
        if (s == Status::Ok) {
            break;
        }
    }
}

TEST(CasingRecords, CountsAndOrder) {
    gy::unicode::CasingRecord r[4];
    // ASSERT, because the entries read next are filled only if four records came back. The
    // language-specific records come first and the unconditional one for language 0 last.
    ASSERT_EQ(gy::unicode::casingRecords(0x0049, r, 4), 4u);
    EXPECT_EQ(r[0].language, 1u);
    EXPECT_EQ(r[0].condition, 0x08u);
    EXPECT_EQ(r[1].language, 2u);
    EXPECT_EQ(r[1].condition, 0x20u);
    EXPECT_EQ(r[2].language, 3u);
    EXPECT_EQ(r[3].language, 0u);
    EXPECT_EQ(r[3].condition, 0u);
    EXPECT_EQ(r[3].lower.count, 1u);
    EXPECT_EQ(r[3].lower.codePoints[0], 0x0069u);
    EXPECT_EQ(gy::unicode::casingRecords(0x0031, r, 4), 0u);
    EXPECT_EQ(gy::unicode::casingRecords(0x00B5, r, 4), 0u);
    // Counting without room, and partial copies.
    EXPECT_EQ(gy::unicode::casingRecords(0x0049, nullptr, 0), 4u);
    // The return value is the total available, not the number copied: room for 1 still gives 4.
    EXPECT_EQ(gy::unicode::casingRecords(0x0049, r, 1), 4u);
    // The default record's title form: the digraph form, else the upper case.
    ASSERT_EQ(gy::unicode::casingRecords(0x01C6, r, 4), 1u);
    EXPECT_EQ(r[0].title.codePoints[0], 0x01C5u);
    EXPECT_EQ(r[0].upper.codePoints[0], 0x01C4u);
    ASSERT_EQ(gy::unicode::casingRecords(0x0061, r, 4), 1u);
    EXPECT_EQ(r[0].title.codePoints[0], 0x0041u);
    EXPECT_EQ(r[0].lower.codePoints[0], 0x0061u);
    // The sigma: Final_Sigma record, then the default.
    ASSERT_EQ(gy::unicode::casingRecords(0x03A3, r, 4), 2u);
    EXPECT_EQ(r[0].condition, 0x02u);
    EXPECT_EQ(r[0].lower.codePoints[0], 0x03C2u);
    // No code point has more than four.
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        ASSERT_LE(gy::unicode::casingRecords(cp, nullptr, 0), gy::unicode::kMaxCasingRecords) << cp;
    }
}

// Field order matters, since the tests fill these by position, one Flags per code point.
struct Flags {
    int moreAbove, beforeDot, afterI, afterSoftDotted;
};

void expectContext(const char* text, const std::vector<Flags>& expected) {
    SCOPED_TRACE(text);
    auto cps = parseHex(text);
    // Guards the expected[i] lookups below. A failure here leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(cps.size(), expected.size());
    std::vector<gy::unicode::CasingContext> ctx(cps.size());
    gy::unicode::casingContext(cps.data(), cps.size(), ctx.data());
    for (size_t i = 0; i < cps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ctx[i].combiningClass, gy::unicode::combiningClassOf(cps[i]));
        EXPECT_EQ(ctx[i].moreAbove, expected[i].moreAbove);
        EXPECT_EQ(ctx[i].beforeDot, expected[i].beforeDot);
        EXPECT_EQ(ctx[i].afterI, expected[i].afterI);
        EXPECT_EQ(ctx[i].afterSoftDotted, expected[i].afterSoftDotted);
    }
}

TEST(CasingContext, Flags) {
    expectContext("0049 0300", {{1, 0, 0, 0}, {0, 0, 1, 0}});
    expectContext("0049 0307", {{1, 1, 0, 0}, {0, 0, 1, 0}});
    expectContext("0069 0316 0301", {{1, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 1}});
    // A class-230 mark ends the reach: nothing above the second mark's left side.
    expectContext("0049 0301 0307", {{1, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}});
    // A starter in between ends it too.
    expectContext("0049 0041 0307", {{0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}});
    // 0316 does not end the reach, so 0049 still sees the 0307 behind it and 0307 still counts as
    // after the I. With 0301 in that place, as above, both of those flags are 0.
    expectContext("0049 0316 0307", {{1, 1, 0, 0}, {1, 1, 1, 0}, {0, 0, 1, 0}});
}

}  // namespace
