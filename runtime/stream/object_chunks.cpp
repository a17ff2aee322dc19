/*
 * Frames data as tagged, sized chunks and stores objects in them. Chunk readers and writers are
 * streams stacked on a parent stream, so chunks nest by stacking, and swapping filters in the
 * stack reverse items whose byte order differs from the host's. An object reader or writer keeps
 * the innermost stream in current and the caller's stream in base; beginning a chunk pushes,
 * ending it pops. writeObject runs an object's store into a counting stream to learn the length,
 * then into the real chunk. readObjectOf checks the stored type and version before load runs, and
 * closes what load left open.
 */
#include "runtime/stream/object_chunks.h"

#include <cstring>

#include "runtime/core/context.h"
#include "runtime/object/object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/core/type_registry.h"
#include "runtime/util/init_args.h"

namespace gy {

// Items reach the stream in host order unless a swapping filter is in the way, and that filter is
// inserted for GY_OBJECT_WRITER_BIG_ENDIAN. On a big-endian host the flag would give the opposite
// order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "flags 0 writes little-endian chunks in the host's own order");

namespace {

// size counts the data after the header and position how much of it is consumed; position never
// passes size. Reads go through source, so an enclosing ChunkReader advances its own position as
// the nested one is read.
struct ChunkReader {
    GyInputStream base;
    GyInputStream* source; // the parent, or a swapping filter over it
    // Becomes the reader's current stream again when this chunk ends; borrowed, not destroyed with
    // the chunk.
    GyInputStream* parent;
    // Null, or the filter this chunk created and must destroy itself.
    GyInputStream* swapper;
    uint16_t tag, version;
    uint32_t size, position;
    // 1 when the parent is not a ChunkReader, otherwise one more than the parent's depth.
    uint32_t depth;
};
// The size goes out in the header before the data and is not rewritten later, so it has to be
// known in advance. written stays at or below it, and closing the chunk pads the difference.
struct ChunkWriter {
    GyOutputStream base;
    GyOutputStream* target;
    uint16_t tag, version;
    uint32_t size, written;
};
// inner is borrowed: the vtable destroys the filter with the plain base function, which is not
// told about inner.
struct SwappingIn {
    GyInputStream base;
    GyInputStream* inner;
};
struct SwappingOut {
    GyOutputStream base;
    GyOutputStream* inner;
};
// count is the total and also the offset from which padding is worked out, so it may start above
// 0.
struct Counting {
    GyOutputStream base;
    uint32_t count;
};

// Accepts subtypes as well. A null stream or an unregistered id gives false, and the null test
// comes before classOf is asked.
bool isType(GyRuntimeContext* ctx, const void* stream, int32_t id) noexcept {
    GyType* t = getType(ctx, id);
    return stream && t && isSubtype(ctx, classOf(ctx, stream), t);
}

// The tag itself shows the byte order. On this host 0xFE01 stored little-endian reads back as
// 0xFE01, but stored big-endian it reads as 0x01FE, with 0xFE in the low byte. 0xFEFE would look
// the same both ways, hence the second test.
bool validTag(uint16_t tag) noexcept { return (tag >> 8) == 0xFE && (tag & 0xFF) != 0xFE; }
// crInitWithArgs refuses to open a chunk inside these kinds. A low byte of 0xA0 already counts;
// 0x9F does not, unless tag and version mark a flat object.
bool holdsNoChunks(uint16_t tag, uint16_t version) noexcept {
    return (tag & 0xFF) >= 0xA0 || (tag == GY_CHUNK_TAG_OBJECT && version == GY_CHUNK_VERSION_OBJECT_FLAT);
}

// Works because base is the first member of the stream structs above, so object and base share an
// address.
template <typename T> T* self(void* s) noexcept { return static_cast<T*>(s); }

// ---- ChunkReader (24): bounded by the chunk's size ----
GyInputStream* crParent(GyRuntimeContext*, GyInputStream* s) noexcept { return self<ChunkReader>(s)->parent; }
// The subtraction cannot wrap because position stays within size. A refusal records no error code,
// so code further up, such as crInitWithArgs, adds one with setErrorIfNone.
bool crFits(ChunkReader* r, uint64_t n) noexcept { return n <= r->size - r->position; }
bool crReadByte(GyRuntimeContext* ctx, GyInputStream* s, uint8_t* b) noexcept {
    auto* r = self<ChunkReader>(s);
    if (!crFits(r, 1) || !streamReadByte(ctx, r->source, b)) return false;
    ++r->position;
    return true;
}
bool crRead(GyRuntimeContext* ctx, GyInputStream* s, void* buf, uint32_t item, uint32_t count) noexcept {
    auto* r = self<ChunkReader>(s);
    uint64_t n = requestBytes(item, count);
    // item and count are handed on as they came, not merged into a byte count, since a swapping
    // source needs the item width. The position moves once the source has delivered.
    if (!crFits(r, n) || !streamRead(ctx, r->source, buf, item, count)) return false;
    r->position += static_cast<uint32_t>(n);
    return true;
}
uint32_t crPadding(GyRuntimeContext* ctx, GyInputStream* s, uint32_t n) noexcept {
    // Measured by the source, so alignment follows the underlying stream and not the start of the
    // chunk's data.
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
    // Consumes the unread rest so that the parent stands right after the chunk. This has to happen
    // before the swapper is destroyed, since source may be that swapper.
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
    // If the parent is itself a ChunkReader, its kind, depth and remaining bytes limit what may be
    // opened here.
    ChunkReader* outer = isType(ctx, a.parent, GY_TYPE_ChunkReader) ? self<ChunkReader>(a.parent) : nullptr;
    if (outer) {
        r->depth = outer->depth + 1;
        if (holdsNoChunks(outer->tag, outer->version) || r->depth > GY_CHUNK_MAX_DEPTH) {
            setError(ctx, GY_ERROR_InvalidData);
            return false;
        }
    }
    uint16_t tag;
    // Taken from the raw parent, because the byte order is not known until the tag has been seen.
    if (!streamReadItem(ctx, a.parent, &tag)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    bool swapped = (tag & 0xFF) == 0xFE;
    // Bytes FE 01 arrive as 0x01FE; shifting right by 8 gives 0x01, and 0xFE00 | 0x01 restores
    // 0xFE01.
    if (swapped) tag = static_cast<uint16_t>(0xFE00 | (tag >> 8));
    if (!validTag(tag)) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // Inside a chunk that is already swapped, the parent's own filter has put the tag right, so
    // swapped is false and no second filter is stacked, which would undo the first.
    if (swapped) {
        GySwappingInputStreamArgs sa{a.parent};
        r->swapper = static_cast<GyInputStream*>(
            createObjectWithArgs(ctx, getType(ctx, GY_TYPE_SwappingInputStream), &sa, sizeof sa));
        if (!r->swapper) return false;
        r->source = r->swapper;
    }
    uint16_t version;
    uint32_t chunkSize;
    // Both go through source and so arrive in host order. With an enclosing chunk, reading them
    // also moves its position past this header, so the check below compares against data room
    // alone: an outer size of 100 at position 20 allows a nested size of at most 80.
    bool ok = streamReadItem(ctx, r->source, &version) && streamReadItem(ctx, r->source, &chunkSize);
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
    // The caller's outputs are filled once the whole header has been accepted; null ones are
    // skipped.
    if (a.tag) *a.tag = tag;
    if (a.version) *a.version = version;
    if (a.size) *a.size = chunkSize;
    return true;
}

// ---- SwappingInputStream (22) ----
GyInputStream* siParent(GyRuntimeContext*, GyInputStream* s) noexcept { return self<SwappingIn>(s)->inner; }
bool siReadByte(GyRuntimeContext* ctx, GyInputStream* s, uint8_t* b) noexcept {
    // A single byte has no order to reverse.
    return streamReadByte(ctx, self<SwappingIn>(s)->inner, b);
}
// Reverses the bytes of each of count items in place.
void reverseItems(unsigned char* p, uint32_t item, uint64_t count) noexcept {
    // Common widths use the byte-swap builtins, through memcpy so that the buffer needs no
    // alignment. The default case swaps from both ends inwards: for width 3, bytes 1 2 3 become 3
    // 2 1. Widths 0 and 1 do nothing, and the item > 1 test keeps item - 1 from being used when
    // item is 0.
    switch (item) {
    case 2:
        for (uint64_t i = 0; i < count; ++i, p += 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p, &v, 2);
        }
        return;
    case 4:
        for (uint64_t i = 0; i < count; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        }
        return;
    case 8:
        for (uint64_t i = 0; i < count; ++i, p += 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            v = __builtin_bswap64(v);
            std::memcpy(p, &v, 8);
        }
        return;
    default:
        for (uint64_t i = 0; item > 1 && i < count; ++i, p += item)
            for (uint32_t lo = 0, hi = item - 1; lo < hi; ++lo, --hi) {
                unsigned char t = p[lo];
                p[lo] = p[hi];
                p[hi] = t;
            }
    }
}

bool siRead(GyRuntimeContext* ctx, GyInputStream* s, void* buf, uint32_t item, uint32_t count) noexcept {
    if (!streamRead(ctx, self<SwappingIn>(s)->inner, buf, item, count)) return false;
    // The bytes are reversed where they landed, in the caller's buffer, so no extra memory is
    // needed. After a failed read nothing is reversed.
    reverseItems(static_cast<unsigned char*>(buf), item, count);
    return true;
}
uint32_t siPadding(GyRuntimeContext* ctx, GyInputStream* s, uint32_t n) noexcept {
    return streamPaddingTo(ctx, self<SwappingIn>(s)->inner, n);
}
bool siSkip(GyRuntimeContext* ctx, GyInputStream* s, uint32_t item, uint32_t count) noexcept {
    return streamSkip(ctx, self<SwappingIn>(s)->inner, item, count);
}
const void* siMap(GyRuntimeContext* ctx, GyInputStream* s, uint32_t item, uint32_t count) noexcept {
    return streamMap(ctx, self<SwappingIn>(s)->inner, item, count);
}
bool siInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GySwappingInputStreamArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->inner) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!inputStreamInit(ctx, object)) return false;
    self<SwappingIn>(object)->inner = a->inner;
    return true;
}

