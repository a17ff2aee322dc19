#include "runtime/object/handle_table.h"

#include <new>

#include "platform/light_lock.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/util/atomic.h"

namespace gy {

namespace {

// A handle value packs {table tag, generation, slot index + 1}. Slots live in fixed pages
// reached through a directory, so a value is checked by indexing, not by a search: its tag must
// be this table's (values of other contexts' tables are refused), its index one handed out, and
// its generation the slot's current one while the slot is in use. A slot's generation moves on
// when it is freed, so a closed value stays refused when its slot is used again (until the
// generation wraps).
constexpr bool kWideValues = sizeof(uintptr_t) >= 8;
constexpr unsigned kIndexBits = kWideValues ? 28 : 20;
constexpr unsigned kGenerationBits = kWideValues ? 16 : 6;
constexpr unsigned kTagBits = kWideValues ? 20 : 6;
static_assert(kIndexBits + kGenerationBits + kTagBits == 8 * sizeof(uintptr_t));
constexpr uint32_t kGenerationMask = (uint32_t{1} << kGenerationBits) - 1;
// Tags run from 1 and never reach all ones, so no value is 0 or all ones (a failure value). A
// tag comes back only after about a million tables have been made.
constexpr uint32_t kTagCount = (uint32_t{1} << kTagBits) - 2;
// Indexes 0 to kSlotLimit - 1; index + 1 fits the field.
constexpr uint32_t kSlotLimit = (uint32_t{1} << kIndexBits) - 1;

constexpr uint32_t kPageShift = 8;
constexpr uint32_t kSlotsPerPage = uint32_t{1} << kPageShift;
constexpr uint32_t kFreeKind = UINT32_MAX; // the record kind of a slot that is not in use
constexpr uint32_t kNoSlot = UINT32_MAX;

// As small as a {kind, object} record on 64-bit, so that a large table costs no more cache than
// the records themselves; findHandle's callback is handed copies.
struct HandleSlot {
    uint32_t kind; // kFreeKind while free
    uint32_t generation;
    void* object; // while free: the next free slot's index (kNoSlot for none), as an integer
};
static_assert(!kWideValues || sizeof(HandleSlot) == 16);

struct HandleStatic {
    const void* table;
    // Held briefly by every handle call; re-entered when a call under it makes a handle.
    platform::LightLock lock;
    uint32_t tag;
    uint32_t used;     // slots [0, used) have been handed out at least once
    uint32_t freeHead; // most recently freed slot, handed out next; kNoSlot when none
    GrowableArray<HandleSlot*> pages;
};

uint32_t gLastTag = 0;

uintptr_t packValue(uint32_t tag, uint32_t generation, uint32_t index) noexcept {
    return (uintptr_t{tag} << (kIndexBits + kGenerationBits)) |
           (uintptr_t{generation} << kIndexBits) | (uintptr_t{index} + 1);
}

HandleSlot* slotAt(HandleStatic* h, uint32_t index) noexcept {
    return &h->pages.items[index >> kPageShift][index & (kSlotsPerPage - 1)];
}

GyHandleValue valueOf(HandleStatic* h, uint32_t index) noexcept {
    return reinterpret_cast<GyHandleValue>(packValue(h->tag, slotAt(h, index)->generation, index));
}

HandleStatic* tableOf(GyRuntimeContext* ctx) noexcept {
    return static_cast<HandleStatic*>(atomicLoadRelaxed(handleTableSlot(ctx)));
}

// Under the lock: the index of the slot the value names when it is a live handle of this
// table, else kNoSlot. Only the value's fields are compared before a slot is read.
uint32_t liveIndex(HandleStatic* h, GyHandleValue handle) noexcept {
    auto v = reinterpret_cast<uintptr_t>(handle);
    auto tag = static_cast<uint32_t>(v >> (kIndexBits + kGenerationBits));
    auto generation = static_cast<uint32_t>(v >> kIndexBits) & kGenerationMask;
    auto index = static_cast<uint32_t>(v & ((uintptr_t{1} << kIndexBits) - 1)) - 1;
    if (tag != h->tag || index >= h->used) return kNoSlot;
    const HandleSlot* slot = slotAt(h, index);
    if (slot->generation != generation || slot->kind == kFreeKind) return kNoSlot;
    return index;
}

HandleSlot* liveRecord(HandleStatic* h, GyHandleValue handle) noexcept {
    uint32_t index = liveIndex(h, handle);
    return index != kNoSlot ? slotAt(h, index) : nullptr;
}

GyHandleRecord recordOf(const HandleSlot* slot) noexcept {
    return GyHandleRecord{slot->kind, slot->object};
}

// Under the lock: a free slot's index, taking the most recently freed one first; kNoSlot with
// the code recorded when no slot can be had.
uint32_t takeSlot(GyRuntimeContext* ctx, HandleStatic* h) noexcept {
    if (h->freeHead != kNoSlot) {
        uint32_t index = h->freeHead;
        h->freeHead = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slotAt(h, index)->object));
        return index;
    }
    if (h->used >= kSlotLimit) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return kNoSlot;
    }
    if ((h->used & (kSlotsPerPage - 1)) == 0 && (h->used >> kPageShift) == h->pages.count) {
        if (!h->pages.reserve(ctx, size_t{h->pages.count} + 1)) return kNoSlot;
        auto* page = static_cast<HandleSlot*>(contextAlloc(ctx, kSlotsPerPage, sizeof(HandleSlot)));
        if (!page) return kNoSlot;
        for (uint32_t i = 0; i < kSlotsPerPage; ++i)
            page[i] = HandleSlot{kFreeKind, 1, nullptr};
        h->pages.items[h->pages.count++] = page;
    }
    return h->used++;
}

