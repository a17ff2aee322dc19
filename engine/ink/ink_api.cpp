/*
 * Carries calls made through the public ink tables over to the implementation table of the object
 * they name. A dispatcher goes through withTable, or through onList for weighted character lists,
 * which opens the engine frame, pins the object and runs a lambda; the lambda checks the
 * arguments, pins a second object where the call names one, and makes the forwarding call. Nothing
 * is kept between calls: state lives in the objects, and a refusal is an error code on the context
 * plus the failure value. The order of the checks therefore decides which code a client sees. The
 * constant tables and descriptors at the end bind these functions to interface ids.
 */
#include "engine/ink/ink_api.h"

#include <cstring>

#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "engine/ink/weighted_character_list.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"

namespace gy {

namespace {

// Answers false so that a refusal fits in one return expression, or on the right of an || as in
// offered.
bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

// Runs op(ctx, object, table) on the object named by the handle with its implementation table
// of interfaceId, or answers failure: a bad engine or handle leaves the frame's code, an object
// without that table NotImplemented.
template <typename Table, typename R, typename Op>
R withTable(gyHandle engine, gyHandle object, int32_t interfaceId, R failure, Op op) noexcept {
    // The frame is declared before the pin because locals are destroyed in reverse order: the
    // object is let go while the engine frame is still open.
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return failure;
    PinnedObject pinned(ctx, object);
    if (!pinned.get()) return failure;
    // The cast is unchecked, so the Table argument and interfaceId must name the same interface at
    // the place of call; the compiler cannot notice a mismatch.
    const auto* table = static_cast<const Table*>(queryInterface(ctx, pinned.get(), interfaceId));
    if (!table) {
        setError(ctx, GY_ERROR_NotImplemented);
        return failure;
    }
    // The object stays pinned until op has returned. R is deduced from the failure value, so op
    // has to return something that converts to that type.
    return op(ctx, pinned.get(), table);
}

// A slot the object's table leaves empty is an operation it does not offer.
template <typename Fn> bool offered(GyRuntimeContext* ctx, Fn* slot) noexcept {
    // Callers join this to the slot's call with && or return early on false, which is what keeps
    // an empty slot from being called.
    return slot || fail(ctx, GY_ERROR_NotImplemented);
}

// A client text converted to UTF-8 in normal form C, freed with the object. An empty result is
// InvalidArgument; the charset and the record fail as the client-text conversion says.
class Utf8Text {
public:
    // Keeps the context pointer for the destructor, so the object must stay a local inside the
    // dispatcher's frame.
    explicit Utf8Text(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    // Runs after a failed convert too. As bytes_ starts out zeroed, it is an empty buffer that is
    // handed over when convert stopped at the codec lookup.
    ~Utf8Text() { freeByteBuffer(ctx_, &bytes_); }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;

    // Call this before data and length. A missing UTF-8 codec is InvalidState and not
    // InvalidArgument, since the client's text is not at fault.
    bool convert(gyHandle charset, const GyClientText* text) noexcept {
        const GyCharsetCodec* utf8 = codecById(ctx_, GY_CODEC_Utf8);
        if (!utf8) return fail(ctx_, GY_ERROR_InvalidState);
        return clientTextToBytes(ctx_, handleValue(charset), text, &bytes_, utf8,
                                 GY_CLIENT_TEXT_NFC);
    }
    // The bytes belong to this object and go with it. Pass length along with them: it counts
    // bytes, not characters, so a single é in normal form C has length 2.
    const char* data() const noexcept { return reinterpret_cast<const char*>(bytes_.data); }
    uint32_t length() const noexcept { return bytes_.length; }

private:
    GyRuntimeContext* ctx_;
    GyByteBuffer bytes_{};
};

// ---- InputApi (154): every clear ----

bool apiClear(gyHandle engine, gyHandle input, bool keepMemory) noexcept {
    // Asks for the InputApi table whichever public table the call came through, which lets one
    // function fill the clear slot of four tables. An object reached as a structured input or a
    // consumer must therefore answer to InputApi as well to be cleared.
    return withTable<GyInputTable>(engine, input, GY_TYPE_InputApi, false,
                                   [&](GyRuntimeContext* ctx, void* o, const GyInputTable* t) {
                                       return offered(ctx, t->clear) &&
                                              t->clear(ctx, o, keepMemory);
                                   });
}

// ---- StructuredInputApi (159) ----

bool isPublicUnitKind(uint32_t kind) noexcept {
    // A range test, so it relies on the public kinds having consecutive values from
    // GY_UNIT_Character to GY_UNIT_Text, both ends included.
    return kind >= GY_UNIT_Character && kind <= GY_UNIT_Text;
}

// GY_UNIT_MODE_COUNT is the first value refused. The mode is tested before the slot, so a bad mode
// is InvalidArgument even on an object that has no setUnitMode.
bool apiSetUnitMode(gyHandle engine, gyHandle input, uint32_t mode) noexcept {
    return withTable<GyStructuredInputTable>(
        engine, input, GY_TYPE_StructuredInputApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyStructuredInputTable* t) {
            if (mode >= GY_UNIT_MODE_COUNT) return fail(ctx, GY_ERROR_InvalidArgument);
            return offered(ctx, t->setUnitMode) && t->setUnitMode(ctx, o, mode);
        });
}
// Whether a unit may begin now is for the object to decide; this layer checks the kind and
// remembers nothing about open units.
bool apiBeginUnit(gyHandle engine, gyHandle input, uint32_t kind) noexcept {
    return withTable<GyStructuredInputTable>(
        engine, input, GY_TYPE_StructuredInputApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyStructuredInputTable* t) {
            if (!isPublicUnitKind(kind)) return fail(ctx, GY_ERROR_InvalidArgument);
            return offered(ctx, t->beginUnit) && t->beginUnit(ctx, o, kind);
        });
}
// Takes the same kinds as apiBeginUnit. Matching the kind to the unit that is open is left to the
// object's table.
bool apiEndUnit(gyHandle engine, gyHandle input, uint32_t kind) noexcept {
    return withTable<GyStructuredInputTable>(
        engine, input, GY_TYPE_StructuredInputApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyStructuredInputTable* t) {
            if (!isPublicUnitKind(kind)) return fail(ctx, GY_ERROR_InvalidArgument);
            return offered(ctx, t->endUnit) && t->endUnit(ctx, o, kind);
        });
}
bool apiSetUnitLabel(gyHandle engine, gyHandle input, gyHandle charset,
                     const GyClientText* text) noexcept {
    return withTable<GyStructuredInputTable>(
        engine, input, GY_TYPE_StructuredInputApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyStructuredInputTable* t) {
            // Tested before the conversion, so an object without labels answers NotImplemented
            // whatever the charset or text is like.
            if (!offered(ctx, t->setUnitLabel)) return false;
            // The label is freed when the lambda returns, after the table's call. An
            // implementation that keeps the text has to copy it during that call.
            Utf8Text label(ctx);
            return label.convert(charset, text) &&
                   t->setUnitLabel(ctx, o, label.data(), label.length());
        });
}

