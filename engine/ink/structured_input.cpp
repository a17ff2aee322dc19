/*
 * Builds, reads back and replays ink that is divided into unit records, with one set of templates
 * instantiated for float, int32 and int16 coordinates. Calls that add labels, strokes, guides or
 * candidates go through ContentUnit, which uses the open last record or opens a default one. The
 * items land in that record's store, while guides, resolution and bounds gather in the geometry
 * shared by the whole input. The virtual table serves the other direction: siSendRange reports
 * what a range holds and then replays it into a target, moving the caller's start position so that
 * a later call can resume. The descriptors at the end tie the resulting tables to their classes.
 */
#include "engine/ink/structured_input.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/ink/coordinates.h"
#include "engine/ink/ink_format.h"
#include "engine/ink/ink_guides.h"
#include "engine/ink/ink_targets.h"
#include "engine/ink/stroke_replay.h"
#include "glyphora/gy_chunks.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"

namespace gy {

// structuredInit resets state through a StructuredInputBase pointer for each of these classes, so
// state has to sit at the same offset whatever T is.
static_assert(
    offsetof(StructuredInputObject<float>, state) == offsetof(StructuredInputBase, state) &&
    offsetof(StructuredInputObject<int32_t>, state) == offsetof(StructuredInputBase, state) &&
    offsetof(StructuredInputObject<int16_t>, state) == offsetof(StructuredInputBase, state));
// Four base slots and seven of its own make the 11, and clear to setUnitLabel make the 5. A slot
// added to either struct stops the build here.
static_assert(sizeof(GyStructuredInputVtable) == 11 * sizeof(void*) &&
              sizeof(GyStructuredInputTable) == 5 * sizeof(void*));

namespace {

template <typename T> using Structured = StructuredInputObject<T>;
template <typename T> Structured<T>* self(void* o) noexcept {
    return static_cast<Structured<T>*>(o);
}

// Left without a definition, so that using these templates with another coordinate type fails to
// compile where siType or siQuery asks for its ids.
template <typename T> struct Coordinate;
template <> struct Coordinate<float> {
    static constexpr int32_t kClass = GY_TYPE_FloatStructuredInput;
    static constexpr int32_t kInterface = GY_TYPE_FloatStructuredInputApi;
};
template <> struct Coordinate<int32_t> {
    static constexpr int32_t kClass = GY_TYPE_IntStructuredInput;
    static constexpr int32_t kInterface = GY_TYPE_IntStructuredInputApi;
};
template <> struct Coordinate<int16_t> {
    static constexpr int32_t kClass = GY_TYPE_ShortStructuredInput;
    static constexpr int32_t kInterface = GY_TYPE_ShortStructuredInputApi;
};

// Returns false in every case, so a caller can record the error and leave in one return statement.
bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

int32_t atLeastZero(int32_t v) noexcept { return v > 0 ? v : 0; }

// ---- The unit machine ----

template <typename T>
bool beginUnitIn(GyRuntimeContext* ctx, Structured<T>* in, uint32_t kind) noexcept {
    UnitList<T>& list = in->units;
    // Checked before anything changes. siWriteRangeTo stores a record's index plus one in an
    // int16_t, so the count must not grow freely.
    if (list.count >= GY_INK_MAX_ITEMS) return fail(ctx, GY_ERROR_LimitReached);
    // Room first: a failed growth leaves the open unit open.
    if (!reserveItems(ctx, list.units, list.capacity, size_t(list.count) + 1)) return false;
    // The new record closes the open unit, as ending it with its own kind would.
    list.units[list.count] = UnitRecord<T>{kind, {}};
    // A marker takes no content, so after one nothing is open. Begin a word, begin a group, add a
    // stroke: the word is closed by the marker, and the stroke opens a default unit as the third
    // record.
    in->state.unitOpen = isGroupMarker(kind) ? 0 : 1;
    ++list.count;
    return true;
}

// Ends a unit in one of two ways: ending a group appends a GroupEnd record, while ending any other
// kind adds nothing and only clears unitOpen.
template <typename T>
bool endUnitIn(GyRuntimeContext* ctx, Structured<T>* in, uint32_t kind) noexcept {
    const UnitList<T>& list = in->units;
    if (list.count == 0) return fail(ctx, GY_ERROR_UnmatchedEnd);
    if (kind == GY_UNIT_GroupBegin) {
        // The innermost group still open: the first begin, going back, not matched by an end.
        uint32_t depth = 1;
        // Depth counts the begins still to be found. For begin, begin, end it goes 1, 2 at the
        // end, 1 at the inner begin and 0 at the outer one, so the outer group is closed. For
        // begin, end it goes 1, 2, 1 and the loop runs out, which means that no group is open.
        for (uint32_t i = list.count; i-- > 0;) {
            uint32_t k = list.units[i].kind;
            if (k == GY_UNIT_GroupEnd) ++depth;
            else if (k == GY_UNIT_GroupBegin && --depth == 0)
                return beginUnitIn(ctx, in, GY_UNIT_GroupEnd);
        }
        return fail(ctx, GY_ERROR_UnmatchedEnd);
    }
    // Only the last record can be open, because adding a record closes the one before it. The
    // caller must therefore name the kind of the last record.
    if (list.units[list.count - 1].kind != kind) return fail(ctx, GY_ERROR_UnmatchedEnd);
    in->state.unitOpen = 0;
    return true;
}

// The unit that content goes into: the open one, or a default unit opened for it. A default
// unit opened here is taken back unless the content is kept, so a refused call leaves no empty
// unit behind.
template <typename T> class ContentUnit {
public:
    ContentUnit(GyRuntimeContext* ctx, Structured<T>* in) noexcept : ctx_(ctx), in_(in) {}
    // Runs on every way out of the calling function, which is why the refusals there can simply
    // return false.
    ~ContentUnit() {
        if (opened_ && !kept_) {
            // Holds no item, but a refused add may have given its store an item array.
            clearStrokeStore(ctx_, &record().store, false);
            // Lowered only after the store is cleared, since record() finds the record through the
            // count. A default unit is opened only when unitOpen was 0, so setting it to 0
            // restores the earlier state.
            --in_->units.count;
            in_->state.unitOpen = 0;
        }
    }
    // A copy would run the destructor twice and could take back a second record that belongs to
    // the input.
    ContentUnit(const ContentUnit&) = delete;
    ContentUnit& operator=(const ContentUnit&) = delete;

    // Must succeed before record() is used. With nothing open, the last record is a finished one,
    // or the list is empty and count - 1 wraps round.
    bool open() noexcept {
        if (in_->state.unitOpen) return true;
        if (!beginUnitIn(ctx_, in_, GY_UNIT_Default)) return false;
        opened_ = true;
        return true;
    }
    // Looked up anew on each call, because opening a unit can make the array grow and move.
    UnitRecord<T>& record() noexcept { return in_->units.units[in_->units.count - 1]; }
    // Returns true so that it can close a chain of && steps: it is reached only when every step
    // before it has succeeded.
    bool keep() noexcept {
        kept_ = true;
        return true;
    }

private:
    GyRuntimeContext* ctx_;
    Structured<T>* in_;
    bool opened_ = false;
    bool kept_ = false;
};

// The length test comes first because siSetUnitLabel lets a null text through when its length is
// 0, and memchr must not be given a null pointer.
bool holdsByte(const char* text, uint32_t length, char byte) noexcept {
    return length > 0 && std::memchr(text, byte, length) != nullptr;
}
// A result of 0 means a match, as with memcmp. The whole text has to be that one byte, whereas
// holdsByte looks for it anywhere.
bool isExactly(const GyWeightedCharacter& e, uint8_t byte) noexcept {
    return equalsOneByte(e.text, e.length, byte) == 0;
}

// ---- Implementation table ----

template <typename T> bool siClear(GyRuntimeContext* ctx, void* o, bool keepMemory) noexcept {
    // keepMemory applies to the record array alone; the stores inside the records are released
    // either way. The unit mode is left as it was, and with no records left siSetUnitMode accepts
    // a new one.
    Structured<T>* in = self<T>(o);
    clearUnitList(ctx, &in->units, keepMemory);
    in->state.unitOpen = 0;
    resetInputContent(&in->input);
    return true;
}

template <typename T> bool siSetUnitMode(GyRuntimeContext* ctx, void* o, uint32_t mode) noexcept {
    Structured<T>* in = self<T>(o);
    // The mode holds for the whole input, so it is fixed by the first record of any kind,
    // including a group marker or a default unit opened by a stroke.
    if (in->units.count != 0) return fail(ctx, GY_ERROR_InvalidState);
    in->state.unitMode = mode;
    // A separate flag, so that a mode of 0 that was set on purpose differs from no mode at all
    // when siWriteRangeTo decides whether to pass it on.
    in->state.unitModeSet = 1;
    return true;
}

template <typename T> bool siBeginUnit(GyRuntimeContext* ctx, void* o, uint32_t kind) noexcept {
    return beginUnitIn(ctx, self<T>(o), kind);
}
template <typename T> bool siEndUnit(GyRuntimeContext* ctx, void* o, uint32_t kind) noexcept {
    return endUnitIn(ctx, self<T>(o), kind);
}

template <typename T>
bool siSetUnitLabel(GyRuntimeContext* ctx, void* o, const char* text, uint32_t length) noexcept {
    if (!text && length != 0) return fail(ctx, GY_ERROR_InvalidPointer);
    // Opened before the text is checked, because the rules depend on the kind of the unit that
    // receives the label. A default unit has no such rules.
    ContentUnit<T> unit(ctx, self<T>(o));
    if (!unit.open()) return false;
    UnitRecord<T>& r = unit.record();
    switch (r.kind) {
    case GY_UNIT_Character:
        // A label in a character unit is limited to one cluster and has to be the first item.
        // siAddStrokeEx keeps the other half of the rule by refusing strokes after a label.
        if (countClusters(ctx, text, length) > 1) return fail(ctx, GY_ERROR_InvalidArgument);
        if (r.store.count != 0) return fail(ctx, GY_ERROR_InvalidState);
        break;
    case GY_UNIT_Word:
        // A blank or line break anywhere in the text is refused for a word. A line allows spaces
        // and refuses only the line break.
        if (holdsByte(text, length, ' ') || holdsByte(text, length, '\n'))
            return fail(ctx, GY_ERROR_InvalidArgument);
        break;
    case GY_UNIT_Line:
        if (holdsByte(text, length, '\n')) return fail(ctx, GY_ERROR_InvalidArgument);
        break;
    default: break;
    }
    return addLabelItem(ctx, &r.store, text, length) && unit.keep();
}

template <typename T> bool siSetResolution(GyRuntimeContext* ctx, void* o, T value) noexcept {
    bool admitted;
    // Zero stays out of the admitted range because siWriteRangeTo reads a resolution of 0 as not
    // set. A float NaN fails the comparison and is refused too, while 0.5 is valid for float
    // inputs.
    if constexpr (std::is_same_v<T, float>) admitted = value > 0;
    else admitted = value >= 1;
    if (!admitted) return fail(ctx, GY_ERROR_InvalidArgument);
    // Goes straight to the shared geometry, so unlike the guides it opens no unit and applies to
    // the records already there as well.
    self<T>(o)->input.geometry.resolution = widen(value);
    return true;
}

template <typename T>
bool siSetBoxGuide(GyRuntimeContext* ctx, void* o, T x, T y, T width, T height) noexcept {
    Structured<T>* in = self<T>(o);
    // The guide is recorded both in a unit's store and in the geometry, so a unit is needed first.
    // The chain below stops at the first failure, before keep(), and a unit opened here is then
    // taken back.
    ContentUnit<T> unit(ctx, in);
    return unit.open() &&
           setBoxGuide(ctx, &unit.record().store, &in->input.geometry, BoxGuideRule::Positive, x, y,
                       width, height) &&
           unit.keep();
}

// The line setters cannot refuse their values; only opening a unit for them can fail.
template <typename T, typename Set>
bool withLineUnit(GyRuntimeContext* ctx, void* o, Set set) noexcept {
    Structured<T>* in = self<T>(o);
    ContentUnit<T> unit(ctx, in);
    if (!unit.open()) return false;
    set(&unit.record().store, &in->input.geometry);
    // A guide counts as content: a default unit opened for it stays even when no stroke follows.
    return unit.keep();
}
// The lambdas of the line setters capture their arguments by reference, which holds because
// withLineUnit calls them before it returns.
template <typename T> bool siLine(GyRuntimeContext* ctx, void* o, T y) noexcept {
    return withLineUnit<T>(ctx, o,
                           [&](StrokeStore<T>* s, GyInputGeometry* g) { setLineGuide(s, g, y); });
}
template <typename T> bool siLineA(GyRuntimeContext* ctx, void* o, T y, T a) noexcept {
    return withLineUnit<T>(
        ctx, o, [&](StrokeStore<T>* s, GyInputGeometry* g) { setLineGuideA(s, g, y, a); });
}
template <typename T> bool siLineABC(GyRuntimeContext* ctx, void* o, T y, T a, T b, T c) noexcept {
    return withLineUnit<T>(
        ctx, o, [&](StrokeStore<T>* s, GyInputGeometry* g) { setLineGuideABC(s, g, y, a, b, c); });
}
template <typename T>
bool siLines(GyRuntimeContext* ctx, void* o, uint32_t count, T y, T pitch) noexcept {
    return withLineUnit<T>(ctx, o, [&](StrokeStore<T>* s, GyInputGeometry* g) {
        setLineGuides(s, g, count, y, pitch);
    });
}
template <typename T>
bool siLinesA(GyRuntimeContext* ctx, void* o, uint32_t count, T y, T pitch, T a) noexcept {
    return withLineUnit<T>(ctx, o, [&](StrokeStore<T>* s, GyInputGeometry* g) {
        setLineGuidesA(s, g, count, y, pitch, a);
    });
}
template <typename T>
bool siLinesABC(GyRuntimeContext* ctx, void* o, uint32_t count, T y, T pitch, T a, T b,
                T c) noexcept {
    return withLineUnit<T>(ctx, o, [&](StrokeStore<T>* s, GyInputGeometry* g) {
        setLineGuidesABC(s, g, count, y, pitch, a, b, c);
    });
}

template <typename T>
bool siAddStrokeEx(GyRuntimeContext* ctx, void* o, const void* xs, int32_t xStride, const void* ys,
                   int32_t yStride, uint32_t count, int32_t tag) noexcept {
    // Done before a unit is opened, so bad pointers, strides or counts touch nothing. The
    // coordinates arrive as void pointers, hence the element size.
    if (!checkStrokeArguments(ctx, xs, xStride, ys, yStride, count, sizeof(T))) return false;
    Structured<T>* in = self<T>(o);
    ContentUnit<T> unit(ctx, in);
    if (!unit.open()) return false;
    StrokeStore<T>& s = unit.record().store;
    // The count is tested first, so that items[0] is read only when there is one.
    if (unit.record().kind == GY_UNIT_Character && s.count != 0 &&
        s.items[0].kind == GY_INK_ITEM_Label)
        return fail(ctx, GY_ERROR_InvalidState);
    if (!addStrokeItem(ctx, &s, xs, xStride, ys, yStride, count, tag)) return false;
    // Reads the coordinates back from the stored item, where the caller's strides no longer
    // matter. It runs only after the item was added, so a refused stroke does not widen the
    // bounds.
    accumulateStroke(&in->input.geometry, static_cast<const T*>(s.items[s.count - 1].data), count);
    return unit.keep();
}
template <typename T>
bool siAddStroke(GyRuntimeContext* ctx, void* o, const void* xs, int32_t xStride, const void* ys,
                 int32_t yStride, uint32_t count) noexcept {
    // The plain form is the tagged one with tag -1, so both keep the same checks and the same unit
    // handling.
    return siAddStrokeEx<T>(ctx, o, xs, xStride, ys, yStride, count, -1);
}

template <typename T>
bool siAddCandidates(GyRuntimeContext* ctx, void* o, const GyWeightedCharacter* entries,
                     uint32_t count, T x, T y, T width, T height) noexcept {
    if (count == 0) return fail(ctx, GY_ERROR_InvalidArgument);
    if (!entries) return fail(ctx, GY_ERROR_InvalidPointer);
    // Four zeros mean that there is no box. Otherwise both sizes must be positive: 0, 0, 10, 10 is
    // a box, while 5, 5, 0, 0 is refused.
    bool noBox = x == 0 && y == 0 && width == 0 && height == 0;
    // Written as a negated test so that a NaN width or height is refused as well.
    if (!noBox && !(width > 0 && height > 0)) return fail(ctx, GY_ERROR_InvalidArgument);
    Structured<T>* in = self<T>(o);
    ContentUnit<T> unit(ctx, in);
    if (!unit.open()) return false;
    UnitRecord<T>& r = unit.record();
    // In a character unit the candidates have to come first; a store that already holds an item
    // refuses them.
    if (r.kind == GY_UNIT_Character && r.store.count != 0) return fail(ctx, GY_ERROR_InvalidState);
    // The kind in the condition skips the loop for other units. Every entry is checked before any
    // is stored: with "a" and " " in a word, the second refuses the whole call and the first is
    // not added.
    for (uint32_t i = 0; i < count && (r.kind == GY_UNIT_Word || r.kind == GY_UNIT_Line); ++i) {
        bool refused =
            isExactly(entries[i], '\n') || (r.kind == GY_UNIT_Word && isExactly(entries[i], ' '));
        if (refused) return fail(ctx, GY_ERROR_InvalidArgument);
    }
    if (!addCandidatesItem(ctx, &r.store, entries, count, x, y, width, height)) return false;
    // Also for a box of zeros: the bounding box then reaches the origin.
    accumulatePoint(&in->input.geometry, widen(x), widen(y));
    // Two opposite corners are enough to cover the box: x 10 and width 20 contribute 10 and 30.
    accumulatePoint(&in->input.geometry, coordinateSum(x, width), coordinateSum(y, height));
    return unit.keep();
}

// ---- Virtual table: reading units back and sending them on ----

template <typename T> uint32_t siUnitCount(GyRuntimeContext*, void* o) noexcept {
    return self<T>(o)->units.count;
}
// The readers answer 0 for an index out of range and record no error, unlike siWriteUnitTo, which
// fails.
template <typename T> uint32_t siUnitKind(GyRuntimeContext*, void* o, uint32_t unit) noexcept {
    const UnitList<T>& list = self<T>(o)->units;
    return unit < list.count ? list.units[unit].kind : 0;
}
template <typename T> uint32_t siUnitItemCount(GyRuntimeContext*, void* o, uint32_t unit) noexcept {
    const UnitList<T>& list = self<T>(o)->units;
    return unit < list.count ? list.units[unit].store.count : 0;
}
template <typename T>
uint32_t siItemKind(GyRuntimeContext*, void* o, uint32_t unit, uint32_t item) noexcept {
    const UnitList<T>& list = self<T>(o)->units;
    // The unit index is tested first, because the item test already reads that record.
    if (unit >= list.count || item >= list.units[unit].store.count) return 0;
    return list.units[unit].store.items[item].kind;
}

template <typename T>
bool siWriteUnitTo(GyRuntimeContext* ctx, void* o, uint32_t unit, void* target) noexcept {
    Structured<T>* in = self<T>(o);
    if (unit >= in->units.count) return fail(ctx, GY_ERROR_IndexOutOfRange);
    // Replaying into the same input would add to the stores and records while they are being read.
    if (!checkDistinctTarget(ctx, o, target)) return false;
    int32_t id = 0;
    const void* table = findInkTarget(ctx, target, kFlatTargetOrder, 6, &id);
    if (!table) return fail(ctx, GY_ERROR_InvalidObjectType);
    // Items 0 to -1 stand for the whole store. Only the items are sent: no unit is begun or ended
    // in the target, so group markers, whose stores are empty, contribute no items.
    return replayItems(ctx, &in->units.units[unit].store, target, id, table, &in->input.geometry, 0,
                       -1);
}

uint32_t strokeFlagOf(uint32_t kind) noexcept {
    switch (kind) {
    case GY_UNIT_Character: return GY_INK_CONTENT_CharacterStrokes;
    case GY_UNIT_Word: return GY_INK_CONTENT_WordStrokes;
    case GY_UNIT_Line: return GY_INK_CONTENT_LineStrokes;
    case GY_UNIT_Text: return GY_INK_CONTENT_TextStrokes;
    default: return GY_INK_CONTENT_DefaultStrokes;
    }
}

// The range of records a start and an end position cover: from the start's unit (0 without a
// start), to the end's unit unless it is absent, -1 or past the last record.
struct UnitRange {
    // Both ends are inclusive, and signed so that an empty range can be written as 0 to -1.
    int32_t first, last;
};
UnitRange unitRange(uint32_t count, const GyInputCursor* start, const GyInputCursor* end) noexcept {
    int32_t n = int32_t(count);
    int32_t first = start ? atLeastZero(start->unit) : 0;
    // With 3 records, a start at unit 1 and no end give 1 to 2. A start at unit 3, where a
    // finished send leaves it, gives 3 to 2, and the loops do not run.
    int32_t last = !end || end->unit < 0 || end->unit >= n ? n - 1 : end->unit;
    return {first, last};
}

template <typename T>
bool siReportContentFlags(GyRuntimeContext* ctx, void* o, void* sink, const GyInputCursor* start,
                          const GyInputCursor* end) noexcept {
    const auto* report = sink ? static_cast<const GyInputContentSinkTable*>(
                                    queryInterface(ctx, sink, GY_TYPE_InputContentSink))
                              : nullptr;
    // Reporting is optional: a null sink, one without the interface or one with an empty slot
    // counts as success, so that siSendRange still goes on to write.
    if (!report || !report->contentFlags) return true;
    const UnitList<T>& list = self<T>(o)->units;
    UnitRange range = unitRange(list.count, start, end);
    uint32_t flags = 0;
    for (int32_t i = range.first; i <= range.last; ++i) {
        const UnitRecord<T>& r = list.units[i];
        // Only the begin marker reports a group, so a range that starts inside one and covers just
        // its end does not.
        if (r.kind == GY_UNIT_GroupBegin) {
            flags |= GY_INK_CONTENT_Group;
            continue;
        }
        if (!isContentUnit(r.kind)) continue;
        // The item limits apply only at the edges. From unit 1 item 2 to unit 3 item 0, unit 1
        // counts from item 2, unit 2 in full and unit 3 with its first item alone.
        auto firstItem = int16_t(start && i == range.first ? atLeastZero(start->item) : 0);
        auto lastItem = int16_t(end && i == range.last && end->item >= 0 ? end->item : -1);
        uint32_t unitFlags = 0;
        itemContentFlags(&r.store, firstItem, lastItem, &unitFlags);
        flags |= unitFlags;
        // The flag for the unit's kind is added only when the covered items include strokes, so a
        // word that holds just a label does not report word strokes.
        if (unitFlags & GY_INK_CONTENT_Strokes) flags |= strokeFlagOf(r.kind);
    }
    return report->contentFlags(ctx, sink, flags);
}

// Sends the range record by record. The start position moves only once a record has been dealt
// with, so after a failure it still rests on the record that failed, and finished ones are not
// sent again.
template <typename T>
bool siWriteRangeTo(GyRuntimeContext* ctx, void* o, void* target, GyInputCursor* start,
                    const GyInputCursor* end) noexcept {
    Structured<T>* in = self<T>(o);
    if (!checkDistinctTarget(ctx, o, target)) return false;
    int32_t id = 0;
    const void* table = findInkTarget(ctx, target, kStructuredTargetOrder, 3, &id);
    if (!table) return fail(ctx, GY_ERROR_InvalidObjectType);
    const auto* units = static_cast<const GyStructuredInputTable*>(table);
    const GyInputGeometry& g = in->input.geometry;
    // A copy, because the loop overwrites *start while the first record still needs the item and
    // the begun mark it came with.
    const GyInputCursor from = start ? *start : GyInputCursor{0, 0, 0};

    // Resolution and mode go out once, at the very start. An open empty first unit leaves the
    // position at 0, 0, 1, which does not pass this test again.
    if (from.unit == 0 && from.item == 0 && from.reserved == 0) {
        if (g.resolution != 0 && !sendResolution(ctx, target, id, table, g.resolution * g.scale))
            return false;
        // Has to come before the first unit is begun: a target that is itself one of these inputs
        // refuses a mode once it has records. An empty slot is skipped rather than treated as a
        // failure.
        if (in->state.unitModeSet && units->setUnitMode &&
            !units->setUnitMode(ctx, target, in->state.unitMode))
            return false;
    }
    const int32_t count = int32_t(in->units.count);
    UnitRange range = unitRange(in->units.count, start, end);
    for (int32_t i = range.first; i <= range.last; ++i) {
        const UnitRecord<T>& r = in->units.units[i];
        const GyInputCursor next{int16_t(i + 1), 0, 0};
        if (r.kind == GY_UNIT_GroupBegin) {
            if (units->beginUnit && !units->beginUnit(ctx, target, GY_UNIT_GroupBegin))
                return false;
        } else if (r.kind == GY_UNIT_GroupEnd) {
            // Ending a group by its begin kind closes the target's innermost group.
            if (units->endUnit && !units->endUnit(ctx, target, GY_UNIT_GroupBegin)) return false;
        } else if (isContentUnit(r.kind)) {
            // Only the first record of the range can be one that an earlier call left half sent;
            // those after it start at item 0 and are begun here.
            bool continued = i == range.first;
            int32_t firstItem = continued ? atLeastZero(from.item) : 0;
            bool begun = continued && from.reserved != 0;
            int32_t lastItem = end && i == range.last && end->item >= 0 ? end->item : -1;
            int32_t items = int32_t(r.store.count);
            // A position inside a unit shows in two ways: an item above 0, or the third field for
            // a unit begun with nothing sent yet. Either one prevents a second begin.
            if (firstItem == 0 && !begun && units->beginUnit &&
                !units->beginUnit(ctx, target, r.kind))
                return false;
            if (!replayItems(ctx, &r.store, target, id, table, &g, int16_t(firstItem),
                             int16_t(lastItem)))
                return false;
            // One past the last item sent. With 5 items, a last item of 2 gives 3 and leaves the
            // unit cut short, while -1 or 9 gives 5.
            int32_t sentEnd = lastItem < 0 || lastItem >= items ? items : lastItem + 1;
            // A unit still open here, or one the range cut short, stays open in the target, and
            // the position rests inside it as begun.
            if ((in->state.unitOpen && i == count - 1) || sentEnd < items) {
                // An open unit 2 with 4 items leaves 2, 4, 1. After two more strokes the next call
                // sends items 4 and 5 into the same unit, without beginning it again.
                if (start) *start = GyInputCursor{int16_t(i), int16_t(sentEnd), 1};
                continue;
            }
            // Also reached for a unit that an earlier call left open and that has been ended
            // since: its remaining items go out first, then its end.
            if (units->endUnit && !units->endUnit(ctx, target, r.kind)) return false;
        }
        // Finished records, other kinds included, leave the position on the next record.
        if (start) *start = next;
    }
    return true;
}

template <typename T>
bool siSendRange(GyRuntimeContext* ctx, void* o, void* target, GyInputCursor* start,
                 const GyInputCursor* end) noexcept {
    // The flags must be worked out first, since writing moves *start and the range would no longer
    // be the same. The target doubles as the sink.
    return siReportContentFlags<T>(ctx, o, target, start, end) &&
           siWriteRangeTo<T>(ctx, o, target, start, end);
}

// ---- Lifecycle, serialization, tables ----

bool structuredInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!inputInit(ctx, o)) return false;
    static_cast<StructuredInputBase*>(o)->state = {};
    return true;
}
template <typename T> bool siInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!structuredInit(ctx, o)) return false;
    self<T>(o)->units = {};
    return true;
}
// Takes down in the reverse order of siInit: the records first, then the part that belongs to
// Input.
template <typename T> void siDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    clearUnitList(ctx, &self<T>(o)->units, false);
    inputDestroy(ctx, o);
}
template <typename T> GyType* siType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, Coordinate<T>::kClass);
}

