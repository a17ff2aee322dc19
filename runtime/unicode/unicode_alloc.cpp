/*
 * Manages the growable code point arrays through the caller's allocator. Appending first reserves
 * room and then copies, and the fields change only once the step that can fail has succeeded.
 */
#include "unicode_alloc.h"

#include <cstring>

#include "runtime/util/growth.h"

namespace gy::unicode {

bool reserveCodePoints(CodePointBuffer& buffer, size_t needed, const Allocator& alloc) noexcept {
    if (needed <= buffer.capacity) {
        return true;
    }
    size_t capacity = 0;
    // The limit keeps the capacity times the element size within size_t.
    if (!grownCapacity(buffer.capacity, needed, SIZE_MAX / sizeof(uint32_t), &capacity)) {
        return false;
    }
    // The result goes to a local first, so a failed call does not lose the old block, which the
    // buffer still owns.
    void* p = alloc.realloc(alloc.ctx, buffer.data, capacity, sizeof(uint32_t));
    if (p == nullptr) {
        return false;
    }
    buffer.data = static_cast<uint32_t*>(p);
    buffer.capacity = capacity;
    return true;
}

bool appendCodePoints(CodePointBuffer& buffer, const uint32_t* cps, size_t count,
                      const Allocator& alloc) noexcept {
    if (count == 0) {
        return true;
    }
    // The overflow test has to come first, or a wrapped sum could look like a size that already
    // fits.
    if (count > SIZE_MAX - buffer.length || !reserveCodePoints(buffer, buffer.length + count, alloc)) {
        return false;
    }
    std::memcpy(buffer.data + buffer.length, cps, count * sizeof(uint32_t));
    buffer.length += count;
    return true;
}

void releaseCodePoints(CodePointBuffer& buffer, const Allocator& alloc) noexcept {
    if (buffer.data != nullptr) {
        alloc.free(alloc.ctx, buffer.data);
    }
    buffer.data = nullptr;
    buffer.length = 0;
    buffer.capacity = 0;
}

}  // namespace gy::unicode
