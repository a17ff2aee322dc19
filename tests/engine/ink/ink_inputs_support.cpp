/*
 * Defines two small runtime classes that record what is done to them, and the fixture that
 * creates, stores, loads, renders and releases ink inputs for the tests. SetUp registers both
 * classes beside the public types and then takes the memory counters as a baseline. Objects pass
 * through keep into a list that TearDown empties before the counters are compared with that
 * baseline. Storing and loading run over in-memory streams that live only for the call. Rendering
 * picks the coordinate type from the object's class and turns the content into one line of text
 * that tests can compare.
 */
#include "tests/engine/ink/ink_inputs_support.h"

#include <cstdio>
#include <initializer_list>

#include "engine/ink/flat_ink.h"
#include "engine/ink/structured_input.h"
#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"

namespace gytest {

namespace {

// ---- Probe ----

Probe* probe(void* o) { return static_cast<Probe*>(o); }
// The count goes on past the 16 slots of the array: after 20 calls flagCount is 20 and flags holds
// the first 16 values. A test can therefore detect surplus reports, but must not index flags by
// flagCount alone.
bool probeFlags(GyRuntimeContext*, void* o, uint32_t flags) noexcept {
    Probe* p = probe(o);
    if (p->flagCount < 16) p->flags[p->flagCount] = flags;
    ++p->flagCount;
    return true;
}
void* probeTarget(GyRuntimeContext*, void* o) noexcept { return probe(o)->writeTarget; }
// Clears nothing in the probe: the recorded flags stay, so a test can still read them after a
// clear. Only the most recent keepMemory value is kept.
bool probeClear(GyRuntimeContext*, void* o, bool keepMemory) noexcept {
    ++probe(o)->clears;
    probe(o)->lastKeepMemory = keepMemory;
    return true;
}
const GyInputContentSinkTable kProbeSink{.contentFlags = probeFlags, .writeTarget = probeTarget};
const GyInputContentSinkTable kProbeSinkWithoutTarget{.contentFlags = probeFlags,
                                                      .writeTarget = nullptr};
const GyInputTable kProbeInput{.clear = probeClear};
// The sink table depends on the object, so the query takes it.
const void* probeQuery(GyRuntimeContext*, int32_t iid, void* o, void**) noexcept {
    // The choice is made anew at each query. With namesTarget off, the table handed out has a null
    // writeTarget entry, so the caller sees a sink that offers no target at all, which differs
    // from a target function that returns null.
    if (iid == GY_TYPE_InputContentSink)
        return probe(o)->namesTarget ? &kProbeSink : &kProbeSinkWithoutTarget;
    if (iid == GY_TYPE_InputApi) return &kProbeInput;
    return nullptr;
}
// The shared base is initialised first, and a failure there leaves before the probe's own fields
// are written. The flags array is not reset, because only entries below flagCount have been
// recorded.
bool probeInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::sharedObjectInit(ctx, o)) return false;
    Probe* p = probe(o);
    p->flagCount = 0;
    p->namesTarget = false;
    p->writeTarget = nullptr;
    p->clears = 0;
    p->lastKeepMemory = false;
    return true;
}
GyType* probeType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kProbeType); }
const GyObjectVtable kProbeVtable{.destroy = gy::sharedObjectDestroy, .getType = probeType};
const GyClassLifecycle kProbeLifecycle{
    .init = probeInit, .copyInit = nullptr, .initWithArgs = nullptr};
uint32_t probeSize(GyRuntimeContext*) noexcept { return sizeof(Probe); }
const GyClassInfo kProbeInfo{.instanceSize = probeSize,
                             .vtable = &kProbeVtable,
                             .lifecycle = &kProbeLifecycle,
                             .queryInterface = {.extended = probeQuery},
                             .findProperty = nullptr,
                             .instanceTypeId = nullptr};
// The extended-query flag goes with the extended form of queryInterface filled in kProbeInfo, the
// form that receives the object. Change one only together with the other.
const GyTypeDescriptorLong kProbeDescriptor{
    .header = {.tag = GY_DESCRIPTOR_HEADER_TAG, .flags = GY_DESCRIPTOR_FLAG_EXTENDED_QUERY},
    .core = {.category = GY_CATEGORY_ConcreteClass,
             .typeId = kProbeType,
             .baseTypeId = GY_TYPE_SharedObject,
             .aliasId = -1,
             .a = &kProbeInfo,
             .b = nullptr,
             .c = nullptr,
             .version = GY_VERSION(1, 0, 0),
             .dependencies = nullptr}};

// ---- TestConsumer ----

