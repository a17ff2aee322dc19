// Replay of a stroke store into the six kinds of target table, against recording fake targets
// (some slots empty, some failing) and between test containers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ink/ink_guides.h"
#include "engine/ink/stroke_replay.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "tests/support/ink_context_fixture.h"
#include "tests/support/ink_test_container.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

// A target that writes each call it receives as text, and fails the call numbered failAt.
struct Recorder {
    std::vector<std::string> calls;
    // Calls are numbered from 0, so -1 matches none and the target accepts everything.
    int failAt = -1;
};

// %g drops trailing zeros, so 12.0f and the integer 12 both read "12" and the expected texts look
// the same for float and integer targets.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}
bool record(GyRuntimeContext* ctx, void* target, std::string call) {
    auto* r = static_cast<Recorder*>(target);
    // The index is compared before the call is added, so the failing call is in the list too:
    // failAt 0 leaves one entry.
    bool fail = int(r->calls.size()) == r->failAt;
    r->calls.push_back(std::move(call));
    if (fail) gy::setError(ctx, GY_ERROR_InvalidState);
    return !fail;
}
template <typename... V> std::string args(V... v) {
    std::string s;
    ((s += (s.empty() ? "" : ",") + num(double(v))), ...);
    return "(" + s + ")";
}
template <typename U>
std::string points(const void* xs, int32_t xStride, const void* ys, int32_t yStride, uint32_t n) {
    // The strides go into the text, so the expected calls also fix the layout of the array. They
    // count bytes from an untyped pointer, and memcpy reads each value without assuming that it is
    // aligned.
    std::string s = "[" + num(xStride) + "," + num(yStride) + "]";
    for (uint32_t i = 0; i < n; ++i) {
        U x, y;
        std::memcpy(&x, static_cast<const char*>(xs) + ptrdiff_t(i) * xStride, sizeof x);
        std::memcpy(&y, static_cast<const char*>(ys) + ptrdiff_t(i) * yStride, sizeof y);
        s += args(x, y);
    }
    return s;
}

template <typename U> bool box(GyRuntimeContext* c, void* t, U x, U y, U w, U h) noexcept {
    return record(c, t, "box" + args(x, y, w, h));
}
template <typename U>
bool linesA(GyRuntimeContext* c, void* t, uint32_t n, U y, U p, U a) noexcept {
    return record(c, t, "linesA" + args(n, y, p, a));
}
template <typename U>
bool linesABC(GyRuntimeContext* c, void* t, uint32_t n, U y, U p, U a, U b, U cc) noexcept {
    return record(c, t, "linesABC" + args(n, y, p, a, b, cc));
}
template <typename U>
bool stroke(GyRuntimeContext* c, void* t, const void* xs, int32_t xst, const void* ys, int32_t yst,
            uint32_t n) noexcept {
    return record(c, t, "stroke" + points<U>(xs, xst, ys, yst, n));
}
template <typename U>
bool strokeEx(GyRuntimeContext* c, void* t, const void* xs, int32_t xst, const void* ys,
              int32_t yst, uint32_t n, int32_t tag) noexcept {
    return record(c, t, "strokeEx" + num(tag) + points<U>(xs, xst, ys, yst, n));
}
bool label(GyRuntimeContext* c, void* t, const char* text, uint32_t n) noexcept {
    return record(c, t, "label:" + std::string(text, n));
}
template <typename U>
bool candidates(GyRuntimeContext* c, void* t, const GyWeightedCharacter* e, uint32_t n, U x, U y,
                U w, U h) noexcept {
    std::string s = "candidates:";
    for (uint32_t i = 0; i < n; ++i)
        s += std::string(e[i].text, e[i].length) + "/" + num(e[i].weight) + " ";
    return record(c, t, s + args(x, y, w, h));
}
bool reserve(GyRuntimeContext* c, void* t, uint32_t items, uint32_t pts) noexcept {
    return record(c, t, "reserve" + args(items, pts));
}

template <typename Table, typename U> Table flatTable() {
    // Value-initialization leaves the slots that are not assigned below null, which the replay
    // takes as a call the target does not offer.
    Table t{};
    t.setBoxGuide = box<U>;
    t.setLineGuidesA = linesA<U>;
    t.setLineGuidesABC = linesABC<U>;
    t.addStroke = stroke<U>;
    return t;
}
template <typename Table, typename U> Table structuredTable() {
    Table t = flatTable<Table, U>();
    t.setUnitLabel = label;
    t.addStrokeEx = strokeEx<U>;
    t.addCandidates = candidates<U>;
    return t;
}
GyFloatStructuredInputTable floatStructuredTable() {
    auto t = structuredTable<GyFloatStructuredInputTable, float>();
    // Of the tables built here, this one alone fills reserve, so a reserve call shows up just in
    // tests with a float structured target from this function.
    t.reserve = reserve;
    return t;
}

