/*
 * Answers character property questions from the generated tables, mostly by binary search, and
 * computes Hangul syllables arithmetically instead of storing them. The lookups keep no state and
 * write only to the caller's output, so they can be called in any order. Decomposition and
 * composition share one set of records: the first searches it by code point, the second through an
 * index ordered by the pair each record decomposes into. The simple case mappings share one search
 * that differs in its tables and in a parity value.
 */
#include "unicode_data.h"

#include "unicode_tables.h"

namespace gy::unicode {

namespace t = tables;

// decompositionOf copies a record's mapping into a fixed array of this length without checking the
// count, so the table limit and the array size must stay equal.
static_assert(t::kMaxMappedCodePoints == kMaxDecompositionLength);

namespace {

constexpr uint32_t kSBase = 0xAC00;
constexpr uint32_t kLBase = 0x1100;
constexpr uint32_t kVBase = 0x1161;
constexpr uint32_t kTBase = 0x11A7;
constexpr uint32_t kLCount = 19;
constexpr uint32_t kVCount = 21;
constexpr uint32_t kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount;  // 588
constexpr uint32_t kSCount = kLCount * kNCount;  // 11172

// Index of the range holding cp, or -1.
template <typename Range>
ptrdiff_t findRange(const Range* ranges, size_t count, uint32_t cp) noexcept {
    // Relies on ranges that are sorted and do not overlap, with both ends inclusive.
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (cp < ranges[mid].first) {
            hi = mid;
        } else if (cp > ranges[mid].last) {
            lo = mid + 1;
        } else {
            return static_cast<ptrdiff_t>(mid);
        }
    }
    return -1;
}

const t::CaseSingle* findSingle(const t::CaseSingle* singles, size_t count, uint32_t cp) noexcept {
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (singles[mid].codePoint < cp) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The loop finds the first entry not below cp, which may lie past the end or belong to another
    // code point.
    return lo < count && singles[lo].codePoint == cp ? &singles[lo] : nullptr;
}

// Record index of cp in the decomposition table, or -1.
ptrdiff_t findDecomposition(uint32_t cp) noexcept {
    size_t lo = 0;
    size_t hi = t::kDecompositionOffsetsCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        // The record's second word is its own code point, so the offsets must be ordered by that
        // word for this search to work.
        uint32_t key = t::kDecompositionData[t::kDecompositionOffsets[mid] + 1];
        if (key < cp) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < t::kDecompositionOffsetsCount && t::kDecompositionData[t::kDecompositionOffsets[lo] + 1] == cp) {
        return static_cast<ptrdiff_t>(lo);
    }
    return -1;
}

// Simple mapping through the singles, then the delta ranges, then the
// alternating pairs (parity 0: lower-case, the next code point; 1: upper-case,
// the previous one).
int32_t simpleCase(uint32_t cp, const t::CaseSingle* singles, size_t singleCount, const t::ValueRange* ranges,
                   size_t rangeCount, uint32_t parity) noexcept {
    if (cp > kLastCodePoint) {
        return -1;
    }
    // Singles come first and so override any range that also covers cp.
    if (const t::CaseSingle* s = findSingle(singles, singleCount, cp)) {
        return static_cast<int32_t>(cp) + s->difference;
    }
    ptrdiff_t r = findRange(ranges, rangeCount, cp);
    if (r >= 0) {
        return static_cast<int32_t>(cp) + ranges[r].value;
    }
    ptrdiff_t a = findRange(t::kCaseAlternatingRanges, t::kCaseAlternatingRangesCount, cp);
    // The distance from the range's start tells the two cases apart. In a range starting at
    // U+0100, U+0100 has an even distance and lower-cases to U+0101, while U+0101 has an odd one
    // and upper-cases to U+0100. A code point already in the wanted case fails the parity test and
    // gets -1.
    if (a >= 0 && ((cp - t::kCaseAlternatingRanges[a].first) & 1u) == parity) {
        return parity == 0 ? static_cast<int32_t>(cp + 1) : static_cast<int32_t>(cp - 1);
    }
    return -1;
}

void copyMapping(CaseMapping& out, uint16_t offset, uint8_t count) noexcept {
    out.count = count;
    for (uint32_t i = 0; i < 3; ++i) {
        // Slots beyond the count are zeroed, so a record holds no leftovers from an earlier use.
        out.codePoints[i] = i < count ? t::kSpecialCasingPool[offset + i] : 0;
    }
}

}  // namespace

int32_t combiningClassOf(uint32_t cp) noexcept {
    ptrdiff_t r = findRange(t::kCombiningClassRanges, t::kCombiningClassRangesCount, cp);
    return r >= 0 ? t::kCombiningClassRanges[r].value : -1;
}

int32_t scriptOf(uint32_t cp) noexcept {
    ptrdiff_t r = findRange(t::kScriptRanges, t::kScriptRangesCount, cp);
    return r >= 0 ? t::kScriptRanges[r].value : t::ScriptCommon;
}

int32_t graphemeBreakClass(uint32_t cp) noexcept {
    if (cp == 0x0D) {
        return BreakCR;
    }
    if (cp == 0x0A) {
        return BreakLF;
    }
    if (cp >= 0x1100 && cp <= 0x1112) {
        return BreakL;
    }
    if (cp >= 0x1161 && cp <= 0x1175) {
        return BreakV;
    }
    if (cp >= 0x11A7 && cp <= 0x11C2) {
        return BreakT;
    }
    if (cp >= kSBase && cp < kSBase + kSCount) {
        // Each leading and vowel pair owns 28 consecutive syllables, the first of them without a
        // trailing consonant. U+AC00 is therefore LV and U+AC01 is LVT.
        return (cp - kSBase) % kTCount == 0 ? BreakLV : BreakLVT;
    }
    if (findRange(t::kControlRanges, t::kControlRangesCount, cp) >= 0) {
        return BreakControl;
    }
    if (findRange(t::kExtendRanges, t::kExtendRangesCount, cp) >= 0) {
        return BreakExtend;
    }
    return BreakOther;
}

