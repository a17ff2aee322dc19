// The type registry: per-context records of registered type descriptors, lazy type
// initialisation, object creation and interface queries along the base chain.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

bool registerType(GyRuntimeContext* ctx, const void* descriptor) noexcept;
void unregisterType(GyRuntimeContext* ctx, const void* descriptor) noexcept;
GyType* getType(GyRuntimeContext* ctx, int32_t id) noexcept;
const GyTypeDescriptor* descriptorOf(GyRuntimeContext* ctx, int32_t id) noexcept;
const GyClassLifecycle* lifecycleOf(GyRuntimeContext* ctx, int32_t id) noexcept;
const void* vtableOf(GyRuntimeContext* ctx, int32_t id) noexcept;
const void* methodsOf(GyRuntimeContext* ctx, int32_t id) noexcept;
const void* queryInterfaceOf(GyRuntimeContext* ctx, int32_t typeId, int32_t interfaceId) noexcept;
const GyTypeDescriptor* typeDescriptor(GyRuntimeContext* ctx, GyType* type) noexcept;
const GyClassLifecycle* typeLifecycle(GyRuntimeContext* ctx, GyType* type) noexcept;
const void* typeVtable(GyRuntimeContext* ctx, GyType* type) noexcept;
const void* typeMethods(GyRuntimeContext* ctx, GyType* type) noexcept;
const void* queryTypeInterface(GyRuntimeContext* ctx, GyType* type, int32_t interfaceId,
                               void* object, void** implementer) noexcept;
GyType* baseType(GyRuntimeContext* ctx, GyType* type) noexcept;
bool isSubtype(GyRuntimeContext* ctx, GyType* type, GyType* other) noexcept;
// Whether the type is SharedObject (4) or derives from it; false for a null type.
bool isSharedClass(GyRuntimeContext* ctx, GyType* type) noexcept;
// The live-object counter {limit, count} of the nearest type on the chain, the type itself
// included, whose allocator hooks keep one; null when none does.
uint64_t* typeLiveCounter(GyRuntimeContext* ctx, GyType* type) noexcept;
void* allocateInstance(GyRuntimeContext* ctx, GyType* type) noexcept;
void freeInstance(GyRuntimeContext* ctx, void* object) noexcept;
void* createObject(GyRuntimeContext* ctx, GyType* type) noexcept;
void destroyObject(GyRuntimeContext* ctx, void* object) noexcept;
// The same for a caller that already has the object's class (as classOf answers it).
void freeInstanceOfClass(GyRuntimeContext* ctx, void* object, GyType* type) noexcept;
void destroyObjectOfClass(GyRuntimeContext* ctx, void* object, GyType* type) noexcept;
uint32_t versionOf(GyRuntimeContext* ctx, int32_t id) noexcept;
const GyTypeDescriptorHeader* headerOf(GyRuntimeContext* ctx, int32_t id) noexcept;
const GyTypeDescriptorHeader* typeHeader(GyRuntimeContext* ctx, GyType* type) noexcept;
void* createObjectWithArgs(GyRuntimeContext* ctx, GyType* type, const void* args,
                           uint32_t size) noexcept;
bool enumerateSubtypes(GyRuntimeContext* ctx, int32_t baseId, GyTypeVisitFn callback,
                       void* argument) noexcept;
bool enumerateImplementers(GyRuntimeContext* ctx, int32_t interfaceId, GyTypeVisitFn callback,
                           void* argument) noexcept;

// Visits a type and then each of its bases, nearest first, until `visit(type)` answers true;
// answers the type where the walk stopped, or null when it reached the end of the chain.
//
// The chain of an initialised type is finite and acyclic: a type initialises its base before
// itself and fails when it meets itself again on the way (a cycle), and it holds a reference on
// its base, so every record of the chain stays registered as long as the type does. No chain of
// distinct ids is GY_TYPE_ID_LIMIT long, so the step bound never cuts such a walk short; it only
// ends a walk started from a registered type that never initialised, whose bases may loop.
template <typename Visit>
GyType* findInBaseChain(GyRuntimeContext* ctx, GyType* type, Visit visit) noexcept {
    for (int32_t steps = 0; type && steps < GY_TYPE_ID_LIMIT; ++steps) {
        if (visit(type)) return type;
        type = baseType(ctx, type);
    }
    return nullptr;
}

// The initialiser an object is to be created with; Either: the plain one when the class has it,
// else the one with arguments.
enum class InitForm : uint8_t { Plain, WithArgs, Either };

// The one creation check, shared by the registry, the exported API and the object reader, run
// before anything is allocated: the type is registered (NoSuchType), a concrete class
// (NotConcreteClass), and has an instance size and an initialiser of the form asked for
// (InvalidInitArguments). By id, the class is asked whether it is concrete before it
// initialises, and a type that cannot initialise answers the code it recorded (else
// NoSuchType). Null with the code recorded when a check fails.
GyType* creatableType(GyRuntimeContext* ctx, int32_t id, InitForm form) noexcept;
// The same checks for a type handle (null: NoSuchType); answers the class's lifecycle.
const GyClassLifecycle* creatableLifecycle(GyRuntimeContext* ctx, GyType* type,
                                           InitForm form) noexcept;

// The class of an object, from its vtable's getType.
inline GyType* classOf(GyRuntimeContext* ctx, const void* object) noexcept {
    return (*static_cast<const GyObjectVtable* const*>(object))->getType(ctx);
}
// The type hooks of a registered type: a class's, an internal interface's, none for a public
// interface (or a null type).
const GyTypeHooks* typeHooks(GyRuntimeContext* ctx, GyType* type) noexcept;
// The class information of a class, or null for an interface (or a null type).
const GyClassInfo* typeClassInfo(GyRuntimeContext* ctx, GyType* type) noexcept;
// The first word of a type handle: the type's method or function table.
inline const void* handleTable(GyType* type) noexcept {
    return *reinterpret_cast<const void* const*>(type);
}
// The type-static data that follows the table word.
template <typename T> inline T* typeStatic(GyType* type) noexcept {
    return reinterpret_cast<T*>(type);
}
// Reference count of a registered id (0 when absent); for tests and diagnostics.
uint32_t typeReferenceCount(GyRuntimeContext* ctx, int32_t id) noexcept;
bool typeInitialised(GyRuntimeContext* ctx, int32_t id) noexcept;

extern const GyTypeRegistryApi kTypeRegistryApi;
extern const GyTypeDescriptorLong kTypeRegistryDescriptor;

} // namespace gy
