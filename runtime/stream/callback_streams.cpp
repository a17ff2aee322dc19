/*
 * Adapts a client's read and write callbacks to the runtime's stream tables, with a fixed block
 * buffer inside each object. The input operations meet in consume, which drains the buffer and
 * calls refill when it is empty; the output operations meet in produce, which fills the buffer and
 * calls flushBuffer. An initialiser must run before any table call, because it sets the counters
 * these helpers trust. A partial output block reaches the callback only through a flush or
 * destroy.
 */
#include "runtime/stream/callback_streams.h"

#include <cstring>

#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

constexpr uint32_t kBufferSize = GY_CALLBACK_STREAM_BUFFER_SIZE;

// ---- Input ----

CallbackInputStream* inputOf(GyInputStream* stream) noexcept {
    // The cast relies on base being the first member, so that the stream and the whole object
    // share one address.
    return reinterpret_cast<CallbackInputStream*>(stream);
}

// Asks the callback for the next block. 0 means the source has ended (EndOfData); more than the
// buffer holds is a broken callback (InvalidData). Neither hides a code recorded earlier.
bool refill(GyRuntimeContext* ctx, CallbackInputStream* s) noexcept {
    // This runs only once the old block is used up, so overwriting the buffer loses nothing. On
    // either failure the counters stay equal, and a later read asks the callback again.
    uint32_t got = s->callback(s->buffer, kBufferSize, s->user);
    if (got == 0) {
        setErrorIfNone(ctx, GY_ERROR_EndOfData);
        return false;
    }
    // This check keeps buffered within the array, which the copy in consume depends on.
    if (got > kBufferSize) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    s->buffered = got;
    s->readPosition = 0;
    return true;
}

// Consumes n bytes, copying them to `to` unless it is null. A short block does not mean the end:
// only a callback answer of 0 ends the data, so a source that delivers in small pieces is read
// in full by every operation alike.
bool consume(GyRuntimeContext* ctx, CallbackInputStream* s, uint8_t* to, uint64_t n) noexcept {
    // A failure part way keeps what was already taken: asking for 10 bytes when the callback gives
    // 6 and then 0 copies 6, adds 6 to consumed and returns false. A request for 0 bytes succeeds
    // without calling the callback.
    while (n > 0) {
        if (s->readPosition == s->buffered && !refill(ctx, s)) return false;
        uint32_t take = s->buffered - s->readPosition;
        // The narrowing is lossless, since n is smaller here than a count of at most one block.
        if (take > n) take = static_cast<uint32_t>(n);
        if (to) {
            std::memcpy(to, s->buffer + s->readPosition, take);
            to += take;
        }
        s->readPosition += take;
        s->consumed += take;
        n -= take;
    }
    return true;
}

GyInputStream* inputParent(GyRuntimeContext*, GyInputStream*) noexcept { return nullptr; }

bool inputReadByte(GyRuntimeContext* ctx, GyInputStream* stream, uint8_t* byte) noexcept {
    return consume(ctx, inputOf(stream), byte, 1);
}

bool inputRead(GyRuntimeContext* ctx, GyInputStream* stream, void* buffer, uint32_t itemSize,
               uint32_t count) noexcept {
    return consume(ctx, inputOf(stream), static_cast<uint8_t*>(buffer),
                   requestBytes(itemSize, count));
}

// The position is what the reader has consumed, not what the callback has delivered: with 4096
// bytes fetched and 10 read, padding is worked out from 10.
uint32_t inputPaddingTo(GyRuntimeContext*, GyInputStream* stream, uint32_t n) noexcept {
    return paddingFrom(inputOf(stream)->consumed, n);
}

// The null destination makes consume drop the bytes. The callback still has to deliver them, as it
// offers no way to seek.
bool inputSkip(GyRuntimeContext* ctx, GyInputStream* stream, uint32_t itemSize,
               uint32_t count) noexcept {
    return consume(ctx, inputOf(stream), nullptr, requestBytes(itemSize, count));
}

// Mapping is refused for every request, even for bytes already buffered, because the next refill
// overwrites the buffer. Callers have to read instead.
const void* inputMap(GyRuntimeContext*, GyInputStream*, uint32_t, uint32_t) noexcept {
    return nullptr;
}

