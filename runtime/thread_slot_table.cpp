/*
 * Keeps one pointer-sized value per thread in a fixed array of records held in the data of a
 * runtime type. A record sits either on the free list or in both an AVL tree keyed by thread id
 * and a list in creation order. The public functions get the table from the context, give null, 0
 * or nothing when there is none, and work on the tree and lists under the table's lock. When a new
 * thread finds no free record, the one created longest ago is taken over.
 */
#include "runtime/thread_slot_table.h"

#include <cstring>

#include "runtime/context.h"
#include "runtime/type_registry.h"

namespace gy {

namespace {

// Records are relinked, not copied, so the age list and pointers to value stay good while the tree
// rotates or loses other records.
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
    // Goes up in findOrCreate and down in pushFree; equals the number of records in the tree.
    int inUse;
    ThreadRecord records[kThreadSlotCount];
};

const GyThreadServiceApi* threads(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyThreadServiceApi*>(ctx->services[GY_SLOT_ThreadService]);
}

SlotTable* tableOf(GyRuntimeContext* ctx) noexcept {
    return reinterpret_cast<SlotTable*>(getType(ctx, GY_TYPE_ThreadSlotTable));
}

uint64_t callingThreadKey(GyRuntimeContext* ctx) noexcept {
    uint64_t key = 0; // zero-extended thread id
    threads(ctx)->currentThreadId(&key);
    return key;
}

// ---- AVL tree keyed by thread id ----

void rotateLeft(ThreadRecord** node) noexcept {
    // The rotations change links only. rebalance sets the balances afterwards, since the right
    // values depend on the ones before the rotation.
    ThreadRecord* p = *node;
    ThreadRecord* r = p->right;
    p->right = r->left;
    r->left = p;
    *node = r;
}
void rotateRight(ThreadRecord** node) noexcept {
    ThreadRecord* p = *node;
    ThreadRecord* l = p->left;
    p->left = l->right;
    l->right = p;
    *node = l;
}

// Restores a node whose balance reached +-2; true when the subtree's height went down by one.
bool rebalance(ThreadRecord** node) noexcept {
    ThreadRecord* t = *node;
    if (t->balance == 2) {
        ThreadRecord* r = t->right;
        if (r->balance >= 0) {
            rotateLeft(node);
            // Met only in removals, as an insert that tips t to 2 leaves r leaning. The height
            // stays the same: with 1 on the left and 3 on the right, where both children of r have
            // height 2, t ends with 1 and 2 and r with 3 and 2, so the subtree is 4 high before
            // and after.
            if (r->balance == 0) {
                t->balance = 1;
                r->balance = -1;
                return false;
            }
            t->balance = r->balance = 0;
            return true;
        }
        ThreadRecord* rl = r->left;
        rotateRight(&t->right);
        rotateLeft(node);
        // The children of rl are shared out, the left one to t and the right one to r. If rl
        // leaned right (1), t gets the shorter child and ends at -1 while r ends at 0. The old
        // balance of rl must be read before it is cleared.
        t->balance = rl->balance == 1 ? -1 : 0;
        r->balance = rl->balance == -1 ? 1 : 0;
        rl->balance = 0;
        return true;
    }
    ThreadRecord* l = t->left;
    if (l->balance <= 0) {
        rotateRight(node);
        if (l->balance == 0) {
            t->balance = -1;
            l->balance = 1;
            return false;
        }
        t->balance = l->balance = 0;
        return true;
    }
    ThreadRecord* lr = l->right;
    rotateLeft(&t->left);
    rotateRight(node);
    t->balance = lr->balance == -1 ? 1 : 0;
    l->balance = lr->balance == 1 ? -1 : 0;
    lr->balance = 0;
    return true;
}

// True when the subtree grew taller.
bool avlInsert(ThreadRecord** node, ThreadRecord* n) noexcept {
    ThreadRecord* t = *node;
    if (!t) {
        n->left = n->right = nullptr;
        n->balance = 0;
        *node = n;
        return true;
    }
    // An equal id would go right as a second node; findOrCreate prevents that by searching first.
    if (n->id < t->id) {
        if (!avlInsert(&t->left, n)) return false;
        --t->balance;
    } else {
        if (!avlInsert(&t->right, n)) return false;
        ++t->balance;
    }
    // At 0 the new node filled the shorter side, so the ancestors see no change; at 1 or -1 an
    // even node grew. At 2 or -2 the rotation restores the height from before the insert, so the
    // result of rebalance is not needed.
    if (t->balance == 0) return false;
    if (t->balance == 1 || t->balance == -1) return true;
    rebalance(node);
    return false;
}

// After one side of *node lost height (balance already adjusted): true when *node did too.
bool settleAfterShrink(ThreadRecord** node) noexcept {
    // At 1 or -1 the node was even and its other side still sets the height. At 0 the taller side
    // was the one that shrank.
    int8_t b = (*node)->balance;
    if (b == 1 || b == -1) return false;
    if (b == 0) return true;
    return rebalance(node);
}

// Unlinks the leftmost record of a non-empty subtree and lets its right child take its place.
bool avlRemoveMin(ThreadRecord** node, ThreadRecord** out) noexcept {
    ThreadRecord* t = *node;
    if (!t->left) {
        *out = t;
        *node = t->right;
        return true;
    }
    if (!avlRemoveMin(&t->left, out)) return false;
    ++t->balance;
    return settleAfterShrink(node);
}

// True when the subtree got shorter; *removed receives the unlinked record.
bool avlRemove(ThreadRecord** node, uint64_t id, ThreadRecord** removed) noexcept {
    ThreadRecord* t = *node;
    // A missing id gives false as well, so callers test *removed, which stays untouched, to learn
    // whether a record was found.
    if (!t) return false;
    if (id < t->id) {
        if (!avlRemove(&t->left, id, removed)) return false;
        ++t->balance;
        return settleAfterShrink(node);
    }
    if (id > t->id) {
        if (!avlRemove(&t->right, id, removed)) return false;
        --t->balance;
        return settleAfterShrink(node);
    }
    *removed = t;
    if (!t->left) {
        *node = t->right;
        return true;
    }
    if (!t->right) {
        *node = t->left;
        return true;
    }
    ThreadRecord* successor;
    // The successor may be t->right itself, so it is taken out before t->right is copied to it. It
    // inherits the balance of t, which then drops by one if the right side got shorter.
    bool shorter = avlRemoveMin(&t->right, &successor);
    successor->left = t->left;
    successor->right = t->right;
    successor->balance = t->balance;
    *node = successor;
    if (!shorter) return false;
    --successor->balance;
    return settleAfterShrink(node);
}

ThreadRecord* avlFind(ThreadRecord* t, uint64_t id) noexcept {
    while (t && t->id != id) t = id < t->id ? t->left : t->right;
    return t;
}

// ---- creation-order list and free list ----

void unlinkFromAge(SlotTable* s, ThreadRecord* r) noexcept {
    // A missing neighbour means r is at that end of the list, so the end pointer moves instead.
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
    if (ThreadRecord* found = avlFind(s->root, key)) return found;
    if (!s->freeList) {
        // Evict by age of creation, not of use.
        ThreadRecord* victim = s->oldest;
        ThreadRecord* removed = nullptr;
        // The tree is searched by the victim's id, so this comes before the record is refilled.
        // pushFree lowers inUse and the code below raises it again, leaving a full table at
        // kThreadSlotCount. The evicted thread starts again from 0 on its next call.
        avlRemove(&s->root, victim->id, &removed);
        unlinkFromAge(s, victim);
        pushFree(s, victim);
    }
    ThreadRecord* r = s->freeList;
    s->freeList = r->right;
    ++s->inUse;
    r->id = key;
    // pushFree leaves the old value in place; this keeps a reused record from showing it to
    // another thread.
    r->value = 0;
    r->older = s->newest;
    r->newer = nullptr;
    if (s->newest) s->newest->newer = r; else s->oldest = r;
    s->newest = r;
    avlInsert(&s->root, r);
    return r;
}

uint32_t slotDataSize(GyRuntimeContext*) noexcept { return sizeof(SlotTable); }

bool slotInit(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* s = reinterpret_cast<SlotTable*>(type);
    // The first word belongs to the type and must survive. Zeroing the rest gives an empty tree,
    // empty lists and an inUse of 0.
    std::memset(reinterpret_cast<char*>(s) + sizeof(void*), 0, sizeof(SlotTable) - sizeof(void*));
    // Linked directly, as pushFree would take inUse below zero. Counting down puts records[0] at
    // the head.
    for (int i = kThreadSlotCount - 1; i >= 0; --i) {
        s->records[i].right = s->freeList;
        s->freeList = &s->records[i];
    }
    return threads(ctx)->initLock(&s->lock);
}

void slotFini(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* s = reinterpret_cast<SlotTable*>(type);
    // Runs without the lock, so no other call may be using the table by now.
    while (s->oldest) {
        ThreadRecord* r = s->oldest;
        ThreadRecord* removed = nullptr;
        avlRemove(&s->root, r->id, &removed);
        unlinkFromAge(s, r);
        pushFree(s, r);
    }
    threads(ctx)->destroyLock(&s->lock);
}

const GyTypeHooks kSlotHooks{slotDataSize, slotInit, slotFini, nullptr, nullptr};

// A two-entry chain, ContextServices and then ThreadService; slotInit and slotFini call the latter
// through ctx->services.
const GyTypeDependency kSlotDependencyThreads{GY_TYPE_ThreadService, GY_VERSION(1, 0, 0), nullptr};
const GyTypeDependency kSlotDependencies{GY_TYPE_ContextServices, GY_VERSION(1, 0, 0),
                                         &kSlotDependencyThreads};

} // namespace

