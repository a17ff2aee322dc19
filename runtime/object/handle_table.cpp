#include "runtime/object/handle_table.h"

#include <new>

#include "runtime/collections/record_pool.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/util/lock_guard.h"

namespace gy {

namespace {

static_assert(sizeof(GyHandleRecord) <= HandleRecordPool::kRecordSize);

struct HandleStatic {
    const void* table;
    GyLock lock;
    HandleRecordPool pool;
};

HandleStatic* tableOf(GyRuntimeContext* ctx) noexcept {
    GyType* t = getType(ctx, GY_TYPE_HandleTable);
    return t ? typeStatic<HandleStatic>(t) : nullptr;
}

// Under the lock: the record when the value is a live record of this context's pool. The
// value is compared against the pool's blocks before anything is read through it.
GyHandleRecord* liveRecord(GyRuntimeContext* ctx, HandleStatic* h, GyHandleValue handle) noexcept {
    if (!handle || !isLive(ctx, &h->pool, handle)) return nullptr;
    return static_cast<GyHandleRecord*>(handle);
}

bool makeAction(GyRuntimeContext* ctx, uint32_t kind, void* object) noexcept {
    switch (kind) {
    case GY_HANDLE_Public: return addHandleRef(ctx, object);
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

// Takes one record (of the kind and on the object, when given) out of the pool under the
// lock; the caller runs its close action.
bool takeRecord(GyRuntimeContext* ctx, HandleStatic* h, GyHandleValue handle, GyHandleRecord* out,
                uint32_t kind = kAnyKind, const void* object = nullptr) noexcept {
    LockGuard lock(ctx, &h->lock);
    GyHandleRecord* r = liveRecord(ctx, h, handle);
    if (!r || (kind != kAnyKind && r->kind != kind) || (object && r->object != object)) return false;
    *out = *r;
    freeRecords(ctx, &h->pool, r);
    return true;
}

bool handleInit(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* h = typeStatic<HandleStatic>(type);
    new (&h->pool) HandleRecordPool{};
    return threads(ctx)->initLock(&h->lock);
}

// Public handles close first, so objects held both publicly and strongly are destroyed by
// the second pass, once. The root context frees records without closing them: its handles
// are engines whose owners destroy them.
void handleFini(GyRuntimeContext* ctx, GyType* type) noexcept {
    auto* h = typeStatic<HandleStatic>(type);
    bool runActions = (contextFlags(ctx) & kContextFlagRoot) == 0;
    {
        LockGuard lock(ctx, &h->lock);
        compactPool(ctx, &h->pool);
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Walk the pool in address order, closing as we go; a close action may make or close
        // handles anywhere, so walk again until a walk finds nothing.
        for (bool closedAny = true; closedAny;) {
            closedAny = false;
            void* cursor = nullptr;
            for (;;) {
                GyHandleRecord taken{};
                bool found = false;
                {
                    LockGuard lock(ctx, &h->lock);
                    for (cursor = nextLiveRecord(&h->pool, cursor); cursor;
                         cursor = nextLiveRecord(&h->pool, cursor)) {
                        auto* r = static_cast<GyHandleRecord*>(cursor);
                        if (pass == 1 || r->kind == GY_HANDLE_Public) {
                            taken = *r;
                            freeRecords(ctx, &h->pool, r);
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
    releasePool(ctx, &h->pool);
    threads(ctx)->destroyLock(&h->lock);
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

// A value becomes visible to validation when its record is live under the lock, and a
// record freed by a close is the next one handed out. So the reference is taken first and
// the record filled before the lock is left: a thread calling with the value as it was before
// its reuse then finds either no live record or the new object, referenced.
GyHandleValue makeHandle(GyRuntimeContext* ctx, void* object, uint32_t kind) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (!h) return nullptr;
    if (kind > GY_HANDLE_Borrowed || !object) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    if (kind == GY_HANDLE_Strong && !isSharedObject(ctx, object)) kind = GY_HANDLE_OwnedObject;
    if (kind == GY_HANDLE_Public && !isSharedObject(ctx, object)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    if (!makeAction(ctx, kind, object)) return nullptr;
    GyHandleRecord* r;
    {
        LockGuard lock(ctx, &h->lock);
        r = static_cast<GyHandleRecord*>(allocateRecords(ctx, &h->pool));
        if (r) {
            r->kind = kind;
            r->object = object;
        }
    }
    if (!r) withdrawAction(ctx, kind, object);
    return r;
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
    LockGuard lock(ctx, &h->lock);
    GyHandleRecord* r = liveRecord(ctx, h, handle);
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
    if (!h || !takeRecord(ctx, h, handle, &taken)) {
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
    if (!h || kind == kAnyKind || !takeRecord(ctx, h, handle, &taken, kind, object)) {
        setError(ctx, GY_ERROR_InvalidHandle);
        return false;
    }
    closeAction(ctx, taken);
    return true;
}

void* handleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (h) {
        LockGuard lock(ctx, &h->lock);
        if (GyHandleRecord* r = liveRecord(ctx, h, handle)) return r->object;
    }
    setError(ctx, GY_ERROR_InvalidHandle);
    return nullptr;
}

int32_t handleKind(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (h) {
        LockGuard lock(ctx, &h->lock);
        if (GyHandleRecord* r = liveRecord(ctx, h, handle)) return static_cast<int32_t>(r->kind);
    }
    setError(ctx, GY_ERROR_InvalidHandle);
    return -1;
}

void* pinHandleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (h) {
        LockGuard lock(ctx, &h->lock);
        GyHandleRecord* r = liveRecord(ctx, h, handle);
        if (r && r->kind != GY_HANDLE_OwnedContext) {
            void* object = r->object;
            if (isSharedObject(ctx, object) && !addStrongRef(ctx, object)) return nullptr;
            return object;
        }
    }
    setError(ctx, GY_ERROR_InvalidHandle);
    return nullptr;
}

void unpinObject(GyRuntimeContext* ctx, void* object) noexcept {
    if (object && isSharedObject(ctx, object)) dropStrongRef(ctx, object);
}

GyHandleValue findHandle(GyRuntimeContext* ctx, HandleVisitFn callback, void* argument) noexcept {
    HandleStatic* h = tableOf(ctx);
    if (!h || !callback) return nullptr;
    LockGuard lock(ctx, &h->lock);
    compactPool(ctx, &h->pool);
    for (void* p = nextLiveRecord(&h->pool, nullptr); p; p = nextLiveRecord(&h->pool, p))
        if (callback(ctx, static_cast<GyHandleRecord*>(p), argument)) return p;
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
