#include "engine/task/task_interfaces.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/handle_table.h"

namespace gy {

namespace {

using ListEntry = bool (*)(GyRuntimeContext*, void*, void*);

// Add and remove: the other handle resolved and pinned, an object never given to itself.
bool changeList(gyHandle engine, gyHandle list, gyHandle other, bool add) noexcept {
    return onImplementer<GyObjectListImpl>(
        engine, list, GY_TYPEID_ObjectListApi, false,
        [&](GyRuntimeContext* ctx, void* object, const GyObjectListImpl* impl) {
            ListEntry entry = add ? impl->add : impl->remove;
            if (!hasEntry(ctx, reinterpret_cast<const void*>(entry))) return false;
            PinnedObject otherObject(ctx, other);
            if (!otherObject.get()) return false;
            if (otherObject.get() == object) {
                setError(ctx, GY_ERROR_InvalidObjectType);
                return false;
            }
            return entry(ctx, object, otherObject.get());
        });
}

bool apiAdd(gyHandle engine, gyHandle list, gyHandle other) noexcept {
    return changeList(engine, list, other, true);
}
bool apiRemove(gyHandle engine, gyHandle list, gyHandle other) noexcept {
    return changeList(engine, list, other, false);
}

int32_t apiCount(gyHandle engine, gyHandle list) noexcept {
    return onImplementer<GyObjectListImpl>(
        engine, list, GY_TYPEID_ObjectListApi, -1,
        [](GyRuntimeContext* ctx, void* object, const GyObjectListImpl* impl) {
            if (!hasEntry(ctx, reinterpret_cast<const void*>(impl->count))) return -1;
            return impl->count(ctx, object);
        });
}

// The item stays the list's when no handle can be made for it.
gyHandle apiItem(gyHandle engine, gyHandle list, int32_t index) noexcept {
    return onImplementer<GyObjectListImpl>(
        engine, list, GY_TYPEID_ObjectListApi, gyHandle{nullptr},
        [index](GyRuntimeContext* ctx, void* object, const GyObjectListImpl* impl) {
            if (!hasEntry(ctx, reinterpret_cast<const void*>(impl->item))) return gyHandle{nullptr};
            void* item = impl->item(ctx, object, index);
            return item ? publicHandle(makeHandle(ctx, item, GY_HANDLE_Public)) : nullptr;
        });
}

} // namespace

const GyObjectListApi kObjectListApiTable{
    .objectListAdd = apiAdd,
    .objectListRemove = apiRemove,
    .objectListCount = apiCount,
    .objectListItem = apiItem,
};

const GyTypeDescriptorLong kObjectListApiDescriptor =
    publicInterface({.id = GY_TYPEID_ObjectListApi,
                     .version = GY_VERSION(1, 0, 1),
                     .functions = &kObjectListApiTable});

} // namespace gy
