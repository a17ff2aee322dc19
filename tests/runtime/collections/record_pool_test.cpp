/*
 * Exercises the record pools and the block table beneath them, partly by calling the pool
 * functions and partly by reading block memory directly. The helpers at the top decode a block's
 * free list and its free map on their own, so the two can be compared with each other and with
 * what a test expects. Typed suites repeat the general tests for the different pool kinds, while
 * best fit and the live test are checked on the handle pool with fixed record numbers. A
 * randomised run then compares a pool with an address-ordered model, and later tests make
 * allocations fail during growth.
 */
#include "runtime/collections/record_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "runtime/collections/buffer_helpers.h"
#include "runtime/core/context.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using gy::BlockDescriptor;
using gy::BlockTable;

// A pool that is released at the end of the test body, before the fixture checks the counters.
template <typename Pool> struct OwnedPool {
    explicit OwnedPool(GyRuntimeContext* c) : ctx(c) {}
    // A failed ASSERT returns from the test body at once; releasing in the destructor covers that
    // path as well.
    ~OwnedPool() { gy::releasePool(ctx, &pool); }
    GyRuntimeContext* ctx;
    // A value-initialised pool is a valid empty pool: no setup call is made before the first
    // allocation.
    Pool pool{};
};

// The free runs of a block as {start, length}, read independently of the pool's code.
std::vector<std::pair<int, int>> freeRuns(const BlockDescriptor& b, uint32_t recordSize) {
    // A run's links sit in its own records. The first record holds the run's length at byte 2, the
    // last holds the start of the next run at byte 0, and -1 ends the list. For the run {10, 3}
    // the length is in record 10 and the link in record 12; a run of one keeps both in the same
    // record.
    std::vector<std::pair<int, int>> runs;
    int r = b.freeHead;
    // Stops after top + 1 steps, more than a valid list can have, so a list that loops ends in a
    // failed comparison and not in a hang.
    int guard = 0;
    while (r != -1 && guard++ <= b.top) {
        const auto* rec = static_cast<const unsigned char*>(b.records) + size_t(r) * recordSize;
        int16_t runLength;
        std::memcpy(&runLength, rec + 2, 2);
        runs.emplace_back(r, runLength);
        int16_t next;
        std::memcpy(&next, static_cast<const unsigned char*>(b.records) +
                               size_t(r + runLength - 1) * recordSize, 2);
        r = next;
    }
    return runs;
}

// Compares addresses as integers, so a pointer from anywhere may be passed. The range covers the
// records only; an address inside the free map counts as outside the block and gives -1.
template <typename Pool> int blockIndexOf(const Pool& pool, const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    for (uint32_t i = 0; i < pool.blocks.count; ++i) {
        auto base = reinterpret_cast<uintptr_t>(pool.blocks.entries[i].records);
        if (a >= base && a < base + Pool::kBlockBytes) return int(i);
    }
    return -1;
}
// Number within the record's own block, so records in different blocks can share it. The division
// rounds down: a pointer into the middle of record 5 also gives 5.
template <typename Pool> int recordNumberOf(const Pool& pool, const void* p) {
    int i = blockIndexOf(pool, p);
    if (i < 0) return -1;
    auto base = reinterpret_cast<uintptr_t>(pool.blocks.entries[i].records);
    return int((reinterpret_cast<uintptr_t>(p) - base) / Pool::kRecordSize);
}
// Demands strictly rising addresses, so a block listed twice fails. Tables with no block or one
// block pass.
template <typename Pool> bool tableSorted(const Pool& pool) {
    for (uint32_t i = 1; i < pool.blocks.count; ++i)
        if (reinterpret_cast<uintptr_t>(pool.blocks.entries[i - 1].records) >=
            reinterpret_cast<uintptr_t>(pool.blocks.entries[i].records))
            return false;
    return true;
}
unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

// The records whose free-map bit is set (padding bits included), read from the block memory.
template <typename Pool> std::set<int> mappedFree(const BlockDescriptor& b) {
    // Bit b of 64-bit word w stands for record w * 64 + b, so record 66 is bit 2 of word 1. Bits
    // past the last record are reported too, which lets a stray padding bit fail a comparison.
    std::set<int> out;
    const auto* map = static_cast<const unsigned char*>(b.records) + Pool::kFreeMapOffset;
    for (int w = 0; w < int(Pool::kFreeMapBytes / 8); ++w) {
        uint64_t word;
        std::memcpy(&word, map + size_t(w) * 8, 8);
        for (int bit = 0; bit < 64; ++bit)
            if (word >> bit & 1) out.insert(w * 64 + bit);
    }
    return out;
}
// Expands the runs to single record numbers, in the same form as `mappedFree`, so the two sets can
// be compared directly.
template <typename Pool> std::set<int> listedFree(const BlockDescriptor& b) {
    std::set<int> out;
    for (auto [start, length] : freeRuns(b, Pool::kRecordSize))
        for (int k = start; k < start + length; ++k) out.insert(k);
    return out;
}

// ---- Kinds and derived constants ----

TEST(RecordPoolKinds, SizesFollowThisBuild) {
    // Records must hold the users' types; counts follow from the fixed block memory.
    struct HandleRecordShape { uint32_t kind; void* object; };
    struct InternEntryShape { void* next; const char* copy; uint32_t length; };
    struct UndoNodeShape { void *parent, *child, *sibling, *action; uint64_t id; };
    struct TernaryNodeShape { void *left, *right; int8_t balance; uint8_t byte; void *middle, *parent; };
    // With 8-byte pointers the shapes take 16, 24, 40 and 40 bytes, padding included.
    EXPECT_EQ(sizeof(HandleRecordShape), gy::HandleRecordPool::kRecordSize);
    EXPECT_EQ(sizeof(InternEntryShape), gy::InternEntryPool::kRecordSize);
    EXPECT_EQ(sizeof(UndoNodeShape), gy::UndoNodePool::kRecordSize);
    EXPECT_EQ(sizeof(TernaryNodeShape), gy::TernaryNodePool::kRecordSize);

    // Counts are rounded down to whole records: 4096 / 24 gives 170, which fill 4080 bytes, and
    // 16384 / 40 gives 409, which fill 16360.
    EXPECT_EQ(gy::HandleRecordPool::kRecordsPerBlock, 256u);
    EXPECT_EQ(gy::HandleRecordPool::kBlockBytes, 4096u);
    EXPECT_EQ(gy::InternEntryPool::kRecordsPerBlock, 170u);
    EXPECT_EQ(gy::InternEntryPool::kBlockBytes, 4080u);
    EXPECT_EQ(gy::UndoNodePool::kRecordsPerBlock, 102u);
    EXPECT_EQ(gy::UndoNodePool::kBlockBytes, 4080u);
    EXPECT_EQ(gy::StringUnitPool::kRecordsPerBlock, 1024u);
    EXPECT_EQ(gy::StringUnitPool::kBlockBytes, 4096u);
    EXPECT_EQ(gy::TernaryNodePool::kRecordsPerBlock, 409u);
    EXPECT_EQ(gy::TernaryNodePool::kBlockBytes, 16360u);
}

