#pragma once

#include <cstddef>
#include <cstdint>

namespace gy::unicode {

// The caller's memory functions. realloc(ctx, p, count, elemSize) grows or
// allocates (p null) a block of count * elemSize bytes and answers null on
// failure, leaving p as it was; it is expected to record the out-of-memory
// error itself. The Unicode code never allocates any other way.
struct Allocator {
    void* ctx;
    void* (*realloc)(void* ctx, void* p, size_t count, size_t elemSize);
    void (*free)(void* ctx, void* p);
};

// A growable array of code points owned by its user and grown through an
// Allocator. Operations that append keep what was there on failure.
struct CodePointBuffer {
    uint32_t* data;
    size_t length;
    size_t capacity;
};

enum class Status : int32_t {
    Ok = 0,
    OutOfMemory,  // the allocator refused; the destination keeps its earlier content
    Unsupported,  // a grapheme cluster longer than the case mapper handles
};

// Makes room for `needed` code points by the growth rule of
// runtime/util/growth.h. False (buffer unchanged) when the size overflows or the
// allocator fails.
bool reserveCodePoints(CodePointBuffer& buffer, size_t needed, const Allocator& alloc) noexcept;

// Appends `count` code points; false (buffer unchanged) on allocation failure.
bool appendCodePoints(CodePointBuffer& buffer, const uint32_t* cps, size_t count,
                      const Allocator& alloc) noexcept;

// Frees the buffer's block and empties it.
void releaseCodePoints(CodePointBuffer& buffer, const Allocator& alloc) noexcept;

}  // namespace gy::unicode
