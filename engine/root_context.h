// The process-wide root context (engine handles live in its handle table) and the loader
// lock that guards its creation.
#pragma once

#include "glyphora/gy_runtime.h"
#include "runtime/util/lock_guard.h"

namespace gy {

// The root context, created on first use; null when it cannot be made.
GyRuntimeContext* ensureRootContext() noexcept;
// The root context when it exists, else null; never creates it.
GyRuntimeContext* existingRootContext() noexcept;

// Holds the process-wide recursive lock of the component loader for the scope. Always usable: the
// lock is set up before any code of the library runs.
LockGuard holdLoaderLock() noexcept;

} // namespace gy