TEST(RecordPoolKinds, FreeMapSitsAfterTheRecords) {
    // One bit per record on a word boundary after the records; kinds without a free have none.
    struct Want { uint32_t offset, mapBytes, allocation; };
    // The pool argument only carries its type into the lambda; its value is not looked at.
    auto check = [](auto pool, Want w) {
        using Pool = decltype(pool);
        EXPECT_EQ(Pool::kFreeMapOffset, w.offset);
        EXPECT_EQ(Pool::kFreeMapBytes, w.mapBytes);
        EXPECT_EQ(Pool::kAllocationBytes, w.allocation);
        // Kinds without a free have offset 0 and no map, so these bounds would not hold for them.
        if (Pool::kHasFree) {
            EXPECT_GE(Pool::kFreeMapOffset, Pool::kBlockBytes);
            EXPECT_GE(Pool::kFreeMapBytes * 8, Pool::kRecordsPerBlock);
        }
    };
    // 256 records need 256 bits, which is 32 bytes after the records: 4096 + 32 = 4128. For 170
    // records the map rounds up to three words (4080 + 24 = 4104), and for 102 to two (4080 + 16 =
    // 4096).
    check(gy::HandleRecordPool{}, {4096, 32, 4128});
    check(gy::InternEntryPool{}, {4080, 24, 4104});
    check(gy::UndoNodePool{}, {4080, 16, 4096});
    check(gy::StringUnitPool{}, {0, 0, 4096});
    check(gy::TernaryNodePool{}, {0, 0, 16360});
}

template <typename Pool> class EveryKind : public gytest::ContextTest {};
using AllKinds = ::testing::Types<gy::HandleRecordPool, gy::InternEntryPool, gy::UndoNodePool,
                                  gy::StringUnitPool, gy::TernaryNodePool>;
TYPED_TEST_SUITE(EveryKind, AllKinds);

// Tests that hand records back use this shorter list; the other two kinds have no free.
template <typename Pool> class FreeingKind : public gytest::ContextTest {};
using FreeingKinds = ::testing::Types<gy::HandleRecordPool, gy::InternEntryPool, gy::UndoNodePool>;
TYPED_TEST_SUITE(FreeingKind, FreeingKinds);

// The tests on this fixture use literal record numbers and ranges that rely on 256 records per
// block and 64 per map word.
class HandlePool : public gytest::ContextTest {
protected:
    using Pool = gy::HandleRecordPool;
    static constexpr uint32_t kSize = Pool::kRecordSize;
    static constexpr uint32_t kPer = Pool::kRecordsPerBlock;
};

// ---- Allocation order ----

TYPED_TEST(EveryKind, FillsABlockInOrderThenAddsOne) {
    using Pool = TypeParam;
    OwnedPool<Pool> o(this->ctx);
    void* first = gy::allocateRecords(this->ctx, &o.pool);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(o.pool.blocks.count, 1u);
    // The records start at the very beginning of the block's memory, with no header before them.
    EXPECT_EQ(first, o.pool.blocks.entries[0].records);
    for (uint32_t i = 1; i < Pool::kRecordsPerBlock; ++i) {
        void* p = gy::allocateRecords(this->ctx, &o.pool);
        ASSERT_EQ(p, bytes(first) + size_t(i) * Pool::kRecordSize) << i;
    }
    EXPECT_EQ(o.pool.blocks.count, 1u);
    void* next = gy::allocateRecords(this->ctx, &o.pool);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(o.pool.blocks.count, 2u);
    // Checked by number within the block, since the new block may lie at a lower or a higher
    // address than the first.
    EXPECT_EQ(recordNumberOf(o.pool, next), 0);
    EXPECT_TRUE(tableSorted(o.pool));
    EXPECT_TRUE(gy::poolIsConsistent(&o.pool));
}

TYPED_TEST(EveryKind, RequestSizeLimits) {
    using Pool = TypeParam;
    OwnedPool<Pool> o(this->ctx);
    gy::clearError(this->ctx);
    // Requests for 0 records or for more than a block holds are refused quietly: null, no error
    // code, no block added.
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool, 0), nullptr);
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool, Pool::kRecordsPerBlock + 1), nullptr);
    EXPECT_EQ(gy::getError(this->ctx), GY_ERROR_NONE);
    EXPECT_EQ(o.pool.blocks.count, 0u);
    // A whole block in one request fills it exactly; the next record needs a new block.
    void* whole = gy::allocateRecords(this->ctx, &o.pool, Pool::kRecordsPerBlock);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(o.pool.blocks.entries[0].top, int(Pool::kRecordsPerBlock));
    ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool, 1), nullptr);
    EXPECT_EQ(o.pool.blocks.count, 2u);
}

