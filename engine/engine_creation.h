// Engine creation and destruction: the engine descriptor's createEngine and destroyEngine.
#pragma once

#include "glyphora/glyphora.h"

namespace gy {

// A new engine for an accepted interface version, or null with the code in the root
// context (UnsupportedVersion, InvalidOption, OutOfMemory, LimitReached). Nothing is left
// behind on failure.
gyHandle createEngine(uint32_t interfaceVersion, void* reserved, const void* memory) noexcept;
// Closes the engine handle in the root context, which destroys the engine and its context.
// False with InvalidEngine in the root context for a handle that names no engine.
bool destroyEngine(gyHandle engine) noexcept;

bool isAcceptedInterfaceVersion(uint32_t version) noexcept;

} // namespace gy
