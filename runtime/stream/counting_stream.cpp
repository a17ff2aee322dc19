/*
 * Measures output without keeping it: every write or fill is turned into a byte total and added to
 * one 32-bit count by coAdd. That count also serves as the stream's position for padding, so a
 * measuring pass sees alignment as a real stream at the same position would.
 */
#include "runtime/stream/counting_stream.h"

#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"

namespace gy {

namespace {

using Counting = CountingOutputStream;

template <typename T> T* self(void* s) noexcept { return static_cast<T*>(s); }

// ---- CountingOutputStream (59) ----
GyOutputStream* coParent(GyRuntimeContext*, GyOutputStream*) noexcept { return nullptr; }
// A refused addition leaves the count as it was and records no error code. From 0xFFFFFFF0, adding
// 15 reaches the maximum, while adding 16 fails.
bool coAdd(Counting* c, uint64_t n) noexcept {
    if (n > UINT32_MAX - c->count) return false; // a u32 count must not wrap
    c->count += static_cast<uint32_t>(n);
    return true;
}
bool coWriteByte(GyRuntimeContext*, GyOutputStream* s, uint8_t) noexcept {
    return coAdd(self<Counting>(s), 1);
}
// The buffer is never looked at; only item size and count matter.
bool coWrite(GyRuntimeContext*, GyOutputStream* s, const void*, uint32_t item,
             uint32_t count) noexcept {
    return coAdd(self<Counting>(s), requestBytes(item, count));
}
// Because padding depends on the count, a stream built in place must start at the real output's
// position for its alignment to match.
uint32_t coPadding(GyRuntimeContext*, GyOutputStream* s, uint32_t n) noexcept {
    return paddingFrom(self<Counting>(s)->count, n);
}
bool coFill(GyRuntimeContext*, GyOutputStream* s, uint32_t item, uint32_t count) noexcept {
    return coAdd(self<Counting>(s), requestBytes(item, count));
}
bool coFlush(GyRuntimeContext*, GyOutputStream*) noexcept { return true; }
uint32_t coBytes(GyRuntimeContext*, GyOutputStream* s) noexcept { return self<Counting>(s)->count; }
// Streams created through the registry start at 0; countingStreamFrom bypasses this and sets its
// own start.
bool coInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!outputStreamInit(ctx, object)) return false;
    self<Counting>(object)->count = 0;
    return true;
}

} // namespace

const GyOutputStreamVtable kCountingOutputStreamVtable{
    .destroy = outputStreamDestroy,
    .getType = typeOf<GY_TYPE_CountingOutputStream>,
    .parent = coParent,
    .writeByte = coWriteByte,
    .write = coWrite,
    .paddingTo = coPadding,
    .fill = coFill,
    .flush = coFlush,
    .bytesWritten = coBytes,
};

namespace {
const GyClassLifecycle kCoLife{.init = coInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kCoInfo{
    .instanceSize = instanceSize<Counting>,
    .vtable = &kCountingOutputStreamVtable,
    .lifecycle = &kCoLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kCountingOutputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_CountingOutputStream, .base = GY_TYPE_OutputStream, .info = &kCoInfo});

} // namespace gy