TestConsumer* consumer(void* o) { return static_cast<TestConsumer*>(o); }
const GyInputConsumerVtable* consumerBase(GyRuntimeContext* ctx) {
    return static_cast<const GyInputConsumerVtable*>(gy::vtableOf(ctx, GY_TYPE_InputConsumer));
}
// TestConsumer adds only plain values to its base and owns nothing more, so the base class's
// destroy does all the work. A new field that owns something would have to be released here first.
void consumerDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    consumerBase(ctx)->destroy(ctx, o);
}
GyType* consumerType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kTestConsumerType); }
bool consumerAccepts(GyRuntimeContext*, void* o, void*) noexcept { return consumer(o)->accepts; }
// An inputTypeId of 0 means the consumer names no type of data, and the answer is null without a
// lookup.
GyType* consumerInputType(GyRuntimeContext* ctx, void* o) noexcept {
    return consumer(o)->inputTypeId ? gy::getType(ctx, consumer(o)->inputTypeId) : nullptr;
}
// Leaves the sink alone and only counts, which lets a test tell the consumer's own clears from
// clears of a probe used as its sink.
void consumerClearOwn(GyRuntimeContext*, void* o, bool keepMemory) noexcept {
    ++consumer(o)->ownClears;
    consumer(o)->lastKeepMemory = keepMemory;
}
// The base part is set up through the lifecycle registered for InputConsumer, so that class has to
// be ready before a test consumer is made. The defaults accept input and name no data type; tests
// change the fields directly afterwards.
bool consumerInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::lifecycleOf(ctx, GY_TYPE_InputConsumer)->init(ctx, o)) return false;
    TestConsumer* c = consumer(o);
    c->accepts = true;
    c->inputTypeId = 0;
    c->ownClears = 0;
    c->lastKeepMemory = false;
    return true;
}
const GyInputConsumerVtable kConsumerVtable{.destroy = consumerDestroy,
                                            .getType = consumerType,
                                            .acceptsInput = consumerAccepts,
                                            .inputType = consumerInputType,
                                            .clearOwnContent = consumerClearOwn};
const GyClassLifecycle kConsumerLifecycle{
    .init = consumerInit, .copyInit = nullptr, .initWithArgs = nullptr};
uint32_t consumerSize(GyRuntimeContext*) noexcept { return sizeof(TestConsumer); }
const GyClassInfo kConsumerInfo{.instanceSize = consumerSize,
                                .vtable = &kConsumerVtable,
                                .lifecycle = &kConsumerLifecycle,
                                .queryInterface = {.plain = nullptr},
                                .findProperty = nullptr,
                                .instanceTypeId = nullptr};
const GyTypeDescriptorShort kConsumerDescriptor{GY_CATEGORY_ConcreteClass,
                                                kTestConsumerType,
                                                GY_TYPE_InputConsumer,
                                                -1,
                                                &kConsumerInfo,
                                                nullptr,
                                                nullptr};

} // namespace

// The order matters: the context first, then the public types, then the two test classes that name
// public types as their bases. A failed assertion ends the set-up at that point.
void InkInputsTest::SetUp() {
    ContextTest::SetUp();
    ASSERT_TRUE(gy::registerPublicTypes(ctx, gy::registerTypeCallback, nullptr));
    ASSERT_TRUE(gy::registerType(ctx, &kProbeDescriptor));
    ASSERT_TRUE(gy::registerType(ctx, &kConsumerDescriptor));
    ASSERT_NE(gy::getType(ctx, kProbeType), nullptr);
    ASSERT_NE(gy::getType(ctx, kTestConsumerType), nullptr);
    // Looking these types up now puts whatever a first lookup allocates into the baseline. A type
    // first resolved inside a test could otherwise show up as a leak at the end, so add types here
    // when new tests use them.
    for (int32_t id : std::initializer_list<int32_t>{
             GY_TYPE_InputConsumer, GY_TYPE_Input, GY_TYPE_Ink, GY_TYPE_FloatInk, GY_TYPE_IntInk,
             GY_TYPE_ShortInk, GY_TYPE_StructuredInput, GY_TYPE_FloatStructuredInput,
             GY_TYPE_IntStructuredInput, GY_TYPE_ShortStructuredInput,
             GY_TYPE_WeightedCharacterList, GY_TYPE_StoredInput, GY_TYPE_InputApi,
             GY_TYPE_StructuredInputApi, GY_TYPE_FloatStructuredInputApi, GY_TYPE_InputConsumerApi,
             GY_TYPE_InputContentSink, GY_TYPE_StoredInputApi, GY_TYPE_String})
        ASSERT_NE(gy::getType(ctx, id), nullptr) << id;
    // Taken last, when the types are resolved and the test holds no objects yet.
    ready_ = gy::memoryCounters(ctx);
}

// Objects go in reverse order of being kept, the newest first. The counters are compared only
// after the list is empty, and before the base fixture's tear-down, because reading them needs the
// context.
void InkInputsTest::TearDown() {
    while (!held_.empty()) {
        void* o = held_.back();
        held_.pop_back();
        gy::release(ctx, o);
    }
    expectNoLeaks();
    ContextTest::TearDown();
}

