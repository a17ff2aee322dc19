// Record pools: fixed-size records carved from large blocks, with no per-record header.
//
// Free records stay inside their block as lists of runs of consecutive records, addressed by
// 16-bit record numbers; a free record's first four bytes hold {i16 next, i16 runLength}. The
// block table is kept sorted by block address, so finding a record's block is a binary search and
// a pool can be walked in address order. A pool has no lock: its owner serialises every call.
//
// Kinds with a free operation also keep a free map: one bit per record, set exactly while the
// record is on its block's free list. The list decides what is handed out next; the map answers
// "is any of these records free?" in a few word tests, so validating an untrusted pointer or
// catching a second free does not walk a list that can hold nearly a whole block. The map sits
// after the records in the block's own allocation: the descriptor stays small and a block is
// still one allocation. Records from top on are never on the list, so their bits stay clear and
// handing out from top leaves the map alone.
//
// One template serves every kind. The block memory is fixed per kind and the number of records
// per block is derived from the record size, so the counts follow the pointer width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_runtime.h"

namespace gy {

// One entry of a pool's block table.
struct BlockDescriptor {
    void* records;     // the block memory
    int16_t top;       // records [0, top) have been handed out since the block was new or reset
    int16_t freeHead;  // first record of the free list, -1 when empty
    int16_t freeCount; // records on the free list
};
static_assert(sizeof(BlockDescriptor) == 16);

// Growable array of block descriptors, sorted by ascending block address.
struct BlockTable {
    BlockDescriptor* entries;
    uint32_t count;
    uint32_t capacity;
};

// Grows the table so that it can hold `needed` entries, by the growth rule of growable_array.h.
// False, with OutOfMemory recorded and the table unchanged, on failure (also for more than
// 2^32 - 1 entries).
bool reserveBlockTable(GyRuntimeContext* ctx, BlockTable* table, size_t needed) noexcept;

// What the shared pool code needs to know of a kind.
struct PoolShape {
    uint32_t recordSize;
    uint32_t recordsPerBlock;
    uint32_t freeMapOffset;   // byte offset of the free map in a block; 0 when there is none
    uint32_t allocationBytes; // bytes of one block allocation: records, then the free map
};

// The state of every pool; all zero is an empty pool.
struct RecordPoolBase {
    BlockTable blocks;
    uint32_t current; // block that served the last allocation; >= blocks.count when none
    // No block but the current one has more room at its top than this. A request larger than
    // it skips the scan of every block for room, which would otherwise make filling a pool of
    // b blocks cost b * b / 2 steps; it never changes which records a request gets.
    uint32_t spareRoom;
};

// Shared implementation; use the typed functions below.
namespace pool_impl {
void* allocate(GyRuntimeContext* ctx, RecordPoolBase* pool, PoolShape shape, uint32_t n) noexcept;
bool giveBack(RecordPoolBase* pool, PoolShape shape, void* record, uint32_t n) noexcept;
bool isLive(const RecordPoolBase* pool, PoolShape shape, const void* record, uint32_t n) noexcept;
void compact(RecordPoolBase* pool, PoolShape shape) noexcept;
void* nextLive(const RecordPoolBase* pool, PoolShape shape, const void* after) noexcept;
bool consistent(const RecordPoolBase* pool, PoolShape shape, bool compacted) noexcept;
void release(GyRuntimeContext* ctx, RecordPoolBase* pool) noexcept;
} // namespace pool_impl

// A pool of RecordSize-byte records in blocks of BlockBytes (rounded down to whole records).
// HasFree: records can be given back one run at a time. HasLiveTest: isLive is offered.
template <uint32_t RecordSize, uint32_t BlockBytes, bool HasFree, bool HasLiveTest>
struct RecordPool : RecordPoolBase {
    static constexpr uint32_t kRecordSize = RecordSize;
    static constexpr uint32_t kRecordsPerBlock = BlockBytes / RecordSize;
    static constexpr uint32_t kBlockBytes = kRecordsPerBlock * RecordSize;
    static constexpr bool kHasFree = HasFree;
    static constexpr bool kHasLiveTest = HasLiveTest;
    // The free map starts on a word boundary after the records; one u64 per 64 records.
    static constexpr uint32_t kFreeMapOffset = HasFree ? (kBlockBytes + 7) / 8 * 8 : 0;
    static constexpr uint32_t kFreeMapBytes = HasFree ? (kRecordsPerBlock + 63) / 64 * 8 : 0;
    static constexpr uint32_t kAllocationBytes = HasFree ? kFreeMapOffset + kFreeMapBytes
                                                         : kBlockBytes;
    static constexpr PoolShape kShape{RecordSize, kRecordsPerBlock, kFreeMapOffset,
                                      kAllocationBytes};

