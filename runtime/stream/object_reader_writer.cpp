/*
 * Reads and writes nested tagged chunks over a stream, and stores or restores whole objects inside
 * them. Reader and writer each keep a base stream they do not own and a current stream; beginning
 * a chunk wraps current in a chunk stream and ending it puts back the stream below, so chunks
 * close innermost first. Outside a size pass, writing an object runs its store twice, first
 * against a counter to learn the size, then into the real chunk. Reading checks tag, type and
 * version before the object's load sees the chunk. Cloning joins both halves through a memory
 * stream.
 */
#include "runtime/stream/object_reader_writer.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/counting_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/util/init_args.h"

namespace gy {

// The writer adds a swapping stream only for the big-endian flag and otherwise passes items
// through as they lie in memory, so on a big-endian host both settings would give the opposite
// order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "flags 0 writes little-endian chunks in the host's own order");

namespace {

// An unchecked cast: callers establish the stream's kind with isChunkReader or isChunkWriter
// first.
template <typename T> T* self(void* s) noexcept { return static_cast<T*>(s); }
// ---- ObjectReader (15) ----
void orDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* r = static_cast<GyObjectReader*>(object);
    // Frees chunk readers still open, innermost first. The parent is fetched before the destroy
    // because it is stored in the chunk being freed. The base is left alone, as it belongs to
    // whoever supplied it.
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
    // The arguments are checked before objectInit, so a refused call leaves the object untouched.
    if (!objectInit(ctx, object)) return false;
    auto* r = static_cast<GyObjectReader*>(object);
    r->base = r->current = a->stream;
    return true;
}

// ---- ObjectWriter (16) ----
void owDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* w = static_cast<GyObjectWriter*>(object);
    // Unlike the reader's loop this one is not limited to chunk streams, because a big-endian
    // writer also has its swapping stream between current and base. It also frees the object chunk
    // that writeObject leaves open when it fails partway.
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
    // The swapper sits directly on the base, below every chunk opened later, so chunk headers and
    // data both pass through it. If it cannot be created, current still equals base and owDestroy
    // finds nothing to free.
    if (a.flags & GY_OBJECT_WRITER_BIG_ENDIAN) {
        GySwappingOutputStreamArgs sa{a.stream};
        auto* swapper = static_cast<GyOutputStream*>(
            createObjectWithArgs(ctx, getType(ctx, GY_TYPE_SwappingOutputStream), &sa, sizeof sa));
        if (!swapper) return false;
        w->current = swapper;
    }
    return true;
}

const GyObjectVtable kObjectReaderVtable{
    .destroy = orDestroy,
    .getType = typeOf<GY_TYPE_ObjectReader>,
};
const GyObjectVtable kObjectWriterVtable{
    .destroy = owDestroy,
    .getType = typeOf<GY_TYPE_ObjectWriter>,
};
// With no plain init, a reader can only be created with arguments, which is how the required
// stream reaches it.
const GyClassLifecycle kOrLife{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = orInitWithArgs};
const GyClassLifecycle kOwLife{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = owInitWithArgs};
const GyClassInfo kOrInfo{
    .instanceSize = instanceSize<GyObjectReader>,
    .vtable = &kObjectReaderVtable,
    .lifecycle = &kOrLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassInfo kOwInfo{
    .instanceSize = instanceSize<GyObjectWriter>,
    .vtable = &kObjectWriterVtable,
    .lifecycle = &kOwLife,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

const GySerializableApi* serializableOf(GyRuntimeContext* ctx, void* object) noexcept {
    return static_cast<const GySerializableApi*>(queryInterface(ctx, object, GY_TYPE_Serializable));
}

} // namespace

bool readerBeginChunk(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag,
                      uint16_t* version) noexcept {
    // The chunk reader's creation fills tag and version. Current changes only on success, so after
    // a failure the reader still points at the enclosing stream.
    GyChunkReaderArgs a{reader->current, tag, version, nullptr};
    auto* chunk = static_cast<GyInputStream*>(
        createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ChunkReader), &a, sizeof a));
    if (!chunk) return false;
    reader->current = chunk;
    return true;
}

