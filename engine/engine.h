// Engine (type 29): the shared object in the root context that owns one engine's runtime
// context. Destroying it destroys that context.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

struct EngineObject {
    GySharedObject base;
    GyRuntimeContext* context; // the engine context, owned
};

// The block of initWithArgs: exactly this size.
struct EngineInitArguments {
    GyRuntimeContext* context;
};

// The engine context when the object is an Engine, else null.
GyRuntimeContext* engineContextOf(void* object) noexcept;

extern const GyTypeDescriptorLong kEngineTypeDescriptor;

} // namespace gy