using ReplayTest = gytest::ContextTest;
using ContainerReplayTest = gytest::InkContextTest;
using Calls = std::vector<std::string>;

// A float store with every kind of content, and an unknown item kind at the end.
void fillRich(GyRuntimeContext* ctx, gy::StrokeStore<float>* s) {
    // The guide setters need a geometry to work on. Its contents are dropped, because the tests
    // pass a transform of their own to the replay.
    GyInputGeometry scratch = gy::initialGeometry();
    ASSERT_TRUE(gy::setBoxGuide(ctx, s, &scratch, gy::BoxGuideRule::Positive, 1.f, 2.f, 3.f, 4.f));
    gy::setLineGuidesABC(s, &scratch, 3u, 10.f, 20.f, 4.f, 5.f, 6.f);
    const float p[] = {1, 2, 3, 4};
    // A tag of -1 marks a plain stroke; the second stroke carries the tag 5 and so goes to
    // addStrokeEx where the target has it.
    ASSERT_TRUE(gy::addStrokeItem(ctx, s, p, 8, p + 1, 8, 2, -1));
    ASSERT_TRUE(gy::addStrokeItem(ctx, s, p, 8, p + 1, 8, 1, 5));
    ASSERT_TRUE(gy::addLabelItem(ctx, s, "ab", 2));
    GyWeightedCharacter e[] = {{const_cast<char*>("x"), 1, 0.5f},
                               {const_cast<char*>("yy"), 2, 0.75f},
                               {const_cast<char*>("z"), 1, 0.75f}};
    ASSERT_TRUE(gy::addCandidatesItem(ctx, s, e, 3, 0.f, 0.f, 0.f, 0.f));
    ASSERT_TRUE(gy::addCandidatesItem(ctx, s, e, 1, 1.f, 1.f, 2.f, 2.f));
    ASSERT_TRUE(gy::addLabelItem(ctx, s, "?", 1));
    // The item is added as a label so that it holds real data, and is then given a kind the replay
    // does not know. It must be passed over without an error.
    s->items[s->count - 1].kind = 7;
}

GyInputGeometry transform(double scale, double ox, double oy) {
    GyInputGeometry g = gy::initialGeometry();
    g.scale = scale;
    g.offsetX = ox;
    g.offsetY = oy;
    return g;
}

