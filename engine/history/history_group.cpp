#include "engine/history/history_group.h"

#include "engine/history/undo_history.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

HistoryGroup* groupOf(GyUndoHistory* h) noexcept { return reinterpret_cast<HistoryGroup*>(h); }
ChildCommitEntry* commitOf(GyHistoryChangeEntry* e) noexcept {
    return reinterpret_cast<ChildCommitEntry*>(e);
}
const GyHistoryParentVtable* parentRole(GyUndoHistory* h) noexcept {
    return static_cast<const GyHistoryParentVtable*>(h->base.vtable);
}

// Sets a flag for the scope and puts back the value it had (groups nest).
class FlagClear {
public:
    explicit FlagClear(uint8_t* flag) noexcept : flag_(flag), saved_(*flag) { *flag = 0; }
    ~FlagClear() { *flag_ = saved_; }
    FlagClear(const FlagClear&) = delete;
    FlagClear& operator=(const FlagClear&) = delete;

private:
    uint8_t* flag_;
    uint8_t saved_;
};

// ---- Walking the group's tree ----

bool holdsChild(const GyHistoryNode* n, const GyUndoHistory* child) noexcept {
    for (const GyHistoryAction* a = n->firstAction; a; a = a->next)
        for (GyHistoryChangeEntry* e = a->firstEntry; e; e = e->next)
            if (e->kind == kChildCommitKind && commitOf(e)->child == child) return true;
    return false;
}

bool holdsCommit(const GyHistoryNode* n, const GyUndoHistory* child,
                 const GyHistoryNode* node) noexcept {
    for (const GyHistoryAction* a = n->firstAction; a; a = a->next)
        for (GyHistoryChangeEntry* e = a->firstEntry; e; e = e->next)
            if (e->kind == kChildCommitKind && commitOf(e)->child == child &&
                commitOf(e)->node == node)
                return true;
    return false;
}

// The node holds exactly one action with exactly one entry, and that entry is this commit.
bool holdsOnly(const GyHistoryNode* n, const GyUndoHistory* child,
               const GyHistoryNode* node) noexcept {
    const GyHistoryAction* a = n->firstAction;
    if (!a || a->next) return false;
    GyHistoryChangeEntry* e = a->firstEntry;
    return e && !e->next && e->kind == kChildCommitKind && commitOf(e)->child == child &&
           commitOf(e)->node == node;
}

// The newest node on the undo path (the current node, then its ancestors) that holds an entry
// of the child, or null.
GyHistoryNode* findOnUndoPath(GyUndoHistory* g, const GyUndoHistory* child) noexcept {
    for (GyHistoryNode* n = g->current; n; n = n->parent)
        if (holdsChild(n, child)) return n;
    return nullptr;
}

// The first node on the redo path (first children from the current node down) that holds an
// entry of the child, or null.
GyHistoryNode* findOnRedoPath(GyUndoHistory* g, const GyUndoHistory* child) noexcept {
    for (GyHistoryNode* n = g->current->firstChild; n; n = n->firstChild)
        if (holdsChild(n, child)) return n;
    return nullptr;
}

// Takes n out of the path through it: n's first child takes n's place among n's siblings,
// and n keeps its other children.
void unlinkFromPath(GyHistoryNode* n) noexcept {
    GyHistoryNode* p = n->parent;
    GyHistoryNode** slot = &p->firstChild;
    while (*slot != n) slot = &(*slot)->nextSibling;
    if (GyHistoryNode* f = n->firstChild) {
        n->firstChild = f->nextSibling;
        f->nextSibling = n->nextSibling;
        f->parent = p;
        *slot = f;
    } else {
        *slot = n->nextSibling;
    }
    n->parent = nullptr;
    n->nextSibling = nullptr;
}

// Puts n in front of c's children; c's former first child becomes n's first child, ahead of
// the children n kept.
void insertAsFirstChild(GyHistoryNode* c, GyHistoryNode* n) noexcept {
    if (GyHistoryNode* x = c->firstChild) {
        c->firstChild = x->nextSibling;
        x->nextSibling = n->firstChild;
        x->parent = n;
        n->firstChild = x;
    }
    n->parent = c;
    n->nextSibling = c->firstChild;
    c->firstChild = n;
}

// Preorder successor within the tree below the root, or null at the end.
GyHistoryNode* nextInTree(GyHistoryNode* n) noexcept {
    if (n->firstChild) return n->firstChild;
    for (; n; n = n->parent)
        if (n->nextSibling) return n->nextSibling;
    return nullptr;
}

