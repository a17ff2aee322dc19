// ObjectListApi (152), RunnableApi (153) and TaskApi (164): dispatchers to the implementation
// table that an object answers for the interface.
#pragma once

#include "engine/export_frame.h"
#include "glyphora/gy_tasks.h"
#include "runtime/core/context.h"
#include "runtime/object/object.h"

namespace gy {

// Runs op(ctx, object, table) on the object named by the handle and the implementation table
// it answers for the interface, or answers failure: a bad engine or handle leaves the frame's
// code, an object without the interface NotImplemented.
template <typename Impl, typename R, typename Op>
R onImplementer(gyHandle engine, gyHandle object, int32_t interfaceId, R failure, Op op) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return failure;
    PinnedObject pinned(ctx, object);
    if (!pinned.get()) return failure;
    const auto* impl = static_cast<const Impl*>(queryInterface(ctx, pinned.get(), interfaceId));
    if (!impl) {
        setError(ctx, GY_ERROR_NotImplemented);
        return failure;
    }
    return op(ctx, pinned.get(), impl);
}

// NotImplemented for a missing entry of an implementation table.
inline bool hasEntry(GyRuntimeContext* ctx, const void* entry) noexcept {
    if (entry) return true;
    setError(ctx, GY_ERROR_NotImplemented);
    return false;
}

extern const GyObjectListApi kObjectListApiTable;
extern const GyRunnableApi kRunnableApiTable;
extern const GyTaskApi kTaskApiTable;
extern const GyTypeDescriptorLong kObjectListApiDescriptor;
extern const GyTypeDescriptorLong kRunnableApiDescriptor;
extern const GyTypeDescriptorLong kTaskApiDescriptor;

} // namespace gy