template <typename T>
bool siLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* reader, uint16_t version) noexcept {
    Structured<T>* in = self<T>(o);
    // Fills state, records and geometry, the same three parts in the same order as siStore writes
    // them, so a change to one side needs the other.
    return readStructuredInkPayload(ctx, reader->current, version, &in->state, &in->units,
                                    &in->input.geometry);
}
template <typename T>
bool siStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* writer) noexcept {
    Structured<T>* in = self<T>(o);
    return writeStructuredInkPayload(ctx, writer->current, &in->state, &in->units,
                                     &in->input.geometry);
}
// One format version covers all three coordinate types.
uint32_t inkFormatVersion(GyRuntimeContext*, void*) noexcept { return GY_INK_FORMAT_VERSION; }

template <typename T>
const GySerializableApi kSerializable{
    .load = siLoad<T>, .formatVersion = inkFormatVersion, .store = siStore<T>};

// Designated initializers must follow the order in which the members are declared, so a new slot
// has to be added here at its declared place.
#define GY_STRUCTURED_TABLE(T)                                                                     \
    .clear = siClear<T>, .setUnitMode = siSetUnitMode<T>, .beginUnit = siBeginUnit<T>,             \
    .endUnit = siEndUnit<T>, .setUnitLabel = siSetUnitLabel<T>,                                    \
    .setResolution = siSetResolution<T>, .setBoxGuide = siSetBoxGuide<T>,                          \
    .setLineGuide = siLine<T>, .setLineGuideA = siLineA<T>, .setLineGuideABC = siLineABC<T>,       \
    .setLineGuides = siLines<T>, .setLineGuidesA = siLinesA<T>, .setLineGuidesABC = siLinesABC<T>, \
    .addStroke = siAddStroke<T>, .addStrokeEx = siAddStrokeEx<T>,                                  \
    .addCandidates = siAddCandidates<T>
