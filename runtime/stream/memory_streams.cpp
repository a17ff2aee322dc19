/*
 * Reads from and writes to memory the caller supplies, moving a 32-bit position through it. Input
 * passes checkAvailable before it touches data or position; output goes through store, which
 * copies, fills or just counts. Streams are made by the registry from an argument block, or in
 * place by the init functions, which build the same block and so share its checks. Count-only
 * output is reached by initialising an empty stream and then switching it.
 */
#include "runtime/stream/memory_streams.h"

#include "runtime/core/type_descriptor.h"

#include <cstring>

#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/core/type_registry.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// ---- Input ----

MemoryInputStream* inputOf(GyInputStream* stream) noexcept {
    return reinterpret_cast<MemoryInputStream*>(stream);
}

// Whether n more bytes lie within the stream (EndOfData when not). Written as a subtraction so
// that a count near 2^32 cannot wrap past the bound. An unbounded stream also asks the context
// whether the bytes are readable.
bool checkAvailable(GyRuntimeContext* ctx, MemoryInputStream* s, uint64_t n,
                    bool testReadable) noexcept {
    // The position never passes size, so the difference is the exact room left: size 10 and
    // position 8 leave 2, and a request for 3 fails without moving.
    if (n > s->size - s->position) {
        setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    // The bytes of a bounded stream were tested at initialisation. An unbounded one has no known
    // extent to test then, so it is tested request by request.
    if (testReadable && s->size == GY_MEMORY_STREAM_UNBOUNDED &&
        !isReadable(ctx, s->data + s->position, static_cast<size_t>(n))) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return true;
}

GyInputStream* inputParent(GyRuntimeContext*, GyInputStream*) noexcept { return nullptr; }

bool inputReadByte(GyRuntimeContext* ctx, GyInputStream* stream, uint8_t* byte) noexcept {
    MemoryInputStream* s = inputOf(stream);
    if (!checkAvailable(ctx, s, 1, true)) return false;
    *byte = s->data[s->position++];
    return true;
}

bool inputRead(GyRuntimeContext* ctx, GyInputStream* stream, void* buffer, uint32_t itemSize,
               uint32_t count) noexcept {
    MemoryInputStream* s = inputOf(stream);
    // The length stays in 64 bits until checkAvailable has bounded it by a 32-bit room; after that
    // the narrowing casts lose nothing.
    uint64_t n = requestBytes(itemSize, count);
    if (!checkAvailable(ctx, s, n, true)) return false;
    const uint8_t* from = s->data + s->position;
    // A caller may pass the very address it got from inputMap, and then the bytes are already in
    // place. memmove also allows a buffer that partly overlaps the stream's memory.
    if (n > 0 && buffer != from) std::memmove(buffer, from, static_cast<size_t>(n));
    s->position += static_cast<uint32_t>(n);
    return true;
}

uint32_t inputPaddingTo(GyRuntimeContext*, GyInputStream* stream, uint32_t n) noexcept {
    // Worked out from the offset within the stream, not from the memory address, so the answer
    // does not depend on where the data lies.
    return paddingFrom(inputOf(stream)->position, n);
}

bool inputSkip(GyRuntimeContext* ctx, GyInputStream* stream, uint32_t itemSize,
               uint32_t count) noexcept {
    MemoryInputStream* s = inputOf(stream);
    uint64_t n = requestBytes(itemSize, count);
    // Skipping touches no byte, so readability is not tested even on an unbounded stream.
    if (!checkAvailable(ctx, s, n, false)) return false;
    s->position += static_cast<uint32_t>(n);
    return true;
}

const void* inputMap(GyRuntimeContext* ctx, GyInputStream* stream, uint32_t itemSize,
                     uint32_t count) noexcept {
    MemoryInputStream* s = inputOf(stream);
    if (!checkAvailable(ctx, s, requestBytes(itemSize, count), false)) return nullptr;
    // Points straight into the caller's memory and leaves the position alone; a skip of the same
    // length is needed to move past the mapped bytes.
    return s->data + s->position;
}

// ---- Output ----

MemoryOutputStream* outputOf(GyOutputStream* stream) noexcept {
    return reinterpret_cast<MemoryOutputStream*>(stream);
}

// Stores n bytes from `from` (0xFF bytes when it is null), or only counts them without data.
bool store(GyRuntimeContext* ctx, MemoryOutputStream* s, const void* from, uint64_t n) noexcept {
    // In count-only mode capacity is GY_MEMORY_STREAM_UNBOUNDED, so the same test then limits the
    // count.
    if (n > s->capacity - s->position) {
        setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    if (s->data && n > 0) {
        uint8_t* to = s->data + s->position;
        if (!from)
            std::memset(to, 0xFF, static_cast<size_t>(n));
        else if (from != to)
            std::memmove(to, from, static_cast<size_t>(n));
    }
    s->position += static_cast<uint32_t>(n);
    return true;
}

GyOutputStream* outputParent(GyRuntimeContext*, GyOutputStream*) noexcept { return nullptr; }

bool outputWriteByte(GyRuntimeContext* ctx, GyOutputStream* stream, uint8_t byte) noexcept {
    return store(ctx, outputOf(stream), &byte, 1);
}

bool outputWrite(GyRuntimeContext* ctx, GyOutputStream* stream, const void* buffer,
                 uint32_t itemSize, uint32_t count) noexcept {
    uint64_t n = requestBytes(itemSize, count);
    // store takes a null source as a request for 0xFF bytes, so a null buffer has to be stopped
    // here or it would pass as a fill. Zero bytes from null are accepted.
    if (n > 0 && !buffer) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return store(ctx, outputOf(stream), buffer, n);
}

uint32_t outputPaddingTo(GyRuntimeContext*, GyOutputStream* stream, uint32_t n) noexcept {
    return paddingFrom(outputOf(stream)->position, n);
}

bool outputFill(GyRuntimeContext* ctx, GyOutputStream* stream, uint32_t itemSize,
                uint32_t count) noexcept {
    return store(ctx, outputOf(stream), nullptr, requestBytes(itemSize, count));
}

bool outputFlush(GyRuntimeContext*, GyOutputStream*) noexcept { return true; }

uint32_t outputBytesWritten(GyRuntimeContext*, GyOutputStream* stream) noexcept {
    // The position doubles as the total. It is not reset by switchToCountOnly, so 30 stored bytes
    // followed by 12 counted ones give 42.
    return outputOf(stream)->position;
}

} // namespace

const GyInputStreamVtable kMemoryInputStreamVtable{
    .destroy = inputStreamDestroy,
    .getType = typeOf<GY_TYPE_MemoryInputStream>,
    .parent = inputParent,
    .readByte = inputReadByte,
    .read = inputRead,
    .paddingTo = inputPaddingTo,
    .skip = inputSkip,
    .map = inputMap,
};

const GyOutputStreamVtable kMemoryOutputStreamVtable{
    .destroy = outputStreamDestroy,
    .getType = typeOf<GY_TYPE_MemoryOutputStream>,
    .parent = outputParent,
    .writeByte = outputWriteByte,
    .write = outputWrite,
    .paddingTo = outputPaddingTo,
    .fill = outputFill,
    .flush = outputFlush,
    .bytesWritten = outputBytesWritten,
};

bool memoryInputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                   uint32_t size) noexcept {
    const auto* a = initArgs<GyMemoryInputStreamArgs>(ctx, args, size);
    if (!a) return false;
    // Null data passes with size 0 alone, which gives a stream that is at its end from the start.
    // The test comes before inputStreamInit, so a refused block leaves the object untouched.
    bool ok = a->data ? (a->size == GY_MEMORY_STREAM_UNBOUNDED || isReadable(ctx, a->data, a->size))
                      : a->size == 0;
    if (!ok) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (!inputStreamInit(ctx, object)) return false;
    auto* s = static_cast<MemoryInputStream*>(object);
    s->data = static_cast<const uint8_t*>(a->data);
    s->size = a->size;
    s->position = 0;
    return true;
}

