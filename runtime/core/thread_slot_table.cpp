#include "runtime/core/thread_slot_table.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/util/avl_tree.h"
#include "runtime/util/lock_guard.h"

namespace gy {

namespace {

struct ThreadRecord {
    ThreadRecord* left;
    ThreadRecord* right; // also the free-list link
    int8_t balance;      // height(right) - height(left)
    uint64_t id;
    uintptr_t value;
    ThreadRecord* older;
    ThreadRecord* newer;
    // Raised by 2 under the table lock whenever the record changes hands; odd while its owner
    // stores a value without the lock.
    uint32_t stamp;
    // A record to a cache line of its own, as far as the block's alignment allows: each
    // thread writes its own.
    char pad[64 - 6 * sizeof(void*) - sizeof(uint64_t) - sizeof(uint32_t)];
};

struct SlotTable {
    const void* table; // the type handle's first word
    GyLock lock;
    ThreadRecord* root;
    ThreadRecord* freeList;
    ThreadRecord* newest;
    ThreadRecord* oldest;
    int inUse;
    ThreadRecord records[kThreadSlotCount];
};


SlotTable* tableOf(GyRuntimeContext* ctx) noexcept {
    return reinterpret_cast<SlotTable*>(getType(ctx, GY_TYPE_ThreadSlotTable));
}

uint64_t callingThreadKey(GyRuntimeContext* ctx) noexcept {
    uint64_t key = 0; // zero-extended thread id
    threads(ctx)->currentThreadId(&key);
    return key;
}

struct ThreadKey {
    uint64_t operator()(const ThreadRecord* r) const noexcept { return r->id; }
};
using ThreadTree = AvlTree<ThreadRecord, ThreadKey>;

// ---- the record's owner stamp ----

// Under the table lock: the record changes hands; waits out an owner's store in flight.
void restamp(ThreadRecord* r) noexcept {
    uint32_t stamp = __atomic_load_n(&r->stamp, __ATOMIC_RELAXED);
    for (;;) {
        if (stamp & 1) {
            platform::yieldThread();
            stamp = __atomic_load_n(&r->stamp, __ATOMIC_RELAXED);
            continue;
        }
        if (__atomic_compare_exchange_n(&r->stamp, &stamp, stamp + 2, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED))
            return;
    }
}

// The calling thread's record in each of the last contexts it used: a null record means
// the thread is known to have none there (only the thread itself can make one).
struct CachedRecord {
    const GyRuntimeContext* ctx;
    uint64_t serial; // the context's serial
    ThreadRecord* record;
    uint32_t stamp;
};
constexpr int kCachedContexts = 4;
__attribute__((tls_model("initial-exec"))) constinit thread_local CachedRecord
    tCached[kCachedContexts] = {};
__attribute__((tls_model("initial-exec"))) constinit thread_local unsigned tCachedNext = 0;

inline CachedRecord* cachedFor(const GyRuntimeContext* ctx) noexcept {
    for (CachedRecord& c : tCached)
        if (c.ctx == ctx && c.serial == contextSerial(ctx)) return &c;
    return nullptr;
}

// Under the table lock: remember the thread's record (or its absence) in this context.
void remember(GyRuntimeContext* ctx, ThreadRecord* r) noexcept {
    CachedRecord* c = cachedFor(ctx);
    if (!c) {
        c = &tCached[tCachedNext++ % kCachedContexts];
        c->ctx = ctx;
        c->serial = contextSerial(ctx);
    }
    c->record = r;
    c->stamp = r ? __atomic_load_n(&r->stamp, __ATOMIC_RELAXED) : 0;
}

// ---- creation-order list and free list ----

void unlinkFromAge(SlotTable* s, ThreadRecord* r) noexcept {
    if (r->older) r->older->newer = r->newer; else s->oldest = r->newer;
    if (r->newer) r->newer->older = r->older; else s->newest = r->older;
    r->older = r->newer = nullptr;
}
void pushFree(SlotTable* s, ThreadRecord* r) noexcept {
    restamp(r);
    r->left = nullptr;
    r->right = s->freeList;
    s->freeList = r;
    --s->inUse;
}

// Under the table lock: the calling thread's record, created (value 0) when missing.
ThreadRecord* findOrCreate(SlotTable* s, uint64_t key) noexcept {
    if (ThreadRecord* found = ThreadTree::find(s->root, key)) return found;
    if (!s->freeList) {
        // Evict by age of creation, not of use.
        ThreadRecord* victim = s->oldest;
        ThreadRecord* removed = nullptr;
        ThreadTree::remove(&s->root, victim->id, &removed);
        unlinkFromAge(s, victim);
        pushFree(s, victim);
    }
    ThreadRecord* r = s->freeList;
    s->freeList = r->right;
    ++s->inUse;
    restamp(r);
    r->id = key;
    __atomic_store_n(&r->value, uintptr_t{0}, __ATOMIC_RELEASE);
    r->older = s->newest;
    r->newer = nullptr;
    if (s->newest) s->newest->newer = r; else s->oldest = r;
    s->newest = r;
    ThreadTree::insert(&s->root, r);
    return r;
}

bool slotInit(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* s = reinterpret_cast<SlotTable*>(type);
    std::memset(reinterpret_cast<char*>(s) + sizeof(void*), 0, sizeof(SlotTable) - sizeof(void*));
    for (int i = kThreadSlotCount - 1; i >= 0; --i) {
        s->records[i].right = s->freeList;
        s->freeList = &s->records[i];
    }
    return threads(ctx)->initLock(&s->lock);
}

void slotFini(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* s = reinterpret_cast<SlotTable*>(type);
    while (s->oldest) {
        ThreadRecord* r = s->oldest;
        ThreadRecord* removed = nullptr;
        ThreadTree::remove(&s->root, r->id, &removed);
        unlinkFromAge(s, r);
        pushFree(s, r);
    }
    threads(ctx)->destroyLock(&s->lock);
}

const GyTypeHooks kSlotHooks{
    .dataSize = typeDataSize<SlotTable>,
    .init = slotInit,
    .fini = slotFini,
    .findTypeProperty = nullptr,
    .allocator = nullptr,
};

const GyTypeDependency kSlotDependencyThreads{
    .typeId = GY_TYPE_ThreadService, .version = GY_VERSION(1, 0, 0), .next = nullptr};
const GyTypeDependency kSlotDependencies{.typeId = GY_TYPE_ContextServices,
                                         .version = GY_VERSION(1, 0, 0),
                                         .next = &kSlotDependencyThreads};

} // namespace

uintptr_t* threadSlot(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return nullptr;
    uint64_t key = callingThreadKey(ctx);
    LockGuard lock(ctx, &s->lock);
    ThreadRecord* r = findOrCreate(s, key);
    remember(ctx, r);
    return &r->value;
}

void releaseThreadSlot(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return;
    uint64_t key = callingThreadKey(ctx);
    LockGuard lock(ctx, &s->lock);
    ThreadRecord* removed = nullptr;
    ThreadTree::remove(&s->root, key, &removed);
    if (removed) {
        unlinkFromAge(s, removed);
        pushFree(s, removed);
    }
    remember(ctx, nullptr);
}

void clearThreadValue(GyRuntimeContext* ctx) noexcept {
    if (CachedRecord* c = cachedFor(ctx)) {
        if (!c->record) return;
        // Evicted since: the thread has no record left to drop.
        if (__atomic_load_n(&c->record->stamp, __ATOMIC_ACQUIRE) != c->stamp) {
            c->record = nullptr;
            return;
        }
    }
    releaseThreadSlot(ctx);
}

void storeThreadValue(GyRuntimeContext* ctx, uintptr_t value) noexcept {
    if (CachedRecord* c = cachedFor(ctx); c && c->record) {
        // Holding the odd stamp keeps the record from changing hands while the value goes in.
        uint32_t stamp = c->stamp;
        if (__atomic_compare_exchange_n(&c->record->stamp, &stamp, stamp | 1, false,
                                        __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            __atomic_store_n(&c->record->value, value, __ATOMIC_RELAXED);
            __atomic_store_n(&c->record->stamp, c->stamp, __ATOMIC_RELEASE);
            return;
        }
    }
    SlotTable* s = tableOf(ctx);
    if (!s) return;
    uint64_t key = callingThreadKey(ctx);
    LockGuard lock(ctx, &s->lock);
    ThreadRecord* r = findOrCreate(s, key);
    __atomic_store_n(&r->value, value, __ATOMIC_RELAXED);
    remember(ctx, r);
}

uintptr_t loadThreadValue(GyRuntimeContext* ctx) noexcept {
    if (CachedRecord* c = cachedFor(ctx); c && c->record) {
        // The value counts only if the record was the thread's before and after the read.
        if (__atomic_load_n(&c->record->stamp, __ATOMIC_ACQUIRE) == c->stamp) {
            uintptr_t value = __atomic_load_n(&c->record->value, __ATOMIC_ACQUIRE);
            if (__atomic_load_n(&c->record->stamp, __ATOMIC_RELAXED) == c->stamp) return value;
        }
    }
    SlotTable* s = tableOf(ctx);
    if (!s) return 0;
    uint64_t key = callingThreadKey(ctx);
    LockGuard lock(ctx, &s->lock);
    ThreadRecord* r = findOrCreate(s, key);
    remember(ctx, r);
    return __atomic_load_n(&r->value, __ATOMIC_RELAXED);
}

int threadSlotsInUse(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return 0;
    LockGuard lock(ctx, &s->lock);
    return s->inUse;
}

const GyThreadSlotTableApi kThreadSlotTableApi{
    .threadSlot = threadSlot,
    .releaseThreadSlot = releaseThreadSlot,
};

const GyTypeDescriptorLong kThreadSlotTableDescriptor = internalInterface(
    {.id = GY_TYPE_ThreadSlotTable, .functions = &kThreadSlotTableApi, .hooks = &kSlotHooks,
     .dependencies = &kSlotDependencies});

} // namespace gy
