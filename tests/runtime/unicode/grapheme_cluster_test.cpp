#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grapheme_cluster.h"
#include "unicode_data.h"
#include "unicode_test_support.h"

namespace {

using gytest::parseHex;

// Splits a text into its clusters, written as "a b | c".
std::string clusters(const std::vector<uint32_t>& cps) {
    std::string out;
    size_t i = 0;
    while (i < cps.size()) {
        size_t n = gy::unicode::clusterLength(cps.data() + i, cps.size() - i);
        EXPECT_GT(n, 0u);
        if (!out.empty()) {
            out += " | ";
        }
        out += gytest::hex(std::vector<uint32_t>(cps.begin() + i, cps.begin() + i + n));
        i += n;
    }
    return out;
}

TEST(GraphemeCluster, DocumentedCases) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"000D 000A", "000D 000A"},
        {"000D 000D", "000D | 000D"},
        {"0061 000D", "0061 | 000D"},
        {"000A 0301", "000A | 0301"},
        {"1100 1161 11A8", "1100 1161 11A8"},
        {"1100 1100 AC01", "1100 1100 AC01"},
        {"AC00 11A8", "AC00 11A8"},
        {"AC01 1161", "AC01 | 1161"},
        {"AC01 11A8 11A8", "AC01 11A8 11A8"},
        {"0628 0651", "0628 | 0651"},
        {"0628 064E", "0628 064E"},
        {"0061 200D 0062", "0061 | 200D | 0062"},
        {"0644 0627", "0644 0627"},
        {"0644 0671", "0644 0671"},
        {"0644 0628", "0644 | 0628"},
        {"0915 094D 0937", "0915 094D 0937"},
        {"0915 094D 0937 093F", "0915 094D 0937 093F"},
        {"0A95 0ACD 0AB7", "0A95 0ACD 0AB7"},
        {"0B95 0BCD 0BB7", "0B95 0BCD 0BB7"},
        {"0995 09CD 09B7", "0995 09CD | 09B7"},
        {"0915 094D 0A95", "0915 094D | 0A95"},  // the consonants must share the script
        {"094D 0915", "094D | 0915"},            // a virama that starts the text joins nothing
        {"0301 0316 0061", "0301 0316 | 0061"},
        {"0061 0301 0062", "0061 0301 | 0062"},
        {"0041 110000 0301", "0041 | 110000 0301"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clusters(parseHex(c.text)), c.expected) << c.text;
    }
    const uint32_t text[] = {0x0065, 0x0301, 0x0061};
    EXPECT_EQ(gy::unicode::clusterCount(text, 3), 2u);
    EXPECT_EQ(gy::unicode::clusterCount(text, 0), 0u);
    EXPECT_EQ(gy::unicode::clusterLength(text, 0), 0u);
}

// Conformance against auxiliary/GraphemeBreakTest.txt (4.1.0). A line is left
// out when it holds a code point whose break class is tailored here (the
// Hangul filler U+1160 and the old jamo are Other, three Indic scripts'
// spacing marks are Extend), or one of the tailored rules' code points
// (joiners and shadda, Lam, viramas).
TEST(GraphemeCluster, ConformanceFile) {
    std::string testPath = gytest::unicodeDataFile("auxiliary/GraphemeBreakTest.txt");
    std::string propPath = gytest::unicodeDataFile("auxiliary/GraphemeBreakProperty.txt");
    if (testPath.empty() || propPath.empty()) {
        GTEST_SKIP() << "Unicode 4.1.0 data not found at " << GY_UNICODE_DATA_DIR
                     << "; GraphemeBreakTest.txt conformance not run";
    }
    const std::map<std::string, int32_t> names = {
        {"CR", gy::unicode::BreakCR}, {"LF", gy::unicode::BreakLF}, {"Control", gy::unicode::BreakControl},
        {"Extend", gy::unicode::BreakExtend}, {"L", gy::unicode::BreakL}, {"V", gy::unicode::BreakV},
        {"T", gy::unicode::BreakT}, {"LV", gy::unicode::BreakLV}, {"LVT", gy::unicode::BreakLVT},
    };
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, int32_t>> property;
    {
        std::ifstream in(propPath);
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            size_t semi = line.find(';');
            if (semi == std::string::npos) {
                continue;
            }
            std::string range = line.substr(0, semi);
            std::istringstream valueIn(line.substr(semi + 1));
            std::string value;
            valueIn >> value;
            size_t dots = range.find("..");
            uint32_t a = static_cast<uint32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
            uint32_t b = dots == std::string::npos ? a : static_cast<uint32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
            ASSERT_TRUE(names.count(value)) << value;
            property.push_back({{a, b}, names.at(value)});
        }
    }
    auto standardClass = [&](uint32_t cp) {
        for (const auto& p : property) {
            if (cp >= p.first.first && cp <= p.first.second) {
                return p.second;
            }
        }
        return static_cast<int32_t>(gy::unicode::BreakOther);
    };
    std::ifstream in(testPath);
    std::string line;
    size_t checked = 0;
    size_t filtered = 0;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        std::vector<uint32_t> cps;
        std::vector<bool> breakBefore;  // for each code point after the first
        bool pendingBreak = false;
        while (words >> w) {
            if (w == "\xC3\xB7") {  // ÷
                pendingBreak = true;
            } else if (w == "\xC3\x97") {  // ×
                pendingBreak = false;
            } else {
                if (!cps.empty()) {
                    breakBefore.push_back(pendingBreak);
                }
                cps.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
            }
        }
        if (cps.empty()) {
            continue;
        }
        bool tailored = false;
        for (uint32_t cp : cps) {
            if (gy::unicode::graphemeBreakClass(cp) != standardClass(cp) || cp == 0x200C || cp == 0x200D ||
                cp == 0x0651 || cp == 0x0644 || gy::unicode::combiningClassOf(cp) == 9) {
                tailored = true;
            }
        }
        if (tailored) {
            ++filtered;
            continue;
        }
        std::vector<bool> got;
        size_t i = 0;
        while (i < cps.size()) {
            size_t n = gy::unicode::clusterLength(cps.data() + i, cps.size() - i);
            for (size_t k = 1; k < n; ++k) {
                got.push_back(false);
            }
            i += n;
            if (i < cps.size()) {
                got.push_back(true);
            }
        }
        EXPECT_EQ(got, breakBefore) << line;
        ++checked;
    }
    EXPECT_GT(checked, 50u);
    std::printf("GraphemeBreakTest.txt: %zu lines checked, %zu with tailored code points filtered\n", checked,
                filtered);
}

}  // namespace