bool decompositionOf(uint32_t cp, Decomposition& out) noexcept {
    if (cp >= kSBase && cp < kSBase + kSCount) {
        // For U+D55C, s is 10588. Dividing by 588 gives 18 and leaves 4, so the leading consonant
        // is U+1112; 4 / 28 is 0, so the vowel is U+1161; 4 % 28 is 4, so the trailing consonant
        // is U+11AB.
        uint32_t s = cp - kSBase;
        out.type = DecompCanonical;
        out.codePoints[0] = kLBase + s / kNCount;
        out.codePoints[1] = kVBase + (s % kNCount) / kTCount;
        out.count = 2;
        if (s % kTCount != 0) {
            out.codePoints[2] = kTBase + s % kTCount;
            out.count = 3;
        }
        return true;
    }
    // The Greek question mark and ano teleia stay distinct from ';' and U+00B7:
    // alphabets list them as symbols of their own.
    if (cp == 0x037E || cp == 0x0387) {
        return false;
    }
    ptrdiff_t r = findDecomposition(cp);
    if (r < 0) {
        return false;
    }
    // A record packs the type above the low eight bits of its first word and the count into those
    // bits. The second word is the code point, and the mapping starts at the third.
    const uint32_t* rec = &t::kDecompositionData[t::kDecompositionOffsets[r]];
    out.type = rec[0] >> 8;
    out.count = rec[0] & 0xFF;
    for (uint32_t i = 0; i < out.count; ++i) {
        out.codePoints[i] = rec[2 + i];
    }
    return true;
}

int32_t composePair(uint32_t first, uint32_t second) noexcept {
    // Reverses the syllable arithmetic: U+1112 and U+1161 give (18 * 21 + 0) * 28 = 10584 above
    // the base, which is U+D558.
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
        return static_cast<int32_t>(kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount);
    }
    // Only a syllable without a trailing consonant can take one. U+11A7 itself is excluded because
    // it stands for no trailing consonant, and adding it would answer the syllable unchanged.
    // U+D558 with U+11AB gives U+D55C.
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount) {
        return static_cast<int32_t>(first + (second - kTBase));
    }
    size_t lo = 0;
    size_t hi = t::kCompositionPairsCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        // The pair table holds record numbers, not code points. They must be ordered by the first
        // and then the second code point of the mapping, which are words 2 and 3 of the record.
        const uint32_t* rec = &t::kDecompositionData[t::kDecompositionOffsets[t::kCompositionPairs[mid]]];
        if (rec[2] < first || (rec[2] == first && rec[3] < second)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < t::kCompositionPairsCount) {
        const uint32_t* rec = &t::kDecompositionData[t::kDecompositionOffsets[t::kCompositionPairs[lo]]];
        if (rec[2] == first && rec[3] == second) {
            // Word 1 is the code point that decomposes into this pair, hence the composite.
            return static_cast<int32_t>(rec[1]);
        }
    }
    return -1;
}

int32_t toLowerCase(uint32_t cp) noexcept {
    return simpleCase(cp, t::kLowerCaseSingles, t::kLowerCaseSinglesCount, t::kLowerCaseRanges,
                      t::kLowerCaseRangesCount, 0);
}

int32_t toUpperCase(uint32_t cp) noexcept {
    return simpleCase(cp, t::kUpperCaseSingles, t::kUpperCaseSinglesCount, t::kUpperCaseRanges,
                      t::kUpperCaseRangesCount, 1);
}

int32_t toTitleCase(uint32_t cp) noexcept {
    // A plain scan, so the title forms need no particular order.
    for (size_t i = 0; i < t::kTitleFormsCount; ++i) {
        if (t::kTitleForms[i].codePoint == cp) {
            return static_cast<int32_t>(t::kTitleForms[i].title);
        }
    }
    return -1;
}

bool isSoftDotted(uint32_t cp) noexcept {
    size_t lo = 0;
    size_t hi = t::kSoftDottedCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (t::kSoftDotted[mid] < cp) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < t::kSoftDottedCount && t::kSoftDotted[lo] == cp;
}

size_t specialCasing(uint32_t cp, CasingRecord* out, size_t maximum) noexcept {
    size_t lo = 0;
    size_t hi = t::kSpecialCasingCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (t::kSpecialCasing[mid].codePoint < cp) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    size_t n = 0;
    // Records of one code point must be adjacent, and the search above stops at the first of them.
    // Counting goes on after the output is full, so an answer above maximum tells the caller that
    // records were left out.
    for (size_t i = lo; i < t::kSpecialCasingCount && t::kSpecialCasing[i].codePoint == cp; ++i, ++n) {
        if (out != nullptr && n < maximum) {
            const t::SpecialCasingEntry& e = t::kSpecialCasing[i];
            copyMapping(out[n].lower, e.lowerOffset, e.lowerCount);
            copyMapping(out[n].upper, e.upperOffset, e.upperCount);
            copyMapping(out[n].title, e.titleOffset, e.titleCount);
            out[n].language = e.language;
            out[n].condition = e.condition;
        }
    }
    return n;
}

}  // namespace gy::unicode
