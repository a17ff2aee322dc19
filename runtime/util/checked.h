// Checked size arithmetic: every size product that can come from a caller or a file goes
// through these, so that an overflow becomes an allocation failure instead of a short block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gy {

// False when count * size does not fit in size_t.
inline bool checkedMul(size_t count, size_t size, size_t* out) noexcept {
    return !__builtin_mul_overflow(count, size, out);
}
inline bool checkedAdd(size_t a, size_t b, size_t* out) noexcept {
    return !__builtin_add_overflow(a, b, out);
}

} // namespace gy
