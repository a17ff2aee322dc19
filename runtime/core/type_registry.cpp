/*
 * Keeps a context's types in a sparse table keyed by type id, initialises them on first use and
 * creates and frees their instances. Registration stores only a record pointing at the descriptor;
 * getType later brings up the base and dependencies, runs the init hook and publishes the handle
 * that lies behind the record. Reference counts tie the records together: a registration holds
 * one, and so does an initialised type on its base and on each applicable dependency, so teardown
 * runs from dependents to what they depend on. Object creation goes from a handle to its class
 * info, takes a block from the nearest allocator on the base chain or from the context, then runs
 * the class's initialiser. Initialisation is serialised by the context lock, while the record's
 * state is tested without it.
 */
#include "runtime/core/type_registry.h"

#include <cstddef>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/util/atomic.h"
#include "runtime/util/lock_guard.h"

namespace gy {

namespace {

// A record moves from registered through initialising to initialised, and falls back to registered
// when initialisation fails, so that a later request tries again.
enum : uint8_t { kRegistered = 0, kInitialising = 1, kInitialised = 2 };

struct TypeRecord {
    // Borrowed, not copied: the descriptor must stay valid for as long as the type is registered.
    const GyTypeDescriptor* core;
    const GyTypeDescriptorHeader* header; // null for a short-form descriptor
    uint8_t state;                         // read with acquire outside the context lock
    bool shared;                           // SharedObject or a subclass of it
    // One for the registration plus one for each initialised type that has this one as base or
    // applicable dependency. A type registered and used by two initialised subclasses stands at 3.
    uint16_t refCount;
    // Facts of the base chain, fixed when the type initialises (its bases are initialised and
    // held by then, so they cannot change): the nearest record, itself included, whose
    // allocator hooks give blocks, and the live-object counter of the nearest that keeps one.
    TypeRecord* blockOwner;
    uint64_t* liveCounter;
};
// The type handle follows the record head, aligned for any type-static data.
constexpr size_t kHandleOffset = (sizeof(TypeRecord) + 15) & ~size_t{15};

// Record head and handle share one allocation. With 8-byte pointers the head takes 40 bytes, which
// rounds up to 48, so the handle starts 48 bytes in.
GyType* handleOf(TypeRecord* r) noexcept {
    return reinterpret_cast<GyType*>(reinterpret_cast<char*>(r) + kHandleOffset);
}
// Plain pointer arithmetic without a check: the argument must be a non-null handle that came from
// handleOf.
TypeRecord* recordOf(GyType* type) noexcept {
    return reinterpret_cast<TypeRecord*>(reinterpret_cast<char*>(type) - kHandleOffset);
}

// Three-level radix table. Missing levels point at shared read-only sentinels, so a lookup
// walks three levels without testing.
struct Level3 {
    TypeRecord* entries[16];
};
struct Level2 {
    const Level3* entries[16];
};
struct Level1 {
    const Level2* entries[64];
};

// The sentinels are const and shared by all contexts. Code that writes to a level must first
// compare its address with the sentinel, and only then cast the const away.
const Level3 kEmptyLevel3{};
constexpr Level2 makeEmptyLevel2() {
    Level2 l{};
    for (auto& e : l.entries) e = &kEmptyLevel3;
    return l;
}
const Level2 kEmptyLevel2 = makeEmptyLevel2();

// The cast turns a negative id such as -1 into a huge unsigned number, so one comparison rejects
// both ends of the range.
bool validId(int32_t id) noexcept { return static_cast<uint32_t>(id) < GY_TYPE_ID_LIMIT; }

// Bits 8 to 13 of the id choose the level 2 table, bits 4 to 7 the level 3 table and bits 0 to 3
// the entry: 0x123 goes through 1, 2 and 3. Only the root needs a null test, as it is absent
// before the first registration and after the last removal.
TypeRecord* lookup(GyRuntimeContext* ctx, int32_t id) noexcept {
    if (!validId(id)) return nullptr;
    auto* root = static_cast<const Level1*>(typeTableOf(ctx));
    if (!root) return nullptr;
    return root->entries[(id >> 8) & 63]->entries[(id >> 4) & 15]->entries[id & 15];
}


bool isClass(const GyTypeDescriptor* core) noexcept {
    return (core->category & GY_CATEGORY_CLASS_BIT) != 0;
}
// The hooks sit in a different descriptor word for classes and internal interfaces. A public
// interface has none, and its words must not be read as hooks.
const GyTypeHooks* hooksOf(const GyTypeDescriptor* core) noexcept {
    if (isClass(core)) return static_cast<const GyTypeHooks*>(core->c);
    if (core->category == GY_CATEGORY_InternalInterface)
        return static_cast<const GyTypeHooks*>(core->b);
    return nullptr;
}
const void* tableOf(const GyTypeDescriptor* core) noexcept {
    return isClass(core) ? core->b : core->a;
}
// In an interface the same word holds the function table, hence the category test before the cast.
const GyClassInfo* classInfoOf(const GyTypeDescriptor* core) noexcept {
    return isClass(core) ? static_cast<const GyClassInfo*>(core->a) : nullptr;
}

// Whether a dependency entry counts for a type: not its base, not newer than the type.
bool dependencyApplies(const TypeRecord* r, const GyTypeDependency* d) noexcept {
    // The base is left out because it is counted by itself; listing it as a dependency too would
    // take and release two references. An entry that asks for 1.2.0 does not count for a type at
    // 1.0.0.
    return d->typeId != r->core->baseTypeId && d->version <= r->core->version;
}

// Does not check for overflow; initRecord refuses a record already at UINT16_MAX before it gets
// here.
void raise(TypeRecord* r) noexcept { ++r->refCount; }

void releaseRecord(GyRuntimeContext* ctx, int32_t id) noexcept;

// Frees the record of id and collapses table levels that became empty.
void removeRecord(GyRuntimeContext* ctx, int32_t id) noexcept {
    // The caller must know that the record exists. Its path then consists of allocated levels,
    // never of sentinels, which is what permits the const casts below.
    auto* root = static_cast<Level1*>(typeTableOf(ctx));
    auto* l2 = const_cast<Level2*>(root->entries[(id >> 8) & 63]);
    auto* l3 = const_cast<Level3*>(l2->entries[(id >> 4) & 15]);
    TypeRecord* r = l3->entries[id & 15];
    l3->entries[id & 15] = nullptr;
    contextFree(ctx, r);
    for (TypeRecord* e : l3->entries)
        if (e) return;
    contextFree(ctx, l3);
    // The sentinel goes back into the parent so that lookup can keep walking without tests.
    l2->entries[(id >> 4) & 15] = &kEmptyLevel3;
    for (const Level3* e : l2->entries)
        if (e != &kEmptyLevel3) return;
    contextFree(ctx, l2);
    root->entries[(id >> 8) & 63] = &kEmptyLevel2;
    for (const Level2* e : root->entries)
        if (e != &kEmptyLevel2) return;
    contextFree(ctx, root);
    // A null root is also what ends the sweep in unregisterType.
    typeTableOf(ctx) = nullptr;
}

// Tables left without records (a registration that failed half-way) are freed here.
void freeEmptyLevels(GyRuntimeContext* ctx) noexcept {
    // Needs a non-null root. The loops bind references to the slots, so a freed level is replaced
    // by its sentinel in place.
    auto* root = static_cast<Level1*>(typeTableOf(ctx));
    bool rootEmpty = true;
    for (auto& e2 : root->entries) {
        if (e2 == &kEmptyLevel2) continue;
        auto* l2 = const_cast<Level2*>(e2);
        bool l2Empty = true;
        for (auto& e3 : l2->entries) {
            if (e3 == &kEmptyLevel3) continue;
            bool l3Empty = true;
            for (TypeRecord* r : e3->entries) l3Empty = l3Empty && !r;
            if (l3Empty) {
                contextFree(ctx, const_cast<Level3*>(e3));
                e3 = &kEmptyLevel3;
            } else {
                l2Empty = false;
            }
        }
        if (l2Empty) {
            contextFree(ctx, l2);
            e2 = &kEmptyLevel2;
        } else {
            rootEmpty = false;
        }
    }
    if (rootEmpty) {
        contextFree(ctx, root);
        typeTableOf(ctx) = nullptr;
    }
}

void releaseRecord(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    if (!r) return;
    // Other holders remain, so the type stays registered and, if it was initialised, keeps
    // working.
    if (--r->refCount > 0) return;
    // Only an initialised record has run its init hook and holds references; one that was merely
    // registered has nothing to give back.
    if (r->state == kInitialised) {
        // The finaliser runs first, while the base and the dependencies are still held and may be
        // used by it.
        if (const GyTypeHooks* hooks = hooksOf(r->core); hooks && hooks->fini)
            hooks->fini(ctx, handleOf(r));
        if (r->core->baseTypeId != -1) releaseRecord(ctx, r->core->baseTypeId);
        if (r->header)
            for (const GyTypeDependency* d = r->core->dependencies; d; d = d->next)
                if (dependencyApplies(r, d)) releaseRecord(ctx, d->typeId);
    }
    // Comes last because the releases above still read this record. Its entry also keeps the
    // levels it lies in from being collapsed when a released neighbour is removed.
    removeRecord(ctx, id);
}

// Visits the types a record holds references on once initialised: its base, then (long form)
// each applicable dependency in list order; stops when fn answers false.
template <typename Fn> bool forEachHeldType(const TypeRecord* r, Fn&& fn) noexcept {
    if (r->core->baseTypeId != -1 && !fn(r->core->baseTypeId)) return false;
    // Version and dependencies belong to the long form, so they are read only when there is a
    // header.
    if (r->header)
        for (const GyTypeDependency* d = r->core->dependencies; d; d = d->next)
            if (dependencyApplies(r, d) && !fn(d->typeId)) return false;
    return true;
}

// The base is initialised before r, so its facts are final and r's follow from them.
// A counter lives in its owner's type-static data, which stays put while r holds the chain.
void fixChainFacts(GyRuntimeContext* ctx, TypeRecord* r) noexcept {
    // Called after the init hook, so a liveCounter hook may return an address inside type-static
    // data that the hook has set up.
    const TypeRecord* base = r->core->baseTypeId != -1 ? lookup(ctx, r->core->baseTypeId) : nullptr;
    const GyTypeHooks* hooks = hooksOf(r->core);
    const GyTypeAllocator* allocator = hooks ? hooks->allocator : nullptr;
    r->shared = r->core->typeId == GY_TYPE_SharedObject || (base && base->shared);
    // Block owner and counter are inherited separately: a class whose allocator entry supplies
    // just a counter still takes its blocks from the base's owner. If only A in the chain C, B, A
    // has allocBlock, all three records name A.
    r->blockOwner = allocator && allocator->allocBlock ? r : base ? base->blockOwner : nullptr;
    r->liveCounter = allocator && allocator->liveCounter ? allocator->liveCounter(ctx, handleOf(r))
                     : base                              ? base->liveCounter
                                                         : nullptr;
}

// Lazy initialisation, under the context lock. A base or dependency that cannot be
// initialised fails the dependent too: nothing is left initialised over a broken base, and
// the references taken so far are given back, so a retry does not pile them up. The state is
// stored atomically because readers test it without the lock.
bool initRecord(GyRuntimeContext* ctx, TypeRecord* r) noexcept {
    if (r->state == kInitialised) return true;
    if (r->state == kInitialising) return false; // a cycle of bases or dependencies
    // Set before the walk, so that a chain leading back to this record meets the initialising
    // state and fails instead of recursing without end.
    atomicStore(&r->state, static_cast<uint8_t>(kInitialising));
    // Counts the references actually taken, so that a failure gives back those and no more.
    uint32_t taken = 0;
    bool ok = forEachHeldType(r, [&](int32_t id) noexcept {
        TypeRecord* other = lookup(ctx, id);
        // The limit is tested before the count is raised, since a 16-bit count would wrap to 0.
        // The reference is taken only after the other type is up, so a type that failed has none
        // to return.
        if (!other || other->refCount == UINT16_MAX || !initRecord(ctx, other)) return false;
        raise(other);
        ++taken;
        return true;
    });
    const GyTypeDescriptor* core = r->core;
    // The handle's first word is filled before the init hook runs, so the hook finds the operation
    // table in place.
    if (ok) {
        *reinterpret_cast<const void**>(handleOf(r)) = tableOf(core);
        const GyTypeHooks* hooks = hooksOf(core);
        if (hooks && hooks->init && !hooks->init(ctx, handleOf(r))) ok = false;
    }
    // The facts must be complete before the state says initialised, because readers that see that
    // state use them without the lock.
    if (ok) fixChainFacts(ctx, r);
    if (!ok) {
        // The same walk reaches the same records in the same order; each still holds its
        // registration, so none reaches 0 here.
        forEachHeldType(r, [&](int32_t id) noexcept {
            // If the base was taken and the first dependency failed, taken is 1: the base is given
            // back and the walk stops at the dependency.
            if (taken == 0) return false;
            --taken;
            --lookup(ctx, id)->refCount;
            return true;
        });
        // Back to registered, not left as initialising, which a later attempt would mistake for a
        // cycle.
        atomicStore(&r->state, static_cast<uint8_t>(kRegistered));
        return false;
    }
    atomicStore(&r->state, static_cast<uint8_t>(kInitialised));
    return true;
}

// The first test spares initialised types the lock. Two threads may both get past it; initRecord
// tests again under the lock, so the second finds the work done.
bool ensureInitialised(GyRuntimeContext* ctx, TypeRecord* r) noexcept {
    if (atomicLoad(&r->state) == kInitialised) return true;
    LockGuard lock(ctx, contextLock(ctx));
    return initRecord(ctx, r);
}

bool initialised(const TypeRecord* r) noexcept { return atomicLoad(&r->state) == kInitialised; }

// The record of the nearest class on r's chain whose hooks have an allocator entry, or null.
// A type that has not initialised (only reachable as a base handle of another such type) has
// no facts yet and is walked.
TypeRecord* allocatorOwner(GyRuntimeContext* ctx, TypeRecord* r) noexcept {
    if (initialised(r)) return r->blockOwner;
    GyType* owner = findInBaseChain(ctx, handleOf(r), [](GyType* t) noexcept {
        const GyTypeHooks* hooks = hooksOf(recordOf(t)->core);
        return hooks && hooks->allocator && hooks->allocator->allocBlock;
    });
    return owner ? recordOf(owner) : nullptr;
}

} // namespace

// Every failure leaves a code, so that whoever registers a list (an engine, a component) can
// report why: InvalidArgument for a null descriptor or an id out of range, else OutOfMemory.
bool registerType(GyRuntimeContext* ctx, const void* descriptor) noexcept {
    // Neither initialises the type nor looks for its base or dependencies, so these may be
    // registered later, as long as they are there at first use.
    if (!descriptor) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const GyTypeDescriptor* core = descriptorCore(descriptor);
    int32_t id = core->typeId;
    if (!validId(id)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    auto* root = static_cast<Level1*>(typeTableOf(ctx));
    if (!root) {
        root = static_cast<Level1*>(contextAlloc(ctx, 1, sizeof(Level1)));
        if (!root) return false;
        // The sentinels go in before the root is published, as lookup follows each entry without a
        // null test.
        for (auto& e : root->entries) e = &kEmptyLevel2;
        typeTableOf(ctx) = root;
    }
    // A reference to the slot in the root, so the assignment below links the new level. If a later
    // allocation fails the level stays linked but empty, and freeEmptyLevels collects it.
    const Level2*& slot2 = root->entries[(id >> 8) & 63];
    if (slot2 == &kEmptyLevel2) {
        auto* l2 = static_cast<Level2*>(contextAlloc(ctx, 1, sizeof(Level2)));
        if (!l2) return false;
        for (auto& e : l2->entries) e = &kEmptyLevel3;
        slot2 = l2;
    }
    auto* l2 = const_cast<Level2*>(slot2);
    const Level3*& slot3 = l2->entries[(id >> 4) & 15];
    if (slot3 == &kEmptyLevel3) {
        // Zeroed, because at this level null marks a free entry and there is no sentinel.
        auto* l3 = static_cast<Level3*>(contextAllocZeroed(ctx, 1, sizeof(Level3)));
        if (!l3) return false;
        slot3 = l3;
    }
    auto* l3 = const_cast<Level3*>(slot3);
    // A repeated registration succeeds without adding a reference, so one unregistration undoes
    // them both.
    if (l3->entries[id & 15]) return true; // the first registration stays in force
    // A handle has room for at least its table word: with 8-byte pointers a declared size of 4
    // becomes 8, while 40 stays 40. The hook is asked now, before the type's init hook has run.
    size_t handleSize = sizeof(void*);
    if (const GyTypeHooks* hooks = hooksOf(core); hooks && hooks->dataSize) {
        size_t declared = hooks->dataSize(ctx);
        if (declared > handleSize) handleSize = declared;
    }
    auto* r = static_cast<TypeRecord*>(contextAllocZeroed(ctx, 1, kHandleOffset + handleSize));
    if (!r) return false;
    r->core = core;
    r->header = descriptorHeader(descriptor);
    r->state = kRegistered;
    // The registration's own reference, dropped by unregisterType.
    r->refCount = 1;
    l3->entries[id & 15] = r;
    return true;
}

void unregisterType(GyRuntimeContext* ctx, const void* descriptor) noexcept {
    // A null descriptor means all types. Otherwise only the id matters, and the type lives on if
    // initialised dependents still hold it.
    if (descriptor) {
        releaseRecord(ctx, descriptorCore(descriptor)->typeId);
        return;
    }
    // Sweep in ascending id order until nothing is left; a type others depend on outlives
    // them because every sweep drops just one reference of each record.
    while (typeTableOf(ctx)) {
        bool released = false;
        // Take base 10 with initialised subclass 20: the sweep lowers 10 from 2 to 1, then 20 to
        // 0, whose teardown finalises 20 before it releases 10. The root is tested at each step
        // since a release may free it.
        for (int32_t id = 0; id < GY_TYPE_ID_LIMIT && typeTableOf(ctx);) {
            // The levels are fetched anew for each id, because the previous release may have freed
            // them.
            auto* root = static_cast<const Level1*>(typeTableOf(ctx));
            const Level2* l2 = root->entries[(id >> 8) & 63];
            if (l2 == &kEmptyLevel2) {
                // Jumps to the next level 2 block: from 0x123 to 0x200.
                id = (id | 0xFF) + 1;
                continue;
            }
            const Level3* l3 = l2->entries[(id >> 4) & 15];
            if (l3 == &kEmptyLevel3) {
                // Jumps to the next group of 16: from 0x123 to 0x130.
                id = (id | 0xF) + 1;
                continue;
            }
            if (l3->entries[id & 15]) {
                releaseRecord(ctx, id);
                released = true;
            }
            ++id;
        }
        // A sweep that met no record although a root exists has found only empty levels. Freeing
        // them clears the root, without which the outer loop would not end.
        if (!released && typeTableOf(ctx)) freeEmptyLevels(ctx);
    }
}

// May run init hooks, of this type and of those it needs, on the first call. An id that is not
// registered gives null without the lock being taken.
GyType* getType(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    if (!r) return nullptr;
    return ensureInitialised(ctx, r) ? handleOf(r) : nullptr;
}

// This and the three lookups by id that follow read the descriptor only and leave the type
// uninitialised.
const GyTypeDescriptor* descriptorOf(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    return r ? r->core : nullptr;
}

const GyClassLifecycle* lifecycleOf(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    const GyClassInfo* info = r ? classInfoOf(r->core) : nullptr;
    return info ? info->lifecycle : nullptr;
}

const void* vtableOf(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    const GyClassInfo* info = r ? classInfoOf(r->core) : nullptr;
    return info ? info->vtable : nullptr;
}

const void* methodsOf(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    return r ? tableOf(r->core) : nullptr;
}

// Initialises the type, unlike the lookups above. With no object to pass, an extended query
// function receives null for it.
const void* queryInterfaceOf(GyRuntimeContext* ctx, int32_t typeId, int32_t interfaceId) noexcept {
    GyType* type = getType(ctx, typeId);
    if (!type) return nullptr;
    return queryTypeInterface(ctx, type, interfaceId, nullptr, nullptr);
}

const GyTypeDescriptor* typeDescriptor(GyRuntimeContext*, GyType* type) noexcept {
    return type ? recordOf(type)->core : nullptr;
}
const GyClassLifecycle* typeLifecycle(GyRuntimeContext*, GyType* type) noexcept {
    const GyClassInfo* info = type ? classInfoOf(recordOf(type)->core) : nullptr;
    return info ? info->lifecycle : nullptr;
}
const void* typeVtable(GyRuntimeContext*, GyType* type) noexcept {
    const GyClassInfo* info = type ? classInfoOf(recordOf(type)->core) : nullptr;
    return info ? info->vtable : nullptr;
}
const void* typeMethods(GyRuntimeContext*, GyType* type) noexcept {
    return type ? tableOf(recordOf(type)->core) : nullptr;
}

const void* queryTypeInterface(GyRuntimeContext* ctx, GyType* type, int32_t interfaceId,
                               void* object, void** implementer) noexcept {
    if (!type) return nullptr;
    // Gives an extended query function somewhere to write when the caller does not ask for the
    // implementer. The plain form never touches that pointer, so the caller's variable then keeps
    // its earlier value.
    void* scratch = object;
    if (!implementer) implementer = &scratch;
    const void* table = nullptr;
    findInBaseChain(ctx, type, [&](GyType* t) noexcept {
        const TypeRecord* r = recordOf(t);
        const GyClassInfo* info = classInfoOf(r->core);
        if (!info || !info->queryInterface.plain) return false;
        // The flag is read from the header of the class being visited, so one chain may mix both
        // forms. A null answer moves the search on to the next base.
        table = (r->header && (r->header->flags & GY_DESCRIPTOR_FLAG_EXTENDED_QUERY))
                    ? info->queryInterface.extended(ctx, interfaceId, object, implementer)
                    : info->queryInterface.plain(ctx, interfaceId);
        return table != nullptr;
    });
    return table;
}

const GyClassInfo* typeClassInfo(GyRuntimeContext*, GyType* type) noexcept {
    return type ? classInfoOf(recordOf(type)->core) : nullptr;
}

const GyTypeHooks* typeHooks(GyRuntimeContext*, GyType* type) noexcept {
    return type ? hooksOf(recordOf(type)->core) : nullptr;
}

// Does not initialise the base. Its handle may therefore be one that is not ready yet, if the
// given type is not initialised itself.
GyType* baseType(GyRuntimeContext* ctx, GyType* type) noexcept {
    if (!type) return nullptr;
    int32_t base = recordOf(type)->core->baseTypeId;
    if (base == -1) return nullptr;
    TypeRecord* r = lookup(ctx, base);
    return r ? handleOf(r) : nullptr;
}

bool isSharedClass(GyRuntimeContext* ctx, GyType* type) noexcept {
    if (!type) return false;
    // The stored fact holds only once the type is initialised. Handles can arrive earlier, for
    // example from enumerateImplementers, which queries a type before bringing it up.
    if (initialised(recordOf(type))) return recordOf(type)->shared;
    GyType* shared = getType(ctx, GY_TYPE_SharedObject);
    return shared && isSubtype(ctx, type, shared);
}

uint64_t* typeLiveCounter(GyRuntimeContext* ctx, GyType* type) noexcept {
    if (!type) return nullptr;
    if (initialised(recordOf(type))) return recordOf(type)->liveCounter;
    const GyTypeAllocator* allocator = nullptr;
    // The search leaves the matching class's allocator in the captured variable. After a search
    // without a match it may hold another class's, so the owner is tested first.
    GyType* owner = findInBaseChain(ctx, type, [&](GyType* t) noexcept {
        const GyTypeHooks* hooks = hooksOf(recordOf(t)->core);
        allocator = hooks ? hooks->allocator : nullptr;
        return allocator && allocator->liveCounter;
    });
    return owner ? allocator->liveCounter(ctx, owner) : nullptr;
}

bool isSubtype(GyRuntimeContext* ctx, GyType* type, GyType* other) noexcept {
    if (!type || !other) return false;
    // Comparing addresses is enough, since a context has one handle for each registered id.
    auto isOther = [other](GyType* t) noexcept { return t == other; };
    return findInBaseChain(ctx, type, isOther) != nullptr;
}

// Returns a block on which no initialiser has run. Unsuitable types give null without an error
// code from here; creatableLifecycle is what reports the reason.
void* allocateInstance(GyRuntimeContext* ctx, GyType* type) noexcept {
    if (!type) return nullptr;
    TypeRecord* r = recordOf(type);
    if (r->core->category != GY_CATEGORY_ConcreteClass) return nullptr;
    const GyClassInfo* info = classInfoOf(r->core);
    if (!info || !info->instanceSize) return nullptr;
    uint32_t size = info->instanceSize(ctx);
    // The first word has to hold the vtable pointer, so a class that declares 0 bytes still gets
    // one pointer's worth.
    if (size < sizeof(void*)) size = sizeof(void*);
    void* block;
    // The allocator hook receives the handle of the class that owns it, which may be a base, while
    // the size is that of the class being created.
    if (TypeRecord* owner = allocatorOwner(ctx, r))
        block = hooksOf(owner->core)->allocator->allocBlock(ctx, handleOf(owner), size);
    else
        block = contextAlloc(ctx, size, 1);
    if (block) *static_cast<const void**>(block) = info->vtable;
    return block;
}

void freeInstance(GyRuntimeContext* ctx, void* object) noexcept {
    // The class is determined before the block is released. No destructor runs here; that is
    // destroyObject's part.
    if (object) freeInstanceOfClass(ctx, object, classOf(ctx, object));
}

void freeInstanceOfClass(GyRuntimeContext* ctx, void* object, GyType* type) noexcept {
    // Uses the same owner search as allocateInstance, so a block returns to the allocator it came
    // from. Without a class, or without a freeBlock hook, it goes to the context.
    TypeRecord* owner = type ? allocatorOwner(ctx, recordOf(type)) : nullptr;
    const GyTypeAllocator* allocator = owner ? hooksOf(owner->core)->allocator : nullptr;
    if (allocator && allocator->freeBlock)
        allocator->freeBlock(ctx, handleOf(owner), object);
    else
        contextFree(ctx, object);
}

const GyClassLifecycle* creatableLifecycle(GyRuntimeContext* ctx, GyType* type,
                                           InitForm form) noexcept {
    if (!type) {
        setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    const GyTypeDescriptor* core = recordOf(type)->core;
    if (core->category != GY_CATEGORY_ConcreteClass) {
        setError(ctx, GY_ERROR_NotConcreteClass);
        return nullptr;
    }
    const GyClassInfo* info = classInfoOf(core);
    // A class without an instance size cannot be allocated, so it is treated like one without a
    // lifecycle.
    const GyClassLifecycle* life = info && info->instanceSize ? info->lifecycle : nullptr;
    // Plain and WithArgs each demand their own initialiser; the remaining form is content with
    // either.
    bool hasForm = life && (form == InitForm::Plain      ? life->init != nullptr
                            : form == InitForm::WithArgs ? life->initWithArgs != nullptr
                                                         : life->init || life->initWithArgs);
    if (!hasForm) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return nullptr;
    }
    return life;
}

GyType* creatableType(GyRuntimeContext* ctx, int32_t id, InitForm form) noexcept {
    // Looks at the descriptor first, so that an unknown id or an abstract class is refused without
    // initialising anything.
    const GyTypeDescriptor* d = descriptorOf(ctx, id);
    if (!d) {
        setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    if (d->category != GY_CATEGORY_ConcreteClass) {
        setError(ctx, GY_ERROR_NotConcreteClass);
        return nullptr;
    }
    GyType* type = getType(ctx, id);
    if (!type) {
        // A code that is already recorded is kept, as it may tell more about why initialisation
        // failed; NoSuchType only fills the gap.
        if (!getError(ctx)) setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    return creatableLifecycle(ctx, type, form) ? type : nullptr;
}

void* createObject(GyRuntimeContext* ctx, GyType* type) noexcept {
    const GyClassLifecycle* lifecycle = creatableLifecycle(ctx, type, InitForm::Plain);
    if (!lifecycle) return nullptr;
    void* object = allocateInstance(ctx, type);
    if (!object) return nullptr;
    if (!lifecycle->init(ctx, object)) {
        freeInstance(ctx, object); // a failed initialiser frees nothing of its own block
        return nullptr;
    }
    return object;
}

void* createObjectWithArgs(GyRuntimeContext* ctx, GyType* type, const void* args,
                           uint32_t size) noexcept {
    const GyClassLifecycle* lifecycle = creatableLifecycle(ctx, type, InitForm::WithArgs);
    if (!lifecycle) return nullptr;
    void* object = allocateInstance(ctx, type);
    if (!object) return nullptr;
    if (!lifecycle->initWithArgs(ctx, object, args, size)) {
        // The object's destroy is not called after a failed initialiser, which must therefore undo
        // its own partial work.
        freeInstance(ctx, object);
        return nullptr;
    }
    return object;
}

void destroyObject(GyRuntimeContext* ctx, void* object) noexcept {
    if (!object) return;
    (*static_cast<const GyObjectVtable* const*>(object))->destroy(ctx, object);
    // The class is looked up after destroy has run, so destroy must leave intact whatever classOf
    // reads from the object.
    freeInstance(ctx, object);
}

// For callers that already know the class, which saves the lookup after destroy. Unlike
// destroyObject, it needs a non-null object.
void destroyObjectOfClass(GyRuntimeContext* ctx, void* object, GyType* type) noexcept {
    (*static_cast<const GyObjectVtable* const*>(object))->destroy(ctx, object);
    freeInstanceOfClass(ctx, object, type);
}

// Answers 1.0.0 for an unregistered id, a short-form descriptor and a version of 0 alike, so the
// result does not show whether the type exists.
uint32_t versionOf(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    if (r && r->header && r->core->version != 0) return r->core->version;
    return GY_VERSION(1, 0, 0);
}

const GyTypeDescriptorHeader* headerOf(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    return r ? r->header : nullptr;
}
const GyTypeDescriptorHeader* typeHeader(GyRuntimeContext*, GyType* type) noexcept {
    return type ? recordOf(type)->header : nullptr;
}

namespace {
// Goes through ids in ascending order. False means either that a matching type failed to
// initialise or that the callback stopped the walk.
template <typename Match>
bool enumerate(GyRuntimeContext* ctx, Match match, GyTypeVisitFn callback, void* argument) noexcept {
    for (int32_t id = 0; id < GY_TYPE_ID_LIMIT && typeTableOf(ctx); ++id) {
        TypeRecord* r = lookup(ctx, id);
        // Matching comes before initialisation, so types that do not match are not brought up.
        if (!r || !match(r)) continue;
        if (!ensureInitialised(ctx, r)) return false;
        if (!callback(ctx, handleOf(r), argument)) return false;
    }
    return true;
}
} // namespace

bool enumerateSubtypes(GyRuntimeContext* ctx, int32_t baseId, GyTypeVisitFn callback,
                       void* argument) noexcept {
    // Finds direct subclasses only: with C derived from B and B from A, asking for A visits B but
    // not C.
    return enumerate(
        ctx, [baseId](TypeRecord* r) { return r->core->baseTypeId == baseId; }, callback, argument);
}

bool enumerateImplementers(GyRuntimeContext* ctx, int32_t interfaceId, GyTypeVisitFn callback,
                           void* argument) noexcept {
    return enumerate(
        ctx,
        [ctx, interfaceId](TypeRecord* r) {
            // The query follows the base chain, so a class that merely inherits the interface is
            // visited too.
            return queryTypeInterface(ctx, handleOf(r), interfaceId, nullptr, nullptr) != nullptr;
        },
        callback, argument);
}

// 0 means not registered, and 1 a type that no initialised type holds.
uint32_t typeReferenceCount(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    return r ? r->refCount : 0;
}
bool typeInitialised(GyRuntimeContext* ctx, int32_t id) noexcept {
    TypeRecord* r = lookup(ctx, id);
    return r && atomicLoad(&r->state) == kInitialised;
}

// Designated initialisers must follow the declaration order of the members, so a new entry has to
// go where GyTypeRegistryApi declares it.
const GyTypeRegistryApi kTypeRegistryApi{
    .registerType = registerType,
    .unregisterType = unregisterType,
    .getType = getType,
    .descriptorOf = descriptorOf,
    .lifecycleOf = lifecycleOf,
    .vtableOf = vtableOf,
    .methodsOf = methodsOf,
    .queryInterfaceOf = queryInterfaceOf,
    .typeDescriptor = typeDescriptor,
    .typeLifecycle = typeLifecycle,
    .typeVtable = typeVtable,
    .typeMethods = typeMethods,
    .queryTypeInterface = queryTypeInterface,
    .baseType = baseType,
    .isSubtype = isSubtype,
    .allocateInstance = allocateInstance,
    .freeInstance = freeInstance,
    .createObject = createObject,
    .destroyObject = destroyObject,
    .versionOf = versionOf,
    .headerOf = headerOf,
    .typeHeader = typeHeader,
    .createObjectWithArgs = createObjectWithArgs,
    .enumerateSubtypes = enumerateSubtypes,
    .enumerateImplementers = enumerateImplementers,
};

// Has no hooks, so the registry's own handle is just the table word; its working data hangs off
// the context instead.
const GyTypeDescriptorLong kTypeRegistryDescriptor = internalInterface(
    {.id = GY_TYPE_TypeRegistry, .version = GY_VERSION(1, 2, 0), .functions = &kTypeRegistryApi});

} // namespace gy