// ---- FloatStructuredInputApi (160) ----

using FloatTable = GyFloatStructuredInputTable;

// Ties the table type, the interface id and the failure value together in one place, so the float
// dispatchers below cannot pair them wrongly.
template <typename Op> bool onFloat(gyHandle engine, gyHandle input, Op op) noexcept {
    return withTable<FloatTable>(engine, input, GY_TYPE_FloatStructuredInputApi, false, op);
}

// The resolution is forwarded as the client gave it. The same goes for the numbers of
// apiSetBoxGuide and apiSetLineGuide; the guide setters after those test theirs first.
bool apiSetResolution(gyHandle engine, gyHandle input, float resolution) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        return offered(ctx, t->setResolution) && t->setResolution(ctx, o, resolution);
    });
}
bool apiSetBoxGuide(gyHandle engine, gyHandle input, float x, float y, float width,
                    float height) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        return offered(ctx, t->setBoxGuide) && t->setBoxGuide(ctx, o, x, y, width, height);
    });
}
bool apiSetLineGuide(gyHandle engine, gyHandle input, float y) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        return offered(ctx, t->setLineGuide) && t->setLineGuide(ctx, o, y);
    });
}
bool apiSetLineGuideA(gyHandle engine, gyHandle input, float y, float a) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas a
        // test for a <= 0 would let NaN pass.
        if (!(a > 0)) return fail(ctx, GY_ERROR_InvalidArgument);
        return offered(ctx, t->setLineGuideA) && t->setLineGuideA(ctx, o, y, a);
    });
}
bool apiSetLineGuideABC(gyHandle engine, gyHandle input, float y, float a, float b,
                        float c) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        // a must be strictly less than b: a = 10, b = 20, c = 5 passes, a = b = 10 does not. c is
        // only required to be positive, and NaN in any of the three fails the whole test.
        if (!(a > 0 && b > 0 && c > 0 && a < b)) return fail(ctx, GY_ERROR_InvalidArgument);
        return offered(ctx, t->setLineGuideABC) && t->setLineGuideABC(ctx, o, y, a, b, c);
    });
}
bool apiSetLineGuides(gyHandle engine, gyHandle input, uint32_t count, float y,
                      float pitch) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        // A count of 0 or 1 is refused here; a single line has its own setter, apiSetLineGuide.
        if (!(count > 1 && pitch > 0)) return fail(ctx, GY_ERROR_InvalidArgument);
        return offered(ctx, t->setLineGuides) && t->setLineGuides(ctx, o, count, y, pitch);
    });
}
bool apiSetLineGuidesA(gyHandle engine, gyHandle input, uint32_t count, float y, float pitch,
                       float a) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        // a must stay strictly below the pitch: with a pitch of 50, a = 49 passes and a = 50 is
        // refused.
        if (!(count > 1 && pitch > 0 && a > 0 && a < pitch))
            return fail(ctx, GY_ERROR_InvalidArgument);
        return offered(ctx, t->setLineGuidesA) && t->setLineGuidesA(ctx, o, count, y, pitch, a);
    });
}
bool apiSetLineGuidesABC(gyHandle engine, gyHandle input, uint32_t count, float y, float pitch,
                         float a, float b, float c) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        // b + c in single precision, as the client gave them.
        float bc = b + c;
        // The sum may equal the pitch but not pass it. With pitch 100, a 30 and b 60, c = 40 gives
        // 100 and is taken, while c = 41 gives 101 and is refused. The count and the order of a
        // and b are held to the same rules as in the setters above.
        if (!(count > 1 && pitch > 0 && a > 0 && b > 0 && c > 0 && a < pitch && a < b &&
              bc <= pitch))
            return fail(ctx, GY_ERROR_InvalidArgument);
        return offered(ctx, t->setLineGuidesABC) &&
               t->setLineGuidesABC(ctx, o, count, y, pitch, a, b, c);
    });
}
// Two base pointers with a stride each let a client hand over interleaved points or two separate
// arrays. Both go to the table untouched; no coordinate is read here.
bool apiAddStroke(gyHandle engine, gyHandle input, const void* xs, int32_t xStride, const void* ys,
                  int32_t yStride, uint32_t count) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        if (!offered(ctx, t->addStroke)) return false;
        // The limit itself is still allowed: the first count refused is GY_INK_MAX_STROKE_POINTS +
        // 1.
        if (count > GY_INK_MAX_STROKE_POINTS) return fail(ctx, GY_ERROR_LimitReached);
        return t->addStroke(ctx, o, xs, xStride, ys, yStride, count);
    });
}
bool apiAddStrokeEx(gyHandle engine, gyHandle input, const void* xs, int32_t xStride,
                    const void* ys, int32_t yStride, uint32_t count, int32_t tag) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        if (!offered(ctx, t->addStrokeEx)) return false;
        if (count > GY_INK_MAX_STROKE_POINTS) return fail(ctx, GY_ERROR_LimitReached);
        // Client tags start at 0. A negative tag is refused because -1 is what readStrokeStore
        // gives items whose tag is not stored. This test follows the count test, so a call wrong
        // in both answers LimitReached.
        if (tag < 0) return fail(ctx, GY_ERROR_InvalidArgument);
        return t->addStrokeEx(ctx, o, xs, xStride, ys, yStride, count, tag);
    });
}
bool apiAddCandidates(gyHandle engine, gyHandle input, gyHandle list, float x, float y, float width,
                      float height) noexcept {
    return onFloat(engine, input, [&](GyRuntimeContext* ctx, void* o, const FloatTable* t) {
        if (!offered(ctx, t->addCandidates)) return false;
        // A second pin, for the list, released before the input's own pin. Both objects are held
        // while the table copies or reads the entries.
        PinnedObject candidates(ctx, list);
        if (!candidates.get()) return false;
        // Must precede the cast below, which does no checking of its own.
        if (!isWeightedCharacterList(ctx, candidates.get()))
            return fail(ctx, GY_ERROR_InvalidObjectType);
        // A reference into the pinned list, not a copy: the entries and their texts remain the
        // list's property, and the receiver is handed only a view of them.
        const WeightedCharacterArray& a =
            static_cast<WeightedCharacterListObject*>(candidates.get())->entries;
        return t->addCandidates(ctx, o, a.entries, a.count, x, y, width, height);
    });
}

