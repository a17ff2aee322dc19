// Small helpers shared by the stream classes: request sizes, alignment padding, the rule for
// recording a stream failure without hiding a code recorded earlier, and stream type tests.
#pragma once

#include <cstdint>

#include "glyphora/gy_runtime.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace gy {

// Bytes named by a request; the product of two u32 always fits in 64 bits, so bound checks on
// it never wrap.
inline uint64_t requestBytes(uint32_t itemSize, uint32_t count) noexcept {
    return static_cast<uint64_t>(itemSize) * count;
}

// (n - position mod n) mod n; 0 for n == 0, which names no alignment.
inline uint32_t paddingFrom(uint64_t position, uint32_t n) noexcept {
    if (n == 0) return 0;
    uint32_t rest = static_cast<uint32_t>(position % n);
    return rest == 0 ? 0 : n - rest;
}

// Records code only when the calling thread has none yet, so that a code set by a callback
// adapter (for instance InvalidCallback) survives the stream's own report.
inline void setErrorIfNone(GyRuntimeContext* ctx, uint32_t code) noexcept {
    if (getError(ctx) == GY_ERROR_NONE) setError(ctx, code);
}

// Whether the stream is an instance of type `id` or of a subclass of it (false for null).
inline bool streamIsA(GyRuntimeContext* ctx, const void* stream, int32_t id) noexcept {
    GyType* t = getType(ctx, id);
    return stream && t && isSubtype(ctx, classOf(ctx, stream), t);
}

} // namespace gy
