/*
 * Registers two kinds of ink container with a runtime context, each for float, int32_t and int16_t
 * elements, so that tests can store, replay, load and write ink. Each registered descriptor leads
 * to a class info, and from there to a vtable, a lifecycle and a query function; the functions
 * behind them receive the object as void* and cast it back. The flat kind gathers strokes and
 * guides through its table and replays them into a target. The structured kind is filled through
 * appendTestUnit and refuses to send. Registration must come first, because the creating functions
 * look the type up by id in the same context.
 */
#include "tests/support/ink_test_container.h"

#include <type_traits>

#include "engine/ink/ink_format.h"
#include "engine/ink/ink_guides.h"
#include "engine/ink/stroke_replay.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/object_reader_writer.h"

namespace gytest {

namespace {

// The cast checks nothing, so T must be the element type the object was created with. The tables
// keep to this by filling each one from a single T.
template <typename T> TestInk<T>* flat(void* o) { return static_cast<TestInk<T>*>(o); }
template <typename T> TestUnits<T>* units(void* o) { return static_cast<TestUnits<T>*>(o); }

// ---- flat container: the ten slots ----
template <typename T> bool inkClear(GyRuntimeContext* ctx, void* o, bool keepMemory) noexcept {
    // keepMemory is handed on to the store, while the input content is reset either way.
    gy::clearStrokeStore(ctx, &flat<T>(o)->store, keepMemory);
    gy::resetInputContent(&flat<T>(o)->input);
    return true;
}
template <typename T> bool inkSetResolution(GyRuntimeContext* ctx, void* o, T v) noexcept {
    // Floats may be any value above zero, so 0.5 passes, while NaN fails because it compares
    // false. Integers start at 1. A refused value leaves the old resolution in place.
    bool ok = std::is_same_v<T, float> ? v > 0 : v >= 1;
    if (!ok) {
        gy::setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    flat<T>(o)->input.geometry.resolution = gy::widen(v);
    return true;
}
// Unlike the line guides below, a box can fail, so the helper's result is returned to the caller.
template <typename T> bool inkBox(GyRuntimeContext* ctx, void* o, T x, T y, T w, T h) noexcept {
    auto* ink = flat<T>(o);
    return gy::setBoxGuide(ctx, &ink->store, &ink->input.geometry, gy::BoxGuideRule::NonZero, x, y,
                           w, h);
}
// The line guide setters take no context and their outcome is not checked, so this entry and the
// five-strong family it opens report success whatever the values.
template <typename T> bool inkLine(GyRuntimeContext*, void* o, T y) noexcept {
    gy::setLineGuide(&flat<T>(o)->store, &flat<T>(o)->input.geometry, y);
    return true;
}
template <typename T> bool inkLineA(GyRuntimeContext*, void* o, T y, T a) noexcept {
    gy::setLineGuideA(&flat<T>(o)->store, &flat<T>(o)->input.geometry, y, a);
    return true;
}
template <typename T> bool inkLineABC(GyRuntimeContext*, void* o, T y, T a, T b, T c) noexcept {
    gy::setLineGuideABC(&flat<T>(o)->store, &flat<T>(o)->input.geometry, y, a, b, c);
    return true;
}
template <typename T> bool inkLines(GyRuntimeContext*, void* o, uint32_t n, T y, T p) noexcept {
    gy::setLineGuides(&flat<T>(o)->store, &flat<T>(o)->input.geometry, n, y, p);
    return true;
}
template <typename T>
bool inkLinesA(GyRuntimeContext*, void* o, uint32_t n, T y, T p, T a) noexcept {
    gy::setLineGuidesA(&flat<T>(o)->store, &flat<T>(o)->input.geometry, n, y, p, a);
    return true;
}
template <typename T>
bool inkLinesABC(GyRuntimeContext*, void* o, uint32_t n, T y, T p, T a, T b, T c) noexcept {
    gy::setLineGuidesABC(&flat<T>(o)->store, &flat<T>(o)->input.geometry, n, y, p, a, b, c);
    return true;
}
template <typename T>
bool inkAddStroke(GyRuntimeContext* ctx, void* o, const void* xs, int32_t xStride, const void* ys,
                  int32_t yStride, uint32_t n) noexcept {
    // Counts and strides are tested before pointers, so a call with n == 0 and null arrays reports
    // GY_ERROR_InvalidArgument, not GY_ERROR_InvalidPointer. Negative strides pass this test.
    if (n == 0 || xStride == 0 || yStride == 0) {
        gy::setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!xs || !ys) {
        gy::setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    auto* ink = flat<T>(o);
    if (!gy::addStrokeItem(ctx, &ink->store, xs, xStride, ys, yStride, n, -1)) return false;
    // Runs only after the append succeeded, since items[count - 1] must be the stroke just added;
    // after a failure it would be an older one, or index below zero in an empty store. The points
    // are read from the store's data, as no stride is passed here.
    gy::accumulateStroke(&ink->input.geometry,
                         static_cast<const T*>(ink->store.items[ink->store.count - 1].data), n);
    return true;
}

// Pairing a Table with the wrong T does not compile, because function pointers with different
// parameter types do not convert into one another.
template <typename Table, typename T> constexpr Table flatTable() {
    return Table{.clear = inkClear<T>,
                 .setResolution = inkSetResolution<T>,
                 .setBoxGuide = inkBox<T>,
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

// Sends items from the cursor on (unit 0 only) into the first ink table the target answers.
template <typename T>
bool inkSendRange(GyRuntimeContext* ctx, void* o, void* target, GyInputCursor* from,
                  const GyInputCursor* to) noexcept {
    // A flat container has only unit 0. A start in another unit, or an end in a unit other than 0
    // or -1, selects nothing: the call succeeds, the target is not even queried and the cursor
    // stays put.
    if ((from && from->unit != 0) || (to && to->unit != 0 && to->unit != -1)) return true;
    int32_t id = 0;
    const void* table = gy::findInkTarget(ctx, target, gy::kFlatTargetOrder, 6, &id);
    if (!table) {
        gy::setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    auto* ink = flat<T>(o);
    // Without cursors the range runs from item 0 to -1, where -1 stands for the end of the store.
    int16_t first = from ? from->item : 0;
    int16_t last = to ? to->item : -1;
    if (!gy::replayItems(ctx, &ink->store, target, id, table, &ink->input.geometry, first, last))
        return false;
    // Moves the cursor past what was sent, so that the next call continues there: with last == 4
    // it becomes 5, and with last == -1 and 3 strokes stored it becomes 3. A failed replay returns
    // earlier and leaves it unchanged.
    if (from) from->item = static_cast<int16_t>(last == -1 ? ink->store.count : uint32_t(last) + 1);
    return true;
}

// Undoes inkInit in reverse: the store gives up its memory first, then the input part is torn
// down.
template <typename T> void inkDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    gy::clearStrokeStore(ctx, &flat<T>(o)->store, false);
    gy::inputDestroy(ctx, o);
}
// The store is emptied only once the input part is ready; if that fails, the store has not been
// set up.
template <typename T> bool inkInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::inputInit(ctx, o)) return false;
    flat<T>(o)->store = {};
    return true;
}
template <typename T>
bool inkLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* r, uint16_t version) noexcept {
    return gy::readFlatInkPayload(ctx, r->current, version, &flat<T>(o)->store,
                                  &flat<T>(o)->input.geometry);
}
template <typename T> bool inkStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* w) noexcept {
    return gy::writeFlatInkPayload(ctx, w->current, &flat<T>(o)->store,
                                   &flat<T>(o)->input.geometry);
}
// Both container kinds report this version, so their load and store functions must change together
// with it.
uint32_t inkFormat(GyRuntimeContext*, void*) noexcept { return GY_INK_FORMAT_VERSION; }

template <typename T> const GySerializableApi kInkSerializable{inkLoad<T>, inkFormat, inkStore<T>};
// The general input id, the ink id and the element type's own table id all yield the same table
// address. Null tells the caller that the interface is not supported.
template <typename T> const void* inkQuery(GyRuntimeContext*, int32_t iid) noexcept {
    if (iid == GY_TYPE_Serializable) return &kInkSerializable<T>;
    if (iid == GY_TYPE_InputApi || iid == GY_TYPE_InkApi || iid == flatTableId<T>())
        return testInkTable<T>();
    return nullptr;
}
// Looked up in the given context on each call, since the constant tables here are shared by every
// context and can't hold a type of one of them.
template <typename T> GyType* inkType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, testInkType<T>());
}
template <typename T>
const GyInputVtable kInkVtable{inkDestroy<T>, inkType<T>, gy::inputUpdateTransform,
                               inkSendRange<T>};
