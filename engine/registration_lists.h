// The lists of types that every engine context registers, in order. Each later subsystem
// appends its descriptors to its list in registration_lists.cpp.
#pragma once

#include "glyphora/glyphora.h"
#include "glyphora/gy_runtime.h"

namespace gy {

// Registers the descriptor, except the Engine type, which lives only in the root context and
// is skipped as a success.
bool registerTypeCallback(GyRuntimeContext* ctx, const void* descriptor, void* argument) noexcept;
// Unregisters the descriptor; always true (used to roll back a registration).
bool unregisterTypeCallback(GyRuntimeContext* ctx, const void* descriptor, void* argument) noexcept;

// Hands the public engine types (the first list) to callback, stopping at its first false.
bool registerPublicTypes(GyRuntimeContext* ctx, GyRegisterTypeCallback callback,
                         void* argument) noexcept;
// All lists in order through callback; false at the first descriptor that fails.
bool registerEngineTypeLists(GyRuntimeContext* ctx, GyRegisterTypeCallback callback,
                             void* argument) noexcept;

// The storage layer's own types (200, 201, 210, 211, 220), null-terminated; defined by that
// layer, registered after the storage list below.
extern const void* const kStorageLayerTypes[];

} // namespace gy
