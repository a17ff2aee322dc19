/*
 * Reads and writes one size-bounded chunk on top of another stream. Each initialiser handles the
 * header on the parent, after which every read, skip, write or fill is checked against the chunk's
 * size, passed on, and counted only if it succeeded. Readers nest by taking another reader as
 * parent, which is how depth and size limits carry inwards. Destroying a stream completes its
 * chunk: the reader skips what is unread and the writer pads what is unwritten, so the underlying
 * stream ends up at the chunk's end.
 */
#include "runtime/stream/chunk_streams.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/util/byte_order.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// The high byte marks a tag and the low byte must differ from it, so that byte order can be told
// apart: 0xFE12 arrives swapped as 0x12FE, while 0xFEFE would look the same both ways and is
// refused.
bool validTag(uint16_t tag) noexcept { return (tag >> 8) == 0xFE && (tag & 0xFF) != 0xFE; }
// Tags with a low byte from 0xA0 up are leaves, as is the flat version of an object chunk. A
// reader opened inside one of these fails.
bool holdsNoChunks(uint16_t tag, uint16_t version) noexcept {
    return (tag & 0xFF) >= 0xA0 ||
           (tag == GY_CHUNK_TAG_OBJECT && version == GY_CHUNK_VERSION_OBJECT_FLAT);
}

template <typename T> T* self(void* s) noexcept { return static_cast<T*>(s); }

// ---- ChunkReader (24): bounded by the chunk's size ----
GyInputStream* crParent(GyRuntimeContext*, GyInputStream* s) noexcept {
    return self<ChunkReader>(s)->parent;
}
// Subtracting cannot underflow because position never passes size. With size 100 and position 90,
// 10 bytes fit and 11 do not; n is 64 bits wide so that a huge request is not cut down to a small
// one.
bool crFits(ChunkReader* r, uint64_t n) noexcept { return n <= r->size - r->position; }
bool crReadByte(GyRuntimeContext* ctx, GyInputStream* s, uint8_t* b) noexcept {
    auto* r = self<ChunkReader>(s);
    // The bound is tested first, so a refused read leaves the source untouched. No error code is
    // recorded here for reaching the chunk's end.
    if (!crFits(r, 1) || !streamReadByte(ctx, r->source, b)) return false;
    ++r->position;
    return true;
}
bool crRead(GyRuntimeContext* ctx, GyInputStream* s, void* buf, uint32_t item,
            uint32_t count) noexcept {
    auto* r = self<ChunkReader>(s);
    uint64_t n = requestBytes(item, count);
    // Item size and count go on unmerged, because a swapping source needs to know where each value
    // begins and ends.
    if (!crFits(r, n) || !streamRead(ctx, r->source, buf, item, count)) return false;
    r->position += static_cast<uint32_t>(n);
    return true;
}
// Alignment follows the source's position, not the distance from the start of this chunk.
uint32_t crPadding(GyRuntimeContext* ctx, GyInputStream* s, uint32_t n) noexcept {
    return streamPaddingTo(ctx, self<ChunkReader>(s)->source, n);
}
bool crSkip(GyRuntimeContext* ctx, GyInputStream* s, uint32_t item, uint32_t count) noexcept {
    auto* r = self<ChunkReader>(s);
    uint64_t n = requestBytes(item, count);
    if (!crFits(r, n) || !streamSkip(ctx, r->source, item, count)) return false;
    r->position += static_cast<uint32_t>(n);
    return true;
}
const void* crMap(GyRuntimeContext* ctx, GyInputStream* s, uint32_t item, uint32_t count) noexcept {
    return streamMap(ctx, self<ChunkReader>(s)->source, item, count);
}
void crDestroy(GyRuntimeContext* ctx, void* s) noexcept {
    auto* r = self<ChunkReader>(s);
    // Skipping the rest leaves the parent at whatever follows the chunk: with size 40 and position
    // 28, 12 bytes are skipped. It must precede the swapper's destruction, since source may be the
    // swapper.
    if (r->size > r->position) streamSkip(ctx, r->source, 1, r->size - r->position);
    if (r->swapper) destroyObject(ctx, r->swapper);
    inputStreamDestroy(ctx, s);
}

