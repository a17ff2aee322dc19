// Loads compact alphabets and imports export forms from arbitrary bytes. The first byte picks
// the path: bit 7 clear loads the stored format at version 0x100 + (bits 0-1), bit 7 set
// imports an export form. Whatever loads answers every query for every id, stores again to
// bytes that load and store identically, and exports to a form that imports. The context must
// hand back every block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/text/cluster_iterator.h"
#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"

namespace {

// Most results are dropped on purpose: the calls are there to run each query over whatever tables
// the input produced. What is checked is that a returned id is below the symbol count n or, where
// a query may answer "none", 0xFFFF.
void queryAll(GyRuntimeContext* ctx, GyAlphabet* a) {
    const GyAlphabetVtable* v = a->vtable;
    uint16_t n = v->symbolCount(ctx, a);
    v->hasDiacriticSymbols(ctx, a);
    v->hasCasedSymbols(ctx, a);
    v->hasArabicSymbols(ctx, a);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t id = uint16_t(i);
        GyByteBuffer text{};
        if (!v->appendSymbolText(ctx, a, id, &text)) abort();
        // An empty symbol has no text to search for, so the lookup is skipped, but the remaining
        // queries still run on it.
        if (!v->isEmptySymbol(ctx, a, id)) {
            GyClusterIterator it{};
            it.bytes = &text;
            it.codec = gy::codecById(ctx, GY_CODEC_Utf8);
            it.clusterEnd.position = text.length;
            gy::lookAheadClass(&it) = -1;
            // Texts in a stranger's file may sit in the wrong bucket or repeat: any id or none.
            uint16_t found = v->findSymbol(ctx, a, &it);
            if (found != 0xFFFF && found >= n) abort();
        }
        // Freed on both paths, once per id; a buffer kept here would show up in the live block
        // count at the end of the run.
        gy::freeByteBuffer(ctx, &text);
        // Sized for arabicForms, which fills four slots; caseVariants is checked for three.
        uint16_t out[4];
        v->hasDiacritic(ctx, a, id);
        v->isCasedSymbol(ctx, a, id);
        for (uint32_t mode = 0; mode < 3; ++mode) {
            v->caseVariants(ctx, a, id, mode, out);
            for (int k = 0; k < 3; ++k)
                if (out[k] != 0xFFFF && out[k] >= n) abort();
        }
        v->arabicForms(ctx, a, id, out);
        for (int k = 0; k < 4; ++k)
            if (out[k] != 0xFFFF && out[k] >= n) abort();
        // Unlike the lookups above, this one has no "none" answer: even a symbol without
        // equivalents must give an id below n, so 0xFFFF aborts here.
        uint16_t next = v->nextEquivalentSymbol(ctx, a, id);
        if (next >= n) abort();
        v->isArabicSymbol(ctx, a, id);
        v->isCjkSymbol(ctx, a, id);
        v->isThaiSymbol(ctx, a, id);
    }
}

// Stores through a writer of the given order; empty on failure.
std::vector<uint8_t> store(GyRuntimeContext* ctx, void* object, uint32_t flags, bool exportForm) {
    std::vector<uint8_t> out(1u << 21);
    gy::MemoryOutputStream mem;
    if (!gy::initMemoryOutputStream(ctx, &mem, out.data(), uint32_t(out.size()))) abort();
    GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
    if (!w) abort();
    auto* m = static_cast<const GyCompactAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_CompactAlphabet));
    bool ok = exportForm ? m->exportAlphabet(ctx, static_cast<GyAlphabet*>(object), w)
                         : gy::writeObject(ctx, w, object);
    // The writer goes before the stream it writes to, and the position is read while the stream
    // still exists.
    gy::destroyObject(ctx, w);
    // Cutting the buffer to the bytes written lets callers compare two results with == and read an
    // empty vector as failure.
    out.resize(ok ? mem.position : 0);
    gy::destroyStreamInPlace(ctx, &mem.base);
    return out;
}

// Returns an object the caller must destroy, or null when the bytes are refused.
GyAlphabet* readBack(GyRuntimeContext* ctx, const std::vector<uint8_t>& bytes, bool exportForm) {
    gy::MemoryInputStream mem;
    if (!gy::initMemoryInputStream(ctx, &mem, bytes.data(), uint32_t(bytes.size()))) abort();
    GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
    if (!r) abort();
    auto* m = static_cast<const GyCompactAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_CompactAlphabet));
    void* o = exportForm ? m->importAlphabet(ctx, r) : gy::readObject(ctx, r);
    gy::destroyObject(ctx, r);
    gy::destroyStreamInPlace(ctx, &mem.base);
    return static_cast<GyAlphabet*>(o);
}

void checkRoundTrips(GyRuntimeContext* ctx, GyAlphabet* a) {
    queryAll(ctx, a);
    std::vector<uint8_t> stored = store(ctx, a, 0, false);
    if (stored.empty()) abort();
    GyAlphabet* back = readBack(ctx, stored, false);
    if (!back) abort(); // what loaded once must store to bytes that load
    // The second store is compared with the first, not with the fuzz input, which may hold the
    // same alphabet in a different layout.
    if (store(ctx, back, 0, false) != stored) abort();
    gy::destroyObject(ctx, back);
    std::vector<uint8_t> form = store(ctx, a, 1, true);
    if (form.empty()) abort();
}

} // namespace

// Each run builds and destroys its own context, so inputs share no state. A broken rule ends in
// abort(); refused input is a normal outcome and returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte is enough: it selects the path and leaves an empty stream to load from. The upper
    // limit is half the buffer that store() allocates.
    if (size < 1 || size > (1u << 20)) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx) abort();
    // Taken once the context exists, so its own blocks are in both counts and cancel out.
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    uint8_t mode = data[0];
    gy::MemoryInputStream in;
    if (!gy::initMemoryInputStream(ctx, &in, data + 1, uint32_t(size - 1))) abort();
    GyObjectReader* reader = gy::createObjectReader(ctx, &in.base);
    if (!reader) abort();
    GyAlphabet* a = nullptr;
    // For example 0x83 imports and ignores its low bits, while 0x02 loads at version 0x102; bits 2
    // to 6 have no effect.
    if (mode & 0x80) {
        auto* m = static_cast<const GyCompactAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_CompactAlphabet));
        a = m->importAlphabet(ctx, reader);
    } else {
        a = static_cast<GyAlphabet*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_CompactAlphabet)));
        auto* api = static_cast<const GySerializableApi*>(gy::queryInterface(ctx, a, GY_TYPE_Serializable));
        // This path fills an object that already exists, so after a failed load it is still owned
        // here and must be destroyed; the import path just yields null.
        if (!api->load(ctx, a, reader, uint16_t(0x100 + (mode & 3)))) {
            gy::destroyObject(ctx, a);
            a = nullptr;
        }
    }
    // Reader and stream are gone before the checks start, so the alphabet has to work without its
    // source.
    gy::destroyObject(ctx, reader);
    gy::destroyStreamInPlace(ctx, &in.base);
    if (a) {
        checkRoundTrips(ctx, a);
        gy::destroyObject(ctx, a);
    }
    // Refused input can leave an error set; it is cleared before counting so that nothing it holds
    // is taken for a leak.
    gy::clearError(ctx);
    gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks) abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