void freeSlot(HandleStatic* h, uint32_t index) noexcept {
    HandleSlot* slot = slotAt(h, index);
    slot->kind = kFreeKind;
    slot->generation = (slot->generation + 1) & kGenerationMask;
    if (slot->generation == 0) slot->generation = 1;
    slot->object = reinterpret_cast<void*>(uintptr_t{h->freeHead});
    h->freeHead = index;
}

bool makeAction(GyRuntimeContext* ctx, uint32_t kind, void* object, GyType* type) noexcept {
    switch (kind) {
    case GY_HANDLE_Public: return addHandleRef(ctx, object, type);
    case GY_HANDLE_Strong: return addStrongRef(ctx, object);
    default: return true;
    }
}

// Undoes a make action whose record could not be had; the object is left as it was.
void withdrawAction(GyRuntimeContext* ctx, uint32_t kind, void* object) noexcept {
    switch (kind) {
    case GY_HANDLE_Public: withdrawHandleRef(ctx, object); break;
    case GY_HANDLE_Strong: withdrawStrongRef(ctx, object); break;
    default: break;
    }
}

void closeAction(GyRuntimeContext* ctx, const GyHandleRecord& r) noexcept {
    switch (r.kind) {
    case GY_HANDLE_Public: dropHandleRef(ctx, r.object); break;
    case GY_HANDLE_Strong: dropStrongRef(ctx, r.object); break;
    case GY_HANDLE_OwnedObject: destroyObject(ctx, r.object); break;
    case GY_HANDLE_OwnedContext: destroyTopLevelContext(static_cast<GyRuntimeContext*>(r.object)); break;
    default: break;
    }
}

constexpr uint32_t kAnyKind = UINT32_MAX;

// Takes one record (of the kind and on the object, when given) out of the table under the
// lock; the caller runs its close action.
bool takeRecord(HandleStatic* h, GyHandleValue handle, GyHandleRecord* out,
                uint32_t kind = kAnyKind, const void* object = nullptr) noexcept {
    platform::LightLockGuard lock(&h->lock);
    uint32_t index = liveIndex(h, handle);
    if (index == kNoSlot) return false;
    const HandleSlot* r = slotAt(h, index);
    if ((kind != kAnyKind && r->kind != kind) || (object && r->object != object)) return false;
    *out = recordOf(r);
    freeSlot(h, index);
    return true;
}

bool handleInit(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* h = typeStatic<HandleStatic>(type);
    new (&h->pages) GrowableArray<HandleSlot*>{};
    h->used = 0;
    h->freeHead = kNoSlot;
    h->tag = atomicAdd(&gLastTag, 1u) % kTagCount + 1;
    platform::lightLockInit(&h->lock);
    atomicStore(handleTableSlot(ctx), static_cast<void*>(h));
    return true;
}