// ---- InputConsumerApi (163) ----

bool apiAttach(gyHandle engine, gyHandle consumer, gyHandle input) noexcept {
    return withTable<GyInputConsumerTable>(
        engine, consumer, GY_TYPE_InputConsumerApi, false,
        [&](GyRuntimeContext* ctx, void* o, const GyInputConsumerTable* t) {
            if (!offered(ctx, t->attach)) return false;
            // A null handle is a valid argument here and reaches the table as a null object,
            // skipping the pin and the type test that a real input goes through.
            if (!input) return t->attach(ctx, o, nullptr);
            PinnedObject attached(ctx, input);
            if (!attached.get()) return false;
            // The answer serves as a yes or no; the object itself is handed on, not this table.
            // The code is InvalidObjectType because the argument is wrong, while a consumer
            // lacking its own table gives NotImplemented.
            if (!queryInterface(ctx, attached.get(), GY_TYPE_InputApi))
                return fail(ctx, GY_ERROR_InvalidObjectType);
            // The pin on the input ends with this call, so a lasting attachment cannot rest on it.
            return t->attach(ctx, o, attached.get());
        });
}
// Has three outcomes: a handle, null for nothing attached, and GY_INK_HANDLE_FAILED for an error.
// Callers have to tell the last two apart.
gyHandle apiAttachedInput(gyHandle engine, gyHandle consumer) noexcept {
    return withTable<GyInputConsumerTable>(
        engine, consumer, GY_TYPE_InputConsumerApi, GY_INK_HANDLE_FAILED,
        [&](GyRuntimeContext* ctx, void* o, const GyInputConsumerTable* t) {
            if (!offered(ctx, t->attachedInput)) return GY_INK_HANDLE_FAILED;
            void* attached = t->attachedInput(ctx, o);
            // Spelled as a typed null because a lambda without a declared return type needs the
            // same type in all its returns.
            if (!attached) return gyHandle{nullptr};
            GyHandleValue h = makeHandle(ctx, attached, GY_HANDLE_Public);
            // A zero handle value means that making the handle failed. Passing it on as null would
            // read as nothing attached.
            return h ? publicHandle(h) : GY_INK_HANDLE_FAILED;
        });
}

