// Opens object archives from arbitrary bytes, with and without repair. An archive that opens
// without repair must open with it to the same count; whatever opens has its entries read,
// one removed and one appended, and is stored in both byte orders and loaded into a new archive
// that must hold the same count. Every block must come back to the context.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "engine/archive/object_archive.h"
#include "engine/ink/stored_input.h"
#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/swapping_streams.h"
#include "runtime/stream/counting_stream.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr uint64_t kMaxReads = 32;
const GyObjectArchiveMethods& A = gy::kObjectArchiveMethods;

GyByteStream* streamOf(GyRuntimeContext* ctx, const uint8_t* data, size_t size) {
    GyByteStream* s = gy::createMemoryByteStream(ctx);
    if (!s) abort();
    gy::adopt(ctx, s);
    if (size && gy::byteStreamWrite(ctx, s, data, uint32_t(size)) != size) abort();
    if (!gy::byteStreamSeek(ctx, s, 0, GY_BYTE_STREAM_SEEK_SET)) abort();
    return s;
}

void* openArchive(GyRuntimeContext* ctx, GyByteStream* s, bool repair) {
    GyObjectArchiveArgs args{GY_OBJECT_ARCHIVE_ARGS_VERSION, s, uint8_t(repair)};
    gy::clearError(ctx);
    void* a =
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_ObjectArchive), &args, sizeof args);
    if (!a && gy::getError(ctx) == 0) abort(); // a failure always says why
    return a ? gy::adopt(ctx, a) : nullptr;
}

// The archive stored as an object in one byte order and loaded into a new archive; its count.
uint64_t roundTrip(GyRuntimeContext* ctx, void* archive, bool big) {
    GyByteStream* out = streamOf(ctx, nullptr, 0);
    GyObjectWriter* w = gy::createObjectWriter(ctx, gy::byteStreamOutput(out),
                                               big ? GY_OBJECT_WRITER_BIG_ENDIAN : 0);
    if (!w) abort();
    bool stored = gy::writeObject(ctx, w, archive);
    gy::destroyObject(ctx, w);
    uint64_t count = ~uint64_t(0);
    if (stored && gy::byteStreamSeek(ctx, out, 0, GY_BYTE_STREAM_SEEK_SET)) {
        GyObjectReader* r = gy::createObjectReader(ctx, gy::byteStreamInput(out));
        GyByteStream* target = streamOf(ctx, nullptr, 0);
        void* copy = openArchive(ctx, target, false);
        uint32_t typeId = 0;
        uint16_t zero = 0, version = 0;
        if (!r || !copy) abort();
        const auto* api = static_cast<const GySerializableApi*>(
            gy::queryInterface(ctx, copy, GY_TYPE_Serializable));
        if (gy::readerBeginChunk(ctx, r, nullptr, nullptr) &&
            gy::streamReadItem(ctx, r->current, &typeId) &&
            gy::streamReadItem(ctx, r->current, &zero) &&
            gy::streamReadItem(ctx, r->current, &version) && api->load(ctx, copy, r, version))
            count = A.count(ctx, copy);
        gy::destroyObject(ctx, r);
        gy::release(ctx, copy);
        gy::release(ctx, target);
    }
    gy::release(ctx, out);
    return count;
}

void exercise(GyRuntimeContext* ctx, void* a) {
    uint64_t n = A.count(ctx, a);
    for (uint64_t i = 0; i < n && i < kMaxReads; ++i)
        if (void* entry = A.get(ctx, a, i)) gy::destroyObject(ctx, entry);
    if (A.get(ctx, a, n) || gy::getError(ctx) != GY_ERROR_IndexOutOfRange) abort();
    if (n > 0 && A.remove(ctx, a, 0) && A.count(ctx, a) != n - 1) abort();
    const uint8_t payload[] = {1, 2, 3};
    void* extra = gy::kStoredInputMethods.createStoredInput(ctx, nullptr, payload, 3, true);
    if (!extra) abort();
    gy::adopt(ctx, extra);
    uint64_t before = A.count(ctx, a);
    if (A.append(ctx, a, extra) && A.count(ctx, a) != before + 1) abort();
    gy::release(ctx, extra);
    if (!A.commitIndex(ctx, a)) abort(); // the entries were all checked when opening
    uint64_t now = A.count(ctx, a);
    for (bool big : {false, true}) {
        uint64_t loaded = roundTrip(ctx, a, big);
        if (loaded != now) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx || !gy::registerPublicTypes(ctx, gy::registerTypeCallback, nullptr)) abort();
    for (int32_t id : std::initializer_list<int32_t>{
             GY_TYPE_ObjectArchive, GY_TYPE_StoredInput, GY_TYPE_MemoryByteStream,
             GY_TYPE_ObjectReader, GY_TYPE_ObjectWriter, GY_TYPE_ChunkReader, GY_TYPE_ChunkWriter,
             GY_TYPE_SwappingInputStream, GY_TYPE_SwappingOutputStream,
             GY_TYPE_CountingOutputStream, GY_TYPE_Input})
        if (!gy::getType(ctx, id)) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);

    // Each mode on its own copy: an open archive writes its index back when it is destroyed.
    uint64_t plainCount = 0;
    bool plainOpened = false;
    for (bool repair : {false, true}) {
        GyByteStream* s = streamOf(ctx, data, size);
        if (void* a = openArchive(ctx, s, repair)) {
            uint64_t n = A.count(ctx, a);
            if (!repair) {
                plainOpened = true;
                plainCount = n;
            } else if (plainOpened && n != plainCount) {
                abort(); // an archive that needs no repair is opened as it stands
            }
            exercise(ctx, a);
            gy::release(ctx, a);
        } else if (repair && plainOpened) {
            abort();
        }
        gy::release(ctx, s);
    }

    gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse) abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