// ---- Output ----

CallbackOutputStream* outputOf(GyOutputStream* stream) noexcept {
    return reinterpret_cast<CallbackOutputStream*>(stream);
}

// Hands the buffer to the callback. The buffer is emptied first: a callback that takes fewer or
// more bytes than given loses them, and the failure is InvalidData (unless a code is recorded).
bool flushBuffer(GyRuntimeContext* ctx, CallbackOutputStream* s) noexcept {
    // An empty buffer counts as flushed, so the callback is never called with a length of 0.
    if (s->buffered == 0) return true;
    uint32_t n = s->buffered;
    // Since the count is cleared before the call, a destroy that follows a failed flush does not
    // offer the same bytes twice.
    s->buffered = 0;
    if (s->callback(s->buffer, n, s->user) != n) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return true;
}

// Buffers n bytes from `from`, or 0xFF bytes when it is null. write and fill hand the buffer
// on as soon as it is full, so the sink sees every complete 4096-byte block without waiting
// for a flush; writeByte hands a full buffer on only before its byte goes in.
bool produce(GyRuntimeContext* ctx, CallbackOutputStream* s, const uint8_t* from, uint64_t n,
             bool handOnWhenFull) noexcept {
    // Writing 5000 bytes to an empty buffer takes 4096 in the first pass, hands them on at the
    // start of the second, and leaves 904 buffered.
    while (n > 0) {
        if (s->buffered == kBufferSize && !flushBuffer(ctx, s)) return false;
        uint32_t take = kBufferSize - s->buffered;
        if (take > n) take = static_cast<uint32_t>(n);
        if (from) {
            std::memcpy(s->buffer + s->buffered, from, take);
            from += take;
        } else {
            std::memset(s->buffer + s->buffered, 0xFF, take);
        }
        s->buffered += take;
        // The total grows as bytes enter the buffer and is not reduced when the callback later
        // refuses them.
        s->total += take;
        n -= take;
    }
    // The loop can end with an exactly full buffer, as after a 4096-byte write into an empty one.
    // For write and fill, the result of handing it on becomes the result of the call.
    return !handOnWhenFull || s->buffered < kBufferSize || flushBuffer(ctx, s);
}

GyOutputStream* outputParent(GyRuntimeContext*, GyOutputStream*) noexcept { return nullptr; }

// The byte that fills the buffer succeeds without reaching the callback, so a refusal only shows
// at the next write, fill or flush.
bool outputWriteByte(GyRuntimeContext* ctx, GyOutputStream* stream, uint8_t byte) noexcept {
    return produce(ctx, outputOf(stream), &byte, 1, false);
}

bool outputWrite(GyRuntimeContext* ctx, GyOutputStream* stream, const void* buffer,
                 uint32_t itemSize, uint32_t count) noexcept {
    return produce(ctx, outputOf(stream), static_cast<const uint8_t*>(buffer),
                   requestBytes(itemSize, count), true);
}

uint32_t outputPaddingTo(GyRuntimeContext*, GyOutputStream* stream, uint32_t n) noexcept {
    return paddingFrom(outputOf(stream)->total, n);
}

bool outputFill(GyRuntimeContext* ctx, GyOutputStream* stream, uint32_t itemSize,
                uint32_t count) noexcept {
    return produce(ctx, outputOf(stream), nullptr, requestBytes(itemSize, count), true);
}

bool outputFlush(GyRuntimeContext* ctx, GyOutputStream* stream) noexcept {
    return flushBuffer(ctx, outputOf(stream));
}

// Bytes still waiting in the buffer are included, so this can run ahead of what the callback has
// received.
uint32_t outputBytesWritten(GyRuntimeContext*, GyOutputStream* stream) noexcept {
    return outputOf(stream)->total;
}

} // namespace

const GyInputStreamVtable kCallbackInputStreamVtable{
    .destroy = inputStreamDestroy,
    .getType = typeOf<GY_TYPE_CallbackInputStream>,
    .parent = inputParent,
    .readByte = inputReadByte,
    .read = inputRead,
    .paddingTo = inputPaddingTo,
    .skip = inputSkip,
    .map = inputMap,
};

