// Growable arrays over the context allocator, grown by the one rule of runtime/util/growth.h; the
// block is reallocated only when the capacity must grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "glyphora/gy_runtime.h"
#include "runtime/core/context.h"
#include "runtime/util/growth.h"

namespace gy {

// Makes room for `needed` items in {items, capacity}. False with OutOfMemory recorded, and the
// array unchanged, when the count cannot be held in the capacity's type or the block cannot grow.
template <typename T, typename Count>
bool reserveItems(GyRuntimeContext* ctx, T*& items, Count& capacity, size_t needed) noexcept {
    static_assert(std::is_unsigned_v<Count>);
    if (needed <= capacity) return true;
    constexpr size_t countLimit = std::numeric_limits<Count>::max() < SIZE_MAX / sizeof(T)
                                      ? size_t(std::numeric_limits<Count>::max())
                                      : SIZE_MAX / sizeof(T);
    size_t grown = 0;
    if (!grownCapacity(capacity, needed, countLimit, &grown)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    void* block = contextRealloc(ctx, items, grown, sizeof(T));
    if (!block) return false;
    items = static_cast<T*>(block);
    capacity = static_cast<Count>(grown);
    return true;
}

// A plain {items, count, capacity} array of trivially copyable items.
template <typename T, typename Count = uint32_t> struct GrowableArray {
    T* items = nullptr;
    Count count = 0;
    Count capacity = 0;

    bool reserve(GyRuntimeContext* ctx, size_t needed) noexcept {
        return reserveItems(ctx, items, capacity, needed);
    }
    bool push(GyRuntimeContext* ctx, const T& item) noexcept {
        if (!reserve(ctx, size_t(count) + 1)) return false;
        items[count++] = item;
        return true;
    }
    void release(GyRuntimeContext* ctx) noexcept {
        contextFree(ctx, items);
        items = nullptr;
        count = capacity = 0;
    }
};

} // namespace gy
