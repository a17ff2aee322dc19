/*
 * Keeps the members of a JSON object in two structures at once: an AVL tree by key for lookup, and
 * a doubly linked list in insertion order for walking, printing and destruction. Puts from callers
 * and from the parser meet in putMember, which searches with findLink and then either swaps a
 * value or adds a member and rebalances along the recorded path. A removal has to leave both
 * structures and move live iterators on before the member is freed. Keys are handled through a
 * table of operations chosen when the object is set up, and values are either held by reference or
 * merely borrowed.
 */
#include "documents/json/json_object.h"

#include <cstring>
#include <functional>

#include "documents/json/json_arena.h"
#include "glyphora/gy_values.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/iterator.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/services/hash_service.h"
#include "runtime/services/text_service.h"
#include "runtime/util/checked.h"
#include "runtime/util/init_args.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(JsonObject) == 72);
// newParsedKey and memberOfKey build on this size: a parsed key's text starts right behind the
// room for its member, 56 bytes into the block on LP64.
static_assert(sizeof(void*) != 8 || sizeof(JsonMember) == 56);
static_assert(sizeof(void*) != 8 || sizeof(JsonMemberWalk) == 264);
static_assert(sizeof(void*) != 8 || sizeof(JsonObjectIterator) == 304);

namespace {

// ---- Key operations ----

int ownedCompare(GyRuntimeContext* ctx, const char* a, const char* b) noexcept {
    int c = textCompare(ctx, a, b);
    return (c > 0) - (c < 0);
}
char* ownedCopy(GyRuntimeContext* ctx, const char* key) noexcept {
    return textDuplicate(ctx, key, nullptr);
}
void ownedFree(GyRuntimeContext* ctx, char* key) noexcept { contextFree(ctx, key); }

// Borrowed keys are told apart by address: the same text at two addresses is two keys.
int borrowedCompare(GyRuntimeContext*, const char* a, const char* b) noexcept {
    // std::less gives a total order even for pointers into unrelated blocks, which the built-in
    // comparison does not promise and the tree needs.
    std::less<const char*> less;
    return less(a, b) ? -1 : less(b, a) ? 1 : 0;
}
// The object stores the caller's own pointer, so the text must outlive the member.
char* borrowedCopy(GyRuntimeContext*, const char* key) noexcept { return const_cast<char*>(key); }
void borrowedFree(GyRuntimeContext*, char*) noexcept {}

const JsonKeyOps kOwnedKeys{ownedCompare, ownedCopy, ownedFree};
const JsonKeyOps kBorrowedKeys{borrowedCompare, borrowedCopy, borrowedFree};

JsonObject* asObject(void* o) noexcept { return static_cast<JsonObject*>(o); }
// Held values are acquired on put and released when their member goes; borrowed ones are stored
// without touching their count.
bool heldValues(const JsonObject* o) noexcept { return o->valueKind == kJsonHeldValues; }

// ---- AVL tree over an explicit path ----

JsonMember* rotateLeft(JsonMember* n) noexcept {
    // Rotations change links only; rebalance sets the balances, which depend on the case. Key
    // order is kept because r's left subtree lies between n and r.
    JsonMember* r = n->right;
    n->right = r->left;
    r->left = n;
    return r;
}
JsonMember* rotateRight(JsonMember* n) noexcept {
    JsonMember* l = n->left;
    n->left = l->right;
    l->right = n;
    return l;
}

// Rebalances a member whose balance reached +2 or -2 and returns the new subtree root;
// *sameHeight tells whether the subtree kept the height it had before the rotation.
JsonMember* rebalance(JsonMember* n, bool* sameHeight) noexcept {
    *sameHeight = false;
    // A balance is the right subtree's height minus the left's, so a positive one leans right.
    if (n->balance > 0) {
        JsonMember* r = n->right;
        if (r->balance >= 0) {
            JsonMember* top = rotateLeft(n);
            // A level child occurs here only after a removal. The rotation then leaves the subtree
            // as tall as it was, which ends the climb in unlinkMember.
            if (r->balance == 0) {
                r->balance = -1, n->balance = 1;
                *sameHeight = true;
            } else {
                r->balance = 0, n->balance = 0;
            }
            return top;
        }
        // The right child leans left, so one rotation would only move the lean to the other side.
        // Its left child g comes to the top instead, giving its left subtree to n and its right
        // one to r. If g leaned right (1), n received the shorter part and ends at -1, while r
        // ends at 0.
        JsonMember* g = r->left;
        n->right = rotateRight(r);
        JsonMember* top = rotateLeft(n);
        n->balance = g->balance == 1 ? -1 : 0;
        r->balance = g->balance == -1 ? 1 : 0;
        g->balance = 0;
        return top;
    }
    // Mirror image of the cases above, with left and right exchanged and the signs reversed.
    JsonMember* l = n->left;
    if (l->balance <= 0) {
        JsonMember* top = rotateRight(n);
        if (l->balance == 0) {
            l->balance = 1, n->balance = -1;
            *sameHeight = true;
        } else {
            l->balance = 0, n->balance = 0;
        }
        return top;
    }
    JsonMember* g = l->right;
    n->left = rotateLeft(l);
    JsonMember* top = rotateRight(n);
    n->balance = g->balance == -1 ? 1 : 0;
    l->balance = g->balance == 1 ? -1 : 0;
    g->balance = 0;
    return top;
}

// Holds addresses of links rather than members, so a rotation at any level can store its new
// subtree root without parent pointers.
struct TreePath {
    JsonMember** links[kJsonTreeMaxDepth]; // the link that holds the member at each level
    bool right[kJsonTreeMaxDepth];         // the direction taken below it
    uint32_t depth;
};

// The link that holds `key` (its target null when absent), with the path down to it.
JsonMember** findLink(GyRuntimeContext* ctx, JsonObject* o, const char* key,
                      TreePath* path) noexcept {
    JsonMember** link = &o->root;
    path->depth = 0;
    // The address of the operations table tells the kind of key. Owned keys bypass ownedCompare
    // here, so a change of key order has to reach both places.
    const bool owned = o->keyOps == &kOwnedKeys;
    while (*link && path->depth < kJsonTreeMaxDepth) {
        // Owned keys compare in byte order, as strcmp does.
        const char* at = (*link)->key;
        int c = owned ? std::strcmp(key, at) : o->keyOps->compare(ctx, key, at);
        if (c == 0) return link;
        path->links[path->depth] = link;
        path->right[path->depth] = c > 0;
        ++path->depth;
        link = c > 0 ? &(*link)->right : &(*link)->left;
    }
    return link;
}

// Climbs from the new leaf and stops at the first member that becomes level, since its height did
// not change. Putting a, b and c in turn gives b a balance of 1 and a one of 2; a left rotation
// then makes b the root and both balances 0. One rotation is enough, as it restores the height
// from before the insertion.
void afterInsert(TreePath* path) noexcept {
    for (uint32_t i = path->depth; i-- > 0;) {
        JsonMember* n = *path->links[i];
        n->balance += path->right[i] ? 1 : -1;
        if (n->balance == 0) return;
        if (n->balance == 2 || n->balance == -2) {
            bool same;
            *path->links[i] = rebalance(n, &same);
            return;
        }
    }
}

// Unlinks the member that `link` holds; `path` leads down to it.
void unlinkMember(JsonMember** link, TreePath* path) noexcept {
    JsonMember* m = *link;
    // With at most one child, that child (or null) moves up into the link.
    if (!m->left || !m->right) {
        *link = m->left ? m->left : m->right;
    } else {
        // Its in-order successor takes its place, children and balance.
        const uint32_t at = path->depth;
        // The successor is the leftmost member of the right subtree, so the path continues with
        // one step right and then steps left.
        path->links[path->depth] = link;
        path->right[path->depth] = true;
        ++path->depth;
        JsonMember** successorLink = &m->right;
        while ((*successorLink)->left) {
            path->links[path->depth] = successorLink;
            path->right[path->depth] = false;
            ++path->depth;
            successorLink = &(*successorLink)->left;
        }
        // The successor leaves its old place first. If it is m's direct right child, this writes
        // to m->right, which is then copied into s and so cannot point s at itself.
        JsonMember* s = *successorLink;
        *successorLink = s->right;
        s->left = m->left;
        s->right = m->right;
        s->balance = m->balance;
        *link = s;
        // The step after `at` was recorded as the right link inside m, which is no longer in the
        // tree, so the climb has to use the same link inside s. When the successor was m's direct
        // right child there is no such step, and the link at `at` already holds s.
        if (path->depth > at + 1) path->links[at + 1] = &s->right;
    }
    for (uint32_t i = path->depth; i-- > 0;) {
        JsonMember* n = *path->links[i];
        n->balance += path->right[i] ? -1 : 1;
        // A balance of 1 or -1 was 0 before, so the other side still gives the height and nothing
        // above changes. A balance of 0 means that the subtree became shorter and the climb goes
        // on; unlike an insertion, a removal may rotate at several levels.
        if (n->balance == 1 || n->balance == -1) return;
        if (n->balance == 2 || n->balance == -2) {
            bool same;
            *path->links[i] = rebalance(n, &same);
            if (same) return;
        }
    }
    m->left = m->right = nullptr;
}

// Calls visit for every member in ascending key order; false as soon as visit is.
template <typename Visit> bool inKeyOrder(JsonMember* root, Visit visit) noexcept {
    // Holds the members whose left subtrees are being visited, which replaces recursion and parent
    // links.
    JsonMember* stack[kJsonTreeMaxDepth];
    uint32_t depth = 0;
    JsonMember* m = root;
    while (m || depth) {
        while (m && depth < kJsonTreeMaxDepth) {
            stack[depth++] = m;
            m = m->left;
        }
        m = stack[--depth];
        if (!visit(m)) return false;
        m = m->right;
    }
    return true;
}

void moveIteratorsOff(JsonObject* o, JsonMember* m) noexcept;

// Valid only for a key made by newParsedKey: steps back over the member's room to the start of the
// block.
JsonMember* memberOfKey(char* key) noexcept {
    return reinterpret_cast<JsonMember*>(key - sizeof(JsonMember));
}

// For a key that no member has taken. Once a key is stored, freeMemberBlock decides by the
// member's storage flag.
void freeKey(GyRuntimeContext* ctx, JsonObject* o, char* key, bool inBlock) noexcept {
    if (inBlock) freeParsedKey(ctx, key);
    else o->keyOps->free(ctx, key);
}

void freeMemberBlock(GyRuntimeContext* ctx, JsonObject* o, JsonMember* m) noexcept {
    // A key in the member's block goes with it.
    if (!(m->storage & kJsonMemberKeyInBlock)) o->keyOps->free(ctx, m->key);
    jsonBlockFree(ctx, m);
}

// Takes the member off the insertion-order list; it must already be out of the tree. With `old`
// the value passes to the caller together with the reference the object held, otherwise that
// reference is released.
void freeMember(GyRuntimeContext* ctx, JsonObject* o, JsonMember* m, JsonValue** old) noexcept {
    if (m->prev) m->prev->next = m->next;
    else o->first = m->next;
    if (m->next) m->next->prev = m->prev;
    else o->last = m->prev;
    JsonValue* value = m->value;
    freeMemberBlock(ctx, o, m);
    if (old) *old = value;
    else if (value && heldValues(o)) releaseJsonValue(ctx, value);
}

// ---- Object class ----

GyType* objectGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, kJsonObjectTypeId); }