bool readerChunkInfo(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag,
                     uint16_t* version, uint32_t* size) noexcept {
    bool open = isChunkReader(ctx, reader->current);
    ChunkReader* c = open ? self<ChunkReader>(reader->current) : nullptr;
    // With no chunk open the outputs are set to zero rather than left as they were; a null output
    // is skipped.
    if (tag) *tag = c ? c->tag : 0;
    if (version) *version = c ? c->version : 0;
    if (size) *size = c ? c->size : 0;
    return open;
}

// False also when the stream ends before the chunk does: a size that claims more bytes than
// there are is malformed input, not a chunk to skip.
bool readerEndChunk(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    // The base may itself be a chunk reader supplied by the caller, so it is compared first and is
    // not closed here.
    if (reader->current == reader->base || !isChunkReader(ctx, reader->current)) return false;
    auto* chunk = self<ChunkReader>(reader->current);
    // Unread bytes are skipped so that the parent continues right after the chunk. With size 40
    // and position 12, 28 bytes are skipped; if the source has only 20 left, the chunk is still
    // closed but the result is false.
    bool complete = chunk->size == chunk->position ||
                    streamSkip(ctx, chunk->source, 1, chunk->size - chunk->position);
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
    // Shrinking the size to the position leaves readerEndChunk nothing to skip, so the parent
    // continues at the byte where reading stopped instead of at the chunk's declared end.
    c->size = c->position;
    readerEndChunk(ctx, reader);
}

void* readObject(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    return readObjectOf(ctx, reader, nullptr);
}

void* readObjectOf(GyRuntimeContext* ctx, GyObjectReader* reader, GyType* required) noexcept {
    uint16_t tag = 0;
    if (!readerBeginChunk(ctx, reader, &tag, nullptr)) return nullptr;
    void* object = nullptr;
    uint32_t code = 0;
    uint32_t typeId = 0;
    uint16_t ignored = 0, stored = 0;
    // Remembers the object chunk's own stream, so that chunks opened above it by load can be told
    // apart from it during the clean-up.
    GyInputStream* in = reader->current;
    if (tag != GY_CHUNK_TAG_OBJECT || !streamReadItem(ctx, in, &typeId) ||
        !streamReadItem(ctx, in, &ignored) || !streamReadItem(ctx, in, &stored)) {
        code = GY_ERROR_InvalidData;
    } else {
        auto id = static_cast<int32_t>(typeId);
        GyType* type = creatableType(ctx, id, InitForm::Either);
        const GyClassLifecycle* life = type ? typeLifecycle(ctx, type) : nullptr;
        if (!type) code = getError(ctx) ? getError(ctx) : GY_ERROR_NoSuchType;
        else if (required && !isSubtype(ctx, type, required)) code = GY_ERROR_InvalidData;
        // Asked of the class before anything of it runs: stored bytes never make an object of a
        // class that cannot be loaded.
        else if (!queryInterfaceOf(ctx, id, GY_TYPE_Serializable)) code = GY_ERROR_NotSerializable;
        else {
            // A class without a plain init is created through initWithArgs with null and size 0,
            // so it can be loaded only if it accepts having no arguments.
            object =
                life->init ? createObject(ctx, type) : createObjectWithArgs(ctx, type, nullptr, 0);
            if (!object) {
                code = getError(ctx) ? getError(ctx) : GY_ERROR_InvalidInitArguments;
            } else {
                const GySerializableApi* api = serializableOf(ctx, object);
                if (!api) code = GY_ERROR_NotSerializable;
                else if (stored > (api->formatVersion(ctx, object) & 0xFFFFu))
                    code = GY_ERROR_InvalidData;
                else if (!api->load(ctx, object, reader, stored))
                    code = getError(ctx) ? getError(ctx) : GY_ERROR_InvalidData;
            }
        }
    }
    // Chunks a failed load left open inside the object chunk are closed with it.
    while (reader->current != in && readerEndChunk(ctx, reader)) {}
    // The object chunk is closed on failure too, which moves the reader past it. A load that
    // succeeded still counts as failed if the stream ends before the chunk's declared size.
    bool ended = readerEndChunk(ctx, reader);
    if (code == 0 && !ended) code = GY_ERROR_InvalidData;
    if (code != 0) {
        if (object) destroyObject(ctx, object);
        // Recorded last, so that a code set while closing chunks or destroying the half-loaded
        // object does not replace the first cause.
        setError(ctx, code);
        return nullptr;
    }
    return object;
}

