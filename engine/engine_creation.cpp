#include "engine/engine_creation.h"

#include <cstring>

#include "engine/charset/charset.h"
#include "engine/engine.h"
#include "engine/engine_components.h"
#include "engine/export_frame.h"
#include "engine/registration_lists.h"
#include "engine/root_context.h"
#include "runtime/core/context.h"
#include "runtime/object/handle_table.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

constexpr uint32_t kAcceptedVersions[] = {
    GY_INTERFACE_VERSION_6_0,   GY_INTERFACE_VERSION_6_1,   GY_INTERFACE_VERSION_6_2,
    GY_INTERFACE_VERSION_6_3,   GY_INTERFACE_VERSION_6_4_0, GY_INTERFACE_VERSION_6_4_1,
};

// The memory functions named by the memory argument; *ok false when a record is unusable.
const GyMemoryFunctions* memoryFunctionsOf(const void* memory, bool* ok) noexcept {
    *ok = true;
    if (!memory) return nullptr;
    uint32_t first;
    std::memcpy(&first, memory, sizeof first);
    auto* functions = static_cast<const GyMemoryFunctions*>(memory);
    if (first == GY_ENGINE_PARAMETERS_MAGIC)
        functions = static_cast<const GyEngineParameters*>(memory)->memory;
    if (!functions) return nullptr;
    *ok = functions->version == GY_MEMORY_FUNCTIONS_VERSION && functions->calloc_fn &&
          functions->free_fn && functions->malloc_fn && functions->realloc_fn;
    return functions;
}

} // namespace

bool isAcceptedInterfaceVersion(uint32_t version) noexcept {
    for (uint32_t v : kAcceptedVersions)
        if (v == version) return true;
    return false;
}

gyHandle createEngine(uint32_t interfaceVersion, void*, const void* memory) noexcept {
    GyRuntimeContext* root = ensureRootContext();
    if (!root) return nullptr;
    clearError(root);
    if (!isAcceptedInterfaceVersion(interfaceVersion)) {
        setError(root, GY_ERROR_UnsupportedVersion);
        return nullptr;
    }
    bool usable;
    const GyMemoryFunctions* functions = memoryFunctionsOf(memory, &usable);
    if (!usable) {
        setError(root, GY_ERROR_InvalidOption);
        return nullptr;
    }
    GyRuntimeContext* engineContext = createTopLevelContext(functions);
    if (!engineContext) {
        // The client's allocator refused: say so rather than fail without a code.
        setError(root, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    EngineInitArguments args{engineContext};
    void* engine = createObjectWithArgs(root, getType(root, GY_TYPE_Engine), &args, sizeof args);
    if (!engine) {
        destroyTopLevelContext(engineContext);
        if (!getError(root)) setError(root, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    GyHandleValue handle = makeHandle(root, engine, GY_HANDLE_Public);
    if (!handle) {
        destroyObject(root, engine); // takes the engine context with it
        return nullptr;
    }
    gyHandle result = publicHandle(handle);
    // From here on, closing the handle tears everything down.
    if (!registerEngineTypeLists(engineContext, registerTypeCallback, nullptr)) {
        uint32_t code = getError(engineContext);
        closeHandle(root, handle);
        setError(root, code ? code : GY_ERROR_OutOfMemory);
        return nullptr;
    }
    // Every call that takes a Charset handle of 0 needs the default: an engine that cannot
    // have one is not made.
    if (hasCharsetType(engineContext) && !installNewDefaultCharset(engineContext)) {
        uint32_t code = getError(engineContext);
        closeHandle(root, handle);
        setError(root, code ? code : GY_ERROR_OutOfMemory);
        return nullptr;
    }
    if (!loadEngineComponents(result, engineContext)) {
        uint32_t code = getError(engineContext);
        closeHandle(root, handle);
        if (code && !getError(root)) setError(root, code);
        return nullptr;
    }
    return result;
}

bool destroyEngine(gyHandle engine) noexcept {
    GyRuntimeContext* root = ensureRootContext();
    if (!root) return false;
    clearError(root);
    // Only Engine handles may be closed here; the root holds no others, but a garbage value
    // must not close anything.
    EngineRef ref;
    if (!resolveEngine(engine, false, false, &ref)) return false;
    bool closed = closeHandle(root, handleValue(engine));
    releaseEngine(&ref); // the last reference: the engine and its context go here
    if (!closed) setError(root, GY_ERROR_InvalidEngine);
    return closed;
}

} // namespace gy
