/*
 * Implements ink input objects for float, int32 and int16 coordinates from one set of templates,
 * together with the abstract class they derive from. The setters write to a stroke store and a
 * geometry record inside the object, and serialization reads and writes the same pair. Sending
 * goes the other way: it resolves the target, picks an interface the target supports, sends the
 * resolution, then replays the chosen items through the geometry. Callers reach the functions
 * through the tables that each class's query function hands out, and the descriptors at the end
 * tie those tables to type ids.
 */
#include "engine/ink/flat_ink.h"

#include <type_traits>

#include "engine/ink/coordinates.h"
#include "engine/ink/ink_format.h"
#include "engine/ink/ink_guides.h"
#include "engine/ink/ink_targets.h"
#include "engine/ink/stroke_replay.h"
#include "glyphora/gy_chunks.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"

namespace gy {

namespace {

// The cast is unchecked. It holds because each class info pairs the instance size of
// FlatInkObject<T> with functions instantiated for the same T.
template <typename T> FlatInkObject<T>* self(void* o) noexcept {
    return static_cast<FlatInkObject<T>*>(o);
}

// The primary template has no definition, so instantiating the class code for another coordinate
// type fails to compile.
template <typename T> struct Coordinate;
template <> struct Coordinate<float> {
    static constexpr int32_t kClass = GY_TYPE_FloatInk;
    static constexpr int32_t kInterface = GY_TYPE_FloatInkApi;
};
template <> struct Coordinate<int32_t> {
    static constexpr int32_t kClass = GY_TYPE_IntInk;
    static constexpr int32_t kInterface = GY_TYPE_IntInkApi;
};
template <> struct Coordinate<int16_t> {
    static constexpr int32_t kClass = GY_TYPE_ShortInk;
    static constexpr int32_t kInterface = GY_TYPE_ShortInkApi;
};

// Returns false so that a caller can record the error and leave in one statement.
bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

// ---- Implementation table ----

template <typename T> bool inkClear(GyRuntimeContext* ctx, void* o, bool keepMemory) noexcept {
    // keepMemory concerns the store alone; the input's content is reset either way.
    clearStrokeStore(ctx, &self<T>(o)->store, keepMemory);
    resetInputContent(&self<T>(o)->input);
    return true;
}

template <typename T> bool inkSetResolution(GyRuntimeContext* ctx, void* o, T value) noexcept {
    bool admitted;
    // Float accepts fractions such as 0.5, while the integer types start at 1. The test is written
    // as what is admitted, so a NaN compares false and is refused.
    if constexpr (std::is_same_v<T, float>) admitted = value > 0;
    else admitted = value >= 1;
    if (!admitted) return fail(ctx, GY_ERROR_InvalidArgument);
    self<T>(o)->input.geometry.resolution = widen(value);
    return true;
}

template <typename T>
bool inkSetBoxGuide(GyRuntimeContext* ctx, void* o, T x, T y, T width, T height) noexcept {
    FlatInkObject<T>* ink = self<T>(o);
    // Unlike the line guides below, a box guide can be refused, so the helper's result is passed
    // on.
    return setBoxGuide(ctx, &ink->store, &ink->input.geometry, BoxGuideRule::NonZero, x, y, width,
                       height);
}
template <typename T> bool inkLine(GyRuntimeContext*, void* o, T y) noexcept {
    // The line guide setters get no result from their helpers; they return true to fit the table's
    // signature.
    setLineGuide(&self<T>(o)->store, &self<T>(o)->input.geometry, y);
    return true;
}
template <typename T> bool inkLineA(GyRuntimeContext*, void* o, T y, T a) noexcept {
    setLineGuideA(&self<T>(o)->store, &self<T>(o)->input.geometry, y, a);
    return true;
}
template <typename T> bool inkLineABC(GyRuntimeContext*, void* o, T y, T a, T b, T c) noexcept {
    setLineGuideABC(&self<T>(o)->store, &self<T>(o)->input.geometry, y, a, b, c);
    return true;
}
template <typename T> bool inkLines(GyRuntimeContext*, void* o, uint32_t n, T y, T pitch) noexcept {
    setLineGuides(&self<T>(o)->store, &self<T>(o)->input.geometry, n, y, pitch);
    return true;
}
template <typename T>
bool inkLinesA(GyRuntimeContext*, void* o, uint32_t n, T y, T pitch, T a) noexcept {
    setLineGuidesA(&self<T>(o)->store, &self<T>(o)->input.geometry, n, y, pitch, a);
    return true;
}
template <typename T>
bool inkLinesABC(GyRuntimeContext*, void* o, uint32_t n, T y, T pitch, T a, T b, T c) noexcept {
    setLineGuidesABC(&self<T>(o)->store, &self<T>(o)->input.geometry, n, y, pitch, a, b, c);
    return true;
}

template <typename T>
bool inkAddStroke(GyRuntimeContext* ctx, void* o, const void* xs, int32_t xStride, const void* ys,
                  int32_t yStride, uint32_t count) noexcept {
    // The coordinate pointers are untyped, so sizeof(T) tells the check how wide an element is: 4
    // bytes for float and int32, 2 for int16.
    if (!checkStrokeArguments(ctx, xs, xStride, ys, yStride, count, sizeof(T))) return false;
    FlatInkObject<T>* ink = self<T>(o);
    if (!addStrokeItem(ctx, &ink->store, xs, xStride, ys, yStride, count, -1)) return false;
    // Runs only after the add succeeded, because it reads the item just appended: with two strokes
    // already stored, the new one is items[2]. A failed add leaves the geometry untouched. The
    // stored data is read as a plain array of T, so the caller's strides play no part here.
    accumulateStroke(&ink->input.geometry,
                     static_cast<const T*>(ink->store.items[ink->store.count - 1].data), count);
    return true;
}

// ---- Sending ----

template <typename T>
bool inkSendRange(GyRuntimeContext* ctx, void* o, void* target, GyInputCursor* start,
                  const GyInputCursor* end) noexcept {
    // A flat input is unit 0 alone: any other range is empty.
    if ((start && start->unit != 0) || (end && end->unit != 0 && end->unit != -1)) return true;
    FlatInkObject<T>* ink = self<T>(o);
    // A content sink may name the object to write into in its place.
    if (target) {
        const auto* sink = static_cast<const GyInputContentSinkTable*>(
            queryInterface(ctx, target, GY_TYPE_InputContentSink));
        // A target without this interface, or with an empty writeTarget slot, is written to
        // directly. A sink that returns null has named no object, which is an error.
        if (sink && sink->writeTarget) {
            target = sink->writeTarget(ctx, target);
            if (!target) return fail(ctx, GY_ERROR_InvalidObjectType);
        }
    }
    // Comes after the redirection, so that the object compared with this ink is the one that will
    // really be written.
    if (!checkDistinctTarget(ctx, o, target)) return false;
    int32_t id = 0;
    // The id says which interface the table belongs to. The two must stay together, since the
    // table pointer is untyped and the calls below need the id to interpret it.
    const void* table = findInkTarget(ctx, target, kFlatTargetOrder, 6, &id);
    if (!table) return fail(ctx, GY_ERROR_InvalidObjectType);
    const GyInputGeometry& g = ink->input.geometry;
    // Zero means no resolution has been set; inkSetResolution never stores it. The value is
    // multiplied by the same geometry's scale, so 100 at scale 2 is sent as 200.
    if (g.resolution != 0 && !sendResolution(ctx, target, id, table, g.resolution * g.scale))
        return false;
    // A null start or a negative item begins at item 0.
    int32_t first = start && start->item > 0 ? start->item : 0;
    int32_t last = end && end->item >= 0 ? end->item : -1; // any negative item: the last
    // On failure the cursor keeps its old position, although the target may already have received
    // the resolution.
    if (!replayItems(ctx, &ink->store, target, id, table, &g, int16_t(first), int16_t(last)))
        return false;
    if (start) {
        // The cursor moves to one past the last item sent. With 5 items, an end of 2 leaves it at
        // 3, while an end of -1 or 9 leaves it at 5.
        auto count = int32_t(ink->store.count);
        start->item = int16_t(last < 0 || last >= count ? count : last + 1);
    }
    return true;
}

// ---- Lifecycle, serialization, tables ----

bool flatInit(GyRuntimeContext* ctx, void* o) noexcept { return inputInit(ctx, o); }
template <typename T> bool inkInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!flatInit(ctx, o)) return false;
    // Starts the store empty, so that inkDestroy has a defined state to release even if no stroke
    // was ever added.
    self<T>(o)->store = {};
    return true;
}
template <typename T> void inkDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    // Releases the store before the base part is destroyed, the reverse of the order in inkInit.
    clearStrokeStore(ctx, &self<T>(o)->store, false);
    inputDestroy(ctx, o);
}
template <typename T> GyType* inkType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, Coordinate<T>::kClass);
}

