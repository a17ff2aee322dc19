// Small helpers over growable tables and buffers: inserting block descriptors into a block table,
// and freeing a buffer or an array of blocks through the context.
#pragma once

#include <cstdint>

#include "glyphora/gy_runtime.h"
#include "runtime/core/context.h"
#include "runtime/collections/record_pool.h"

namespace gy {

// Inserts the n descriptors at `entries` into the table before position `index` (0..count),
// growing it with reserveBlockTable when needed. `entries` must not point into the table.
// False with the table unchanged: OutOfMemory (recorded by the context) when it cannot grow,
// InvalidArgument for an index past the end or a null `entries` with n > 0.
bool insertBlockDescriptors(GyRuntimeContext* ctx, BlockTable* table, uint32_t index,
                            const BlockDescriptor* entries, uint32_t n) noexcept;

// Any buffer record {data, length, capacity}.
template <typename Buffer>
concept BufferRecord = requires(Buffer b) {
    b.data = nullptr;
    b.length = 0;
    b.capacity = 0;
};

// Frees the buffer's block and leaves the record empty (null data, zero length and capacity), so
// that a later use or a second free finds nothing rather than a dangling block.
template <BufferRecord Buffer> inline void freeBuffer(GyRuntimeContext* ctx, Buffer* buffer) noexcept {
    if (!buffer) return;
    contextFree(ctx, buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
}

// Frees the block each entry points to, then the array itself; the table is left empty.
void freeItemArray(GyRuntimeContext* ctx, BlockTable* array) noexcept;

} // namespace gy
