#pragma once

#include <cstddef>
#include <cstdint>

namespace gy::unicode {

// Highest code point that has character data; anything above (and any value
// a decoder uses for "no character") has no class, no decomposition and no
// case mapping, and is carried through unchanged.
constexpr uint32_t kLastCodePoint = 0x10FFFD;

// Grapheme-cluster break classes, one bit each.
enum GraphemeBreak : int32_t {
    BreakCR = 0x1,
    BreakLF = 0x2,
    BreakControl = 0x4,
    BreakExtend = 0x8,
    BreakL = 0x10,
    BreakV = 0x20,
    BreakT = 0x40,
    BreakLV = 0x80,
    BreakLVT = 0x100,
    BreakOther = 0x200,
};

// Decomposition type bits; a mask of them selects the decompositions applied.
enum DecompositionType : uint32_t {
    DecompCanonical = 0x1,
    DecompFont = 0x2,
    DecompNoBreak = 0x4,
    DecompInitial = 0x8,
    DecompMedial = 0x10,
    DecompFinal = 0x20,
    DecompIsolated = 0x40,
    DecompCircle = 0x80,
    DecompSuper = 0x100,
    DecompSub = 0x200,
    DecompVertical = 0x400,
    DecompWide = 0x800,
    DecompNarrow = 0x1000,
    DecompSmall = 0x2000,
    DecompSquare = 0x4000,
    DecompFraction = 0x8000,
    DecompIdeographic = 0x10000,
    DecompCompat = 0x20000,
};
constexpr uint32_t kMaskNfd = DecompCanonical;
constexpr uint32_t kMaskNfkd = 0x3FFFF;

// Language codes of the special casing records.
enum CasingLanguage : uint32_t {
    LanguageNone = 0,
    LanguageLithuanian = 1,
    LanguageTurkish = 2,
    LanguageAzerbaijani = 3,
};

// Conditions of the casing records.
enum CasingCondition : uint32_t {
    ConditionNone = 0,
    ConditionNotFirstCluster = 0x1,
    ConditionLastCluster = 0x2,  // the system's Final_Sigma
    ConditionAfterSoftDotted = 0x4,
    ConditionMoreAbove = 0x8,
    ConditionAfterI = 0x10,
    ConditionNotBeforeDot = 0x20,
};

// Longest single decomposition mapping.
constexpr size_t kMaxDecompositionLength = 18;

// One level of a decomposition, held in place so that it copies freely.
struct Decomposition {
    uint32_t type;
    uint32_t count;
    uint32_t codePoints[kMaxDecompositionLength];
};

// One case mapping: 0 to 3 code points held in place, so records copy freely.
struct CaseMapping {
    uint32_t count;
    uint32_t codePoints[3];
};

struct CasingRecord {
    CaseMapping lower;
    CaseMapping upper;
    CaseMapping title;
    uint32_t language;
    uint32_t condition;
};

// The canonical combining class; -1 above kLastCodePoint.
int32_t combiningClassOf(uint32_t cp) noexcept;

// The script value (tables::Script); 0 (Common) for code points in no range.
int32_t scriptOf(uint32_t cp) noexcept;

// The grapheme break class bit; BreakOther above kLastCodePoint.
int32_t graphemeBreakClass(uint32_t cp) noexcept;

// One level of decomposition of cp, whatever its type (the caller applies the
// mask). Hangul syllables are computed (type canonical); U+037E and U+0387
// never decompose. False when cp has no decomposition.
bool decompositionOf(uint32_t cp, Decomposition& out) noexcept;

// The primary composite of first followed by second, -1 when there is none.
int32_t composePair(uint32_t first, uint32_t second) noexcept;

// Simple case mappings; -1 when the code point has none. toTitleCase answers
// only for the digraph letters: elsewhere the title case is the upper case.
int32_t toLowerCase(uint32_t cp) noexcept;
int32_t toUpperCase(uint32_t cp) noexcept;
int32_t toTitleCase(uint32_t cp) noexcept;

bool isSoftDotted(uint32_t cp) noexcept;

// Copies up to `maximum` of cp's special casing records, in table order, and
// answers how many there are in all. out may be null when maximum is 0.
size_t specialCasing(uint32_t cp, CasingRecord* out, size_t maximum) noexcept;

}  // namespace gy::unicode
