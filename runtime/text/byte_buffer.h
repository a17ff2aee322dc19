// ByteBuffer: the growable byte array behind String and the codecs, and its growth helpers.
// Growth is capped at the u32 fields; views over foreign bytes are refused by every helper that
// would grow, write or free them.
#pragma once

#include <cstdint>

#include "glyphora/gy_codecs.h"

namespace gy {

// True for a read-only view (flag, or the view capacity of a buffer built by hand).
inline bool isReadOnlyView(const GyByteBuffer* buffer) noexcept {
    return (buffer->flags & GY_BYTEBUFFER_READONLY) != 0 ||
           buffer->capacity == GY_BYTEBUFFER_VIEW_CAPACITY;
}
// True when the buffer's memory is not the context's to reallocate or free.
inline bool isForeignBuffer(const GyByteBuffer* buffer) noexcept {
    return isReadOnlyView(buffer) || (buffer->flags & GY_BYTEBUFFER_FIXED) != 0;
}

// A read-only view over `length` foreign bytes.
GyByteBuffer byteBufferView(const void* data, uint32_t length) noexcept;
// A buffer over caller memory of `capacity` bytes, written in place and never grown.
GyByteBuffer byteBufferFixed(void* data, uint32_t capacity) noexcept;

// Makes capacity >= needed + slack by the growth rule of runtime/util/growth.h (capped at
// 0xFFFFFFFF). False with the buffer unchanged: OutOfMemory when the
// block cannot grow (or the size does not fit in 32 bits), ObjectReadOnly for a read-only view,
// LimitReached for a fixed buffer that is too small.
bool reserveBytes(GyRuntimeContext* ctx, uint32_t slack, GyByteBuffer* buffer,
                  uint64_t needed) noexcept;
// reserveBytes with slack 1 for length + count, then count bytes from source (zeros for a null
// source) at the end. False with the buffer unchanged.
bool appendBytes(GyRuntimeContext* ctx, GyByteBuffer* buffer, const void* source,
                 uint32_t count) noexcept;
// The same with a caller-given slack (a String passes its codec's unit size).
bool appendBytesEx(GyRuntimeContext* ctx, uint32_t slack, GyByteBuffer* buffer,
                   const void* source, uint32_t count) noexcept;
// Frees an owned buffer's block and empties the record; a view or fixed buffer is only emptied.
void freeByteBuffer(GyRuntimeContext* ctx, GyByteBuffer* buffer) noexcept;

// Moves the bytes from `from` to the end of the text so that they start at `to` (the buffer
// must already hold length - from + to bytes when moving up) and sets the new length.
void moveTail(GyByteBuffer* buffer, uint32_t from, uint32_t to) noexcept;

} // namespace gy
