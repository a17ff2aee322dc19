#include "runtime/collections/ternary_tree_map.h"

#include <cstring>
#include <type_traits>

#include "runtime/charset/charset_registry.h"
#include "runtime/collections/string_map.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "runtime/util/avl_tree.h"
#include "runtime/util/checked.h"
#include "runtime/util/growth.h"

namespace gy {

static_assert(std::is_standard_layout_v<TernaryNode>);
static_assert(offsetof(TernaryNode, left) == 0 && offsetof(TernaryNode, right) == sizeof(void*) &&
              offsetof(TernaryNode, balance) == 2 * sizeof(void*),
              "nodes begin with {left, right, i8 balance}");

namespace {

struct ByteOf {
    unsigned operator()(const TernaryNode* n) const noexcept { return n->byte; }
};
using Tree = AvlTree<TernaryNode, ByteOf>;

constexpr unsigned kEnd = 0;

TernaryTreeMap* asTernary(GyStringMap* map) noexcept {
    return reinterpret_cast<TernaryTreeMap*>(map);
}
GyMapEntry* asEntry(TernaryNode* n) noexcept { return reinterpret_cast<GyMapEntry*>(n); }
TernaryNode* fromEntry(GyMapEntry* e) noexcept { return reinterpret_cast<TernaryNode*>(e); }
const TernaryNode* fromEntry(const GyMapEntry* e) noexcept {
    return reinterpret_cast<const TernaryNode*>(e);
}

// The root of the tree that holds n.
TernaryNode* const* treeHolding(const TernaryTreeMap* map, const TernaryNode* n) noexcept {
    return n->parent ? &n->parent->middle.next : &map->root;
}
TernaryNode** treeHolding(TernaryTreeMap* map, TernaryNode* n) noexcept {
    return n->parent ? &n->parent->middle.next : &map->root;
}

// The key's length, checked. False with InvalidPointer for null bytes that should hold some,
// InvalidArgument for a length below -1 or a zero byte inside the key.
bool checkKey(GyRuntimeContext* ctx, const void* bytes, int32_t length, uint32_t* out) noexcept {
    if (length < -1) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!bytes && length != 0) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (length == -1) {
        size_t n = texts(ctx)->textLength(ctx, static_cast<const char*>(bytes));
        if (n > UINT32_MAX - 1) {
            setError(ctx, GY_ERROR_InvalidArgument);
            return false;
        }
        *out = static_cast<uint32_t>(n);
        return true;
    }
    if (length > 0 && std::memchr(bytes, 0, static_cast<size_t>(length))) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    *out = static_cast<uint32_t>(length);
    return true;
}

// ---- Spare nodes ----

// Makes sure `needed` nodes wait on the spare list. On failure (OutOfMemory) the nodes already
// taken stay there for the next insertion; no tree changes.
bool reserveSpare(GyRuntimeContext* ctx, TernaryTreeMap* map, size_t needed) noexcept {
    while (map->spareCount < needed) {
        auto* n = static_cast<TernaryNode*>(allocateRecords(ctx, &map->pool));
        if (!n) return false;
        n->left = map->spare;
        map->spare = n;
        ++map->spareCount;
    }
    return true;
}
TernaryNode* takeSpare(TernaryTreeMap* map) noexcept {
    TernaryNode* n = map->spare;
    map->spare = n->left;
    --map->spareCount;
    return n;
}
void giveSpare(TernaryTreeMap* map, TernaryNode* n) noexcept {
    n->left = map->spare;
    n->right = nullptr;
    map->spare = n;
    ++map->spareCount;
}

// ---- Key operations on checked UTF-8 bytes ----

TernaryNode* insertBytes(GyRuntimeContext* ctx, TernaryTreeMap* map, const uint8_t* bytes,
                         uint32_t length, bool* created) noexcept {
    *created = false;
    TernaryNode** tree = &map->root;
    TernaryNode* parent = nullptr;
    uint32_t i = 0;
    for (; i < length; ++i) {
        TernaryNode* n = Tree::find(*tree, unsigned{bytes[i]});
        if (!n) break;
        parent = n;
        tree = &n->middle.next;
    }
    if (i == length)
        if (TernaryNode* end = Tree::find(*tree, kEnd)) return end;
    // Every node the key still needs is taken before any is linked, so that running out of
    // memory leaves the trees untouched.
    if (!reserveSpare(ctx, map, size_t{length - i} + 1)) return nullptr;
    // The new positions each hold a one-node tree, so the path is built from its end up and
    // only its first node goes into an existing tree. Fresh spare nodes come off the list in
    // descending address order: the path then lies in ascending order, as a lookup reads it.
    TernaryNode* end = takeSpare(map);
    *end = TernaryNode{nullptr, nullptr, 0, 0, {nullptr}, nullptr};
    TernaryNode* below = end;
    for (uint32_t j = length; j-- > i;) {
        TernaryNode* n = takeSpare(map);
        *n = TernaryNode{nullptr, nullptr, 0, bytes[j], {below}, nullptr};
        below->parent = n;
        below = n;
    }
    below->parent = parent;
    Tree::insert(tree, below);
    *created = true;
    return end;
}

// The tree below the key's last byte (the root tree for the empty key), or null when a byte
// is missing.
TernaryNode** keyTree(TernaryTreeMap* map, const uint8_t* bytes, uint32_t length) noexcept {
    TernaryNode** tree = &map->root;
    for (uint32_t i = 0; i < length; ++i) {
        TernaryNode* n = Tree::find(*tree, unsigned{bytes[i]});
        if (!n) return nullptr;
        tree = &n->middle.next;
    }
    return tree;
}

TernaryNode* findBytes(TernaryTreeMap* map, const uint8_t* bytes, uint32_t length) noexcept {
    TernaryNode** tree = keyTree(map, bytes, length);
    return tree ? Tree::find(*tree, kEnd) : nullptr;
}

bool removeBytes(TernaryTreeMap* map, const uint8_t* bytes, uint32_t length) noexcept {
    TernaryNode** tree = keyTree(map, bytes, length);
    if (!tree) return false;
    TernaryNode* removed = nullptr;
    Tree::remove(tree, kEnd, &removed);
    if (!removed) return false;
    giveSpare(map, removed);
    return true;
}

TernaryNode* longestPrefix(TernaryTreeMap* map, const uint8_t* bytes, uint32_t length) noexcept {
    TernaryNode* last = nullptr; // the node of the last byte that matched
    TernaryNode* tree = map->root;
    for (uint32_t i = 0; i < length; ++i) {
        TernaryNode* n = Tree::find(tree, unsigned{bytes[i]});
        if (!n) break;
        last = n;
        tree = n->middle.next;
    }
    for (TernaryNode* p = last; p; p = p->parent)
        if (TernaryNode* end = Tree::find(p->middle.next, kEnd)) return end;
    return Tree::find(map->root, kEnd);
}

// ---- Walks ----

// Sums of the walk on entry to each deeper tree on the current path: one per key position,
// held inline for keys of up to 64 bytes.
class SumStack {
public:
    explicit SumStack(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~SumStack() {
        if (items_ != inline_) contextFree(ctx_, items_);
    }
    SumStack(const SumStack&) = delete;
    SumStack& operator=(const SumStack&) = delete;

    bool push(uint32_t sum) noexcept {
        if (count_ == capacity_ && !grow()) return false;
        items_[count_++] = sum;
        return true;
    }
    uint32_t pop() noexcept { return items_[--count_]; }

private:
    bool grow() noexcept {
        size_t capacity = 0;
        if (!grownCapacity(capacity_, capacity_ + 1, SIZE_MAX / sizeof(uint32_t), &capacity)) {
            setError(ctx_, GY_ERROR_OutOfMemory);
            return false;
        }
        auto* items = static_cast<uint32_t*>(contextAlloc(ctx_, capacity, sizeof(uint32_t)));
        if (!items) return false;
        std::memcpy(items, items_, count_ * sizeof(uint32_t));
        if (items_ != inline_) contextFree(ctx_, items_);
        items_ = items;
        capacity_ = capacity;
        return true;
    }

    GyRuntimeContext* ctx_;
    uint32_t inline_[64];
    uint32_t* items_ = inline_;
    size_t capacity_ = 64;
    size_t count_ = 0;
};

// In order of bytes, position by position: an end node is a key, any other node walks the
// tree below it. No recursion: a tree's next node is found from its root, and a finished tree
// hands over to the node above it through the parent link. With `until`, a callback's answer
// or a deeper tree's sum equal to `stop` ends the walk with `stop`.
int32_t walk(GyRuntimeContext* ctx, TernaryTreeMap* map, GyMapVisitFn callback, void* user,
             bool until, int32_t stop) noexcept {
    if (!callback) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return 0;
    }
    SumStack sums(ctx);
    uint32_t total = 0;
    TernaryNode* node = Tree::first(map->root);
    while (node) {
        if (node->byte == 0) {
            int32_t answer = callback(ctx, user, asEntry(node));
            if (until && answer == stop) return stop;
            total += static_cast<uint32_t>(answer);
        } else if (TernaryNode* below = node->middle.next) {
            if (until && !sums.push(total)) return stop;
            node = Tree::first(below);
            continue;
        }
        // A node whose tree below was emptied by removals has nothing to walk, and no sum that
        // could stop the walk.
        for (;;) {
            if (TernaryNode* next = Tree::above(*treeHolding(map, node), unsigned{node->byte})) {
                node = next;
                break;
            }
            node = node->parent;
            if (!node) break;
            if (until && static_cast<int32_t>(total - sums.pop()) == stop) return stop;
        }
    }
    return static_cast<int32_t>(total);
}

// ---- Consistency ----

// Height of one position's tree, or -1 when it is out of order, unbalanced, mislabelled or
// has a node whose parent link is not `parent`. Recursion follows the tree's height, which the
// check bounds.
int checkedHeight(const TernaryNode* t, const TernaryNode* parent, int lo, int hi,
                  int depth) noexcept {
    if (!t) return 0;
    if (depth > 16 || t->parent != parent || int{t->byte} <= lo || int{t->byte} >= hi) return -1;
    int l = checkedHeight(t->left, parent, lo, t->byte, depth + 1);
    int r = checkedHeight(t->right, parent, t->byte, hi, depth + 1);
    if (l < 0 || r < 0 || t->balance != r - l || r - l > 1 || l - r > 1) return -1;
    return 1 + (l > r ? l : r);
}

// ---- The vtable ----

void destroyTernaryMap(GyRuntimeContext* ctx, void* object) noexcept {
    auto* map = static_cast<TernaryTreeMap*>(object);
    releasePool(ctx, &map->pool);
    map->root = nullptr;
    map->spare = nullptr;
    map->spareCount = 0;
    objectDestroy(ctx, object);
}

bool ternaryMapIsEmpty(GyRuntimeContext*, GyStringMap* map) noexcept {
    return asTernary(map)->root == nullptr;
}

// The key's bytes in UTF-8, refused as keys given as bytes are when they hold a zero byte.
// False with the code recorded.
bool utf8Key(GyRuntimeContext* ctx, const GyString* key, KeyBytes* k) noexcept {
    if (!keyBytesIn(ctx, key, codecById(ctx, GY_CODEC_Utf8), k)) return false;
    if (k->length && std::memchr(k->data, 0, k->length)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        releaseKeyBytes(ctx, k);
        return false;
    }
    return true;
}

GyMapEntry* ternaryMapInsert(GyRuntimeContext* ctx, GyStringMap* map, const GyString* key,
                             uint8_t* created) noexcept {
    if (created) *created = 0;
    KeyBytes k;
    if (!utf8Key(ctx, key, &k)) return nullptr;
    bool made = false;
    TernaryNode* e = insertBytes(ctx, asTernary(map), k.data, k.length, &made);
    releaseKeyBytes(ctx, &k);
    if (created) *created = made ? 1 : 0;
    return asEntry(e);
}

bool ternaryMapRemove(GyRuntimeContext* ctx, GyStringMap* map, const GyString* key,
                      uint8_t* removed) noexcept {
    if (removed) *removed = 0;
    KeyBytes k;
    if (!utf8Key(ctx, key, &k)) return false;
    bool gone = removeBytes(asTernary(map), k.data, k.length);
    releaseKeyBytes(ctx, &k);
    if (removed) *removed = gone ? 1 : 0;
    return true;
}

GyMapEntry* ternaryMapFind(GyRuntimeContext* ctx, GyStringMap* map, const GyString* key) noexcept {
    KeyBytes k;
    if (!utf8Key(ctx, key, &k)) return nullptr;
    TernaryNode* e = findBytes(asTernary(map), k.data, k.length);
    releaseKeyBytes(ctx, &k);
    return asEntry(e);
}

// The key's bytes are those of the nodes above the end node, read from the last position up.
GyString* ternaryMapKeyOf(GyRuntimeContext* ctx, GyStringMap*, const GyMapEntry* entry) noexcept {
    if (!entry) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    const TernaryNode* end = fromEntry(entry);
    uint64_t length = 0;
    for (const TernaryNode* p = end->parent; p; p = p->parent) ++length;
    auto* s = static_cast<GyString*>(createObject(ctx, getType(ctx, GY_TYPE_String)));
    if (!s) return nullptr;
    if (length && !reserveBytes(ctx, 1, &s->bytes, length)) {
        deleteString(ctx, s);
        return nullptr;
    }
    uint64_t i = length;
    for (const TernaryNode* p = end->parent; p; p = p->parent) s->bytes.data[--i] = p->byte;
    s->bytes.length = static_cast<uint32_t>(length);
    return s;
}

void ternaryMapSetValue(GyRuntimeContext*, GyStringMap*, GyMapEntry* entry, void* value) noexcept {
    if (entry) fromEntry(entry)->middle.value = value;
}

void* ternaryMapGetValue(GyRuntimeContext*, GyStringMap*, const GyMapEntry* entry) noexcept {
    return entry ? fromEntry(entry)->middle.value : nullptr;
}

int32_t ternaryMapForEach(GyRuntimeContext* ctx, GyStringMap* map, GyMapVisitFn callback,
                          void* user) noexcept {
    return walk(ctx, asTernary(map), callback, user, false, 0);
}

int32_t ternaryMapForEachUntil(GyRuntimeContext* ctx, GyStringMap* map, GyMapVisitFn callback,
                               void* user, int32_t stop) noexcept {
    return walk(ctx, asTernary(map), callback, user, true, stop);
}

// ---- Class methods ----

GyMapEntry* insertKeyBytes(GyRuntimeContext* ctx, GyStringMap* map, const void* bytes,
                           int32_t length, uint8_t* created) noexcept {
    if (created) *created = 0;
    uint32_t n = 0;
    if (!checkKey(ctx, bytes, length, &n)) return nullptr;
    bool made = false;
    TernaryNode* e = insertBytes(ctx, asTernary(map), static_cast<const uint8_t*>(bytes), n, &made);
    if (created) *created = made ? 1 : 0;
    return asEntry(e);
}

GyMapEntry* findKeyBytes(GyRuntimeContext* ctx, GyStringMap* map, const void* bytes,
                         int32_t length) noexcept {
    uint32_t n = 0;
    if (!checkKey(ctx, bytes, length, &n)) return nullptr;
    return asEntry(findBytes(asTernary(map), static_cast<const uint8_t*>(bytes), n));
}

GyMapEntry* findLongestPrefix(GyRuntimeContext* ctx, GyStringMap* map, const void* bytes,
                              int32_t length) noexcept {
    uint32_t n = 0;
    if (!checkKey(ctx, bytes, length, &n)) return nullptr;
    return asEntry(longestPrefix(asTernary(map), static_cast<const uint8_t*>(bytes), n));
}

// Only an end node that its tree still holds is removed: a stale entry answers false.
bool removeEntry(GyRuntimeContext*, GyStringMap* object, GyMapEntry* entry) noexcept {
    if (!entry) return false;
    TernaryTreeMap* map = asTernary(object);
    TernaryNode* end = fromEntry(entry);
    if (end->byte != 0) return false;
    TernaryNode** tree = treeHolding(map, end);
    if (Tree::find(*tree, kEnd) != end) return false;
    TernaryNode* removed = nullptr;
    Tree::remove(tree, kEnd, &removed);
    giveSpare(map, removed);
    return true;
}

// ---- Type ----

bool ternaryMapInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* map = static_cast<TernaryTreeMap*>(object);
    map->root = nullptr;
    map->pool = TernaryNodePool{};
    map->spare = nullptr;
    map->spareCount = 0;
    return true;
}

