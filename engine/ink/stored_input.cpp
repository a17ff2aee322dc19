/*
 * Keeps an ink input together with a byte payload and a flag, gives access to its strokes by
 * number, and stores and loads the whole. Counting and reading go through visitStrokes, which
 * finds the point type and visits strokes in one fixed order, so an index means the same stroke in
 * each method. The object holds a strong reference on the input and its own copy of the payload,
 * and storedDestroy can release them even when only some were filled in. Loading must follow the
 * order of storing: flags, input, length, payload.
 */
#include "engine/ink/stored_input.h"

#include <cstdint>
#include <cstring>

#include "engine/ink/flat_ink.h"
#include "engine/ink/structured_input.h"
#include "glyphora/gy_chunks.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"

namespace gy {

namespace {

// Bits of the u16 that opens the stored form. They are part of the written data, so changing a
// value makes data already stored unreadable. With neither length bit set there is no payload.
constexpr uint16_t kFlagSet = 0x01;
constexpr uint16_t kHoldsInput = 0x02;
constexpr uint16_t kShortLength = 0x10; // the payload length follows as a u8
constexpr uint16_t kLongLength = 0x20;  // ... as a u16

StoredInputObject* self(void* o) noexcept { return static_cast<StoredInputObject*>(o); }

bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

bool isInkInput(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* input = getType(ctx, GY_TYPE_Input);
    return input && isInstance(ctx, object, input);
}

// ---- The strokes of the kept input, numbered across its units ----

// Calls visit(points, n) for each stroke of the store until it answers true.
template <typename T, typename Visit> bool visitStore(const StrokeStore<T>& s, Visit& visit) {
    // Items of other kinds are passed over and not counted: in a store of stroke, other item,
    // stroke, the last one is stroke 1.
    for (uint32_t i = 0; i < s.count; ++i)
        if (s.items[i].kind == GY_INK_ITEM_Stroke &&
            visit(static_cast<const T*>(s.items[i].data), s.items[i].size))
            return true;
    return false;
}
template <typename T, typename Visit> bool visitFlat(void* input, Visit& visit) {
    return visitStore(static_cast<FlatInkObject<T>*>(input)->store, visit);
}
template <typename T, typename Visit> bool visitStructured(void* input, Visit& visit) {
    const UnitList<T>& list = static_cast<StructuredInputObject<T>*>(input)->units;
    for (uint32_t u = 0; u < list.count; ++u)
        if (visitStore(list.units[u].store, visit)) return true;
    return false;
}

// Walks the strokes of the kept input when it is one of the six concrete ink classes (any
// other kept object has none), stopping when visit answers true.
template <typename Visit> bool visitStrokes(GyRuntimeContext* ctx, void* input, Visit visit) {
    if (!input) return false;
    // The class must match exactly because the casts rely on its layout; an instance of a derived
    // class is treated as having no strokes.
    GyType* type = classOf(ctx, input);
    if (type == getType(ctx, GY_TYPE_FloatInk)) return visitFlat<float>(input, visit);
    if (type == getType(ctx, GY_TYPE_IntInk)) return visitFlat<int32_t>(input, visit);
    if (type == getType(ctx, GY_TYPE_ShortInk)) return visitFlat<int16_t>(input, visit);
    if (type == getType(ctx, GY_TYPE_FloatStructuredInput))
        return visitStructured<float>(input, visit);
    if (type == getType(ctx, GY_TYPE_IntStructuredInput))
        return visitStructured<int32_t>(input, visit);
    if (type == getType(ctx, GY_TYPE_ShortStructuredInput))
        return visitStructured<int16_t>(input, visit);
    return false;
}

bool copyInkTo(GyRuntimeContext* ctx, void* stored, void* target) noexcept {
    void* input = self(stored)->input;
    if (!input) return true; // nothing kept, nothing to copy
    // The table is read from the object's first word. This is valid because createStoredInput and
    // storedLoad let only Input instances into the field.
    const auto* vtable = *static_cast<const GyInputVtable* const*>(input);
    if (!vtable->sendRange) return fail(ctx, GY_ERROR_NotImplemented);
    // No cursor is passed, so no progress is remembered from one copy to the next.
    return vtable->sendRange(ctx, input, target, nullptr, nullptr);
}

int32_t strokeCount(GyRuntimeContext* ctx, void* stored) noexcept {
    int32_t n = 0;
    // The callback is generic because it is instantiated for float, int32_t and int16_t points. It
    // answers false so that the walk reaches the end.
    visitStrokes(ctx, self(stored)->input, [&n](const auto*, uint32_t) {
        ++n;
        return false;
    });
    return n;
}

int32_t strokePointCount(GyRuntimeContext* ctx, void* stored, int32_t stroke) noexcept {
    int32_t seen = 0;
    uint32_t points = 0;
    visitStrokes(ctx, self(stored)->input, [&](const auto*, uint32_t n) {
        // For stroke 2 the first two calls are passed over and the third matches. A negative or
        // too large index matches nothing and gives 0 without an error, the same answer as for an
        // empty stroke.
        if (seen++ != stroke) return false;
        points = n;
        return true;
    });
    return points > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(points);
}

bool readStroke(GyRuntimeContext* ctx, void* stored, int32_t stroke, int32_t first, int32_t count,
                float* out, size_t lane) noexcept {
    int32_t seen = 0;
    bool found = false, inRange = false;
    visitStrokes(ctx, self(stored)->input, [&](const auto* points, uint32_t n) {
        if (seen++ != stroke) return false;
        found = true;
        // The sum is made in 64 bits so that it cannot overflow. In a stroke of 10 points, first 8
        // with count 3 is refused, while first 10 with count 0 is accepted and copies nothing.
        inRange = first >= 0 && count >= 0 && int64_t(first) + count <= int64_t(n);
        // Points lie as x, y pairs: with first 3, k 0 and lane 1 the index is 7, the y of the
        // fourth point. Large int32_t coordinates are rounded, as a float holds 24 significant
        // bits.
        for (int32_t k = 0; inRange && k < count; ++k)
            out[k] = static_cast<float>(points[2 * (size_t(first) + size_t(k)) + lane]);
        // Stops the walk even when the range was bad; the two flags carry the outcome.
        return true;
    });
    // A missing stroke and a bad range give the same error, and out is untouched in both cases.
    if (!found || !inRange) return fail(ctx, GY_ERROR_IndexOutOfRange);
    return true;
}
bool readStrokeX(GyRuntimeContext* ctx, void* stored, int32_t stroke, int32_t first, int32_t count,
                 float* out) noexcept {
    return readStroke(ctx, stored, stroke, first, count, out, 0);
}
bool readStrokeY(GyRuntimeContext* ctx, void* stored, int32_t stroke, int32_t first, int32_t count,
                 float* out) noexcept {
    return readStroke(ctx, stored, stroke, first, count, out, 1);
}

void* createStoredInput(GyRuntimeContext* ctx, void* input, const void* payload, uint32_t length,
                        bool flag) noexcept {
    // The limit must not exceed 65535, since the length is kept in a u16.
    if (length > GY_STORED_INPUT_MAX_PAYLOAD) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    if (!payload && length != 0) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    // A null input is allowed. A stored input is refused here, because its base is SharedObject
    // and not Input, so nesting is impossible on this path as well.
    if (input && !isInkInput(ctx, input)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    auto* stored =
        static_cast<StoredInputObject*>(createObject(ctx, getType(ctx, GY_TYPE_StoredInput)));
    if (!stored) return nullptr;
    if (length != 0) {
        stored->payload = static_cast<uint8_t*>(contextAlloc(ctx, length, 1));
        if (!stored->payload) {
            // storedInit has set the fields to null, so the object can be destroyed at any stage
            // of being filled.
            destroyObject(ctx, stored);
            return nullptr;
        }
        std::memcpy(stored->payload, payload, length);
        stored->payloadLength = uint16_t(length);
    }
    // The field is set only once the reference is held. Set earlier, a failure here would make
    // storedDestroy drop a reference that was never taken.
    if (input && !addStrongRef(ctx, input)) {
        destroyObject(ctx, stored);
        return nullptr;
    }
    stored->input = input;
    stored->flag = flag ? 1 : 0;
    return stored;
}

// ---- Lifecycle and the stored form ----

bool storedInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!sharedObjectInit(ctx, o)) return false;
    StoredInputObject* s = self(o);
    s->input = nullptr;
    s->payload = nullptr;
    s->payloadLength = 0;
    s->flag = 0;
    return true;
}

void storedDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    StoredInputObject* s = self(o);
    if (s->input) dropStrongRef(ctx, s->input);
    s->input = nullptr;
    contextFree(ctx, s->payload);
    s->payload = nullptr;
    s->payloadLength = 0;
    sharedObjectDestroy(ctx, o);
}

