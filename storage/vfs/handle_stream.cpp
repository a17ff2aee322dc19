/*
 * Adapts a table of C-style file functions to the byte stream slots: each slot calls the matching
 * function with the stored handle and turns its result into the slot's own convention, and an
 * absent function counts as failure. A table is required at creation and stays set until
 * handleDestroy, so the slots test single entries and not the table itself. closeHandleStream
 * swaps in kClosedFunctions, after which the same slots fail without touching the handle and
 * destruction doesn't close it again.
 */
#include "storage/vfs/handle_stream.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

HandleStream* streamOf(void* stream) noexcept { return static_cast<HandleStream*>(stream); }

// -1 of the tables, in the u32 results of the ByteStream slots: larger than any request, so
// every caller counts it as a failure.
constexpr uint32_t kMissing = UINT32_MAX;

// Failure is all 64 bits set, which streamApiTell's cast to a signed value turns back into -1.
uint64_t handleTell(GyRuntimeContext*, GyByteStream* stream) noexcept {
    HandleStream* s = streamOf(stream);
    if (!s->functions->tell64) return static_cast<uint64_t>(-1);
    return static_cast<uint64_t>(s->functions->tell64(s->handle));
}

// The table reports success as 0, the slot as true. whence is passed on unchecked; the public
// entry limits its range beforehand.
bool handleSeek(GyRuntimeContext*, GyByteStream* stream, int64_t offset, uint32_t whence) noexcept {
    HandleStream* s = streamOf(stream);
    return s->functions->seek64 &&
           s->functions->seek64(s->handle, offset, static_cast<int>(whence)) == 0;
}

// With an item size of 1 the result counts bytes: asking for 100 with 40 left gives 40 from an
// fread-like function. A -1 from the table narrows to 0xFFFFFFFF, the same value as kMissing.
uint32_t handleRead(GyRuntimeContext*, GyByteStream* stream, void* buffer, uint32_t n) noexcept {
    HandleStream* s = streamOf(stream);
    if (!s->functions->read) return kMissing;
    return static_cast<uint32_t>(s->functions->read(buffer, 1, n, s->handle));
}

uint32_t handleWrite(GyRuntimeContext*, GyByteStream* stream, const void* buffer,
                     uint32_t n) noexcept {
    HandleStream* s = streamOf(stream);
    if (!s->functions->write) return kMissing;
    return static_cast<uint32_t>(s->functions->write(buffer, 1, n, s->handle));
}

// A missing flush function is a failure here, whereas closeHandleStream takes it as nothing to
// flush.
bool handleFlush(GyRuntimeContext*, GyByteStream* stream) noexcept {
    HandleStream* s = streamOf(stream);
    return s->functions->flush && s->functions->flush(s->handle) == 0;
}

// What a closed stream answers through: every call fails and the destroy closes nothing.
const GyStreamFunctions kClosedFunctions{1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Closes the handle unless closeHandleStream did so earlier, in which case the table's close entry
// is null. The result of the close is dropped, so a caller who needs to know it must call
// closeHandleStream first. The base part goes last.
void handleDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    HandleStream* s = streamOf(object);
    if (s->pathCopy) destroyObject(ctx, s->pathCopy);
    s->pathCopy = nullptr;
    if (s->functions && s->functions->close) s->functions->close(s->handle);
    s->functions = nullptr;
    byteStreamDestroy(ctx, object);
}

GyType* handleStreamType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPEID_HandleStream);
}

// No failing path touches the handle, and it is stored only once nothing can fail any more; this
// is what leaves it with the caller when creation fails.
bool handleInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                        uint32_t size) noexcept {
    const auto* a = initArgs<GyHandleStreamArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->functions) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    // The object is optional: without one the copy stays null. It is cloned before the base is
    // initialised, so a failed clone leaves nothing to undo.
    void* copy = nullptr;
    if (a->object) {
        copy = cloneObject(ctx, a->object);
        if (!copy) return false;
    }
    if (!byteStreamInit(ctx, object)) {
        if (copy) destroyObject(ctx, copy);
        return false;
    }
    HandleStream* s = streamOf(object);
    s->pathCopy = copy;
    s->access = a->access;
    s->handle = a->handle;
    s->functions = a->functions;
    return true;
}

// Gives the flags stored at creation, also after the stream was closed. value must have room for a
// uint32_t.
bool getAccessFlags(GyRuntimeContext*, void* target, void* value) noexcept {
    *static_cast<uint32_t*>(value) = streamOf(target)->access;
    return true;
}

const GyPropertyRecord kHandleStreamProperties[] = {
    {GY_PROPERTY_StreamAccessFlags, 4, getAccessFlags, nullptr, 0},
};


const void* handleQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_StreamApi ? &kStreamApi : nullptr;
}

const GyByteStreamVtable kHandleStreamVtable{
    .destroy = handleDestroy,
    .getType = handleStreamType,
    .tell = handleTell,
    .seek = handleSeek,
    .read = handleRead,
    .write = handleWrite,
    .flush = handleFlush,
};

const GyClassLifecycle kHandleStreamLifecycle{nullptr, nullptr, handleInitWithArgs};
const GyClassInfo kHandleStreamInfo{
    .instanceSize = instanceSize<HandleStream>,
    .vtable = &kHandleStreamVtable,
    .lifecycle = &kHandleStreamLifecycle,
    .queryInterface = {handleQueryInterface},
    .findProperty = findOwnProperty<kHandleStreamProperties>,
    .instanceTypeId = nullptr,
};

} // namespace

// The argument block needs to live only for this call, as its fields are copied out and the path
// is cloned. The function table is kept by pointer, so it must outlive the stream.
GyByteStream* newHandleStream(GyRuntimeContext* ctx, void* path, uint32_t access, void* handle,
                              const GyStreamFunctions* functions) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_HandleStream);
    if (!type) return nullptr;
    GyHandleStreamArgs args{path, access, handle, functions};
    return static_cast<GyByteStream*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

bool isHandleStream(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_HandleStream);
    return object && type && isInstance(ctx, object, type);
}

// On 64-bit targets the block is 8 bytes of pointer, 4 of flags, 4 of padding and two more
// pointers of 8, which makes 32. A changed or reordered field that alters this size stops the
// build.
static_assert(sizeof(void*) != 8 || sizeof(GyHandleStreamArgs) == 32);

const GyTypeDescriptorLong kHandleStreamDescriptor = concreteClass(
    {.id = GY_TYPEID_HandleStream, .base = GY_TYPE_ByteStream, .version = GY_VERSION(1, 0, 0),
     .info = &kHandleStreamInfo});

// A second call finds kClosedFunctions and answers true without doing anything, even if the first
// call answered false.
bool closeHandleStream(GyRuntimeContext*, GyByteStream* stream) noexcept {
    HandleStream* s = streamOf(stream);
    if (!s->functions || s->functions == &kClosedFunctions) return true;
    const GyStreamFunctions* f = s->functions;
    // The table is swapped before the handle is closed, so the stream no longer leads to the
    // handle from here on; the local f keeps the old functions for the two calls below.
    s->functions = &kClosedFunctions;
    bool flushed = !f->flush || f->flush(s->handle) == 0;
    // Runs even when the flush failed, so the handle isn't left open. A failed flush with a
    // successful close gives false.
    bool closed = !f->close || f->close(s->handle) == 0;
    return flushed && closed;
}

} // namespace gy
