#include "engine/history/undo_history.h"

#include <cmath>
#include <cstring>

#include "runtime/collections/record_pool.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/util/lock_guard.h"

namespace gy {

namespace {

// A history's records come from its pools and, once freed, wait on a spare list for the next
// record of their kind: a trim frees a whole run of levels that the following transactions
// take again, so most records never go back through the pool. The pool frees the blocks, and
// with them every spare record, when the history goes.
template <typename Pool> struct RecordStore {
    Pool pool;
    void* spare; // freed records, linked through their first word
};
using ActionStore = RecordStore<UndoActionPool>;
using NodeStore = RecordStore<UndoNodePool>;

static_assert(sizeof(GyHistoryAction) <= UndoActionPool::kRecordSize);
static_assert(sizeof(GyHistoryNode) <= UndoNodePool::kRecordSize);
static_assert(sizeof(ActionStore) <= sizeof(GyHistoryRecordPool) &&
              alignof(ActionStore) <= alignof(GyHistoryRecordPool));
static_assert(sizeof(NodeStore) <= sizeof(GyHistoryRecordPool) &&
              alignof(NodeStore) <= alignof(GyHistoryRecordPool));
static_assert(sizeof(GyHistoryInitArguments) == 1);

// The stores live in opaque storage of the public instance; only this file gives them a type.
ActionStore* actionStore(GyUndoHistory* h) noexcept {
    return reinterpret_cast<ActionStore*>(&h->actionPool);
}
NodeStore* nodeStore(GyUndoHistory* h) noexcept {
    return reinterpret_cast<NodeStore*>(&h->nodePool);
}

// A record, or null with OutOfMemory recorded.
template <typename Store> void* takeRecord(GyRuntimeContext* ctx, Store* store) noexcept {
    if (void* r = store->spare) {
        std::memcpy(&store->spare, r, sizeof(void*));
        return r;
    }
    return allocateRecords(ctx, &store->pool);
}
template <typename Store> void giveRecord(Store* store, void* record) noexcept {
    std::memcpy(record, &store->spare, sizeof(void*));
    store->spare = record;
}
template <typename Store> void releaseStore(GyRuntimeContext* ctx, Store* store) noexcept {
    store->spare = nullptr;
    releasePool(ctx, &store->pool);
}

const GyUndoHistoryVtable* slotsOf(GyUndoHistory* h) noexcept {
    return static_cast<const GyUndoHistoryVtable*>(h->base.vtable);
}
const GyHistoryParentVtable* parentRole(GyUndoHistory* parent) noexcept {
    return static_cast<const GyHistoryParentVtable*>(parent->base.vtable);
}

// A subclass that leaves a slot empty refuses the operation rather than crashing.
bool callCanUndo(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    auto fn = slotsOf(h)->canUndoAction;
    return fn && fn(ctx, h, a);
}
bool callUndo(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    auto fn = slotsOf(h)->undoAction;
    return fn && fn(ctx, h, a);
}
bool callCanRedo(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    auto fn = slotsOf(h)->canRedoAction;
    return fn && fn(ctx, h, a);
}
bool callRedo(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    auto fn = slotsOf(h)->redoAction;
    return fn && fn(ctx, h, a);
}

// ---- Observer ----

using ObserverSlot = void (*GyHistoryObserverImpl::*)(GyRuntimeContext*, void*);

void notify(GyRuntimeContext* ctx, GyUndoHistory* h, ObserverSlot slot) noexcept {
    void* observer = h->observer;
    if (!observer) return;
    const auto* impl = static_cast<const GyHistoryObserverImpl*>(
        queryInterface(ctx, observer, GY_TYPEID_HistoryObserver));
    // An observer without the interface is skipped.
    if (!impl || !(impl->*slot)) return;
    // Held for the call: the observer may replace itself from inside it.
    if (!acquire(ctx, observer)) return;
    (impl->*slot)(ctx, observer);
    release(ctx, observer);
}

// ---- Locks ----

GyUndoHistory* topmost(GyUndoHistory* h) noexcept {
    // Parent cycles are refused by setParentHistory, so the walk ends.
    while (h->parent) h = h->parent;
    return h;
}
GyLock* chainLock(GyUndoHistory* h) noexcept { return topmost(h)->lock; }

void enterLock(GyRuntimeContext* ctx, GyLock* lock) noexcept {
    if (lock) threads(ctx)->enterLock(lock);
}
void leaveLock(GyRuntimeContext* ctx, GyLock* lock, int32_t times = 1) noexcept {
    if (!lock) return;
    for (int32_t i = 0; i < times; ++i) threads(ctx)->leaveLock(lock);
}

// A new initialised lock, or null with OutOfMemory recorded.
GyLock* newLock(GyRuntimeContext* ctx) noexcept {
    const GyThreadServiceApi* api = threads(ctx);
    void* lock = contextAlloc(ctx, 1, api->lockSize());
    if (!lock) return nullptr;
    if (!api->initLock(lock)) {
        contextFree(ctx, lock);
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    return static_cast<GyLock*>(lock);
}
void freeLock(GyRuntimeContext* ctx, GyLock* lock) noexcept {
    if (!lock) return;
    threads(ctx)->destroyLock(lock);
    contextFree(ctx, lock);
}

// ---- Tree helpers ----

bool transactionOpen(const GyUndoHistory* h) noexcept {
    return h->openTransaction || h->nesting > 0;
}

// True when `ancestor` lies strictly above `node`.
bool isStrictAncestor(const GyHistoryNode* ancestor, const GyHistoryNode* node) noexcept {
    for (const GyHistoryNode* p = node->parent; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

int32_t depthOf(const GyHistoryNode* node) noexcept {
    int32_t depth = 0;
    for (const GyHistoryNode* p = node; p->parent; p = p->parent) ++depth;
    return depth;
}

// A fresh node with all links empty and id 0, or null with OutOfMemory recorded.
GyHistoryNode* newNode(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    auto* n = static_cast<GyHistoryNode*>(takeRecord(ctx, nodeStore(h)));
    if (n) *n = GyHistoryNode{};
    return n;
}
void freeNodeRecord(GyUndoHistory* h, GyHistoryNode* n) noexcept { giveRecord(nodeStore(h), n); }

void computeThreshold(GyUndoHistory* h) noexcept {
    if (h->trimSuspension == 0 && h->maxLevels > 0) {
        // In 64 bits: levels near the top of the i32 range times 1.5 would wrap.
        int64_t t = static_cast<int64_t>(h->maxLevels) * h->hysteresis / 256;
        h->trimThreshold = t >= GY_HISTORY_NO_TRIM ? GY_HISTORY_NO_TRIM : static_cast<int32_t>(t);
    } else {
        h->trimThreshold = GY_HISTORY_NO_TRIM;
    }
}

void trim(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    if (h->depth <= h->trimThreshold) return;
    GyHistoryNode* t = h->current;
    for (int32_t i = 0; i < h->maxLevels && t->parent; ++i) t = t->parent;
    truncateHistory(ctx, h, t);
}

// Links n below the current node as its first child and makes it current; then trims and
// reports the node to the parent history.
void linkNode(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* n) noexcept {
    GyHistoryNode* c = h->current;
    n->parent = c;
    n->nextSibling = c->firstChild;
    c->firstChild = n;
    ++h->depth;
    h->current = n;
    trim(ctx, h);
    if (h->parent) parentRole(h->parent)->childCommitted(ctx, h->parent, h, n);
}

void appendAction(GyUndoHistory* h, GyHistoryAction* a) noexcept {
    a->next = nullptr;
    if (h->lastAction) h->lastAction->next = a;
    else h->openTransaction->firstAction = a;
    h->lastAction = a;
}

// Keeps the first failure's code across the repairs that follow it.
class SavedError {
public:
    explicit SavedError(GyRuntimeContext* ctx) noexcept : ctx_(ctx), code_(getError(ctx)) {}
    void restore() noexcept {
        if (code_) setError(ctx_, code_);
        else clearError(ctx_);
    }

private:
    GyRuntimeContext* ctx_;
    uint32_t code_;
};

// Ends an open transaction without touching the document: its records go, and the levels it
// holds (this history's own, and the one it began in its parent) are given back.
void dropOpenTransaction(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* parent,
                         GyLock* lock) noexcept {
    GyHistoryNode* n = h->openTransaction;
    int32_t levels = h->nesting;
    h->openTransaction = nullptr;
    h->lastAction = nullptr;
    h->nesting = 0;
    if (n) freeTransactionNode(ctx, h, n);
    if (n && parent) commitTransaction(ctx, parent);
    leaveLock(ctx, lock, levels);
}

} // namespace

// ---- Records ----

GyHistoryAction* newHistoryAction(GyRuntimeContext* ctx, GyUndoHistory* h, uintptr_t tag) noexcept {
    auto* a = static_cast<GyHistoryAction*>(takeRecord(ctx, actionStore(h)));
    if (a) *a = GyHistoryAction{.tag = tag, .firstEntry = nullptr, .next = nullptr};
    return a;
}

void freeActionGroup(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* action) noexcept {
    if (!action) return;
    auto freeEntry = slotsOf(h)->freeChangeEntry;
    for (GyHistoryChangeEntry* e = action->firstEntry; e;) {
        GyHistoryChangeEntry* next = e->next;
        if (freeEntry) freeEntry(ctx, h, e);
        e = next;
    }
    giveRecord(actionStore(h), action);
}

void freeTransactionNode(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* node) noexcept {
    if (!node || node == &h->root) return;
    for (GyHistoryAction* a = node->firstAction; a;) {
        GyHistoryAction* next = a->next;
        freeActionGroup(ctx, h, a);
        a = next;
    }
    freeNodeRecord(h, node);
}

void freeHistorySubtree(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* node) noexcept {
    if (!node) return;
    // Leaves first, without recursion: a history with trimming suspended can be deep. Every
    // node visited below `node` is its parent's first child, so unlinking it is one store.
    GyHistoryNode* n = node->firstChild;
    while (n) {
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        GyHistoryNode* parent = n->parent;
        GyHistoryNode* sibling = n->nextSibling;
        freeTransactionNode(ctx, h, n);
        if (parent == node) {
            n = sibling; // node's own firstChild is left for the caller
        } else {
            parent->firstChild = sibling;
            n = sibling ? sibling : parent;
        }
    }
}

// ---- Position ----

void setHistoryMark(GyRuntimeContext*, GyUndoHistory* h) noexcept { h->barrier = h->current; }

bool canUndo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    if (transactionOpen(h)) return false;
    GyHistoryNode* n = h->current;
    if (!n->parent || n == h->barrier) return false;
    if (h->parent && !parentRole(h->parent)->childCanUndo(ctx, h->parent, h, n)) return false;
    for (GyHistoryAction* a = n->firstAction; a; a = a->next)
        if (!callCanUndo(ctx, h, a)) return false;
    return true;
}

bool undo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    if (transactionOpen(h)) {
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    GyHistoryNode* n = h->current;
    if (n == &h->root || n == h->barrier) return false;
    notify(ctx, h, &GyHistoryObserverImpl::onBeforeUndo);
    h->state = GY_HISTORY_Undoing;
    h->current = n->parent;
    LinkedItems<GyHistoryAction> actions(ctx, n->firstAction);
    for (size_t i = actions.size(); i-- > 0;) {
        if (callUndo(ctx, h, actions[i])) continue;
        // Put back what this undo already reverted, so the document is again at n's state.
        SavedError failure(ctx);
        for (size_t j = i + 1; j < actions.size(); ++j) callRedo(ctx, h, actions[j]);
        failure.restore();
        h->current = n;
        h->state = GY_HISTORY_Idle;
        notify(ctx, h, &GyHistoryObserverImpl::onAfterUndo);
        return false;
    }
    --h->depth;
    if (h->parent) parentRole(h->parent)->childUndone(ctx, h->parent, h, n);
    h->state = GY_HISTORY_Idle;
    notify(ctx, h, &GyHistoryObserverImpl::onAfterUndo);
    return true;
}

bool canRedo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    if (transactionOpen(h)) return false;
    GyHistoryNode* c = h->current->firstChild;
    if (!c) return false;
    if (h->parent && !parentRole(h->parent)->childCanRedo(ctx, h->parent, h, c)) return false;
    for (GyHistoryAction* a = c->firstAction; a; a = a->next)
        if (!callCanRedo(ctx, h, a)) return false;
    return true;
}

bool redo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    if (transactionOpen(h)) {
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    GyHistoryNode* c = h->current->firstChild;
    if (!c) return false;
    notify(ctx, h, &GyHistoryObserverImpl::onBeforeRedo);
    h->state = GY_HISTORY_Redoing;
    h->current = c;
    LinkedItems<GyHistoryAction> actions(ctx, c->firstAction);
    for (size_t i = 0; i < actions.size(); ++i) {
        if (callRedo(ctx, h, actions[i])) continue;
        // Revert what this redo already applied, so the document is again at the parent's state.
        SavedError failure(ctx);
        for (size_t j = i; j-- > 0;) callUndo(ctx, h, actions[j]);
        failure.restore();
        h->current = c->parent;
        h->state = GY_HISTORY_Idle;
        notify(ctx, h, &GyHistoryObserverImpl::onAfterRedo);
        return false;
    }
    ++h->depth;
    trim(ctx, h);
    if (h->parent) parentRole(h->parent)->childRedone(ctx, h->parent, h, c);
    h->state = GY_HISTORY_Idle;
    notify(ctx, h, &GyHistoryObserverImpl::onAfterRedo);
    return true;
}

// ---- Transactions ----
//
// Every level of a transaction holds the chain's lock once (it is recursive), from its begin
// to its commit, and commit and abort take it once more while they look at the transaction.
// So another thread's begin, commit or abort waits for the whole transaction instead of
// reading its nesting half-way, and an abort gives back exactly the levels it ends.

bool beginTransaction(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    GyLock* lock = chainLock(h);
    enterLock(ctx, lock);
    if ((!h->openTransaction && h->nesting > 0) || h->nesting == INT32_MAX) {
        leaveLock(ctx, lock);
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    if (h->nesting == 0) {
        // The node first: when it cannot be had, nothing else has been touched.
        GyHistoryNode* n = newNode(ctx, h);
        if (!n) {
            leaveLock(ctx, lock);
            return false;
        }
        if (h->parent && !beginTransaction(ctx, h->parent)) {
            freeNodeRecord(h, n);
            leaveLock(ctx, lock);
            return false;
        }
        notify(ctx, h, &GyHistoryObserverImpl::onBeginTransaction);
        n->id = h->nextId++;
        h->openTransaction = n;
        h->lastAction = nullptr;
    }
    ++h->nesting;
    return true;
}

bool commitTransaction(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    GyLock* lock = chainLock(h);
    LockGuard hold = LockGuard::optional(ctx, lock); // this call's own hold
    if (!h->openTransaction) {
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    if (h->nesting > 1) {
        --h->nesting; // an inner level only closes itself
        leaveLock(ctx, lock);
        return true;
    }
    int32_t levelHolds = h->nesting > 0 ? 1 : 0;
    GyHistoryNode* n = h->openTransaction;
    h->openTransaction = nullptr;
    h->lastAction = nullptr;
    h->nesting = 0;
    if (n->firstAction) linkNode(ctx, h, n);
    else freeNodeRecord(h, n); // its id stays consumed
    notify(ctx, h, &GyHistoryObserverImpl::onCommitTransaction);
    bool ok = !h->parent || commitTransaction(ctx, h->parent);
    leaveLock(ctx, lock, levelHolds);
    return ok;
}

bool abortTransaction(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    GyLock* lock = chainLock(h);
    LockGuard hold = LockGuard::optional(ctx, lock); // this call's own hold
    GyHistoryNode* n = h->openTransaction;
    if (!n) return false;
    int32_t levels = h->nesting;
    LinkedItems<GyHistoryAction> actions(ctx, n->firstAction);
    size_t kept = 0; // actions [0, kept) are still applied
    for (size_t i = actions.size(); i-- > 0;) {
        if (!callUndo(ctx, h, actions[i])) {
            kept = i + 1;
            break;
        }
    }
    // Every level ends here, whatever happens below: no lock stays held and nothing that was
    // reverted can be reverted a second time.
    h->openTransaction = nullptr;
    h->lastAction = nullptr;
    h->nesting = 0;
    bool ok;
    if (kept == 0) {
        freeTransactionNode(ctx, h, n);
        notify(ctx, h, &GyHistoryObserverImpl::onAbortTransaction);
        ok = !h->parent || abortTransaction(ctx, h->parent);
    } else {
        // An action refused: the reverted ones are gone from the document and from the node;
        // the rest are still applied and become a transaction of their own, so that the
        // history and the document agree.
        SavedError failure(ctx);
        GyHistoryAction* last = actions[kept - 1];
        for (GyHistoryAction* a = last->next; a;) {
            GyHistoryAction* next = a->next;
            freeActionGroup(ctx, h, a);
            a = next;
        }
        last->next = nullptr;
        linkNode(ctx, h, n);
        notify(ctx, h, &GyHistoryObserverImpl::onAbortTransaction);
        if (h->parent) commitTransaction(ctx, h->parent);
        failure.restore();
        ok = false;
    }
    leaveLock(ctx, lock, levels);
    return ok;
}

bool recordAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* action) noexcept {
    if (!action) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (h->openTransaction) {
        appendAction(h, action);
        return true;
    }
    GyHistoryNode* n = newNode(ctx, h);
    if (!n) return false;
    n->id = h->nextId++;
    action->next = nullptr;
    n->firstAction = action;
    linkNode(ctx, h, n);
    return true;
}

bool doAndRecordAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* action) noexcept {
    if (!action) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (h->openTransaction) {
        if (!callRedo(ctx, h, action)) return false;
        appendAction(h, action);
        return true;
    }
    GyHistoryNode* n = newNode(ctx, h);
    if (!n) return false;
    n->id = h->nextId++; // consumed even when the action fails
    if (!callRedo(ctx, h, action)) {
        freeNodeRecord(h, n);
        return false;
    }
    action->next = nullptr;
    n->firstAction = action;
    linkNode(ctx, h, n);
    return true;
}

// ---- Queries and settings ----

uint64_t currentTransactionId(GyRuntimeContext*, GyUndoHistory* h) noexcept {
    return h->current->id;
}
int32_t historyDepth(GyRuntimeContext*, GyUndoHistory* h) noexcept { return h->depth; }
int32_t getMaxLevels(GyRuntimeContext*, GyUndoHistory* h) noexcept { return h->maxLevels; }
int32_t historyState(GyRuntimeContext*, GyUndoHistory* h) noexcept { return h->state; }

bool setMaxLevels(GyRuntimeContext* ctx, GyUndoHistory* h, int32_t levels) noexcept {
    if (levels < 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    h->maxLevels = levels;
    computeThreshold(h);
    trim(ctx, h);
    return true;
}

float getHysteresis(GyRuntimeContext*, GyUndoHistory* h) noexcept {
    return static_cast<float>(h->hysteresis) / 256.0f;
}

bool setHysteresis(GyRuntimeContext* ctx, GyUndoHistory* h, float hysteresis) noexcept {
    // Rounded in single precision, as stored; out-of-range values would make the conversion
    // to an integer undefined.
    float v = std::isfinite(hysteresis) ? hysteresis * 256.0f + 0.5f : 0.0f;
    if (!(v >= 256.0f && v < 2147483648.0f)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    h->hysteresis = static_cast<int32_t>(v);
    computeThreshold(h);
    trim(ctx, h);
    return true;
}

void suspendTrimming(GyRuntimeContext*, GyUndoHistory* h) noexcept {
    if (h->trimSuspension < INT32_MAX) ++h->trimSuspension;
    computeThreshold(h);
}

void resumeTrimming(GyRuntimeContext*, GyUndoHistory* h) noexcept {
    // An unmatched resume is ignored: a negative count would stop trimming for good.
    if (h->trimSuspension > 0) --h->trimSuspension;
    computeThreshold(h);
}

void truncateHistory(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* node) noexcept {
    if (!node) return;
    GyHistoryNode* t = node;
    h->state = GY_HISTORY_Trimming;
    notify(ctx, h, &GyHistoryObserverImpl::onBeforeTrim);
    if (auto onTrim = slotsOf(h)->onTrim) onTrim(ctx, h, t);
    // Only what lies strictly below t survives. When the current node does not, the history
    // keeps nothing but the root, which takes the id of the end of t's redo path.
    if (!isStrictAncestor(t, h->current)) {
        while (t->firstChild) t = t->firstChild;
        h->current = &h->root;
    }
    // A barrier that is cut away (t itself, above t, or on a branch that goes) is cleared.
    if (h->barrier && !isStrictAncestor(t, h->barrier)) h->barrier = nullptr;
    if (!t->firstChild) h->root.id = t->id;
    if (t != &h->root) {
        GyHistoryNode* kids = t->firstChild;
        t->firstChild = nullptr;
        freeHistorySubtree(ctx, h, &h->root);
        h->root.firstChild = kids;
        for (GyHistoryNode* k = kids; k; k = k->nextSibling) k->parent = &h->root;
    }
    h->depth = depthOf(h->current);
    notify(ctx, h, &GyHistoryObserverImpl::onAfterTrim);
    h->state = GY_HISTORY_Idle;
}

// ---- Locks, parent and observer ----

bool lockHistory(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    enterLock(ctx, chainLock(h));
    return true;
}

bool unlockHistory(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept {
    leaveLock(ctx, chainLock(h));
    return true;
}

bool setParentHistory(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* parent) noexcept {
    if (parent && parent == h->parent) return true;
    // The lock that the open levels hold would change under them.
    if (transactionOpen(h)) {
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    GyLock* ownLock = nullptr;
    if (parent) {
        if (!isUndoHistory(ctx, parent)) {
            setError(ctx, GY_ERROR_InvalidArgument);
            return false;
        }
        // A cycle would make every walk to the topmost history endless.
        for (GyUndoHistory* p = parent; p; p = p->parent) {
            if (p == h) {
                setError(ctx, GY_ERROR_InvalidArgument);
                return false;
            }
        }
        if (!acquire(ctx, parent)) return false;
    } else if (!h->lock) {
        // Made before anything changes, so that a failure leaves the parent in place.
        ownLock = newLock(ctx);
        if (!ownLock) return false;
    }
    if (GyUndoHistory* old = h->parent) {
        parentRole(old)->detachChildHistory(ctx, old, h);
        h->parent = nullptr;
        release(ctx, old);
    }
    h->parent = parent;
    if (parent) {
        parentRole(parent)->attachChildHistory(ctx, parent, h);
        // The parent's lock serves from now on.
        freeLock(ctx, h->lock);
        h->lock = nullptr;
    } else if (ownLock) {
        h->lock = ownLock;
    }
    return true;
}

bool setHistoryObserver(GyRuntimeContext* ctx, GyUndoHistory* h, void* observer) noexcept {
    if (observer && !isSharedObject(ctx, observer)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (observer == h->observer) return observer != nullptr;
    // The new one is taken before the old one goes, so a failure keeps the old one.
    if (observer && !acquire(ctx, observer)) return false;
    void* old = h->observer;
    h->observer = observer;
    release(ctx, old);
    return observer != nullptr;
}

// ---- Lifecycle ----

bool undoHistoryInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                             uint32_t size) noexcept {
    if (!args || size != sizeof(GyHistoryInitArguments)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    bool withLock = static_cast<const GyHistoryInitArguments*>(args)->createLock != 0;
    if (!sharedObjectInit(ctx, object)) return false;
    auto* h = static_cast<GyUndoHistory*>(object);
    h->root = GyHistoryNode{};
    h->current = &h->root;
    h->barrier = nullptr;
    h->state = GY_HISTORY_Idle;
    h->openTransaction = nullptr;
    h->lastAction = nullptr;
    h->nesting = 0;
    h->parent = nullptr;
    h->lock = nullptr;
    std::memset(&h->actionPool, 0, sizeof h->actionPool); // all zero: an empty store
    std::memset(&h->nodePool, 0, sizeof h->nodePool);
    h->nextId = 1;
    h->observer = nullptr;
    h->depth = 0;
    h->maxLevels = GY_HISTORY_DEFAULT_MAX_LEVELS;
    h->hysteresis = GY_HISTORY_DEFAULT_HYSTERESIS;
    h->trimSuspension = 0;
    computeThreshold(h);
    if (withLock) {
        h->lock = newLock(ctx);
        if (!h->lock) return false;
    }
    return true;
}

bool undoHistoryInit(GyRuntimeContext* ctx, void* object) noexcept {
    const GyHistoryInitArguments args{.createLock = 1};
    return undoHistoryInitWithArgs(ctx, object, &args, sizeof args);
}

void undoHistoryDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* h = static_cast<GyUndoHistory*>(object);
    GyUndoHistory* parent = h->parent;
    GyLock* lock = chainLock(h);
    // The parent first lets go of this history's commits, so that the transaction level this
    // history may still hold in it closes without them.
    if (parent) {
        parentRole(parent)->detachChildHistory(ctx, parent, h);
        h->parent = nullptr;
    }
    dropOpenTransaction(ctx, h, parent, lock);
    release(ctx, parent);
    freeHistorySubtree(ctx, h, &h->root);
    h->root.firstChild = nullptr;
    h->current = &h->root;
    h->barrier = nullptr;
    freeLock(ctx, h->lock);
    h->lock = nullptr;
    releaseStore(ctx, actionStore(h));
    releaseStore(ctx, nodeStore(h));
    void* observer = h->observer;
    h->observer = nullptr;
    release(ctx, observer);
    sharedObjectDestroy(ctx, object);
}

bool isUndoHistory(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_UndoHistory);
    return object && type && isInstance(ctx, object, type);
}

// ---- Tables and descriptors ----

const GyUndoHistoryMethods kUndoHistoryMethods{
    .setParentHistory = setParentHistory,
    .newHistoryAction = newHistoryAction,
    .freeActionGroup = freeActionGroup,
    .freeTransactionNode = freeTransactionNode,
    .freeHistorySubtree = freeHistorySubtree,
    .setHistoryMark = setHistoryMark,
    .canUndo = canUndo,
    .undo = undo,
    .canRedo = canRedo,
    .redo = redo,
    .beginTransaction = beginTransaction,
    .commitTransaction = commitTransaction,
    .abortTransaction = abortTransaction,
    .recordAction = recordAction,
    .doAndRecordAction = doAndRecordAction,
    .currentTransactionId = currentTransactionId,
    .historyDepth = historyDepth,
    .getMaxLevels = getMaxLevels,
    .setMaxLevels = setMaxLevels,
    .getHysteresis = getHysteresis,
    .setHysteresis = setHysteresis,
    .suspendTrimming = suspendTrimming,
    .resumeTrimming = resumeTrimming,
    .truncateHistory = truncateHistory,
    .historyState = historyState,
    .lockHistory = lockHistory,
    .unlockHistory = unlockHistory,
    .setHistoryObserver = setHistoryObserver,
};

namespace {

const void* undoHistoryQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPEID_UndoHistoryApi ? &kUndoHistoryApiTable : nullptr;
}

// The base class's own table: subclasses fill the action slots.
const GyUndoHistoryVtable kUndoHistoryVtable{
    .destroy = undoHistoryDestroy,
    .getType = typeOf<GY_TYPEID_UndoHistory>,
    .freeChangeEntry = nullptr,
    .canUndoAction = nullptr,
    .undoAction = nullptr,
    .canRedoAction = nullptr,
    .redoAction = nullptr,
    .onTrim = nullptr,
};
const GyClassLifecycle kUndoHistoryLifecycle{
    .init = undoHistoryInit,
    .copyInit = nullptr,
    .initWithArgs = undoHistoryInitWithArgs,
};
const GyClassInfo kUndoHistoryInfo{
    .instanceSize = instanceSize<GyUndoHistory>,
    .vtable = &kUndoHistoryVtable,
    .lifecycle = &kUndoHistoryLifecycle,
    .queryInterface = {undoHistoryQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kUndoHistoryDescriptor =
    abstractClass({.id = GY_TYPEID_UndoHistory,
                   .base = GY_TYPE_SharedObject,
                   .info = &kUndoHistoryInfo,
                   .methods = &kUndoHistoryMethods});

const GyTypeDescriptorLong kUndoHistoryApiDescriptor =
    publicInterface({.id = GY_TYPEID_UndoHistoryApi, .functions = &kUndoHistoryApiTable});

const GyTypeDescriptorLong kHistoryProviderApiDescriptor =
    publicInterface({.id = GY_TYPEID_HistoryProviderApi, .functions = &kHistoryProviderApiTable});

// Observers implement it through their own interface query; it has no table of its own.
const GyTypeDescriptorLong kHistoryObserverDescriptor =
    publicInterface({.id = GY_TYPEID_HistoryObserver});

} // namespace gy
