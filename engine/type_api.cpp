// Exports on types and interfaces: gyGetInterface, gyImplements, gyIsCompatible and the type
// properties, with the engine-level properties of type id 0.
#include <cstring>

#include "engine/charset/charset.h"
#include "engine/export_frame.h"
#include "runtime/core/context.h"
#include "runtime/object/object.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

// A registered, initialised type, or null with NoSuchType.
GyType* registeredType(GyRuntimeContext* ctx, int32_t id) noexcept {
    if (!descriptorOf(ctx, id)) {
        setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    GyType* type = getType(ctx, id);
    if (!type && !getError(ctx)) setError(ctx, GY_ERROR_NoSuchType);
    return type;
}

// A registered public interface, or null with NotAnInterface.
GyType* publicInterface(GyRuntimeContext* ctx, int32_t id) noexcept {
    const GyTypeDescriptor* d = descriptorOf(ctx, id);
    if (!d || d->category != GY_CATEGORY_PublicInterface) {
        setError(ctx, GY_ERROR_NotAnInterface);
        return nullptr;
    }
    GyType* type = getType(ctx, id);
    if (!type) setError(ctx, GY_ERROR_NotAnInterface);
    return type;
}

// The type property record a type declares through its hooks, or null with NoSuchProperty.
const GyPropertyRecord* typePropertyRecord(GyRuntimeContext* ctx, GyType* type,
                                           uint32_t propertyId) noexcept {
    const GyTypeHooks* hooks = typeHooks(ctx, type);
    const GyPropertyRecord* record =
        hooks && hooks->findTypeProperty ? hooks->findTypeProperty(ctx, type, propertyId) : nullptr;
    if (!record) setError(ctx, GY_ERROR_NoSuchProperty);
    return record;
}

bool getTypeProperty(GyRuntimeContext* ctx, int32_t typeId, uint32_t propertyId, void* value,
                     uint32_t size) noexcept {
    GyType* type = registeredType(ctx, typeId);
    if (!type) return false;
    const GyPropertyRecord* record = typePropertyRecord(ctx, type, propertyId);
    if (!record) return false;
    if (!checkGetValue(ctx, record, value, size)) return false;
    return record->get(ctx, type, value);
}

bool setTypeProperty(GyRuntimeContext* ctx, int32_t typeId, uint32_t propertyId,
                     const void* value, uint32_t size) noexcept {
    GyType* type = registeredType(ctx, typeId);
    if (!type) return false;
    const GyPropertyRecord* record = typePropertyRecord(ctx, type, propertyId);
    if (!record) return false;
    if (!checkSetValue(ctx, record, value, size)) return false;
    return record->set(ctx, type, value);
}

// Size of each engine-level property from EngineVersion on.
uint32_t engineLevelSize(uint32_t propertyId) noexcept {
    switch (propertyId) {
    case GY_ENGINE_PROPERTY_EngineVersion:
    case GY_ENGINE_PROPERTY_CompatibleVersion: return sizeof(uint32_t);
    case GY_ENGINE_PROPERTY_MemoryStatistics: return sizeof(GyMemoryStatistics);
    case GY_ENGINE_PROPERTY_DefaultCharset: return sizeof(gyHandle);
    default: return 0;
    }
}

bool isLiveObjectProperty(uint32_t propertyId) noexcept {
    return propertyId == GY_ENGINE_PROPERTY_LiveObjectLimit ||
           propertyId == GY_ENGINE_PROPERTY_LiveObjectCount;
}

// The live-object properties exist only for engine handle 0 (the root context).
bool rootOnly(const ExportFrame& frame) noexcept {
    if (frame.isRoot()) return true;
    setError(frame.context(), GY_ERROR_NoSuchProperty);
    return false;
}

bool getEngineLevelProperty(const ExportFrame& frame, uint32_t propertyId, void* value,
                            uint32_t size) noexcept {
    GyRuntimeContext* ctx = frame.context();
    if (isLiveObjectProperty(propertyId))
        return rootOnly(frame) && getTypeProperty(ctx, GY_TYPE_SharedObject, propertyId, value, size);
    uint32_t expected = engineLevelSize(propertyId);
    if (!expected) {
        setError(ctx, GY_ERROR_NoSuchProperty);
        return false;
    }
    if (!value) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (size != expected) {
        setError(ctx, GY_ERROR_InvalidValueSize);
        return false;
    }
    switch (propertyId) {
    case GY_ENGINE_PROPERTY_EngineVersion:
    case GY_ENGINE_PROPERTY_CompatibleVersion: {
        uint32_t v = propertyId == GY_ENGINE_PROPERTY_EngineVersion ? GY_ENGINE_VERSION
                                                                   : GY_ENGINE_COMPATIBLE_VERSION;
        std::memcpy(value, &v, sizeof v);
        return true;
    }
    case GY_ENGINE_PROPERTY_MemoryStatistics: {
        MemoryCounters m = memoryCounters(ctx);
        GyMemoryStatistics s{m.bytesInUse, m.peakBytes, m.liveBlocks, m.allocations};
        std::memcpy(value, &s, sizeof s);
        return true;
    }
    default: {
        // A new public handle on the default, 0 when there is none (the root context has no
        // Charset type).
        gyHandle result = nullptr;
        if (hasCharsetType(ctx)) {
            GyCharset* charset = defaultCharset(ctx, false);
            if (!charset && getError(ctx)) return false;
            if (charset) {
                GyHandleValue handle = makeHandle(ctx, charset, GY_HANDLE_Public);
                releaseCharset(ctx, charset);
                if (!handle) return false;
                result = publicHandle(handle);
            }
        }
        std::memcpy(value, &result, sizeof result);
        return true;
    }
    }
}

bool setEngineLevelProperty(const ExportFrame& frame, uint32_t propertyId, const void* value,
                            uint32_t size) noexcept {
    GyRuntimeContext* ctx = frame.context();
    if (isLiveObjectProperty(propertyId))
        return rootOnly(frame) && setTypeProperty(ctx, GY_TYPE_SharedObject, propertyId, value, size);
    if (!engineLevelSize(propertyId)) {
        setError(ctx, GY_ERROR_NoSuchProperty);
        return false;
    }
    if (propertyId != GY_ENGINE_PROPERTY_DefaultCharset) {
        setError(ctx, GY_ERROR_ReadOnlyProperty);
        return false;
    }
    // DefaultCharset: a null value makes a new default; a handle value of 0 leaves none.
    // Without the Charset type (the root context) no Charset can be made or named, and
    // clearing the default succeeds, as there is none.
    bool charsets = hasCharsetType(ctx);
    if (!value) {
        if (charsets) return installNewDefaultCharset(ctx);
        setError(ctx, GY_ERROR_NoSuchType);
        return false;
    }
    if (size != sizeof(gyHandle)) {
        setError(ctx, GY_ERROR_InvalidValueSize);
        return false;
    }
    gyHandle charset;
    std::memcpy(&charset, value, sizeof charset);
    if (!charset) return setDefaultCharset(ctx, nullptr);
    PinnedObject object(ctx, charset);
    if (!object.get()) return false;
    if (!charsets || !isCharset(ctx, object.get())) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    return setDefaultCharset(ctx, static_cast<GyCharset*>(object.get()));
}

} // namespace

} // namespace gy

