// StrokeStore: the content of one ink container in one coordinate type (float, int32 or
// int16): an optional box guide and line guide, and an ordered list of items, each a stroke, a
// label or a list of weighted candidate characters. A flat input embeds one store; a
// structured input holds one per unit.
//
// Items are only appended, and removed only all at once by clearStrokeStore, so a cursor into
// a store stays valid until the next clear. A store holds at most GY_INK_MAX_ITEMS items: the
// cursors that address them are 16-bit.
#pragma once

#include <cstdint>

#include "engine/ink/coordinates.h"
#include "glyphora/gy_ink.h"

namespace gy {

template <typename T> struct InkItem {
    uint32_t kind; // GY_INK_ITEM_*; other values carry nothing and every walk skips them
    // Stroke: `size` points, x then y; label: `size` UTF-8 bytes; candidates: `size`
    // GyWeightedCharacter entries, each owning its text. Owned; null when size is 0.
    void* data;
    uint32_t size;
    union {
        int32_t tag; // strokes: -1 for none
        T box[4];    // candidates: x, y, width, height; all 0 for none
    };
};

// A zeroed store is empty and valid. The operations below exist for float, int32_t and int16_t
// (instantiated in stroke_store.cpp).
template <typename T> struct StrokeStore {
    uint8_t hasBox;
    uint8_t hasLines;
    T boxX, boxY, boxWidth, boxHeight;
    uint32_t lineCount;
    T lineY, linePitch, lineA, lineB, lineC;
    InkItem<T>* items;
    uint32_t capacity;
    uint32_t count;
};

// The growable array behind WeightedCharacterList: it grows by exactly one entry.
struct WeightedCharacterArray {
    GyWeightedCharacter* entries;
    uint32_t count;
    uint32_t capacity;
};

// Frees every item (and each candidate's texts) and drops the guides; the item array is kept
// for reuse when keepMemory is set, else freed.
template <typename T>
void clearStrokeStore(GyRuntimeContext* ctx, StrokeStore<T>* store, bool keepMemory) noexcept;

// Appends a stroke of n points: point i is the T at xs + i * xStride bytes and the T at
// ys + i * yStride bytes, copied bit for bit. The caller has refused n = 0, zero strides and
// unreadable arrays. False with the store unchanged (its capacity may have grown): LimitReached
// when the store is full, OutOfMemory when a block cannot be had.
template <typename T>
bool addStrokeItem(GyRuntimeContext* ctx, StrokeStore<T>* store, const void* xs, int32_t xStride,
                   const void* ys, int32_t yStride, uint32_t n, int32_t tag) noexcept;
// Appends a copy of the label's bytes. Failures as for addStrokeItem.
template <typename T>
bool addLabelItem(GyRuntimeContext* ctx, StrokeStore<T>* store, const char* bytes,
                  uint32_t length) noexcept;
// Appends copies of n entries (each text copied) and the box. Failures as for addStrokeItem;
// nothing copied so far is left behind.
template <typename T>
bool addCandidatesItem(GyRuntimeContext* ctx, StrokeStore<T>* store,
                       const GyWeightedCharacter* entries, uint32_t n, T x, T y, T width,
                       T height) noexcept;

// ORs into *flags GY_INK_CONTENT_Strokes for a stroke and GY_INK_CONTENT_Text for a label or
// candidates among the items first..last (last -1: the last item), stopping once both are set.
template <typename T>
void itemContentFlags(const StrokeStore<T>* store, int16_t first, int16_t last,
                      uint32_t* flags) noexcept;

// ---- Text helpers shared by labels, candidates and WeightedCharacterList ----

// The number of grapheme clusters of UTF-8 text.
uint32_t countClusters(GyRuntimeContext* ctx, const char* text, uint32_t length) noexcept;
// 0 exactly when the text is the single byte `literal`: compares the first min(length, 1)
// bytes and answers length - 1 when they match (so -1 for an empty text), else the difference
// of the first bytes.
int64_t equalsOneByte(const char* text, uint32_t length, uint8_t literal) noexcept;
// Appends the entry (a zeroed one when null), growing the array to exactly count + 1 when it
// is full. False with OutOfMemory and the array unchanged when it cannot grow.
bool appendWeightedCharacter(GyRuntimeContext* ctx, WeightedCharacterArray* array,
                             const GyWeightedCharacter* entry) noexcept;

} // namespace gy