// Drops the links without freeing anything, so it suits only an object that has no members yet.
// Any key kind but StringRef selects owned keys; objectInitWithArgs checks the kinds beforehand.
void objectEmpty(JsonObject* o, uint32_t keyKind, uint32_t valueKind) noexcept {
    o->keyKind = keyKind;
    o->keyOps = keyKind == GY_KIND_StringRef ? &kBorrowedKeys : &kOwnedKeys;
    o->valueKind = valueKind;
    o->root = o->first = o->last = nullptr;
    o->iterators = nullptr;
}

bool objectInit(GyRuntimeContext* ctx, void* o) noexcept {
    objectEmpty(asObject(o), GY_KIND_String, kJsonHeldValues);
    return sharedObjectInit(ctx, o);
}

bool objectInitWithArgs(GyRuntimeContext* ctx, void* o, const void* args, uint32_t size) noexcept {
    // Emptied before the arguments are read, so a refusal leaves null links instead of undefined
    // ones.
    objectEmpty(asObject(o), GY_KIND_String, kJsonHeldValues);
    const auto* a = initArgs<JsonObjectArgs>(ctx, args, size);
    if (!a) return false;
    if ((a->keyKind != GY_KIND_String && a->keyKind != GY_KIND_StringRef) ||
        (a->valueKind != kJsonHeldValues && a->valueKind != kJsonBorrowedValues)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    objectEmpty(asObject(o), a->keyKind, a->valueKind);
    return sharedObjectInit(ctx, o);
}

void objectDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    JsonObject* o = asObject(object);
    // The insertion-order list reaches every member; the tree need not be walked.
    JsonMember* m = o->first;
    // Cleared before the first release, so code that runs while a value is destroyed would find
    // the object empty rather than half freed.
    o->root = o->first = o->last = nullptr;
    while (m) {
        // The link and the value are read first because the member's block is gone after the next
        // call.
        JsonMember* next = m->next;
        JsonValue* value = m->value;
        freeMemberBlock(ctx, o, m);
        if (value && heldValues(o)) releaseJsonValue(ctx, value);
        m = next;
    }
    sharedObjectDestroy(ctx, object);
}