    static_assert(RecordSize >= 4 && RecordSize % 2 == 0, "a free record holds two i16 links");
    static_assert(kRecordsPerBlock >= 1 && kRecordsPerBlock <= 32767,
                  "record numbers are 16-bit");
    static_assert(!HasLiveTest || HasFree, "a live test needs a free list");
};

// ---- The kinds ----
// Record sizes are sizeof of the records on this build: {u32 kind, pointer} for handles; three
// words for intern entries and undo actions; four pointers and a u64 for undo transaction nodes;
// {left, right, i8, u8, middle, parent} for ternary-tree nodes. Users check their record with
// static_assert(sizeof(T) <= Pool::kRecordSize).
inline constexpr uint32_t kHandleRecordBytes = 2 * sizeof(void*);
inline constexpr uint32_t kThreeWordRecordBytes = 3 * sizeof(void*);
inline constexpr uint32_t kUndoNodeRecordBytes = 4 * sizeof(void*) + 8;
inline constexpr uint32_t kTernaryNodeRecordBytes = 5 * sizeof(void*);

using HandleRecordPool = RecordPool<kHandleRecordBytes, 4096, true, true>;
using InternEntryPool = RecordPool<kThreeWordRecordBytes, 4092, true, false>;
using UndoActionPool = InternEntryPool;
using UndoNodePool = RecordPool<kUndoNodeRecordBytes, 4080, true, false>;
using StringUnitPool = RecordPool<4, 4096, false, false>;
using TernaryNodePool = RecordPool<kTernaryNodeRecordBytes, 16380, false, false>;

// ---- Operations ----

// n consecutive records of one block, or null: n is 0 or more than a block holds (no error
// code), or memory ran out (OutOfMemory recorded, pool unchanged).
template <uint32_t S, uint32_t B, bool F, bool L>
inline void* allocateRecords(GyRuntimeContext* ctx, RecordPool<S, B, F, L>* pool,
                             uint32_t n = 1) noexcept {
    return pool_impl::allocate(ctx, pool, RecordPool<S, B, F, L>::kShape, n);
}

// Gives n records starting at `record` back to their block. False, with nothing changed and no
// error code, when they are not n handed-out, live records of this pool. A record that is
// already free aborts debug builds (it would be listed, and later handed out, twice).
template <uint32_t S, uint32_t B, bool L>
inline bool freeRecords(GyRuntimeContext* ctx, RecordPool<S, B, true, L>* pool, void* record,
                        uint32_t n = 1) noexcept {
    (void)ctx;
    return pool_impl::giveBack(pool, RecordPool<S, B, true, L>::kShape, record, n);
}

// True when the n records starting at `record` are handed out by this pool and none is free.
// Never reads through `record`: any value (freed, foreign, misaligned, wild) is safe to test.
// Costs a binary search over the blocks plus n/64 word tests of the block's free map.
template <uint32_t S, uint32_t B>
inline bool isLive(GyRuntimeContext* ctx, const RecordPool<S, B, true, true>* pool,
                   const void* record, uint32_t n = 1) noexcept {
    (void)ctx;
    return pool_impl::isLive(pool, RecordPool<S, B, true, true>::kShape, record, n);
}

// Sorts and merges every block's free list, resets blocks whose records are all free and gives
// a free run that ends at a block's top back to the top. Allocates nothing.
template <uint32_t S, uint32_t B, bool F, bool L>
inline void compactPool(GyRuntimeContext* ctx, RecordPool<S, B, F, L>* pool) noexcept {
    (void)ctx;
    pool_impl::compact(pool, RecordPool<S, B, F, L>::kShape);
}

// Walks live records block by block (address order), in record order within a block:
// nextLiveRecord(pool, nullptr) is the first, nextLiveRecord(pool, r) the one after r. Keeps no
// state and never reads through `after`, so the owner may free or allocate records between calls
// (records added below `after` are not visited). Cheapest right after compactPool.
template <uint32_t S, uint32_t B, bool F, bool L>
inline void* nextLiveRecord(const RecordPool<S, B, F, L>* pool, const void* after) noexcept {
    return pool_impl::nextLive(pool, RecordPool<S, B, F, L>::kShape, after);
}

// Frees every block and the block table; the pool is empty (all zero) afterwards.
template <uint32_t S, uint32_t B, bool F, bool L>
inline void releasePool(GyRuntimeContext* ctx, RecordPool<S, B, F, L>* pool) noexcept {
    pool_impl::release(ctx, pool);
}

// Checks every invariant of the pool (table sorted and disjoint, runs well formed and inside
// top, counts right, no record twice, free map equal to the lists); with `compacted` also that
// lists are ascending and no two runs touch or reach top. For tests and debug checks.
template <uint32_t S, uint32_t B, bool F, bool L>
inline bool poolIsConsistent(const RecordPool<S, B, F, L>* pool, bool compacted = false) noexcept {
    return pool_impl::consistent(pool, RecordPool<S, B, F, L>::kShape, compacted);
}

} // namespace gy