// ---- SwappingOutputStream (23) ----
GyOutputStream* soParent(GyRuntimeContext*, GyOutputStream* s) noexcept { return self<SwappingOut>(s)->inner; }
bool soWriteByte(GyRuntimeContext* ctx, GyOutputStream* s, uint8_t b) noexcept {
    return streamWriteByte(ctx, self<SwappingOut>(s)->inner, b);
}
// The caller's buffer is const, so items are copied, reversed in the copy and passed on at the
// same width. A failure part way returns false with the earlier items already written.
bool soWrite(GyRuntimeContext* ctx, GyOutputStream* s, const void* buf, uint32_t item, uint32_t count) noexcept {
    GyOutputStream* inner = self<SwappingOut>(s)->inner;
    if (item <= 1) return streamWrite(ctx, inner, buf, item, count);
    auto* p = static_cast<const unsigned char*>(buf);
    alignas(8) unsigned char scratch[4096];
    if (item > sizeof scratch) {
        // Still one whole item per write, so that a filter further in sees the item.
        auto* reversed = static_cast<unsigned char*>(contextAlloc(ctx, item, 1));
        if (!reversed) return false;
        bool ok = true;
        // One heap buffer the size of a single item serves all rounds, and it is freed after
        // success and failure alike.
        for (uint64_t i = 0; ok && i < count; ++i, p += item) {
            std::memcpy(reversed, p, item);
            reverseItems(reversed, item, 1);
            ok = streamWrite(ctx, inner, reversed, item, 1);
        }
        contextFree(ctx, reversed);
        return ok;
    }
    // Batches hold whole items: width 8 gives 4096 / 8 = 512 per batch, width 3 gives 1365 and
    // leaves one byte of scratch unused.
    uint32_t perBatch = static_cast<uint32_t>(sizeof scratch / item);
    while (count > 0) {
        uint32_t batch = count < perBatch ? count : perBatch;
        std::memcpy(scratch, p, static_cast<size_t>(batch) * item);
        reverseItems(scratch, item, batch);
        if (!streamWrite(ctx, inner, scratch, item, batch)) return false;
        p += static_cast<size_t>(batch) * item;
        count -= batch;
    }
    return true;
}
uint32_t soPadding(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t n) noexcept {
    return streamPaddingTo(ctx, self<SwappingOut>(s)->inner, n);
}
bool soFill(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t item, uint32_t count) noexcept {
    // A fill carries no items to reorder, so it is passed straight on.
    return streamFill(ctx, self<SwappingOut>(s)->inner, item, count);
}
bool soFlush(GyRuntimeContext* ctx, GyOutputStream* s) noexcept { return streamFlush(ctx, self<SwappingOut>(s)->inner); }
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