uint32_t objectHashSlot(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    // A part nested too deep counts as 0 in the hash and raises the flag; the error is recorded
    // once here, and the hash is still returned.
    bool tooDeep = false;
    uint32_t h = hashJsonObjectAt(ctx, reinterpret_cast<JsonObject*>(value), 0, &tooDeep);
    if (tooDeep) setError(ctx, GY_ERROR_LimitReached);
    return h;
}

void printSlot(GyRuntimeContext* ctx, void* object, GyTextPrinter* printer) noexcept {
    if (printer) printJsonObjectAt(ctx, asObject(object), printer, 0);
}
const GyPrintableApi kObjectPrintable{.print = printSlot};

const void* objectQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    if (interfaceId == GY_INTERFACEID_Printable) return &kObjectPrintable;
    if (interfaceId == kJsonApiTypeId) return &kObjectPrintable;
    return nullptr;
}

// Reports the general JSON value class, the same type the media handler names for its objects,
// while getType answers the object class itself.
int32_t jsonInstanceTypeId(GyRuntimeContext*, void*) noexcept { return kJsonValueTypeId; }

const GyClassLifecycle kObjectLifecycle{
    .init = objectInit, .copyInit = nullptr, .initWithArgs = objectInitWithArgs};
const GyClassInfo kObjectInfo{
    .instanceSize = instanceSize<JsonObject>,
    .vtable = &kJsonObjectVtable,
    .lifecycle = &kObjectLifecycle,
    .queryInterface = {objectQuery},
    .findProperty = nullptr,
    .instanceTypeId = jsonInstanceTypeId,
};