// Reads the header from the parent; a chunk whose tag arrives byte-swapped gets a swapping
// filter as its source.
bool crInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* block = initArgs<GyChunkReaderArgs>(ctx, args, size);
    if (!block) return false;
    GyChunkReaderArgs a = *block;
    auto* r = self<ChunkReader>(object);
    if (!inputStreamInit(ctx, object) || !a.parent) return false;
    r->parent = a.parent;
    r->source = a.parent;
    r->swapper = nullptr;
    r->position = 0;
    r->depth = 1;
    // Only the direct parent is examined. A reader over any other kind of stream starts again at
    // depth 1 with no outer size limit.
    ChunkReader* outer = isChunkReader(ctx, a.parent) ? self<ChunkReader>(a.parent) : nullptr;
    if (outer) {
        r->depth = outer->depth + 1;
        if (holdsNoChunks(outer->tag, outer->version) || r->depth > GY_CHUNK_MAX_DEPTH) {
            setError(ctx, GY_ERROR_InvalidData);
            return false;
        }
    }
    // The tag is read from the parent itself, as the byte order is not known yet. If the parent is
    // a swapping reader, its filter has already been applied, so swapped below means relative to
    // the parent.
    uint16_t tag;
    if (!streamReadItem(ctx, a.parent, &tag)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    bool swapped = (tag & 0xFF) == 0xFE;
    if (swapped) tag = byteSwap16(tag);
    if (!validTag(tag)) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // The filter has to exist before the version and size are read, because both must go through
    // it. The tag was already turned by hand.
    if (swapped) {
        GySwappingInputStreamArgs sa{a.parent};
        r->swapper = static_cast<GyInputStream*>(
            createObjectWithArgs(ctx, getType(ctx, GY_TYPE_SwappingInputStream), &sa, sizeof sa));
        if (!r->swapper) return false;
        r->source = r->swapper;
    }
    uint16_t version;
    uint32_t chunkSize;
    // These reads also advance an outer reader, so the size check below sees its position after
    // the header. An outer chunk of 100 bytes at position 20 stands at 28 by then and admits a
    // nested chunk of at most 72.
    bool ok =
        streamReadItem(ctx, r->source, &version) && streamReadItem(ctx, r->source, &chunkSize);
    // A nested chunk cannot be larger than what is left of its parent.
    if (ok && outer && chunkSize > outer->size - outer->position) {
        setError(ctx, GY_ERROR_InvalidData);
        ok = false;
    }
    if (!ok) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        if (r->swapper) destroyObject(ctx, r->swapper);
        return false;
    }
    r->tag = tag;
    r->version = version;
    r->size = chunkSize;
    // The optional outputs are written only on success, and the tag is given in its corrected
    // order.
    if (a.tag) *a.tag = tag;
    if (a.version) *a.version = version;
    if (a.size) *a.size = chunkSize;
    return true;
}

// ---- ChunkWriter (25) ----
GyOutputStream* cwParent(GyRuntimeContext*, GyOutputStream* s) noexcept {
    return self<ChunkWriter>(s)->target;
}
// The same bound as the reader's: written never passes size, so the subtraction cannot wrap. A
// request that does not fit is refused whole, before the target sees any of it.
bool cwFits(ChunkWriter* w, uint64_t n) noexcept { return n <= w->size - w->written; }
bool cwWriteByte(GyRuntimeContext* ctx, GyOutputStream* s, uint8_t b) noexcept {
    auto* w = self<ChunkWriter>(s);
    if (!cwFits(w, 1) || !streamWriteByte(ctx, w->target, b)) return false;
    ++w->written;
    return true;
}
bool cwWrite(GyRuntimeContext* ctx, GyOutputStream* s, const void* buf, uint32_t item,
             uint32_t count) noexcept {
    auto* w = self<ChunkWriter>(s);
    uint64_t n = requestBytes(item, count);
    if (!cwFits(w, n) || !streamWrite(ctx, w->target, buf, item, count)) return false;
    w->written += static_cast<uint32_t>(n);
    return true;
}
uint32_t cwPadding(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t n) noexcept {
    return streamPaddingTo(ctx, self<ChunkWriter>(s)->target, n);
}
bool cwFill(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t item, uint32_t count) noexcept {
    auto* w = self<ChunkWriter>(s);
    uint64_t n = requestBytes(item, count);
    if (!cwFits(w, n) || !streamFill(ctx, w->target, item, count)) return false;
    w->written += static_cast<uint32_t>(n);
    return true;
}
bool cwFlush(GyRuntimeContext* ctx, GyOutputStream* s) noexcept {
    return streamFlush(ctx, self<ChunkWriter>(s)->target);
}
// This is the target's own count, so it includes the header and anything written before the chunk;
// the chunk's progress is in written.
uint32_t cwBytes(GyRuntimeContext* ctx, GyOutputStream* s) noexcept {
    return streamBytesWritten(ctx, self<ChunkWriter>(s)->target);
}
// The padding must go out before the base is destroyed. Its result is dropped here, so a caller
// that needs it calls finishChunk first.
void cwDestroy(GyRuntimeContext* ctx, void* s) noexcept {
    finishChunk(ctx, self<ChunkWriter>(s));
    outputStreamDestroy(ctx, s);
}
bool cwInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* block = initArgs<GyChunkWriterArgs>(ctx, args, size);
    if (!block) return false;
    if (!block->parent) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    GyChunkWriterArgs a = *block;
    // The tag is checked before any output, so a bad one leaves the parent unchanged.
    if (!validTag(a.tag)) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    if (!outputStreamInit(ctx, object)) return false;
    // The assignment below carries base over because it holds the table pointer. Written starts at
    // 0, as the header goes straight to the parent and is not part of the chunk's size.
    auto* w = self<ChunkWriter>(object);
    *w = ChunkWriter{w->base, a.parent, a.tag, a.version, a.size, 0};
    // The size is written up front and not patched later, so the caller must know it before
    // creating the writer.
    if (!streamWriteItem(ctx, a.parent, a.tag) || !streamWriteItem(ctx, a.parent, a.version) ||
        !streamWriteItem(ctx, a.parent, a.size)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return true;
}