// Public handles close first, so objects held both publicly and strongly are destroyed by
// the second pass, once. The root context frees records without closing them: its handles
// are engines whose owners destroy them.
void handleFini(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* h = typeStatic<HandleStatic>(type);
    bool runActions = (contextFlags(ctx) & kContextFlagRoot) == 0;
    for (int pass = 0; pass < 2; ++pass) {
        // Walk the slots in index order, closing as we go; a close action may make or close
        // handles anywhere, so walk again until a walk finds nothing.
        for (bool closedAny = true; closedAny;) {
            closedAny = false;
            for (uint32_t next = 0;;) {
                GyHandleRecord taken{};
                bool found = false;
                {
                    platform::LightLockGuard lock(&h->lock);
                    for (; next < h->used; ++next) {
                        HandleSlot* slot = slotAt(h, next);
                        uint32_t kind = slot->kind;
                        if (kind != kFreeKind && (pass == 1 || kind == GY_HANDLE_Public)) {
                            taken = recordOf(slot);
                            freeSlot(h, next);
                            found = true;
                            break;
                        }
                    }
                }
                if (!found) break;
                closedAny = true;
                if (runActions) closeAction(ctx, taken);
            }
        }
    }
    for (uint32_t p = 0; p < h->pages.count; ++p) contextFree(ctx, h->pages.items[p]);
    h->pages.release(ctx);
    h->used = 0;
    h->freeHead = kNoSlot;
    atomicStore(handleTableSlot(ctx), static_cast<void*>(nullptr));
}

const GyTypeHooks kHandleHooks{
    .dataSize = typeDataSize<HandleStatic>,
    .init = handleInit,
    .fini = handleFini,
    .findTypeProperty = nullptr,
    .allocator = nullptr,
};
const GyTypeDependency kHandleDependencies{
    .typeId = GY_TYPE_ThreadService, .version = GY_VERSION(1, 0, 0), .next = nullptr};

} // namespace

// A value becomes visible to validation when its slot is filled under the lock. So the
// reference is taken first and the record filled before the lock is left: a thread calling
// with the value then finds the object referenced.
GyHandleValue makeHandle(GyRuntimeContext* ctx, void* object, uint32_t kind) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (!h) return nullptr;
    if (kind > GY_HANDLE_Borrowed || !object) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyType* type = nullptr;
    if (kind == GY_HANDLE_Strong || kind == GY_HANDLE_Public) {
        type = classOf(ctx, object);
        if (!isSharedClass(ctx, type)) {
            if (kind == GY_HANDLE_Public) {
                setError(ctx, GY_ERROR_InvalidObjectType);
                return nullptr;
            }
            kind = GY_HANDLE_OwnedObject;
        }
    }
    if (!makeAction(ctx, kind, object, type)) return nullptr;
    GyHandleValue value = nullptr;
    {
        platform::LightLockGuard lock(&h->lock);
        uint32_t index = takeSlot(ctx, h);
        if (index != kNoSlot) {
            slotAt(h, index)->kind = kind;
            slotAt(h, index)->object = object;
            value = valueOf(h, index);
        }
    }
    if (!value) withdrawAction(ctx, kind, object);
    return value;
}

// Validation and the new handle's make action share one hold of the (recursive) lock: the
// source record cannot be closed in between, so its object is alive without a reference of
// our own, and kinds that take no reference never meet the strong-reference limit.
GyHandleValue duplicateHandle(GyRuntimeContext* ctx, GyHandleValue handle, uint32_t kind) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (!h) {
        setError(ctx, GY_ERROR_InvalidHandle);
        return nullptr;
    }
    platform::LightLockGuard lock(&h->lock);
    HandleSlot* r = liveRecord(h, handle);
    if (!r) {
        setError(ctx, GY_ERROR_InvalidHandle);
        return nullptr;
    }
    // A context is no object: it can only be owned again or borrowed.
    if (r->kind == GY_HANDLE_OwnedContext && kind < GY_HANDLE_OwnedContext) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    return makeHandle(ctx, r->object, kind);
}

bool closeHandle(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    GyHandleRecord taken{};
    if (!h || !takeRecord(h, handle, &taken)) {
        setError(ctx, GY_ERROR_InvalidHandle);
        return false;
    }
    closeAction(ctx, taken);
    return true;
}

