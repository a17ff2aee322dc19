/*
 * Small blocks are carved in sequence from shared chunks, while large ones, or those without an
 * arena, get their own allocation. A one-word header before each block names its chunk, or is null
 * for a block on its own, so freeing needs no arena. A chunk goes away once the arena has left it
 * and its last block is freed.
 */
#include "documents/json/json_arena.h"

#include <atomic>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/util/checked.h"

namespace gy {

struct JsonArenaChunk {
    // Blocks not yet freed, plus kOpen while an arena carves from the chunk: the count cannot
    // reach zero before the arena lets go, however many blocks are freed meanwhile.
    uint32_t live;
    uint32_t reserved;
};

namespace {

constexpr uint32_t kOpen = 0x80000000u;
constexpr size_t kWord = 8;
constexpr uint32_t kFirstChunkBytes = 4096;
constexpr uint32_t kLargestChunkBytes = 64 * 1024;

static_assert(sizeof(JsonArenaChunk) == kWord);
// A fresh chunk must fit the largest carved block, since the carving code does not check again.
static_assert(kFirstChunkBytes - sizeof(JsonArenaChunk) >= kWord + kJsonLargestCarvedBlock);

void** headerOf(void* block) noexcept { return static_cast<void**>(block) - 1; }

// Drops `count` from the chunk's count; the last one out frees it.
void dropChunk(GyRuntimeContext* ctx, JsonArenaChunk* chunk, uint32_t count) noexcept {
    std::atomic_ref<uint32_t> live(chunk->live);
    if (live.fetch_sub(count, std::memory_order_acq_rel) == count) contextFree(ctx, chunk);
}

void retireChunk(GyRuntimeContext* ctx, JsonArena* arena) noexcept {
    // Carving never touches `live`; the carved count is settled here. After 10 carved and 4 freed,
    // live is kOpen - 4; subtracting kOpen - 10 leaves the 6 still in use.
    if (arena->chunk) dropChunk(ctx, arena->chunk, kOpen - arena->carved);
    arena->chunk = nullptr;
    arena->next = arena->end = nullptr;
    arena->carved = 0;
}

void* ownBlock(GyRuntimeContext* ctx, size_t size) noexcept {
    size_t total = 0;
    if (!checkedAdd(size, kWord, &total)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    void** header = static_cast<void**>(contextAlloc(ctx, total, 1));
    if (!header) return nullptr;
    *header = nullptr;
    return header + 1;
}

} // namespace

void* jsonBlockAllocSlow(GyRuntimeContext* ctx, JsonArena* arena, size_t size) noexcept {
    if (!arena || size > kJsonLargestCarvedBlock) return ownBlock(ctx, size);
    // Rounds up to whole words plus the header: 13 bytes need 16 + 8 = 24.
    const size_t need = kWord + ((size + kWord - 1) & ~(kWord - 1));
    if (size_t(arena->end - arena->next) < need) {
        const uint32_t bytes = arena->chunkBytes ? arena->chunkBytes : kFirstChunkBytes;
        auto* chunk = static_cast<JsonArenaChunk*>(contextAlloc(ctx, bytes, 1));
        if (!chunk) return nullptr;
        // Retiring only after the allocation succeeded leaves the arena unchanged on failure.
        retireChunk(ctx, arena);
        chunk->live = kOpen;
        chunk->reserved = 0;
        arena->chunk = chunk;
        arena->next = reinterpret_cast<uint8_t*>(chunk + 1);
        arena->end = reinterpret_cast<uint8_t*>(chunk) + bytes;
        arena->chunkBytes = bytes < kLargestChunkBytes ? bytes * 2 : bytes;
    }
    void** header = reinterpret_cast<void**>(arena->next);
    arena->next += need;
    ++arena->carved;
    *header = arena->chunk;
    return header + 1;
}

void* jsonBlockRealloc(GyRuntimeContext* ctx, JsonArena* arena, void* block, size_t kept,
                       size_t size) noexcept {
    if (!block) return jsonBlockAlloc(ctx, arena, size);
    void** header = headerOf(block);
    // Only a block on its own that stays so can be resized in place; others are copied, and the
    // old block survives a failure.
    if (!*header && (!arena || size > kJsonLargestCarvedBlock)) {
        size_t total = 0;
        if (!checkedAdd(size, kWord, &total)) {
            setError(ctx, GY_ERROR_OutOfMemory);
            return nullptr;
        }
        auto* grown = static_cast<void**>(contextRealloc(ctx, header, total, 1));
        return grown ? grown + 1 : nullptr;
    }
    void* moved = jsonBlockAlloc(ctx, arena, size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, kept < size ? kept : size);
    jsonBlockFree(ctx, block);
    return moved;
}

void jsonBlockFree(GyRuntimeContext* ctx, void* block) noexcept {
    if (!block) return;
    void** header = headerOf(block);
    if (*header) dropChunk(ctx, static_cast<JsonArenaChunk*>(*header), 1);
    else contextFree(ctx, header);
}

void closeJsonArena(GyRuntimeContext* ctx, JsonArena* arena) noexcept {
    // Blocks still in use outlive the arena and keep their chunk.
    retireChunk(ctx, arena);
    arena->chunkBytes = 0;
}

} // namespace gy
