#include "engine/user/user_object.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/root_context.h"
#include "runtime/core/client_callback.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/util/atomic.h"

namespace gy {

namespace {

static_assert(sizeof(GyUserObjectClientArgs) != sizeof(GyUserObjectWrapperArgs),
              "the two forms are told apart by their block's size");

constexpr uint32_t kSlotBytes = sizeof(void (*)());
constexpr uint32_t kMinimumVtableBytes = 2 * kSlotBytes;

// The reference word while the release callback runs: one strong reference held by the
// destruction, so that the callback's own calls on the object (each pins it) cannot bring the
// word to 0 a second time, and a full handle count, so that no handle can be made on an
// object that is going away.
constexpr uint32_t kReleasingWord = 0x0001FFFFu;

UserObject* asUser(void* object) noexcept { return static_cast<UserObject*>(object); }
GyHandleValue valueOf(gyHandle handle) noexcept { return reinterpret_cast<GyHandleValue>(handle); }
gyHandle handleOf(GyHandleValue value) noexcept { return reinterpret_cast<gyHandle>(value); }

void userObjectDestroy(GyRuntimeContext* ctx, void* object) noexcept;

const GyObjectVtable kUserObjectVtable{
    .destroy = userObjectDestroy,
    .getType = typeOf<GY_TYPEID_UserObject>,
};

bool isTypeId(int32_t id) noexcept { return id >= 0 && id < GY_TYPE_ID_LIMIT; }

void startEmpty(UserObject* u, uint32_t form) noexcept {
    u->form = form;
    u->interfaces = nullptr;
    u->vtableSize = 0;
}

// The thread's codes in the engine context and in the root context, put back on leaving:
// whatever the release callback calls, the call that destroyed the object sees none of it.
class SavedErrors {
public:
    explicit SavedErrors(GyRuntimeContext* ctx) noexcept
        : ctx_(ctx), root_(existingRootContext()), code_(getError(ctx)) {
        if (root_ == ctx_) root_ = nullptr;
        if (root_) rootCode_ = getError(root_);
    }
    ~SavedErrors() {
        setError(ctx_, code_);
        if (root_) setError(root_, rootCode_);
    }
    SavedErrors(const SavedErrors&) = delete;
    SavedErrors& operator=(const SavedErrors&) = delete;

private:
    GyRuntimeContext* ctx_;
    GyRuntimeContext* root_;
    uint32_t code_;
    uint32_t rootCode_ = 0;
};

void releaseClientForm(GyRuntimeContext* ctx, UserObject* u) noexcept {
    SavedErrors saved(ctx);
    if (GyUserReleaseCallback release = u->client.release) {
        gyHandle engine = u->client.engine, self = u->client.self;
        atomicStore(&u->base.referenceWord, kReleasingWord);
        callClient(ctx, [&] { release(engine, self); }); // a fault's code goes with `saved`
        atomicStore(&u->base.referenceWord, 0u);
    }
    // Only our own record: at context teardown it may already be gone, and its slot reused.
    if (u->client.self) closeHandleOfKind(ctx, valueOf(u->client.self), GY_HANDLE_Borrowed, u);
    u->client.self = nullptr;
}

void userObjectDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    UserObject* u = asUser(object);
    if (u->form == kUserWrapperForm) {
        release(ctx, u->wrapper.object);
        u->wrapper.object = nullptr;
    } else {
        releaseClientForm(ctx, u);
    }
    freeInterfaceMap(ctx, &u->interfaces);
    if (u->vtableSize) {
        const void* owned = u->base.vtable;
        u->base.vtable = &kUserObjectVtable;
        u->vtableSize = 0;
        contextFree(ctx, const_cast<void*>(owned));
    }
    sharedObjectDestroy(ctx, object);
}

bool isEngineOf(GyRuntimeContext*, GyHandleRecord* record, void* context) noexcept {
    return record->kind == GY_HANDLE_Public && engineContextOf(record->object) == context;
}

bool initClientForm(GyRuntimeContext* ctx, UserObject* u,
                    const GyUserObjectClientArgs* a) noexcept {
    if (!sharedObjectInit(ctx, u)) return false;
    GyRuntimeContext* root = existingRootContext();
    GyHandleValue engine = root && root != ctx ? findHandle(root, isEngineOf, ctx) : nullptr;
    if (!engine) {
        // Only an engine's context has an engine handle to give the release callback.
        setError(ctx, GY_ERROR_InvalidState);
        sharedObjectDestroy(ctx, u);
        return false;
    }
    startEmpty(u, kUserClientForm);
    u->client = GyUserRecord{.engine = handleOf(engine),
                             .self = nullptr,
                             .userValue = a->userValue,
                             .release = a->release};
    // The own handle last: once it exists the object can be reached through it.
    GyHandleValue self = makeHandle(ctx, u, GY_HANDLE_Borrowed);
    if (!self) {
        sharedObjectDestroy(ctx, u);
        return false;
    }
    u->client.self = handleOf(self);
    return true;
}

bool initWrapperForm(GyRuntimeContext* ctx, UserObject* u,
                     const GyUserObjectWrapperArgs* a) noexcept {
    if (!isTypeId(a->reportedType)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!sharedObjectInit(ctx, u)) return false;
    // Validation and the wrapper's reference in one step: a concurrent release of the handle
    // cannot free the object in between.
    void* target = pinHandleObject(ctx, valueOf(a->object));
    if (target && !isSharedObject(ctx, target)) { // no reference was taken on it
        setError(ctx, GY_ERROR_InvalidObjectType);
        target = nullptr;
    }
    if (!target) {
        sharedObjectDestroy(ctx, u);
        return false;
    }
    startEmpty(u, kUserWrapperForm);
    u->wrapper = GyUserWrapperPair{.reportedType = a->reportedType, .object = target};
    return true;
}

bool userObjectInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                            uint32_t size) noexcept {
    if (args && size == sizeof(GyUserObjectClientArgs))
        return initClientForm(ctx, asUser(object),
                              static_cast<const GyUserObjectClientArgs*>(args));
    if (args && size == sizeof(GyUserObjectWrapperArgs))
        return initWrapperForm(ctx, asUser(object),
                               static_cast<const GyUserObjectWrapperArgs*>(args));
    setError(ctx, GY_ERROR_InvalidInitArguments);
    return false;
}