TEST_F(ReplayTest, EverythingIntoAFullFloatStructuredTarget) {
    gy::StrokeStore<float> s{};
    fillRich(ctx, &s);
    GyFloatStructuredInputTable t = floatStructuredTable();
    Recorder r;
    GyInputGeometry g = transform(2, 10, 100);
    // The range runs from item 0 to the last one, which -1 stands for. Positions are scaled and
    // then moved, sizes just scaled: the box (1, 2, 3, 4) gets x = 1 * 2 + 10 = 12, y = 2 * 2 +
    // 100 = 104, width 6 and height 8. The tag and the weights pass unchanged. reserve gets 6
    // items, the unknown one among them, and 2 + 1 = 3 points.
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r, GY_TYPE_FloatStructuredInputApi, &t, &g, 0, -1));
    EXPECT_EQ(r.calls, (Calls{
                           "box(12,104,6,8)",
                           "linesABC(3,120,40,8,10,12)",
                           "reserve(6,3)",
                           "stroke[8,8](12,104)(16,108)",
                           "strokeEx5[8,8](12,104)",
                           "label:ab",
                           "candidates:x/0.5 yy/0.75 z/0.75 (0,0,0,0)", // a zero box stays zero
                           "candidates:x/0.5 (12,102,4,4)",
                       }));
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(ReplayTest, FlatTargetsTakeStrokesAndGuidesOnly) {
    gy::StrokeStore<float> s{};
    fillRich(ctx, &s);
    auto t = flatTable<GyShortInkTable, int16_t>();
    Recorder r;
    GyInputGeometry g = transform(1, 0, 0);
    // Labels and candidates have no slot in this flat table and are dropped without failing the
    // replay. The stride of 4 shows that the points arrive as packed int16_t pairs and not in the
    // float layout of the source.
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r, GY_TYPE_ShortInkApi, &t, &g, 0, -1));
    EXPECT_EQ(r.calls, (Calls{"box(1,2,3,4)", "linesABC(3,10,20,4,5,6)", "stroke[4,4](1,2)(3,4)",
                              "stroke[4,4](1,2)"})); // the tag does not matter here
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(ReplayTest, EmptySlotsAreSkippedOrStandInForOneAnother) {
    gy::StrokeStore<float> s{};
    fillRich(ctx, &s);
    GyInputGeometry g = transform(1, 0, 0);

    auto t = structuredTable<GyIntStructuredInputTable, int32_t>();
    t.setLineGuidesABC = nullptr; // the one-measure setter instead
    t.addStrokeEx = nullptr;      // tagged strokes through addStroke
    t.addCandidates = nullptr;    // the heaviest entry (the first of equal weights) as a label
    Recorder r;
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r, GY_TYPE_IntStructuredInputApi, &t, &g, 0, -1));
    // linesA gets the first of the three measures, 4. The first candidates item shrinks to its
    // heaviest text, yy, and both lose their boxes.
    EXPECT_EQ(r.calls, (Calls{"box(1,2,3,4)", "linesA(3,10,20,4)", "stroke[8,8](1,2)(3,4)",
                              "stroke[8,8](1,2)", "label:ab", "label:yy", "label:x"}));

    t = GyIntStructuredInputTable{}; // nothing at all: nothing is sent, and that is no failure
    t.setUnitLabel = label;
    Recorder r2;
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r2, GY_TYPE_IntStructuredInputApi, &t, &g, 0, -1));
    EXPECT_EQ(r2.calls, (Calls{"label:ab", "label:yy", "label:x"}));

    auto f = floatStructuredTable();
    f.reserve = nullptr;
    f.setBoxGuide = nullptr;
    f.setLineGuidesA = nullptr;
    f.setLineGuidesABC = nullptr;
    Recorder r3;
    // Both ends are included, so 2, 2 selects the third item alone, the label.
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r3, GY_TYPE_FloatStructuredInputApi, &f, &g, 2, 2));
    EXPECT_EQ(r3.calls, (Calls{"label:ab"}));
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(ReplayTest, AFailingTargetStopsTheReplayAndKeepsWhatCameBefore) {
    gy::StrokeStore<float> s{};
    fillRich(ctx, &s);
    GyInputGeometry g = transform(1, 0, 0);
    GyFloatStructuredInputTable t = floatStructuredTable();
    const Calls all{"box",      "linesABC", "reserve",    "stroke",
                    "strokeEx", "label",    "candidates", "candidates"};
    // The count is taken after the store is filled, so a block left over from a stopped replay
    // would show as a difference.
    const uint32_t blocks = gy::memoryCounters(ctx).liveBlocks;
    for (int failAt = 0; failAt < int(all.size()); ++failAt) {
        Recorder r;
        r.failAt = failAt;
        gy::clearError(ctx);
        EXPECT_FALSE(gy::replayItems(ctx, &s, &r, GY_TYPE_FloatStructuredInputApi, &t, &g, 0, -1));
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidState) << "the target's own code";
        ASSERT_EQ(r.calls.size(), size_t(failAt) + 1) << "nothing after the failing call";
        // rfind with position 0 matches at the start of the text, so this checks the kind and
        // order of the calls and not their arguments.
        for (int i = 0; i <= failAt; ++i) EXPECT_EQ(r.calls[i].rfind(all[i], 0), 0u) << r.calls[i];
        EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, blocks) << "the scratch points are freed";
    }
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(ReplayTest, RangesAndTheScratchArray) {
    gy::StrokeStore<int16_t> s{};
    const int16_t p[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, p, 4, p + 1, 4, 3, -1));
    ASSERT_TRUE(gy::addLabelItem(ctx, &s, "a", 1));
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, p, 4, p + 1, 4, 1, -1));
    GyInputGeometry g = transform(1, 0, 0);
    auto t = structuredTable<GyShortStructuredInputTable, int16_t>();
    // Items 0 and 2 are strokes and item 1 is a label. A start past the last item, as in (3, -1),
    // and an end before the start, as in (2, 1), select nothing and still succeed.
    struct {
        int16_t first, last;
        Calls calls;
    } const cases[] = {
        {0, -1, {"stroke[4,4](1,2)(3,4)(5,6)", "label:a", "stroke[4,4](1,2)"}},
        {1, 1, {"label:a"}},
        {2, 40, {"stroke[4,4](1,2)"}}, // an end past the items stops at the last one
        {3, -1, {}},
        {2, 1, {}},
    };
    for (const auto& c : cases) {
        Recorder r;
        ASSERT_TRUE(
            gy::replayItems(ctx, &s, &r, GY_TYPE_ShortStructuredInputApi, &t, &g, c.first, c.last));
        EXPECT_EQ(r.calls, c.calls) << c.first << ".." << c.last;
    }
    // Only a range with points needs the scratch array.
    TestAllocator::failAt(1, true);
    Recorder r;
    EXPECT_TRUE(gy::replayItems(ctx, &s, &r, GY_TYPE_ShortStructuredInputApi, &t, &g, 1, 1));
    // The scratch array is obtained before the first call goes out: r still holds just the label
    // from the replay above, although this range has a stroke and a label.
    EXPECT_FALSE(gy::replayItems(ctx, &s, &r, GY_TYPE_ShortStructuredInputApi, &t, &g, 0, 1));
    TestAllocator::failAt(0);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(r.calls, (Calls{"label:a"}));

    // InkApi is not one of the six kinds of target table, so the replay refuses the id and reports
    // a wrong object type.
    EXPECT_FALSE(gy::replayItems(ctx, &s, &r, GY_TYPE_InkApi, &t, &g, 0, -1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

// One stroke (3, 4.5) and a box through scale 0.5 and offsets (1, -1): (2.5, 1.25) before
// the target's conversion, every source type into every target table.
template <typename T> void replayToEveryTable(GyRuntimeContext* ctx, const std::string& source) {
    gy::StrokeStore<T> s{};
    const T p[] = {T(3), T(4.5)};
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, p, 2 * sizeof(T), p + 1, 2 * sizeof(T), 1, -1));
    // x = 3 * 0.5 + 1 = 2.5 and y = 4.5 * 0.5 - 1 = 1.25. An integer source has already cut 4.5 to
    // 4, so its y is 4 * 0.5 - 1 = 1. Integer targets cut the results once more, to (2, 1).
    GyInputGeometry g = transform(0.5, 1, -1);
    const double y = std::is_same_v<T, float> ? 1.25 : 1; // an int source holds 4, not 4.5
    const auto ff = flatTable<GyFloatInkTable, float>();
    const auto fi = flatTable<GyIntInkTable, int32_t>();
    const auto fs = flatTable<GyShortInkTable, int16_t>();
    const auto sf = structuredTable<GyFloatStructuredInputTable, float>();
    const auto si = structuredTable<GyIntStructuredInputTable, int32_t>();
    const auto ss = structuredTable<GyShortStructuredInputTable, int16_t>();
    // The table travels as a void pointer, so the id is what tells the replay its type; the two
    // must match in each row.
    struct {
        int32_t id;
        const void* table;
        std::string call;
    } const targets[] = {
        {GY_TYPE_FloatInkApi, &ff, "stroke[8,8]" + args(2.5, y)},
        {GY_TYPE_IntInkApi, &fi, "stroke[8,8](2,1)"},
        {GY_TYPE_ShortInkApi, &fs, "stroke[4,4](2,1)"},
        {GY_TYPE_FloatStructuredInputApi, &sf, "stroke[8,8]" + args(2.5, y)},
        {GY_TYPE_IntStructuredInputApi, &si, "stroke[8,8](2,1)"},
        {GY_TYPE_ShortStructuredInputApi, &ss, "stroke[4,4](2,1)"},
    };
    for (const auto& target : targets) {
        Recorder r;
        ASSERT_TRUE(gy::replayItems(ctx, &s, &r, target.id, target.table, &g, 0, -1));
        EXPECT_EQ(r.calls, Calls{target.call}) << source << " into " << target.id;
    }
    gy::clearStrokeStore(ctx, &s, false);
}