// ---- WeightedCharacterListApi (166): recognised by type ----

template <typename Op> bool onList(gyHandle engine, gyHandle list, Op op) noexcept {
    // Follows the steps of withTable, but a list is known by its type and has no table to pass to
    // op. The wrong type is NotImplemented here, as the list is the object being called; in
    // apiAddCandidates, where it is an argument, it is InvalidObjectType.
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, list);
    if (!pinned.get()) return false;
    if (!isWeightedCharacterList(ctx, pinned.get())) return fail(ctx, GY_ERROR_NotImplemented);
    return op(ctx, pinned.get());
}

bool apiListClear(gyHandle engine, gyHandle list) noexcept {
    return onList(engine, list, [](GyRuntimeContext* ctx, void* o) {
        // Nothing is taken back from the clear, so the call succeeds once the list has been
        // recognised.
        clearWeightedCharacterList(ctx, o);
        return true;
    });
}
bool apiListAdd(gyHandle engine, gyHandle list, gyHandle charset, const GyClientText* text,
                float weight) noexcept {
    return onList(engine, list, [&](GyRuntimeContext* ctx, void* o) {
        // Both ends are allowed: 0 and 1 pass, 1.5 does not. The negated form refuses NaN as well.
        if (!(weight >= 0.0f && weight <= 1.0f)) return fail(ctx, GY_ERROR_InvalidArgument);
        Utf8Text converted(ctx);
        if (!converted.convert(charset, text)) return false;
        // The list keeps a block of exactly the text's bytes.
        auto* copy = static_cast<char*>(contextAlloc(ctx, converted.length(), 1));
        // A null here is an allocation failure and not an empty text, because convert has already
        // refused a result of length 0.
        if (!copy) return false;
        std::memcpy(copy, converted.data(), converted.length());
        // The copy has no terminator; the length stored beside it is what bounds the text.
        GyWeightedCharacter entry{copy, converted.length(), weight};
        // Success hands the block to the list, so it is freed here only when the list did not take
        // it. The entry record is a local, and the list must have its own copy of it by the time
        // this returns.
        if (addWeightedCharacter(ctx, o, &entry)) return true;
        contextFree(ctx, copy);
        return false;
    });
}

