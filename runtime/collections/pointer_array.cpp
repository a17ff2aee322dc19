#include "runtime/collections/pointer_array.h"

#include "runtime/collections/growable_array.h"

namespace gy {

bool reservePointers(GyRuntimeContext* ctx, PointerArray* array, uint32_t needed) noexcept {
    return reserveItems(ctx, array->items, array->capacity, needed);
}

} // namespace gy