// A null result is reported with the type and the context's error code, but the test goes on and
// receives null, so callers that dereference the result have to allow for it.
void* InkInputsTest::make(int32_t typeId) {
    void* o = gy::createObject(ctx, gy::getType(ctx, typeId));
    EXPECT_NE(o, nullptr) << "type " << typeId << " error " << std::hex << gy::getError(ctx);
    return keep(o);
}

// Each entry in held_ stands for one release. An object kept twice is listed twice and released
// twice, so pass in only a reference the caller owns, such as the result of load.
void* InkInputsTest::keep(void* object) {
    if (!object) return nullptr;
    void* held = gy::adopt(ctx, object);
    if (held) held_.push_back(held);
    return held;
}

// Removes one entry and releases once, so the object lives on if something else still refers to
// it, for example a consumer attached to it. An object that is not listed is reported and not
// released.
void InkInputsTest::drop(void* object) {
    for (size_t i = 0; i < held_.size(); ++i)
        if (held_[i] == object) {
            held_.erase(held_.begin() + ptrdiff_t(i));
            gy::release(ctx, object);
            return;
        }
    ADD_FAILURE() << "dropping an object the test does not hold";
}

const void* InkInputsTest::query(void* object, int32_t interfaceId) {
    return gy::queryInterface(ctx, object, interfaceId);
}
const void* InkInputsTest::methods(int32_t typeId) { return gy::methodsOf(ctx, typeId); }

// The stream writes into a fixed area of 1 << 20 = 1,048,576 bytes, which is cut to the written
// length at the end.
Bytes InkInputsTest::store(void* object, bool big) {
    Bytes buffer(1 << 20);
    gy::MemoryOutputStream out;
    if (!gy::initMemoryOutputStream(ctx, &out, buffer.data(), uint32_t(buffer.size()))) return {};
    GyObjectWriter* w =
        gy::createObjectWriter(ctx, &out.base, big ? GY_OBJECT_WRITER_BIG_ENDIAN : 0);
    bool ok = w && gy::writeObject(ctx, w, object);
    if (w) gy::destroyObject(ctx, w);
    // The length is read after the writer is gone but while the stream still exists; the writer
    // goes first because it was created on the stream.
    uint32_t written = out.position;
    gy::destroyStreamInPlace(ctx, &out.base);
    if (!ok) return {};
    buffer.resize(written);
    return buffer;
}

// The reader is destroyed before its stream, and the object outlives both. It is not added to
// held_, so the caller must release it or hand it to keep.
void* InkInputsTest::load(const Bytes& bytes) {
    gy::MemoryInputStream in;
    if (!gy::initMemoryInputStream(ctx, &in, bytes.data(), uint32_t(bytes.size()))) return nullptr;
    void* object = nullptr;
    if (GyObjectReader* r = gy::createObjectReader(ctx, &in.base)) {
        object = gy::readObject(ctx, r);
        gy::destroyObject(ctx, r);
    }
    gy::destroyStreamInPlace(ctx, &in.base);
    return object;
}

void InkInputsTest::expectNoLeaks() {
    // Equality is checked, not an upper limit: too few live blocks fail as well. The check holds
    // only while the test has no objects left.
    auto now = gy::memoryCounters(ctx);
    EXPECT_EQ(now.liveBlocks, ready_.liveBlocks) << "blocks leaked in the context";
    EXPECT_EQ(now.bytesInUse, ready_.bytesInUse) << "bytes leaked in the context";
}

uint32_t InkInputsTest::error() { return gy::getError(ctx); }

