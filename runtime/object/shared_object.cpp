/*
 * Keeps each shared object's lifetime in one 32-bit word, changed by compare-and-swap loops, and
 * caps how many objects hold handles at once. A drop that leaves the whole word at zero destroys
 * the object. The first handle also counts the object in a {limit, count} pair kept in type static
 * data, and losing the last handle uncounts it; strong references leave that pair alone. Objects
 * start at zero, so a reference must be added before a drop has any effect. The tables at the end
 * connect these functions and counters to the type system.
 */
#include "runtime/object/shared_object.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/util/atomic.h"

namespace gy {

namespace {

// Both numbers share one 64-bit value so that a single swap tests the limit and changes the count
// together; the alignment keeps that value on an 8-byte boundary for the atomic access.
struct SharedStatic {
    const void* table;
    alignas(8) uint64_t live; // low word: limit (0 = none), high word: count
};

uint32_t limitOf(uint64_t pair) noexcept { return static_cast<uint32_t>(pair); }
uint32_t countOf(uint64_t pair) noexcept { return static_cast<uint32_t>(pair >> 32); }
// Limit 128 with count 3 gives 0x0000000300000080.
uint64_t makePair(uint32_t limit, uint32_t count) noexcept {
    return static_cast<uint64_t>(limit) | (static_cast<uint64_t>(count) << 32);
}

uint32_t* wordOf(void* object) noexcept { return &static_cast<GySharedObject*>(object)->referenceWord; }

// The first {limit, count} pair up the base chain, or null.
uint64_t* livePair(GyRuntimeContext* ctx, GyType* type) noexcept {
    return typeLiveCounter(ctx, type);
}

// Reads SharedObject's own pair, without the walk up the base chain that livePair relies on.
uint64_t* contextPair(GyRuntimeContext* ctx) noexcept {
    GyType* t = getType(ctx, GY_TYPE_SharedObject);
    return t ? &typeStatic<SharedStatic>(t)->live : nullptr;
}

// Rounded up to a multiple of 16 without wrapping past the largest such u32.
uint32_t roundedLimit(uint32_t value) noexcept {
    // 0xFFFFFFF1 + 15 would wrap to 0, hence the early answer. Otherwise 100 becomes 112, 128
    // stays 128, and 0 stays 0, which lifts the limit.
    if (value > 0xFFFFFFF0u) return 0xFFFFFFF0u;
    return (value + 15u) & ~15u;
}

} // namespace

bool countLiveObject(GyRuntimeContext* ctx, GyType* type) noexcept {
    uint64_t* pair = livePair(ctx, type);
    // A type with no pair in its chain is not limited, so this counts as success.
    if (!pair) return true;
    uint64_t old = atomicLoadRelaxed(pair);
    for (;;) {
        uint32_t limit = limitOf(old), count = countOf(old);
        // Test before counting, so a refusal never shows a transient count to others.
        if ((limit != 0 && count >= limit) || count == UINT32_MAX) return false;
        // A failed swap refreshes old, so the limit is tested again against current numbers. With
        // limit 128, count 127 still succeeds and count 128 is refused.
        if (atomicCas(pair, &old, makePair(limit, count + 1))) return true;
    }
}

void uncountLiveObject(GyRuntimeContext* ctx, GyType* type) noexcept {
    uint64_t* pair = livePair(ctx, type);
    if (!pair) return;
    uint64_t old = atomicLoadRelaxed(pair);
    // Stopping at zero matters: a decrement from 0 would give 0xFFFFFFFF, and countLiveObject
    // would then refuse every new object.
    while (countOf(old) != 0 && !atomicCas(pair, &old, makePair(limitOf(old), countOf(old) - 1))) {
    }
}

bool addHandleRef(GyRuntimeContext* ctx, void* object) noexcept {
    return addHandleRef(ctx, object, nullptr);
}

bool addHandleRef(GyRuntimeContext* ctx, void* object, GyType* type) noexcept {
    uint32_t* word = wordOf(object);
    uint32_t old = atomicLoadRelaxed(word);
    do {
        // A full low half must be refused, because the carry would turn into a strong reference:
        // 0x0001FFFF + 1 is 0x00020000.
        if ((old & 0xFFFFu) == 0xFFFFu) {
            setError(ctx, GY_ERROR_LimitReached);
            return false;
        }
    } while (!atomicCas(word, &old, old + 1));
    // Here old is the word before the swap, so only the step from zero handles to one counts the
    // object. Later handles cost nothing against the limit.
    if ((old & 0xFFFFu) == 0 && !countLiveObject(ctx, type ? type : classOf(ctx, object))) {
        // Take the handle back; the object stays as its creator left it.
        old = atomicLoadRelaxed(word);
        // The swap loop subtracts from the current word, so strong references added or dropped
        // meanwhile are kept.
        while (!atomicCas(word, &old, old - 1)) {
        }
        // countLiveObject reports a refusal only through its result, so the error is recorded
        // here.
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    return true;
}

void dropHandleRef(GyRuntimeContext* ctx, void* object) noexcept {
    uint32_t* word = wordOf(object);
    uint32_t old = atomicLoadRelaxed(word);
    // The class is read while our handle still keeps the object alive: once the swap has
    // taken it, a strong holder may drop the last reference and destroy the object.
    GyType* type = nullptr;
    do {
        if ((old & 0xFFFFu) == 0) return; // no handle to drop
        // Only a drop that may take the last handle needs the class, and one lookup serves all
        // retries.
        if ((old & 0xFFFFu) == 1 && !type) type = classOf(ctx, object);
    } while (!atomicCas(word, &old, old - 1));
    uint32_t now = old - 1;
    // From 0x00010001 the word becomes 0x00010000: the object is uncounted but lives on through
    // its strong reference. From 0x00000001 it becomes 0, so it is uncounted and then destroyed.
    // In both cases the low half was 1, so type has been set.
    if ((now & 0xFFFFu) == 0) uncountLiveObject(ctx, type);
    if (now == 0) destroyObjectOfClass(ctx, object, type);
}

void withdrawHandleRef(GyRuntimeContext* ctx, void* object) noexcept {
    uint32_t* word = wordOf(object);
    uint32_t old = atomicLoadRelaxed(word);
    GyType* type = nullptr;
    do {
        if ((old & 0xFFFFu) == 0) return;
        if ((old & 0xFFFFu) == 1 && !type) type = classOf(ctx, object);
    } while (!atomicCas(word, &old, old - 1));
    // Undoes the count made when the first handle was added, using the class read before the swap.
    if (((old - 1) & 0xFFFFu) == 0) uncountLiveObject(ctx, type);
}

bool addStrongRef(GyRuntimeContext* ctx, void* object) noexcept {
    uint32_t* word = wordOf(object);
    uint32_t old = atomicLoadRelaxed(word);
    do {
        // At 0xFFFF another 0x10000 would overflow the word and reset the strong count to zero
        // while holders remain.
        if ((old >> 16) == 0xFFFFu) {
            setError(ctx, GY_ERROR_LimitReached);
            return false;
        }
    } while (!atomicCas(word, &old, old + 0x10000u));
    return true;
}

void dropStrongRef(GyRuntimeContext* ctx, void* object) noexcept {
    uint32_t* word = wordOf(object);
    uint32_t old = atomicLoadRelaxed(word);
    do {
        // Without this test the subtraction would borrow: 0x00000001 would become 0xFFFF0001.
        if ((old >> 16) == 0) return;
    } while (!atomicCas(word, &old, old - 0x10000u));
    // Remaining handles keep the object alive: 0x00010002 becomes 2 and nothing is destroyed, and
    // the last dropHandleRef does it later. Only 0x00010000 ends here at zero.
    if (old - 0x10000u == 0) destroyObject(ctx, object);
}

void withdrawStrongRef(GyRuntimeContext*, void* object) noexcept {
    uint32_t* word = wordOf(object);
    uint32_t old = atomicLoadRelaxed(word);
    do {
        if ((old >> 16) == 0) return;
    } while (!atomicCas(word, &old, old - 0x10000u));
}

void* acquire(GyRuntimeContext* ctx, void* object) noexcept {
    if (!object || !addStrongRef(ctx, object)) return nullptr;
    return object;
}

// After a null answer the caller's pointer must not be used again, since the object has been
// destroyed.
void* adopt(GyRuntimeContext* ctx, void* object) noexcept {
    if (!object) return nullptr;
    if (!addStrongRef(ctx, object)) {
        destroyObject(ctx, object);
        return nullptr;
    }
    return object;
}

void release(GyRuntimeContext* ctx, void* object) noexcept {
    if (object) dropStrongRef(ctx, object);
}

// One load yields both halves, so the two counts taken from a single result belong to the same
// moment.
uint32_t referenceWordOf(GyRuntimeContext*, void* object) noexcept { return atomicLoad(wordOf(object)); }

bool sharedObjectInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    *wordOf(object) = 0;
    return true;
}
// The source's holders will never drop references on the copy, so a count carried over from it
// could not return to zero.
bool sharedObjectCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    if (!objectCopyInit(ctx, object, source)) return false;
    *wordOf(object) = 0;
    return true;
}
void sharedObjectDestroy(GyRuntimeContext* ctx, void* object) noexcept { objectDestroy(ctx, object); }

