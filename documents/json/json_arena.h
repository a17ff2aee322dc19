// Blocks for JSON values and their parts (instances, members, keys, texts).
//
// Every block is preceded by one word: null for a block of its own, taken from the context,
// or else the arena chunk it was carved from. A parse carves its whole tree from an arena,
// which costs a pointer bump per block instead of an allocation. A chunk counts the blocks
// carved from it that are still live, and goes back to the context when the last of them is
// freed and its arena has moved on or closed. Values are shared objects that may leave their
// tree, sit in other containers or outlive the parse, so no block ever depends on its tree or
// its root: each block alone keeps its chunk alive, and a chunk outlives nothing it holds.
//
// Carving is for one thread (the parse's); freeing may happen on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_runtime.h"

namespace gy {

struct JsonArenaChunk;

struct JsonArena {
    JsonArenaChunk* chunk; // the chunk being carved, or null
    uint8_t* next;         // its free space
    uint8_t* end;
    uint32_t carved;       // blocks carved from it so far
    uint32_t chunkBytes;   // the size of the next chunk
};

constexpr JsonArena kEmptyJsonArena{nullptr, nullptr, nullptr, 0, 0};

// Blocks above this size are never carved: every chunk has room for any block it is asked for.
constexpr size_t kJsonLargestCarvedBlock = 1024;

// jsonBlockAlloc when the arena's chunk has no room or there is no arena.
void* jsonBlockAllocSlow(GyRuntimeContext* ctx, JsonArena* arena, size_t size) noexcept;

// A block of `size` bytes (8-byte aligned), from the arena when one is given, else a block of
// its own. Null (OutOfMemory recorded) when no memory is left; the arena is then unchanged.
inline void* jsonBlockAlloc(GyRuntimeContext* ctx, JsonArena* arena, size_t size) noexcept {
    if (arena && size <= kJsonLargestCarvedBlock) {
        const size_t need = sizeof(void*) + ((size + 7) & ~size_t{7});
        if (size_t(arena->end - arena->next) >= need) {
            void** header = reinterpret_cast<void**>(arena->next);
            arena->next += need;
            ++arena->carved;
            *header = arena->chunk;
            return header + 1;
        }
    }
    return jsonBlockAllocSlow(ctx, arena, size);
}
// The block grown or shrunk to `size` bytes, its first `kept` bytes kept: a block of its own is
// reallocated, a carved one moves to a new block. Null (OutOfMemory recorded) when no memory is
// left; the old block is then unchanged. A null block is allocated.
void* jsonBlockRealloc(GyRuntimeContext* ctx, JsonArena* arena, void* block, size_t kept,
                       size_t size) noexcept;
// Frees a block of jsonBlockAlloc (null does nothing).
void jsonBlockFree(GyRuntimeContext* ctx, void* block) noexcept;
// Stops carving: the current chunk goes as soon as its blocks do. The arena is left empty.
void closeJsonArena(GyRuntimeContext* ctx, JsonArena* arena) noexcept;

} // namespace gy