// ---- StoredInputApi (165) ----

template <typename R, typename Op>
R onStored(gyHandle engine, gyHandle stored, R failure, Op op) noexcept {
    // The failure value is a parameter because the callers differ: the counts answer -1, the copy
    // and the reads answer false.
    return withTable<GyStoredInputTable>(engine, stored, GY_TYPE_StoredInputApi, failure, op);
}

bool apiCopyInkTo(gyHandle engine, gyHandle stored, gyHandle input) noexcept {
    return onStored(engine, stored, false,
                    [&](GyRuntimeContext* ctx, void* o, const GyStoredInputTable* t) {
                        if (!offered(ctx, t->copyInkTo)) return false;
                        // The stored ink is the source and this object the receiver. Both are
                        // pinned, and the receiver needs an InputApi table, as in apiAttach.
                        PinnedObject target(ctx, input);
                        if (!target.get()) return false;
                        if (!queryInterface(ctx, target.get(), GY_TYPE_InputApi))
                            return fail(ctx, GY_ERROR_InvalidObjectType);
                        return t->copyInkTo(ctx, o, target.get());
                    });
}
int32_t apiStrokeCount(gyHandle engine, gyHandle stored) noexcept {
    // -1 marks failure, since 0 is a valid answer for an object without strokes.
    return onStored(engine, stored, int32_t{-1},
                    [](GyRuntimeContext* ctx, void* o, const GyStoredInputTable* t) {
                        return offered(ctx, t->strokeCount) ? t->strokeCount(ctx, o) : -1;
                    });
}

// Stroke `stroke` exists: 0 <= stroke < strokeCount, else IndexOutOfRange.
bool strokeExists(GyRuntimeContext* ctx, void* o, const GyStoredInputTable* t,
                  int32_t stroke) noexcept {
    // Both slots are tested because the callers go on to call strokePointCount without a test of
    // their own.
    if (!offered(ctx, t->strokeCount) || !offered(ctx, t->strokePointCount)) return false;
    // With 3 strokes, 0 to 2 pass. Should strokeCount answer a negative number, no index passes.
    if (stroke < 0 || stroke >= t->strokeCount(ctx, o)) return fail(ctx, GY_ERROR_IndexOutOfRange);
    return true;
}

