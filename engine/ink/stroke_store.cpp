/*
 * Keeps owned copies of strokes, labels and candidate lists in a store's item array. The add
 * functions share one pattern: take a slot from nextItem, copy the caller's data, fill the slot
 * and raise count last, so a failure part way leaves the visible items as they were.
 * clearStrokeStore releases what they allocated. The remaining functions report which kinds of
 * content a range holds, measure and compare text, and grow a separate list of weighted
 * characters.
 */
#include "engine/ink/stroke_store.h"

#include <cstddef>
#include <cstring>

#include "runtime/charset/charset_registry.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/cluster_iterator.h"

namespace gy {

namespace {

// The kind decides how data is read, so the two must agree. Candidate texts go before the entry
// array, because the array holds the only pointers to them.
template <typename T> void freeItemData(GyRuntimeContext* ctx, InkItem<T>* item) noexcept {
    if (item->kind == GY_INK_ITEM_Candidates && item->data) {
        auto* entries = static_cast<GyWeightedCharacter*>(item->data);
        for (uint32_t i = 0; i < item->size; ++i) contextFree(ctx, entries[i].text);
    }
    contextFree(ctx, item->data);
    // With data null and size 0, freeing the same item again cannot release its old block twice.
    item->data = nullptr;
    item->size = 0;
}

// The slot for the next item, with room made for it; null with LimitReached or OutOfMemory.
// The item counts only once the caller increments `count`.
template <typename T> InkItem<T>* nextItem(GyRuntimeContext* ctx, StrokeStore<T>* store) noexcept {
    if (store->count >= GY_INK_MAX_ITEMS) {
        setError(ctx, GY_ERROR_LimitReached);
        return nullptr;
    }
    // Growing may move the array, so item pointers taken earlier must not be used afterwards.
    // After a clear that kept the memory, the slot still holds its old kind and its tag or box, so
    // the caller has to set them.
    if (!reserveItems(ctx, store->items, store->capacity, size_t(store->count) + 1)) return nullptr;
    return &store->items[store->count];
}

// A copy of n bytes; null without allocating when n is 0 (an empty text is not a failure).
char* copyBytes(GyRuntimeContext* ctx, const char* bytes, uint32_t n, bool* ok) noexcept {
    *ok = true;
    // Null has two meanings here, and *ok tells them apart: true for an empty text, false for a
    // failed allocation.
    if (n == 0) return nullptr;
    auto* copy = static_cast<char*>(contextAlloc(ctx, n, 1));
    if (!copy) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(copy, bytes, n);
    return copy;
}

} // namespace

template <typename T>
void clearStrokeStore(GyRuntimeContext* ctx, StrokeStore<T>* store, bool keepMemory) noexcept {
    // Dropping the flags is enough: replay reads the guide values only when these are set.
    store->hasBox = 0;
    store->hasLines = 0;
    // Must run before count is reset, since count says which slots own data.
    for (uint32_t i = 0; i < store->count; ++i) freeItemData(ctx, &store->items[i]);
    store->count = 0;
    if (!keepMemory) {
        contextFree(ctx, store->items);
        store->items = nullptr;
        store->capacity = 0;
    }
}

template <typename T>
bool addStrokeItem(GyRuntimeContext* ctx, StrokeStore<T>* store, const void* xs, int32_t xStride,
                   const void* ys, int32_t yStride, uint32_t n, int32_t tag) noexcept {
    InkItem<T>* item = nextItem(ctx, store);
    if (!item) return false;
    T* points = nullptr;
    if (n > 0) {
        points = static_cast<T*>(contextAlloc(ctx, n, 2 * sizeof(T)));
        if (!points) return false;
        const auto* px = static_cast<const unsigned char*>(xs);
        const auto* py = static_cast<const unsigned char*>(ys);
        constexpr auto kPair = static_cast<int32_t>(2 * sizeof(T));
        constexpr auto kOne = static_cast<int32_t>(sizeof(T));
        // For int16_t this means both strides are 4 and ys starts 2 bytes after xs, so the source
        // already has the stored layout and one copy does.
        if (xStride == kPair && yStride == kPair && py == px + sizeof(T)) {
            std::memcpy(points, px, size_t(n) * kPair); // already interleaved
        } else if (xStride == kOne && yStride == kOne) {
            for (uint32_t i = 0; i < n;
                 ++i) { // two plain arrays: constant strides the compiler sees
                // Copied as bytes because the caller's arrays need not be aligned for T.
                std::memcpy(&points[2 * size_t(i)], px + size_t(i) * sizeof(T), sizeof(T));
                std::memcpy(&points[2 * size_t(i) + 1], py + size_t(i) * sizeof(T), sizeof(T));
            }
        } else {
            // Offsets in ptrdiff_t: a stride is an i32 and may be negative.
            for (uint32_t i = 0; i < n; ++i) {
                // With a stride of -8, point 2 is read 16 bytes before px. Multiplying the
                // unsigned i directly would give 4294967280 instead.
                std::memcpy(&points[2 * size_t(i)], px + ptrdiff_t(i) * xStride, sizeof(T));
                std::memcpy(&points[2 * size_t(i) + 1], py + ptrdiff_t(i) * yStride, sizeof(T));
            }
        }
    }
    item->kind = GY_INK_ITEM_Stroke;
    item->data = points;
    item->size = n;
    item->tag = tag;
    // Publishes the item. The returns above leave count alone, so a half-filled slot is not seen
    // by a walk over the store.
    ++store->count;
    return true;
}

template <typename T>
bool addLabelItem(GyRuntimeContext* ctx, StrokeStore<T>* store, const char* bytes,
                  uint32_t length) noexcept {
    InkItem<T>* item = nextItem(ctx, store);
    if (!item) return false;
    bool ok;
    char* copy = copyBytes(ctx, bytes, length, &ok);
    if (!ok) return false;
    item->kind = GY_INK_ITEM_Label;
    item->data = copy;
    item->size = length;
    item->tag = -1;
    ++store->count;
    return true;
}

template <typename T>
bool addCandidatesItem(GyRuntimeContext* ctx, StrokeStore<T>* store,
                       const GyWeightedCharacter* entries, uint32_t n, T x, T y, T width,
                       T height) noexcept {
    InkItem<T>* item = nextItem(ctx, store);
    if (!item) return false;
    GyWeightedCharacter* copies = nullptr;
    if (n > 0) {
        // Allocated before the texts, so a failure here leaves no text to release.
        copies = allocZeroedArray<GyWeightedCharacter>(ctx, n);
        if (!copies) return false;
        for (uint32_t i = 0; i < n; ++i) {
            bool ok;
            copies[i].text = copyBytes(ctx, entries[i].text, entries[i].length, &ok);
            if (!ok) {
                // Entry i has no text of its own yet, so just the ones before it are freed: a
                // failure at i = 2 releases texts 0 and 1, then the array.
                for (uint32_t j = 0; j < i; ++j) contextFree(ctx, copies[j].text);
                contextFree(ctx, copies);
                return false;
            }
            copies[i].length = entries[i].length;
            copies[i].weight = entries[i].weight;
        }
    }
    item->kind = GY_INK_ITEM_Candidates;
    item->data = copies;
    item->size = n;
    // The box shares its storage with tag, so a tag must not be written to a candidates item.
    item->box[0] = x;
    item->box[1] = y;
    item->box[2] = width;
    item->box[3] = height;
    ++store->count;
    return true;
}

// Bits are added to *flags and not cleared, so the caller sets the starting value and can gather
// several stores into one result.
template <typename T>
void itemContentFlags(const StrokeStore<T>* store, int16_t first, int16_t last,
                      uint32_t* flags) noexcept {
    constexpr uint32_t kBoth = GY_INK_CONTENT_Strokes | GY_INK_CONTENT_Text;
    int32_t end = last == -1 ? int32_t(store->count) - 1 : last;
    // With 3 items, a last of 10 becomes 2. An empty store gives -1 and the loop does not run.
    if (end >= int32_t(store->count)) end = int32_t(store->count) - 1;
    for (int32_t i = first < 0 ? 0 : first; i <= end; ++i) {
        if ((*flags & kBoth) == kBoth) return;
        uint32_t kind = store->items[i].kind;
        if (kind == GY_INK_ITEM_Stroke) *flags |= GY_INK_CONTENT_Strokes;
        else if (kind == GY_INK_ITEM_Label || kind == GY_INK_ITEM_Candidates)
            *flags |= GY_INK_CONTENT_Text;
    }
}

// Clusters are not bytes or code points: an e followed by U+0301 is three bytes but counts as one.
// The loop also ends when nextCluster answers 0, so it cannot spin without advancing.
uint32_t countClusters(GyRuntimeContext* ctx, const char* text, uint32_t length) noexcept {
    if (length == 0) return 0;
    GyByteBuffer view = byteBufferView(text, length);
    GyClusterIterator it = clusterIteratorAt(ctx, &view, codecById(ctx, GY_CODEC_Utf8));
    uint32_t n = 0;
    while (!clusterIteratorAtEnd(&it) && nextCluster(ctx, &it, nullptr, 0) != 0) ++n;
    return n;
}

// Against 'a', the text "a" gives 0, "abc" gives 2, "b" gives 1 and an empty text gives -1. Bytes
// are compared unsigned, so 0x80 and above rank over ASCII.
int64_t equalsOneByte(const char* text, uint32_t length, uint8_t literal) noexcept {
    if (length > 0 && static_cast<uint8_t>(text[0]) != literal)
        return int64_t(static_cast<uint8_t>(text[0])) - int64_t(literal);
    return int64_t(length) - 1;
}

// Copies the entry itself but not its text, so the new entry points at the same bytes as the
// caller's. addCandidatesItem, in contrast, duplicates them.
bool appendWeightedCharacter(GyRuntimeContext* ctx, WeightedCharacterArray* array,
                             const GyWeightedCharacter* entry) noexcept {
    if (array->count == array->capacity) {
        // At this size, count + 1 would wrap to 0 when stored as the new capacity.
        if (array->capacity == UINT32_MAX) {
            setError(ctx, GY_ERROR_OutOfMemory);
            return false;
        }
        // The result goes to a separate variable first, so the old array is still reachable if
        // growing fails.
        void* grown = contextRealloc(ctx, array->entries, size_t(array->count) + 1,
                                     sizeof(GyWeightedCharacter));
        if (!grown) return false;
        array->entries = static_cast<GyWeightedCharacter*>(grown);
        array->capacity = array->count + 1;
    }
    array->entries[array->count++] = entry ? *entry : GyWeightedCharacter{nullptr, 0, 0.0f};
    return true;
}

#define GY_INSTANTIATE_STORE(T)                                                                    \
    template void clearStrokeStore<T>(GyRuntimeContext*, StrokeStore<T>*, bool) noexcept;          \
    template bool addStrokeItem<T>(GyRuntimeContext*, StrokeStore<T>*, const void*, int32_t,       \
                                   const void*, int32_t, uint32_t, int32_t) noexcept;              \
    template bool addLabelItem<T>(GyRuntimeContext*, StrokeStore<T>*, const char*,                 \
                                  uint32_t) noexcept;                                              \
    template bool addCandidatesItem<T>(GyRuntimeContext*, StrokeStore<T>*,                         \
                                       const GyWeightedCharacter*, uint32_t, T, T, T, T) noexcept; \
    template void itemContentFlags<T>(const StrokeStore<T>*, int16_t, int16_t, uint32_t*) noexcept;
// The template bodies live in this file, so a store of another coordinate type would need its own
// line here to link.
GY_INSTANTIATE_STORE(float)
GY_INSTANTIATE_STORE(int32_t)
GY_INSTANTIATE_STORE(int16_t)
#undef GY_INSTANTIATE_STORE

} // namespace gy
