// The frame of every export: engine handle to runtime context, error records cleared on
// entry, object handles to objects. Nothing here allocates; the only locks taken are the
// handle tables' and the thread slot tables'.
#pragma once

#include "glyphora/glyphora.h"
#include "glyphora/gy_runtime.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/shared_object.h"

namespace gy {

// An engine handle resolved to its context. While `engine` is set, the Engine object is
// pinned by a strong reference in the root context, so a concurrent gyDestroyEngine cannot
// free the context under a running call; the last unpin then finishes the destruction.
struct EngineRef {
    GyRuntimeContext* root = nullptr;
    void* engine = nullptr;            // the pinned Engine object; null for the root context
    GyRuntimeContext* context = nullptr;
    bool referenced = false;           // the pin took a strong reference on `engine`
};

// Resolves handle (0: the root context, only when allowRoot). With `clear`, the calling
// thread's error record is cleared in the root context and then in the context found. On
// failure records InvalidEngine in the root context (when there is one) and answers false.
bool resolveEngine(gyHandle handle, bool allowRoot, bool clear, EngineRef* out) noexcept;
void releaseEngine(EngineRef* ref) noexcept;

class ExportFrame {
public:
    explicit ExportFrame(gyHandle engine, bool allowRoot = false) noexcept {
        resolveEngine(engine, allowRoot, true, &ref_);
    }
    ~ExportFrame() { releaseEngine(&ref_); }
    ExportFrame(const ExportFrame&) = delete;
    ExportFrame& operator=(const ExportFrame&) = delete;

    GyRuntimeContext* context() const noexcept { return ref_.context; }
    bool isRoot() const noexcept { return ref_.context && ref_.context == ref_.root; }

private:
    EngineRef ref_;
};

// An object handle of the engine context turned into its object, pinned for the scope.
// Null with InvalidHandle recorded when the handle names no live object.
class PinnedObject {
public:
    PinnedObject(GyRuntimeContext* ctx, gyHandle handle) noexcept
        : ctx_(ctx), referenced_(false),
          object_(pinHandleObject(ctx, reinterpret_cast<GyHandleValue>(handle), &referenced_)) {}
    ~PinnedObject() {
        if (referenced_) dropStrongRef(ctx_, object_);
    }
    PinnedObject(const PinnedObject&) = delete;
    PinnedObject& operator=(const PinnedObject&) = delete;

    void* get() const noexcept { return object_; }

private:
    GyRuntimeContext* ctx_;
    bool referenced_;
    void* object_;
};

inline GyHandleValue handleValue(gyHandle handle) noexcept {
    return reinterpret_cast<GyHandleValue>(handle);
}
inline gyHandle publicHandle(GyHandleValue handle) noexcept {
    return reinterpret_cast<gyHandle>(handle);
}

// A public handle on an object made for the caller, or null (object null, or no handle could
// be made: the object is then destroyed, the code recorded).
gyHandle handOut(GyRuntimeContext* ctx, void* object) noexcept;

} // namespace gy
