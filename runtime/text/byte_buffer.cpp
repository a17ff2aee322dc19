/*
 * Manages byte buffers that may own a growing block, fill a fixed one or merely view memory.
 * Appends pass through reserveBytes, which refuses views, holds fixed buffers to their capacity
 * and reallocates the rest. Growth can move the block, so pointers into it must be taken again
 * after an append.
 */
#include "runtime/text/byte_buffer.h"

#include <cstring>

#include "runtime/core/context.h"
#include "runtime/util/growth.h"

namespace gy {

// The const is cast away only to fit the field; reserveBytes refuses a view before an append can
// write to it.
GyByteBuffer byteBufferView(const void* data, uint32_t length) noexcept {
    return GyByteBuffer{static_cast<uint8_t*>(const_cast<void*>(data)), length,
                        GY_BYTEBUFFER_VIEW_CAPACITY, GY_BYTEBUFFER_READONLY};
}

GyByteBuffer byteBufferFixed(void* data, uint32_t capacity) noexcept {
    return GyByteBuffer{static_cast<uint8_t*>(data), 0, capacity, GY_BYTEBUFFER_FIXED};
}

bool reserveBytes(GyRuntimeContext* ctx, uint32_t slack, GyByteBuffer* buffer,
                  uint64_t needed) noexcept {
    if (isReadOnlyView(buffer)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    uint64_t wanted = needed + slack; // needed is at most 2^32 + 2^32: no overflow
    // Slack counts against the capacity but never enters the length. With slack 1, a fixed buffer
    // of 8 accepts 7 bytes; an eighth makes wanted 9 and gives LimitReached.
    if (wanted <= buffer->capacity) return true;
    if (buffer->flags & GY_BYTEBUFFER_FIXED) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    size_t capacity = 0;
    if (wanted > UINT32_MAX ||
        !grownCapacity(buffer->capacity, size_t(wanted), UINT32_MAX, &capacity)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    // A grown buffer must never look like a view.
    if (capacity == GY_BYTEBUFFER_VIEW_CAPACITY) ++capacity;
    void* block = contextRealloc(ctx, buffer->data, size_t(capacity), 1);
    if (!block) return false; // OutOfMemory recorded by the allocator; the old block stays
    buffer->data = static_cast<uint8_t*>(block);
    buffer->capacity = uint32_t(capacity);
    return true;
}

bool appendBytesEx(GyRuntimeContext* ctx, uint32_t slack, GyByteBuffer* buffer,
                   const void* source, uint32_t count) noexcept {
    const uint8_t* src = static_cast<const uint8_t*>(source);
    // The source may lie inside the buffer's own block, which growth can move.
    size_t inside = SIZE_MAX;
    if (src && buffer->data && src >= buffer->data && src < buffer->data + buffer->capacity)
        inside = size_t(src - buffer->data);
    if (!reserveBytes(ctx, slack, buffer, uint64_t(buffer->length) + count)) return false;
    uint8_t* end = buffer->data + buffer->length;
    if (inside != SIZE_MAX) src = buffer->data + inside;
    // A null source appends zeros. A source equal to end is already in place, so only the length
    // grows.
    if (!src)
        std::memset(end, 0, count);
    else if (src != end && count)
        std::memmove(end, src, count);
    // This cannot wrap, as the 64-bit sum was checked against a 32-bit capacity.
    buffer->length += count;
    return true;
}

bool appendBytes(GyRuntimeContext* ctx, GyByteBuffer* buffer, const void* source,
                 uint32_t count) noexcept {
    return appendBytesEx(ctx, 1, buffer, source, count);
}

void freeByteBuffer(GyRuntimeContext* ctx, GyByteBuffer* buffer) noexcept {
    if (!buffer) return;
    // A foreign block stays with its owner; the fields are cleared either way.
    if (!isForeignBuffer(buffer)) contextFree(ctx, buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
    buffer->flags = 0;
}

// Needs from <= length and room for to + tail bytes. With length 10 and from 6, to 4 removes two
// bytes (length 8), while to 9 opens a three-byte gap (length 13) that keeps its old contents.
void moveTail(GyByteBuffer* buffer, uint32_t from, uint32_t to) noexcept {
    uint32_t tail = buffer->length - from;
    if (tail && from != to) std::memmove(buffer->data + to, buffer->data + from, tail);
    buffer->length = to + tail;
}

} // namespace gy
