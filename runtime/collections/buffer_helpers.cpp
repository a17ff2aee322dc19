/*
 * Grows a block table to insert a run of descriptors, and tears down a table together with the
 * records its entries own.
 */
#include "runtime/collections/buffer_helpers.h"

#include <cstring>

namespace gy {

bool insertBlockDescriptors(GyRuntimeContext* ctx, BlockTable* table, uint32_t index,
                            const BlockDescriptor* entries, uint32_t n) noexcept {
    if (index > table->count || (n > 0 && !entries)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (n == 0) return true;
    size_t needed = static_cast<size_t>(table->count) + n;
    if (!reserveBlockTable(ctx, table, needed)) return false;
    BlockDescriptor* at = table->entries + index;
    // The tail moves first, or the copy would overwrite it, and memmove is needed because the
    // ranges can overlap. Inserting 2 at index 1 of 4 moves entries 1-3 to 3-5.
    std::memmove(at + n, at, (table->count - index) * sizeof(BlockDescriptor));
    std::memcpy(at, entries, n * sizeof(BlockDescriptor));
    table->count = static_cast<uint32_t>(needed);
    return true;
}

void freeItemArray(GyRuntimeContext* ctx, BlockTable* array) noexcept {
    if (!array) return;
    for (uint32_t i = 0; i < array->count; ++i) contextFree(ctx, array->entries[i].records);
    contextFree(ctx, array->entries);
    array->entries = nullptr;
    array->count = 0;
    array->capacity = 0;
}

} // namespace gy