TYPED_TEST(EveryKind, RunsNeverStraddleBlocks) {
    using Pool = TypeParam;
    OwnedPool<Pool> o(this->ctx);
    // For 256 records n is 86: two runs take 172, three would take 258.
    const uint32_t n = Pool::kRecordsPerBlock / 3 + 1; // three do not fit in one block
    void* a = gy::allocateRecords(this->ctx, &o.pool, n);
    void* b = gy::allocateRecords(this->ctx, &o.pool, n);
    void* c = gy::allocateRecords(this->ctx, &o.pool, n);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(blockIndexOf(o.pool, a), blockIndexOf(o.pool, b));
    // 84 records were still free at the top of the first block, but a run must be contiguous
    // within one block, so the third goes to a new one.
    EXPECT_NE(blockIndexOf(o.pool, a), blockIndexOf(o.pool, c));
    EXPECT_EQ(recordNumberOf(o.pool, c), 0);
    // Once the current block is full, the room left at another block's top serves a request.
    ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool, Pool::kRecordsPerBlock - n), nullptr);
    // With 256 records the block of `c` is now full (86 + 170), and this request for 84 fits
    // exactly into what `a` and `b` left over.
    void* d = gy::allocateRecords(this->ctx, &o.pool, Pool::kRecordsPerBlock - 2 * n);
    EXPECT_EQ(blockIndexOf(o.pool, d), blockIndexOf(o.pool, a));
    EXPECT_EQ(o.pool.blocks.count, 2u);
}

// Requests of mixed sizes: the current block if it has the room at its top, else the last block
// that has it, else a new block, exactly, however many blocks there are.
TYPED_TEST(EveryKind, TakesTheLastBlockWithRoomWhenTheCurrentIsFull) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    OwnedPool<Pool> o(this->ctx);
    std::mt19937 rng(7);
    for (int step = 0; step < 3000; ++step) {
        // About one request in four may take up to half a block; the others ask for 1 to 3
        // records. The mix leaves blocks with different amounts of room at the top.
        uint32_t n = rng() % 4 == 0 ? 1 + rng() % (per / 2) : 1 + rng() % 3;
        const BlockTable& t = o.pool.blocks;
        // Kept as a memory address and not as an index, because adding a block can shift the
        // entries in the sorted table.
        const void* expected = nullptr; // null: a new block
        // Nothing is freed in this test, so the room at the top is all that decides where a
        // request goes.
        if (o.pool.current < t.count && t.entries[o.pool.current].top + n <= per) {
            expected = t.entries[o.pool.current].records;
        } else {
            // Walks from the last entry to the first and stops at the first fit, which is
            // therefore the last block in address order.
            for (uint32_t i = t.count; i-- > 0 && !expected;)
                if (t.entries[i].top + n <= per) expected = t.entries[i].records;
        }
        // Copied before the call, since `t` refers to the live table and its count may change
        // during the call.
        uint32_t blocks = t.count;
        void* p = gy::allocateRecords(this->ctx, &o.pool, n);
        ASSERT_NE(p, nullptr);
        const void* got = o.pool.blocks.entries[blockIndexOf(o.pool, p)].records;
        if (expected) {
            ASSERT_EQ(got, expected) << step;
            ASSERT_EQ(o.pool.blocks.count, blocks) << step;
        } else {
            ASSERT_EQ(o.pool.blocks.count, blocks + 1) << step;
        }
        ASSERT_TRUE(gy::poolIsConsistent(&o.pool)) << step;
    }
}

TYPED_TEST(FreeingKind, FreedRecordWaitsUntilTopIsFull) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    OwnedPool<Pool> o(this->ctx);
    std::vector<void*> recs;
    for (int i = 0; i < 3; ++i) recs.push_back(gy::allocateRecords(this->ctx, &o.pool));
    ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, recs[1]));
    void* p = gy::allocateRecords(this->ctx, &o.pool);
    EXPECT_EQ(recordNumberOf(o.pool, p), 3) << "a freed record was reused while the top had room";
    // Uses up the remaining top records, numbers 4 to per - 1, so that the free list is the only
    // source left in this block.
    for (uint32_t i = 4; i < per; ++i) ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool), nullptr);
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool), recs[1]);
    EXPECT_EQ(o.pool.blocks.count, 1u);
}

TYPED_TEST(FreeingKind, FreedRecordsReusedBeforeANewBlock) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    OwnedPool<Pool> o(this->ctx);
    std::vector<void*> recs;
    for (uint32_t i = 0; i < 3 * per; ++i) recs.push_back(gy::allocateRecords(this->ctx, &o.pool));
    ASSERT_EQ(o.pool.blocks.count, 3u);
    // Free one record in each of two blocks other than the current one.
    void* current = recs.back();
    std::vector<void*> freed;
    // Records 5 and per + 7 belong to the first and second blocks to be filled, while the last
    // record handed out marks the current one. The test compares blocks by address, as table order
    // need not follow the order of creation.
    for (void* r : {recs[5], recs[per + 7]}) {
        if (blockIndexOf(o.pool, r) == blockIndexOf(o.pool, current)) continue;
        ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, r));
        freed.push_back(r);
    }
    ASSERT_FALSE(freed.empty());
    std::set<void*> got;
    // Collected in a set because the order in which the two blocks are searched is not part of
    // what is tested.
    for (size_t i = 0; i < freed.size(); ++i) got.insert(gy::allocateRecords(this->ctx, &o.pool));
    EXPECT_EQ(got, std::set<void*>(freed.begin(), freed.end()));
    EXPECT_EQ(o.pool.blocks.count, 3u);
    // The three blocks are now full again, with empty free lists, so growth is the only way left.
    ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool), nullptr);
    EXPECT_EQ(o.pool.blocks.count, 4u);
}

TYPED_TEST(FreeingKind, FreeAllAndCompactResetsTheBlock) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    OwnedPool<Pool> o(this->ctx);
    std::vector<void*> recs;
    // Fills one block and puts 5 records into a second, so the first is no longer current when it
    // is emptied.
    for (uint32_t i = 0; i < per + 5; ++i) recs.push_back(gy::allocateRecords(this->ctx, &o.pool));
    // Looked up only after the second block exists, because inserting that block may have moved
    // the first one's entry.
    int full = blockIndexOf(o.pool, recs[0]);
    std::mt19937 rng(7);
    std::vector<void*> order(recs.begin(), recs.begin() + per);
    // A shuffled order leaves the free list scattered, so compaction has to sort and merge before
    // it can tell that the whole block is free.
    std::shuffle(order.begin(), order.end(), rng);
    for (void* r : order) ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, r));
    gy::compactPool(this->ctx, &o.pool);
    const BlockDescriptor& b = o.pool.blocks.entries[full];
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.freeHead, -1);
    EXPECT_EQ(b.freeCount, 0);
    // The other block still has top room and is current, so fill it first; then the reset block
    // hands out records from its start again.
    for (uint32_t i = per + 5; i < 2 * per; ++i) ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool), nullptr);
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool), recs[0]);
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool), recs[1]);
    EXPECT_EQ(o.pool.blocks.count, 2u);
}

