/*
 * Keeps a byte stream in separately allocated fixed-size pages, with one position shared by reads
 * and writes. Seeking or writing past the end goes through extendTo, which adds pages and raises
 * the size before the caller moves the position. Reads stop at the size and do not grow the
 * stream. The vtable and lifecycle lower down connect these functions to the type registry.
 */
#include "runtime/stream/memory_byte_stream.h"

#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/byte_stream.h"

namespace gy {

namespace {

constexpr uint64_t kPageSize = GY_MEMORY_BYTE_STREAM_PAGE_SIZE;

// The cast relies on base being the first member of MemoryByteStream, so both share one address.
MemoryByteStream* streamOf(GyByteStream* stream) noexcept {
    return reinterpret_cast<MemoryByteStream*>(stream);
}

// Adds pages until they cover `target` bytes, each filled with 0xFF, and makes target the size.
// On failure (OutOfMemory) the pages added by this call are freed again, so the stream is left
// exactly as it was; only the page table may have grown.
bool extendTo(GyRuntimeContext* ctx, MemoryByteStream* s, uint64_t target) noexcept {
    // Rounds up to whole pages: with 4096-byte pages a target of 4096 needs 1 page and 4097 needs
    // 1 + 1 = 2. Adding the page size before dividing could wrap for a huge target.
    uint64_t needed = target / kPageSize + (target % kPageSize != 0);
    if (needed > UINT32_MAX) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    uint32_t before = s->pages.count;
    // When the last page already covers target, just the size moves. The bytes this exposes are
    // still 0xFF, because pages are filled whole on allocation and the size never shrinks.
    if (needed > before) {
        if (!reservePointers(ctx, &s->pages, static_cast<uint32_t>(needed))) return false;
        while (s->pages.count < needed) {
            void* page = contextAlloc(ctx, kPageSize, 1);
            if (!page) {
                while (s->pages.count > before) contextFree(ctx, s->pages.items[--s->pages.count]);
                return false;
            }
            std::memset(page, 0xFF, kPageSize);
            s->pages.items[s->pages.count++] = page;
        }
    }
    s->size = target;
    return true;
}

uint64_t tell(GyRuntimeContext*, GyByteStream* stream) noexcept { return streamOf(stream)->position; }

// Moving past the end grows the stream at once, and a failed growth leaves the position alone.
// With size 100, SEEK_END and offset 10 give 90, while offset -10 gives 110 and adds ten 0xFF
// bytes.
bool seek(GyRuntimeContext* ctx, GyByteStream* stream, int64_t offset, uint32_t whence) noexcept {
    MemoryByteStream* s = streamOf(stream);
    int64_t target = 0;
    bool overflow = false;
    switch (whence) {
    case GY_BYTE_STREAM_SEEK_SET: target = offset; break;
    case GY_BYTE_STREAM_SEEK_CURRENT:
        overflow = __builtin_add_overflow(static_cast<int64_t>(s->position), offset, &target);
        break;
    case GY_BYTE_STREAM_SEEK_END: // a positive offset moves back from the end
        overflow = __builtin_sub_overflow(static_cast<int64_t>(s->size), offset, &target);
        break;
    default: setError(ctx, GY_ERROR_InvalidArgument); return false;
    }
    // A target that does not fit the signed position is as unusable as a negative one.
    if (overflow || target < 0) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    auto to = static_cast<uint64_t>(target);
    if (to == s->position) return true;
    if (to > s->size && !extendTo(ctx, s, to)) return false;
    s->position = to;
    return true;
}

uint32_t read(GyRuntimeContext*, GyByteStream* stream, void* buffer, uint32_t n) noexcept {
    MemoryByteStream* s = streamOf(stream);
    // The position stays within size, so this cannot wrap. At the end it gives 0 and the loop,
    // which would index a page that may not exist, does not run.
    uint64_t available = s->size - s->position;
    if (n > available) n = static_cast<uint32_t>(available);
    auto* to = static_cast<uint8_t*>(buffer);
    for (uint32_t left = n; left > 0;) {
        // Splits the copy at page borders: with 4096-byte pages, 10 bytes from position 4090 are 6
        // from page 0 and then 4 from page 1.
        uint64_t offset = s->position % kPageSize;
        uint32_t piece = static_cast<uint32_t>(kPageSize - offset);
        if (piece > left) piece = left;
        std::memcpy(to, static_cast<uint8_t*>(s->pages.items[s->position / kPageSize]) + offset,
                    piece);
        to += piece;
        s->position += piece;
        left -= piece;
    }
    return n;
}

uint32_t write(GyRuntimeContext* ctx, GyByteStream* stream, const void* buffer,
               uint32_t n) noexcept {
    MemoryByteStream* s = streamOf(stream);
    if (n == 0) return 0;
    uint64_t end = s->position + n;
    // The pages are obtained before a byte is copied, so a write stores all n bytes or returns 0
    // with position, size and contents unchanged.
    if (end > s->size && !extendTo(ctx, s, end)) return 0;
    auto* from = static_cast<const uint8_t*>(buffer);
    for (uint32_t left = n; left > 0;) {
        uint64_t offset = s->position % kPageSize;
        uint32_t piece = static_cast<uint32_t>(kPageSize - offset);
        if (piece > left) piece = left;
        std::memcpy(static_cast<uint8_t*>(s->pages.items[s->position / kPageSize]) + offset, from,
                    piece);
        from += piece;
        s->position += piece;
        left -= piece;
    }
    return n;
}

bool flush(GyRuntimeContext*, GyByteStream*) noexcept { return true; }

} // namespace

const GyByteStreamVtable kMemoryByteStreamVtable{
    .destroy = memoryByteStreamDestroy,
    .getType = typeOf<GY_TYPE_MemoryByteStream>,
    .tell = tell,
    .seek = seek,
    .read = read,
    .write = write,
    .flush = flush,
};

bool memoryByteStreamInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!byteStreamInit(ctx, object)) return false;
    auto* s = static_cast<MemoryByteStream*>(object);
    // An empty stream holds no page; the first write or forward seek allocates one.
    s->pages = PointerArray{nullptr, 0, 0};
    s->position = 0;
    s->size = 0;
    return true;
}

void memoryByteStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* s = static_cast<MemoryByteStream*>(object);
    // The pages go before the table that holds their addresses.
    for (uint32_t i = 0; i < s->pages.count; ++i) contextFree(ctx, s->pages.items[i]);
    contextFree(ctx, s->pages.items);
    s->pages = PointerArray{nullptr, 0, 0};
    byteStreamDestroy(ctx, object);
}

GyByteStream* createMemoryByteStream(GyRuntimeContext* ctx) noexcept {
    GyType* type = getType(ctx, GY_TYPE_MemoryByteStream);
    if (!type) {
        setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    return static_cast<GyByteStream*>(createObject(ctx, type));
}

namespace {
const GyClassLifecycle kMemoryByteStreamLifecycle{
    .init = memoryByteStreamInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kMemoryByteStreamInfo{
    .instanceSize = instanceSize<MemoryByteStream>,
    .vtable = &kMemoryByteStreamVtable,
    .lifecycle = &kMemoryByteStreamLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kMemoryByteStreamDescriptor = concreteClass(
    {.id = GY_TYPE_MemoryByteStream, .base = GY_TYPE_ByteStream, .version = GY_VERSION(1, 0, 1),
     .info = &kMemoryByteStreamInfo});

} // namespace gy
