// The root class Object (type 3) and the object services: type tests, properties, cloning,
// the reported type id and interface queries.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

bool isInstance(GyRuntimeContext* ctx, void* object, GyType* type) noexcept;
bool getProperty(GyRuntimeContext* ctx, void* object, uint32_t propertyId, void* value,
                 uint32_t size) noexcept;
bool setProperty(GyRuntimeContext* ctx, void* object, uint32_t propertyId, const void* value,
                 uint32_t size) noexcept;
// As setProperty, for a caller that itself holds callerReferences strong references (a pin
// for the duration of a call): only references beyond those make the object read-only.
bool setPropertyHeld(GyRuntimeContext* ctx, void* object, uint32_t propertyId, const void* value,
                     uint32_t size, uint32_t callerReferences) noexcept;
// A new object equal to the given one (copy initialiser, else a serialization round trip),
// or null with the code recorded (NotImplemented when the class can do neither).
void* cloneObject(GyRuntimeContext* ctx, void* object) noexcept;
int32_t typeIdOf(GyRuntimeContext* ctx, void* object) noexcept;
bool findProperty(GyRuntimeContext* ctx, void* object, uint32_t propertyId,
                  const GyPropertyRecord** record, void** target) noexcept;
const void* queryInterface(GyRuntimeContext* ctx, void* object, int32_t interfaceId) noexcept;
const void* queryInterfaceEx(GyRuntimeContext* ctx, void* object, int32_t interfaceId,
                             void** implementer) noexcept;

// Object's own lifecycle and destroy, for subclasses to chain to.
bool objectInit(GyRuntimeContext* ctx, void* object) noexcept;
bool objectCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept;
void objectDestroy(GyRuntimeContext* ctx, void* object) noexcept;

// The value checks of property reads and writes after the record is found, in their order
// (a null value, the size, the pointer; for writes first the setter, and a null value with
// size 0 or the record's size asks for a reset); false with the code recorded.
bool checkGetValue(GyRuntimeContext* ctx, const GyPropertyRecord* record, void* value,
                   uint32_t size) noexcept;
bool checkSetValue(GyRuntimeContext* ctx, const GyPropertyRecord* record, const void* value,
                   uint32_t size) noexcept;

// Finds a record by id in a class's static property table (helper for findProperty hooks).
const GyPropertyRecord* findPropertyRecord(const GyPropertyRecord* table, size_t count,
                                           uint32_t propertyId) noexcept;

// The findProperty hook of a class whose properties are all in one static table and act on the
// object itself.
template <const auto& Table>
bool findOwnProperty(GyRuntimeContext*, void* object, uint32_t propertyId,
                     const GyPropertyRecord** record, void** target) noexcept {
    const GyPropertyRecord* r = findPropertyRecord(Table, sizeof Table / sizeof Table[0], propertyId);
    if (!r) return false;
    *record = r;
    *target = object;
    return true;
}

extern const GyObjectServices kObjectServices;
extern const GyTypeDescriptorLong kObjectDescriptor;

} // namespace gy