int32_t apiStrokePointCount(gyHandle engine, gyHandle stored, int32_t stroke) noexcept {
    return onStored(engine, stored, int32_t{-1},
                    [&](GyRuntimeContext* ctx, void* o, const GyStoredInputTable* t) {
                        if (!strokeExists(ctx, o, t, stroke)) return -1;
                        return t->strokePointCount(ctx, o, stroke);
                    });
}

// Y selects the coordinate at compile time, so one body yields the two functions that fill
// readStrokeX and readStrokeY.
template <bool Y>
bool apiReadStroke(gyHandle engine, gyHandle stored, int32_t stroke, int32_t first, int32_t count,
                   float* out) noexcept {
    return onStored(engine, stored, false,
                    [&](GyRuntimeContext* ctx, void* o, const GyStoredInputTable* t) {
                        auto read = Y ? t->readStrokeY : t->readStrokeX;
                        if (!offered(ctx, read) || !strokeExists(ctx, o, t, stroke)) return false;
                        if (first < 0) return fail(ctx, GY_ERROR_IndexOutOfRange);
                        if (count < 0) return fail(ctx, GY_ERROR_InvalidArgument);
                        // Summed in 64 bits because first + count can exceed int32: 2147483647 + 1
                        // has to compare as 2147483648 instead of overflowing. With 10 points,
                        // first 8 and count 2 pass, and count 3 is out of range.
                        if (int64_t(first) + count > t->strokePointCount(ctx, o, stroke))
                            return fail(ctx, GY_ERROR_IndexOutOfRange);
                        // Stands after the range checks and before the pointer check: an empty
                        // read still needs a valid position, but out may then be null. first may
                        // equal the point count in that case.
                        if (count == 0) return true;
                        if (!out) return fail(ctx, GY_ERROR_InvalidPointer);
                        return read(ctx, o, stroke, first, count, out);
                    });
}

// ---- Tables and descriptors ----

const GyInputApi kInputApi{.clear = apiClear};

// Slots are named in declaration order, as designated initializers require. A slot left out would
// compile and be null in the table.
const GyStructuredInputApi kStructuredInputApi{
    .clear = apiClear,
    .setUnitMode = apiSetUnitMode,
    .beginUnit = apiBeginUnit,
    .endUnit = apiEndUnit,
    .setUnitLabel = apiSetUnitLabel,
};

// Starts with the same five functions as the structured table, followed by eleven of its own; they
// work on either kind of object because they look up the table they need by interface id.
const GyFloatStructuredInputApi kFloatStructuredInputApi{
    .clear = apiClear,
    .setUnitMode = apiSetUnitMode,
    .beginUnit = apiBeginUnit,
    .endUnit = apiEndUnit,
    .setUnitLabel = apiSetUnitLabel,
    .setResolution = apiSetResolution,
    .setBoxGuide = apiSetBoxGuide,
    .setLineGuide = apiSetLineGuide,
    .setLineGuideA = apiSetLineGuideA,
    .setLineGuideABC = apiSetLineGuideABC,
    .setLineGuides = apiSetLineGuides,
    .setLineGuidesA = apiSetLineGuidesA,
    .setLineGuidesABC = apiSetLineGuidesABC,
    .addStroke = apiAddStroke,
    .addStrokeEx = apiAddStrokeEx,
    .addCandidates = apiAddCandidates,
};

// Takes apiClear, so clearing a consumer goes to its InputApi table while the other two slots go
// to its InputConsumerApi table.
const GyInputConsumerApi kInputConsumerApi{
    .clear = apiClear,
    .attach = apiAttach,
    .attachedInput = apiAttachedInput,
};

// Has its own clear, which takes no keepMemory argument and finds the list by type.
const GyWeightedCharacterListApi kWeightedCharacterListApi{
    .clear = apiListClear,
    .add = apiListAdd,
};

