// Exports that load and store one object chunk over the client's read and write callbacks.
// Everything of one call lives on the calling thread's stack: the adapter between the client
// and the callback stream, the stream with its 4096-byte buffer, and the stream's callback.
#include "engine/export_frame.h"
#include "runtime/core/client_callback.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/callback_streams.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"

namespace gy {

namespace {

// The link between one call's callback stream and the client. Once the call has failed the
// client is not called again: a callback that faulted is never re-entered, and a failed store
// hands on neither the writer's padding of the open chunk nor what is still buffered.
// `failure` is the code the adapter recorded; the call ends with it whatever the reader or
// writer recorded over it.
template <typename Callback> struct ClientAdapter {
    GyRuntimeContext* ctx;
    Callback callback;
    void* user;
    uint32_t failure;
    bool stopped;

    void fail(uint32_t code, bool record) noexcept {
        failure = code;
        stopped = true;
        if (record) setError(ctx, code);
    }
    // After a failed call: the adapter's code is the cause, when it has one.
    void restoreCode() const noexcept {
        if (failure) setError(ctx, failure);
    }
};
using ReadAdapter = ClientAdapter<GyReadCallback>;
using WriteAdapter = ClientAdapter<GyWriteCallback>;

// The client's answer, or 0: a fault is InvalidCallback, more than asked is InvalidData.
uint32_t readCallbackAdapter(void* buffer, uint32_t size, void* state) noexcept {
    auto* a = static_cast<ReadAdapter*>(state);
    if (a->stopped) return 0;
    uint32_t count = 0;
    if (!callClient(a->ctx, [&] { count = a->callback(buffer, size, a->user); })) {
        a->fail(GY_ERROR_InvalidCallback, false); // recorded by callClient
        return 0;
    }
    if (count > size) {
        a->fail(GY_ERROR_InvalidData, true);
        return 0;
    }
    return count;
}

// The client's answer, or 0: a fault is InvalidCallback. Any answer but size is a failed
// write, which the stream reports; more than size is reported as 0 taken.
uint32_t writeCallbackAdapter(const void* buffer, uint32_t size, void* state) noexcept {
    auto* a = static_cast<WriteAdapter*>(state);
    if (a->stopped) return 0;
    uint32_t count = 0;
    if (!callClient(a->ctx, [&] { count = a->callback(buffer, size, a->user); })) {
        a->fail(GY_ERROR_InvalidCallback, false);
        return 0;
    }
    if (count != size) a->stopped = true;
    return count > size ? 0 : count;
}

} // namespace

} // namespace gy

using gy::ExportFrame;
using gy::PinnedObject;

extern "C" {

gyHandle gyLoadObject(gyHandle engine, GyReadCallback read, void* user) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    if (!read) {
        gy::setError(ctx, GY_ERROR_InvalidCallback);
        return nullptr;
    }
    gy::ReadAdapter adapter{ctx, read, user, 0, false};
    gy::CallbackInputStream stream;
    if (!gy::initCallbackInputStream(ctx, &stream, gy::readCallbackAdapter, &adapter)) return nullptr;
    void* object = nullptr;
    if (GyObjectReader* reader = gy::createObjectReader(ctx, &stream.base)) {
        object = gy::readObject(ctx, reader);
        gy::destroyObject(ctx, reader);
    }
    gy::destroyStreamInPlace(ctx, &stream.base);
    if (!object) {
        adapter.restoreCode();
        return nullptr;
    }
    return gy::handOut(ctx, object);
}

bool gyStoreObject(gyHandle engine, gyHandle object, GyWriteCallback write, void* user,
                   uint32_t byteOrder) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, object);
    if (!pinned.get()) return false;
    if (!write) {
        gy::setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    if (byteOrder > GY_BYTE_ORDER_LITTLE_ENDIAN) {
        gy::setError(ctx, GY_ERROR_InvalidOption);
        return false;
    }
    gy::WriteAdapter adapter{ctx, write, user, 0, false};
    gy::CallbackOutputStream stream;
    if (!gy::initCallbackOutputStream(ctx, &stream, gy::writeCallbackAdapter, &adapter)) return false;
    uint32_t flags = byteOrder == GY_BYTE_ORDER_BIG_ENDIAN ? GY_OBJECT_WRITER_BIG_ENDIAN : 0;
    bool written = false;
    if (GyObjectWriter* writer = gy::createObjectWriter(ctx, &stream.base, flags)) {
        written = gy::writeObject(ctx, writer, pinned.get());
        // Before the writer pads the chunk it leaves open: a failed store ends here.
        if (!written) adapter.stopped = true;
        gy::destroyObject(ctx, writer);
    }
    // The flush hands the last block to the client; the stream's destroy would flush too, but
    // could not report it.
    bool stored = written && gy::streamFlush(ctx, &stream.base);
    gy::destroyStreamInPlace(ctx, &stream.base);
    if (!stored) adapter.restoreCode();
    return stored;
}

} // extern "C"