bool memoryOutputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                    uint32_t size) noexcept {
    const auto* a = initArgs<GyMemoryOutputStreamArgs>(ctx, args, size);
    if (!a) return false;
    // Null data has no room, whatever capacity is asked: counting without storing is entered
    // only through switchToCountOnly, never from an argument block.
    uint32_t capacity = a->data ? a->capacity : 0;
    // A zero capacity needs no writable memory; such a stream is valid but refuses its first byte
    // with EndOfData.
    if (capacity != 0 && !isWritable(ctx, a->data, capacity)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (!outputStreamInit(ctx, object)) return false;
    auto* s = static_cast<MemoryOutputStream*>(object);
    s->data = static_cast<uint8_t*>(a->data);
    s->capacity = capacity;
    s->position = 0;
    return true;
}

bool initMemoryInputStream(GyRuntimeContext* ctx, MemoryInputStream* stream, const void* data,
                           uint32_t size) noexcept {
    // The object is not made by createObject here, so the vtable is set by hand before the shared
    // initialiser runs.
    stream->base.vtable = &kMemoryInputStreamVtable;
    GyMemoryInputStreamArgs args{data, size};
    return memoryInputStreamInitWithArgs(ctx, stream, &args, sizeof args);
}

bool initMemoryOutputStream(GyRuntimeContext* ctx, MemoryOutputStream* stream, void* data,
                            uint32_t capacity) noexcept {
    stream->base.vtable = &kMemoryOutputStreamVtable;
    GyMemoryOutputStreamArgs args{data, capacity};
    return memoryOutputStreamInitWithArgs(ctx, stream, &args, sizeof args);
}

bool initCountingMemoryOutputStream(GyRuntimeContext* ctx, MemoryOutputStream* stream) noexcept {
    // The order matters: the initialiser turns the capacity of null data into 0, so the unbounded
    // capacity has to be set after it.
    if (!initMemoryOutputStream(ctx, stream, nullptr, 0)) return false;
    switchToCountOnly(stream);
    return true;
}

namespace {
// Neither class offers init or copyInit, as a memory stream needs to be told which memory it works
// on.
const GyClassLifecycle kMemoryInputLifecycle{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = memoryInputStreamInitWithArgs};
const GyClassLifecycle kMemoryOutputLifecycle{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = memoryOutputStreamInitWithArgs};
const GyClassInfo kMemoryInputInfo{
    .instanceSize = instanceSize<MemoryInputStream>,
    .vtable = &kMemoryInputStreamVtable,
    .lifecycle = &kMemoryInputLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassInfo kMemoryOutputInfo{
    .instanceSize = instanceSize<MemoryOutputStream>,
    .vtable = &kMemoryOutputStreamVtable,
    .lifecycle = &kMemoryOutputLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kMemoryInputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_MemoryInputStream, .base = GY_TYPE_InputStream, .version = GY_VERSION(1, 0, 1),
     .info = &kMemoryInputInfo});

const GyTypeDescriptorLong kMemoryOutputStreamDescriptor = concreteClass(
    {.id = GY_TYPE_MemoryOutputStream, .base = GY_TYPE_OutputStream, .info = &kMemoryOutputInfo});

} // namespace gy
