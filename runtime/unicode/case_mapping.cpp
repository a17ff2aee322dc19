/*
 * Converts code points to upper, lower or title case one grapheme cluster at a time. For each
 * cluster, mapCase has mapClusterCase work out the casing context of its code points, collect the
 * candidate records of each, pick the first that fits the language and context, and append its
 * mapping. Code points without a fitting record are copied unchanged. On failure both functions
 * set the destination length back to its value on entry.
 */
#include "case_mapping.h"

#include "grapheme_cluster.h"

namespace gy::unicode {

namespace {

constexpr uint32_t kMicroSign = 0x00B5;

void single(CaseMapping& m, uint32_t cp) noexcept {
    m.count = 1;
    m.codePoints[0] = cp;
    m.codePoints[1] = 0;
    m.codePoints[2] = 0;
}

// Class 0 and 230 code points end the reach of a casing context; a code
// point without a class is treated like a starter.
inline bool blocks(int32_t k) noexcept {
    return k <= 0 || k == 230;
}

// first and last describe the position of the cluster in the text, while the context describes
// neighbours inside the cluster. An unknown condition never holds, so its record is passed over.
bool conditionHolds(uint32_t condition, const CasingContext& c, bool first, bool last) noexcept {
    switch (condition) {
        case ConditionNone:
            return true;
        case ConditionNotFirstCluster:
            return !first;
        case ConditionLastCluster:
            return last;
        case ConditionAfterSoftDotted:
            return c.afterSoftDotted != 0;
        case ConditionMoreAbove:
            return c.moreAbove != 0;
        case ConditionAfterI:
            return c.afterI != 0;
        case ConditionNotBeforeDot:
            return c.beforeDot == 0;
        default:
            return false;
    }
}

}  // namespace

// Returns how many records there are, counting the simple one even when it did not fit; with a
// null out it only counts. The micro sign reports none, so mapClusterCase copies it unchanged.
size_t casingRecords(uint32_t cp, CasingRecord* out, size_t capacity) noexcept {
    if (cp == kMicroSign) {
        return 0;
    }
    if (out == nullptr) {
        capacity = 0;
    }
    size_t n = specialCasing(cp, out, capacity);
    int32_t lower = toLowerCase(cp);
    int32_t upper = toUpperCase(cp);
    if (lower < 0 && upper < 0) {
        return n;
    }
    // The simple record goes last and has no language or condition, so it is the fallback behind
    // the special ones. A negative result means no mapping: lower and upper then keep cp, and
    // title takes the upper form.
    if (n < capacity) {
        CasingRecord& r = out[n];
        uint32_t up = upper >= 0 ? static_cast<uint32_t>(upper) : cp;
        int32_t title = toTitleCase(cp);
        single(r.lower, lower >= 0 ? static_cast<uint32_t>(lower) : cp);
        single(r.upper, up);
        single(r.title, title >= 0 ? static_cast<uint32_t>(title) : up);
        r.language = LanguageNone;
        r.condition = ConditionNone;
    }
    return n + 1;
}

// out needs room for n entries. For U+0049 U+0323 U+0307, with classes 0, 220 and 230, the forward
// pass sets afterI on both marks, as 220 does not block. The backward pass sets moreAbove and
// beforeDot on the first two, since the dot is the nearest blocker after them.
void casingContext(const uint32_t* cps, size_t n, CasingContext* out) noexcept {
    bool iOpen = false;
    bool softDottedOpen = false;
    for (size_t k = 0; k < n; ++k) {
        int32_t cls = combiningClassOf(cps[k]);
        out[k].combiningClass = cls;
        // Flags are stored before the current code point updates them, so none counts as its own
        // neighbour.
        out[k].afterI = iOpen ? 1 : 0;
        out[k].afterSoftDotted = softDottedOpen ? 1 : 0;
        bool isI = cps[k] == 0x0049;
        bool soft = isSoftDotted(cps[k]);
        if (blocks(cls)) {
            iOpen = isI;
            softDottedOpen = soft;
        } else {
            iOpen = iOpen || isI;
            softDottedOpen = softDottedOpen || soft;
        }
    }
    bool aboveOpen = false;
    bool dotOpen = false;
    for (size_t k = n; k-- > 0;) {
        int32_t cls = out[k].combiningClass;
        out[k].moreAbove = aboveOpen ? 1 : 0;
        out[k].beforeDot = dotOpen ? 1 : 0;
        bool isDot = cps[k] == 0x0307;
        if (blocks(cls)) {
            // Class 230 opens the flag for what stands before it and a starter closes it; other
            // marks leave it as it is.
            aboveOpen = cls == 230;
            dotOpen = isDot;
        } else {
            dotOpen = dotOpen || isDot;
        }
    }
}

ptrdiff_t selectCasingRecord(const CasingRecord* records, size_t count, uint32_t language,
                             const CasingContext& context, bool firstCluster, bool lastCluster) noexcept {
    // A record for the requested language wins over a general one wherever it stands in the list.
    // Records for other languages are never chosen.
    if (language != LanguageNone) {
        for (size_t i = 0; i < count; ++i) {
            if (records[i].language == language &&
                conditionHolds(records[i].condition, context, firstCluster, lastCluster)) {
                return static_cast<ptrdiff_t>(i);
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (records[i].language == LanguageNone &&
            conditionHolds(records[i].condition, context, firstCluster, lastCluster)) {
            return static_cast<ptrdiff_t>(i);
        }
    }
    return -1;
}

Status mapClusterCase(const uint32_t* cps, size_t n, CaseMode mode, uint32_t language, bool firstCluster,
                      bool lastCluster, CodePointBuffer& dst, const Allocator& alloc) noexcept {
    // The context array is fixed in size, so a longer cluster is refused before anything is
    // written.
    if (n > kMaxCaseCluster) {
        return Status::Unsupported;
    }
    const size_t entryLength = dst.length;
    CasingContext context[kMaxCaseCluster];
    casingContext(cps, n, context);
    for (size_t i = 0; i < n; ++i) {
        CasingRecord records[kMaxCasingRecords];
        size_t count = casingRecords(cps[i], records, kMaxCasingRecords);
        if (count > kMaxCasingRecords) {
            count = kMaxCasingRecords;
        }
        ptrdiff_t chosen = selectCasingRecord(records, count, language, context[i], firstCluster, lastCluster);
        bool ok;
        if (chosen < 0) {
            ok = appendCodePoints(dst, &cps[i], 1, alloc);
        } else {
            const CasingRecord& r = records[chosen];
            // In title mode only the first cluster of the whole text gets the title form: of three
            // clusters, the second and third are lowered, even after a space.
            const CaseMapping& m = mode == CaseMode::Upper ? r.upper
                                   : mode == CaseMode::Lower ? r.lower
                                   : firstCluster             ? r.title
                                                              : r.lower;
            ok = appendCodePoints(dst, m.codePoints, m.count, alloc);
        }
        if (!ok) {
            dst.length = entryLength;
            return Status::OutOfMemory;
        }
    }
    return Status::Ok;
}

// Empty text gives Ok and leaves dst alone.
Status mapCase(const uint32_t* src, size_t n, CaseMode mode, uint32_t language, CodePointBuffer& dst,
               const Allocator& alloc) noexcept {
    const size_t entryLength = dst.length;
    size_t i = 0;
    while (i < n) {
        size_t len = clusterLength(src + i, n - i);
        Status s = mapClusterCase(src + i, len, mode, language, i == 0, i + len == n, dst, alloc);
        if (s != Status::Ok) {
            // mapClusterCase undoes only its own cluster; this also drops the clusters already
            // appended. Capacity gained on the way stays with the buffer.
            dst.length = entryLength;
            return s;
        }
        i += len;
    }
    return Status::Ok;
}

}  // namespace gy::unicode
