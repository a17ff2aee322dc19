#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "normalization.h"
#include "unicode_data.h"
#include "unicode_test_support.h"

namespace {

using gy::unicode::Status;
using gytest::CountingAllocator;
using gytest::OwnedBuffer;
using gytest::parseHex;

enum class Form { Nfd, Nfc, Nfkd, Nfkc };

uint32_t maskOf(Form f) {
    return f == Form::Nfd || f == Form::Nfc ? gy::unicode::kMaskNfd : gy::unicode::kMaskNfkd;
}

std::vector<uint32_t> normalize(const std::vector<uint32_t>& src, Form form, uint32_t mask) {
    CountingAllocator a;
    std::vector<uint32_t> out;
    {
        OwnedBuffer b(a);
        Status s = form == Form::Nfc || form == Form::Nfkc
                       ? gy::unicode::normalizeNfcCodePoints(src.data(), src.size(), mask, b.buf, b.alloc)
                       : gy::unicode::decomposeCodePoints(src.data(), src.size(), mask, b.buf, b.alloc);
        EXPECT_EQ(s, Status::Ok);
        out = b.vec();
    }
    EXPECT_EQ(a.live(), 0);
    return out;
}

std::vector<uint32_t> normalize(const std::vector<uint32_t>& src, Form form) {
    return normalize(src, form, maskOf(form));
}

struct Case {
    const char* source;
    Form form;
    uint32_t mask;
    const char* expected;
};

TEST(Normalization, DocumentedCases) {
    const Case cases[] = {
        {"00C5", Form::Nfd, 1, "0041 030A"},
        {"0041 030A", Form::Nfc, 1, "00C5"},
        {"1100 1161 11A8", Form::Nfc, 1, "AC01"},
        {"AC01", Form::Nfd, 1, "1100 1161 11A8"},
        {"AC00 11A8", Form::Nfc, 1, "AC01"},
        {"AC00 11A7", Form::Nfc, 1, "AC00 11A7"},  // U+11A7 is no trailing consonant
        {"D7A3", Form::Nfd, 1, "1112 1175 11C2"},
        {"1E69", Form::Nfd, 1, "0073 0323 0307"},
        {"0073 0307 0323", Form::Nfd, 1, "0073 0323 0307"},
        {"1E69", Form::Nfc, 1, "1E69"},
        {"0073 0307 0323", Form::Nfc, 1, "1E69"},
        {"F900", Form::Nfd, 1, "F900"},
        {"F900", Form::Nfd, 0x10000, "8C48"},
        {"F900", Form::Nfc, 1, "F900"},
        {"2F00", Form::Nfkd, 0x20000, "2F00"},  // the radicals are typed ideographic
        {"2F00", Form::Nfkd, 0x10000, "4E00"},
        {"037E", Form::Nfd, 1, "037E"},
        {"0387", Form::Nfkd, 0x3FFFF, "0387"},
        {"FB01", Form::Nfkd, 0x3FFFF, "0066 0069"},
        {"FB01", Form::Nfd, 1, "FB01"},
        {"2460", Form::Nfkc, 0x3FFFF, "0031"},
        {"FDFA", Form::Nfkd, 0x3FFFF,
         "0635 0644 0649 0020 0627 0644 0644 0647 0020 0639 0644 064A 0647 0020 0648 0633 0644 0645"},
        // A starter whose decomposition begins with non-starters opens a segment
        // of its own: the marks before it are not reordered with its parts.
        {"0F71 0F73", Form::Nfd, 1, "0F71 0F71 0F72"},
        {"0061 0F72 0F73", Form::Nfd, 1, "0061 0F72 0F71 0F72"},
        // Code points without a class keep their place and block composition.
        {"0061 110000 0301", Form::Nfc, 1, "0061 110000 0301"},
        {"0301 10FFFE 0316", Form::Nfd, 1, "0301 10FFFE 0316"},
        {"0061 0301 FFFFFFFF", Form::Nfc, 1, "00E1 FFFFFFFF"},
        // Two starters next to each other compose; a starter after a mark is blocked.
        {"0061 0316 0301", Form::Nfc, 1, "00E1 0316"},
        {"0061 0301 0301", Form::Nfc, 1, "00E1 0301"},
        {"0301 0041", Form::Nfc, 1, "0301 0041"},
        {"", Form::Nfc, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(gytest::hex(normalize(parseHex(c.source), c.form, c.mask)), c.expected);
    }
}

TEST(Normalization, AppendsAfterExistingContent) {
    CountingAllocator a;
    {
        OwnedBuffer b(a);
        const uint32_t first[] = {0x0041, 0x0301};
        const uint32_t second[] = {0x0316, 0x0065, 0x0301};
        ASSERT_EQ(gy::unicode::decomposeCodePoints(first, 2, 1, b.buf, b.alloc), Status::Ok);
        // Marks at the start of the second text are not sorted into the first.
        ASSERT_EQ(gy::unicode::decomposeCodePoints(second, 3, 1, b.buf, b.alloc), Status::Ok);
        EXPECT_EQ(gytest::hex(b.vec()), "0041 0301 0316 0065 0301");
    }
    EXPECT_EQ(a.live(), 0);
}

// Long alternating runs take the counting sort; it must stay stable.
TEST(Normalization, LongRunsSortStably) {
    std::vector<uint32_t> src{0x0061};
    std::vector<uint32_t> expected{0x0061};
    const uint32_t marks[] = {0x0301, 0x0316, 0x0300, 0x0317, 0x0334};  // 230, 220, 230, 220, 1
    for (int i = 0; i < 200; ++i) {
        src.push_back(marks[i % 5]);
    }
    for (uint32_t cls : {1u, 220u, 230u}) {
        for (uint32_t m : src) {
            if (m != 0x0061 && static_cast<uint32_t>(gy::unicode::combiningClassOf(m)) == cls) {
                expected.push_back(m);
            }
        }
    }
    EXPECT_EQ(normalize(src, Form::Nfd), expected);
}

TEST(Normalization, FailedGrowthKeepsEarlierContent) {
    std::vector<uint32_t> src{0x00C5};
    for (int i = 0; i < 100; ++i) {
        src.push_back(i % 2 ? 0x0301 : 0x0316);
        src.push_back(0xAC01);
    }
    src.insert(src.end(), 60, 0x0301);  // a run long enough to need scratch room
    for (long n = 1;; ++n) {
        CountingAllocator a;
        bool done = false;
        {
            OwnedBuffer b(a);
            const uint32_t before[] = {0x0042};
            ASSERT_TRUE(gy::unicode::appendCodePoints(b.buf, before, 1, b.alloc));
            a.failFrom(n);
            Status s = gy::unicode::normalizeNfcCodePoints(src.data(), src.size(), 1, b.buf, b.alloc);
            if (s == Status::Ok) {
                done = true;
            } else {
                EXPECT_EQ(s, Status::OutOfMemory);
                ASSERT_EQ(b.buf.length, 1u);
                EXPECT_EQ(b.buf.data[0], 0x0042u);
            }
        }
        EXPECT_EQ(a.live(), 0);
        if (done) {
            ASSERT_GT(n, 1);
            break;
        }
    }
}

// A long run of combining marks comes out in canonical order with the first acute composed:
// the marks sorted stably by combining class (1, then 220, then 230). The run is long enough
// that a quadratic reordering would run for minutes and hit the test's time limit; the
// linear cost itself is measured in bench/ (string_bench.cpp), not asserted here.
TEST(Normalization, LongMarkRunsComeOutInCanonicalOrder) {
    const size_t marks = 100000;
    const uint32_t pattern[] = {0x0301, 0x0316, 0x0334, 0x0300, 0x0317};
    std::vector<uint32_t> src{0x0061};
    for (size_t i = 0; i < marks; ++i) src.push_back(pattern[i % 5]);

    std::vector<uint32_t> expected{0x00E1};
    for (int cls : {1, 220, 230}) {
        bool composed = false;
        for (size_t i = 1; i < src.size(); ++i) {
            uint32_t c = src[i];
            int ccc = c == 0x0334 ? 1 : (c == 0x0316 || c == 0x0317) ? 220 : 230;
            if (ccc != cls) continue;
            if (c == 0x0301 && !composed) {
                composed = true;  // the first acute joins the a
                continue;
            }
            expected.push_back(c);
        }
    }

    CountingAllocator a;
    {
        OwnedBuffer b(a);
        ASSERT_EQ(gy::unicode::normalizeNfcCodePoints(src.data(), src.size(), 1, b.buf, b.alloc), Status::Ok);
        EXPECT_EQ(b.buf.length, marks);
        EXPECT_TRUE(b.vec() == expected);
    }
    EXPECT_EQ(a.live(), 0);
}

// Every assigned code point that the file's part 1 does not list is left
// as it is by all four forms.
TEST(Normalization, UnlistedCodePointsAreStable) {
    std::string testPath = gytest::unicodeDataFile("NormalizationTest.txt");
    std::string dataPath = gytest::unicodeDataFile("UnicodeData.txt");
    if (testPath.empty() || dataPath.empty()) {
        GTEST_SKIP() << "Unicode 4.1.0 data not found at " << GY_UNICODE_DATA_DIR;
    }
    std::vector<bool> listed(0x110000, false);
    {
        std::ifstream in(testPath);
        std::string line;
        bool part1 = false;
        while (std::getline(in, line)) {
            if (line.rfind("@Part", 0) == 0) {
                part1 = line.rfind("@Part1", 0) == 0;
            } else if (part1 && !line.empty() && line[0] != '#') {
                listed[std::stoul(line.substr(0, line.find(';')), nullptr, 16)] = true;
            }
        }
    }
    std::vector<uint32_t> assigned;
    {
        std::ifstream in(dataPath);
        std::string line;
        uint32_t rangeFirst = 0;
        while (std::getline(in, line)) {
            uint32_t cp = static_cast<uint32_t>(std::stoul(line.substr(0, line.find(';')), nullptr, 16));
            if (line.find(", First>") != std::string::npos) {
                rangeFirst = cp;
            } else if (line.find(", Last>") != std::string::npos) {
                for (uint32_t c = rangeFirst; c <= cp; ++c) {
                    assigned.push_back(c);
                }
            } else {
                assigned.push_back(cp);
            }
        }
    }
    CountingAllocator a;
    size_t checked = 0;
    size_t failures = 0;
    {
        OwnedBuffer b(a);
        for (uint32_t cp : assigned) {
            if (listed[cp]) {
                continue;
            }
            for (uint32_t mask : {gy::unicode::kMaskNfd, gy::unicode::kMaskNfkd}) {
                b.buf.length = 0;
                ASSERT_EQ(gy::unicode::normalizeNfcCodePoints(&cp, 1, mask, b.buf, b.alloc), Status::Ok);
                ASSERT_EQ(gy::unicode::decomposeCodePoints(&cp, 1, mask, b.buf, b.alloc), Status::Ok);
                bool same = b.buf.length == 2 && b.buf.data[0] == cp && b.buf.data[1] == cp;
                if (!same && ++failures <= 20) {
                    ADD_FAILURE() << std::hex << cp << " changes under mask " << mask;
                }
            }
            ++checked;
        }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(checked, 200000u);
    EXPECT_EQ(a.live(), 0);
}

// Conformance against NormalizationTest.txt (4.1.0), all five columns as
// sources. Lines are left out by rule where this system departs on purpose.
TEST(Normalization, ConformanceFile) {
    std::string path = gytest::unicodeDataFile("NormalizationTest.txt");
    if (path.empty()) {
        GTEST_SKIP() << "Unicode 4.1.0 data not found at " << GY_UNICODE_DATA_DIR
                     << "; NormalizationTest.txt conformance not run";
    }
    std::ifstream in(path);
    std::string line;
    size_t checked = 0;
    size_t filtered = 0;
    size_t failures = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '@') {
            continue;
        }
        std::vector<std::vector<uint32_t>> col;
        size_t pos = 0;
        for (int i = 0; i < 5; ++i) {
            size_t semi = line.find(';', pos);
            ASSERT_NE(semi, std::string::npos) << line;
            col.push_back(parseHex(line.substr(pos, semi - pos)));
            pos = semi + 1;
        }
        auto anyColumn = [&](auto pred) {
            for (const auto& c : col) {
                for (uint32_t cp : c) {
                    if (pred(cp)) {
                        return true;
                    }
                }
            }
            return false;
        };
        // U+037E and U+0387 never decompose here.
        if (anyColumn([](uint32_t cp) { return cp == 0x037E || cp == 0x0387; })) {
            ++filtered;
            continue;
        }
        // The CJK compatibility ideographs are typed ideographic: canonical
        // decomposition keeps them, so only the compatibility forms are checked.
        bool cjk = anyColumn([](uint32_t cp) {
            return (cp >= 0xF900 && cp <= 0xFAD9) || (cp >= 0x2F800 && cp <= 0x2FA1D);
        });
        // A starter whose decomposition begins with non-starters starts its own
        // ordering segment (U+0F73, U+0F75, U+0F81; U+FF9E, U+FF9F under NFKD),
        // where the standard would reorder those parts with the marks before.
        auto leadsWithMark = [&](uint32_t mask) {
            return anyColumn([mask](uint32_t cp) {
                if (gy::unicode::combiningClassOf(cp) != 0) {
                    return false;
                }
                uint32_t d[gy::unicode::kMaxFullDecomposition];
                size_t n = gy::unicode::fullDecomposition(cp, mask, d);
                return n > 0 && gy::unicode::combiningClassOf(d[0]) > 0;
            });
        };
        bool skipCanonical = cjk || leadsWithMark(gy::unicode::kMaskNfd);
        bool skipCompat = leadsWithMark(gy::unicode::kMaskNfkd);
        if (skipCanonical || skipCompat) {
            ++filtered;
        }
        struct Check {
            Form form;
            int expectedColumn;
            int sources[5];
            int sourceCount;
        };
        const Check checks[] = {
            {Form::Nfc, 1, {0, 1, 2}, 3},           {Form::Nfc, 3, {3, 4}, 2},
            {Form::Nfd, 2, {0, 1, 2}, 3},           {Form::Nfd, 4, {3, 4}, 2},
            {Form::Nfkc, 3, {0, 1, 2, 3, 4}, 5},    {Form::Nfkd, 4, {0, 1, 2, 3, 4}, 5},
        };
        for (const Check& ch : checks) {
            bool canonical = ch.form == Form::Nfc || ch.form == Form::Nfd;
            if (canonical ? skipCanonical : skipCompat) {
                continue;
            }
            for (int s = 0; s < ch.sourceCount; ++s) {
                ++checked;
                auto got = normalize(col[ch.sources[s]], ch.form);
                if (got != col[ch.expectedColumn] && ++failures <= 20) {
                    ADD_FAILURE() << "form " << static_cast<int>(ch.form) << " of c" << ch.sources[s] + 1
                                  << " gives " << gytest::hex(got) << ", expected "
                                  << gytest::hex(col[ch.expectedColumn]) << "\n  line: " << line;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(checked, 300000u);  // the file has over 17,000 lines of 20 checks each
    std::printf("NormalizationTest.txt: %zu checks, %zu lines with departures filtered\n", checked, filtered);
}

}  // namespace