// Destroy is this class's own, unlike the input table's, because buffered output must still be
// handed on.
const GyOutputStreamVtable kCallbackOutputStreamVtable{
    .destroy = callbackOutputStreamDestroy,
    .getType = typeOf<GY_TYPE_CallbackOutputStream>,
    .parent = outputParent,
    .writeByte = outputWriteByte,
    .write = outputWrite,
    .paddingTo = outputPaddingTo,
    .fill = outputFill,
    .flush = outputFlush,
    .bytesWritten = outputBytesWritten,
};

bool callbackInputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                     uint32_t size) noexcept {
    const auto* a = initArgs<GyCallbackInputStreamArgs>(ctx, args, size);
    if (!a) return false;
    // The callback is checked before the object is touched, so refill can call it without a null
    // test.
    if (!a->read) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    if (!inputStreamInit(ctx, object)) return false;
    auto* s = static_cast<CallbackInputStream*>(object);
    s->callback = a->read;
    s->user = a->user;
    // Equal positions mark the buffer as empty, so the first read goes straight to the callback
    // and the buffer's contents need no clearing.
    s->readPosition = 0;
    s->buffered = 0;
    s->consumed = 0;
    return true;
}

bool callbackOutputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                      uint32_t size) noexcept {
    const auto* a = initArgs<GyCallbackOutputStreamArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->write) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    if (!outputStreamInit(ctx, object)) return false;
    auto* s = static_cast<CallbackOutputStream*>(object);
    s->callback = a->write;
    s->user = a->user;
    // This must be zero before anything can flush or destroy the stream, or stray buffer contents
    // would go to the callback.
    s->buffered = 0;
    s->total = 0;
    return true;
}

// The flush comes first, while the object is still whole. It may call the client, so the callback
// and its user data must outlive the stream.
void callbackOutputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    flushBuffer(ctx, static_cast<CallbackOutputStream*>(object));
    outputStreamDestroy(ctx, object);
}

// The table pointer is set here because a stream built in place does not pass through the
// registry. The argument block can be a local, as the initialiser copies its fields.
bool initCallbackInputStream(GyRuntimeContext* ctx, CallbackInputStream* stream,
                             GyStreamReadCallback callback, void* user) noexcept {
    stream->base.vtable = &kCallbackInputStreamVtable;
    GyCallbackInputStreamArgs args{callback, user};
    return callbackInputStreamInitWithArgs(ctx, stream, &args, sizeof args);
}

bool initCallbackOutputStream(GyRuntimeContext* ctx, CallbackOutputStream* stream,
                              GyStreamWriteCallback callback, void* user) noexcept {
    stream->base.vtable = &kCallbackOutputStreamVtable;
    GyCallbackOutputStreamArgs args{callback, user};
    return callbackOutputStreamInitWithArgs(ctx, stream, &args, sizeof args);
}

namespace {
// Only initWithArgs is filled in, since neither stream can work without a callback.
const GyClassLifecycle kCallbackInputLifecycle{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = callbackInputStreamInitWithArgs};
const GyClassLifecycle kCallbackOutputLifecycle{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = callbackOutputStreamInitWithArgs};
const GyClassInfo kCallbackInputInfo{
    .instanceSize = instanceSize<CallbackInputStream>,
    .vtable = &kCallbackInputStreamVtable,
    .lifecycle = &kCallbackInputLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassInfo kCallbackOutputInfo{
    .instanceSize = instanceSize<CallbackOutputStream>,
    .vtable = &kCallbackOutputStreamVtable,
    .lifecycle = &kCallbackOutputLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kCallbackInputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_CallbackInputStream, .base = GY_TYPE_InputStream, .version = GY_VERSION(1, 0, 2),
     .info = &kCallbackInputInfo});

const GyTypeDescriptorLong kCallbackOutputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_CallbackOutputStream, .base = GY_TYPE_OutputStream,
     .version = GY_VERSION(1, 0, 1), .info = &kCallbackOutputInfo});

} // namespace gy