// ---- Iterator ----

JsonObjectIterator* asIterator(void* o) noexcept { return static_cast<JsonObjectIterator*>(o); }

GyType* objectIteratorGetType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, kJsonObjectIteratorTypeId);
}

bool iteratorInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                          uint32_t size) noexcept {
    JsonObjectIterator* it = asIterator(object);
    // Set before any check can fail, so that destroying a half-made iterator finds no object whose
    // list it would have to leave.
    it->object = nullptr;
    it->current = nullptr;
    it->nextOnObject = nullptr;
    it->walk.depth = 0;
    JsonObject* const* a = initArgs<JsonObject*>(ctx, args, size);
    if (!a) return false;
    if (!*a || !isJsonObject(ctx, *a)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!iteratorInit(ctx, object)) return false;
    // This reference keeps the object, and with it the list of iterators, alive until
    // destroyIterator. If it cannot be taken, the base set-up is undone at once.
    if (!acquire(ctx, *a)) {
        iteratorDestroy(ctx, object);
        return false;
    }
    it->object = *a;
    it->current = jsonObjectFirstMember(ctx, *a, &it->walk);
    // Joining the object's list is what lets moveIteratorsOff find this iterator when a member is
    // removed.
    it->nextOnObject = (*a)->iterators;
    (*a)->iterators = it;
    return true;
}

