#include "runtime/collections/record_pool.h"

#include <cassert>
#include <cstring>

#include "runtime/collections/buffer_helpers.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/util/checked.h"

namespace gy {

bool reserveBlockTable(GyRuntimeContext* ctx, BlockTable* table, size_t needed) noexcept {
    return reserveItems(ctx, table->entries, table->capacity, needed);
}

namespace pool_impl {
namespace {

constexpr int32_t kNone = -1;
constexpr int32_t kSortWindow = 128;

// Free-record links, read and written by copy: the records are raw block memory that the owner
// also uses as its own type.
struct FreeLink {
    int16_t next;
    int16_t runLength;
};

inline unsigned char* recordAt(const BlockDescriptor& b, PoolShape s, int32_t k) noexcept {
    return static_cast<unsigned char*>(b.records) + static_cast<size_t>(k) * s.recordSize;
}
inline FreeLink link(const BlockDescriptor& b, PoolShape s, int32_t k) noexcept {
    FreeLink l;
    std::memcpy(&l, recordAt(b, s, k), sizeof l);
    return l;
}
inline void setLink(const BlockDescriptor& b, PoolShape s, int32_t k, int32_t next,
                    int32_t runLength) noexcept {
    FreeLink l{static_cast<int16_t>(next), static_cast<int16_t>(runLength)};
    std::memcpy(recordAt(b, s, k), &l, sizeof l);
}
inline void setNext(const BlockDescriptor& b, PoolShape s, int32_t k, int32_t next) noexcept {
    int16_t v = static_cast<int16_t>(next);
    std::memcpy(recordAt(b, s, k), &v, sizeof v);
}
inline void setRunLength(const BlockDescriptor& b, PoolShape s, int32_t k, int32_t n) noexcept {
    int16_t v = static_cast<int16_t>(n);
    std::memcpy(recordAt(b, s, k) + sizeof(int16_t), &v, sizeof v);
}

inline uintptr_t address(const void* p) noexcept { return reinterpret_cast<uintptr_t>(p); }
inline size_t blockBytes(PoolShape s) noexcept {
    return static_cast<size_t>(s.recordsPerBlock) * s.recordSize;
}

// ---- Free map: bit k set exactly while record k is on the block's free list ----

inline uint32_t freeMapWords(PoolShape s) noexcept { return (s.recordsPerBlock + 63) / 64; }
inline uint64_t* freeMap(const BlockDescriptor& b, PoolShape s) noexcept {
    assert(s.freeMapOffset != 0);
    return reinterpret_cast<uint64_t*>(static_cast<unsigned char*>(b.records) + s.freeMapOffset);
}
// Bits [from, to) of word w, where the range may extend beyond the word on either side.
inline uint64_t wordMask(int32_t w, int32_t from, int32_t to) noexcept {
    int32_t lo = from > w * 64 ? from - w * 64 : 0;
    int32_t hi = to < w * 64 + 64 ? to - w * 64 : 64;
    uint64_t upTo = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return upTo & ~((uint64_t{1} << lo) - 1);
}
// True when any of records [k, k + n) is on the free list. A block without free records is
// answered from its descriptor, sparing the map's cache line.
bool anyFree(const BlockDescriptor& b, PoolShape s, int32_t k, int32_t n) noexcept {
    if (b.freeCount == 0) return false;
    const uint64_t* map = freeMap(b, s);
    for (int32_t w = k / 64; w <= (k + n - 1) / 64; ++w)
        if (map[w] & wordMask(w, k, k + n)) return true;
    return false;
}
void markFree(const BlockDescriptor& b, PoolShape s, int32_t k, int32_t n, bool free) noexcept {
    uint64_t* map = freeMap(b, s);
    for (int32_t w = k / 64; w <= (k + n - 1) / 64; ++w) {
        if (free) map[w] |= wordMask(w, k, k + n);
        else map[w] &= ~wordMask(w, k, k + n);
    }
}

// Index of the first block whose memory starts above `a` (the table is address-sorted).
uint32_t upperBound(const BlockTable& t, uintptr_t a) noexcept {
    uint32_t lo = 0, hi = t.count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (address(t.entries[mid].records) <= a) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Index of the block whose memory contains `a`, or -1.
int64_t findBlock(const BlockTable& t, PoolShape s, uintptr_t a) noexcept {
    uint32_t i = upperBound(t, a);
    if (i == 0) return -1;
    if (a - address(t.entries[i - 1].records) >= blockBytes(s)) return -1;
    return i - 1;
}

// A run as found while walking a block's free list.
struct Run {
    int32_t start, length, prevLast; // prevLast: last record of the previous run, or kNone
};

// Walks the free runs of a block in list order. Each step is checked against the block's top so
// that a damaged list can neither run outside the block nor loop forever.
class RunWalker {
public:
    RunWalker(const BlockDescriptor& b, PoolShape s) noexcept
        : b_(b), s_(s), next_(b.freeHead), prevLast_(kNone) {}
    bool next(Run* run) noexcept {
        if (next_ == kNone || steps_ >= b_.top) return false;
        int32_t start = next_;
        if (start < 0 || start >= b_.top) return damaged();
        int32_t length = link(b_, s_, start).runLength;
        if (length < 1 || length > b_.top - start) return damaged();
        *run = Run{start, length, prevLast_};
        prevLast_ = start + length - 1;
        next_ = link(b_, s_, prevLast_).next;
        steps_ += length;
        return true;
    }

private:
    bool damaged() noexcept {
        assert(!"record pool free list damaged");
        return false;
    }
    const BlockDescriptor& b_;
    PoolShape s_;
    int32_t next_, prevLast_;
    int32_t steps_ = 0;
};

// Record number of `a` inside block b when [a, a + n records) lies in its handed-out part on a
// record boundary; else -1. Compares addresses only.
int32_t handedOutIndex(const BlockDescriptor& b, PoolShape s, uintptr_t a, uint32_t n) noexcept {
    uintptr_t offset = a - address(b.records);
    if (offset % s.recordSize != 0) return -1;
    uintptr_t k = offset / s.recordSize;
    if (n > static_cast<uint32_t>(b.top) || k > static_cast<uintptr_t>(b.top) - n) return -1;
    return static_cast<int32_t>(k);
}

void* handOutTop(BlockDescriptor& b, PoolShape s, uint32_t n) noexcept {
    void* p = recordAt(b, s, b.top);
    b.top = static_cast<int16_t>(b.top + n);
    return p;
}

// An exact run, else the shortest longer one (earliest on ties); a run of a whole block only by
// an exact fit. Hands out its first n records, leaving the rest of the run on the list.
void* bestFit(BlockDescriptor& b, PoolShape s, int32_t n) noexcept {
    RunWalker walk(b, s);
    Run r, best{kNone, static_cast<int32_t>(s.recordsPerBlock), kNone};
    bool found = false;
    while (walk.next(&r)) {
        if (r.length == n) {
            best = r;
            found = true;
            break;
        }
        if (r.length > n && r.length < best.length) {
            best = r;
            found = true;
        }
    }
    if (!found) return nullptr;
    int32_t after = link(b, s, best.start + n - 1).next;
    if (best.prevLast == kNone) b.freeHead = static_cast<int16_t>(after);
    else setNext(b, s, best.prevLast, after);
    b.freeCount = static_cast<int16_t>(b.freeCount - n);
    markFree(b, s, best.start, n, false);
    return recordAt(b, s, best.start);
}

inline uint32_t roomOf(const BlockDescriptor& b, PoolShape s) noexcept {
    return s.recordsPerBlock - static_cast<uint32_t>(b.top);
}

// Makes block i current; the block it replaces joins those that spareRoom bounds.
void makeCurrent(RecordPoolBase* pool, PoolShape s, uint32_t i) noexcept {
    if (pool->current < pool->blocks.count && pool->current != i) {
        uint32_t room = roomOf(pool->blocks.entries[pool->current], s);
        if (room > pool->spareRoom) pool->spareRoom = room;
    }
    pool->current = i;
}

void* bestFitAnyBlock(RecordPoolBase* pool, PoolShape s, int32_t n) noexcept {
    BlockTable& t = pool->blocks;
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.entries[i].freeCount < n) continue;
        if (void* p = bestFit(t.entries[i], s, n)) {
            makeCurrent(pool, s, i);
            return p;
        }
    }
    return nullptr;
}

void* addBlock(GyRuntimeContext* ctx, RecordPoolBase* pool, PoolShape s, uint32_t n) noexcept {
    BlockTable& t = pool->blocks;
    if (!reserveBlockTable(ctx, &t, static_cast<size_t>(t.count) + 1)) return nullptr;
    void* memory = contextAlloc(ctx, s.allocationBytes, 1);
    if (!memory) return nullptr;
    uintptr_t a = address(memory);
    uint32_t at = upperBound(t, a);
    // An allocator that hands out memory overlapping a live block would make two blocks share
    // records or free maps; refuse it rather than corrupt the pool.
    bool overlaps = (at > 0 && a - address(t.entries[at - 1].records) < s.allocationBytes) ||
                    (at < t.count && address(t.entries[at].records) - a < s.allocationBytes);
    if (overlaps) {
        contextFree(ctx, memory);
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    BlockDescriptor d{memory, 0, kNone, 0};
    if (s.freeMapOffset != 0)
        std::memset(freeMap(d, s), 0, static_cast<size_t>(freeMapWords(s)) * sizeof(uint64_t));
    makeCurrent(pool, s, t.count); // the old current's room counts from here on
    bool inserted = insertBlockDescriptors(ctx, &t, at, &d, 1);
    assert(inserted); // room was reserved above
    (void)inserted;
    pool->current = at;
    return handOutTop(t.entries[at], s, n);
}

// Sorts the free list into ascending record numbers without memory: window by window of 128
// numbers, mark the window's records in a presence map while chaining everything above the window
// (whole runs, or the tail of a run that crosses its end) into the remainder; then append the
// marked numbers in order. Runs are rebuilt afterwards.
void sortFreeList(BlockDescriptor& b, PoolShape s) noexcept {
    int32_t sortedHead = kNone, sortedTail = kNone;
    int32_t remaining = b.freeHead;
    for (int32_t base = 0; remaining != kNone && base < b.top; base += kSortWindow) {
        int32_t end = base + kSortWindow;
        uint64_t present[kSortWindow / 64] = {};
        int32_t lo = kSortWindow, hi = -1;
        int32_t restHead = kNone, restTail = kNone;
        auto chainRest = [&](int32_t start, int32_t last) {
            if (restTail == kNone) restHead = start;
            else setNext(b, s, restTail, start);
            restTail = last;
        };
        int32_t r = remaining;
        int32_t guard = 0;
        while (r != kNone && guard++ < b.top) {
            if (r < base || r >= b.top) {
                assert(!"record pool free list damaged");
                break;
            }
            int32_t length = link(b, s, r).runLength;
            int32_t last = r + length - 1;
            if (length < 1 || last >= b.top) {
                assert(!"record pool free list damaged");
                break;
            }
            int32_t following = link(b, s, last).next;
            if (r >= end) {
                chainRest(r, last);
            } else {
                int32_t stop = last < end ? last : end - 1;
                for (int32_t k = r; k <= stop; ++k) {
                    int32_t bit = k - base;
                    present[bit / 64] |= uint64_t{1} << (bit % 64);
                    if (bit < lo) lo = bit;
                    if (bit > hi) hi = bit;
                }
                // The tail's runLength values still count down to the run's end.
                if (last >= end) chainRest(end, last);
            }
            r = following;
        }
        if (restTail != kNone) setNext(b, s, restTail, kNone);
        for (int32_t bit = lo; bit <= hi; ++bit) {
            if (!(present[bit / 64] & (uint64_t{1} << (bit % 64)))) continue;
            int32_t k = base + bit;
            if (sortedTail == kNone) sortedHead = k;
            else setNext(b, s, sortedTail, k);
            sortedTail = k;
        }
        remaining = restHead;
    }
    if (sortedTail != kNone) setNext(b, s, sortedTail, kNone);
    b.freeHead = static_cast<int16_t>(sortedHead);
}

void compactBlock(BlockDescriptor& b, PoolShape s) noexcept {
    if (b.freeCount == 0) return;
    if (b.freeCount == b.top) {
        markFree(b, s, 0, b.top, false);
        b.top = 0;
        b.freeHead = kNone;
        b.freeCount = 0;
        return;
    }
    sortFreeList(b, s);
    // Consecutive numbers form one run.
    int32_t prevLast = kNone, lastStart = kNone, lastEnd = kNone, lastPrev = kNone;
    for (int32_t r = b.freeHead; r != kNone;) {
        int32_t e = r;
        while (e + 1 < b.top && link(b, s, e).next == e + 1) ++e;
        for (int32_t k = r; k <= e; ++k) setRunLength(b, s, k, e - k + 1);
        lastPrev = prevLast;
        lastStart = r;
        lastEnd = e;
        prevLast = e;
        r = link(b, s, e).next;
    }
    // A run reaching top goes back to the top, so the block's untouched part grows.
    if (lastEnd != kNone && lastEnd == b.top - 1) {
        markFree(b, s, lastStart, lastEnd - lastStart + 1, false);
        b.freeCount = static_cast<int16_t>(b.freeCount - (lastEnd - lastStart + 1));
        b.top = static_cast<int16_t>(lastStart);
        if (lastPrev == kNone) b.freeHead = kNone;
        else setNext(b, s, lastPrev, kNone);
    }
}

} // namespace

void* allocate(GyRuntimeContext* ctx, RecordPoolBase* pool, PoolShape s, uint32_t n) noexcept {
    if (n == 0 || n > s.recordsPerBlock) return nullptr;
    BlockTable& t = pool->blocks;
    const int32_t want = static_cast<int32_t>(n);
    const int32_t per = static_cast<int32_t>(s.recordsPerBlock);
    if (pool->current < t.count) {
        BlockDescriptor& b = t.entries[pool->current];
        if (b.top + want <= per) return handOutTop(b, s, n);
        if (b.freeCount >= want)
            if (void* p = bestFit(b, s, want)) return p;
    }
    if (n <= pool->spareRoom) {
        uint32_t roomiest = 0;
        for (uint32_t i = t.count; i-- > 0;) {
            if (t.entries[i].top + want <= per) {
                makeCurrent(pool, s, i);
                return handOutTop(t.entries[i], s, n);
            }
            if (i != pool->current && roomOf(t.entries[i], s) > roomiest)
                roomiest = roomOf(t.entries[i], s);
        }
        pool->spareRoom = roomiest; // every block was seen
    }
    // Kinds without a free operation have no free lists to fit from or to compact.
    if (s.freeMapOffset != 0) {
        if (void* p = bestFitAnyBlock(pool, s, want)) return p;
        compact(pool, s);
        if (void* p = bestFitAnyBlock(pool, s, want)) return p;
    }
    return addBlock(ctx, pool, s, n);
}

bool giveBack(RecordPoolBase* pool, PoolShape s, void* record, uint32_t n) noexcept {
    if (n == 0) return false;
    const BlockTable& t = pool->blocks;
    int64_t i = findBlock(t, s, address(record));
    if (i < 0) return false;
    BlockDescriptor& b = t.entries[i];
    int32_t k = handedOutIndex(b, s, address(record), n);
    if (k < 0) return false;
    int32_t count = static_cast<int32_t>(n);
    if (anyFree(b, s, k, count)) {
        // A second free would put the record on the list twice and hand it out twice later.
        assert(!"record freed twice");
        return false;
    }
    for (int32_t j = 0; j < count - 1; ++j) setLink(b, s, k + j, k + j + 1, count - j);
    setLink(b, s, k + count - 1, b.freeHead, 1);
    b.freeHead = static_cast<int16_t>(k);
    b.freeCount = static_cast<int16_t>(b.freeCount + count);
    markFree(b, s, k, count, true);
    return true;
}

bool isLive(const RecordPoolBase* pool, PoolShape s, const void* record, uint32_t n) noexcept {
    if (n == 0) return false;
    const BlockTable& t = pool->blocks;
    int64_t i = findBlock(t, s, address(record));
    if (i < 0) return false;
    const BlockDescriptor& b = t.entries[i];
    int32_t k = handedOutIndex(b, s, address(record), n);
    return k >= 0 && !anyFree(b, s, k, static_cast<int32_t>(n));
}

void compact(RecordPoolBase* pool, PoolShape s) noexcept {
    for (uint32_t i = 0; i < pool->blocks.count; ++i) {
        BlockDescriptor& b = pool->blocks.entries[i];
        compactBlock(b, s);
        // A reset block, or a free run given back to the top, has more room than before.
        if (i != pool->current && roomOf(b, s) > pool->spareRoom) pool->spareRoom = roomOf(b, s);
    }
}

void* nextLive(const RecordPoolBase* pool, PoolShape s, const void* after) noexcept {
    const BlockTable& t = pool->blocks;
    uint32_t bi = 0;
    int32_t k = 0;
    if (after) {
        uintptr_t a = address(after);
        bi = upperBound(t, a);
        if (bi > 0 && a - address(t.entries[bi - 1].records) < blockBytes(s)) {
            --bi;
            k = static_cast<int32_t>((a - address(t.entries[bi].records)) / s.recordSize) + 1;
        }
    }
    for (; bi < t.count; ++bi, k = 0) {
        const BlockDescriptor& b = t.entries[bi];
        if (s.freeMapOffset != 0) {
            // The first record at or after k whose free bit is clear; bits at or beyond top are
            // clear too, so the top test below ends the block.
            if (b.freeCount != 0) {
                const uint64_t* map = freeMap(b, s);
                while (k < b.top) {
                    int32_t w = k / 64;
                    uint64_t live = ~map[w] & wordMask(w, k, w * 64 + 64);
                    if (live) {
                        k = w * 64 + __builtin_ctzll(live);
                        break;
                    }
                    k = w * 64 + 64;
                }
            }
            if (k < b.top) return recordAt(b, s, k);
            continue;
        }
        // Step k over every free run that covers it; one pass suffices on a sorted list, an
        // unsorted one needs a pass per run at most.
        for (bool moved = true; moved && k < b.top;) {
            moved = false;
            RunWalker walk(b, s);
            Run r;
            while (walk.next(&r)) {
                if (r.start <= k && k < r.start + r.length) {
                    k = r.start + r.length;
                    moved = true;
                }
            }
        }
        if (k < b.top) return recordAt(b, s, k);
    }
    return nullptr;
}

bool consistent(const RecordPoolBase* pool, PoolShape s, bool compacted) noexcept {
    const BlockTable& t = pool->blocks;
    if (t.count > t.capacity || (t.count > 0 && !t.entries)) return false;
    for (uint32_t i = 0; i < t.count; ++i) {
        const BlockDescriptor& b = t.entries[i];
        if (!b.records) return false;
        if (i > 0 && address(b.records) - address(t.entries[i - 1].records) < s.allocationBytes)
            return false; // not ascending, or overlapping
        if (b.top < 0 || b.top > static_cast<int32_t>(s.recordsPerBlock)) return false;
        if (b.freeCount < 0 || b.freeCount > b.top) return false;
        if (i != pool->current && roomOf(b, s) > pool->spareRoom) return false;
        // Mark every record on the list; a record seen twice or a count mismatch is damage.
        uint64_t seen[32767 / 64 + 1] = {};
        int32_t listed = 0, prevEnd = -2;
        int32_t r = b.freeHead;
        while (r != kNone) {
            if (r < 0 || r >= b.top || listed >= b.top) return false;
            int32_t length = link(b, s, r).runLength;
            if (length < 1 || r + length > b.top) return false;
            for (int32_t j = 0; j < length; ++j) {
                int32_t k = r + j;
                FreeLink l = link(b, s, k);
                if (l.runLength != length - j) return false;
                if (j < length - 1 && l.next != k + 1) return false;
                if (seen[k / 64] & (uint64_t{1} << (k % 64))) return false;
                seen[k / 64] |= uint64_t{1} << (k % 64);
            }
            listed += length;
            if (compacted) {
                if (r <= prevEnd + 1) return false; // out of order, or touching the previous run
                if (r + length == b.top) return false;
            }
            prevEnd = r + length - 1;
            r = link(b, s, prevEnd).next;
        }
        if (listed != b.freeCount) return false;
        // The map holds exactly the listed records: none at or beyond top, none in the padding.
        if (s.freeMapOffset != 0) {
            const uint64_t* map = freeMap(b, s);
            for (uint32_t w = 0; w < freeMapWords(s); ++w)
                if (map[w] != seen[w]) return false;
        }
    }
    return true;
}

void release(GyRuntimeContext* ctx, RecordPoolBase* pool) noexcept {
    freeItemArray(ctx, &pool->blocks);
    pool->current = 0;
    pool->spareRoom = 0;
}

} // namespace pool_impl
} // namespace gy
