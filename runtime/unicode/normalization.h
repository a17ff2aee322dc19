#pragma once

#include <cstddef>
#include <cstdint>

#include "unicode_alloc.h"

namespace gy::unicode {

// Appends to dst the full decomposition of src[0..n) (decompositions whose type
// is in `mask`, applied recursively) in canonical order. Every code point of
// class 0, and every code point without a class, starts a new ordering
// segment, even when its own decomposition begins with non-starters. Linear in
// n: each run of non-starters is sorted once, stably, by class.
// src must not point into dst. On OutOfMemory dst keeps its earlier length.
Status decomposeCodePoints(const uint32_t* src, size_t n, uint32_t mask, CodePointBuffer& dst,
                           const Allocator& alloc) noexcept;

// Canonical composition of cps[0..n) in place (the text should be decomposed
// first); answers the new length. Never allocates, never fails.
size_t composeCodePoints(uint32_t* cps, size_t n) noexcept;

// decomposeCodePoints followed by composeCodePoints over what was appended:
// mask kMaskNfd gives NFC, kMaskNfkd gives NFKC.
Status normalizeNfcCodePoints(const uint32_t* src, size_t n, uint32_t mask, CodePointBuffer& dst,
                              const Allocator& alloc) noexcept;

// The full decomposition of one code point under `mask` into out (room for
// kMaxFullDecomposition code points); answers the count (1 when cp stays).
size_t fullDecomposition(uint32_t cp, uint32_t mask, uint32_t* out) noexcept;

// Room fullDecomposition needs.
constexpr size_t kMaxFullDecomposition = 18;

}  // namespace gy::unicode