// Without an object, the interfaces of the class (UserObjectApi); with one, exactly those added
// to it.
const void* userObjectQuery(GyRuntimeContext*, int32_t interfaceId, void* object, void**) noexcept {
    if (!object) return interfaceId == GY_TYPEID_UserObjectApi ? &kUserObjectApiTable : nullptr;
    const InterfaceNode* node = findInterface(asUser(object)->interfaces, interfaceId);
    return node ? node->adapter : nullptr;
}

int32_t userObjectTypeId(GyRuntimeContext*, void* object) noexcept {
    UserObject* u = asUser(object);
    return u->form == kUserWrapperForm ? u->wrapper.reportedType : GY_TYPEID_UserObject;
}

// The object as a user object, or null with InvalidObjectType.
UserObject* checkedUser(GyRuntimeContext* ctx, void* object) noexcept {
    if (object && isUserObject(ctx, object)) return asUser(object);
    setError(ctx, GY_ERROR_InvalidObjectType);
    return nullptr;
}

const GyClassLifecycle kUserObjectLifecycle{
    .init = nullptr,
    .copyInit = nullptr,
    .initWithArgs = userObjectInitWithArgs,
};
const GyClassInfo kUserObjectInfo{
    .instanceSize = instanceSize<UserObject>,
    .vtable = &kUserObjectVtable,
    .lifecycle = &kUserObjectLifecycle,
    .queryInterface = {.extended = userObjectQuery},
    .findProperty = nullptr,
    .instanceTypeId = userObjectTypeId,
};

} // namespace

bool isUserObject(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = typeOf<GY_TYPEID_UserObject>(ctx);
    return object && type && isInstance(ctx, object, type);
}