template <typename T> const GyClassLifecycle kInkLife{inkInit<T>, nullptr, nullptr};
template <typename T>
const GyClassInfo kInkInfo{gy::instanceSize<TestInk<T>>, &kInkVtable<T>, &kInkLife<T>,
                           {.plain = inkQuery<T>},       nullptr,        nullptr};
template <typename T>
const GyTypeDescriptorLong kInkDescriptor =
    gy::concreteClass({.id = testInkType<T>(), .base = GY_TYPE_Input, .info = &kInkInfo<T>});

// ---- structured container ----
template <typename T> bool unitsClear(GyRuntimeContext* ctx, void* o, bool keepMemory) noexcept {
    gy::clearUnitList(ctx, &units<T>(o)->units, keepMemory);
    // With the list emptied no unit can still be open, so the flag has to drop too. The rest of
    // the state is kept, whereas unitsInit resets all of it.
    units<T>(o)->state.unitOpen = 0;
    gy::resetInputContent(&units<T>(o)->input);
    return true;
}
const GyInputTable kFloatUnitsTable{unitsClear<float>};
const GyInputTable kIntUnitsTable{unitsClear<int32_t>};
const GyInputTable kShortUnitsTable{unitsClear<int16_t>};
template <typename T> const GyInputTable* unitsTable() {
    if constexpr (std::is_same_v<T, float>) return &kFloatUnitsTable;
    else if constexpr (std::is_same_v<T, int32_t>) return &kIntUnitsTable;
    else return &kShortUnitsTable;
}
template <typename T> void unitsDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    gy::clearUnitList(ctx, &units<T>(o)->units, false);
    gy::inputDestroy(ctx, o);
}
template <typename T> bool unitsInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::inputInit(ctx, o)) return false;
    units<T>(o)->state = {};
    units<T>(o)->units = {};
    return true;
}
template <typename T>
bool unitsLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* r, uint16_t version) noexcept {
    auto* u = units<T>(o);
    return gy::readStructuredInkPayload(ctx, r->current, version, &u->state, &u->units,
                                        &u->input.geometry);
}
template <typename T> bool unitsStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* w) noexcept {
    auto* u = units<T>(o);
    return gy::writeStructuredInkPayload(ctx, w->current, &u->state, &u->units, &u->input.geometry);
}
template <typename T>
const GySerializableApi kUnitsSerializable{unitsLoad<T>, inkFormat, unitsStore<T>};
// Does not answer GY_TYPE_InkApi or a flat table id, so a search for a stroke table gets null from
// this container.
template <typename T> const void* unitsQuery(GyRuntimeContext*, int32_t iid) noexcept {
    if (iid == GY_TYPE_Serializable) return &kUnitsSerializable<T>;
    if (iid == GY_TYPE_InputApi) return unitsTable<T>();
    return nullptr;
}
template <typename T> GyType* unitsType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, testUnitsType<T>());
}
// No sending: tests read the records directly.
template <typename T>
bool unitsSendRange(GyRuntimeContext* ctx, void*, void*, GyInputCursor*,
                    const GyInputCursor*) noexcept {
    // Fails for an empty container as well, and touches neither cursor.
    gy::setError(ctx, GY_ERROR_NotImplemented);
    return false;
}
template <typename T>
const GyInputVtable kUnitsVtable{unitsDestroy<T>, unitsType<T>, gy::inputUpdateTransform,
                                 unitsSendRange<T>};
