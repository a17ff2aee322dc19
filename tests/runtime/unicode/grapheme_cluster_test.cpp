/*
 * Checks how text is split into grapheme clusters and which break class each code point has. A
 * hand-written table covers the tailored behaviour, and two further tests compare against the
 * Unicode 4.1.0 data files and skip themselves when those are absent. Both of these consult
 * kDepartures through departureOf: the class comparison uses it to replace the expected class, the
 * conformance run to leave out lines. A change to that table therefore shifts what both tests
 * demand.
 */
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
        // Each call sees only the text from i onwards, so a cluster is decided without knowledge
        // of what came before it. The loop ends only if every call yields at least one code point.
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
    // Neighbouring rows show where a rule stops. AC00 has no final consonant and takes 11A8, while
    // AC01 already has one and breaks before the vowel 1161. 0644 joins 0627 but not 0628. The
    // virama sequence 0995 09CD 09B7 breaks after the virama, as its script is not among the three
    // blocks named in kDepartures.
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
    // 0065 takes the mark 0301 and 0061 stands alone, so three code points give two clusters.
    EXPECT_EQ(gy::unicode::clusterCount(text, 3), 2u);
    EXPECT_EQ(gy::unicode::clusterCount(text, 0), 0u);
    EXPECT_EQ(gy::unicode::clusterLength(text, 0), 0u);
}

// The system's departures from the 4.1 grapheme break property and rules, listed by name. A
// class of 0 marks code points whose class is the data file's but which a tailored rule names.
struct Departure {
    // Both ends are inclusive; a single code point has first equal to last.
    uint32_t first, last;
    int32_t cls;
    const char* name;
};
// Order matters because ranges overlap and departureOf returns the first match. 0903 has to meet
// its own BreakExtend row before the Devanagari block row 0900..097F, whose class 0 would
// otherwise hand it back to the data file's class. New single marks therefore belong above the
// block rows.
const Departure kDepartures[] = {
    // Spacing marks of three Indic scripts extend the cluster.
    {0x0903, 0x0903, gy::unicode::BreakExtend, "DEVANAGARI SIGN VISARGA"},
    {0x093E, 0x0940, gy::unicode::BreakExtend, "DEVANAGARI VOWEL SIGN AA..II"},
    {0x0949, 0x094C, gy::unicode::BreakExtend, "DEVANAGARI VOWEL SIGN CANDRA O..AU"},
    {0x0A83, 0x0A83, gy::unicode::BreakExtend, "GUJARATI SIGN VISARGA"},
    {0x0ABE, 0x0AC0, gy::unicode::BreakExtend, "GUJARATI VOWEL SIGN AA..II"},
    {0x0AC9, 0x0AC9, gy::unicode::BreakExtend, "GUJARATI VOWEL SIGN CANDRA O"},
    {0x0ACB, 0x0ACC, gy::unicode::BreakExtend, "GUJARATI VOWEL SIGN O..AU"},
    {0x0BBF, 0x0BBF, gy::unicode::BreakExtend, "TAMIL VOWEL SIGN I"},
    {0x0BC1, 0x0BC2, gy::unicode::BreakExtend, "TAMIL VOWEL SIGN U..UU"},
    {0x0BC6, 0x0BC8, gy::unicode::BreakExtend, "TAMIL VOWEL SIGN E..AI"},
    // Only the modern jamo are L, V and T.
    {0x1113, 0x1159, gy::unicode::BreakOther, "HANGUL CHOSEONG NIEUN-KIYEOK..YEORINHIEUH"},
    {0x115F, 0x115F, gy::unicode::BreakOther, "HANGUL CHOSEONG FILLER"},
    {0x1160, 0x1160, gy::unicode::BreakOther, "HANGUL JUNGSEONG FILLER"},
    {0x1176, 0x11A2, gy::unicode::BreakOther, "HANGUL JUNGSEONG A-O..SSANGARAEA"},
    {0x11A7, 0x11A7, gy::unicode::BreakT, "unassigned, before HANGUL JONGSEONG KIYEOK"},
    {0x11C3, 0x11F9, gy::unicode::BreakOther, "HANGUL JONGSEONG KIYEOK-RIEUL..YEORINHIEUH"},
    // Named by the tailored rules.
    {0x200C, 0x200D, 0, "ZERO WIDTH NON-JOINER, ZERO WIDTH JOINER: a break before"},
    {0x0651, 0x0651, 0, "ARABIC SHADDA: a break before"},
    {0x0644, 0x0644, 0, "ARABIC LETTER LAM: joins a following alef"},
    {0x0900, 0x097F, 0, "Devanagari block: a virama joins two consonants"},
    {0x0A80, 0x0AFF, 0, "Gujarati block: a virama joins two consonants"},
    {0x0B80, 0x0BFF, 0, "Tamil block: a virama joins two consonants"},
};

