// Reads object chunks from arbitrary bytes. A small serializable class that may hold another
// object of its own kind makes the reader recurse, so nesting, sizes and byte order are all
// reachable. Every object read must store again, in either byte order, as one chunk whose size
// covers exactly what follows its header and which reads back to an equal object. Every object
// is destroyed and the context must hand back every block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"

namespace {

constexpr int32_t kBoxType = 0x3100;
struct Box {
    GySharedObject base;
    uint32_t value;
    Box* inner;
};
GyType* boxType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kBoxType); }
void boxDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    if (static_cast<Box*>(o)->inner) gy::destroyObject(ctx, static_cast<Box*>(o)->inner);
    gy::sharedObjectDestroy(ctx, o);
}
bool boxInit(GyRuntimeContext* ctx, void* o) noexcept {
    static_cast<Box*>(o)->value = 0;
    static_cast<Box*>(o)->inner = nullptr;
    return gy::sharedObjectInit(ctx, o);
}
bool boxLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* r, uint16_t) noexcept {
    auto* b = static_cast<Box*>(o);
    uint8_t nested = 0;
    if (!gy::streamReadItem(ctx, r->current, &b->value) || !gy::streamReadItem(ctx, r->current, &nested))
        return false;
    if (nested & 1) {
        b->inner = static_cast<Box*>(gy::readObject(ctx, r));
        if (!b->inner) return false;
    }
    if (nested & 2) { // a raw chunk of any tag, skipped unread
        uint16_t tag = 0;
        if (!gy::readerBeginChunk(ctx, r, &tag, nullptr)) return false;
        if (nested & 4) gy::readerCloseChunkHere(ctx, r);
        else if (!gy::readerEndChunk(ctx, r)) return false;
    }
    return true;
}
bool boxStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* w) noexcept {
    auto* b = static_cast<Box*>(o);
    return gy::streamWriteItem(ctx, w->current, b->value) &&
           gy::streamWriteItem(ctx, w->current, static_cast<uint8_t>(b->inner ? 1 : 0)) &&
           (!b->inner || gy::writeObject(ctx, w, b->inner));
}
uint32_t boxFormat(GyRuntimeContext*, void*) noexcept { return 2; }
const GySerializableApi kBoxSerializable{boxLoad, boxFormat, boxStore};
const void* boxQuery(GyRuntimeContext*, int32_t iid) noexcept {
    return iid == GY_TYPE_Serializable ? &kBoxSerializable : nullptr;
}
uint32_t boxSize(GyRuntimeContext*) noexcept { return sizeof(Box); }
const GyObjectVtable kBoxVtable{boxDestroy, boxType};
const GyClassLifecycle kBoxLife{boxInit, nullptr, nullptr};
const GyClassInfo kBoxInfo{boxSize, &kBoxVtable, &kBoxLife, {.plain = boxQuery}, nullptr, nullptr};
const GyTypeDescriptorLong kBox{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                {GY_CATEGORY_ConcreteClass, kBoxType, GY_TYPE_SharedObject, -1, &kBoxInfo,
                                 nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

// Whether two chains of boxes hold the same values at every level.
bool sameBoxes(const Box* a, const Box* b) {
    for (; a && b; a = a->inner, b = b->inner)
        if (a->value != b->value) return false;
    return !a && !b;
}

uint32_t sizeField(const uint8_t* header, bool bigEndian) {
    return bigEndian ? uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 | header[7]
                     : uint32_t(header[7]) << 24 | uint32_t(header[6]) << 16 | uint32_t(header[5]) << 8 | header[4];
}

// Stores the object and reads the bytes back; aborts on any failure or difference.
void storeAndReadBack(GyRuntimeContext* ctx, void* object, uint32_t flags, std::vector<uint8_t>& out) {
    gy::MemoryOutputStream mem;
    if (!gy::initMemoryOutputStream(ctx, &mem, out.data(), static_cast<uint32_t>(out.size()))) abort();
    GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
    if (!w) abort();
    bool stored = gy::writeObject(ctx, w, object);
    gy::destroyObject(ctx, w);
    uint32_t written = mem.position;
    gy::destroyStreamInPlace(ctx, &mem.base);
    if (!stored || written < 16) abort();
    if (sizeField(out.data(), flags & GY_OBJECT_WRITER_BIG_ENDIAN) != written - 8) abort();

    gy::MemoryInputStream in;
    if (!gy::initMemoryInputStream(ctx, &in, out.data(), written)) abort();
    GyObjectReader* reader = gy::createObjectReader(ctx, &in.base);
    if (!reader) abort();
    void* again = gy::readObject(ctx, reader);
    bool same = again && in.position == written && sameBoxes(static_cast<Box*>(object), static_cast<Box*>(again));
    if (again) gy::destroyObject(ctx, again);
    gy::destroyObject(ctx, reader);
    gy::destroyStreamInPlace(ctx, &in.base);
    if (!same) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx || !gy::registerType(ctx, &kBox)) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    std::vector<uint8_t> out(size + 16);
    gy::MemoryInputStream in;
    if (gy::initMemoryInputStream(ctx, &in, data, static_cast<uint32_t>(size))) {
        if (GyObjectReader* reader = gy::createObjectReader(ctx, &in.base)) {
            for (int i = 0; i < 64; ++i) {
                void* o = gy::readObject(ctx, reader);
                if (!o) break;
                // Storing drops skipped chunks and slack, so it never needs more than was read.
                storeAndReadBack(ctx, o, static_cast<uint32_t>(i & 1), out);
                gy::destroyObject(ctx, o);
            }
            gy::destroyObject(ctx, reader);
        }
        gy::destroyStreamInPlace(ctx, &in.base);
    }
    gy::clearError(ctx);
    gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks) abort(); // a leak
    gy::destroyTopLevelContext(ctx);
    return 0;
}