TYPED_TEST(FreeingKind, CompactSortsMergesAndTrimsTop) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    OwnedPool<Pool> o(this->ctx);
    std::vector<void*> recs;
    for (uint32_t i = 0; i < per; ++i) recs.push_back(gy::allocateRecords(this->ctx, &o.pool));
    // Free about half, in random order, including adjacent records and the last ones.
    std::mt19937 rng(11);
    // The last three records are freed whatever the generator returns, so there is always
    // something at the end for compaction to give back to top.
    std::vector<int> freed;
    for (uint32_t i = 0; i < per; ++i)
        if (rng() % 2 || i + 3 >= per) freed.push_back(int(i));
    std::shuffle(freed.begin(), freed.end(), rng);
    for (int k : freed) ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, recs[k]));
    gy::compactPool(this->ctx, &o.pool);

    const BlockDescriptor& b = o.pool.blocks.entries[0];
    std::set<int> expected(freed.begin(), freed.end());
    // Works out the expected top by dropping freed records from the end. With 256 records, if 253
    // to 255 are free and 252 is live, top becomes 253 and only the holes below it stay on the
    // list.
    int newTop = int(per);
    while (expected.count(newTop - 1)) expected.erase(--newTop);
    EXPECT_EQ(b.top, newTop);
    EXPECT_EQ(b.freeCount, int(expected.size()));
    std::set<int> listed;
    // Starts at -2 so that a first run beginning at record 0 passes the check 0 > -1.
    int prevEnd = -2;
    for (auto [start, length] : freeRuns(b, Pool::kRecordSize)) {
        EXPECT_GT(start, prevEnd + 1) << "runs out of order or touching";
        for (int k = start; k < start + length; ++k) listed.insert(k);
        prevEnd = start + length - 1;
    }
    // The record just below top must be live, or top could have come down further.
    EXPECT_LT(prevEnd, newTop - 1);
    EXPECT_EQ(listed, expected);
    // The second argument asks for the stricter check, which these tests use only directly after a
    // compaction, when runs are sorted and merged. A free puts its run at the head of the list, so
    // the order does not last.
    EXPECT_TRUE(gy::poolIsConsistent(&o.pool, true));

    // The live walk visits exactly the records not freed, in order.
    std::vector<int> live;
    // Passing null starts the walk, and a null result ends it.
    for (void* r = gy::nextLiveRecord(&o.pool, nullptr); r; r = gy::nextLiveRecord(&o.pool, r))
        live.push_back(recordNumberOf(o.pool, r));
    std::vector<int> want;
    for (int k = 0; k < newTop; ++k)
        if (!expected.count(k)) want.push_back(k);
    EXPECT_EQ(live, want);
}

TYPED_TEST(FreeingKind, RefusesWhatWasNotHandedOut) {
    using Pool = TypeParam;
    constexpr uint32_t size = Pool::kRecordSize;
    OwnedPool<Pool> o(this->ctx), other(this->ctx);
    void* a = gy::allocateRecords(this->ctx, &o.pool);
    void* b = gy::allocateRecords(this->ctx, &o.pool);
    void* foreign = gy::allocateRecords(this->ctx, &other.pool);
    // A copy of the descriptor taken while top is 2, compared at the end to show that the refused
    // calls left top, list head and free count alone.
    auto before = o.pool.blocks.entries[0];
    gy::clearError(this->ctx);
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, bytes(a) + 2)) << "interior";
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, bytes(b) + size)) << "at top";
    // Record 50 lies inside the block for all three kinds, the smallest of which has 102 records,
    // but it was never handed out.
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, bytes(a) + 50 * size)) << "beyond top";
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, bytes(a) - size)) << "before the block";
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, foreign)) << "other pool";
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, nullptr));
    // Records 0 to 2 would be needed and top is 2, so the run is refused although it starts at a
    // live record.
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, a, 3)) << "run past top";
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, a, 0));
    // A refusal is reported by the return value alone.
    EXPECT_EQ(gy::getError(this->ctx), GY_ERROR_NONE);
    auto after = o.pool.blocks.entries[0];
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TYPED_TEST(FreeingKind, SecondFreeIsCaught) {
    using Pool = TypeParam;
    OwnedPool<Pool> o(this->ctx);
    void* a = gy::allocateRecords(this->ctx, &o.pool);
    // A second live record keeps the block in use, so the repeated free meets a block that is not
    // empty.
    ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool), nullptr);
    ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, a));
#ifdef NDEBUG
    EXPECT_FALSE(gy::freeRecords(this->ctx, &o.pool, a));
    // The count stays at 1; counting the record twice would let the list hand it to two owners.
    EXPECT_EQ(o.pool.blocks.entries[0].freeCount, 1);
    EXPECT_TRUE(gy::poolIsConsistent(&o.pool));
    // Handed out once only.
    EXPECT_NE(gy::allocateRecords(this->ctx, &o.pool), gy::allocateRecords(this->ctx, &o.pool));
#else
    // Builds with assertions abort here. The death test runs the call in a child process, so the
    // pool in this process still has only one free on it and can be released as usual.
    EXPECT_DEATH(gy::freeRecords(this->ctx, &o.pool, a), "freed twice");
#endif
}

