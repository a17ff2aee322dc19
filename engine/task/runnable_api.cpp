#include "engine/task/progress.h"
#include "engine/task/task_interfaces.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/shared_object.h"

namespace gy {

namespace {

int32_t apiState(gyHandle engine, gyHandle object) noexcept {
    return onImplementer<GyRunnableImpl>(
        engine, object, GY_TYPEID_RunnableApi, -1,
        [](GyRuntimeContext* ctx, void* o, const GyRunnableImpl* impl) {
            if (!hasEntry(ctx, reinterpret_cast<const void*>(impl->state))) return -1;
            return impl->state(ctx, o) ? 1 : 0;
        });
}

// Runs the operation that leaves the state `from`: an object that other objects hold may
// not be changed by it (checked before its state is asked).
bool runLeaving(gyHandle engine, gyHandle object, bool from, GyProgressCallback progress,
                void* user) noexcept {
    return onImplementer<GyRunnableImpl>(
        engine, object, GY_TYPEID_RunnableApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyRunnableImpl* impl) {
            ProgressOperation run = from ? impl->runWhenSet : impl->runWhenClear;
            if (!hasEntry(ctx, reinterpret_cast<const void*>(run)) ||
                !hasEntry(ctx, reinterpret_cast<const void*>(impl->state)))
                return false;
            // Our pin is a strong reference of this call's own.
            uint32_t pins = isSharedObject(ctx, o) ? 1 : 0;
            if (pins && (referenceWordOf(ctx, o) >> 16) > pins) {
                setError(ctx, GY_ERROR_ObjectReadOnly);
                return false;
            }
            if (impl->state(ctx, o) != from) {
                setError(ctx, GY_ERROR_InvalidState);
                return false;
            }
            return runWithProgress(ctx, o, run, progressAdapter, progress, user);
        });
}

bool apiRunWhenClear(gyHandle engine, gyHandle object, GyProgressCallback progress,
                     void* user) noexcept {
    return runLeaving(engine, object, false, progress, user);
}
bool apiRunWhenSet(gyHandle engine, gyHandle object, GyProgressCallback progress,
                   void* user) noexcept {
    return runLeaving(engine, object, true, progress, user);
}

} // namespace

const GyRunnableApi kRunnableApiTable{
    .runnableState = apiState,
    .runnableRunWhenClear = apiRunWhenClear,
    .runnableRunWhenSet = apiRunWhenSet,
};

const GyTypeDescriptorLong kRunnableApiDescriptor = publicInterface(
    {.id = GY_TYPEID_RunnableApi, .version = GY_VERSION(1, 0, 1), .functions = &kRunnableApiTable});

} // namespace gy