TEST_F(ReplayTest, EverySourceTypeIntoEveryTargetTable) {
    replayToEveryTable<float>(ctx, "float");
    replayToEveryTable<int32_t>(ctx, "int32");
    replayToEveryTable<int16_t>(ctx, "int16");
    expectCountersAtBaseline();
}

TEST_F(ReplayTest, TheConversionExamples) {
    gy::StrokeStore<float> s{};
    const float a[] = {15.75f, 30.5f}, b[] = {-0.25f, 0.f};
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, a, 8, a + 1, 8, 1, -1));
    ASSERT_TRUE(gy::addStrokeItem(ctx, &s, b, 8, b + 1, 8, 1, -1));
    auto shortFlat = flatTable<GyShortInkTable, int16_t>();
    auto intFlat = flatTable<GyIntInkTable, int32_t>();
    Recorder r16, r32;
    GyInputGeometry g = transform(2, -10, -20);
    // 15.75 * 2 - 10 = 21.5 becomes 21, and 30.5 * 2 - 20 is exactly 41.
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r16, GY_TYPE_ShortInkApi, &shortFlat, &g, 0, 0));
    // -0.25 - 10.5 = -10.75 becomes -10 and not -11, so the conversion cuts toward zero and does
    // not round down.
    g = transform(1, -10.5, -20);
    ASSERT_TRUE(gy::replayItems(ctx, &s, &r32, GY_TYPE_IntInkApi, &intFlat, &g, 1, 1));
    EXPECT_EQ(r16.calls, Calls{"stroke[4,4](21,41)"});
    EXPECT_EQ(r32.calls, Calls{"stroke[8,8](-10,-20)"});
    gy::clearStrokeStore(ctx, &s, false);
    expectCountersAtBaseline();
}