bool closeHandleOfKind(GyRuntimeContext* ctx, GyHandleValue handle, uint32_t kind,
                       const void* object) noexcept {
    HandleStatic* h = tableOf(ctx);
    GyHandleRecord taken{};
    if (!h || kind == kAnyKind || !takeRecord(h, handle, &taken, kind, object)) {
        setError(ctx, GY_ERROR_InvalidHandle);
        return false;
    }
    closeAction(ctx, taken);
    return true;
}

void* handleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (h) {
        platform::LightLockGuard lock(&h->lock);
        if (HandleSlot* r = liveRecord(h, handle)) return r->object;
    }
    setError(ctx, GY_ERROR_InvalidHandle);
    return nullptr;
}

int32_t handleKind(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (h) {
        platform::LightLockGuard lock(&h->lock);
        if (HandleSlot* r = liveRecord(h, handle)) return static_cast<int32_t>(r->kind);
    }
    setError(ctx, GY_ERROR_InvalidHandle);
    return -1;
}

// Public and strong handles exist only on shared objects, so their pins skip the class test.
void* pinHandleObject(GyRuntimeContext* ctx, GyHandleValue handle, bool* referenced) noexcept {
    *referenced = false;
    HandleStatic* h = tableOf(ctx);
    if (h) {
        platform::LightLockGuard lock(&h->lock);
        HandleSlot* r = liveRecord(h, handle);
        if (r && r->kind != GY_HANDLE_OwnedContext) {
            void* object = r->object;
            bool shared = r->kind == GY_HANDLE_Public || r->kind == GY_HANDLE_Strong ||
                          isSharedObject(ctx, object);
            if (shared) {
                if (!addStrongRef(ctx, object)) return nullptr;
                *referenced = true;
            }
            return object;
        }
    }
    setError(ctx, GY_ERROR_InvalidHandle);
    return nullptr;
}

void* pinHandleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    bool referenced;
    return pinHandleObject(ctx, handle, &referenced);
}

void unpinObject(GyRuntimeContext* ctx, void* object) noexcept {
    if (object && isSharedObject(ctx, object)) dropStrongRef(ctx, object);
}

int32_t handleTypeId(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (!h) {
        setError(ctx, GY_ERROR_InvalidHandle);
        return -1;
    }
    {
        platform::LightLockGuard lock(&h->lock);
        HandleSlot* r = liveRecord(h, handle);
        if (!r || r->kind == GY_HANDLE_OwnedContext) {
            setError(ctx, GY_ERROR_InvalidHandle);
            return -1;
        }
        // The record keeps the object alive while the lock is held. A class that reports ids
        // per instance runs code of its own, which runs outside the lock on a pinned object.
        // The class read once answers for the common case, as typeIdOf would.
        GyType* type = classOf(ctx, r->object);
        const GyClassInfo* info = typeClassInfo(ctx, type);
        if (!info || !info->instanceTypeId) {
            const GyTypeDescriptor* d = typeDescriptor(ctx, type);
            return d->aliasId != -1 ? d->aliasId : d->typeId;
        }
    }
    bool referenced;
    void* object = pinHandleObject(ctx, handle, &referenced);
    if (!object) return -1;
    int32_t id = typeIdOf(ctx, object);
    if (referenced) dropStrongRef(ctx, object);
    return id;
}

GyHandleValue findHandle(GyRuntimeContext* ctx, HandleVisitFn callback, void* argument) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (!h || !callback) return nullptr;
    platform::LightLockGuard lock(&h->lock);
    for (uint32_t i = 0; i < h->used; ++i) {
        HandleSlot* slot = slotAt(h, i);
        if (slot->kind == kFreeKind) continue;
        GyHandleRecord record = recordOf(slot);
        if (callback(ctx, &record, argument)) return valueOf(h, i);
    }
    return nullptr;
}

const GyHandleTableApi kHandleTableApi{
    .makeHandle = makeHandle,
    .duplicateHandle = duplicateHandle,
    .closeHandle = closeHandle,
    .handleObject = handleObject,
    .findHandle = findHandle,
};

const GyTypeDescriptorLong kHandleTableDescriptor = internalInterface(
    {.id = GY_TYPE_HandleTable, .version = GY_VERSION(1, 1, 0), .functions = &kHandleTableApi,
     .hooks = &kHandleHooks, .dependencies = &kHandleDependencies});

} // namespace gy