// ---- ChunkWriter (25) ----
GyOutputStream* cwParent(GyRuntimeContext*, GyOutputStream* s) noexcept { return self<ChunkWriter>(s)->target; }
// Data beyond the announced size is refused before the target sees it, since the header has
// already promised the length.
bool cwFits(ChunkWriter* w, uint64_t n) noexcept { return n <= w->size - w->written; }
bool cwWriteByte(GyRuntimeContext* ctx, GyOutputStream* s, uint8_t b) noexcept {
    auto* w = self<ChunkWriter>(s);
    if (!cwFits(w, 1) || !streamWriteByte(ctx, w->target, b)) return false;
    ++w->written;
    return true;
}
bool cwWrite(GyRuntimeContext* ctx, GyOutputStream* s, const void* buf, uint32_t item, uint32_t count) noexcept {
    auto* w = self<ChunkWriter>(s);
    uint64_t n = requestBytes(item, count);
    // A nested chunk writes its header and data through its parent ChunkWriter, so those bytes
    // count towards the parent's written as well.
    if (!cwFits(w, n) || !streamWrite(ctx, w->target, buf, item, count)) return false;
    w->written += static_cast<uint32_t>(n);
    return true;
}
uint32_t cwPadding(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t n) noexcept {
    // Asked of the target, as in the reader, so both sides measure padding on the underlying
    // stream.
    return streamPaddingTo(ctx, self<ChunkWriter>(s)->target, n);
}
bool cwFill(GyRuntimeContext* ctx, GyOutputStream* s, uint32_t item, uint32_t count) noexcept {
    auto* w = self<ChunkWriter>(s);
    uint64_t n = requestBytes(item, count);
    if (!cwFits(w, n) || !streamFill(ctx, w->target, item, count)) return false;
    w->written += static_cast<uint32_t>(n);
    return true;
}
bool cwFlush(GyRuntimeContext* ctx, GyOutputStream* s) noexcept { return streamFlush(ctx, self<ChunkWriter>(s)->target); }
uint32_t cwBytes(GyRuntimeContext* ctx, GyOutputStream* s) noexcept {
    return streamBytesWritten(ctx, self<ChunkWriter>(s)->target);
}
// Pads the unwritten rest with 0xFF; false when the padding could not be written.
bool cwClose(GyRuntimeContext* ctx, ChunkWriter* w) noexcept {
    bool ok = true;
    // written is raised to size on success, so that cwDestroy, which closes again after
    // writerEndChunk, finds nothing left to pad.
    if (w->size > w->written) {
        ok = streamFill(ctx, w->target, 1, w->size - w->written);
        if (ok) w->written = w->size;
    }
    return ok;
}
void cwDestroy(GyRuntimeContext* ctx, void* s) noexcept {
    // Covers chunks dropped without writerEndChunk, for instance by owDestroy after a failed
    // store.
    cwClose(ctx, self<ChunkWriter>(s));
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
    if (!validTag(a.tag)) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    if (!outputStreamInit(ctx, object)) return false;
    // The assignment below keeps the base that outputStreamInit has just prepared. written starts
    // at 0 because the header is not part of the chunk's data.
    auto* w = self<ChunkWriter>(object);
    *w = ChunkWriter{w->base, a.parent, a.tag, a.version, a.size, 0};
    // The header is 2 + 2 + 4 = 8 bytes, written as separate items so that a swapping parent
    // reverses each field by itself. This turns the tag around too, which is the mark
    // crInitWithArgs looks for.
    if (!streamWriteItem(ctx, a.parent, a.tag) || !streamWriteItem(ctx, a.parent, a.version) ||
        !streamWriteItem(ctx, a.parent, a.size)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return true;
}

// ---- CountingOutputStream (59) ----
GyOutputStream* coParent(GyRuntimeContext*, GyOutputStream*) noexcept { return nullptr; }
// A refused addition leaves the count as it was: from UINT32_MAX - 3, adding 3 succeeds and adding
// 4 fails.
bool coAdd(Counting* c, uint64_t n) noexcept {
    if (n > UINT32_MAX - c->count) return false; // a u32 count must not wrap
    c->count += static_cast<uint32_t>(n);
    return true;
}
bool coWriteByte(GyRuntimeContext*, GyOutputStream* s, uint8_t) noexcept { return coAdd(self<Counting>(s), 1); }
bool coWrite(GyRuntimeContext*, GyOutputStream* s, const void*, uint32_t item, uint32_t count) noexcept {
    return coAdd(self<Counting>(s), requestBytes(item, count));
}
uint32_t coPadding(GyRuntimeContext*, GyOutputStream* s, uint32_t n) noexcept {
    // Answers as if count were the offset in the real stream, which is why writeObject does not
    // start the count at 0.
    return paddingFrom(self<Counting>(s)->count, n);
}
bool coFill(GyRuntimeContext*, GyOutputStream* s, uint32_t item, uint32_t count) noexcept {
    return coAdd(self<Counting>(s), requestBytes(item, count));
}
bool coFlush(GyRuntimeContext*, GyOutputStream*) noexcept { return true; }
uint32_t coBytes(GyRuntimeContext*, GyOutputStream* s) noexcept { return self<Counting>(s)->count; }
bool coInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!outputStreamInit(ctx, object)) return false;
    self<Counting>(object)->count = 0;
    return true;
}

