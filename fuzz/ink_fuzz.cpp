// Loads stored ink payloads from arbitrary bytes into the engine's ink classes. The first
// three bytes choose the class (the flat and structured inputs of the three coordinate types,
// or a stored input), the stored format version (0x100 to 0x103) and the byte order; the rest
// is the payload, framed as an object chunk. An object that loads must store again to the same
// bytes in either byte order, send its content into other inputs (whole, unit by unit, and in
// steps for the structured ones), and fail to load when its stored form is cut at any offset.
// Every block must come back to the context.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/ink/structured_input.h"
#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"

namespace {

constexpr int32_t kTypes[] = {GY_TYPE_FloatInk,           GY_TYPE_IntInk,
                              GY_TYPE_ShortInk,           GY_TYPE_FloatStructuredInput,
                              GY_TYPE_IntStructuredInput, GY_TYPE_ShortStructuredInput,
                              GY_TYPE_StoredInput};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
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

// Stored again, a payload is never more than its first point and a few words longer per
// nested input.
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

void* make(GyRuntimeContext* ctx, int32_t type) {
    return gy::createObject(ctx, gy::getType(ctx, type));
}

// Sends what was loaded on: hostile coordinates, guides, units and candidates must convert,
// accumulate and be refused without faults. Failures are expected; only crashes, hangs and
// leaks are faults.
void sendOn(GyRuntimeContext* ctx, void* object, int32_t type) {
    if (type == GY_TYPE_StoredInput) {
        const auto* m =
            static_cast<const GyStoredInputMethods*>(gy::methodsOf(ctx, GY_TYPE_StoredInput));
        if (void* target = make(ctx, GY_TYPE_FloatStructuredInput)) {
            m->ink.copyInkTo(ctx, object, target);
            gy::destroyObject(ctx, target);
        }
        int32_t strokes = m->ink.strokeCount(ctx, object);
        for (int32_t s = 0; s < strokes && s < 64; ++s) {
            int32_t n = m->ink.strokePointCount(ctx, object, s);
            std::vector<float> out(size_t(n > 0 ? n : 1));
            m->ink.readStrokeX(ctx, object, s, 0, n, out.data());
            m->ink.readStrokeY(ctx, object, s, 0, n, out.data());
        }
        return;
    }
    const auto* v = *static_cast<const GyInputVtable* const*>(object);
    v->updateTransform(ctx, object, true, true);
    for (int32_t targetType : {GY_TYPE_ShortInk, GY_TYPE_FloatStructuredInput}) {
        void* target = make(ctx, targetType);
        if (!target) continue;
        GyInputCursor cursor{0, 0, 0};
        v->sendRange(ctx, object, target, &cursor, nullptr);
        v->sendRange(ctx, object, target, &cursor, nullptr); // nothing new: sends nothing
        gy::destroyObject(ctx, target);
    }
    if (type < GY_TYPE_StructuredInput) return;
    const GyStructuredInputVtable* sv = gy::structuredVtable(object);
    uint32_t units = sv->unitCount(ctx, object);
    if (void* flat = make(ctx, GY_TYPE_IntInk)) {
        for (uint32_t u = 0; u < units && u < 256; ++u) sv->writeUnitTo(ctx, object, u, flat);
        gy::destroyObject(ctx, flat);
    }
    // Unit by unit with one cursor: the same position rules as a consumer's updates.
    if (void* target = make(ctx, GY_TYPE_ShortStructuredInput)) {
        GyInputCursor cursor{0, 0, 0};
        for (uint32_t u = 0; u < units && u < 256; ++u) {
            GyInputCursor end{int16_t(u), -1, 0};
            sv->writeRangeTo(ctx, object, target, &cursor, &end);
        }
        gy::destroyObject(ctx, target);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size - 3 > kMaxPayload) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx || !gy::registerPublicTypes(ctx, gy::registerTypeCallback, nullptr)) abort();
    for (int32_t id : kTypes)
        if (!gy::getType(ctx, id)) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);

    int32_t type = kTypes[data[0] % kTypeCount];
    auto version = static_cast<uint16_t>(0x100 + data[1] % 4);
    bool big = data[2] & 1;
    const uint8_t* payload = data + 3;
    size_t n = size - 3;
    void* object = load(ctx, frame(type, version, big, payload, n));
    if (object) {
        std::vector<uint8_t> little, swapped;
        size_t capacity = 2 * n + 256;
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
        sendOn(ctx, object, type);
        gy::destroyObject(ctx, object);
        // The stored form holds nothing the loader skips, so every cut of it must fail to load.
        const uint8_t* exact = little.data() + 16;
        size_t exactSize = little.size() - 16;
        uint16_t current =
            type == GY_TYPE_StoredInput ? GY_STORED_INPUT_FORMAT_VERSION : GY_INK_FORMAT_VERSION;
        if (exactSize <= kMaxCutPayload)
            for (size_t cut = 0; cut < exactSize; ++cut) {
                void* part = load(ctx, frame(type, current, false, exact, cut));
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