void* newUserWrapper(GyRuntimeContext* ctx, int32_t reportedType, void* object) noexcept {
    GyType* type = typeOf<GY_TYPEID_UserObject>(ctx);
    if (!type) {
        setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    if (!object || !isSharedObject(ctx, object)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    if (!isTypeId(reportedType)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return nullptr;
    }
    auto* u = static_cast<UserObject*>(allocateInstance(ctx, type));
    if (!u) return nullptr;
    if (!sharedObjectInit(ctx, u) || !acquire(ctx, object)) {
        freeInstance(ctx, u);
        return nullptr;
    }
    startEmpty(u, kUserWrapperForm);
    u->wrapper = GyUserWrapperPair{.reportedType = reportedType, .object = object};
    return u;
}

void forgetUserRelease(GyRuntimeContext* ctx, void* object) noexcept {
    if (isUserObject(ctx, object) && asUser(object)->form == kUserClientForm)
        asUser(object)->client.release = nullptr;
}

void* wrappedObject(GyRuntimeContext* ctx, void* object, const GyUserWrapperPair** pair) noexcept {
    UserObject* u = checkedUser(ctx, object);
    bool wrapper = u && u->form == kUserWrapperForm;
    if (pair) *pair = wrapper ? &u->wrapper : nullptr;
    return wrapper ? u->wrapper.object : nullptr;
}

gyHandle userRecord(GyRuntimeContext* ctx, void* object, const GyUserRecord** record) noexcept {
    UserObject* u = checkedUser(ctx, object);
    bool client = u && u->form == kUserClientForm;
    if (record) *record = client ? &u->client : nullptr;
    return client ? u->client.self : nullptr;
}

bool setUserVtable(GyRuntimeContext* ctx, void* object, const void* table, uint32_t size) noexcept {
    UserObject* u = checkedUser(ctx, object);
    if (!u) return false;
    if (!table || size < kMinimumVtableBytes) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    auto* block = static_cast<unsigned char*>(contextAlloc(ctx, size, 1));
    if (!block) return false;
    // Our own tables are read only as far as they go; any other table is the caller's, of
    // the size it gives.
    uint32_t readable = size;
    if (table == &kUserObjectVtable) readable = kMinimumVtableBytes;
    else if (table == u->base.vtable && u->vtableSize) readable = u->vtableSize;
    if (readable > size) readable = size;
    std::memcpy(block, table, readable);
    std::memset(block + readable, 0, size - readable);
    auto* slots = reinterpret_cast<GyObjectVtable*>(block);
    slots->destroy = kUserObjectVtable.destroy;
    slots->getType = kUserObjectVtable.getType;
    const void* previous = u->vtableSize ? u->base.vtable : nullptr;
    u->base.vtable = block;
    u->vtableSize = size;
    if (previous) contextFree(ctx, const_cast<void*>(previous));
    return true;
}

bool addInterfaceImpl(GyRuntimeContext* ctx, void* object, int32_t interfaceId, const void* adapter,
                      const void* implementation) noexcept {
    UserObject* u = checkedUser(ctx, object);
    return u && putInterface(ctx, &u->interfaces, interfaceId, adapter, implementation);
}

const void* findInterfaceImpl(GyRuntimeContext* ctx, void* object, int32_t interfaceId) noexcept {
    UserObject* u = checkedUser(ctx, object);
    const InterfaceNode* node = u ? findInterface(u->interfaces, interfaceId) : nullptr;
    return node ? node->implementation : nullptr;
}

const GyUserObjectMethods kUserObjectMethods{
    .wrappedObject = wrappedObject,
    .userRecord = userRecord,
    .setUserVtable = setUserVtable,
    .addInterfaceImpl = addInterfaceImpl,
    .findInterfaceImpl = findInterfaceImpl,
};

const GyTypeDescriptorLong kUserObjectDescriptor = concreteClass({
    .id = GY_TYPEID_UserObject,
    .base = GY_TYPE_SharedObject,
    .info = &kUserObjectInfo,
    .methods = &kUserObjectMethods,
    .flags = GY_DESCRIPTOR_FLAG_EXTENDED_QUERY,
});

const GyTypeDescriptorLong kUserObjectApiDescriptor =
    publicInterface({.id = GY_TYPEID_UserObjectApi, .functions = &kUserObjectApiTable});

} // namespace gy