// ---- type plumbing ----
GyType* crType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_ChunkReader); }
GyType* cwType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_ChunkWriter); }
GyType* siType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_SwappingInputStream); }
GyType* soType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_SwappingOutputStream); }
GyType* coType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_CountingOutputStream); }
GyType* orType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_ObjectReader); }
GyType* owType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_ObjectWriter); }

// Entries are positional: destroy, type and parent come first, then the stream operations.
// Functions with the same signature, such as read and write helpers of two classes, could be mixed
// up without a compile error.
const GyInputStreamVtable kChunkReaderVtable{crDestroy, crType, crParent, crReadByte, crRead, crPadding, crSkip, crMap};
const GyInputStreamVtable kSwappingInVtable{inputStreamDestroy, siType, siParent, siReadByte, siRead, siPadding, siSkip, siMap};
const GyOutputStreamVtable kChunkWriterVtable{cwDestroy, cwType, cwParent, cwWriteByte, cwWrite, cwPadding, cwFill, cwFlush, cwBytes};
const GyOutputStreamVtable kSwappingOutVtable{outputStreamDestroy, soType, soParent, soWriteByte, soWrite, soPadding, soFill, soFlush, soBytes};
const GyOutputStreamVtable kCountingVtable{outputStreamDestroy, coType, coParent, coWriteByte, coWrite, coPadding, coFill, coFlush, coBytes};

template <typename T> uint32_t sizeOf(GyRuntimeContext*) noexcept { return sizeof(T); }

