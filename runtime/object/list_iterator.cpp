#include "runtime/object/list_iterator.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/iterator.h"
#include "runtime/object/shared_object.h"
#include "runtime/util/init_args.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(GyListNode) == 16);
static_assert(sizeof(void*) != 8 || sizeof(GyListIteratorArgs) == 16);
static_assert(sizeof(void*) != 8 || sizeof(GyListIterator) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GyListIteratorVtable) == 40);

namespace {

GyListIterator* asListIterator(void* iterator) noexcept {
    return static_cast<GyListIterator*>(iterator);
}

// A failed initialisation leaves the owner without a reference from this block.
bool listIteratorInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                              uint32_t size) noexcept {
    GyListIterator* it = asListIterator(object);
    it->owner = nullptr;
    it->current = nullptr;
    const auto* a = initArgs<GyListIteratorArgs>(ctx, args, size);
    if (!a || !iteratorInit(ctx, object)) return false;
    if (!a->first) return true;
    // Without a shared owner nothing would keep the nodes alive (and acquire would write
    // into an object that has no reference word).
    if (!a->owner) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!isSharedObject(ctx, a->owner)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    if (!acquire(ctx, a->owner)) return false;
    it->owner = a->owner;
    it->current = a->first;
    return true;
}

void destroyListIterator(GyRuntimeContext* ctx, void* object) noexcept {
    GyListIterator* it = asListIterator(object);
    void* owner = it->owner;
    it->owner = nullptr;
    it->current = nullptr;
    release(ctx, owner);
    iteratorDestroy(ctx, object);
}

bool listIteratorIsAtEnd(GyRuntimeContext*, void* iterator) noexcept {
    return asListIterator(iterator)->current == nullptr;
}

bool listIteratorNext(GyRuntimeContext* ctx, void* iterator) noexcept {
    GyListIterator* it = asListIterator(iterator);
    if (!it->current) {
        setError(ctx, GY_ERROR_NoSuchItem);
        return false;
    }
    it->current = it->current->next;
    return true;
}

const void* listIteratorQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_ListIteratorApi ? &kListIteratorVtable : nullptr;
}

const GyClassLifecycle kListIteratorLifecycle{
    .init = nullptr,
    .copyInit = nullptr,
    .initWithArgs = listIteratorInitWithArgs,
};
const GyClassInfo kListIteratorInfo{
    .instanceSize = instanceSize<GyListIterator>,
    .vtable = &kListIteratorVtable,
    .lifecycle = &kListIteratorLifecycle,
    .queryInterface = {listIteratorQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isListIterator(GyRuntimeContext* ctx, void* object) noexcept {
    if (!object || !descriptorOf(ctx, GY_TYPEID_ListIterator)) return false;
    GyType* type = getType(ctx, GY_TYPEID_ListIterator);
    return type && isSubtype(ctx, classOf(ctx, object), type);
}

GyListIterator* createListIterator(GyRuntimeContext* ctx, void* owner,
                                   const GyListNode* first) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_ListIterator);
    if (!type) return nullptr;
    const GyListIteratorArgs args{owner, first};
    return static_cast<GyListIterator*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

void* listIteratorCurrent(GyRuntimeContext*, void* iterator) noexcept {
    const GyListNode* node = asListIterator(iterator)->current;
    return node ? node->object : nullptr;
}

const GyListIteratorVtable kListIteratorVtable{
    .destroy = destroyListIterator,
    .getType = typeOf<GY_TYPEID_ListIterator>,
    .isAtEnd = listIteratorIsAtEnd,
    .next = listIteratorNext,
    .current = listIteratorCurrent,
};

const GyTypeDescriptorLong kListIteratorDescriptor = concreteClass({
    .id = GY_TYPEID_ListIterator,
    .base = GY_TYPEID_Iterator,
    .info = &kListIteratorInfo,
});

} // namespace gy