namespace {

std::string num(double v) {
    char b[40];
    // Nine significant digits tell any two float values apart, and whole values print without a
    // fraction: 3.0 gives 3, 0.5 gives 0.5.
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}
// The length is explicit, so the bytes need no terminator and zero bytes inside them are kept.
std::string text(const void* bytes, uint32_t n) {
    return "\"" + std::string(static_cast<const char*>(bytes), n) + "\"";
}

// Each item begins with a space, so an empty store gives {} and one stroke of two points gives {
// S(0,0)(10,10)}. Box and lines appear only when set. The tests compare these strings literally,
// so a change of format breaks their expectations.
template <typename T> std::string renderStore(const gy::StrokeStore<T>& s, bool withTags) {
    std::string out = "{";
    if (s.hasBox)
        out += "box(" + num(s.boxX) + "," + num(s.boxY) + "," + num(s.boxWidth) + "," +
               num(s.boxHeight) + ")";
    if (s.hasLines)
        out += "lines(" + num(s.lineCount) + "," + num(s.lineY) + "," + num(s.linePitch) + "," +
               num(s.lineA) + "," + num(s.lineB) + "," + num(s.lineC) + ")";
    for (uint32_t i = 0; i < s.count; ++i) {
        const gy::InkItem<T>& item = s.items[i];
        if (item.kind == GY_INK_ITEM_Stroke) {
            const T* p = static_cast<const T*>(item.data);
            out += " S";
            // A tag of -1 counts as no tag and is never printed.
            if (withTags && item.tag != -1) out += "#" + num(item.tag);
            // The size counts points, not coordinates, and x and y alternate: size 2 reads p[0] to
            // p[3].
            for (uint32_t k = 0; k < item.size; ++k)
                out += "(" + num(p[2 * k]) + "," + num(p[2 * k + 1]) + ")";
        } else if (item.kind == GY_INK_ITEM_Label) {
            out += " L" + text(item.data, item.size);
        } else if (item.kind == GY_INK_ITEM_Candidates) {
            const auto* e = static_cast<const GyWeightedCharacter*>(item.data);
            out += " C[";
            // Here the size counts candidates, each with its own text length. Every entry ends in
            // a space, including the last.
            for (uint32_t k = 0; k < item.size; ++k)
                out += text(e[k].text, e[k].length) + ":" + num(e[k].weight) + " ";
            out += "](" + num(item.box[0]) + "," + num(item.box[1]) + "," + num(item.box[2]) + "," +
                   num(item.box[3]) + ")";
        } else {
            out += " ?" + num(item.kind);
        }
    }
    return out + "}";
}

// The text starts with " first", the mark at which the consumer tests cut the rendering to compare
// content alone. Scale and offsets are not printed.
std::string renderGeometry(const GyInputGeometry& g) {
    return " first(" + num(g.firstX) + "," + num(g.firstY) + ") x[" + num(g.minX) + "," +
           num(g.maxX) + "] y[" + num(g.minY) + "," + num(g.maxY) + "] res " + num(g.resolution) +
           " q " + num(g.quantum);
}

// Group markers become brackets, so nested units read as nested text; an unlisted kind keeps its
// number and stays distinguishable.
std::string kindName(uint32_t kind) {
    switch (kind) {
    case GY_UNIT_GroupBegin: return "(";
    case GY_UNIT_GroupEnd: return ")";
    case GY_UNIT_Character: return "char";
    case GY_UNIT_Word: return "word";
    case GY_UNIT_Line: return "line";
    case GY_UNIT_Text: return "text";
    case GY_UNIT_Default: return "default";
    default: return "kind" + num(kind);
    }
}

// The cast is unchecked, so T must match the object's class; render sees to that. A word with one
// point followed by an open, empty text unit reads: units mode 2 word{ S(5,5)} text{} open, then
// the geometry.
template <typename T> std::string renderStructured(void* o, bool withTags) {
    auto* in = static_cast<gy::StructuredInputObject<T>*>(o);
    std::string out = "units";
    if (in->state.unitModeSet) out += " mode " + num(in->state.unitMode);
    for (uint32_t i = 0; i < in->units.count; ++i) {
        const gy::UnitRecord<T>& r = in->units.units[i];
        out += " " + kindName(r.kind);
        // A group marker prints only its bracket; its store is passed over.
        if (!gy::isGroupMarker(r.kind)) out += renderStore(r.store, withTags);
    }
    if (in->state.unitOpen) out += " open";
    return out + renderGeometry(in->input.geometry);
}
template <typename T> std::string renderFlat(void* o, bool withTags) {
    auto* ink = static_cast<gy::FlatInkObject<T>*>(o);
    return "flat " + renderStore(ink->store, withTags) + renderGeometry(ink->input.geometry);
}

} // namespace

std::string render(GyRuntimeContext* ctx, void* input, bool withTags) {
    if (!input) return "null";
    // The class is compared for identity, so an object of a derived class gives "?" and is not
    // read with a layout that may not fit it.
    GyType* type = gy::classOf(ctx, input);
    if (type == gy::getType(ctx, GY_TYPE_FloatStructuredInput))
        return renderStructured<float>(input, withTags);
    if (type == gy::getType(ctx, GY_TYPE_IntStructuredInput))
        return renderStructured<int32_t>(input, withTags);
    if (type == gy::getType(ctx, GY_TYPE_ShortStructuredInput))
        return renderStructured<int16_t>(input, withTags);
    if (type == gy::getType(ctx, GY_TYPE_FloatInk)) return renderFlat<float>(input, withTags);
    if (type == gy::getType(ctx, GY_TYPE_IntInk)) return renderFlat<int32_t>(input, withTags);
    if (type == gy::getType(ctx, GY_TYPE_ShortInk)) return renderFlat<int16_t>(input, withTags);
    return "?";
}

} // namespace gytest