void destroyIterator(GyRuntimeContext* ctx, void* object) noexcept {
    JsonObjectIterator* it = asIterator(object);
    JsonObject* o = it->object;
    if (o) {
        // Must leave the list before the release below, which may free the object that holds the
        // list head.
        for (JsonObjectIterator** link = &o->iterators; *link; link = &(*link)->nextOnObject)
            if (*link == it) {
                *link = it->nextOnObject;
                break;
            }
    }
    it->object = nullptr;
    it->current = nullptr;
    release(ctx, o);
    iteratorDestroy(ctx, object);
}

bool objectIteratorIsAtEnd(GyRuntimeContext*, void* iterator) noexcept {
    return asIterator(iterator)->current == nullptr;
}
bool objectIteratorMove(GyRuntimeContext*, void* iterator) noexcept {
    JsonObjectIterator* it = asIterator(iterator);
    // At the end the iterator stays there and the answer is still true; only isAtEnd tells that
    // there is nothing left.
    if (it->current) it->current = it->current->next;
    it->walk.members[0] = it->current;
    return true;
}
const char* objectIteratorKey(GyRuntimeContext*, void* iterator) noexcept {
    return asIterator(iterator)->current ? asIterator(iterator)->current->key : nullptr;
}
JsonValue* objectIteratorValue(GyRuntimeContext*, void* iterator) noexcept {
    return asIterator(iterator)->current ? asIterator(iterator)->current->value : nullptr;
}

const void* iteratorQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == kJsonObjectIteratorApiTypeId ? &kJsonObjectIteratorVtable : nullptr;
}

