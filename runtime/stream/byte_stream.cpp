#include "runtime/stream/byte_stream.h"

#include <cstddef>

#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"

namespace gy {

static_assert(offsetof(GyByteStreamVtable, destroy) == offsetof(GyObjectVtable, destroy) &&
              offsetof(GyByteStreamVtable, getType) == offsetof(GyObjectVtable, getType));
// LP64 sizes of the blocks the 32-bit layout gives in bytes (listed in docs/abi.md).
static_assert(sizeof(GyByteStream) == 32);
static_assert(sizeof(GyCallbackInputStreamArgs) == 16 &&
              sizeof(GyCallbackOutputStreamArgs) == 16);
static_assert(sizeof(GyMemoryInputStreamArgs) == 16 && sizeof(GyMemoryOutputStreamArgs) == 16);

namespace {

// A request of itemSize * count can exceed what one u32 call moves; the views split it.
constexpr uint64_t kMaxPiece = 0x40000000;

GyByteStream* ownerOf(GyInputStream* view) noexcept {
    return reinterpret_cast<GyByteStream*>(reinterpret_cast<char*>(view) -
                                           offsetof(GyByteStream, inputView));
}
GyByteStream* ownerOf(GyOutputStream* view) noexcept {
    return reinterpret_cast<GyByteStream*>(reinterpret_cast<char*>(view) -
                                           offsetof(GyByteStream, outputView));
}

// A byte stream that answers more than it was asked for is broken; nothing it delivered can be
// trusted, so the call fails.
bool overlong(GyRuntimeContext* ctx, uint32_t got, uint32_t asked) noexcept {
    if (got <= asked) return false;
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return true;
}

// ---- Input view ----

void viewDestroy(GyRuntimeContext*, void*) noexcept {}

GyInputStream* inputViewParent(GyRuntimeContext*, GyInputStream*) noexcept { return nullptr; }

bool inputViewRead(GyRuntimeContext* ctx, GyInputStream* view, void* buffer, uint32_t itemSize,
                   uint32_t count) noexcept {
    GyByteStream* stream = ownerOf(view);
    uint64_t remaining = requestBytes(itemSize, count);
    auto* at = static_cast<uint8_t*>(buffer);
    while (remaining > 0) {
        uint32_t asked = static_cast<uint32_t>(remaining < kMaxPiece ? remaining : kMaxPiece);
        uint32_t got = byteStreamRead(ctx, stream, at, asked);
        if (got == 0 || overlong(ctx, got, asked)) return false;
        at += got;
        remaining -= got;
    }
    return true;
}

bool inputViewReadByte(GyRuntimeContext* ctx, GyInputStream* view, uint8_t* byte) noexcept {
    uint32_t got = byteStreamRead(ctx, ownerOf(view), byte, 1);
    return got == 1 || (overlong(ctx, got, 1), false);
}

uint32_t inputViewPaddingTo(GyRuntimeContext* ctx, GyInputStream* view, uint32_t n) noexcept {
    return paddingFrom(byteStreamTell(ctx, ownerOf(view)), n);
}

// A seek past the end would extend a growable stream, so a hostile count could make a reader
// allocate without bound. Skipping stops at the end instead: EndOfData, position unchanged.
bool inputViewSkip(GyRuntimeContext* ctx, GyInputStream* view, uint32_t itemSize,
                   uint32_t count) noexcept {
    GyByteStream* stream = ownerOf(view);
    uint64_t n = requestBytes(itemSize, count);
    if (n == 0) return true;
    uint64_t position = byteStreamTell(ctx, stream);
    if (!byteStreamSeek(ctx, stream, 0, GY_BYTE_STREAM_SEEK_END)) return false;
    uint64_t end = byteStreamTell(ctx, stream);
    if (end < position || n > end - position) {
        byteStreamSeek(ctx, stream, static_cast<int64_t>(position), GY_BYTE_STREAM_SEEK_SET);
        setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    return byteStreamSeek(ctx, stream, static_cast<int64_t>(position + n), GY_BYTE_STREAM_SEEK_SET);
}

const void* inputViewMap(GyRuntimeContext*, GyInputStream*, uint32_t, uint32_t) noexcept {
    return nullptr;
}

// ---- Output view ----

GyOutputStream* outputViewParent(GyRuntimeContext*, GyOutputStream*) noexcept { return nullptr; }

bool writeExactly(GyRuntimeContext* ctx, GyByteStream* stream, const uint8_t* bytes,
                  uint64_t n) noexcept {
    while (n > 0) {
        uint32_t asked = static_cast<uint32_t>(n < kMaxPiece ? n : kMaxPiece);
        uint32_t got = byteStreamWrite(ctx, stream, bytes, asked);
        if (got != asked) {
            overlong(ctx, got, asked);
            return false;
        }
        bytes += got;
        n -= got;
    }
    return true;
}

bool outputViewWrite(GyRuntimeContext* ctx, GyOutputStream* view, const void* buffer,
                     uint32_t itemSize, uint32_t count) noexcept {
    return writeExactly(ctx, ownerOf(view), static_cast<const uint8_t*>(buffer),
                        requestBytes(itemSize, count));
}

bool outputViewWriteByte(GyRuntimeContext* ctx, GyOutputStream* view, uint8_t byte) noexcept {
    return writeExactly(ctx, ownerOf(view), &byte, 1);
}

uint32_t outputViewPaddingTo(GyRuntimeContext* ctx, GyOutputStream* view, uint32_t n) noexcept {
    return paddingFrom(byteStreamTell(ctx, ownerOf(view)), n);
}

bool outputViewFill(GyRuntimeContext* ctx, GyOutputStream* view, uint32_t itemSize,
                    uint32_t count) noexcept {
    static const uint8_t kOnes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    GyByteStream* stream = ownerOf(view);
    uint64_t remaining = requestBytes(itemSize, count);
    for (; remaining > 8; remaining -= 8)
        if (!writeExactly(ctx, stream, kOnes, 8)) return false;
    return remaining == 0 || writeExactly(ctx, stream, kOnes, remaining);
}

bool outputViewFlush(GyRuntimeContext* ctx, GyOutputStream* view) noexcept {
    return byteStreamFlush(ctx, ownerOf(view));
}

uint32_t outputViewBytesWritten(GyRuntimeContext* ctx, GyOutputStream* view) noexcept {
    return static_cast<uint32_t>(byteStreamTell(ctx, ownerOf(view)));
}

} // namespace

const GyInputStreamVtable kByteStreamInputViewVtable{
    .destroy = viewDestroy,
    .getType = typeOf<GY_TYPE_InputStream>,
    .parent = inputViewParent,
    .readByte = inputViewReadByte,
    .read = inputViewRead,
    .paddingTo = inputViewPaddingTo,
    .skip = inputViewSkip,
    .map = inputViewMap,
};

const GyOutputStreamVtable kByteStreamOutputViewVtable{
    .destroy = viewDestroy,
    .getType = typeOf<GY_TYPE_OutputStream>,
    .parent = outputViewParent,
    .writeByte = outputViewWriteByte,
    .write = outputViewWrite,
    .paddingTo = outputViewPaddingTo,
    .fill = outputViewFill,
    .flush = outputViewFlush,
    .bytesWritten = outputViewBytesWritten,
};

bool byteStreamInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!sharedObjectInit(ctx, object)) return false;
    auto* stream = static_cast<GyByteStream*>(object);
    stream->inputView.vtable = &kByteStreamInputViewVtable;
    stream->outputView.vtable = &kByteStreamOutputViewVtable;
    return true;
}

void byteStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    sharedObjectDestroy(ctx, object);
}

// Slots 3 to 7 are abstract.
const GyByteStreamVtable kByteStreamVtable{
    .destroy = byteStreamDestroy,
    .getType = typeOf<GY_TYPE_ByteStream>,
    .tell = nullptr,
    .seek = nullptr,
    .read = nullptr,
    .write = nullptr,
    .flush = nullptr,
};

namespace {
const GyClassLifecycle kByteStreamLifecycle{
    .init = byteStreamInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kByteStreamInfo{
    .instanceSize = instanceSize<GyByteStream>,
    .vtable = &kByteStreamVtable,
    .lifecycle = &kByteStreamLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kByteStreamDescriptor = abstractClass(
    {.id = GY_TYPE_ByteStream, .base = GY_TYPE_SharedObject, .version = GY_VERSION(1, 1, 1),
     .info = &kByteStreamInfo});

} // namespace gy