// The pointer leads into the record itself, so it stands for this thread only until the record is
// released or evicted. Access through it happens outside the lock.
uintptr_t* threadSlot(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return nullptr;
    uint64_t key = callingThreadKey(ctx);
    threads(ctx)->enterLock(&s->lock);
    ThreadRecord* r = findOrCreate(s, key);
    threads(ctx)->leaveLock(&s->lock);
    return &r->value;
}

void releaseThreadSlot(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return;
    uint64_t key = callingThreadKey(ctx);
    threads(ctx)->enterLock(&s->lock);
    ThreadRecord* removed = nullptr;
    avlRemove(&s->root, key, &removed);
    // Still null when the thread had no record, which makes a second release harmless.
    if (removed) {
        unlinkFromAge(s, removed);
        pushFree(s, removed);
    }
    threads(ctx)->leaveLock(&s->lock);
}

void storeThreadValue(GyRuntimeContext* ctx, uintptr_t value) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return;
    uint64_t key = callingThreadKey(ctx);
    threads(ctx)->enterLock(&s->lock);
    findOrCreate(s, key)->value = value;
    threads(ctx)->leaveLock(&s->lock);
}

// Reading also creates a missing record, and so can evict another thread's when the table is full.
// A result of 0 may mean no table, a new record or a stored 0.
uintptr_t loadThreadValue(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return 0;
    uint64_t key = callingThreadKey(ctx);
    threads(ctx)->enterLock(&s->lock);
    uintptr_t value = findOrCreate(s, key)->value;
    threads(ctx)->leaveLock(&s->lock);
    return value;
}

int threadSlotsInUse(GyRuntimeContext* ctx) noexcept {
    SlotTable* s = tableOf(ctx);
    if (!s) return 0;
    threads(ctx)->enterLock(&s->lock);
    int n = s->inUse;
    threads(ctx)->leaveLock(&s->lock);
    return n;
}

const GyThreadSlotTableApi kThreadSlotTableApi{threadSlot, releaseThreadSlot};

const GyTypeDescriptorLong kThreadSlotTableDescriptor{
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_InternalInterface, GY_TYPE_ThreadSlotTable, -1, -1, &kThreadSlotTableApi,
     &kSlotHooks, nullptr, GY_VERSION(1, 0, 0), &kSlotDependencies}};

} // namespace gy