// The float table's reservation slot stays empty: this input needs no room made in advance.
const GyFloatStructuredInputTable kFloatTable{GY_STRUCTURED_TABLE(float), .reserve = nullptr};
const GyIntStructuredInputTable kIntTable{GY_STRUCTURED_TABLE(int32_t)};
const GyShortStructuredInputTable kShortTable{GY_STRUCTURED_TABLE(int16_t)};
#undef GY_STRUCTURED_TABLE

template <typename T> const void* tableOf() noexcept {
    if constexpr (std::is_same_v<T, float>) return &kFloatTable;
    else if constexpr (std::is_same_v<T, int32_t>) return &kIntTable;
    else return &kShortTable;
}

template <typename T> const void* siQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    if (interfaceId == GY_TYPE_Serializable) return &kSerializable<T>;
    // The general ids and the typed one get the same pointer, so each typed table has to begin
    // with the slots that a caller of the general interface expects. An id for another coordinate
    // type gets null.
    if (interfaceId == GY_TYPE_InputApi || interfaceId == GY_TYPE_StructuredInputApi ||
        interfaceId == Coordinate<T>::kInterface)
        return tableOf<T>();
    return nullptr;
}

template <typename T>
const GyStructuredInputVtable kVtable{
    .base = {.destroy = siDestroy<T>,
             .getType = siType<T>,
             .updateTransform = inputUpdateTransform,
             .sendRange = siSendRange<T>},
    .unitCount = siUnitCount<T>,
    .unitKind = siUnitKind<T>,
    .unitItemCount = siUnitItemCount<T>,
    .itemKind = siItemKind<T>,
    .writeUnitTo = siWriteUnitTo<T>,
    .reportContentFlags = siReportContentFlags<T>,
    .writeRangeTo = siWriteRangeTo<T>,
};
template <typename T>
const GyClassLifecycle kLifecycle{.init = siInit<T>, .copyInit = nullptr, .initWithArgs = nullptr};
template <typename T>
const GyClassInfo kInfo{
    .instanceSize = instanceSize<Structured<T>>,
    .vtable = &kVtable<T>,
    .lifecycle = &kLifecycle<T>,
    .queryInterface = {.plain = siQuery<T>},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

// ---- The abstract class 107 ----

// 107 declares InputApi and StructuredInputApi for its classes. The table it answers with is
// never the one a concrete input uses; called anyway, it refuses instead of faulting.
bool declaredClear(GyRuntimeContext* ctx, void*, bool) noexcept {
    return fail(ctx, GY_ERROR_NotImplemented);
}
bool declaredWord(GyRuntimeContext* ctx, void*, uint32_t) noexcept {
    return fail(ctx, GY_ERROR_NotImplemented);
}
bool declaredLabel(GyRuntimeContext* ctx, void*, const char*, uint32_t) noexcept {
    return fail(ctx, GY_ERROR_NotImplemented);
}
const GyStructuredInputTable kDeclaredTable{.clear = declaredClear,
                                            .setUnitMode = declaredWord,
                                            .beginUnit = declaredWord,
                                            .endUnit = declaredWord,
                                            .setUnitLabel = declaredLabel};
const void* structuredQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_InputApi || interfaceId == GY_TYPE_StructuredInputApi
               ? &kDeclaredTable
               : nullptr;
}
// Needs no unit cleanup, as this class has no unit list. The two empty slots are filled in kVtable
// for the concrete classes.
const GyInputVtable kStructuredVtable{.destroy = inputDestroy,
                                      .getType = typeOf<GY_TYPE_StructuredInput>,
                                      .updateTransform = nullptr,
                                      .sendRange = nullptr};