template <typename V> bool get(GyRuntimeContext* ctx, GyInputStream* in, V* value) noexcept {
    if (streamReadItem(ctx, in, value)) return true;
    // An error already set by the stream is kept; InvalidData is only the fallback.
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return false;
}

bool storedLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* reader, uint16_t version) noexcept {
    StoredInputObject* s = self(o);
    // Just one version is accepted, and it is checked before anything is read.
    if (version != GY_STORED_INPUT_FORMAT_VERSION) return fail(ctx, GY_ERROR_InvalidData);
    uint16_t flags;
    if (!get(ctx, reader->current, &flags)) return false;
    s->flag = (flags & kFlagSet) ? 1 : 0;
    if (flags & kHoldsInput) {
        // Only an ink input is read at all: a stored input, or any other type, in its place is
        // refused before it is built, so stored inputs do not nest.
        void* input = readObjectOf(ctx, reader, getType(ctx, GY_TYPE_Input));
        if (!input) return false;
        if (!addStrongRef(ctx, input)) {
            // The input is not in the object's field yet, so storedDestroy would not reach it and
            // it has to be destroyed here.
            destroyObject(ctx, input);
            return false;
        }
        s->input = input;
    }
    uint32_t length = 0;
    // If both length bits are set the short form wins; if neither is, the length stays 0 and no
    // buffer is made.
    if (flags & kShortLength) {
        uint8_t n;
        if (!get(ctx, reader->current, &n)) return false;
        length = n;
    } else if (flags & kLongLength) {
        uint16_t n;
        if (!get(ctx, reader->current, &n)) return false;
        length = n;
    }
    if (length == 0) return true;
    // Checked before allocating, so a length larger than what is left in the chunk costs no
    // memory.
    if (length > chunkBytesRemaining(ctx, reader->current)) return fail(ctx, GY_ERROR_InvalidData);
    s->payload = static_cast<uint8_t*>(contextAlloc(ctx, length, 1));
    if (!s->payload) return false;
    // Buffer and length belong to the object before the bytes are read, so a failed read leaves
    // the buffer to storedDestroy.
    s->payloadLength = uint16_t(length);
    if (!streamRead(ctx, reader->current, s->payload, 1, length)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return true;
}

bool storedStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* writer) noexcept {
    const StoredInputObject* s = self(o);
    uint16_t n = s->payloadLength;
    // With the flag set, an input held and 300 payload bytes, this gives 0x01 + 0x02 + 0x20 =
    // 0x23. A payload of 255 bytes still takes the short form, one of 256 the long form.
    auto flags = uint16_t((s->flag ? kFlagSet : 0) | (s->input ? kHoldsInput : 0) |
                          (n == 0    ? 0
                           : n < 256 ? kShortLength
                                     : kLongLength));
    if (!streamWriteItem(ctx, writer->current, flags)) return false;
    if (s->input && !writeObject(ctx, writer, s->input)) return false;
    if (n == 0) return true;
    // The argument's type decides how many bytes are written, so the cast and the type of n are
    // part of the stored form and must agree with the reads in storedLoad.
    bool lengthWritten = n < 256 ? streamWriteItem(ctx, writer->current, uint8_t(n))
                                 : streamWriteItem(ctx, writer->current, n);
    return lengthWritten && streamWrite(ctx, writer->current, s->payload, 1, n);
}