using gy::ExportFrame;

extern "C" {

const void* gyGetInterface(gyHandle engine, int32_t interfaceId) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    GyType* type = gy::publicInterface(ctx, interfaceId);
    if (!type) return nullptr;
    const void* table = gy::handleTable(type);
    if (!table) gy::setError(ctx, GY_ERROR_NotImplemented);
    return table;
}

int32_t gyImplements(gyHandle engine, int32_t typeId, int32_t interfaceId) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return -1;
    GyType* type = gy::registeredType(ctx, typeId);
    if (!type) return -1;
    if (!gy::publicInterface(ctx, interfaceId)) return -1;
    return gy::queryTypeInterface(ctx, type, interfaceId, nullptr, nullptr) ? 1 : 0;
}

int32_t gyIsCompatible(gyHandle engine, int32_t typeId, int32_t baseTypeId) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return -1;
    GyType* type = gy::registeredType(ctx, typeId);
    if (!type) return -1;
    GyType* base = gy::registeredType(ctx, baseTypeId);
    if (!base) return -1;
    return gy::isSubtype(ctx, type, base) ? 1 : 0;
}

bool gyGetTypeProperty(gyHandle engine, int32_t typeId, uint32_t propertyId, void* value,
                       uint32_t size) {
    ExportFrame frame(engine, typeId == GY_TYPEID_EngineLevel);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    if (typeId == GY_TYPEID_EngineLevel)
        return gy::getEngineLevelProperty(frame, propertyId, value, size);
    return gy::getTypeProperty(ctx, typeId, propertyId, value, size);
}

bool gySetTypeProperty(gyHandle engine, int32_t typeId, uint32_t propertyId, const void* value,
                       uint32_t size) {
    ExportFrame frame(engine, typeId == GY_TYPEID_EngineLevel);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    if (typeId == GY_TYPEID_EngineLevel)
        return gy::setEngineLevelProperty(frame, propertyId, value, size);
    return gy::setTypeProperty(ctx, typeId, propertyId, value, size);
}

} // extern "C"
