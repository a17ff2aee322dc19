/*
 * Decomposes code points into canonical order and composes them again in place. Decomposition
 * appends each expanded source code point to the destination and delays sorting until the next
 * starter or the end of input shows that the run of marks is complete. Composition then makes one
 * pass with a read and a write position over the same array. normalizeNfcCodePoints chains the
 * two, and composition depends on the ordering the first step leaves behind.
 */
#include "normalization.h"

#include "unicode_data.h"
#include "unicode_tables.h"

namespace gy::unicode {

// The caller's arrays are sized by the header's constant, so it has to agree with the limit that
// belongs to the tables.
static_assert(tables::kMaxFullDecomposition == kMaxFullDecomposition);

namespace {

// Class used for ordering: a code point without a class stays in its place
// like a starter.
inline int32_t orderClass(uint32_t cp) noexcept {
    int32_t k = combiningClassOf(cp);
    // The -1 of a code point without a class must not survive, because the counting sort uses this
    // result as an array index.
    return k < 0 ? 0 : k;
}

// Expands depth first, each call writing straight after the output of the one before it. The room
// left shrinks with what was written, so the total never exceeds the room first given.
size_t expand(uint32_t cp, uint32_t mask, uint32_t* out, size_t room, size_t depth) noexcept {
    Decomposition d;
    if (room == 0) {
        return 0;
    }
    // A decomposition whose type is outside the mask ends the recursion here, and the code point
    // itself is written.
    if (depth > tables::kMaxDecompositionDepth || !decompositionOf(cp, d) || (d.type & mask) == 0) {
        out[0] = cp;
        return 1;
    }
    size_t n = 0;
    for (uint32_t i = 0; i < d.count; ++i) {
        n += expand(d.codePoints[i], mask, out + n, room - n, depth + 1);
    }
    return n;
}

constexpr size_t kInsertionSortLimit = 24;

// Stable sort of v[0..n) by combining class. Short runs (the usual case) are
// insertion-sorted; longer ones are counting-sorted through `scratch` (room
// for n code points), so the cost stays linear however the marks alternate.
void sortByClass(uint32_t* v, size_t n, uint32_t* scratch) noexcept {
    if (n < 2) {
        return;
    }
    if (n <= kInsertionSortLimit || scratch == nullptr) {
        for (size_t i = 1; i < n; ++i) {
            uint32_t x = v[i];
            int32_t k = orderClass(x);
            size_t j = i;
            // The strict comparison leaves marks of equal class in their original order, which
            // canonical ordering requires.
            while (j > 0 && orderClass(v[j - 1]) > k) {
                v[j] = v[j - 1];
                --j;
            }
            v[j] = x;
        }
        return;
    }
    // Counts are stored one slot up, so after the running sum start[k] is the number of elements
    // with a class below k. Classes 230, 220, 230 give start[220] = 0 and start[230] = 1, so the
    // 220 goes to index 0 and the two 230s to 1 and 2, in their old order.
    size_t start[257] = {};
    for (size_t i = 0; i < n; ++i) {
        ++start[orderClass(v[i]) + 1];
    }
    for (size_t k = 1; k < 257; ++k) {
        start[k] += start[k - 1];
    }
    for (size_t i = 0; i < n; ++i) {
        scratch[start[orderClass(v[i])]++] = v[i];
    }
    for (size_t i = 0; i < n; ++i) {
        v[i] = scratch[i];
    }
}

// Sorts dst[from..length); the spare capacity serves as scratch.
bool sortRun(CodePointBuffer& dst, size_t from, const Allocator& alloc) noexcept {
    size_t n = dst.length - from;
    if (n < 2) {
        return true;
    }
    if (n <= kInsertionSortLimit) {
        sortByClass(dst.data + from, n, nullptr);
        return true;
    }
    if (!reserveCodePoints(dst, dst.length + n, alloc)) {
        return false;
    }
    // The data pointer is read again after the reservation, which may have moved the block. The
    // length stays as it was, so the scratch part never becomes content.
    sortByClass(dst.data + from, n, dst.data + dst.length);
    return true;
}

}  // namespace

size_t fullDecomposition(uint32_t cp, uint32_t mask, uint32_t* out) noexcept {
    return expand(cp, mask, out, kMaxFullDecomposition, 0);
}

Status decomposeCodePoints(const uint32_t* src, size_t n, uint32_t mask, CodePointBuffer& dst,
                           const Allocator& alloc) noexcept {
    const size_t entryLength = dst.length;
    // Start of the non-starters that still take part in ordering: after the
    // last starter written, and never before the current segment's start.
    size_t runStart = dst.length;
    uint32_t piece[kMaxFullDecomposition];
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = src[i];
        size_t m = fullDecomposition(c, mask, piece);
        bool starter = orderClass(c) == 0;
        // The pending run is sorted before the new starter's pieces are appended, since marks must
        // not move across a starter.
        if (starter && !sortRun(dst, runStart, alloc)) {
            dst.length = entryLength;
            return Status::OutOfMemory;
        }
        size_t segmentStart = dst.length;
        if (!appendCodePoints(dst, piece, m, alloc)) {
            dst.length = entryLength;
            return Status::OutOfMemory;
        }
        if (starter) {
            // Marks that end the starter's own expansion are ordered together with the marks that
            // follow. U+00E9 expands to U+0065 U+0301, so the run starts at U+0301; an expansion
            // without any class 0 piece joins the run whole.
            runStart = segmentStart;
            for (size_t j = 0; j < m; ++j) {
                if (orderClass(piece[j]) == 0) {
                    runStart = segmentStart + j + 1;
                }
            }
        }
    }
    if (!sortRun(dst, runStart, alloc)) {
        dst.length = entryLength;
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

size_t composeCodePoints(uint32_t* cps, size_t n) noexcept {
    bool haveStarter = false;
    size_t starterAt = 0;
    uint32_t composed = 0;
    int32_t lastClass = -1;
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        uint32_t c = cps[r];
        int32_t k = orderClass(c);
        // lastClass is -1 directly after a starter, so an adjacent starter may combine too: U+1100
        // U+1161 U+11A8 becomes U+AC00 and then U+AC01. Once a mark has been kept, a later one
        // combines only if its class is higher; an equal or lower class is blocked.
        if (haveStarter && k > lastClass) {
            int32_t p = composePair(composed, c);
            if (p >= 0) {
                composed = static_cast<uint32_t>(p);
                // An absorbed code point leaves lastClass alone, so it does not block the ones
                // after it.
                continue;
            }
        }
        if (k == 0) {
            if (haveStarter) {
                // The composite is held back until the next starter or the end, because later
                // marks can still change it. Writing in place is sound since w never passes r.
                cps[starterAt] = composed;
            }
            haveStarter = true;
            starterAt = w;
            composed = c;
            lastClass = -1;
        } else {
            lastClass = k;
        }
        cps[w++] = c;
    }
    if (haveStarter) {
        cps[starterAt] = composed;
    }
    return w;
}

Status normalizeNfcCodePoints(const uint32_t* src, size_t n, uint32_t mask, CodePointBuffer& dst,
                              const Allocator& alloc) noexcept {
    size_t from = dst.length;
    Status s = decomposeCodePoints(src, n, mask, dst, alloc);
    if (s != Status::Ok) {
        return s;
    }
    // Composition begins at the old length, so text already in the buffer does not combine with
    // the appended text.
    dst.length = from + composeCodePoints(dst.data + from, dst.length - from);
    return Status::Ok;
}

}  // namespace gy::unicode