// Frees the child's entries of every action of n, and the actions that this leaves empty.
// Answers the last action that stays.
GyHistoryAction* dropChildEntries(GyRuntimeContext* ctx, HistoryGroup* g, GyHistoryNode* n,
                                  const GyUndoHistory* child) noexcept {
    GyHistoryAction* last = nullptr;
    GyHistoryAction** link = &n->firstAction;
    while (GyHistoryAction* a = *link) {
        bool hadEntries = a->firstEntry != nullptr;
        GyHistoryChangeEntry** el = &a->firstEntry;
        while (GyHistoryChangeEntry* e = *el) {
            if (e->kind == kChildCommitKind && commitOf(e)->child == child) {
                *el = e->next;
                freeRecords(ctx, &g->entries, e);
            } else {
                el = &e->next;
            }
        }
        if (hadEntries && !a->firstEntry) {
            *link = a->next;
            freeActionGroup(ctx, &g->base, a);
        } else {
            last = a;
            link = &a->next;
        }
    }
    return last;
}

// ---- Virtual operations ----

void groupDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* g = static_cast<HistoryGroup*>(object);
    GyHistoryAction* building = g->building;
    g->building = nullptr;
    g->buildingLast = nullptr;
    freeActionGroup(ctx, &g->base, building);
    undoHistoryDestroy(ctx, object); // returns every entry to the pool first
    releasePool(ctx, &g->entries);
}

void groupFreeEntry(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryChangeEntry* e) noexcept {
    freeRecords(ctx, &groupOf(h)->entries, e);
}

bool groupCanUndoAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    FlagClear asking(&groupOf(h)->checkChildren);
    for (GyHistoryChangeEntry* e = a->firstEntry; e; e = e->next)
        if (e->kind != kChildCommitKind || !canUndo(ctx, commitOf(e)->child)) return false;
    return true;
}

bool groupCanRedoAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    FlagClear asking(&groupOf(h)->checkChildren);
    for (GyHistoryChangeEntry* e = a->firstEntry; e; e = e->next)
        if (e->kind != kChildCommitKind || !canRedo(ctx, commitOf(e)->child)) return false;
    return true;
}

bool groupUndoAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    FlagClear working(&groupOf(h)->followChildren);
    LinkedItems<GyHistoryChangeEntry> entries(ctx, a->firstEntry);
    for (size_t i = entries.size(); i-- > 0;) {
        GyHistoryChangeEntry* e = entries[i];
        if (e->kind == kChildCommitKind && undo(ctx, commitOf(e)->child)) continue;
        // Leave the action whole: the children already stepped back step forward again.
        for (size_t j = i + 1; j < entries.size(); ++j) redo(ctx, commitOf(entries[j])->child);
        return false;
    }
    return true;
}

bool groupRedoAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    FlagClear working(&groupOf(h)->followChildren);
    LinkedItems<GyHistoryChangeEntry> entries(ctx, a->firstEntry);
    for (size_t i = 0; i < entries.size(); ++i) {
        GyHistoryChangeEntry* e = entries[i];
        if (e->kind == kChildCommitKind && redo(ctx, commitOf(e)->child)) continue;
        for (size_t j = i; j-- > 0;) undo(ctx, commitOf(entries[j])->child);
        return false;
    }
    return true;
}

// Before the group is cut at t: each child is cut at its newest commit that the cut removes
// or turns into the root, since older states of it can no longer be reached through the group.
void groupOnTrim(GyRuntimeContext* ctx, GyUndoHistory*, GyHistoryNode* t) noexcept {
    ChildCommitEntry* seen = nullptr;
    for (GyHistoryNode* n = t; n; n = n->parent) {
        LinkedItems<GyHistoryAction> actions(ctx, n->firstAction);
        for (size_t i = actions.size(); i-- > 0;) {
            for (GyHistoryChangeEntry* e = actions[i]->firstEntry; e; e = e->next) {
                if (e->kind != kChildCommitKind) continue;
                ChildCommitEntry* c = commitOf(e);
                bool met = false;
                for (ChildCommitEntry* s = seen; s && !met; s = s->seen) met = s->child == c->child;
                if (met) continue;
                c->seen = seen;
                seen = c;
                truncateHistory(ctx, c->child, c->node);
            }
        }
    }
}

// ---- Parent role ----

void groupAttach(GyRuntimeContext* ctx, GyUndoHistory*, GyUndoHistory* child) noexcept {
    // A child's history is cut only when the group cuts its own.
    suspendTrimming(ctx, child);
}

void groupDetach(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* child) noexcept {
    resumeTrimming(ctx, child);
    // Nothing of the child may stay behind: a later undo, redo or trim of the group would
    // reach a child that may be gone. Steps that held only its commits stay as empty steps
    // (the group's own parent may refer to them).
    auto* g = groupOf(h);
    for (GyHistoryNode* n = &h->root; n; n = nextInTree(n)) dropChildEntries(ctx, g, n, child);
    if (h->openTransaction) h->lastAction = dropChildEntries(ctx, g, h->openTransaction, child);
}