const GyInputStreamVtable kChunkReaderVtable{
    .destroy = crDestroy,
    .getType = typeOf<GY_TYPE_ChunkReader>,
    .parent = crParent,
    .readByte = crReadByte,
    .read = crRead,
    .paddingTo = crPadding,
    .skip = crSkip,
    .map = crMap,
};
const GyOutputStreamVtable kChunkWriterVtable{
    .destroy = cwDestroy,
    .getType = typeOf<GY_TYPE_ChunkWriter>,
    .parent = cwParent,
    .writeByte = cwWriteByte,
    .write = cwWrite,
    .paddingTo = cwPadding,
    .fill = cwFill,
    .flush = cwFlush,
    .bytesWritten = cwBytes,
};

const GyClassLifecycle kCrLife{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = crInitWithArgs};
const GyClassLifecycle kCwLife{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = cwInitWithArgs};
const GyClassInfo kCrInfo{
    .instanceSize = instanceSize<ChunkReader>,
    .vtable = &kChunkReaderVtable,
    .lifecycle = &kCrLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassInfo kCwInfo{
    .instanceSize = instanceSize<ChunkWriter>,
    .vtable = &kChunkWriterVtable,
    .lifecycle = &kCwLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isChunkReader(GyRuntimeContext* ctx, const GyInputStream* stream) noexcept {
    return streamIsA(ctx, stream, GY_TYPE_ChunkReader);
}
bool isChunkWriter(GyRuntimeContext* ctx, const GyOutputStream* stream) noexcept {
    return streamIsA(ctx, stream, GY_TYPE_ChunkWriter);
}

uint32_t chunkBytesRemaining(GyRuntimeContext* ctx, GyInputStream* stream) noexcept {
    if (!stream || !isChunkReader(ctx, stream)) return UINT32_MAX;
    const ChunkReader* c = self<ChunkReader>(stream);
    return c->size - c->position;
}

// With size 64 and 50 bytes written, this adds 14. Success sets written to size, so a second call,
// such as the one from destroy, does nothing; after a failure it stays put and destroy tries
// again.
bool finishChunk(GyRuntimeContext* ctx, ChunkWriter* w) noexcept {
    bool ok = true;
    if (w->size > w->written) {
        ok = streamFill(ctx, w->target, 1, w->size - w->written);
        if (ok) w->written = w->size;
    }
    return ok;
}

const GyTypeDescriptorLong kChunkReaderDescriptor = concreteClass(
    {.id = GY_TYPE_ChunkReader, .base = GY_TYPE_InputStream, .version = GY_VERSION(1, 0, 1),
     .info = &kCrInfo});
const GyTypeDescriptorLong kChunkWriterDescriptor = concreteClass(
    {.id = GY_TYPE_ChunkWriter, .base = GY_TYPE_OutputStream, .version = GY_VERSION(1, 0, 1),
     .info = &kCwInfo});

} // namespace gy