template <typename T> const GyClassLifecycle kUnitsLife{unitsInit<T>, nullptr, nullptr};
template <typename T>
const GyClassInfo kUnitsInfo{gy::instanceSize<TestUnits<T>>, &kUnitsVtable<T>, &kUnitsLife<T>,
                             {.plain = unitsQuery<T>},       nullptr,          nullptr};
template <typename T>
const GyTypeDescriptorLong kUnitsDescriptor =
    gy::concreteClass({.id = testUnitsType<T>(), .base = GY_TYPE_Input, .info = &kUnitsInfo<T>});

} // namespace

template <typename T> const void* testInkTable() {
    if constexpr (std::is_same_v<T, float>) return &kFloatTable;
    else if constexpr (std::is_same_v<T, int32_t>) return &kIntTable;
    else return &kShortTable;
}

bool registerInkTestTypes(GyRuntimeContext* ctx) {
    // The input descriptor goes first because the other six name GY_TYPE_Input as their base.
    const void* descriptors[] = {&gy::kInputDescriptor,     &kInkDescriptor<float>,
                                 &kInkDescriptor<int32_t>,  &kInkDescriptor<int16_t>,
                                 &kUnitsDescriptor<float>,  &kUnitsDescriptor<int32_t>,
                                 &kUnitsDescriptor<int16_t>};
    // Stops at the first type that is refused; the ones before it are not taken back.
    for (const void* d : descriptors)
        if (!gy::registerType(ctx, d)) return false;
    return true;
}