// The slots are init, copyInit and initWithArgs, in that order. The counting stream needs no
// arguments and so is the one that uses init.
const GyClassLifecycle kCrLife{nullptr, nullptr, crInitWithArgs};
const GyClassLifecycle kSiLife{nullptr, nullptr, siInitWithArgs};
const GyClassLifecycle kCwLife{nullptr, nullptr, cwInitWithArgs};
const GyClassLifecycle kSoLife{nullptr, nullptr, soInitWithArgs};
const GyClassLifecycle kCoLife{coInit, nullptr, nullptr};
const GyClassInfo kCrInfo{sizeOf<ChunkReader>, &kChunkReaderVtable, &kCrLife, {}, nullptr, nullptr};
const GyClassInfo kSiInfo{sizeOf<SwappingIn>, &kSwappingInVtable, &kSiLife, {}, nullptr, nullptr};
const GyClassInfo kCwInfo{sizeOf<ChunkWriter>, &kChunkWriterVtable, &kCwLife, {}, nullptr, nullptr};
const GyClassInfo kSoInfo{sizeOf<SwappingOut>, &kSwappingOutVtable, &kSoLife, {}, nullptr, nullptr};
const GyClassInfo kCoInfo{sizeOf<Counting>, &kCountingVtable, &kCoLife, {}, nullptr, nullptr};

// ---- ObjectReader (15) ----
bool isChunkReader(GyRuntimeContext* ctx, GyInputStream* s) noexcept { return isType(ctx, s, GY_TYPE_ChunkReader); }
bool isChunkWriter(GyRuntimeContext* ctx, GyOutputStream* s) noexcept { return isType(ctx, s, GY_TYPE_ChunkWriter); }

void orDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* r = static_cast<GyObjectReader*>(object);
    // Closes open chunks from the innermost outwards, taking the parent before its chunk is
    // destroyed. The comparison with base matters when the caller's own stream is a ChunkReader,
    // which must stay open.
    while (r->current != r->base && isChunkReader(ctx, r->current)) {
        GyInputStream* parent = self<ChunkReader>(r->current)->parent;
        destroyObject(ctx, r->current);
        r->current = parent;
    }
    objectDestroy(ctx, object);
}
bool orInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GyObjectReaderArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->stream) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!objectInit(ctx, object)) return false;
    auto* r = static_cast<GyObjectReader*>(object);
    // base marks the bottom of the stack and stays the caller's; current moves as chunks open and
    // close.
    r->base = r->current = a->stream;
    return true;
}

// ---- ObjectWriter (16) ----
void owDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* w = static_cast<GyObjectWriter*>(object);
    // Walks with streamParent because the stack may hold chunk writers and, for big-endian output,
    // a swapping filter directly above base. The innermost goes first, as an unfinished chunk pads
    // itself through its target, which must still exist.
    while (w->current && w->current != w->base) {
        GyOutputStream* parent = streamParent(ctx, w->current);
        destroyObject(ctx, w->current);
        w->current = parent;
    }
    objectDestroy(ctx, object);
}
bool owInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* block = initArgs<GyObjectWriterArgs>(ctx, args, size);
    if (!block) return false;
    if (!block->stream) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    GyObjectWriterArgs a = *block;
    if (!objectInit(ctx, object)) return false;
    auto* w = static_cast<GyObjectWriter*>(object);
    w->base = w->current = a.stream;
    w->flags = a.flags;
    if (a.flags & GY_OBJECT_WRITER_BIG_ENDIAN) {
        GySwappingOutputStreamArgs sa{a.stream};
        auto* swapper = static_cast<GyOutputStream*>(createObjectWithArgs(ctx, getType(ctx, GY_TYPE_SwappingOutputStream), &sa, sizeof sa));
        if (!swapper) return false;
        // The filter now sits between base and whatever is written later. As current differs from
        // base, owDestroy frees it the way it frees an open chunk.
        w->current = swapper;
    }
    return true;
}

const GyObjectVtable kObjectReaderVtable{orDestroy, orType};
const GyObjectVtable kObjectWriterVtable{owDestroy, owType};
const GyClassLifecycle kOrLife{nullptr, nullptr, orInitWithArgs};
const GyClassLifecycle kOwLife{nullptr, nullptr, owInitWithArgs};
const GyClassInfo kOrInfo{sizeOf<GyObjectReader>, &kObjectReaderVtable, &kOrLife, {}, nullptr, nullptr};
const GyClassInfo kOwInfo{sizeOf<GyObjectWriter>, &kObjectWriterVtable, &kOwLife, {}, nullptr, nullptr};

const GySerializableApi* serializableOf(GyRuntimeContext* ctx, void* object) noexcept {
    return static_cast<const GySerializableApi*>(queryInterface(ctx, object, GY_TYPE_Serializable));
}

} // namespace

