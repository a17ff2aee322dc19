/*
 * Gathers the engine's entry points in one constant record and exports a pointer to it, beside
 * plain C functions that call through it. The functions here that take a handle share one path:
 * resolveEngine pins the engine and yields its context, the work is done there, and releaseEngine
 * drops the pin. They differ in whether handle 0 means the root context and whether old error
 * codes are cleared first.
 */
#include "engine/engine_descriptor.h"

#include "engine/component_loader.h"
#include "engine/engine_creation.h"
#include "engine/export_frame.h"
#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace gy {

GyRuntimeContext* enterEngine(gyHandle engine, bool allowRoot) noexcept {
    EngineRef ref;
    if (!resolveEngine(engine, allowRoot, true, &ref)) return nullptr;
    GyRuntimeContext* ctx = ref.context;
    releaseEngine(&ref);
    return ctx;
}

// The flag chose how a component's descriptors were compared with the id; here the
// descriptor in force in the engine is matched by identity, which serves both forms.
const void* findComponentType(gyHandle engine, int32_t typeId, uint32_t) noexcept {
    EngineRef ref;
    if (!resolveEngine(engine, false, false, &ref)) return nullptr;
    const void* declaring = nullptr;
    // Existence is tested first because componentDeclaringType answers null both for an unknown
    // type and for one of the engine's own. The code goes to the engine context, so it is read
    // back with this same handle.
    if (!descriptorOf(ref.context, typeId))
        setError(ref.context, GY_ERROR_NoSuchType);
    else if (const GyComponentDescriptor* component = componentDeclaringType(ref.context, typeId))
        declaring = component;
    else
        declaring = &kEngineDescriptor;
    releaseEngine(&ref);
    return declaring;
}

void setEngineError(gyHandle engine, uint32_t code) noexcept {
    EngineRef ref;
    // With a bad handle the given code is dropped, and the root context records InvalidEngine
    // instead.
    if (!resolveEngine(engine, true, false, &ref)) return;
    setError(ref.context, code);
    releaseEngine(&ref);
}

uint32_t getEngineError(gyHandle engine) noexcept {
    EngineRef ref;
    // A bad handle yields InvalidEngine as the value itself, so it cannot pass for an engine
    // without errors. Handle 0 reads the root, where createEngine leaves its code.
    if (!resolveEngine(engine, true, false, &ref)) return GY_ERROR_InvalidEngine;
    uint32_t code = getError(ref.context);
    releaseEngine(&ref);
    return code;
}

const GyEngineDescriptor kEngineDescriptor{
    .magic = GY_ENGINE_DESCRIPTOR_MAGIC,
    .name = "Engine",
    .version = GY_ENGINE_VERSION,
    .compatibleVersion = GY_ENGINE_COMPATIBLE_VERSION,
    .registerPublicTypes = registerPublicTypes,
    .createEngine = createEngine,
    .destroyEngine = destroyEngine,
    .enterEngine = enterEngine,
    .findComponentType = findComponentType,
    .setEngineError = setEngineError,
    .getEngineError = getEngineError,
};

} // namespace gy

extern "C" {

const GyEngineDescriptor* const GlyphoraEngine = &gy::kEngineDescriptor;

// The forwarders go through the record, as a component would.
gyHandle gyCreateEngine(uint32_t interfaceVersion, void* reserved, const void* memory) {
    return GlyphoraEngine->createEngine(interfaceVersion, reserved, memory);
}
bool gyDestroyEngine(gyHandle engine) { return GlyphoraEngine->destroyEngine(engine); }
uint32_t gyGetError(gyHandle engine) { return GlyphoraEngine->getEngineError(engine); }
void gySetError(gyHandle engine, uint32_t code) { GlyphoraEngine->setEngineError(engine, code); }

// Resolves without clearing the caller's error record.
const char* gyTypeToServiceName(gyHandle engine, int32_t typeId) {
    // For a type that no component registered the result is kEngineDescriptor, so name must stay
    // at the same offset in both records.
    auto* d = static_cast<const GyComponentDescriptor*>(
        GlyphoraEngine->findComponentType(engine, typeId, 1));
    return d ? d->name : nullptr;
}

} // extern "C"