void groupChildCommitted(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* child,
                         GyHistoryNode* node) noexcept {
    auto* g = groupOf(h);
    if (!g->followChildren) return;
    GyHistoryAction* a = newHistoryAction(ctx, h, 0);
    if (!a) return;
    g->building = a;
    auto* e = static_cast<ChildCommitEntry*>(allocateRecords(ctx, &g->entries));
    if (e) {
        *e = ChildCommitEntry{.header = {.kind = kChildCommitKind, .next = nullptr},
                              .child = child,
                              .node = node,
                              .seen = nullptr};
        a->firstEntry = &e->header;
        g->buildingLast = e;
    }
    // Inside an open transaction of the group the commit joins it; otherwise it is a
    // transaction of its own, reported further up.
    bool recorded = e && recordAction(ctx, h, a);
    g->building = nullptr;
    g->buildingLast = nullptr;
    if (!recorded) freeActionGroup(ctx, h, a);
}

bool groupChildCanUndo(GyRuntimeContext*, GyUndoHistory* h, GyUndoHistory* child,
                       GyHistoryNode* node) noexcept {
    if (!groupOf(h)->checkChildren) return true; // the group itself is asking
    // A child may undo alone only its latest commit, and only when it is alone in its step.
    GyHistoryNode* n = findOnUndoPath(h, child);
    return n && holdsOnly(n, child, node);
}

bool groupChildCanRedo(GyRuntimeContext*, GyUndoHistory* h, GyUndoHistory* child,
                       GyHistoryNode* node) noexcept {
    if (!groupOf(h)->checkChildren) return true;
    GyHistoryNode* n = findOnRedoPath(h, child);
    return n && holdsOnly(n, child, node);
}

// The child undid a commit of its own: the group steps back over the step that holds it,
// after moving that step to the end of its path when later steps of other children follow.
void groupChildUndone(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* child,
                      GyHistoryNode* node) noexcept {
    if (!groupOf(h)->followChildren) return;
    GyHistoryNode* n = findOnUndoPath(h, child);
    if (!n || !holdsCommit(n, child, node)) return; // a commit the group never saw
    GyHistoryNode* c = h->current;
    if (n != c) {
        unlinkFromPath(n);
        insertAsFirstChild(c, n);
    } else {
        h->current = n->parent;
    }
    --h->depth;
    if (h->parent) parentRole(h->parent)->childUndone(ctx, h->parent, h, n);
}

// The child redid a commit of its own: the step that holds it moves to the front of the redo
// path when other steps come first, and the group steps forward onto it.
void groupChildRedone(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* child,
                      GyHistoryNode* node) noexcept {
    if (!groupOf(h)->followChildren) return;
    GyHistoryNode* n = findOnRedoPath(h, child);
    if (!n || !holdsCommit(n, child, node)) return;
    GyHistoryNode* c = h->current;
    if (n != c->firstChild) {
        unlinkFromPath(n);
        insertAsFirstChild(c, n);
    }
    h->current = n;
    ++h->depth;
    if (h->parent) parentRole(h->parent)->childRedone(ctx, h->parent, h, n);
}

// ---- Lifecycle ----

bool groupInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                       uint32_t size) noexcept {
    if (!undoHistoryInitWithArgs(ctx, object, args, size)) return false;
    auto* g = static_cast<HistoryGroup*>(object);
    g->followChildren = 1;
    g->checkChildren = 1;
    g->building = nullptr;
    g->buildingLast = nullptr;
    g->entries = ChildCommitPool{};
    return true;
}

bool groupInit(GyRuntimeContext* ctx, void* object) noexcept {
    const GyHistoryInitArguments args{.createLock = 1};
    return groupInitWithArgs(ctx, object, &args, sizeof args);
}

const GyHistoryParentVtable kHistoryGroupVtable{
    .history =
        {
            .destroy = groupDestroy,
            .getType = typeOf<GY_TYPEID_HistoryGroup>,
            .freeChangeEntry = groupFreeEntry,
            .canUndoAction = groupCanUndoAction,
            .undoAction = groupUndoAction,
            .canRedoAction = groupCanRedoAction,
            .redoAction = groupRedoAction,
            .onTrim = groupOnTrim,
        },
    .attachChildHistory = groupAttach,
    .detachChildHistory = groupDetach,
    .childCommitted = groupChildCommitted,
    .childCanUndo = groupChildCanUndo,
    .childUndone = groupChildUndone,
    .childCanRedo = groupChildCanRedo,
    .childRedone = groupChildRedone,
};
const GyClassLifecycle kHistoryGroupLifecycle{
    .init = groupInit,
    .copyInit = nullptr,
    .initWithArgs = groupInitWithArgs,
};
const GyClassInfo kHistoryGroupInfo{
    .instanceSize = instanceSize<HistoryGroup>,
    .vtable = &kHistoryGroupVtable,
    .lifecycle = &kHistoryGroupLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kHistoryGroupDescriptor = concreteClass(
    {.id = GY_TYPEID_HistoryGroup, .base = GY_TYPEID_UndoHistory, .info = &kHistoryGroupInfo});

} // namespace gy