TYPED_TEST(FreeingKind, FreeMapFollowsEveryPath) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    OwnedPool<Pool> o(this->ctx);
    auto* base = bytes(gy::allocateRecords(this->ctx, &o.pool, per));
    ASSERT_NE(base, nullptr);
    auto rec = [&](int k) { return base + size_t(k) * Pool::kRecordSize; };
    // The reference stays valid because this test never adds a block, so the table is not
    // reallocated.
    const BlockDescriptor& b = o.pool.blocks.entries[0];
    EXPECT_TRUE(mappedFree<Pool>(b).empty()) << "a new block starts with a clear map";
    // The free map and the free list record the same fact in two places, and any pool operation
    // has to update both.
    auto agree = [&](const char* when) {
        EXPECT_EQ(mappedFree<Pool>(b), listedFree<Pool>(b)) << when;
        EXPECT_TRUE(gy::poolIsConsistent(&o.pool)) << when;
    };
    // Runs inside a word, across a word boundary and at the block's end.
    ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, rec(3), 2));
    ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, rec(60), 10));
    ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, rec(per - 4), 4));
    agree("after freeing");
    // 2 + 10 + 4 records, none of them overlapping even in the smallest block, where the last run
    // starts at 98.
    EXPECT_EQ(mappedFree<Pool>(b).size(), 16u);
    // A best fit takes the front of the 10-run, which straddles the word boundary.
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool, 6), rec(60));
    agree("after a best fit");
    // Records 60 to 65 were taken, across words 0 and 1, which leaves 66 to 69 as the rest of the
    // run.
    EXPECT_FALSE(mappedFree<Pool>(b).count(63));
    EXPECT_TRUE(mappedFree<Pool>(b).count(66));
    // Compaction gives the run at the end back to top: those bits clear, the others stay.
    gy::compactPool(this->ctx, &o.pool);
    // The last four records are no longer free records but unused room above top, so they leave
    // the list and the map.
    EXPECT_EQ(b.top, int(per - 4));
    EXPECT_EQ(mappedFree<Pool>(b), (std::set<int>{3, 4, 66, 67, 68, 69}));
    agree("after compaction");
    // Records handed out from top again start with clear bits.
    EXPECT_EQ(gy::allocateRecords(this->ctx, &o.pool, 4), rec(per - 4));
    EXPECT_TRUE(gy::freeRecords(this->ctx, &o.pool, rec(per - 1)));
    agree("after reuse of the top");
    // Freeing everything and compacting resets the block and clears its map.
    gy::compactPool(this->ctx, &o.pool);
    // After that compaction only 3, 4 and 66 to 69 are still free. They must be skipped below,
    // since freeing them again would be refused or would abort.
    const std::set<int> stillFree = listedFree<Pool>(b);
    for (int k = 0; k < b.top; ++k) {
        if (!stillFree.count(k)) {
            ASSERT_TRUE(gy::freeRecords(this->ctx, &o.pool, rec(k)));
        }
    }
    gy::compactPool(this->ctx, &o.pool);
    EXPECT_EQ(b.top, 0);
    EXPECT_TRUE(mappedFree<Pool>(b).empty());
    EXPECT_TRUE(gy::poolIsConsistent(&o.pool, true));
}

TYPED_TEST(FreeingKind, EachBlockIsOneAllocation) {
    using Pool = TypeParam;
    OwnedPool<Pool> o(this->ctx);
    // Fills the first block completely, so the next request cannot avoid adding one.
    ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool, Pool::kRecordsPerBlock), nullptr);
    auto before = gy::memoryCounters(this->ctx);
    ASSERT_NE(gy::allocateRecords(this->ctx, &o.pool), nullptr);
    ASSERT_EQ(o.pool.blocks.count, 2u);
    auto after = gy::memoryCounters(this->ctx);
    // The new block and the table's growth; the free map adds none.
    EXPECT_EQ(after.allocations - before.allocations, 2u);
    // Growing the table replaces its old array, which leaves the net count of live blocks up by
    // the new block only.
    EXPECT_EQ(after.liveBlocks - before.liveBlocks, 1u);
}

// ---- Best fit ----

TEST_F(HandlePool, BestFitTakesExactThenShortestLongerRun) {
    OwnedPool<Pool> o(ctx);
    // Taking the whole block leaves no room at the top, so later requests have to be met from the
    // free list.
    auto* base = bytes(gy::allocateRecords(ctx, &o.pool, kPer));
    ASSERT_NE(base, nullptr);
    auto rec = [&](int k) { return base + size_t(k) * kSize; };
    // Runs (list order is newest first): 40 x4, 30 x4, 20 x5, 10 x3, 60 x3.
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(60), 3));
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(10), 3));
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(20), 5));
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(30), 4));
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(40), 4));
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 4), rec(40)) << "first exact run";
    // No run of 2: the shortest longer one is 3 long; of the two, the earlier on the list.
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 2), rec(10));
    // The request for 2 was cut from the front of the run 10 to 12, so record 12 is left as a run
    // of one and is now an exact fit.
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 1), rec(12)) << "the run's remainder stays";
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 5), rec(20));
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 4), rec(30));
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 3), rec(60));
    // 19 records were freed and 4 + 2 + 1 + 5 + 4 + 3 = 19 were taken back.
    EXPECT_EQ(o.pool.blocks.entries[0].freeCount, 0);
    EXPECT_EQ(o.pool.blocks.count, 1u);
    EXPECT_TRUE(gy::poolIsConsistent(&o.pool));
}

TEST_F(HandlePool, CompactionMergesRunsForALargerRequest) {
    OwnedPool<Pool> o(ctx);
    auto* base = bytes(gy::allocateRecords(ctx, &o.pool, kPer));
    auto rec = [&](int k) { return base + size_t(k) * kSize; };
    // The block is full and no single run is long enough, so the pool has to compact before it
    // thinks of adding a block.
    for (int k : {13, 11, 12, 10}) ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(k)));
    // Four single runs; only after merging do they hold four records.
    EXPECT_EQ(gy::allocateRecords(ctx, &o.pool, 4), rec(10));
    EXPECT_EQ(o.pool.blocks.count, 1u);
}

// ---- Live test ----