bool readerBeginChunk(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag, uint16_t* version) noexcept {
    GyChunkReaderArgs a{reader->current, tag, version, nullptr};
    auto* chunk = static_cast<GyInputStream*>(createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ChunkReader), &a, sizeof a));
    // On failure current stays as it was and no chunk is open, though header bytes may already
    // have been consumed from it.
    if (!chunk) return false;
    reader->current = chunk;
    return true;
}

bool readerChunkInfo(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag, uint16_t* version,
                     uint32_t* size) noexcept {
    // With no chunk open the outputs are set to 0, so they hold defined values whatever the
    // result.
    bool open = isChunkReader(ctx, reader->current);
    ChunkReader* c = open ? self<ChunkReader>(reader->current) : nullptr;
    if (tag) *tag = c ? c->tag : 0;
    if (version) *version = c ? c->version : 0;
    if (size) *size = c ? c->size : 0;
    return open;
}

uint32_t chunkBytesRemaining(GyRuntimeContext* ctx, GyInputStream* stream) noexcept {
    // UINT32_MAX means that no chunk bounds the stream.
    if (!stream || !isChunkReader(ctx, stream)) return UINT32_MAX;
    const ChunkReader* c = self<ChunkReader>(stream);
    return c->size - c->position;
}

// False also when the stream ends before the chunk does: a size that claims more bytes than
// there are is malformed input, not a chunk to skip.
bool readerEndChunk(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    // At base there is no chunk of this reader's to close, even if base is a ChunkReader the
    // caller opened.
    if (reader->current == reader->base || !isChunkReader(ctx, reader->current)) return false;
    auto* chunk = self<ChunkReader>(reader->current);
    // The rest is skipped here and not left to crDestroy, because the outcome has to be reported.
    // Position is then set to size even after a failed skip, which keeps crDestroy from skipping a
    // second time.
    bool complete = chunk->size == chunk->position || streamSkip(ctx, chunk->source, 1, chunk->size - chunk->position);
    chunk->position = chunk->size;
    GyInputStream* parent = chunk->parent;
    destroyObject(ctx, reader->current);
    reader->current = parent;
    if (!complete) setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return complete;
}

void readerCloseChunkHere(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    if (reader->current == reader->base || !isChunkReader(ctx, reader->current)) return;
    auto* c = self<ChunkReader>(reader->current);
    // Shrinking size to what has been read leaves nothing to skip. With size 100 and position 30,
    // the parent goes on with the very next byte instead of 70 bytes further.
    c->size = c->position;
    readerEndChunk(ctx, reader);
}

void* readObject(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    return readObjectOf(ctx, reader, nullptr);
}

void* readObjectOf(GyRuntimeContext* ctx, GyObjectReader* reader, GyType* required) noexcept {
    uint16_t tag = 0;
    // Once the chunk is open, failures are gathered in code instead of returning at once, so that
    // they all pass through the same closing steps at the end.
    if (!readerBeginChunk(ctx, reader, &tag, nullptr)) return nullptr;
    void* object = nullptr;
    uint32_t code = 0;
    uint32_t typeId = 0;
    uint16_t ignored = 0, stored = 0;
    // Remembered so that chunks opened by load can be told from the object chunk itself.
    GyInputStream* in = reader->current;
    if (tag != GY_CHUNK_TAG_OBJECT || !streamReadItem(ctx, in, &typeId) || !streamReadItem(ctx, in, &ignored) ||
        !streamReadItem(ctx, in, &stored)) {
        code = GY_ERROR_InvalidData;
    } else {
        auto id = static_cast<int32_t>(typeId);
        GyType* type = getType(ctx, id);
        const GyTypeDescriptor* d = type ? typeDescriptor(ctx, type) : nullptr;
        const GyClassLifecycle* life = typeLifecycle(ctx, type);
        // The order is needed: the category is read through d, which is fetched for a non-null
        // type, and the class is judged in full before an instance exists.
        if (!type) code = GY_ERROR_NoSuchType;
        else if (d->category != GY_CATEGORY_ConcreteClass) code = GY_ERROR_NotConcreteClass;
        else if (required && !isSubtype(ctx, type, required)) code = GY_ERROR_InvalidData;
        else if (!life || (!life->init && !life->initWithArgs)) code = GY_ERROR_InvalidInitArguments;
        // Asked of the class before anything of it runs: stored bytes never make an object of a
        // class that cannot be loaded.
        else if (!queryInterfaceOf(ctx, id, GY_TYPE_Serializable)) code = GY_ERROR_NotSerializable;
        else {
            // A class with init is created plainly; one that has just initWithArgs gets a null
            // block of size 0 and must accept it.
            object = life->init ? createObject(ctx, type) : createObjectWithArgs(ctx, type, nullptr, 0);
            if (!object) {
                code = getError(ctx) ? getError(ctx) : GY_ERROR_InvalidInitArguments;
            } else {
                // Data in a newer format than the class knows is refused, and older data goes to
                // load together with its version. The low 16 bits are compared because writeObject
                // stores the version cut to that width: against format version 2, a stored 3 fails
                // and a stored 1 is loaded.
                const GySerializableApi* api = serializableOf(ctx, object);
                if (!api) code = GY_ERROR_NotSerializable;
                else if (stored > (api->formatVersion(ctx, object) & 0xFFFFu)) code = GY_ERROR_InvalidData;
                else if (!api->load(ctx, object, reader, stored)) code = getError(ctx) ? getError(ctx) : GY_ERROR_InvalidData;
            }
        }
    }
    // Chunks a failed load left open inside the object chunk are closed with it.
    while (reader->current != in && readerEndChunk(ctx, reader)) {
    }
    // Skips data that load did not read. If the stream ends before the chunk does, the object is
    // discarded even though load succeeded.
    bool ended = readerEndChunk(ctx, reader);
    if (code == 0 && !ended) code = GY_ERROR_InvalidData;
    if (code != 0) {
        if (object) destroyObject(ctx, object);
        // Recorded last, after the chunks are closed and the object destroyed, so that the caller
        // sees the cause found above and not a code set on the way out.
        setError(ctx, code);
        return nullptr;
    }
    return object;
}

