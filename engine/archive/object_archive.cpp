/*
 * Keeps serialized objects as chunks in a caller's byte stream and finds them by number. Opening
 * writes a new header, accepts an existing archive after checking its figures, or, on request,
 * rebuilds them by walking the entries. From then on the object's count, dataLength and
 * indexPosition are the working state, and the copies on the stream may lag behind. append and
 * remove mark the index out of date, and commitIndex brings the stream level again before a
 * lookup, a store or destruction. The helpers share one stream position, so an operation seeks
 * before it reads or writes.
 */
#include "engine/archive/object_archive.h"

#include <cstdint>
#include <cstring>

#include "engine/ink/stored_input.h"
#include "glyphora/gy_chunks.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/swapping_streams.h"
#include "runtime/stream/counting_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

constexpr uint16_t kHeaderTag = 0xFE80;
constexpr uint16_t kOldHeaderTag = 0xFEBA;
constexpr uint16_t kLiveTag = 0xFE81;
constexpr uint16_t kRemovedTag = 0xFE82;
constexpr uint16_t kRefusedTag = 0xFEBB;
constexpr uint16_t kCurrentVersion = 0x0103;
constexpr uint16_t kOldestReadable = 0x0102;
// Can't collide with a usable position, because seekTo refuses everything above INT64_MAX.
constexpr uint64_t kIndexOutOfDate = ~uint64_t(0);
constexpr uint64_t kHeaderBytes = 16; // header chunk and dataLength
constexpr uint32_t kStoreCopyPiece = 4096;
constexpr uint32_t kLoadCopyPiece = 128;

ObjectArchiveObject* self(void* o) noexcept { return static_cast<ObjectArchiveObject*>(o); }

bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

bool isEntryTag(uint16_t tag) noexcept {
    return tag == kLiveTag || tag == kRemovedTag || tag == kRefusedTag;
}

// ---- Direct access to the stream; the archive's own fields are always little-endian ----

uint64_t getLE(const uint8_t* p, unsigned n) noexcept {
    // Starts at the last byte and shifts it upward, so the result doesn't depend on the machine's
    // byte order: bytes 80 FE with n = 2 give 0xFE, then 0xFE80.
    uint64_t v = 0;
    for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}
// Stores the lowest byte first and drops whatever doesn't fit in n bytes: 0xFE80 with n = 2
// becomes 80 FE.
void putLE(uint8_t* p, uint64_t v, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i, v >>= 8) p[i] = uint8_t(v);
}

