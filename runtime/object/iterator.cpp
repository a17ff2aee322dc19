#include "runtime/object/iterator.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"

namespace gy {

static_assert(sizeof(void*) != 8 || sizeof(GyIteratorVtable) == 32);

namespace {

const GyIteratorVtable* vtableOf(void* iterator) noexcept {
    return *static_cast<const GyIteratorVtable* const*>(iterator);
}

const void* iteratorQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_IteratorApi ? &kIteratorMethods : nullptr;
}

const GyClassLifecycle kIteratorLifecycle{
    .init = iteratorInit,
    .copyInit = nullptr,
    .initWithArgs = nullptr,
};
const GyClassInfo kIteratorInfo{
    .instanceSize = instanceSize<GySharedObject>,
    .vtable = &kIteratorVtable,
    .lifecycle = &kIteratorLifecycle,
    .queryInterface = {iteratorQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isIterator(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_Iterator);
    return object && type && isSubtype(ctx, classOf(ctx, object), type);
}

bool iteratorIsAtEnd(GyRuntimeContext* ctx, void* iterator) noexcept {
    const GyIteratorVtable* vt = vtableOf(iterator);
    if (!vt->isAtEnd) {
        setError(ctx, GY_ERROR_NotImplemented);
        return true;
    }
    return vt->isAtEnd(ctx, iterator);
}

bool iteratorNext(GyRuntimeContext* ctx, void* iterator) noexcept {
    const GyIteratorVtable* vt = vtableOf(iterator);
    if (!vt->next) {
        setError(ctx, GY_ERROR_NotImplemented);
        return false;
    }
    return vt->next(ctx, iterator);
}

bool iteratorInit(GyRuntimeContext* ctx, void* iterator) noexcept {
    return sharedObjectInit(ctx, iterator);
}
void iteratorDestroy(GyRuntimeContext* ctx, void* iterator) noexcept {
    sharedObjectDestroy(ctx, iterator);
}

const GyIteratorVtable kIteratorVtable{
    .destroy = iteratorDestroy,
    .getType = typeOf<GY_TYPEID_Iterator>,
    .isAtEnd = nullptr,
    .next = nullptr,
};

const GyIteratorMethods kIteratorMethods{
    .isAtEnd = iteratorIsAtEnd,
    .next = iteratorNext,
};

const GyTypeDescriptorLong kIteratorDescriptor = abstractClass({
    .id = GY_TYPEID_Iterator,
    .base = GY_TYPE_SharedObject,
    .info = &kIteratorInfo,
    .methods = &kIteratorMethods,
});

} // namespace gy