template <typename T>
bool inkLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* reader, uint16_t version) noexcept {
    // Fills the object's own store and geometry directly, and must accept what inkStore writes
    // from the same two fields. The reader's result is returned unchanged.
    return readFlatInkPayload(ctx, reader->current, version, &self<T>(o)->store,
                              &self<T>(o)->input.geometry);
}
template <typename T>
bool inkStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* writer) noexcept {
    return writeFlatInkPayload(ctx, writer->current, &self<T>(o)->store,
                               &self<T>(o)->input.geometry);
}
uint32_t inkFormatVersion(GyRuntimeContext*, void*) noexcept { return GY_INK_FORMAT_VERSION; }

template <typename T>
const GySerializableApi kSerializable{
    .load = inkLoad<T>, .formatVersion = inkFormatVersion, .store = inkStore<T>};

// One builder serves three table types whose signatures differ only in the coordinate type.
// Designated initializers must follow the order in which the table declares its fields.
template <typename Table, typename T> constexpr Table flatTable() noexcept {
    return Table{.clear = inkClear<T>,
                 .setResolution = inkSetResolution<T>,
                 .setBoxGuide = inkSetBoxGuide<T>,
                 .setLineGuide = inkLine<T>,
                 .setLineGuideA = inkLineA<T>,
                 .setLineGuideABC = inkLineABC<T>,
                 .setLineGuides = inkLines<T>,
                 .setLineGuidesA = inkLinesA<T>,
                 .setLineGuidesABC = inkLinesABC<T>,
                 .addStroke = inkAddStroke<T>};
}
const GyFloatInkTable kFloatTable = flatTable<GyFloatInkTable, float>();
const GyIntInkTable kIntTable = flatTable<GyIntInkTable, int32_t>();
const GyShortInkTable kShortTable = flatTable<GyShortInkTable, int16_t>();

