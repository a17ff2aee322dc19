/*
 * Turns engine handles into pinned contexts, and new objects into public handles. A successful
 * resolveEngine is paired with one releaseEngine; between the two the context stays alive even if
 * another thread closes the engine's handle.
 */
#include "engine/export_frame.h"

#include "engine/engine.h"
#include "engine/root_context.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace gy {

bool resolveEngine(gyHandle handle, bool allowRoot, bool clear, EngineRef* out) noexcept {
    *out = EngineRef{};
    GyRuntimeContext* root = ensureRootContext();
    if (!root) return false;
    out->root = root;
    if (clear) clearError(root);
    if (!handle) {
        if (!allowRoot) {
            setError(root, GY_ERROR_InvalidEngine);
            return false;
        }
        out->context = root;
        return true;
    }
    // A garbage value is refused by the handle table without being dereferenced.
    bool referenced = false;
    void* object = pinHandleObject(root, handleValue(handle), &referenced);
    GyRuntimeContext* ctx = engineContextOf(object);
    if (!ctx) {
        // The handle may name a live root object that is not an Engine; the pin just taken on it
        // must still be dropped.
        if (referenced) dropStrongRef(root, object);
        setError(root, GY_ERROR_InvalidEngine);
        return false;
    }
    out->engine = object;
    out->context = ctx;
    out->referenced = referenced;
    if (clear) clearError(ctx);
    return true;
}

void releaseEngine(EngineRef* ref) noexcept {
    // After a failed resolve referenced is false, so ExportFrame's destructor can call this
    // unconditionally.
    if (ref->referenced) dropStrongRef(ref->root, ref->engine);
    *ref = EngineRef{};
}

gyHandle handOut(GyRuntimeContext* ctx, void* object) noexcept {
    if (!object) return nullptr;
    GyHandleValue handle = makeHandle(ctx, object, GY_HANDLE_Public);
    if (!handle) {
        // Ownership passes in with the call: give this function only objects made for the caller,
        // since a failure destroys them.
        destroyObject(ctx, object);
        return nullptr;
    }
    return publicHandle(handle);
}

} // namespace gy