const GyClassLifecycle kIteratorLifecycle{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = iteratorInitWithArgs};
const GyClassInfo kIteratorInfo{
    .instanceSize = instanceSize<JsonObjectIterator>,
    .vtable = &kJsonObjectIteratorVtable,
    .lifecycle = &kIteratorLifecycle,
    .queryInterface = {iteratorQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

// Moves each iterator that stands on m to the member after it, so m must still have its list
// links. With members a, b, c and an iterator on b, removing b puts it on c; a call of next after
// that goes past c to the end.
void moveIteratorsOff(JsonObject* o, JsonMember* m) noexcept {
    for (JsonObjectIterator* it = o->iterators; it; it = it->nextOnObject)
        if (it->current == m) it->current = it->walk.members[0] = m->next;
}

} // namespace

// ---- Operations ----

namespace {

// Failures come before anything is linked, so the object is then unchanged and `old` is not
// written. A handed-over value is destroyed on failure, and the caller must not use it again.
bool putMember(GyRuntimeContext* ctx, JsonArena* arena, JsonObject* o, char* key,
               JsonValue* value, uint32_t flags, JsonValue** old) noexcept {
    // A key in a block is always handed over.
    if (flags & kJsonPutKeyInBlock) flags |= kJsonPutKeyHandedOver;
    const bool keyInBlock = flags & kJsonPutKeyInBlock;
    auto fail = [&](bool keyToo) {
        if (keyToo && (flags & kJsonPutKeyHandedOver)) freeKey(ctx, o, key, keyInBlock);
        if ((flags & kJsonPutValueHandedOver) && value) destroyObject(ctx, value);
        return false;
    };
    if (!o || !key) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return fail(o != nullptr);
    }
    // Refuses a value from which this object can be reached, since objects that hold each other
    // would never be freed. A value marked as new skips this walk, which spares the parser a
    // search of the subtree for each member.
    if (value && heldValues(o) && !(flags & kJsonPutNewValue) &&
        jsonReaches(ctx, value, &o->base)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return fail(true);
    }
    TreePath path;
    JsonMember** link = findLink(ctx, o, key, &path);
    JsonMember* m = *link;
    if (!m && path.depth >= kJsonTreeMaxDepth) { // a tree this deep cannot be balanced
        setError(ctx, GY_ERROR_LimitReached);
        return fail(true);
    }
    // Taken before the previous value is let go, so putting the same value under its key again
    // cannot drop its last reference.
    if (value && heldValues(o) && !acquire(ctx, value)) return fail(true);
    if (!m && keyInBlock) {
        // The block already has room for the member in front of the key text, so this path
        // allocates nothing and cannot fail from here on.
        m = memberOfKey(key);
        *m = JsonMember{};
        m->key = key;
        m->storage = kJsonMemberKeyInBlock;
        *link = m;
        afterInsert(&path);
        m->prev = o->last;
        if (o->last) o->last->next = m;
        else o->first = m;
        o->last = m;
    } else if (!m) {
        m = static_cast<JsonMember*>(jsonBlockAlloc(ctx, arena, sizeof(JsonMember)));
        // Stays null when either the member or the key copy could not be had, so one test covers
        // both. For borrowed keys the copy is the caller's pointer itself.
        char* stored =
            m ? (flags & kJsonPutKeyHandedOver) ? key : o->keyOps->copy(ctx, key) : nullptr;
        if (!stored) {
            jsonBlockFree(ctx, m);
            // Takes back the reference acquired above without disposing of the value; that is left
            // to fail, which destroys it only if it was handed over.
            if (value && heldValues(o)) withdrawStrongRef(ctx, value);
            return fail(true);
        }
        *m = JsonMember{};
        m->key = stored;
        *link = m;
        afterInsert(&path);
        m->prev = o->last;
        if (o->last) o->last->next = m;
        else o->first = m;
        o->last = m;
    } else if (flags & kJsonPutKeyHandedOver) {
        // The key exists already: its member keeps the stored key and its place in the list, so
        // the handed-over duplicate is not needed.
        freeKey(ctx, o, key, keyInBlock);
    }
    JsonValue* previous = m->value;
    m->value = value;
    // With `old` the previous value goes to the caller along with the object's reference; null
    // there means a new member or a null value.
    if (old) *old = previous;
    else if (previous && heldValues(o)) releaseJsonValue(ctx, previous);
    return true;
}

} // namespace

bool jsonObjectPut(GyRuntimeContext* ctx, JsonObject* o, char* key, JsonValue* value,
                   uint32_t flags, JsonValue** old) noexcept {
    return putMember(ctx, nullptr, o, key, value, flags, old);
}

// The flags say that the key came from newParsedKey, that the value is to be destroyed on failure,
// and that it is too new to contain this object.
bool putParsedMember(GyRuntimeContext* ctx, JsonArena* arena, JsonObject* o, char* key,
                     JsonValue* value) noexcept {
    return putMember(ctx, arena, o, key, value,
                     kJsonPutKeyInBlock | kJsonPutValueHandedOver | kJsonPutNewValue, nullptr);
}

