// A growable array of pointers {items, count, capacity} over the context allocator; the page
// table of MemoryByteStream and the storage subsystem's pointer arrays grow through it.
#pragma once

#include <cstdint>

#include "glyphora/gy_runtime.h"

namespace gy {

struct PointerArray {
    void** items;
    uint32_t count;
    uint32_t capacity;
};

// Makes room for `needed` pointers by the growth rule of growable_array.h. False with
// OutOfMemory recorded, and the array unchanged, when the reallocation fails.
bool reservePointers(GyRuntimeContext* ctx, PointerArray* array, uint32_t needed) noexcept;

} // namespace gy