TEST_F(HandlePool, LiveTestRefusesEverythingButLiveRecords) {
    OwnedPool<Pool> o(ctx), other(ctx);
    std::vector<void*> recs;
    // One block is full and the other ends at top 10, which gives the cases below both a full and
    // a partly used block.
    for (uint32_t i = 0; i < kPer + 10; ++i) recs.push_back(gy::allocateRecords(ctx, &o.pool));
    void* foreign = gy::allocateRecords(ctx, &other.pool);
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, recs[20]));
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, recs[21]));
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(gy::isLive(ctx, &o.pool, recs[i]), i != 20 && i != 21) << i;

    void* last = recs.back();
    int lastBlock = blockIndexOf(o.pool, last);
    auto* lastBase = bytes(o.pool.blocks.entries[lastBlock].records);
    struct Case { const char* what; const void* p; uint32_t n; };
    // Cases sit right at the edges. Records 18 and 19 are live but a range of 3 also reaches 20;
    // record 100 is inside the second block but above its top of 10; the end of the block is the
    // first byte of the free map. The wild address lies 64 bytes below the end of the address
    // space, where adding a length could wrap.
    const Case refused[] = {
        {"interior", bytes(recs[5]) + 8, 1},
        {"misaligned", bytes(recs[5]) + 1, 1},
        {"at top", bytes(last) + kSize, 1},
        {"beyond top", lastBase + 100 * kSize, 1},
        {"end of block", lastBase + Pool::kBlockBytes, 1},
        {"freed", recs[20], 1},
        {"range over a freed record", recs[18], 3},
        {"range past top", last, 2},
        {"other pool", foreign, 1},
        {"null", nullptr, 1},
        {"wild", reinterpret_cast<void*>(uintptr_t(-64)), 1},
        {"empty range", recs[0], 0},
    };
    for (const Case& c : refused) EXPECT_FALSE(gy::isLive(ctx, &o.pool, c.p, c.n)) << c.what;
    // The range begins right behind the freed records 20 and 21, so a test that looks at one bit
    // too many would refuse it.
    EXPECT_TRUE(gy::isLive(ctx, &o.pool, recs[22], 3));
    EXPECT_FALSE(gy::isLive(ctx, &other.pool, recs[0]));
    Pool empty{};
    EXPECT_FALSE(gy::isLive(ctx, &empty, recs[0]));
}

TEST_F(HandlePool, LiveTestOverRangesAcrossMapWords) {
    OwnedPool<Pool> o(ctx);
    auto* base = bytes(gy::allocateRecords(ctx, &o.pool, kPer));
    ASSERT_NE(base, nullptr);
    auto rec = [&](int k) { return base + size_t(k) * kSize; };
    struct Range { int start, n; };
    // Ranges start or end on either side of the 64-bit word edges of the map. {62, 2} ends at the
    // last bit of word 0, {65, 62} stays inside word 1 without touching its first or last bit, and
    // {0, 256} spans four words.
    const Range ranges[] = {{0, int(kPer)}, {0, 63}, {0, 64}, {62, 2}, {63, 1}, {64, 64},
                            {65, 62}, {1, int(kPer) - 2}, {128, 128}, {int(kPer) - 1, 1}};
    for (const Range& r : ranges) EXPECT_TRUE(gy::isLive(ctx, &o.pool, rec(r.start), r.n));
    // Frees the first or last record of a map word in turn. With record 64 free, {0, 64} must
    // still be live because it ends at 63, while {64, 64} must not be.
    for (int f : {0, 63, 64, 127, 128, int(kPer) - 1}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(f)));
        for (const Range& r : ranges)
            EXPECT_EQ(gy::isLive(ctx, &o.pool, rec(r.start), r.n), !(r.start <= f && f < r.start + r.n))
                << r.start << "+" << r.n;
        // The block is full, so the freed record is the one handed out next, live again.
        ASSERT_EQ(gy::allocateRecords(ctx, &o.pool), rec(f));
        EXPECT_TRUE(gy::isLive(ctx, &o.pool, base, kPer));
    }
}

TEST_F(HandlePool, FreeOverlappingAFreeRecordIsCaught) {
    OwnedPool<Pool> o(ctx);
    auto* base = bytes(gy::allocateRecords(ctx, &o.pool, 100));
    auto rec = [&](int k) { return base + size_t(k) * kSize; };
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, rec(66)));
#ifdef NDEBUG
    // Records 60 to 67 include the free record 66. The six before it are live, so a free that
    // marked records as it went would leave them changed; the refusal has to come before any
    // change.
    auto before = o.pool.blocks.entries[0];
    EXPECT_FALSE(gy::freeRecords(ctx, &o.pool, rec(60), 8)) << "a run that covers a free record";
    auto after = o.pool.blocks.entries[0];
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(mappedFree<Pool>(after), (std::set<int>{66}));
    EXPECT_TRUE(gy::poolIsConsistent(&o.pool));
#else
    EXPECT_DEATH(gy::freeRecords(ctx, &o.pool, rec(60), 8), "freed twice");
#endif
}