uint32_t storedFormatVersion(GyRuntimeContext*, void*) noexcept {
    return GY_STORED_INPUT_FORMAT_VERSION;
}

const GySerializableApi kStoredSerializable{
    .load = storedLoad, .formatVersion = storedFormatVersion, .store = storedStore};

const void* storedQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    if (interfaceId == GY_TYPE_Serializable) return &kStoredSerializable;
    // Hands out the inner table only; createStoredInput is reached through the class methods, not
    // through this interface.
    if (interfaceId == GY_TYPE_StoredInputApi) return &kStoredInputMethods.ink;
    return nullptr;
}

const GyObjectVtable kStoredVtable{
    .destroy = storedDestroy,
    .getType = typeOf<GY_TYPE_StoredInput>,
};
const GyClassLifecycle kStoredLifecycle{
    .init = storedInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kStoredInfo{
    .instanceSize = instanceSize<StoredInputObject>,
    .vtable = &kStoredVtable,
    .lifecycle = &kStoredLifecycle,
    .queryInterface = {.plain = storedQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isStoredInput(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = typeOf<GY_TYPE_StoredInput>(ctx);
    // A null object, or a type that cannot be obtained, gives false before isInstance is called.
    return object && type && isInstance(ctx, object, type);
}

const GyStoredInputMethods kStoredInputMethods{
    .createStoredInput = createStoredInput,
    .ink = {.copyInkTo = copyInkTo,
            .strokeCount = strokeCount,
            .strokePointCount = strokePointCount,
            .readStrokeX = readStrokeX,
            .readStrokeY = readStrokeY},
};

const GyTypeDescriptorLong kStoredInputDescriptor = concreteClass({
    .id = GY_TYPE_StoredInput,
    .base = GY_TYPE_SharedObject,
    .info = &kStoredInfo,
    .methods = &kStoredInputMethods,
});

} // namespace gy
