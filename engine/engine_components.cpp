#include "engine/engine_components.h"

namespace gy {

bool loadEngineComponents(gyHandle, GyRuntimeContext*) noexcept { return true; }

} // namespace gy
