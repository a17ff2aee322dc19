// OutputStream (abstract class 14): the interface every writer writes through, and inline
// helpers that call its slots.
#pragma once

#include <cstdint>
#include <type_traits>

#include "glyphora/gy_streams.h"

namespace gy {

// OutputStream's plain initialiser and destroy (Object's), for subclasses to chain to.
bool outputStreamInit(GyRuntimeContext* ctx, void* object) noexcept;
void outputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyOutputStreamVtable kOutputStreamVtable;
extern const GyTypeDescriptorLong kOutputStreamDescriptor;

// ---- Calls through the stream's table ----

inline GyOutputStream* streamParent(GyRuntimeContext* ctx, GyOutputStream* out) noexcept {
    return out->vtable->parent(ctx, out);
}
inline bool streamWriteByte(GyRuntimeContext* ctx, GyOutputStream* out, uint8_t byte) noexcept {
    return out->vtable->writeByte(ctx, out, byte);
}
// True only when all itemSize * count bytes were accepted; each item is one value for
// byte-order filters.
inline bool streamWrite(GyRuntimeContext* ctx, GyOutputStream* out, const void* buffer,
                        uint32_t itemSize, uint32_t count) noexcept {
    return out->vtable->write(ctx, out, buffer, itemSize, count);
}
inline uint32_t streamPaddingTo(GyRuntimeContext* ctx, GyOutputStream* out, uint32_t n) noexcept {
    return out->vtable->paddingTo(ctx, out, n);
}
// Writes itemSize * count bytes of 0xFF.
inline bool streamFill(GyRuntimeContext* ctx, GyOutputStream* out, uint32_t itemSize,
                       uint32_t count) noexcept {
    return out->vtable->fill(ctx, out, itemSize, count);
}
// Pads with 0xFF to the next multiple of n of the stream's byte count.
inline bool streamAlign(GyRuntimeContext* ctx, GyOutputStream* out, uint32_t n) noexcept {
    uint32_t pad = streamPaddingTo(ctx, out, n);
    return pad == 0 || streamFill(ctx, out, 1, pad);
}
// The checked flush: a store path calls this and reports its result, because destroy cannot
// report a failed final flush.
inline bool streamFlush(GyRuntimeContext* ctx, GyOutputStream* out) noexcept {
    return out->vtable->flush(ctx, out);
}
inline uint32_t streamBytesWritten(GyRuntimeContext* ctx, GyOutputStream* out) noexcept {
    return out->vtable->bytesWritten(ctx, out);
}
template <typename T> inline bool streamWriteItem(GyRuntimeContext* ctx, GyOutputStream* out,
                                                  T value) noexcept {
    static_assert(!std::is_pointer_v<T>, "pass the value itself, not its address");
    return streamWrite(ctx, out, &value, sizeof(T), 1);
}
// Runs the stream's destroy without freeing its block (for streams built in place).
inline void destroyStreamInPlace(GyRuntimeContext* ctx, GyOutputStream* out) noexcept {
    out->vtable->destroy(ctx, out);
}
// Flushes, then destroys in place; the flush's result.
inline bool closeStreamInPlace(GyRuntimeContext* ctx, GyOutputStream* out) noexcept {
    bool ok = streamFlush(ctx, out);
    destroyStreamInPlace(ctx, out);
    return ok;
}

} // namespace gy
