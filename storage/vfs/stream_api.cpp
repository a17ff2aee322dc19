// StreamApi (public interface 211): each entry enters the engine, pins the stream's handle for
// the call and requires a HandleStream.
#include "engine/export_frame.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/stream/byte_stream.h"
#include "storage/vfs/handle_stream.h"

namespace gy {

namespace {

// Narrows a pinned object to a stream for all five entries. An object of another type records
// NotImplemented; an empty pin returns null with no further code set here. The result is borrowed
// from the pin, so it must not be used after `held` is gone.
GyByteStream* apiStream(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    if (!isHandleStream(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<GyByteStream*>(held.get());
}

// The frame is declared before the pin, so the pin is released first, while the context is still
// entered. The 0 returned by the checks here looks like a read of no bytes, so the recorded error
// has to tell them apart.
uint32_t streamApiRead(gyHandle engine, gyHandle stream, void* buffer, uint32_t size) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return 0;
    PinnedObject held(ctx, stream);
    GyByteStream* s = apiStream(ctx, held);
    if (!s) return 0;
    // A null buffer is accepted when size is 0, since no byte would be stored.
    if (!buffer && size) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return 0;
    }
    return byteStreamRead(ctx, s, buffer, size);
}

// Follows the same order as the read entry: context, pin, type, then buffer, so a wrong object is
// reported before a null buffer.
uint32_t streamApiWrite(gyHandle engine, gyHandle stream, const void* buffer,
                        uint32_t size) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return 0;
    PinnedObject held(ctx, stream);
    GyByteStream* s = apiStream(ctx, held);
    if (!s) return 0;
    if (!buffer && size) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return 0;
    }
    return byteStreamWrite(ctx, s, buffer, size);
}

bool streamApiFlush(gyHandle engine, gyHandle stream) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject held(ctx, stream);
    GyByteStream* s = apiStream(ctx, held);
    return s && byteStreamFlush(ctx, s);
}

// Failures give -1 because 0 is a valid position, the start of the stream.
int64_t streamApiTell(gyHandle engine, gyHandle stream) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return -1;
    PinnedObject held(ctx, stream);
    GyByteStream* s = apiStream(ctx, held);
    if (!s) return -1;
    return static_cast<int64_t>(byteStreamTell(ctx, s));
}

bool streamApiSeek(gyHandle engine, gyHandle stream, int64_t offset, uint32_t whence) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject held(ctx, stream);
    GyByteStream* s = apiStream(ctx, held);
    if (!s) return false;
    // Checked here because handleSeek hands the value straight to the table's function. whence is
    // unsigned, so this one comparison also catches a negative number passed by a C caller.
    if (whence > GY_BYTE_STREAM_SEEK_END) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return byteStreamSeek(ctx, s, offset, whence);
}

} // namespace

// handleQueryInterface hands out this same table, so a caller gets identical functions through the
// object and through the registered interface.
const GyStreamApi kStreamApi{
    .read = streamApiRead,
    .write = streamApiWrite,
    .flush = streamApiFlush,
    .tell = streamApiTell,
    .seek = streamApiSeek,
};

const GyTypeDescriptorLong kStreamApiDescriptor = publicInterface(
    {.id = GY_INTERFACEID_StreamApi, .version = GY_VERSION(1, 0, 0), .functions = &kStreamApi});

} // namespace gy