TEST_F(HandlePool, ConsistencyCheckComparesTheMap) {
    OwnedPool<Pool> o(ctx);
    // Gives top 10. Record 2 is then freed, so the map should hold that one bit.
    auto* base = bytes(gy::allocateRecords(ctx, &o.pool, 10));
    ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, base + 2 * kSize));
    ASSERT_TRUE(gy::poolIsConsistent(&o.pool));
    auto* map = base + Pool::kFreeMapOffset;
    // A live record marked free, a free record left unmarked, a bit at or beyond top.
    for (int bit : {5, 2, 10, 200}) {
        SCOPED_TRACE(bit);
        // Flips one bit and flips it back afterwards, so the cases do not build on each other. Bit
        // 10 is mask 4 in byte 1, which matches the 64-bit word layout on a little-endian host.
        map[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_FALSE(gy::poolIsConsistent(&o.pool));
        map[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_TRUE(gy::poolIsConsistent(&o.pool));
    }
}

// ---- Randomised against a model ----

template <typename Pool> void runAgainstModel(GyRuntimeContext* ctx, unsigned seed) {
    constexpr uint32_t size = Pool::kRecordSize;
    OwnedPool<Pool> o(ctx);
    std::mt19937 rng(seed);
    struct Live { uint32_t n; uint8_t tag; };
    // Address order gives the neighbours of a new allocation directly, and it is also the order in
    // which the live walk visits a sorted table.
    std::map<uintptr_t, Live> live; // by address
    uint8_t nextTag = 1;
    // Fills the run to its last byte, so a pool that wrote a link into a live record, or handed
    // one out twice, would disturb the pattern.
    auto fill = [&](uintptr_t a, const Live& l) {
        std::memset(reinterpret_cast<void*>(a), l.tag, size_t(l.n) * size);
    };
    auto intact = [&](uintptr_t a, const Live& l) {
        const auto* p = reinterpret_cast<const unsigned char*>(a);
        for (size_t i = 0; i < size_t(l.n) * size; ++i)
            if (p[i] != l.tag) return false;
        return true;
    };
    // An ASSERT inside the lambda leaves only the lambda; the step loop checks for a fatal failure
    // itself and stops there.
    auto verify = [&](const char* when) {
        ASSERT_TRUE(gy::poolIsConsistent(&o.pool)) << when;
        ASSERT_TRUE(tableSorted(o.pool)) << when;
        for (auto& [a, l] : live) ASSERT_TRUE(intact(a, l)) << when;
        // Compile-time branches keep calls out of the kinds that do not offer them.
        if constexpr (Pool::kHasFree) {
            std::vector<uintptr_t> walked, expected;
            for (void* r = gy::nextLiveRecord(&o.pool, nullptr); r; r = gy::nextLiveRecord(&o.pool, r))
                walked.push_back(reinterpret_cast<uintptr_t>(r));
            for (auto& [a, l] : live)
                for (uint32_t j = 0; j < l.n; ++j) expected.push_back(a + size_t(j) * size);
            ASSERT_EQ(walked, expected) << when;
        }
        if constexpr (Pool::kHasLiveTest) {
            for (auto& [a, l] : live)
                ASSERT_TRUE(gy::isLive(ctx, &o.pool, reinterpret_cast<void*>(a), l.n)) << when;
        }
        if constexpr (Pool::kHasFree) {
            // The map holds exactly the records below top that the model does not hold live.
            std::vector<std::set<int>> expectedFree(o.pool.blocks.count);
            // Starts with the records below top as free and then strikes out those the model holds
            // live. What remains must equal the map bit for bit, so padding and bits above top
            // have to be clear.
            for (uint32_t i = 0; i < o.pool.blocks.count; ++i)
                for (int k = 0; k < o.pool.blocks.entries[i].top; ++k) expectedFree[i].insert(k);
            for (auto& [a, l] : live) {
                int i = blockIndexOf(o.pool, reinterpret_cast<void*>(a));
                int k = recordNumberOf(o.pool, reinterpret_cast<void*>(a));
                for (uint32_t j = 0; j < l.n; ++j) expectedFree[i].erase(k + int(j));
            }
            for (uint32_t i = 0; i < o.pool.blocks.count; ++i)
                ASSERT_EQ(mappedFree<Pool>(o.pool.blocks.entries[i]), expectedFree[i]) << when << i;
        }
    };
    // Both limits are well below the block size of the kinds they apply to, so no request in this
    // run is refused for its length.
    const uint32_t maxRun = Pool::kHasFree ? 4 : 40;
    for (int step = 0; step < 6000; ++step) {
        // 0 to 39 frees, 40 to 42 compacts and the rest allocates. A draw below 40 with nothing to
        // free falls through to compaction, so kinds without a free compact on about 43 steps in
        // 100.
        unsigned op = rng() % 100;
        if (Pool::kHasFree && op < 40 && !live.empty()) {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            // Checked before the free, because the pool then uses the record's own bytes for its
            // list.
            ASSERT_TRUE(intact(it->first, it->second));
            if constexpr (Pool::kHasFree) {
                ASSERT_TRUE(gy::freeRecords(ctx, &o.pool, reinterpret_cast<void*>(it->first),
                                            it->second.n));
            }
            if constexpr (Pool::kHasLiveTest) {
                ASSERT_FALSE(gy::isLive(ctx, &o.pool, reinterpret_cast<void*>(it->first)));
            }
            live.erase(it);
        } else if (op < 43) {
            gy::compactPool(ctx, &o.pool);
            ASSERT_TRUE(gy::poolIsConsistent(&o.pool, true));
        } else {
            // Seven requests in eight ask for a single record; the others ask for 1 to maxRun.
            uint32_t n = 1 + (rng() % 8 == 0 ? rng() % maxRun : 0);
            void* p = gy::allocateRecords(ctx, &o.pool, n);
            ASSERT_NE(p, nullptr);
            uintptr_t a = reinterpret_cast<uintptr_t>(p);
            ASSERT_EQ((a - reinterpret_cast<uintptr_t>(
                               o.pool.blocks.entries[blockIndexOf(o.pool, p)].records)) % size, 0u);
            // The run's last byte must lie in the same block as its first.
            ASSERT_EQ(blockIndexOf(o.pool, bytes(p) + size_t(n) * size - 1), blockIndexOf(o.pool, p));
            // No overlap with any live allocation.
            auto after = live.lower_bound(a);
            if (after != live.end()) {
                ASSERT_GE(after->first, a + size_t(n) * size) << "handed out twice";
            }
            if (after != live.begin()) {
                auto before = std::prev(after);
                ASSERT_LE(before->first + size_t(before->second.n) * size, a) << "handed out twice";
            }
            Live l{n, nextTag++};
            // The tag runs from 1 to 255 and skips 0, so zeroed memory never looks like an intact
            // record.
            if (nextTag == 0) nextTag = 1;
            fill(a, l);
            live.emplace(a, l);
        }
        if (step % 500 == 0) verify("periodic");
        if (::testing::Test::HasFatalFailure()) return;
    }
    verify("end");
}

TYPED_TEST(EveryKind, RandomisedAgainstModel) {
    // A fixed seed makes the generator repeat the same sequence, so a failure can be reproduced
    // from the seed in the trace.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        runAgainstModel<TypeParam>(this->ctx, seed);
        if (this->HasFatalFailure()) return;
    }
}

// ---- Out of memory ----

TYPED_TEST(EveryKind, GrowthFailuresLeaveThePoolUsable) {
    using Pool = TypeParam;
    constexpr uint32_t per = Pool::kRecordsPerBlock;
    // Enough records to add several blocks and grow the table more than once.
    const uint32_t total = 7 * per + 1;
    // True only to enter the loop. Each pass clears it and sets it again if an allocation failed,
    // so the loop ends with the first pass that ran without a failure.
    bool sawFailure = true;
    for (long failAt = 1; sawFailure; ++failAt) {
        SCOPED_TRACE(failAt);
        sawFailure = false;
        // A fresh pool per pass, so the point of failure moves through the whole growth from the
        // first block on.
        OwnedPool<Pool> o(this->ctx);
        std::vector<void*> got;
        gytest::TestAllocator::failAt(failAt);
        for (uint32_t i = 0; i < total; ++i) {
            uint32_t blocks = o.pool.blocks.count;
            gy::clearError(this->ctx);
            void* p = gy::allocateRecords(this->ctx, &o.pool);
            if (!p) {
                sawFailure = true;
                EXPECT_EQ(gy::getError(this->ctx), GY_ERROR_OutOfMemory);
                // A failed growth must not leave an entry for a block that was never obtained.
                EXPECT_EQ(o.pool.blocks.count, blocks);
                EXPECT_TRUE(gy::poolIsConsistent(&o.pool));
                // Lifted before the retry, which must then succeed on the same pool.
                gytest::TestAllocator::reset();
                p = gy::allocateRecords(this->ctx, &o.pool);
                ASSERT_NE(p, nullptr);
            }
            got.push_back(p);
        }
        gytest::TestAllocator::reset();
        std::set<void*> distinct(got.begin(), got.end());
        EXPECT_EQ(distinct.size(), got.size());
        // 7 * per + 1 records need 8 blocks whether or not one attempt failed on the way, so the
        // retry neither lost nor doubled a block.
        EXPECT_EQ(o.pool.blocks.count, 8u);
        // Keeps the test finite if failures never stop.
        ASSERT_LT(failAt, 100);
    }
}

