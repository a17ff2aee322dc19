#include "engine/task/progress.h"
#include "engine/task/task_interfaces.h"
#include "runtime/core/type_descriptor.h"

namespace gy {

namespace {

bool apiRun(gyHandle engine, gyHandle task, GyProgressCallback progress, void* user) noexcept {
    return onImplementer<GyTaskImpl>(
        engine, task, GY_TYPEID_TaskApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyTaskImpl* impl) {
            if (!hasEntry(ctx, reinterpret_cast<const void*>(impl->run))) return false;
            return runWithProgress(ctx, o, impl->run, guardedProgressAdapter, progress, user);
        });
}

} // namespace

const GyTaskApi kTaskApiTable{.taskRun = apiRun};

const GyTypeDescriptorLong kTaskApiDescriptor =
    publicInterface({.id = GY_TYPEID_TaskApi, .functions = &kTaskApiTable});

} // namespace gy
