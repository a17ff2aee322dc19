// The engine descriptor that GlyphoraEngine points to, and its entry points.
#pragma once

#include "glyphora/glyphora.h"

namespace gy {

// Entry 8: the context of an engine (handle 0: the root, when allowRoot) with the calling
// thread's records cleared, or null with InvalidEngine in the root context. The engine is not
// held beyond the call: a caller must not destroy it while another thread uses the context.
GyRuntimeContext* enterEngine(gyHandle engine, bool allowRoot) noexcept;
// Entry 9: the descriptor of the component whose registration of the type is in force in the
// engine, else the engine's own; resolves without clearing. Null with InvalidEngine (root
// context) for a bad or zero handle, or with NoSuchType when the engine has no such type.
const void* findComponentType(gyHandle engine, int32_t typeId, uint32_t flag) noexcept;
// Entries 10 and 11: resolve without clearing (handle 0 is the root context).
void setEngineError(gyHandle engine, uint32_t code) noexcept;
uint32_t getEngineError(gyHandle engine) noexcept;

extern const GyEngineDescriptor kEngineDescriptor;

} // namespace gy
