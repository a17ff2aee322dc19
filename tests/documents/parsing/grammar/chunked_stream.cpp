/*
 * Serves bytes from memory in pieces of a chosen size and fails at a chosen position.
 * createChunkedStream gets the object from the runtime and fills in the fields; chunkedRead then
 * moves position forward, and tell reports it. Seeks are refused and writes take no bytes, so a
 * stream runs once from front to back.
 */
#include "tests/documents/parsing/grammar/chunked_stream.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/byte_stream.h"

namespace gytest {

namespace {

GyType* chunkedStreamType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, kChunkedStreamType);
}

uint32_t chunkedRead(GyRuntimeContext* ctx, GyByteStream* s, void* buffer, uint32_t n) noexcept {
    auto* c = reinterpret_cast<ChunkedStream*>(s);
    // This test comes before the one for the end, so with failAt equal to size the read at the end
    // fails instead of answering 0. It also keeps failAt - position below from wrapping.
    if (c->position >= c->failAt) {
        gy::setError(ctx, GY_ERROR_Unsupported);
        return 0;
    }
    // With size 11, chunk 2 and failAt 5, the reads give 2, 2 and 1 bytes, and the fourth fails.
    size_t take = std::min({c->size - c->position, size_t(n), c->chunk, c->failAt - c->position});
    if (take) std::memcpy(buffer, c->data + c->position, take);
    c->position += take;
    return uint32_t(take);
}

const GyByteStreamVtable kChunkedStreamVtable{
    .destroy = gy::byteStreamDestroy,
    .getType = chunkedStreamType,
    .tell = [](GyRuntimeContext*, GyByteStream* s) noexcept -> uint64_t {
        return reinterpret_cast<ChunkedStream*>(s)->position;
    },
    .seek = [](GyRuntimeContext*, GyByteStream*, int64_t, uint32_t) noexcept { return false; },
    .read = chunkedRead,
    .write = [](GyRuntimeContext*, GyByteStream*, const void*, uint32_t) noexcept -> uint32_t {
        return 0;
    },
    .flush = [](GyRuntimeContext*, GyByteStream*) noexcept { return true; },
};
const GyClassLifecycle kChunkedStreamLifecycle{
    .init = gy::byteStreamInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kChunkedStreamInfo{
    .instanceSize = gy::instanceSize<ChunkedStream>,
    .vtable = &kChunkedStreamVtable,
    .lifecycle = &kChunkedStreamLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kChunkedStreamDescriptor = gy::concreteClass(
    {.id = kChunkedStreamType, .base = GY_TYPE_ByteStream, .info = &kChunkedStreamInfo});

ChunkedStream* createChunkedStream(GyRuntimeContext* ctx, const void* data, size_t size,
                                   size_t chunk, size_t failAt) {
    auto* s = static_cast<ChunkedStream*>(gy::createObject(ctx, chunkedStreamType(ctx)));
    if (!s) return nullptr;
    s->data = static_cast<const uint8_t*>(data);
    s->size = size;
    s->position = 0;
    // A chunk of 0 would make each read answer 0, as at the end of the data.
    s->chunk = chunk ? chunk : 1;
    s->failAt = failAt;
    return s;
}

} // namespace gytest
