/*
 * Replays part of one stroke store as calls on another ink input's function table. replayItems
 * turns the table id into one of six compile-time target kinds, and replay then sends the guides,
 * sizes one scratch buffer, reserves room where the kind supports it and sends the items in order.
 * Coordinates are converted on the way out, by sendGuides and sendItem, so the store itself is not
 * changed. A false from the target travels back up as the result. findInkTarget supplies the
 * matching table and id pair that replayItems needs.
 */
#include "engine/ink/stroke_replay.h"

#include "runtime/core/context.h"
#include "runtime/object/object.h"

namespace gy {

// The native layouts of the ink tables (docs/abi.md): one pointer per slot, no padding.
static_assert(sizeof(GyInputTable) == 1 * sizeof(void*));
static_assert(sizeof(GyFloatInkTable) == 10 * sizeof(void*) &&
              sizeof(GyIntInkTable) == 10 * sizeof(void*) &&
              sizeof(GyShortInkTable) == 10 * sizeof(void*));
static_assert(sizeof(GyFloatStructuredInputTable) == 17 * sizeof(void*) &&
              sizeof(GyIntStructuredInputTable) == 16 * sizeof(void*) &&
              sizeof(GyShortStructuredInputTable) == 16 * sizeof(void*));
// Pins addStroke by position as well as the total size, since two swapped slots would leave the
// size the same. With 8-byte pointers it sits at byte 104 of the structured table and byte 72 of
// the flat one.
static_assert(offsetof(GyFloatStructuredInputTable, addStroke) == 13 * sizeof(void*) &&
              offsetof(GyFloatInkTable, addStroke) == 9 * sizeof(void*));
static_assert(sizeof(GyInputVtable) == 4 * sizeof(void*));
static_assert(sizeof(GyInputConsumerVtable) == 5 * sizeof(void*) &&
              sizeof(GyInputConsumerTable) == 5 * sizeof(void*) &&
              sizeof(GyInputContentSinkTable) == 2 * sizeof(void*));

namespace {

// Describes a target at compile time. Code under kStructured and kReserve is discarded when the
// flag is false, so a table type needs just the slots its own kind uses.
template <typename TableT, typename U, bool Structured, bool Reserve> struct TargetKind {
    using Table = TableT;
    using Coord = U;
    static constexpr bool kStructured = Structured;
    static constexpr bool kReserve = Reserve;
};
using FloatFlat = TargetKind<GyFloatInkTable, float, false, false>;
using IntFlat = TargetKind<GyIntInkTable, int32_t, false, false>;
using ShortFlat = TargetKind<GyShortInkTable, int16_t, false, false>;
using FloatStructured = TargetKind<GyFloatStructuredInputTable, float, true, true>;
using IntStructured = TargetKind<GyIntStructuredInputTable, int32_t, true, false>;
using ShortStructured = TargetKind<GyShortStructuredInputTable, int16_t, true, false>;

// The comparison is strict, so the earliest entry wins a tie: weights 0.2, 0.7, 0.7 give the entry
// at index 1. The result points into the list and lives no longer than it.
const GyWeightedCharacter* heaviest(const GyWeightedCharacter* entries, uint32_t n) noexcept {
    if (n == 0) return nullptr; // a loaded list may be empty: nothing to name
    const GyWeightedCharacter* best = &entries[0];
    for (uint32_t i = 1; i < n; ++i)
        if (entries[i].weight > best->weight) best = &entries[i];
    return best;
}

// A missing setter counts as success; false comes back only when a setter that was called answers
// false. Positions take the scale and the offset, while widths, heights and pitches take the scale
// alone because moving the ink does not change a distance.
template <typename K, typename T>
bool sendGuides(GyRuntimeContext* ctx, const StrokeStore<T>* s, void* target,
                const typename K::Table* t, const GyInputGeometry* g) noexcept {
    using U = typename K::Coord;
    const double scale = g->scale;
    if (s->hasBox && t->setBoxGuide &&
        !t->setBoxGuide(ctx, target, transformPosition<U>(s->boxX, scale, g->offsetX),
                        transformPosition<U>(s->boxY, scale, g->offsetY),
                        transformLength<U>(s->boxWidth, scale),
                        transformLength<U>(s->boxHeight, scale)))
        return false;
    if (!s->hasLines) return true;
    U y = transformPosition<U>(s->lineY, scale, g->offsetY);
    U pitch = transformLength<U>(s->linePitch, scale);
    U a = transformLength<U>(s->lineA, scale);
    if (t->setLineGuidesABC)
        return t->setLineGuidesABC(ctx, target, s->lineCount, y, pitch, a,
                                   transformLength<U>(s->lineB, scale),
                                   transformLength<U>(s->lineC, scale));
    // lineB and lineC are dropped on this path.
    if (t->setLineGuidesA) return t->setLineGuidesA(ctx, target, s->lineCount, y, pitch, a);
    return true;
}

// Sends one item. The scratch array must hold at least item.size x,y pairs, which replay ensures
// by sizing it for the largest stroke in the range.
template <typename K, typename T>
bool sendItem(GyRuntimeContext* ctx, const InkItem<T>& item, void* target,
              const typename K::Table* t, const GyInputGeometry* g,
              typename K::Coord* scratch) noexcept {
    using U = typename K::Coord;
    if (item.kind == GY_INK_ITEM_Stroke) {
        const T* points = static_cast<const T*>(item.data);
        for (uint32_t i = 0; i < item.size; ++i) {
            // Widening i before doubling keeps the index from wrapping where size_t is 64 bits: in
            // 32-bit arithmetic, point 2147483648 would land on index 0.
            scratch[2 * size_t(i)] =
                transformPosition<U>(points[2 * size_t(i)], g->scale, g->offsetX);
            scratch[2 * size_t(i) + 1] =
                transformPosition<U>(points[2 * size_t(i) + 1], g->scale, g->offsetY);
        }
        // The scratch points are interleaved, so x and y share a stride of one pair, 4 bytes for
        // int16_t and 8 for float, and the y values start one element later.
        constexpr auto kStride = static_cast<int32_t>(2 * sizeof(U));
        if constexpr (K::kStructured) {
            // A tagged stroke still goes out through addStroke when this slot is null, but its tag
            // is lost.
            if (item.tag != -1 && t->addStrokeEx)
                return t->addStrokeEx(ctx, target, scratch, kStride, scratch + 1, kStride,
                                      item.size, item.tag);
        }
        return !t->addStroke ||
               t->addStroke(ctx, target, scratch, kStride, scratch + 1, kStride, item.size);
    }
    if constexpr (K::kStructured) {
        if (item.kind == GY_INK_ITEM_Label)
            return !t->setUnitLabel ||
                   t->setUnitLabel(ctx, target, static_cast<const char*>(item.data), item.size);
        if (item.kind == GY_INK_ITEM_Candidates) {
            const auto* entries = static_cast<const GyWeightedCharacter*>(item.data);
            if (t->addCandidates) {
                const T* b = item.box;
                // Four zeros mean that there is no box. They are passed on untransformed, because
                // applying the offset would make an absent box look like a real one.
                bool none = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
                if (none) return t->addCandidates(ctx, target, entries, item.size, 0, 0, 0, 0);
                return t->addCandidates(ctx, target, entries, item.size,
                                        transformPosition<U>(b[0], g->scale, g->offsetX),
                                        transformPosition<U>(b[1], g->scale, g->offsetY),
                                        transformLength<U>(b[2], g->scale),
                                        transformLength<U>(b[3], g->scale));
            }
            // An empty list gives no best entry, and the item then counts as sent.
            const GyWeightedCharacter* best = heaviest(entries, item.size);
            return !best || !t->setUnitLabel ||
                   t->setUnitLabel(ctx, target, best->text, best->length);
        }
    }
    return true; // flat targets take no text; other kinds carry nothing
}

// Walks the range twice, first to measure the strokes and then to send the items. The guides go
// out whatever the range is, even an empty one.
template <typename K, typename T>
bool replay(GyRuntimeContext* ctx, const StrokeStore<T>* s, void* target,
            const typename K::Table* t, const GyInputGeometry* g, int16_t first,
            int16_t last) noexcept {
    using U = typename K::Coord;
    const int32_t count = static_cast<int32_t>(s->count);
    int32_t begin = first < 0 ? 0 : first;
    // With 5 items, first -3 and last 9 become 0..4, and first 2 with last -1 becomes 2..4. An
    // empty store gives end -1, so neither loop runs. The 32-bit indexes can step past 32767
    // without overflow.
    int32_t end = last == -1 || last >= count ? count - 1 : last;
    // Runs before the scratch block exists, so this early return has nothing to free.
    if (!sendGuides<K>(ctx, s, target, t, g)) return false;

    uint32_t maxPoints = 0;
    // 64 bits wide because the sum of several 32-bit point counts may not fit in 32 bits.
    uint64_t totalPoints = 0;
    for (int32_t i = begin; i <= end; ++i) {
        const InkItem<T>& item = s->items[i];
        if (item.kind != GY_INK_ITEM_Stroke) continue;
        if (item.size > maxPoints) maxPoints = item.size;
        totalPoints += item.size;
    }
    // Sized once for the largest stroke; a range without points allocates nothing.
    U* scratch = nullptr;
    if (maxPoints > 0) {
        scratch = static_cast<U*>(contextAlloc(ctx, maxPoints, 2 * sizeof(U)));
        if (!scratch) return false;
    }
    // A stroke of zero points is still sent and needs valid pointers. Two elements are enough for
    // both points and points + 1, which could not be formed from null.
    U empty[2] = {};
    U* points = scratch ? scratch : empty;
    bool ok = true;
    if constexpr (K::kReserve) {
        if (t->reserve) {
            // Counts items of all kinds, not just strokes; the range is inclusive, so 2..4
            // reserves 3.
            uint32_t items = end >= begin ? uint32_t(end - begin + 1) : 0;
            // Clamped rather than cut to the low 32 bits, which could turn a huge total into a
            // tiny one.
            uint32_t total = totalPoints > UINT32_MAX ? UINT32_MAX : uint32_t(totalPoints);
            ok = t->reserve(ctx, target, items, total);
        }
    }
    // Testing ok in the condition stops at the first refusal and still reaches the free below.
    for (int32_t i = begin; ok && i <= end; ++i)
        ok = sendItem<K>(ctx, s->items[i], target, t, g, points);
    contextFree(ctx, scratch);
    return ok;
}

} // namespace

// The casts below are unchecked: table must be the one obtained for tableId, or slots would be
// read from the wrong layout. findInkTarget returns such a pair.
template <typename T>
bool replayItems(GyRuntimeContext* ctx, const StrokeStore<T>* store, void* target, int32_t tableId,
                 const void* table, const GyInputGeometry* geometry, int16_t first,
                 int16_t last) noexcept {
    switch (tableId) {
    case GY_TYPE_FloatInkApi:
        return replay<FloatFlat>(ctx, store, target, static_cast<const GyFloatInkTable*>(table),
                                 geometry, first, last);
    case GY_TYPE_IntInkApi:
        return replay<IntFlat>(ctx, store, target, static_cast<const GyIntInkTable*>(table),
                               geometry, first, last);
    case GY_TYPE_ShortInkApi:
        return replay<ShortFlat>(ctx, store, target, static_cast<const GyShortInkTable*>(table),
                                 geometry, first, last);
    case GY_TYPE_FloatStructuredInputApi:
        return replay<FloatStructured>(ctx, store, target,
                                       static_cast<const GyFloatStructuredInputTable*>(table),
                                       geometry, first, last);
    case GY_TYPE_IntStructuredInputApi:
        return replay<IntStructured>(ctx, store, target,
                                     static_cast<const GyIntStructuredInputTable*>(table), geometry,
                                     first, last);
    case GY_TYPE_ShortStructuredInputApi:
        return replay<ShortStructured>(ctx, store, target,
                                       static_cast<const GyShortStructuredInputTable*>(table),
                                       geometry, first, last);
    default: setError(ctx, GY_ERROR_InvalidObjectType); return false;
    }
}

// The order of ids is the preference: with kFlatTargetOrder, a target answering both the float and
// the int interface is served floats. A null target yields null, and *found is left untouched when
// nothing matches.
const void* findInkTarget(GyRuntimeContext* ctx, void* target, const int32_t* ids, size_t n,
                          int32_t* found) noexcept {
    for (size_t i = 0; target && i < n; ++i) {
        if (const void* table = queryInterface(ctx, target, ids[i])) {
            if (found) *found = ids[i];
            return table;
        }
    }
    return nullptr;
}

// The template body is in this source file, so other files can link just the source types named
// here. Three source types with six target kinds make 18 versions of replay.
template bool replayItems<float>(GyRuntimeContext*, const StrokeStore<float>*, void*, int32_t,
                                 const void*, const GyInputGeometry*, int16_t, int16_t) noexcept;
template bool replayItems<int32_t>(GyRuntimeContext*, const StrokeStore<int32_t>*, void*, int32_t,
                                   const void*, const GyInputGeometry*, int16_t, int16_t) noexcept;
template bool replayItems<int16_t>(GyRuntimeContext*, const StrokeStore<int16_t>*, void*, int32_t,
                                   const void*, const GyInputGeometry*, int16_t, int16_t) noexcept;

} // namespace gy
