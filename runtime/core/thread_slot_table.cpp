#include "runtime/core/thread_slot_table.h"

#include <cstring>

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

// ---- creation-order list and free list ----

void unlinkFromAge(SlotTable* s, ThreadRecord* r) noexcept {
    if (r->older) r->older->newer = r->newer; else s->oldest = r->newer;
    if (r->newer) r->newer->older = r->older; else s->newest = r->older;
    r->older = r->newer = nullptr;
}
void pushFree(SlotTable* s, ThreadRecord* r) noexcept {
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
    r->id = key;
    r->value = 0;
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
    return &findOrCreate(s, key)->value;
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
}

void storeThreadValue(GyRuntimeContext* ctx, uintptr_t value) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return;
    uint64_t key = callingThreadKey(ctx);
    LockGuard lock(ctx, &s->lock);
    findOrCreate(s, key)->value = value;
}

uintptr_t loadThreadValue(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return 0;
    uint64_t key = callingThreadKey(ctx);
    LockGuard lock(ctx, &s->lock);
    return findOrCreate(s, key)->value;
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