const GyClassLifecycle kStructuredLifecycle{
    .init = structuredInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kStructuredInfo{
    .instanceSize = instanceSize<StructuredInputBase>,
    .vtable = &kStructuredVtable,
    .lifecycle = &kStructuredLifecycle,
    .queryInterface = {.plain = structuredQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isStructuredInput(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = getType(ctx, GY_TYPE_StructuredInput);
    // A null object or a type that could not be obtained answers false, before isInstance is
    // called.
    return object && type && isInstance(ctx, object, type);
}

// The three concrete descriptors name this class as their base, which is what lets
// isStructuredInput recognise any of them.
const GyTypeDescriptorLong kStructuredInputDescriptor = abstractClass({
    .id = GY_TYPE_StructuredInput,
    .base = GY_TYPE_Input,
    .info = &kStructuredInfo,
});
const GyTypeDescriptorLong kFloatStructuredInputDescriptor = concreteClass({
    .id = GY_TYPE_FloatStructuredInput,
    .base = GY_TYPE_StructuredInput,
    .info = &kInfo<float>,
});
const GyTypeDescriptorLong kIntStructuredInputDescriptor = concreteClass({
    .id = GY_TYPE_IntStructuredInput,
    .base = GY_TYPE_StructuredInput,
    .info = &kInfo<int32_t>,
});
const GyTypeDescriptorLong kShortStructuredInputDescriptor = concreteClass({
    .id = GY_TYPE_ShortStructuredInput,
    .base = GY_TYPE_StructuredInput,
    .info = &kInfo<int16_t>,
});

} // namespace gy