bool isSharedObject(GyRuntimeContext* ctx, void* object) noexcept {
    return object && isSharedClass(ctx, classOf(ctx, object));
}

// Answers 0 both when no limit is set and when the type is unavailable.
uint32_t liveObjectLimit(GyRuntimeContext* ctx) noexcept {
    uint64_t* pair = contextPair(ctx);
    return pair ? limitOf(atomicLoad(pair)) : 0;
}
uint32_t liveObjectCount(GyRuntimeContext* ctx) noexcept {
    uint64_t* pair = contextPair(ctx);
    return pair ? countOf(atomicLoad(pair)) : 0;
}
bool setLiveObjectLimit(GyRuntimeContext* ctx, const uint32_t* value) noexcept {
    uint64_t* pair = contextPair(ctx);
    if (!pair) return false;
    uint32_t limit = roundedLimit(value ? *value : kDefaultLiveObjectLimit);
    uint64_t old = atomicLoadRelaxed(pair);
    // Carries the current count over on each try and stops without writing if the limit already
    // matches. A limit below the count is accepted: existing objects stay, and new ones are
    // refused until the count falls beneath it.
    while (limitOf(old) != limit && !atomicCas(pair, &old, makePair(limit, countOf(old)))) {
    }
    return true;
}

const GyReferenceServices kReferenceServices{
    .addHandleRef = addHandleRef,
    .dropHandleRef = dropHandleRef,
    .addStrongRef = addStrongRef,
    .dropStrongRef = dropStrongRef,
    .acquire = acquire,
    .adopt = adopt,
    .release = release,
    .referenceWordOf = referenceWordOf,
};

