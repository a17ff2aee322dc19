// The unit records of a structured input: each a unit kind (GY_UNIT_*) with its own stroke
// store, in an array owned by the input, and the input's unit state. Group markers keep an
// empty store.
#pragma once

#include <cstdint>

#include "engine/ink/stroke_store.h"
#include "runtime/core/context.h"

namespace gy {

template <typename T> struct UnitRecord {
    uint32_t kind;
    StrokeStore<T> store;
};

// A zeroed list is empty and valid. At most GY_INK_MAX_ITEMS records: cursors are 16-bit.
template <typename T> struct UnitList {
    UnitRecord<T>* units;
    uint32_t count;
    uint32_t capacity;
};

struct UnitState {
    uint8_t unitModeSet;
    uint32_t unitMode;
    uint8_t unitOpen; // the last record is a unit that is still open
};

inline bool isGroupMarker(uint32_t kind) noexcept {
    return kind == GY_UNIT_GroupBegin || kind == GY_UNIT_GroupEnd;
}

// Empties every record's store and drops the records; the array is kept when keepMemory.
template <typename T>
void clearUnitList(GyRuntimeContext* ctx, UnitList<T>* list, bool keepMemory) noexcept {
    for (uint32_t i = 0; i < list->count; ++i) clearStrokeStore(ctx, &list->units[i].store, false);
    list->count = 0;
    if (!keepMemory) {
        contextFree(ctx, list->units);
        list->units = nullptr;
        list->capacity = 0;
    }
}

} // namespace gy