// The stream takes a signed offset, so a position above INT64_MAX would turn negative in the cast
// and is refused first. An error already set by the stream is kept; InvalidData only fills in when
// there is none.
bool seekTo(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t position) noexcept {
    if (position > uint64_t(INT64_MAX)) return fail(ctx, GY_ERROR_InvalidData);
    if (byteStreamSeek(ctx, a->stream, int64_t(position), GY_BYTE_STREAM_SEEK_SET)) return true;
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return false;
}
// A short read counts as failure, even if some bytes arrived, so callers never work with a partly
// filled buffer.
bool readExact(GyRuntimeContext* ctx, ObjectArchiveObject* a, void* buffer, uint32_t n) noexcept {
    if (byteStreamRead(ctx, a->stream, buffer, n) == n) return true;
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return false;
}
bool writeExact(GyRuntimeContext* ctx, ObjectArchiveObject* a, const void* buffer,
                uint32_t n) noexcept {
    if (byteStreamWrite(ctx, a->stream, buffer, n) == n) return true;
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return false;
}
// Moves the shared stream position to just after the value. A caller that was reading in sequence
// has to seek again afterwards.
bool readU64At(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t position,
               uint64_t* value) noexcept {
    uint8_t b[8];
    if (!seekTo(ctx, a, position) || !readExact(ctx, a, b, 8)) return false;
    *value = getLE(b, 8);
    return true;
}
bool writeU64At(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t position,
                uint64_t value) noexcept {
    uint8_t b[8];
    putLE(b, value, 8);
    return seekTo(ctx, a, position) && writeExact(ctx, a, b, 8);
}
// The tag and size of the chunk header at position.
bool readEntryHeader(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t position,
                     uint16_t* tag, uint32_t* size) noexcept {
    // The tag is in bytes 0 and 1 and the size in bytes 4 to 7. The version in bytes 2 and 3 is
    // left out, as walking the entries doesn't need it.
    uint8_t b[8];
    if (!seekTo(ctx, a, position) || !readExact(ctx, a, b, 8)) return false;
    *tag = uint16_t(getLE(b, 2));
    *size = uint32_t(getLE(b + 4, 4));
    return true;
}
// The position of the stream's end.
bool streamEnd(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t* end) noexcept {
    if (!byteStreamSeek(ctx, a->stream, 0, GY_BYTE_STREAM_SEEK_END)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    *end = byteStreamTell(ctx, a->stream);
    return true;
}

// ---- Opening ----

// Whether the stored count and index describe the entry area exactly: every entry lies inside
// it, and the index lists, in order, the offset of each entry that is not removed.
bool indexMatchesEntries(GyRuntimeContext* ctx, ObjectArchiveObject* a) noexcept {
    // offset walks the entry area, while i counts only the entries that should appear in the
    // index. The two part ways at the first removed entry.
    uint64_t offset = 0, i = 0;
    while (offset < a->dataLength) {
        uint16_t tag;
        uint32_t size;
        // The order of these tests matters: the first ensures that a whole header is left, so the
        // subtraction in the last one can't wrap below zero.
        if (a->dataLength - offset < GY_CHUNK_HEADER_SIZE ||
            !readEntryHeader(ctx, a, a->dataStart + offset, &tag, &size) || !isEntryTag(tag) ||
            size > a->dataLength - offset - GY_CHUNK_HEADER_SIZE)
            return false;
        if (tag != kRemovedTag) {
            // Testing i against count first keeps the read inside the stored index when there are
            // more entries than the count admits.
            uint64_t stored;
            if (i >= a->count || !readU64At(ctx, a, a->indexPosition + 8 * i, &stored) ||
                stored != offset)
                return false;
            ++i;
        }
        offset += GY_CHUNK_HEADER_SIZE + uint64_t(size);
    }
    // Catches the opposite mismatch, a count larger than the number of entries found.
    return i == a->count;
}

// Rebuilds count and dataLength from the entry chunks that follow dataStart, up to the first
// one that is not a whole entry chunk; the index is then out of date.
bool walkEntries(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t end) noexcept {
    // The length and count taken from the stream are discarded here; only dataStart is kept from
    // the header.
    a->dataLength = 0;
    a->count = 0;
    a->indexPosition = kIndexOutOfDate;
    uint64_t position = a->dataStart;
    while (end > position && end - position >= GY_CHUNK_HEADER_SIZE) {
        uint16_t tag;
        uint32_t size;
        if (!readEntryHeader(ctx, a, position, &tag, &size)) return false;
        // Not an error: behind the last whole entry there may be an old count and index or a
        // partly written entry. The walk ends there, and the next commit writes its count at that
        // point.
        if (!isEntryTag(tag) || size > end - position - GY_CHUNK_HEADER_SIZE) break;
        position += GY_CHUNK_HEADER_SIZE + uint64_t(size);
        a->dataLength += GY_CHUNK_HEADER_SIZE + uint64_t(size);
        // Refused entries are counted like live ones, which matches what commitIndex puts in the
        // index.
        if (tag != kRemovedTag) ++a->count;
    }
    return true;
}

// Writes only the 16 header bytes, with size and dataLength zero. The count isn't on the stream
// yet; it follows with the first commit, because archiveInitWithArgs has left indexPosition at
// kIndexOutOfDate.
bool createArchive(GyRuntimeContext* ctx, ObjectArchiveObject* a) noexcept {
    uint8_t header[kHeaderBytes] = {};
    putLE(header, kHeaderTag, 2);
    putLE(header + 2, kCurrentVersion, 2);
    if (!seekTo(ctx, a, a->base) || !writeExact(ctx, a, header, sizeof header)) return false;
    a->tag = kHeaderTag;
    a->version = kCurrentVersion;
    a->dataStart = a->base + kHeaderBytes;
    return true;
}

// The header chunk and dataLength of an existing archive.
bool readHeader(GyRuntimeContext* ctx, ObjectArchiveObject* a) noexcept {
    if (!seekTo(ctx, a, a->base)) return false;
    GyObjectReader* reader = createObjectReader(ctx, byteStreamInput(a->stream));
    if (!reader) return false;
    uint16_t tag = 0, version = 0;
    // Begins and ends the header chunk before dataLength is read, since that field lies after the
    // chunk and not inside it.
    bool ok = readerBeginChunk(ctx, reader, &tag, &version) && readerEndChunk(ctx, reader);
    if (ok && tag != kHeaderTag && tag != kOldHeaderTag) ok = fail(ctx, GY_ERROR_InvalidData);
    if (ok && version < kOldestReadable) ok = fail(ctx, GY_ERROR_InvalidData);
    uint64_t dataLength = 0;
    if (ok && !streamReadItem(ctx, reader->current, &dataLength)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        ok = false;
    }
    destroyObject(ctx, reader);
    if (!ok) return false;
    a->tag = tag;
    a->version = version;
    a->dataLength = dataLength;
    // Taken from where reading stopped, not computed as base + 16, so a header chunk with content
    // moves the entries along with it. This relies on the reader consuming no more of the stream
    // than was asked for.
    a->dataStart = byteStreamTell(ctx, a->stream);
    return true;
}

bool openArchive(GyRuntimeContext* ctx, ObjectArchiveObject* a, bool repair) noexcept {
    uint64_t end;
    if (!streamEnd(ctx, a, &end)) return false;
    // The archive's start lies beyond the end of the stream, so there is neither an archive to
    // read nor a place adjoining the data to create one. An end equal to base means a new archive.
    if (end < a->base) return fail(ctx, GY_ERROR_InvalidData);
    if (end == a->base) return createArchive(ctx, a);
    if (!readHeader(ctx, a)) return false;
    // Every figure read from the stream is held against the bytes that follow it.
    bool accepted = a->dataStart <= end && a->dataLength <= end - a->dataStart &&
                    end - a->dataStart - a->dataLength >= 8;
    if (accepted) {
        // Has to be set before the check below, since indexMatchesEntries reads the offsets
        // through it. If the check fails, walkEntries resets it.
        a->indexPosition = a->dataStart + a->dataLength + 8;
        // Dividing the bytes left, rather than multiplying the count, avoids overflow with a huge
        // stored count. With 20 bytes left, at most 2 offsets fit.
        accepted = readU64At(ctx, a, a->dataStart + a->dataLength, &a->count) &&
                   a->count <= (end - a->indexPosition) / 8 && indexMatchesEntries(ctx, a);
    }
    if (accepted) return true;
    if (!repair) {
        // The reason found on the way is of no use to the caller: the archive needs repair.
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // The failed check may have left an error behind, which would otherwise outlast a successful
    // repair.
    clearError(ctx);
    return a->dataStart <= end ? walkEntries(ctx, a, end) : fail(ctx, GY_ERROR_InvalidData);
}

// ---- Class methods ----

uint64_t archiveCount(GyRuntimeContext*, void* archive) noexcept { return self(archive)->count; }

// Does nothing while the index is current. Otherwise it writes the count, then the offsets, and
// the header's dataLength last, so the header names the new entry area only after the data behind
// it has been written.
bool commitIndex(GyRuntimeContext* ctx, void* archive) noexcept {
    ObjectArchiveObject* a = self(archive);
    if (a->indexPosition != kIndexOutOfDate) return true;
    uint64_t countAt = a->dataStart + a->dataLength;
    // The index takes 8 * count bytes. After removals it may be shorter than the one before it,
    // and old bytes then stay behind it; openArchive accepts them because it only requires the
    // count to fit.
    uint64_t indexAt = countAt + 8;
    if (!writeU64At(ctx, a, countAt, a->count)) return false;
    // No offsets are held in memory, so they are found again by walking the entries. With 8-byte
    // headers, a live entry of size 12 at 0, a removed one of size 4 at 20 and a live one at 32
    // give the index 0, 32.
    uint64_t offset = 0, i = 0;
    // Stops once count offsets are written, so removed entries at the end of the area aren't
    // visited.
    while (offset < a->dataLength && i < a->count) {
        uint16_t tag;
        uint32_t size;
        if (!readEntryHeader(ctx, a, a->dataStart + offset, &tag, &size)) return false;
        if (!isEntryTag(tag) || a->dataLength - offset < GY_CHUNK_HEADER_SIZE ||
            size > a->dataLength - offset - GY_CHUNK_HEADER_SIZE)
            return fail(ctx, GY_ERROR_InvalidData);
        if (tag != kRemovedTag) {
            if (!writeU64At(ctx, a, indexAt + 8 * i, offset)) return false;
            ++i;
        }
        offset += GY_CHUNK_HEADER_SIZE + uint64_t(size);
    }
    // Fewer entries were found than count claims. The index stays marked out of date, so a later
    // commit starts over.
    if (i < a->count) return fail(ctx, GY_ERROR_InvalidData);
    // dataLength occupies the 8 bytes right before the entries, wherever the header chunk made
    // them start.
    if (!writeU64At(ctx, a, a->dataStart - 8, a->dataLength)) return false;
    if (!byteStreamFlush(ctx, a->stream)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // Set only after the flush succeeded; a commit that fails at any earlier step is repeated in
    // full by the next call.
    a->indexPosition = indexAt;
    return true;
}

// Stores the object twice, first into a counting stream and then into the archive, because the
// chunk header needs the length before the content. The object must therefore produce the same
// number of bytes both times. Archives of an older version can be read and have entries removed,
// but take no new ones.
bool append(GyRuntimeContext* ctx, void* archive, void* object) noexcept {
    ObjectArchiveObject* a = self(archive);
    if (a->version < kCurrentVersion) return fail(ctx, GY_ERROR_NotImplemented);
    // Entries carry no type id: get reads every one back as a stored input.
    if (!isStoredInput(ctx, object)) return fail(ctx, GY_ERROR_InvalidObjectType);
    const auto* api =
        static_cast<const GySerializableApi*>(queryInterface(ctx, object, GY_TYPE_Serializable));
    if (!api) return fail(ctx, GY_ERROR_NotSerializable);

    // Size pass.
    auto* counter =
        static_cast<GyOutputStream*>(createObject(ctx, getType(ctx, GY_TYPE_CountingOutputStream)));
    if (!counter) return false;
    GyObjectWriter* sizer = createObjectWriter(ctx, counter, 0);
    bool counted = sizer && api->store(ctx, object, sizer);
    uint32_t length = counted ? streamBytesWritten(ctx, counter) : 0;
    if (sizer) destroyObject(ctx, sizer);
    destroyObject(ctx, counter);
    if (!counted) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // Header and content together must fit in 32 bits.
    if (length > UINT32_MAX - GY_CHUNK_HEADER_SIZE) return fail(ctx, GY_ERROR_InvalidData);
    uint64_t at = a->dataStart + a->dataLength;
    // The end of the new entry must still be a position that seekTo accepts. Subtracting from the
    // limit, instead of adding to at, keeps the test itself from overflowing.
    if (at > uint64_t(INT64_MAX) - GY_CHUNK_HEADER_SIZE - length)
        return fail(ctx, GY_ERROR_InvalidData);

    // The entry overwrites the count and index, which the next commit writes after it.
    a->indexPosition = kIndexOutOfDate;
    if (!seekTo(ctx, a, at)) return false;
    GyObjectWriter* writer = createObjectWriter(ctx, byteStreamOutput(a->stream), 0);
    if (!writer) return false;
    // Only the low 16 bits are kept in the chunk; get masks the current format version the same
    // way before comparing.
    auto version = uint16_t(api->formatVersion(ctx, object));
    // The flush comes before the writer is destroyed and before the position check below, which
    // needs the bytes to have reached the stream.
    bool ok = writerBeginChunk(ctx, writer, kLiveTag, version, length) &&
              api->store(ctx, object, writer) && writerEndChunk(ctx, writer) &&
              streamFlush(ctx, writer->current);
    destroyObject(ctx, writer);
    // Detects a second pass that differed in length from the first. With an 8-byte header, an
    // entry of length 12 begun at 1000 must end at 1020.
    if (ok && byteStreamTell(ctx, a->stream) != at + GY_CHUNK_HEADER_SIZE + length)
        ok = fail(ctx, GY_ERROR_InvalidData);
    if (!ok) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // The entry counts only from here on. After a failure above, dataLength still ends before the
    // partial entry, and the next append or commit writes over it.
    a->dataLength += GY_CHUNK_HEADER_SIZE + uint64_t(length);
    ++a->count;
    return true;
}

// The offset of entry `index` inside the entry area, checked to hold a whole chunk header.
bool entryOffset(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t index,
                 uint64_t* offset) noexcept {
    // Numbers run over the entries that aren't removed. The commit below means that even a plain
    // get writes to the stream when the archive has changed since the last one.
    if (index >= a->count) return fail(ctx, GY_ERROR_IndexOutOfRange);
    if (!commitIndex(ctx, a) || !readU64At(ctx, a, a->indexPosition + 8 * index, offset))
        return false;
    // The first test keeps the subtraction from wrapping when the entry area is smaller than one
    // header.
    if (a->dataLength < GY_CHUNK_HEADER_SIZE || *offset > a->dataLength - GY_CHUNK_HEADER_SIZE)
        return fail(ctx, GY_ERROR_InvalidData);
    return true;
}

// Returns null both on failure and for a refused entry. Only the refused entry sets no error here,
// so callers need the error code to tell the two apart.
void* get(GyRuntimeContext* ctx, void* archive, uint64_t index) noexcept {
    ObjectArchiveObject* a = self(archive);
    uint64_t offset;
    if (!entryOffset(ctx, a, index, &offset) || !seekTo(ctx, a, a->dataStart + offset))
        return nullptr;
    GyObjectReader* reader = createObjectReader(ctx, byteStreamInput(a->stream));
    if (!reader) return nullptr;
    uint16_t tag = 0, version = 0;
    void* object = nullptr;
    if (readerBeginChunk(ctx, reader, &tag, &version)) {
        // Remembers the entry's own chunk, so that the loop after a load knows how far to unwind
        // nested chunks.
        GyInputStream* entry = reader->current;
        if (tag == kLiveTag) {
            object = createObject(ctx, getType(ctx, GY_TYPE_StoredInput));
            const auto* api = object ? static_cast<const GySerializableApi*>(
                                           queryInterface(ctx, object, GY_TYPE_Serializable))
                                     : nullptr;
            // An entry in a newer format than the class knows is turned down before load sees any
            // of its bytes. Older versions are passed on, and load is told which one it gets.
            bool loaded = api && version <= (api->formatVersion(ctx, object) & 0xFFFFu) &&
                          api->load(ctx, object, reader, version);
            // Chunks a failed load left open inside the entry are closed with it.
            while (reader->current != entry && readerEndChunk(ctx, reader)) {}
            // Closing the entry must succeed too. Otherwise the object is destroyed, so a
            // half-loaded one never reaches the caller.
            if (!loaded || !readerEndChunk(ctx, reader)) {
                setErrorIfNone(ctx, GY_ERROR_InvalidData);
                if (object) destroyObject(ctx, object);
                object = nullptr;
            }
        } else if (tag != kRefusedTag) {
            // A removed entry, or bytes that are no entry, where the index points.
            setError(ctx, GY_ERROR_InvalidData);
        }
    }
    destroyObject(ctx, reader);
    return object;
}

// Overwrites just the two tag bytes. The size stays, so later walks can step over the entry, and
// its space isn't reclaimed. Later entries move down by one: after removing number 1 of three, the
// former number 2 answers to 1.
bool remove(GyRuntimeContext* ctx, void* archive, uint64_t index) noexcept {
    ObjectArchiveObject* a = self(archive);
    uint64_t offset;
    uint16_t tag;
    uint32_t size;
    if (!entryOffset(ctx, a, index, &offset) ||
        !readEntryHeader(ctx, a, a->dataStart + offset, &tag, &size))
        return false;
    if (tag != kLiveTag && tag != kRefusedTag) return fail(ctx, GY_ERROR_InvalidData);
    uint8_t removed[2];
    putLE(removed, kRemovedTag, 2);
    if (!seekTo(ctx, a, a->dataStart + offset)) return false;
    // entryOffset has just made the index current, but it still lists this entry, so it is marked
    // before the tag changes.
    a->indexPosition = kIndexOutOfDate;
    if (!writeExact(ctx, a, removed, 2)) return false;
    --a->count;
    return true;
}

// ---- The archive stored as an object ----

// Copies n bytes from the stream at position to out, in pieces.
bool copyOut(GyRuntimeContext* ctx, ObjectArchiveObject* a, uint64_t position, uint64_t n,
             GyOutputStream* out) noexcept {
    // One seek serves all the pieces, as each read continues where the last one ended. Writing to
    // out must therefore not move the archive's stream.
    if (!seekTo(ctx, a, position)) return false;
    uint8_t piece[kStoreCopyPiece];
    while (n > 0) {
        uint32_t step = n < kStoreCopyPiece ? uint32_t(n) : kStoreCopyPiece;
        if (!readExact(ctx, a, piece, step)) return false;
        // Single bytes keep their order through a byte-order filter.
        if (!streamWrite(ctx, out, piece, 1, step)) {
            setErrorIfNone(ctx, GY_ERROR_InvalidData);
            return false;
        }
        n -= step;
    }
    return true;
}

// Commits first, because the index is copied from the stream and not built from memory. The fields
// go out as typed items, which a byte-order filter may swap, whereas entries and index go as raw
// bytes and stay little-endian.
bool archiveStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* writer) noexcept {
    ObjectArchiveObject* a = self(o);
    if (!commitIndex(ctx, a)) return false;
    GyOutputStream* out = writer->current;
    // The header is written without content: an archive read with header content keeps only
    // the fields, and its loaded form starts its entries right after them.
    bool ok = streamWriteItem(ctx, out, a->tag) && streamWriteItem(ctx, out, a->version) &&
              streamWriteItem(ctx, out, uint32_t(0)) && streamWriteItem(ctx, out, a->dataLength) &&
              streamFlush(ctx, out);
    if (!ok) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    if (!copyOut(ctx, a, a->dataStart, a->dataLength, out)) return false;
    if (!streamWriteItem(ctx, out, a->count)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return copyOut(ctx, a, a->indexPosition, 8 * a->count, out);
}

// Writes at the stream's current position and doesn't seek; loadInto depends on header, entries,
// count and index following one another without a gap.
bool copyIn(GyRuntimeContext* ctx, ObjectArchiveObject* a, GyInputStream* in, uint64_t n) noexcept {
    uint8_t piece[kLoadCopyPiece];
    while (n > 0) {
        uint32_t step = n < kLoadCopyPiece ? uint32_t(n) : kLoadCopyPiece;
        if (!streamRead(ctx, in, piece, 1, step)) {
            setErrorIfNone(ctx, GY_ERROR_InvalidData);
            return false;
        }
        if (!writeExact(ctx, a, piece, step)) return false;
        n -= step;
    }
    return true;
}

bool loadInto(GyRuntimeContext* ctx, ObjectArchiveObject* a, GyObjectReader* reader) noexcept {
    uint16_t tag = 0, version = 0;
    uint32_t size = 0;
    // Reads back what archiveStore wrote, in the same order. A header chunk with content is
    // refused, since the entries are placed right behind a 16-byte header below.
    if (!readerBeginChunk(ctx, reader, nullptr, nullptr)) return false;
    readerChunkInfo(ctx, reader, &tag, &version, &size);
    readerCloseChunkHere(ctx, reader);
    if ((tag != kHeaderTag && tag != kOldHeaderTag) || version < kOldestReadable || size != 0)
        return fail(ctx, GY_ERROR_InvalidData);
    GyInputStream* in = reader->current;
    uint64_t dataLength = 0, count = 0;
    // The length is held against what the enclosing chunk still has before the first byte is
    // written to the archive's stream.
    if (!streamReadItem(ctx, in, &dataLength) || dataLength > chunkBytesRemaining(ctx, in))
        return fail(ctx, GY_ERROR_InvalidData);
    uint8_t header[kHeaderBytes];
    // Keeps the tag and version that were read, so an archive of an older version stays one and
    // append goes on refusing it.
    putLE(header, tag, 2);
    putLE(header + 2, version, 2);
    putLE(header + 4, 0, 4);
    putLE(header + 8, dataLength, 8);
    if (!seekTo(ctx, a, a->base) || !writeExact(ctx, a, header, sizeof header)) return false;
    if (!copyIn(ctx, a, in, dataLength)) return false;
    // The division by 8 bounds the count, so that 8 * count below can't overflow.
    if (!streamReadItem(ctx, in, &count) || count > chunkBytesRemaining(ctx, in) / 8)
        return fail(ctx, GY_ERROR_InvalidData);
    uint8_t b[8];
    putLE(b, count, 8);
    if (!writeExact(ctx, a, b, 8) || !copyIn(ctx, a, in, 8 * count)) return false;
    // The fields change only once all bytes are copied. They must be set before the final check,
    // which reads the entries and index back through them.
    a->tag = tag;
    a->version = version;
    a->dataStart = a->base + kHeaderBytes;
    a->dataLength = dataLength;
    a->count = count;
    a->indexPosition = a->dataStart + dataLength + 8;
    if (!indexMatchesEntries(ctx, a)) return fail(ctx, GY_ERROR_InvalidData);
    return true;
}

// Accepts only an archive without any entry bytes. One whose entries were all removed has count 0
// but a nonzero dataLength, and is refused as well.
bool archiveLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* reader, uint16_t) noexcept {
    ObjectArchiveObject* a = self(o);
    // Loading replaces the archive's bytes, so it is only done into an archive that holds none.
    if (a->count != 0 || a->dataLength != 0) return fail(ctx, GY_ERROR_InvalidState);
    if (loadInto(ctx, a, reader)) return true;
    // Back to an empty archive of this library's format; the next commit rewrites its count.
    uint32_t code = getError(ctx);
    a->tag = kHeaderTag;
    a->version = kCurrentVersion;
    a->dataStart = a->base + kHeaderBytes;
    a->dataLength = 0;
    a->count = 0;
    // Copied bytes may still lie behind the header, so the zero count has to be written afresh
    // before the archive is valid on the stream.
    a->indexPosition = kIndexOutOfDate;
    uint8_t header[kHeaderBytes] = {};
    putLE(header, kHeaderTag, 2);
    putLE(header + 2, kCurrentVersion, 2);
    if (seekTo(ctx, a, a->base)) writeExact(ctx, a, header, sizeof header);
    // Reports the reason the load failed, even if rewriting the header set an error of its own.
    setError(ctx, code ? code : GY_ERROR_InvalidData);
    return false;
}

uint32_t archiveFormatVersion(GyRuntimeContext*, void*) noexcept {
    return GY_OBJECT_ARCHIVE_FORMAT_VERSION;
}

const GySerializableApi kArchiveSerializable{
    .load = archiveLoad, .formatVersion = archiveFormatVersion, .store = archiveStore};

const void* archiveQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_Serializable ? &kArchiveSerializable : nullptr;
}

// ---- Lifecycle ----

bool archiveInitWithArgs(GyRuntimeContext* ctx, void* o, const void* args, uint32_t size) noexcept {
    const auto* block = initArgs<GyObjectArchiveArgs>(ctx, args, size);
    if (!block) return false;
    // Works on a copy, so the values checked below are the very ones used afterwards.
    GyObjectArchiveArgs in = *block;
    GyType* byteStream = getType(ctx, GY_TYPE_ByteStream);
    if (in.version != GY_OBJECT_ARCHIVE_ARGS_VERSION || !in.stream || !byteStream ||
        !isInstance(ctx, in.stream, byteStream))
        return fail(ctx, GY_ERROR_InvalidInitArguments);
    if (!sharedObjectInit(ctx, o)) return false;
    ObjectArchiveObject* a = self(o);
    a->stream = in.stream;
    // The archive starts at the stream's current position, so it may follow other data. Callers
    // must position the stream before creating it.
    a->base = byteStreamTell(ctx, in.stream);
    a->tag = 0;
    // Stays 0 until openArchive succeeds, which archiveDestroy uses to tell whether there is
    // anything to commit.
    a->version = 0;
    a->count = 0;
    a->dataLength = 0;
    a->dataStart = kIndexOutOfDate;
    a->indexPosition = kIndexOutOfDate;
    // The reference is taken before the archive is opened and withdrawn again if opening fails.
    if (!addStrongRef(ctx, in.stream)) return false;
    if (openArchive(ctx, a, in.repair != 0)) return true;
    withdrawStrongRef(ctx, in.stream);
    return false;
}

void archiveDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    ObjectArchiveObject* a = self(o);
    if (a->version != 0) {
        // Destroy cannot report; callers that must know commit first.
        uint32_t code = getError(ctx);
        commitIndex(ctx, a);
        // Puts back the caller's error state, whatever the commit did to it.
        setError(ctx, code);
    }
    // Must come after the commit, which still writes through this stream.
    dropStrongRef(ctx, a->stream);
    a->stream = nullptr;
    sharedObjectDestroy(ctx, o);
}

GyType* archiveType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_ObjectArchive); }

const GyObjectVtable kArchiveVtable{.destroy = archiveDestroy, .getType = archiveType};
// Without init or copyInit, an archive can only be made from arguments, which must name its
// stream.
const GyClassLifecycle kArchiveLifecycle{
    .init = nullptr, .copyInit = nullptr, .initWithArgs = archiveInitWithArgs};
const GyClassInfo kArchiveInfo{
    .instanceSize = instanceSize<ObjectArchiveObject>,
    .vtable = &kArchiveVtable,
    .lifecycle = &kArchiveLifecycle,
    .queryInterface = {.plain = archiveQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyObjectArchiveMethods kObjectArchiveMethods{
    .count = archiveCount,
    .append = append,
    .get = get,
    .remove = remove,
    .commitIndex = commitIndex,
};

const GyTypeDescriptorLong kObjectArchiveDescriptor = concreteClass({
    .id = GY_TYPE_ObjectArchive,
    .base = GY_TYPE_SharedObject,
    .info = &kArchiveInfo,
    .methods = &kObjectArchiveMethods,
});

} // namespace gy