// The type must already be registered in ctx, as the lookup result goes straight to createObject.
// A null from there comes back as null.
template <typename T> TestInk<T>* newTestInk(GyRuntimeContext* ctx) {
    return static_cast<TestInk<T>*>(gy::createObject(ctx, gy::getType(ctx, testInkType<T>())));
}
template <typename T> TestUnits<T>* newTestUnits(GyRuntimeContext* ctx) {
    return static_cast<TestUnits<T>*>(gy::createObject(ctx, gy::getType(ctx, testUnitsType<T>())));
}
// Adds a record with the given kind and no content, directly to the list; the container's state,
// including unitOpen, is not updated.
template <typename T> bool appendTestUnit(GyRuntimeContext* ctx, TestUnits<T>* ink, uint32_t kind) {
    gy::UnitList<T>& list = ink->units;
    // The count is widened before adding one, so the sum is not formed in a narrower type. An
    // empty list asks for 1 slot. On failure the count is unchanged, and list.units is indexed
    // only afterwards because growing can move the array.
    if (!gy::reserveItems(ctx, list.units, list.capacity, size_t(list.count) + 1)) return false;
    list.units[list.count] = gy::UnitRecord<T>{kind, {}};
    ++list.count;
    return true;
}

// The template bodies live in this source file, so other sources can link only to the element
// types instantiated here. A further type needs its own line for each function.
template const void* testInkTable<float>();
template const void* testInkTable<int32_t>();
template const void* testInkTable<int16_t>();
template TestInk<float>* newTestInk<float>(GyRuntimeContext*);
template TestInk<int32_t>* newTestInk<int32_t>(GyRuntimeContext*);
template TestInk<int16_t>* newTestInk<int16_t>(GyRuntimeContext*);
template TestUnits<float>* newTestUnits<float>(GyRuntimeContext*);
template TestUnits<int32_t>* newTestUnits<int32_t>(GyRuntimeContext*);
template TestUnits<int16_t>* newTestUnits<int16_t>(GyRuntimeContext*);
template bool appendTestUnit<float>(GyRuntimeContext*, TestUnits<float>*, uint32_t);
template bool appendTestUnit<int32_t>(GyRuntimeContext*, TestUnits<int32_t>*, uint32_t);
template bool appendTestUnit<int16_t>(GyRuntimeContext*, TestUnits<int16_t>*, uint32_t);

} // namespace gytest
