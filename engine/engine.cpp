/*
 * Defines the object that ties one engine's context to a handle in the root context. createEngine
 * passes the context in through engineInitWithArgs; from then on the object owns it, and
 * engineDestroy ends it together with the object. engineContextOf leads back from an object to its
 * context.
 */
#include "engine/engine.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"

namespace gy {

namespace {

void engineDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* engine = static_cast<EngineObject*>(object);
    GyRuntimeContext* owned = engine->context;
    engine->context = nullptr;
    destroyTopLevelContext(owned);
    sharedObjectDestroy(ctx, object);
}

bool engineInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                        uint32_t size) noexcept {
    if (size != sizeof(EngineInitArguments) || !args) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    // On either failure the context is not stored and still belongs to the caller: createEngine
    // destroys it itself when no object comes back.
    if (!sharedObjectInit(ctx, object)) return false;
    static_cast<EngineObject*>(object)->context =
        static_cast<const EngineInitArguments*>(args)->context;
    return true;
}

const GyObjectVtable kEngineVtable{
    .destroy = engineDestroy,
    .getType = typeOf<GY_TYPE_Engine>,
};
const GyClassLifecycle kEngineLifecycle{
    .init = nullptr,
    .copyInit = nullptr,
    .initWithArgs = engineInitWithArgs,
};
const GyClassInfo kEngineClassInfo{
    .instanceSize = instanceSize<EngineObject>,
    .vtable = &kEngineVtable,
    .lifecycle = &kEngineLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

GyRuntimeContext* engineContextOf(void* object) noexcept {
    // An Engine is recognised by the vtable pointer in its first word. Null is accepted so that
    // the result of a failed pin can be passed straight in.
    if (!object || *static_cast<const void* const*>(object) != &kEngineVtable) return nullptr;
    return static_cast<EngineObject*>(object)->context;
}

const GyTypeDescriptorLong kEngineTypeDescriptor = concreteClass(
    {.id = GY_TYPE_Engine, .base = GY_TYPE_SharedObject, .version = GY_VERSION(1, 0, 1),
     .info = &kEngineClassInfo});

} // namespace gy
