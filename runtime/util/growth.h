// The one growth rule of every growable array: the new capacity is the larger of the size needed
// and 1.5 times the old one (rounded toward zero), capped at the array's own limit. Pure, so that
// the Unicode library, which has no runtime context, grows by it too.
#pragma once

#include <cstddef>

namespace gy {

// The capacity to grow to for `needed` items, never above `limit`; false, with nothing written,
// when `needed` exceeds `limit`.
constexpr bool grownCapacity(size_t capacity, size_t needed, size_t limit, size_t* out) noexcept {
    if (needed > limit) return false;
    size_t grown = capacity > limit - capacity / 2 ? limit : capacity + capacity / 2;
    *out = grown > needed ? grown : needed;
    return true;
}

} // namespace gy