template <typename T> const void* tableOf() noexcept {
    if constexpr (std::is_same_v<T, float>) return &kFloatTable;
    else if constexpr (std::is_same_v<T, int32_t>) return &kIntTable;
    else return &kShortTable;
}

template <typename T> const void* inkQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    if (interfaceId == GY_TYPE_Serializable) return &kSerializable<T>;
    // The general ids and the type's own id get the same table, so the part that callers of
    // InputApi and InkApi use has to be laid out alike in all the tables. Another coordinate
    // type's id gets null: a float ink does not answer for IntInkApi.
    if (interfaceId == GY_TYPE_InputApi || interfaceId == GY_TYPE_InkApi ||
        interfaceId == Coordinate<T>::kInterface)
        return tableOf<T>();
    return nullptr;
}

template <typename T>
const GyInputVtable kVtable{.destroy = inkDestroy<T>,
                            .getType = inkType<T>,
                            .updateTransform = inputUpdateTransform,
                            .sendRange = inkSendRange<T>};
template <typename T>
const GyClassLifecycle kLifecycle{.init = inkInit<T>, .copyInit = nullptr, .initWithArgs = nullptr};
template <typename T>
const GyClassInfo kInfo{
    .instanceSize = instanceSize<FlatInkObject<T>>,
    .vtable = &kVtable<T>,
    .lifecycle = &kLifecycle<T>,
    .queryInterface = {.plain = inkQuery<T>},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

// ---- The abstract class 103 ----

// 103 declares InputApi and InkApi for its classes; the declared table refuses.
bool declaredClear(GyRuntimeContext* ctx, void*, bool) noexcept {
    return fail(ctx, GY_ERROR_NotImplemented);
}
const GyInputTable kDeclaredTable{.clear = declaredClear};
const void* abstractQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_InputApi || interfaceId == GY_TYPE_InkApi ? &kDeclaredTable
                                                                            : nullptr;
}
// The abstract class has no stroke store, so the base destroy is enough, and it supplies no
// transform or send function.
const GyInputVtable kAbstractVtable{.destroy = inputDestroy,
                                    .getType = typeOf<GY_TYPE_Ink>,
                                    .updateTransform = nullptr,
                                    .sendRange = nullptr};
const GyClassLifecycle kAbstractLifecycle{
    .init = flatInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kAbstractInfo{
    .instanceSize = instanceSize<InputObject>,
    .vtable = &kAbstractVtable,
    .lifecycle = &kAbstractLifecycle,
    .queryInterface = {.plain = abstractQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kInkDescriptor = abstractClass({
    .id = GY_TYPE_Ink,
    .base = GY_TYPE_Input,
    .info = &kAbstractInfo,
});
// In each concrete descriptor the id and the T of kInfo must agree, because inkType reports the
// class from T and not from the descriptor.
const GyTypeDescriptorLong kFloatInkDescriptor = concreteClass({
    .id = GY_TYPE_FloatInk,
    .base = GY_TYPE_Ink,
    .info = &kInfo<float>,
});
const GyTypeDescriptorLong kIntInkDescriptor = concreteClass({
    .id = GY_TYPE_IntInk,
    .base = GY_TYPE_Ink,
    .info = &kInfo<int32_t>,
});
const GyTypeDescriptorLong kShortInkDescriptor = concreteClass({
    .id = GY_TYPE_ShortInk,
    .base = GY_TYPE_Ink,
    .info = &kInfo<int16_t>,
});

} // namespace gy