bool writerBeginChunk(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t tag, uint16_t version,
                      uint32_t size) noexcept {
    GyChunkWriterArgs a{writer->current, tag, version, size};
    auto* chunk = static_cast<GyOutputStream*>(
        createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ChunkWriter), &a, sizeof a));
    if (!chunk) return false;
    writer->current = chunk;
    return true;
}

bool writerChunkInfo(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t* tag,
                     uint16_t* version) noexcept {
    bool open = isChunkWriter(ctx, writer->current);
    if (tag) *tag = open ? self<ChunkWriter>(writer->current)->tag : 0;
    if (version) *version = open ? self<ChunkWriter>(writer->current)->version : 0;
    return open;
}

bool writerEndChunk(GyRuntimeContext* ctx, GyObjectWriter* writer) noexcept {
    if (!isChunkWriter(ctx, writer->current)) return false;
    auto* chunk = self<ChunkWriter>(writer->current);
    // Finishing must come before the destroy, since it still needs the chunk and its target.
    // Current returns to the target even when finishing fails.
    bool padded = finishChunk(ctx, chunk);
    writer->current = chunk->target;
    destroyObject(ctx, chunk);
    if (!padded) setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return padded;
}

// The chunk size is fixed before any data is written, so store must produce the same number of
// bytes on each run and must not change the object. An object nested directly in another is stored
// three times: once in the outer size pass, then counted and written by its own call.
bool writeObject(GyRuntimeContext* ctx, GyObjectWriter* writer, void* object) noexcept {
    const GySerializableApi* api = object ? serializableOf(ctx, object) : nullptr;
    if (!api) {
        setError(ctx, GY_ERROR_NotSerializable);
        return false;
    }
    if (streamIsA(ctx, writer->current, GY_TYPE_CountingOutputStream)) {
        // Inside an enclosing size pass: the two headers, then the data.
        if (!streamFill(ctx, writer->current, 8, 2)) {
            setError(ctx, GY_ERROR_InvalidData);
            return false;
        }
        return api->store(ctx, object, writer);
    }
    CountingOutputStream counter = countingStreamFrom(0);
    uint32_t start = streamBytesWritten(ctx, writer->current);
    // Clamped so that adding 8 cannot wrap around to a small number.
    if (start > UINT32_MAX - 8) start = UINT32_MAX - 8;
    start += 8;
    // The counter starts at the offset, not at zero, and the offset is taken off again afterwards.
    // With 100 bytes already written, start is 108; a store of 20 bytes brings the count to 128,
    // giving a data length of 20.
    counter.count = start;
    GyOutputStream* saved = writer->current;
    writer->current = &counter.base;
    bool counted = api->store(ctx, object, writer);
    // Restored before the result is looked at, because the counter is a local and current must not
    // point to it after this function returns.
    writer->current = saved;
    if (!counted) return false;
    uint32_t dataLength = counter.count - start;
    // Without this check the sum passed to writerBeginChunk could wrap and declare a chunk far too
    // small.
    if (dataLength > UINT32_MAX - GY_CHUNK_HEADER_SIZE) {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    if (!writerBeginChunk(ctx, writer, GY_CHUNK_TAG_OBJECT, GY_CHUNK_VERSION_OBJECT,
                          GY_CHUNK_HEADER_SIZE + dataLength))
        return false;
    GyType* cls = classOf(ctx, object);
    auto typeId = static_cast<uint32_t>(typeDescriptor(ctx, cls)->typeId);
    uint16_t zero = 0;
    auto version = static_cast<uint16_t>(api->formatVersion(ctx, object));
    // Field order and widths must match what readObjectOf reads: a 4-byte type id, 2 bytes it
    // ignores, then the 2-byte version. These bytes are part of the declared chunk size.
    if (!streamWriteItem(ctx, writer->current, typeId) ||
        !streamWriteItem(ctx, writer->current, zero) ||
        !streamWriteItem(ctx, writer->current, version)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    if (!api->store(ctx, object, writer)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return writerEndChunk(ctx, writer);
}

GyObjectReader* createObjectReader(GyRuntimeContext* ctx, GyInputStream* stream) noexcept {
    GyObjectReaderArgs a{stream};
    return static_cast<GyObjectReader*>(
        createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ObjectReader), &a, sizeof a));
}
GyObjectWriter* createObjectWriter(GyRuntimeContext* ctx, GyOutputStream* stream,
                                   uint32_t flags) noexcept {
    GyObjectWriterArgs a{stream, flags};
    return static_cast<GyObjectWriter*>(
        createObjectWithArgs(ctx, getType(ctx, GY_TYPE_ObjectWriter), &a, sizeof a));
}

// A null or non-serializable object is refused by writeObject, and the null result then falls
// through the same clean-up as success.
void* cloneThroughSerialization(GyRuntimeContext* ctx, void* object) noexcept {
    GyByteStream* bytes = createMemoryByteStream(ctx);
    if (!bytes) return nullptr;
    // Flags 0: the host's own order, which is little-endian here.
    GyObjectWriter* writer = createObjectWriter(ctx, byteStreamOutput(bytes), 0);
    bool written = writer && writeObject(ctx, writer, object);
    if (writer) destroyObject(ctx, writer);
    void* clone = nullptr;
    // The stream is rewound to 0 because writing left it at the end of the data.
    if (written && streamFlush(ctx, byteStreamOutput(bytes)) &&
        byteStreamSeek(ctx, bytes, 0, GY_BYTE_STREAM_SEEK_SET)) {
        if (GyObjectReader* reader = createObjectReader(ctx, byteStreamInput(bytes))) {
            clone = readObject(ctx, reader);
            destroyObject(ctx, reader);
        }
    }
    // Destroyed last, after the writer and reader that were working on its two sides.
    destroyObject(ctx, bytes);
    return clone;
}

namespace {
// readObjectOf has no slot in this table; the slot for readObject accepts any type.
const GyObjectReaderMethods kReaderMethods{
    .beginChunk = readerBeginChunk,
    .chunkInfo = readerChunkInfo,
    .endChunk = readerEndChunk,
    .readObject = readObject,
    .closeChunkHere = readerCloseChunkHere,
};
const GyObjectWriterMethods kWriterMethods{
    .beginChunk = writerBeginChunk,
    .chunkInfo = writerChunkInfo,
    .endChunk = writerEndChunk,
    .writeObject = writeObject,
};
} // namespace

const GyTypeDescriptorLong kObjectReaderDescriptor = concreteClass(
    {.id = GY_TYPE_ObjectReader, .base = GY_TYPE_Object, .version = GY_VERSION(1, 1, 0),
     .info = &kOrInfo, .methods = &kReaderMethods});
const GyTypeDescriptorLong kObjectWriterDescriptor = concreteClass(
    {.id = GY_TYPE_ObjectWriter, .base = GY_TYPE_Object, .version = GY_VERSION(2, 0, 0),
     .info = &kOwInfo, .methods = &kWriterMethods});
// Serializable has no function table of its own: each class answers it through queryInterface.
const GyTypeDescriptorLong kSerializableDescriptor =
    publicInterface({.id = GY_TYPE_Serializable, .version = GY_VERSION(2, 0, 0)});

} // namespace gy