bool writerBeginChunk(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t tag, uint16_t version,
                      uint32_t size) noexcept {
    // The size has to cover all data to come, nested chunk headers included: more is refused, less
    // is padded with 0xFF.
    GyChunkWriterArgs a{writer->current, tag, version, size};
    auto* chunk = static_cast<GyOutputStream*>(createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ChunkWriter), &a, sizeof a));
    if (!chunk) return false;
    writer->current = chunk;
    return true;
}

bool writerChunkInfo(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t* tag, uint16_t* version) noexcept {
    bool open = isChunkWriter(ctx, writer->current);
    if (tag) *tag = open ? self<ChunkWriter>(writer->current)->tag : 0;
    if (version) *version = open ? self<ChunkWriter>(writer->current)->version : 0;
    return open;
}

bool writerEndChunk(GyRuntimeContext* ctx, GyObjectWriter* writer) noexcept {
    if (!isChunkWriter(ctx, writer->current)) return false;
    auto* chunk = self<ChunkWriter>(writer->current);
    // Padding is done here because destroying the chunk could not report a failure. current moves
    // to the target before the chunk is destroyed, so it does not refer to a dead stream.
    bool padded = cwClose(ctx, chunk);
    writer->current = chunk->target;
    destroyObject(ctx, chunk);
    if (!padded) setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return padded;
}

bool writeObject(GyRuntimeContext* ctx, GyObjectWriter* writer, void* object) noexcept {
    const GySerializableApi* api = object ? serializableOf(ctx, object) : nullptr;
    if (!api) {
        setError(ctx, GY_ERROR_NotSerializable);
        return false;
    }
    // Just the current stream is tested. If store has opened a chunk during the pass, current is a
    // ChunkWriter over the counter, and an object written into it gets a size pass of its own.
    if (isType(ctx, writer->current, GY_TYPE_CountingOutputStream)) {
        // Inside an enclosing size pass: the two headers, then the data.
        if (!streamFill(ctx, writer->current, 8, 2)) {
            setError(ctx, GY_ERROR_InvalidData);
            return false;
        }
        return api->store(ctx, object, writer);
    }
    // Lives on the stack and serves as current for the length of one store call.
    Counting counter{{&kCountingVtable}, 0};
    uint32_t start = streamBytesWritten(ctx, writer->current);
    // Capped so that adding 8 cannot wrap. The count starts from the real stream's total because
    // coPadding answers from it.
    if (start > UINT32_MAX - 8) start = UINT32_MAX - 8;
    start += 8;
    counter.count = start;
    GyOutputStream* saved = writer->current;
    writer->current = &counter.base;
    bool counted = api->store(ctx, object, writer);
    // Restored before the result is looked at; otherwise a failed pass would leave current
    // pointing at a counter that no longer exists.
    writer->current = saved;
    if (!counted) return false;
    // Takes the starting value off again: with 100 bytes written before, start is 108, and a count
    // of 148 after store means 40 bytes of data.
    uint32_t dataLength = counter.count - start;
    // The chunk size also has to cover the object header, and the sum must fit in 32 bits.
    if (dataLength > UINT32_MAX - GY_CHUNK_HEADER_SIZE) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    if (!writerBeginChunk(ctx, writer, GY_CHUNK_TAG_OBJECT, GY_CHUNK_VERSION_OBJECT, GY_CHUNK_HEADER_SIZE + dataLength))
        return false;
    GyType* cls = classOf(ctx, object);
    auto typeId = static_cast<uint32_t>(typeDescriptor(ctx, cls)->typeId);
    uint16_t zero = 0;
    auto version = static_cast<uint16_t>(api->formatVersion(ctx, object));
    // Same order and widths as readObjectOf reads: 4 + 2 + 2 bytes. The middle field is written as
    // 0, and the reader does not use its value.
    if (!streamWriteItem(ctx, writer->current, typeId) || !streamWriteItem(ctx, writer->current, zero) ||
        !streamWriteItem(ctx, writer->current, version)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // store has to yield the same length as in the size pass: extra bytes are refused by cwFits,
    // missing ones are padded by writerEndChunk. On failure the chunk stays current until it is
    // ended or owDestroy closes it.
    if (!api->store(ctx, object, writer)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return writerEndChunk(ctx, writer);
}

GyObjectReader* createObjectReader(GyRuntimeContext* ctx, GyInputStream* stream) noexcept {
    GyObjectReaderArgs a{stream};
    return static_cast<GyObjectReader*>(createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ObjectReader), &a, sizeof a));
}
GyObjectWriter* createObjectWriter(GyRuntimeContext* ctx, GyOutputStream* stream, uint32_t flags) noexcept {
    GyObjectWriterArgs a{stream, flags};
    return static_cast<GyObjectWriter*>(createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ObjectWriter), &a, sizeof a));
}

