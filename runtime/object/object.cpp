#include "runtime/object/object.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/object_reader_writer.h"

namespace gy {

bool isInstance(GyRuntimeContext* ctx, void* object, GyType* type) noexcept {
    if (!object) return true;
    return isSubtype(ctx, classOf(ctx, object), type);
}

bool findProperty(GyRuntimeContext* ctx, void* object, uint32_t propertyId,
                  const GyPropertyRecord** record, void** target) noexcept {
    return findInBaseChain(ctx, classOf(ctx, object), [&](GyType* type) noexcept {
               const GyClassInfo* info = typeClassInfo(ctx, type);
               return info && info->findProperty &&
                      info->findProperty(ctx, object, propertyId, record, target);
           }) != nullptr;
}

bool checkGetValue(GyRuntimeContext* ctx, const GyPropertyRecord* record, void* value,
                   uint32_t size) noexcept {
    if (!value) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (size != record->size) {
        setError(ctx, GY_ERROR_InvalidValueSize);
        return false;
    }
    if (!isWritable(ctx, value, record->size)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return true;
}

bool checkSetValue(GyRuntimeContext* ctx, const GyPropertyRecord* record, const void* value,
                   uint32_t size) noexcept {
    if (!record->set) {
        setError(ctx, GY_ERROR_ReadOnlyProperty);
        return false;
    }
    if (!value) {
        if (size != 0 && size != record->size) {
            setError(ctx, GY_ERROR_InvalidValueSize);
            return false;
        }
        return true;
    }
    if (!isReadable(ctx, value, record->size)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (size != record->size) {
        setError(ctx, GY_ERROR_InvalidValueSize);
        return false;
    }
    return true;
}

bool getProperty(GyRuntimeContext* ctx, void* object, uint32_t propertyId, void* value,
                 uint32_t size) noexcept {
    const GyPropertyRecord* record = nullptr;
    void* target = object;
    if (!findProperty(ctx, object, propertyId, &record, &target)) {
        setError(ctx, GY_ERROR_NoSuchProperty);
        return false;
    }
    if (!checkGetValue(ctx, record, value, size)) return false;
    return record->get(ctx, target, value);
}

bool setProperty(GyRuntimeContext* ctx, void* object, uint32_t propertyId, const void* value,
                 uint32_t size) noexcept {
    return setPropertyHeld(ctx, object, propertyId, value, size, 0);
}

bool setPropertyHeld(GyRuntimeContext* ctx, void* object, uint32_t propertyId, const void* value,
                     uint32_t size, uint32_t callerReferences) noexcept {
    const GyPropertyRecord* record = nullptr;
    void* target = object;
    if (!findProperty(ctx, object, propertyId, &record, &target)) {
        setError(ctx, GY_ERROR_NoSuchProperty);
        return false;
    }
    if (!checkSetValue(ctx, record, value, size)) return false;
    if (!record->settableWhileShared && isSharedObject(ctx, object) &&
        (referenceWordOf(ctx, object) >> 16) > callerReferences) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    return record->set(ctx, target, value);
}

int32_t typeIdOf(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = classOf(ctx, object);
    const GyTypeDescriptor* d = typeDescriptor(ctx, type);
    const GyClassInfo* info = typeClassInfo(ctx, type);
    if (info && info->instanceTypeId) return info->instanceTypeId(ctx, object);
    return d->aliasId != -1 ? d->aliasId : d->typeId;
}

const void* queryInterfaceEx(GyRuntimeContext* ctx, void* object, int32_t interfaceId,
                             void** implementer) noexcept {
    void* scratch = object;
    if (!implementer) implementer = &scratch;
    *implementer = object;
    return queryTypeInterface(ctx, classOf(ctx, object), interfaceId, object, implementer);
}

const void* queryInterface(GyRuntimeContext* ctx, void* object, int32_t interfaceId) noexcept {
    void* implementer = object;
    const void* table = queryInterfaceEx(ctx, object, interfaceId, &implementer);
    return implementer == object ? table : nullptr;
}

void* cloneObject(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = classOf(ctx, object);
    const GyClassInfo* info = typeClassInfo(ctx, type);
    if (info && info->lifecycle && info->lifecycle->copyInit) {
        void* copy = allocateInstance(ctx, type);
        if (!copy) return nullptr;
        if (!info->lifecycle->copyInit(ctx, copy, object)) {
            freeInstance(ctx, copy);
            return nullptr;
        }
        return copy;
    }
    if (queryInterface(ctx, object, GY_TYPE_Serializable)) return cloneThroughSerialization(ctx, object);
    setError(ctx, GY_ERROR_NotImplemented);
    return nullptr;
}

const GyPropertyRecord* findPropertyRecord(const GyPropertyRecord* table, size_t count,
                                           uint32_t propertyId) noexcept {
    for (size_t i = 0; i < count; ++i)
        if (table[i].id == propertyId) return &table[i];
    return nullptr;
}

bool objectInit(GyRuntimeContext*, void*) noexcept { return true; }
bool objectCopyInit(GyRuntimeContext*, void*, const void*) noexcept { return true; }
void objectDestroy(GyRuntimeContext*, void*) noexcept {}

const GyObjectServices kObjectServices{
    .isInstance = isInstance,
    .getProperty = getProperty,
    .setProperty = setProperty,
    .cloneObject = cloneObject,
    .typeIdOf = typeIdOf,
    .findProperty = findProperty,
    .queryInterface = queryInterface,
    .queryInterfaceEx = queryInterfaceEx,
};

namespace {
const GyObjectVtable kObjectVtable{.destroy = objectDestroy, .getType = nullptr};
const GyClassLifecycle kObjectLifecycle{
    .init = objectInit, .copyInit = objectCopyInit, .initWithArgs = nullptr};
const GyClassInfo kObjectInfo{
    .instanceSize = nullptr,
    .vtable = &kObjectVtable,
    .lifecycle = &kObjectLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyTypeDependency kObjectNeedsServices{
    .typeId = GY_TYPE_ContextServices, .version = 0, .next = nullptr};
const GyTypeDependency kObjectDependencies{
    .typeId = GY_TYPE_TypeRegistry, .version = 0, .next = &kObjectNeedsServices};
} // namespace

const GyTypeDescriptorLong kObjectDescriptor = abstractClass(
    {.id = GY_TYPE_Object, .version = GY_VERSION(1, 4, 0), .info = &kObjectInfo,
     .methods = &kObjectServices, .dependencies = &kObjectDependencies});

} // namespace gy
