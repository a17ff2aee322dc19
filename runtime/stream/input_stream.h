// InputStream (abstract class 13): the interface every reader reads through, and inline helpers
// that call its slots.
#pragma once

#include <cstdint>

#include "glyphora/gy_streams.h"

namespace gy {

// InputStream's plain initialiser and destroy (Object's), for subclasses to chain to.
bool inputStreamInit(GyRuntimeContext* ctx, void* object) noexcept;
void inputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyInputStreamVtable kInputStreamVtable;
extern const GyTypeDescriptorLong kInputStreamDescriptor;

// ---- Calls through the stream's table ----

inline GyInputStream* streamParent(GyRuntimeContext* ctx, GyInputStream* in) noexcept {
    return in->vtable->parent(ctx, in);
}
inline bool streamReadByte(GyRuntimeContext* ctx, GyInputStream* in, uint8_t* byte) noexcept {
    return in->vtable->readByte(ctx, in, byte);
}
// True only when all itemSize * count bytes arrived; each item is one value for byte-order
// filters, so a multi-byte value must be read as one item.
inline bool streamRead(GyRuntimeContext* ctx, GyInputStream* in, void* buffer, uint32_t itemSize,
                       uint32_t count) noexcept {
    return in->vtable->read(ctx, in, buffer, itemSize, count);
}
inline uint32_t streamPaddingTo(GyRuntimeContext* ctx, GyInputStream* in, uint32_t n) noexcept {
    return in->vtable->paddingTo(ctx, in, n);
}
inline bool streamSkip(GyRuntimeContext* ctx, GyInputStream* in, uint32_t itemSize,
                       uint32_t count) noexcept {
    return in->vtable->skip(ctx, in, itemSize, count);
}
// Skips to the next multiple of n of the stream's position.
inline bool streamAlign(GyRuntimeContext* ctx, GyInputStream* in, uint32_t n) noexcept {
    uint32_t pad = streamPaddingTo(ctx, in, n);
    return pad == 0 || streamSkip(ctx, in, 1, pad);
}
inline const void* streamMap(GyRuntimeContext* ctx, GyInputStream* in, uint32_t itemSize,
                             uint32_t count) noexcept {
    return in->vtable->map(ctx, in, itemSize, count);
}
// One value of a fixed-width type as one item (T is an integer or floating type).
template <typename T> inline bool streamReadItem(GyRuntimeContext* ctx, GyInputStream* in,
                                                 T* value) noexcept {
    return streamRead(ctx, in, value, sizeof(T), 1);
}
// Runs the stream's destroy without freeing its block (for streams built in place).
inline void destroyStreamInPlace(GyRuntimeContext* ctx, GyInputStream* in) noexcept {
    in->vtable->destroy(ctx, in);
}

} // namespace gy
