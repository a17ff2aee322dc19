#include "runtime/collections/pointer_array.h"

#include "runtime/core/context.h"

namespace gy {

bool reservePointers(GyRuntimeContext* ctx, PointerArray* array, uint32_t needed) noexcept {
    if (array->capacity >= needed) return true;
    uint64_t grown = static_cast<uint64_t>(array->capacity) + array->capacity / 2;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    uint32_t capacity = grown > needed ? static_cast<uint32_t>(grown) : needed;
    void* block = contextRealloc(ctx, array->items, capacity, sizeof(void*));
    if (!block) return false; // the context recorded OutOfMemory; the old block is untouched
    array->items = static_cast<void**>(block);
    array->capacity = capacity;
    return true;
}

} // namespace gy
