// The components a new engine loads after its type lists.
#pragma once

#include "glyphora/glyphora.h"
#include "glyphora/gy_runtime.h"

namespace gy {

// Loads the engine's component list into the new engine, in order; false (code recorded) at
// the first component that fails. No component list exists yet, so nothing is loaded.
bool loadEngineComponents(gyHandle engine, GyRuntimeContext* engineContext) noexcept;

} // namespace gy
