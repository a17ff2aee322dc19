// The components a new engine loads after its type lists.
#pragma once

#include "glyphora/glyphora.h"
#include "glyphora/gy_runtime.h"

namespace gy {

// Loads the engine's component list into the new engine, in order, and answers false (code
// recorded) at the first component that fails. The list is the comma-separated names of the
// environment variable GLYPHORA_COMPONENTS when it is set (empty: no components; empty items
// are passed over), else every public component library in the engine's directory in byte
// order of names.
bool loadEngineComponents(gyHandle engine, GyRuntimeContext* engineContext) noexcept;

} // namespace gy
