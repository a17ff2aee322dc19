/*
 * Reverses the bytes of each item passing between the caller and an inner stream, and forwards
 * every other request unchanged. Each filter borrows its inner stream: the pointer is stored at
 * initialisation and the stream must outlive the filter. No data or position is held here between
 * calls, so padding, byte counts and flushes are answered by the inner stream. Multi-byte reads
 * and writes try a direct path when the inner stream is a plain memory stream, and otherwise go
 * through its ordinary read or write.
 */
#include "runtime/stream/swapping_streams.h"

#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/util/byte_order.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// The base must stay the first member, because self() casts the stream pointer straight to this
// struct.
struct SwappingIn {
    GyInputStream base;
    GyInputStream* inner;
};
struct SwappingOut {
    GyOutputStream base;
    GyOutputStream* inner;
};

template <typename T> T* self(void* s) noexcept { return static_cast<T*>(s); }

// Whether n bytes at a and at b do not overlap.
bool apart(const void* a, const void* b, uint64_t n) noexcept {
    // Two runs of n bytes are apart when their starts differ by at least n. Starts 100 and 108 are
    // apart for n = 8 but share a byte for n = 9. The larger address is the one subtracted from,
    // so the unsigned difference cannot wrap.
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x >= y ? x - y >= n : y - x >= n;
}

// ---- SwappingInputStream (22) ----
GyInputStream* siParent(GyRuntimeContext*, GyInputStream* s) noexcept {
    return self<SwappingIn>(s)->inner;
}
bool siReadByte(GyRuntimeContext* ctx, GyInputStream* s, uint8_t* b) noexcept {
    return streamReadByte(ctx, self<SwappingIn>(s)->inner, b);
}
bool siRead(GyRuntimeContext* ctx, GyInputStream* s, void* buf, uint32_t item,
            uint32_t count) noexcept {
    GyInputStream* inner = self<SwappingIn>(s)->inner;
    // Bytes in caller memory are reversed on their way into the buffer, in one pass; the stream
    // then steps over them. Anything else is read first and reversed in place.
    if (item > 1 && buf && inner->vtable == &kMemoryInputStreamVtable) {
        auto* memory = reinterpret_cast<MemoryInputStream*>(inner);
        uint64_t n = requestBytes(item, count);
        // The unbounded marker is ruled out first, since size minus position would then say
        // nothing about the bytes left. With size 100 and position 96, one 4-byte item takes the
        // direct path; two need 8 bytes and go to the ordinary read, which decides the outcome.
        if (memory->size != GY_MEMORY_STREAM_UNBOUNDED && n <= memory->size - memory->position) {
            const uint8_t* from = memory->data + memory->position;
            // Reversing between overlapping ranges could overwrite source bytes before they are
            // read, so an overlap takes the read-then-reverse path below.
            if (apart(buf, from, n)) {
                copyReversingItemBytes(buf, from, item, count);
                return streamSkip(ctx, inner, item, count);
            }
        }
    }
    // After a failed read the buffer is not reversed, so whatever the inner stream stored there is
    // still in its own byte order.
    if (!streamRead(ctx, inner, buf, item, count)) return false;
    reverseItemBytes(buf, item, count);
    return true;
}
uint32_t siPadding(GyRuntimeContext* ctx, GyInputStream* s, uint32_t n) noexcept {
    return streamPaddingTo(ctx, self<SwappingIn>(s)->inner, n);
}
bool siSkip(GyRuntimeContext* ctx, GyInputStream* s, uint32_t item, uint32_t count) noexcept {
    return streamSkip(ctx, self<SwappingIn>(s)->inner, item, count);
}
// The pointer is the inner stream's own answer, so mapped items are not reversed; a caller that
// maps through this filter sees them in the inner stream's order.
const void* siMap(GyRuntimeContext* ctx, GyInputStream* s, uint32_t item, uint32_t count) noexcept {
    return streamMap(ctx, self<SwappingIn>(s)->inner, item, count);
}
bool siInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GySwappingInputStreamArgs>(ctx, args, size);
    if (!a) return false;
    // Checked before the base is initialised, because the other methods use inner without a null
    // test.
    if (!a->inner) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!inputStreamInit(ctx, object)) return false;
    self<SwappingIn>(object)->inner = a->inner;
    return true;
}

