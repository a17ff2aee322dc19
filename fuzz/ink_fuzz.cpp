// Loads stored ink payloads from arbitrary bytes. The first three bytes choose the container
// (flat or structured, float, int32 or int16), the stored format version (0x100 to 0x103) and
// the byte order; the rest is the payload, framed as an object chunk. A payload that loads
// must store again to the same bytes in either byte order, replay into another container, and
// fail to load when cut at any offset. Every block must come back to the context.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/ink/stroke_replay.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_chunks.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/ink_test_container.h"

namespace {

constexpr int32_t kTypes[] = {gytest::kTestFloatInk, gytest::kTestIntInk,
                              gytest::kTestShortInk, gytest::kTestFloatUnits,
                              gytest::kTestIntUnits, gytest::kTestShortUnits};
constexpr size_t kMaxPayload = 1 << 16;
constexpr size_t kMaxCutPayload = 2048; // every prefix is tried up to this size

void put(std::vector<uint8_t>& out, uint64_t v, unsigned width, bool big) {
    for (unsigned i = 0; i < width; ++i)
        out.push_back(uint8_t(v >> (8 * (big ? width - 1 - i : i))));
}

std::vector<uint8_t> frame(int32_t type, uint16_t version, bool big, const uint8_t* payload,
                           size_t n) {
    std::vector<uint8_t> chunk;
    put(chunk, 0xFE90, 2, big);
    put(chunk, 0x0101, 2, big);
    put(chunk, 8 + n, 4, big);
    put(chunk, uint32_t(type), 4, big);
    put(chunk, 0, 2, big);
    put(chunk, version, 2, big);
    chunk.insert(chunk.end(), payload, payload + n);
    return chunk;
}

void* load(GyRuntimeContext* ctx, const std::vector<uint8_t>& bytes) {
    gy::MemoryInputStream in;
    void* object = nullptr;
    if (!gy::initMemoryInputStream(ctx, &in, bytes.data(), uint32_t(bytes.size()))) return nullptr;
    if (GyObjectReader* r = gy::createObjectReader(ctx, &in.base)) {
        object = gy::readObject(ctx, r);
        gy::destroyObject(ctx, r);
    }
    gy::destroyStreamInPlace(ctx, &in.base);
    return object;
}

// Stored again, a payload is never more than its first point and a few words longer.
bool store(GyRuntimeContext* ctx, void* object, bool big, size_t capacity,
           std::vector<uint8_t>* out) {
    out->assign(capacity, 0);
    gy::MemoryOutputStream mem;
    if (!gy::initMemoryOutputStream(ctx, &mem, out->data(), uint32_t(out->size()))) return false;
    GyObjectWriter* w =
        gy::createObjectWriter(ctx, &mem.base, big ? GY_OBJECT_WRITER_BIG_ENDIAN : 0);
    bool ok = w && gy::writeObject(ctx, w, object);
    if (w) gy::destroyObject(ctx, w);
    out->resize(mem.position);
    gy::destroyStreamInPlace(ctx, &mem.base);
    return ok;
}

// Replays what was loaded into an int16 flat container: hostile coordinates and guides must
// convert and accumulate without faults.
void replay(GyRuntimeContext* ctx, void* object, int32_t type) {
    auto* target = gytest::newTestInk<int16_t>(ctx);
    if (!target) return;
    auto* input = static_cast<gy::InputObject*>(object);
    gy::computeTransform(&input->geometry, true, true);
    const void* table = gytest::testInkTable<int16_t>();
    if (type == gytest::kTestFloatInk || type == gytest::kTestIntInk ||
        type == gytest::kTestShortInk) {
        GyInputCursor cursor{0, 0, 0};
        auto* vtable = *static_cast<const GyInputVtable* const*>(object);
        vtable->sendRange(ctx, object, target, &cursor, nullptr);
    } else if (type == gytest::kTestFloatUnits) {
        auto* u = static_cast<gytest::TestUnits<float>*>(object);
        for (uint32_t i = 0; i < u->units.count; ++i)
            gy::replayItems(ctx, &u->units.units[i].store, target, GY_TYPE_ShortInkApi, table,
                            &input->geometry, 0, -1);
    } else if (type == gytest::kTestIntUnits) {
        auto* u = static_cast<gytest::TestUnits<int32_t>*>(object);
        for (uint32_t i = 0; i < u->units.count; ++i)
            gy::replayItems(ctx, &u->units.units[i].store, target, GY_TYPE_ShortInkApi, table,
                            &input->geometry, 0, -1);
    } else {
        auto* u = static_cast<gytest::TestUnits<int16_t>*>(object);
        for (uint32_t i = 0; i < u->units.count; ++i)
            gy::replayItems(ctx, &u->units.units[i].store, target, GY_TYPE_ShortInkApi, table,
                            &input->geometry, 0, -1);
    }
    gy::destroyObject(ctx, target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size - 3 > kMaxPayload) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx || !gytest::registerInkTestTypes(ctx)) abort();
    for (int32_t id : kTypes)
        if (!gy::getType(ctx, id)) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);

    int32_t type = kTypes[data[0] % 6];
    auto version = static_cast<uint16_t>(0x100 + data[1] % 4);
    bool big = data[2] & 1;
    const uint8_t* payload = data + 3;
    size_t n = size - 3;
    void* object = load(ctx, frame(type, version, big, payload, n));
    if (object) {
        std::vector<uint8_t> little, swapped;
        size_t capacity = n + 64;
        if (!store(ctx, object, false, capacity, &little) ||
            !store(ctx, object, true, capacity, &swapped))
            abort();
        // What was stored loads back and stores to the same bytes, from either byte order.
        for (const auto* bytes : {&little, &swapped}) {
            void* again = load(ctx, *bytes);
            if (!again) abort();
            std::vector<uint8_t> restored;
            if (!store(ctx, again, false, capacity, &restored) || restored != little) abort();
            gy::destroyObject(ctx, again);
        }
        replay(ctx, object, type);
        gy::destroyObject(ctx, object);
        // The stored form holds nothing the loader skips, so every cut of it must fail to load.
        const uint8_t* exact = little.data() + 16;
        size_t exactSize = little.size() - 16;
        if (exactSize <= kMaxCutPayload)
            for (size_t cut = 0; cut < exactSize; ++cut) {
                void* part = load(ctx, frame(type, GY_INK_FORMAT_VERSION, false, exact, cut));
                if (part) {
                    gy::destroyObject(ctx, part);
                    abort();
                }
            }
    }
    gy::clearError(ctx);
    gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse)
        abort(); // a leak
    gy::destroyTopLevelContext(ctx);
    return 0;
}
