#pragma once

#include <cstddef>
#include <cstdint>

#include "unicode_alloc.h"
#include "unicode_data.h"

namespace gy::unicode {

// Longest grapheme cluster the case mapper handles; longer ones are Unsupported.
constexpr size_t kMaxCaseCluster = 40;

// No code point has more casing records than this.
constexpr size_t kMaxCasingRecords = 4;

enum class CaseMode : int32_t { Lower, Upper, Title };

// Casing context of one code point of a sequence.
struct CasingContext {
    int32_t combiningClass;
    uint8_t moreAbove;
    uint8_t beforeDot;
    uint8_t afterI;
    uint8_t afterSoftDotted;
};

// The casing records of cp: its special casing records in table order, then,
// when it has a simple lower or upper mapping, a default record {lower or cp,
// upper or cp, digraph title form or upper form, language 0, condition 0}.
// Copies as many as fit (out may be null when capacity is 0) and answers the
// full count. MICRO SIGN has none.
size_t casingRecords(uint32_t cp, CasingRecord* out, size_t capacity) noexcept;

// Fills out[0..n) with the casing context of each code point of cps[0..n),
// looking only inside the given sequence.
void casingContext(const uint32_t* cps, size_t n, CasingContext* out) noexcept;

// Index of the record that applies, or -1 (the code point maps to itself).
// A language other than 0 tries its own records first, then those of
// language 0. firstCluster and lastCluster decide conditions 1 and 2.
ptrdiff_t selectCasingRecord(const CasingRecord* records, size_t count, uint32_t language,
                             const CasingContext& context, bool firstCluster, bool lastCluster) noexcept;

// Appends the case mapping of one grapheme cluster cps[0..n) to dst. In title
// mode the title forms are used in the first cluster and the lower forms in
// every other. Unsupported when n exceeds kMaxCaseCluster; on any failure dst
// keeps its earlier length.
Status mapClusterCase(const uint32_t* cps, size_t n, CaseMode mode, uint32_t language, bool firstCluster,
                      bool lastCluster, CodePointBuffer& dst, const Allocator& alloc) noexcept;

// Appends the case mapping of cps[0..n), cluster by cluster (the upper, lower
// and title copies of a string). src must not point into dst. On failure
// (Unsupported, OutOfMemory) dst keeps its earlier length.
Status mapCase(const uint32_t* src, size_t n, CaseMode mode, uint32_t language, CodePointBuffer& dst,
               const Allocator& alloc) noexcept;

}  // namespace gy::unicode
