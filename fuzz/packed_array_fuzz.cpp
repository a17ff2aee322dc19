// Reads packed integer arrays from arbitrary bytes. The first byte chooses the framing: bit 0
// set reads the arrays from inside a chunk (either byte order), clear from the plain stream.
// Every array read is walked, written again and read back word for word; the context must
// hand back every block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/collections/packed_int_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"

namespace {

// The array written again must read back as the same words.
void roundTrip(GyRuntimeContext* ctx, const GyPackedArray* a) {
    const uint64_t words = gy::packedDataWords(ctx, a);
    std::vector<uint8_t> bytes(9 + 4 * words);
    gy::MemoryOutputStream out;
    if (!gy::initMemoryOutputStream(ctx, &out, bytes.data(), static_cast<uint32_t>(bytes.size())))
        abort();
    GyObjectWriter* w = gy::createObjectWriter(ctx, &out.base, 0);
    if (!w || !gy::writePackedArray(ctx, a, w) || out.position != bytes.size()) abort();
    gy::destroyObject(ctx, w);
    gy::destroyStreamInPlace(ctx, &out.base);

    gy::MemoryInputStream in;
    if (!gy::initMemoryInputStream(ctx, &in, bytes.data(), static_cast<uint32_t>(bytes.size())))
        abort();
    GyObjectReader* r = gy::createObjectReader(ctx, &in.base);
    GyPackedArray* back = r ? gy::readPackedArray(ctx, r) : nullptr;
    if (!back || back->count != a->count || back->bits != a->bits ||
        std::memcmp(gy::packedWords(back), gy::packedWords(a), 4 * words) != 0)
        abort();
    gy::freePackedArray(ctx, back);
    gy::destroyObject(ctx, r);
    gy::destroyStreamInPlace(ctx, &in.base);
}

// Reads every value three ways; they must agree.
void walk(GyRuntimeContext* ctx, const GyPackedArray* a) {
    uint32_t range[64], pair[2];
    for (uint32_t first = 0; first < a->count; first += 64) {
        uint32_t n = a->count - first < 64 ? a->count - first : 64;
        gy::getPackedRange(ctx, a, first, range, n);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t v = gy::getPackedValue(ctx, a, first + k);
            if (v != range[k] || (a->bits < 32 && (v >> a->bits) != 0)) abort();
            if (first + k + 1 < a->count) {
                gy::getPackedPair(ctx, a, first + k, pair);
                if (pair[0] != v) abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    const bool chunked = data[0] & 1;
    gy::MemoryInputStream in;
    if (gy::initMemoryInputStream(ctx, &in, data + 1, static_cast<uint32_t>(size - 1))) {
        if (GyObjectReader* reader = gy::createObjectReader(ctx, &in.base)) {
            if (!chunked || gy::readerBeginChunk(ctx, reader, nullptr, nullptr)) {
                for (int i = 0; i < 16; ++i) {
                    GyPackedArray* a = gy::readPackedArray(ctx, reader);
                    if (!a) break;
                    if (a->bits < 1 || a->bits > 32 || a->count == 0) abort();
                    walk(ctx, a);
                    roundTrip(ctx, a);
                    gy::freePackedArray(ctx, a);
                }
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