const GyClassLifecycle kTernaryMapLifecycle{
    .init = ternaryMapInit,
    .copyInit = nullptr,
    .initWithArgs = nullptr,
};

const GyClassInfo kTernaryMapInfo{
    .instanceSize = instanceSize<TernaryTreeMap>,
    .vtable = &kTernaryTreeMapVtable,
    .lifecycle = &kTernaryMapLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool ternaryMapIsConsistent(const TernaryTreeMap* map) noexcept {
    if (checkedHeight(map->root, nullptr, -1, 256, 0) < 0) return false;
    // Each deeper tree is checked when the walk enters it; the walk itself is the one above.
    size_t steps = 0;
    const size_t limit = size_t{map->pool.blocks.count} * TernaryNodePool::kRecordsPerBlock;
    const TernaryNode* node = Tree::first(map->root);
    while (node) {
        if (++steps > limit) return false;
        if (node->byte != 0 && node->middle.next) {
            if (checkedHeight(node->middle.next, node, -1, 256, 0) < 0) return false;
            node = Tree::first(node->middle.next);
            continue;
        }
        for (;;) {
            const TernaryNode* next = Tree::above(*treeHolding(map, node), unsigned{node->byte});
            if (next) {
                node = next;
                break;
            }
            node = node->parent;
            if (!node) break;
        }
    }
    return true;
}

const GyStringMapVtable kTernaryTreeMapVtable{
    .destroy = destroyTernaryMap,
    .getType = typeOf<GY_TYPE_TernaryTreeMap>,
    .isEmpty = ternaryMapIsEmpty,
    .insert = ternaryMapInsert,
    .remove = ternaryMapRemove,
    .find = ternaryMapFind,
    .keyOf = ternaryMapKeyOf,
    .setValue = ternaryMapSetValue,
    .getValue = ternaryMapGetValue,
    .forEach = ternaryMapForEach,
    .forEachUntil = ternaryMapForEachUntil,
};

const GyTernaryTreeMapMethods kTernaryTreeMapMethods{
    .insertKeyBytes = insertKeyBytes,
    .findKeyBytes = findKeyBytes,
    .findLongestPrefix = findLongestPrefix,
    .removeEntry = removeEntry,
};

const GyTypeDescriptorLong kTernaryTreeMapDescriptor = concreteClass(
    {.id = GY_TYPE_TernaryTreeMap, .base = GY_TYPE_StringMap, .version = GY_VERSION(1, 0, 0),
     .info = &kTernaryMapInfo, .methods = &kTernaryTreeMapMethods});

} // namespace gy