TEST_F(ContainerReplayTest, ContainersSendOnlyWhatIsNewAndConvertOnTheWay) {
    auto* source = gytest::newTestInk<float>(ctx);
    auto* target = gytest::newTestInk<int16_t>(ctx);
    ASSERT_TRUE(source && target);
    auto* table =
        static_cast<const GyFloatInkTable*>(gy::queryInterface(ctx, source, GY_TYPE_FloatInkApi));
    ASSERT_NE(table, nullptr);
    const float p[] = {100.5f, 200.f, 102.f, 203.f};
    ASSERT_TRUE(table->addStroke(ctx, source, p, 8, p + 1, 8, 2));
    ASSERT_TRUE(table->setLineGuides(ctx, source, 2, 150.f, 10.f));
    // An input object begins with the pointer to its vtable, so the object's address can be read
    // as a pointer to that pointer.
    auto* vtable = *reinterpret_cast<const GyInputVtable* const*>(source);
    // The offsets become (-100.5, -200), so the stroke is sent as (0, 0), (1.5, 3) and the line as
    // 150 - 200 = -50. This has to run before the first send, which uses the stored transform.
    vtable->updateTransform(ctx, source, false, false); // translate the first point to the origin
    GyInputCursor cursor{0, 0, 0};
    // sendRange moves the cursor past what it has sent. Passing the same cursor again therefore
    // sends just the newer stroke, and with nothing new it succeeds and adds nothing.
    ASSERT_TRUE(vtable->sendRange(ctx, source, target, &cursor, nullptr));
    EXPECT_EQ(cursor.item, 1);
    ASSERT_TRUE(table->addStroke(ctx, source, p + 2, 8, p + 3, 8, 1));
    ASSERT_TRUE(vtable->sendRange(ctx, source, target, &cursor, nullptr));
    EXPECT_EQ(cursor.item, 2);
    ASSERT_TRUE(vtable->sendRange(ctx, source, target, &cursor, nullptr));
    ASSERT_EQ(target->store.count, 2u) << "each stroke sent once";
    auto* pts = static_cast<const int16_t*>(target->store.items[0].data);
    EXPECT_EQ(pts[0], 0);
    EXPECT_EQ(pts[1], 0);
    EXPECT_EQ(pts[2], 1); // 1.5 truncated
    EXPECT_EQ(pts[3], 3);
    // The later stroke goes through the same offsets, as the transform was not computed again: 102
    // - 100.5 = 1.5, cut to 1.
    EXPECT_EQ(static_cast<const int16_t*>(target->store.items[1].data)[0], 1);
    EXPECT_EQ(target->store.lineY, -50); // lines move with the strokes
    EXPECT_EQ(target->input.geometry.maxY, 3);

    // A target with no ink table is refused.
    auto* units = gytest::newTestUnits<float>(ctx);
    // The cursor goes back to the start so that there are items to send and the refusal is about
    // the target.
    cursor = {0, 0, 0};
    EXPECT_FALSE(vtable->sendRange(ctx, source, units, &cursor, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    gy::destroyObject(ctx, units);
    gy::destroyObject(ctx, source);
    gy::destroyObject(ctx, target);
    expectNoLeaks();
}

} // namespace
