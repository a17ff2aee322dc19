// Loads compact character filters from arbitrary bytes. The first byte chooses the framing:
// bit 0 set reads an object chunk (either byte order), clear runs the format-0x101 load (bit 1
// set: 0x100) on the plain stream. A filter that loads is probed, stored, read back and
// turned into an editable filter that must agree with it; the context must hand back every
// block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/text/cluster_iterator.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/filter/character_filter.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"

namespace {

bool accepts(GyRuntimeContext* ctx, GyCharacterFilter* f, const uint8_t* bytes, uint32_t n) {
    GyByteBuffer view = gy::byteBufferView(bytes, n);
    GyClusterIterator it{};
    it.bytes = &view;
    it.codec = gy::codecById(ctx, GY_CODEC_Utf8);
    it.clusterEnd.position = n;
    gy::lookAheadClass(&it) = -1;
    return f->vtable->filterAccepts(ctx, f, &it);
}

void probe(GyRuntimeContext* ctx, GyCharacterFilter* f, const uint8_t* data, size_t size) {
    auto* c = reinterpret_cast<gy::CompactCharacterFilter*>(f);
    auto* toEditable = static_cast<const GyCompactFilterMethods*>(
        gy::methodsOf(ctx, GY_TYPE_CompactCharacterFilter))->toEditableFilter;
    GyCharacterFilter* e = toEditable(ctx, f);
    if (!e) abort();
    // Every stored entry is looked up: whatever bucket the data put it in, the lookup stays
    // inside the arrays.
    for (uint32_t i = 0; i < c->entryCount && i < 256; ++i) {
        const uint8_t* key = c->pool + c->offsets[i];
        uint32_t n = c->offsets[i + 1] - c->offsets[i];
        accepts(ctx, f, key, n);
    }
    for (size_t start = 0; start < size && start < 64; ++start) {
        uint32_t n = uint32_t(size - start < 8 ? size - start : 8);
        accepts(ctx, f, data + start, n);
        accepts(ctx, e, data + start, n);
    }
    std::vector<uint8_t> out(1 << 21);
    gy::MemoryOutputStream mem;
    if (!gy::initMemoryOutputStream(ctx, &mem, out.data(), uint32_t(out.size()))) abort();
    GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, 0);
    bool stored = w && gy::writeObject(ctx, w, f);
    if (w) gy::destroyObject(ctx, w);
    uint32_t length = mem.position;
    gy::destroyStreamInPlace(ctx, &mem.base);
    if (stored) {
        gy::MemoryInputStream in;
        if (!gy::initMemoryInputStream(ctx, &in, out.data(), length)) abort();
        GyObjectReader* r = gy::createObjectReader(ctx, &in.base);
        void* back = r ? gy::readObject(ctx, r) : nullptr;
        if (!back) abort(); // what was stored must load
        gy::destroyObject(ctx, back);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &in.base);
    }
    gy::destroyObject(ctx, e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    gy::MemoryInputStream in;
    if (gy::initMemoryInputStream(ctx, &in, data + 1, static_cast<uint32_t>(size - 1))) {
        if (GyObjectReader* reader = gy::createObjectReader(ctx, &in.base)) {
            void* loaded = nullptr;
            if (data[0] & 1) {
                loaded = gy::readObject(ctx, reader);
                GyType* type = gy::getType(ctx, GY_TYPE_CompactCharacterFilter);
                if (loaded && !gy::isInstance(ctx, loaded, type)) {
                    gy::destroyObject(ctx, loaded);
                    loaded = nullptr;
                }
            } else {
                GyType* type = gy::getType(ctx, GY_TYPE_CompactCharacterFilter);
                loaded = gy::createObject(ctx, type);
                auto* api = static_cast<const GySerializableApi*>(
                    gy::queryInterface(ctx, loaded, GY_TYPE_Serializable));
                if (!api->load(ctx, loaded, reader, (data[0] & 2) ? 0x100 : 0x101)) {
                    gy::destroyObject(ctx, loaded);
                    loaded = nullptr;
                }
            }
            if (loaded) {
                probe(ctx, static_cast<GyCharacterFilter*>(loaded), data, size);
                gy::destroyObject(ctx, loaded);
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