// Makes one block for a member and its key, with the member part left unset until putMember fills
// it. On LP64 the key `id` asks for 56 + 2 + 1 = 59 bytes, and the answer points at byte 56. A
// length that would overflow the sum is reported as OutOfMemory.
char* newParsedKey(GyRuntimeContext* ctx, JsonArena* arena, const char* text,
                   size_t length) noexcept {
    size_t size = 0;
    if (!checkedAdd(sizeof(JsonMember), length, &size) || !checkedAdd(size, size_t{1}, &size)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    auto* block = static_cast<char*>(jsonBlockAlloc(ctx, arena, size));
    if (!block) return nullptr;
    char* key = block + sizeof(JsonMember);
    std::memcpy(key, text, length);
    key[length] = 0;
    return key;
}

void freeParsedKey(GyRuntimeContext* ctx, char* key) noexcept {
    if (key) jsonBlockFree(ctx, memberOfKey(key));
}

JsonObject* newParsedObject(GyRuntimeContext* ctx, JsonArena* arena) noexcept {
    auto* o = static_cast<JsonObject*>(jsonBlockAlloc(ctx, arena, sizeof(JsonObject)));
    if (!o) return nullptr;
    // Set up in place of objectInit, with the same choice of owned keys and held values, so the
    // object can come from the arena.
    initJsonInstance(o, &kJsonObjectVtable);
    objectEmpty(o, GY_KIND_String, kJsonHeldValues);
    return o;
}

// Null stands both for an absent key and for a member whose value is null. No reference is added,
// so the value is only borrowed from the object.
JsonValue* jsonObjectGet(GyRuntimeContext* ctx, JsonObject* o, const char* key) noexcept {
    if (!o || !key) return nullptr;
    TreePath path;
    JsonMember* m = *findLink(ctx, o, key, &path);
    return m ? m->value : nullptr;
}

void jsonObjectRemove(GyRuntimeContext* ctx, JsonObject* o, const char* key,
                      JsonValue** old) noexcept {
    // Cleared first, so the caller reads null when the key is absent.
    if (old) *old = nullptr;
    if (!o || !key) return;
    TreePath path;
    JsonMember** link = findLink(ctx, o, key, &path);
    JsonMember* m = *link;
    if (!m) return;
    // The iterators move between the two other steps because they need m->next, which freeMember
    // gives up with the block.
    unlinkMember(link, &path);
    moveIteratorsOff(o, m);
    freeMember(ctx, o, m, old);
}

JsonMember* jsonObjectFirstMember(GyRuntimeContext*, JsonObject* o, JsonMemberWalk* walk) noexcept {
    JsonMember* m = o ? o->first : nullptr;
    if (walk) {
        // List order needs a single cursor, so only the first slot is used and the depth stays 0.
        walk->members[0] = m;
        walk->depth = 0;
    }
    return m;
}

JsonMember* jsonObjectNextMember(GyRuntimeContext*, JsonObject*, JsonMemberWalk* walk) noexcept {
    if (!walk || !walk->members[0]) return nullptr;
    // A walk is not registered with the object as an iterator is, so the member it stands on must
    // remain until the walk has moved on.
    walk->members[0] = walk->members[0]->next;
    return walk->members[0];
}

const char* jsonMemberKey(GyRuntimeContext*, JsonObject*, JsonMember* m) noexcept {
    return m ? m->key : nullptr;
}

JsonValue* jsonMemberValue(GyRuntimeContext*, JsonObject*, JsonMember* m) noexcept {
    return m ? m->value : nullptr;
}

bool jsonObjectForEach(GyRuntimeContext* ctx, JsonObject* o, JsonMemberFn callback) noexcept {
    if (!o || !callback) return false;
    for (JsonMember* m = o->first; m;) {
        // Read before the call, so the callback may remove the member it is given, but not the one
        // after it.
        JsonMember* next = m->next;
        if (!callback(ctx, m->key, m->value)) return false;
        m = next;
    }
    return true;
}

bool isJsonObject(GyRuntimeContext* ctx, void* object) noexcept {
    return isJsonClass(ctx, object, kJsonObjectTypeId);
}

bool printJsonObjectAt(GyRuntimeContext* ctx, JsonObject* o, GyTextPrinter* p,
                       uint32_t depth) noexcept {
    JsonPrintOut out{ctx, p, 0, false, {}};
    bool ok = printJsonObjectTo(out, o, depth);
    // The text gathers in `out`, so it has to be flushed on failure as well as on success.
    out.flush();
    return ok;
}

bool printJsonObjectTo(JsonPrintOut& out, JsonObject* o, uint32_t depth) noexcept {
    if (depth >= kJsonMaxDepth) {
        // What was gathered so far goes out before the printer is marked as failed.
        out.flush();
        setError(out.ctx, GY_ERROR_LimitReached);
        out.printer->ok = 0;
        return false;
    }
    // An empty object becomes `{ }`. Otherwise each member takes an indented line, as in `"a": 1`,
    // with a comma after all but the last and the closing brace on its own line.
    out.ascii("{", 1);
    if (!o->first) {
        out.ascii(" }", 2);
        return true;
    }
    out.indent();
    out.lines("\n", 1);
    bool ok = true;
    for (JsonMember* m = o->first; ok && m; m = m->next) {
        printJsonStringTo(out, m->key, std::strlen(m->key));
        out.ascii(": ", 2);
        ok = printJsonTo(out, m->value, depth + 1);
        if (m->next) out.lines(",\n", 2);
    }
    // Also reached after a failed member, so the indentation is back at its old level for whoever
    // goes on with `out`.
    out.dedent();
    out.lines("\n}", 2);
    return ok;
}

uint32_t hashJsonObjectAt(GyRuntimeContext* ctx, JsonObject* o, uint32_t depth,
                          bool* tooDeep) noexcept {
    if (depth >= kJsonMaxDepth) {
        *tooDeep = true;
        return 0;
    }
    // One run: for each member in key order its value's hash, then its key's bytes.
    size_t total = 0;
    // The first pass only measures: a member with the key `id` takes 4 + 2 = 6 bytes. The second
    // pass must write exactly the bytes counted here. Going by key order makes the hash of an
    // object with owned keys independent of the order of its puts.
    bool fits = inKeyOrder(
        o->root, [&](JsonMember* m) { return checkedAdd(total, std::strlen(m->key) + 4, &total); });
    if (!fits) return 0;
    uint8_t* run = total ? allocArray<uint8_t>(ctx, total) : nullptr;
    if (total && !run) return 0;
    size_t at = 0;
    inKeyOrder(o->root, [&](JsonMember* m) {
        uint32_t h = m->value ? hashJsonAt(ctx, m->value, depth + 1, tooDeep) : 0;
        // Lowest byte first, so the run is the same whatever the machine's byte order.
        for (int b = 0; b < 4; ++b) run[at++] = uint8_t(h >> (8 * b));
        size_t n = std::strlen(m->key);
        std::memcpy(run + at, m->key, n);
        at += n;
        return true;
    });
    // An object without members has no run, so a valid pointer is passed with a length of 0.
    uint32_t h = hashBytes(ctx, 0, run ? run : reinterpret_cast<const uint8_t*>(""), total);
    contextFree(ctx, run);
    return h;
}

const JsonObjectVtable kJsonObjectVtable{
    .value = {.destroy = objectDestroy, .getType = objectGetType, .hash = objectHashSlot},
    .put = jsonObjectPut,
    .get = jsonObjectGet,
    .remove = jsonObjectRemove,
};
const JsonObjectMethods kJsonObjectMethods{
    jsonObjectFirstMember, jsonObjectNextMember, jsonMemberKey, jsonMemberValue, jsonObjectForEach,
};
const JsonObjectIteratorVtable kJsonObjectIteratorVtable{
    .destroy = destroyIterator,
    .getType = objectIteratorGetType,
    .isAtEnd = objectIteratorIsAtEnd,
    .next = objectIteratorMove,
    .key = objectIteratorKey,
    .value = objectIteratorValue,
};

const GyTypeDescriptorLong kJsonObjectDescriptor = concreteClass({.id = kJsonObjectTypeId,
                                                                  .base = kJsonValueTypeId,
                                                                  .info = &kObjectInfo,
                                                                  .methods = &kJsonObjectMethods});
const GyTypeDescriptorLong kJsonObjectIteratorDescriptor = concreteClass(
    {.id = kJsonObjectIteratorTypeId, .base = GY_TYPE_Iterator, .info = &kIteratorInfo});

} // namespace gy