// ---- SwappingOutputStream (23) ----
GyOutputStream* soParent(GyRuntimeContext*, GyOutputStream* s) noexcept {
    return self<SwappingOut>(s)->inner;
}
bool soWriteByte(GyRuntimeContext* ctx, GyOutputStream* s, uint8_t b) noexcept {
    return streamWriteByte(ctx, self<SwappingOut>(s)->inner, b);
}
bool soWrite(GyRuntimeContext* ctx, GyOutputStream* s, const void* buf, uint32_t item,
             uint32_t count) noexcept {
    GyOutputStream* inner = self<SwappingOut>(s)->inner;
    // Items of one byte have no order to reverse. Size 0 must leave here too, or the batch size
    // below would divide by zero.
    if (item <= 1) return streamWrite(ctx, inner, buf, item, count);
    auto* p = static_cast<const unsigned char*>(buf);
    // Into caller memory the items are reversed where they land, and the stream then takes them
    // in place; a write that does not fit goes the ordinary way and fails there.
    if (inner->vtable == &kMemoryOutputStreamVtable && p) {
        auto* memory = reinterpret_cast<MemoryOutputStream*>(inner);
        uint64_t n = requestBytes(item, count);
        if (memory->data && n <= memory->capacity - memory->position) {
            unsigned char* to = memory->data + memory->position;
            if (apart(to, p, n)) {
                copyReversingItemBytes(to, p, item, count);
                return streamWrite(ctx, inner, to, item, count);
            }
        }
    }
    // The caller's buffer is const, so items are reversed in a copy and the source keeps its
    // order.
    alignas(16) unsigned char scratch[4096];
    if (item > sizeof scratch) {
        // Still one whole item per write, so that a filter further in sees the item.
        auto* reversed = static_cast<unsigned char*>(contextAlloc(ctx, item, 1));
        if (!reversed) return false;
        bool ok = true;
        for (uint64_t i = 0; ok && i < count; ++i, p += item) {
            copyReversingItemBytes(reversed, p, item, 1);
            ok = streamWrite(ctx, inner, reversed, item, 1);
        }
        contextFree(ctx, reversed);
        return ok;
    }
    // Only whole items go into a batch, so none is split between two writes. For 12-byte items
    // this is 341 (4092 bytes, the last 4 unused), and 1000 items go out as 341, 341 and 318. It
    // is at least 1, as larger items were handled above.
    uint32_t perBatch = static_cast<uint32_t>(sizeof scratch / item);
    while (count > 0) {
        uint32_t batch = count < perBatch ? count : perBatch;
        copyReversingItemBytes(scratch, p, item, batch);
        // Batches accepted before a failure stay written, so false does not mean that the inner
        // stream is unchanged.
        if (!streamWrite(ctx, inner, scratch, item, batch)) return false;
        p += static_cast<size_t>(batch) * item;
        count -= batch;
    }
    return true;
}
uint32_t soPadding(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t n) noexcept {
    return streamPaddingTo(ctx, self<SwappingOut>(s)->inner, n);
}
// Fill bytes are all 0xFF and read the same in either order, so nothing needs reversing.
bool soFill(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t item, uint32_t count) noexcept {
    return streamFill(ctx, self<SwappingOut>(s)->inner, item, count);
}
bool soFlush(GyRuntimeContext* ctx, GyOutputStream* s) noexcept {
    return streamFlush(ctx, self<SwappingOut>(s)->inner);
}
uint32_t soBytes(GyRuntimeContext* ctx, GyOutputStream* s) noexcept {
    return streamBytesWritten(ctx, self<SwappingOut>(s)->inner);
}
bool soInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GySwappingOutputStreamArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->inner) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!outputStreamInit(ctx, object)) return false;
    self<SwappingOut>(object)->inner = a->inner;
    return true;
}

const GyInputStreamVtable kSwappingInVtable{
    .destroy = inputStreamDestroy,
    .getType = typeOf<GY_TYPE_SwappingInputStream>,
    .parent = siParent,
    .readByte = siReadByte,
    .read = siRead,
    .paddingTo = siPadding,
    .skip = siSkip,
    .map = siMap,
};
// The destroy slot is the plain base one: it neither flushes nor destroys the inner stream, which
// remains its owner's task.
const GyOutputStreamVtable kSwappingOutVtable{
    .destroy = outputStreamDestroy,
    .getType = typeOf<GY_TYPE_SwappingOutputStream>,
    .parent = soParent,
    .writeByte = soWriteByte,
    .write = soWrite,
    .paddingTo = soPadding,
    .fill = soFill,
    .flush = soFlush,
    .bytesWritten = soBytes,
};

// There is no plain init, because a filter without an inner stream has nothing to forward to.
const GyClassLifecycle kSiLife{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = siInitWithArgs};
const GyClassLifecycle kSoLife{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = soInitWithArgs};
const GyClassInfo kSiInfo{
    .instanceSize = instanceSize<SwappingIn>,
    .vtable = &kSwappingInVtable,
    .lifecycle = &kSiLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassInfo kSoInfo{
    .instanceSize = instanceSize<SwappingOut>,
    .vtable = &kSwappingOutVtable,
    .lifecycle = &kSoLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kSwappingInputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_SwappingInputStream, .base = GY_TYPE_InputStream, .version = GY_VERSION(1, 0, 2),
     .info = &kSiInfo});
const GyTypeDescriptorLong kSwappingOutputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_SwappingOutputStream, .base = GY_TYPE_OutputStream, .info = &kSoInfo});

} // namespace gy