namespace {

// For a word of 0x00020003 this gives 3, and getStrongCount gives 2.
bool getHandleCount(GyRuntimeContext* ctx, void* target, void* value) noexcept {
    *static_cast<uint32_t*>(value) = referenceWordOf(ctx, target) & 0xFFFFu;
    return true;
}
bool getStrongCount(GyRuntimeContext* ctx, void* target, void* value) noexcept {
    *static_cast<uint32_t*>(value) = referenceWordOf(ctx, target) >> 16;
    return true;
}
// Fails without writing to the value.
bool getMemoryUsed(GyRuntimeContext* ctx, void*, void*) noexcept {
    setError(ctx, GY_ERROR_NotImplemented);
    return false;
}
const GyPropertyRecord kSharedProperties[] = {
    {.id = 0x40000, .size = 4, .get = getHandleCount, .set = nullptr, .settableWhileShared = 0},
    {.id = 0x40001, .size = 4, .get = getStrongCount, .set = nullptr, .settableWhileShared = 0},
    {.id = 0x40002, .size = 4, .get = getMemoryUsed, .set = nullptr, .settableWhileShared = 0},
};

// Type properties: the getter and setter receive the type handle as target.
bool getLimit(GyRuntimeContext*, void* target, void* value) noexcept {
    *static_cast<uint32_t*>(value) = limitOf(atomicLoad(&static_cast<SharedStatic*>(target)->live));
    return true;
}
// Ignores the target and goes through the context's pair; a null value passes through and restores
// the default.
bool setLimit(GyRuntimeContext* ctx, void*, const void* value) noexcept {
    return setLiveObjectLimit(ctx, static_cast<const uint32_t*>(value));
}
bool getCount(GyRuntimeContext*, void* target, void* value) noexcept {
    *static_cast<uint32_t*>(value) = countOf(atomicLoad(&static_cast<SharedStatic*>(target)->live));
    return true;
}
const GyPropertyRecord kTypeProperties[] = {
    {.id = 0, .size = 4, .get = getLimit, .set = setLimit, .settableWhileShared = 1},
    {.id = 1, .size = 4, .get = getCount, .set = nullptr, .settableWhileShared = 1},
};
const GyPropertyRecord* sharedTypeProperty(GyRuntimeContext*, GyType*, uint32_t id) noexcept {
    // The 2 is the number of records in kTypeProperties and must change with that table.
    return findPropertyRecord(kTypeProperties, 2, id);
}

bool sharedTypeInit(GyRuntimeContext*, GyType* type) noexcept {
    // Sets the starting pair, 0x80 with the default limit of 128: nothing counted yet.
    typeStatic<SharedStatic>(type)->live = makePair(kDefaultLiveObjectLimit, 0);
    return true;
}
uint64_t* sharedLiveCounter(GyRuntimeContext*, GyType* type) noexcept {
    return &typeStatic<SharedStatic>(type)->live;
}

const GyObjectVtable kSharedVtable{
    .destroy = sharedObjectDestroy,
    .getType = typeOf<GY_TYPE_SharedObject>,
};
// Copying is not offered at this level; a subclass that supports it chains to
// sharedObjectCopyInit.
const GyClassLifecycle kSharedLifecycle{
    .init = sharedObjectInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kSharedInfo{
    .instanceSize = instanceSize<GySharedObject>,
    .vtable = &kSharedVtable,
    .lifecycle = &kSharedLifecycle,
    .queryInterface = {nullptr},
    .findProperty = findOwnProperty<kSharedProperties>,
    .instanceTypeId = nullptr,
};
const GyTypeAllocator kSharedAllocator{
    .allocBlock = nullptr, .freeBlock = nullptr, .liveCounter = sharedLiveCounter};
// The data size has to come from the same struct that typeStatic reads, or the counter would lie
// outside the type's storage.
const GyTypeHooks kSharedHooks{
    .dataSize = typeDataSize<SharedStatic>,
    .init = sharedTypeInit,
    .fini = nullptr,
    .findTypeProperty = sharedTypeProperty,
    .allocator = &kSharedAllocator,
};

} // namespace

const GyTypeDescriptorLong kSharedObjectDescriptor = abstractClass(
    {.id = GY_TYPE_SharedObject, .base = GY_TYPE_Object, .version = GY_VERSION(1, 0, 1),
     .info = &kSharedInfo, .methods = &kReferenceServices, .hooks = &kSharedHooks});

} // namespace gy