const Departure* departureOf(uint32_t cp) {
    for (const Departure& d : kDepartures) {
        if (cp >= d.first && cp <= d.last) {
            return &d;
        }
    }
    return nullptr;
}

// The break class of every code point up to U+10FFFF by auxiliary/GraphemeBreakProperty.txt
// (unlisted: Other); empty when the file is absent.
std::vector<int32_t> fileClasses() {
    // An empty path gives an empty vector, which the caller takes as the signal to skip.
    std::string path = gytest::unicodeDataFile("auxiliary/GraphemeBreakProperty.txt");
    if (path.empty()) {
        return {};
    }
    const std::map<std::string, int32_t> names = {
        {"CR", gy::unicode::BreakCR}, {"LF", gy::unicode::BreakLF}, {"Control", gy::unicode::BreakControl},
        {"Extend", gy::unicode::BreakExtend}, {"L", gy::unicode::BreakL}, {"V", gy::unicode::BreakV},
        {"T", gy::unicode::BreakT}, {"LV", gy::unicode::BreakLV}, {"LVT", gy::unicode::BreakLVT},
    };
    // One entry for each code point, so the code point itself is the index. Starting from Other
    // covers everything the file does not list.
    std::vector<int32_t> classes(0x110000, gy::unicode::BreakOther);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line. Blank and comment-only
        // lines then have no semicolon and are passed over.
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
        // For a line such as "1100..1159 ; L", a is 0x1100 and b is 0x1159. Without dots the whole
        // field is parsed, and stoul stops at the blank that follows the digits.
        uint32_t a = static_cast<uint32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
        uint32_t b = dots == std::string::npos ? a : static_cast<uint32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
        EXPECT_TRUE(names.count(value)) << value;
        // The count test keeps names.at from throwing on a value that the check above has just
        // reported as unknown.
        for (uint32_t cp = a; cp <= b && cp < classes.size() && names.count(value); ++cp) {
            classes[cp] = names.at(value);
        }
    }
    return classes;
}

// Every code point has the data file's class except the listed departures, which have theirs.
TEST(GraphemeCluster, BreakClassesAreTheDataFilesExceptTheListedDepartures) {
    std::vector<int32_t> file = fileClasses();
    if (file.empty()) {
        GTEST_SKIP() << "Unicode 4.1.0 data not found at " << GY_UNICODE_DATA_DIR
                     << "; break classes not compared";
    }
    size_t mismatches = 0;
    for (uint32_t cp = 0; cp < file.size(); ++cp) {
        const Departure* d = departureOf(cp);
        // A departure with class 0 still expects the file's class: 0903 is expected to be
        // BreakExtend, whereas 0651 keeps whatever the file says.
        int32_t expected = d && d->cls != 0 ? d->cls : file[cp];
        // The counter moves only when the classes differ, because && evaluates it last. The first
        // 20 mismatches are described; the rest appear only in the total checked after the loop.
        if (gy::unicode::graphemeBreakClass(cp) != expected && ++mismatches <= 20) {
            ADD_FAILURE() << std::hex << "U+" << cp << ": class 0x" << gy::unicode::graphemeBreakClass(cp)
                          << ", expected 0x" << expected << (d ? std::string(" (") + d->name + ")" : "");
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Conformance against auxiliary/GraphemeBreakTest.txt (4.1.0). A line is left out when it
// holds one of the listed departures' code points, whatever the code answers for them.
TEST(GraphemeCluster, ConformanceFile) {
    std::string testPath = gytest::unicodeDataFile("auxiliary/GraphemeBreakTest.txt");
    if (testPath.empty()) {
        GTEST_SKIP() << "Unicode 4.1.0 data not found at " << GY_UNICODE_DATA_DIR
                     << "; GraphemeBreakTest.txt conformance not run";
    }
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
        // A mark applies to the code point after it. "÷ 0020 × 0308 ÷ 0020 ÷" gives three code
        // points and breakBefore {false, true}: the leading mark is not stored, as cps is still
        // empty, and the closing one has no code point behind it.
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
            // One listed code point is enough to drop the line, including those with class 0,
            // since a tailored rule may change the breaks around them.
            tailored = tailored || departureOf(cp) != nullptr;
        }
        if (tailored) {
            ++filtered;
            continue;
        }
        std::vector<bool> got;
        size_t i = 0;
        while (i < cps.size()) {
            size_t n = gy::unicode::clusterLength(cps.data() + i, cps.size() - i);
            // Builds the same shape as breakBefore, one entry for each code point after the first.
            // Cluster lengths 2 and 1 give false for the inner position, then true for the
            // boundary; the end of the text adds nothing.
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
    // The 4.1.0 file holds 100 lines, 19 of them with the Hangul filler U+1160.
    EXPECT_GE(checked, 81u);
    std::printf("GraphemeBreakTest.txt: %zu lines checked, %zu with tailored code points filtered\n", checked,
                filtered);
}

}  // namespace