// Copies an object by writing it to a memory stream and reading it back, so it works for
// serializable objects alone. A failure at any step gives null.
void* cloneThroughSerialization(GyRuntimeContext* ctx, void* object) noexcept {
    GyByteStream* bytes = createMemoryByteStream(ctx);
    if (!bytes) return nullptr;
    // Flags 0: the host's own order, which is little-endian here.
    GyObjectWriter* writer = createObjectWriter(ctx, byteStreamOutput(bytes), 0);
    bool written = writer && writeObject(ctx, writer, object);
    // The writer goes before the rewind, since destroying it may still pad open chunks at the
    // current position.
    if (writer) destroyObject(ctx, writer);
    void* clone = nullptr;
    // Reads and writes share one position in the memory stream, and after writing it stands at the
    // end of the data.
    if (written && streamFlush(ctx, byteStreamOutput(bytes)) &&
        byteStreamSeek(ctx, bytes, 0, GY_BYTE_STREAM_SEEK_SET)) {
        if (GyObjectReader* reader = createObjectReader(ctx, byteStreamInput(bytes))) {
            clone = readObject(ctx, reader);
            destroyObject(ctx, reader);
        }
    }
    // Destroyed last, as writer and reader both borrow its streams.
    destroyObject(ctx, bytes);
    return clone;
}

namespace {
// Positional tables, attached to the reader and writer descriptors below through their methods
// field.
const GyObjectReaderMethods kReaderMethods{readerBeginChunk, readerChunkInfo, readerEndChunk, readObject,
                                           readerCloseChunkHere};
const GyObjectWriterMethods kWriterMethods{writerBeginChunk, writerChunkInfo, writerEndChunk, writeObject};
// Fills in what the concrete classes here have in common. methods is null for the stream classes,
// whose operations are in their vtables.
constexpr GyTypeDescriptorLong concrete(int32_t id, int32_t base, const GyClassInfo* info, const void* methods,
                                        uint32_t version) {
    return {{GY_DESCRIPTOR_HEADER_TAG, 0},
            {GY_CATEGORY_ConcreteClass, id, base, -1, info, methods, nullptr, version, nullptr}};
}
} // namespace

const GyTypeDescriptorLong kObjectReaderDescriptor =
    concrete(GY_TYPE_ObjectReader, GY_TYPE_Object, &kOrInfo, &kReaderMethods, GY_VERSION(1, 1, 0));
const GyTypeDescriptorLong kObjectWriterDescriptor =
    concrete(GY_TYPE_ObjectWriter, GY_TYPE_Object, &kOwInfo, &kWriterMethods, GY_VERSION(2, 0, 0));
// Written out directly because concrete would mark it as a concrete class. An interface has no
// instances and so no class info.
const GyTypeDescriptorLong kSerializableDescriptor{
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_PublicInterface, GY_TYPE_Serializable, -1, -1, nullptr, nullptr, nullptr, GY_VERSION(2, 0, 0), nullptr}};
const GyTypeDescriptorLong kSwappingInputStreamDescriptor =
    concrete(GY_TYPE_SwappingInputStream, GY_TYPE_InputStream, &kSiInfo, nullptr, GY_VERSION(1, 0, 2));
const GyTypeDescriptorLong kSwappingOutputStreamDescriptor =
    concrete(GY_TYPE_SwappingOutputStream, GY_TYPE_OutputStream, &kSoInfo, nullptr, GY_VERSION(1, 0, 0));
const GyTypeDescriptorLong kChunkReaderDescriptor =
    concrete(GY_TYPE_ChunkReader, GY_TYPE_InputStream, &kCrInfo, nullptr, GY_VERSION(1, 0, 1));
const GyTypeDescriptorLong kChunkWriterDescriptor =
    concrete(GY_TYPE_ChunkWriter, GY_TYPE_OutputStream, &kCwInfo, nullptr, GY_VERSION(1, 0, 1));
const GyTypeDescriptorLong kCountingOutputStreamDescriptor =
    concrete(GY_TYPE_CountingOutputStream, GY_TYPE_OutputStream, &kCoInfo, nullptr, GY_VERSION(1, 0, 0));

} // namespace gy