// ---- Block table helpers ----

class BlockTableTest : public gytest::ContextTest {
protected:
    // Uses a small number as the block address. It is only compared, never followed, so the table
    // helpers can be tested without real blocks.
    static BlockDescriptor d(uintptr_t tag) {
        return BlockDescriptor{reinterpret_cast<void*>(tag), int16_t(tag), -1, 0};
    }
    std::vector<uintptr_t> tags() const {
        std::vector<uintptr_t> v;
        for (uint32_t i = 0; i < table.count; ++i)
            v.push_back(reinterpret_cast<uintptr_t>(table.entries[i].records));
        return v;
    }
    void TearDown() override {
        // Frees the array alone, as the entries hold made-up addresses that must not be freed.
        // After freeItemArray the pointer is null.
        gy::contextFree(ctx, table.entries);
        gytest::ContextTest::TearDown();
    }
    BlockTable table{};
};

TEST_F(BlockTableTest, InsertsAtFrontMiddleAndEndWhileGrowing) {
    BlockDescriptor two[] = {d(20), d(30)};
    ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, 0, two, 2));
    // Growth takes the larger of the needed count and 1.5 times the old capacity; from an empty
    // table that is 2.
    EXPECT_EQ(table.capacity, 2u);
    BlockDescriptor front = d(10), end = d(50), mid = d(40);
    ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, 0, &front, 1));
    EXPECT_EQ(table.capacity, 3u);
    ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, 3, &end, 1));
    // 1.5 times 3 is rounded down to 4, which is also the count needed.
    EXPECT_EQ(table.capacity, 4u);
    ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, 3, &mid, 1));
    EXPECT_EQ(table.capacity, 6u) << "1.5 times the old capacity";
    EXPECT_EQ(tags(), (std::vector<uintptr_t>{10, 20, 30, 40, 50}));
    // The tag is stored in `top` as well, so this shows that the whole descriptor moved and not
    // just its address.
    EXPECT_EQ(table.entries[3].top, 40);
    BlockDescriptor more[] = {d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8)};
    ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, 2, more, 8));
    EXPECT_EQ(table.capacity, 13u) << "the needed count when larger";
    EXPECT_EQ(tags(), (std::vector<uintptr_t>{10, 20, 1, 2, 3, 4, 5, 6, 7, 8, 30, 40, 50}));
    // Inserting nothing succeeds, even with a null source and the position at the end.
    EXPECT_TRUE(gy::insertBlockDescriptors(ctx, &table, 13, nullptr, 0));
    EXPECT_EQ(table.count, 13u);
}

TEST_F(BlockTableTest, FailuresLeaveTheTableUnchanged) {
    BlockDescriptor three[] = {d(1), d(2), d(3)};
    // Leaves the table full at capacity 3, so the next insertion must allocate and runs into the
    // failure set below.
    ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, 0, three, 3));
    // A shallow copy: comparing it later checks that array pointer, count and capacity are the
    // same as before.
    BlockTable before = table;
    BlockDescriptor x = d(9);
    gytest::TestAllocator::failAt(1);
    gy::clearError(ctx);
    EXPECT_FALSE(gy::insertBlockDescriptors(ctx, &table, 1, &x, 1));
    gytest::TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(std::memcmp(&before, &table, sizeof table), 0);
    EXPECT_EQ(tags(), (std::vector<uintptr_t>{1, 2, 3}));

    gy::clearError(ctx);
    // Position 3 would append; 4 would leave a gap and is refused.
    EXPECT_FALSE(gy::insertBlockDescriptors(ctx, &table, 4, &x, 1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(gy::insertBlockDescriptors(ctx, &table, 0, nullptr, 1));
    // One more than the 32-bit capacity field can hold, so it must be refused and not cut down to
    // 0.
    EXPECT_FALSE(gy::reserveBlockTable(ctx, &table, size_t(UINT32_MAX) + 1));
    EXPECT_EQ(std::memcmp(&before, &table, sizeof table), 0);
}

TEST_F(BlockTableTest, FreeItemArrayFreesEveryBlockAndEmptiesTheTable) {
    for (uint32_t i = 0; i < 5; ++i) {
        // These are real allocations, unlike the tagged entries elsewhere, because freeItemArray
        // frees what the entries point to as well as the array.
        BlockDescriptor e{gy::contextAlloc(ctx, 64, 1), 0, -1, 0};
        ASSERT_TRUE(gy::insertBlockDescriptors(ctx, &table, i, &e, 1));
    }
    gy::freeItemArray(ctx, &table);
    EXPECT_EQ(table.entries, nullptr);
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.capacity, 0u);
    gy::freeItemArray(ctx, &table); // an empty table is fine
    // The fixture checks that every block came back.
}

TEST_F(BlockTableTest, FreeBufferLeavesAnEmptyRecord) {
    // Length and capacity start non-zero, so the zeros below show that the call cleared them.
    struct Buffer { void* data; uint32_t length, capacity; } buffer{gy::contextAlloc(ctx, 32, 1), 10, 32};
    gy::freeBuffer(ctx, &buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.capacity, 0u);
    gy::freeBuffer(ctx, &buffer); // a second free finds nothing to free
    gy::freeBuffer(ctx, static_cast<Buffer*>(nullptr));
}

} // namespace