const GyStoredInputApi kStoredInputApi{
    .copyInkTo = apiCopyInkTo,
    .strokeCount = apiStrokeCount,
    .strokePointCount = apiStrokePointCount,
    .readStrokeX = apiReadStroke<false>,
    .readStrokeY = apiReadStroke<true>,
};

} // namespace

// Pins down the number of slots, for instance 5 + 11 = 16 for the float table, so that adding or
// dropping one stops the build. It does not notice two slots being swapped.
static_assert(sizeof(GyFloatStructuredInputApi) == 16 * sizeof(void*) &&
              sizeof(GyStructuredInputApi) == 5 * sizeof(void*) &&
              sizeof(GyInputConsumerApi) == 3 * sizeof(void*) &&
              sizeof(GyStoredInputApi) == 5 * sizeof(void*) &&
              sizeof(GyWeightedCharacterListApi) == 2 * sizeof(void*));

// Descriptors hold the address of a dispatch table, which is why the tables are constants with
// static lifetime.
const GyTypeDescriptorLong kInputApiDescriptor =
    publicInterface({.id = GY_TYPE_InputApi, .functions = &kInputApi});
// With no functions named, the field keeps its default. The same form serves the three typed ink
// interfaces below.
const GyTypeDescriptorLong kInkApiDescriptor = publicInterface({.id = GY_TYPE_InkApi});
const GyTypeDescriptorLong kFloatInkApiDescriptor = publicInterface({.id = GY_TYPE_FloatInkApi});
const GyTypeDescriptorLong kIntInkApiDescriptor = publicInterface({.id = GY_TYPE_IntInkApi});
const GyTypeDescriptorLong kShortInkApiDescriptor = publicInterface({.id = GY_TYPE_ShortInkApi});
const GyTypeDescriptorLong kStructuredInputApiDescriptor = publicInterface({
    .id = GY_TYPE_StructuredInputApi,
    .base = GY_TYPE_InputApi,
    .functions = &kStructuredInputApi,
});
// Its base is the structured interface, whose own base is InputApi, so the chain runs 160, 159,
// 154.
const GyTypeDescriptorLong kFloatStructuredInputApiDescriptor = publicInterface({
    .id = GY_TYPE_FloatStructuredInputApi,
    .base = GY_TYPE_StructuredInputApi,
    .version = GY_VERSION(1, 2, 1),
    .functions = &kFloatStructuredInputApi,
});
// Unlike its float counterpart, this names neither a base nor functions; the int16 one below does
// the same.
const GyTypeDescriptorLong kIntStructuredInputApiDescriptor = publicInterface({
    .id = GY_TYPE_IntStructuredInputApi,
    .version = GY_VERSION(1, 2, 1),
});
const GyTypeDescriptorLong kShortStructuredInputApiDescriptor = publicInterface({
    .id = GY_TYPE_ShortStructuredInputApi,
    .version = GY_VERSION(1, 2, 1),
});
// The short form: no version word.
const GyTypeDescriptorShort kInputConsumerApiDescriptor{
    .category = GY_CATEGORY_PublicInterface,
    .typeId = GY_TYPE_InputConsumerApi,
    .baseTypeId = GY_TYPE_InputApi,
    .aliasId = -1,
    .a = &kInputConsumerApi,
    .b = nullptr,
    .c = nullptr,
};
// No base is named, which agrees with a table that has no clear slot.
const GyTypeDescriptorLong kStoredInputApiDescriptor =
    publicInterface({.id = GY_TYPE_StoredInputApi, .functions = &kStoredInputApi});
const GyTypeDescriptorLong kWeightedCharacterListApiDescriptor = publicInterface({
    .id = GY_TYPE_WeightedCharacterListApi,
    .functions = &kWeightedCharacterListApi,
});
const GyTypeDescriptorLong kInputContentSinkDescriptor =
    publicInterface({.id = GY_TYPE_InputContentSink});

} // namespace gy
