// Flat ink inputs through their implementation and virtual tables, and weighted character
// lists through their virtual table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "engine/ink/flat_ink.h"
#include "engine/ink/weighted_character_list.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "tests/engine/ink/ink_inputs_support.h"
#include "tests/support/test_allocator.h"

using gytest::Probe;
using gytest::TestAllocator;

namespace {

// Tests make an input by type id, drive it through its function table, then compare its whole
// content as text from r() or look straight into the object through geometry(). Both t() and
// geometry() assume a float input; tests on int32 or int16 inputs call flat with that element type
// themselves.
class FlatInkTest : public gytest::InkInputsTest {
protected:
    void* ink() { return make(GY_TYPE_FloatInk); }
    const GyFloatInkTable* t(void* in) { return flat<float>(in); }
    // Cuts the rendered text at " first", so whatever render prints from there on is not compared.
    // If the marker is absent, find gives npos and substr keeps the whole string.
    std::string r(void* in) {
        std::string all = gytest::render(ctx, in);
        return all.substr(0, all.find(" first"));
    }
    // Adds one point from two by-value parameters. The pointers die with this call, so later
    // renders that show the point depend on the input having copied the values.
    bool stroke(void* in, float x, float y) { return t(in)->addStroke(ctx, in, &x, 4, &y, 4, 1); }
    GyInputGeometry& geometry(void* in) {
        return static_cast<gy::FlatInkObject<float>*>(in)->input.geometry;
    }
};

TEST_F(FlatInkTest, StrokeArguments) {
    void* in = ink();
    float one[2] = {1, 2};
    // A stride of 0 is refused even for a single point, where no step would be taken.
    EXPECT_FALSE(t(in)->addStroke(ctx, in, one, 0, one + 1, 0, 1));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(t(in)->addStroke(ctx, in, one, 8, one + 1, 8, 0));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    // A missing coordinate pointer has its own code, apart from bad strides and counts. The empty
    // render that follows covers all three refusals.
    EXPECT_FALSE(t(in)->addStroke(ctx, in, one, 8, nullptr, 8, 1));
    EXPECT_EQ(error(), GY_ERROR_InvalidPointer);
    EXPECT_EQ(r(in), "flat {}");
    // One point needs only its own value at each pointer, whatever the strides.
    EXPECT_TRUE(t(in)->addStroke(ctx, in, one, 1000, one + 1, -1000, 1));
    // Interleaved and separate arrays, and negative strides read backwards.
    float xy[] = {1, 2, 3, 4}, xs[] = {1, 3}, ys[] = {2, 4}, back[] = {3, 1};
    // Strides are in bytes. Eight bytes step from one float x over its y to the next x, so xy
    // gives x 1, 3 and xy + 1 gives y 2, 4.
    EXPECT_TRUE(t(in)->addStroke(ctx, in, xy, 8, xy + 1, 8, 2));
    EXPECT_TRUE(t(in)->addStroke(ctx, in, xs, 4, ys, 4, 2));
    // Starts at the second element, 1, and steps back 4 bytes to 3, which yields the same x values
    // as xs.
    EXPECT_TRUE(t(in)->addStroke(ctx, in, back + 1, -4, ys, 4, 2));
    EXPECT_EQ(r(in), "flat { S(1,2) S(1,2)(3,4) S(1,2)(3,4) S(1,2)(3,4)}");

    void* shorts = make(GY_TYPE_ShortInk);
    int16_t sx = 7, sy = 8;
    EXPECT_TRUE(flat<int16_t>(shorts)->addStroke(ctx, shorts, &sx, 2, &sy, 2, 1));
    EXPECT_EQ(r(shorts), "flat { S(7,8)}");
}

TEST_F(FlatInkTest, GuidesResolutionAndClear) {
    void* in = ink();
    // Negative third and fourth values are accepted. The geometry holds ordered bounds (minX -5,
    // maxY 0), while the render further down still shows the guide as it was given.
    EXPECT_TRUE(t(in)->setBoxGuide(ctx, in, 0, 0, -5, -5));
    EXPECT_EQ(geometry(in).minX, -5);
    EXPECT_EQ(geometry(in).maxY, 0);
    EXPECT_FALSE(t(in)->setBoxGuide(ctx, in, 0, 0, 0, 5));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_TRUE(t(in)->setLineGuides(ctx, in, 3, 100, 50));
    EXPECT_FALSE(t(in)->setResolution(ctx, in, 0));
    EXPECT_TRUE(t(in)->setResolution(ctx, in, 96));
    ASSERT_TRUE(stroke(in, 1, 1));
    EXPECT_EQ(r(in), "flat {box(0,0,-5,-5)lines(3,100,50,0,0,0) S(1,1)}");
    // Read just before clear, so the last comparison shows that clear counts as exactly one change
    // however much it removes.
    uint32_t changes = static_cast<gy::FlatInkObject<float>*>(in)->input.changeCount;
    // Clearing drops the stroke and both guides but keeps the resolution of 96. The bounds go back
    // to the empty state, where minX is DBL_MAX so that no coordinate lies above it.
    EXPECT_TRUE(t(in)->clear(ctx, in, true));
    EXPECT_EQ(r(in), "flat {}");
    EXPECT_EQ(geometry(in).resolution, 96);
    EXPECT_EQ(geometry(in).minX, DBL_MAX);
    EXPECT_EQ(static_cast<gy::FlatInkObject<float>*>(in)->input.changeCount, changes + 1);

    void* ints = make(GY_TYPE_IntInk);
    EXPECT_FALSE(flat<int32_t>(ints)->setResolution(ctx, ints, 0));
    EXPECT_TRUE(flat<int32_t>(ints)->setResolution(ctx, ints, 1));
}

TEST_F(FlatInkTest, Interfaces) {
    void* in = make(GY_TYPE_IntInk);
    const void* table = query(in, GY_TYPE_IntInkApi);
    EXPECT_NE(table, nullptr);
    // One table serves the concrete interface and both base interfaces, so the pointers must be
    // equal, not just non-null.
    EXPECT_EQ(query(in, GY_TYPE_InputApi), table);
    EXPECT_EQ(query(in, GY_TYPE_InkApi), table);
    EXPECT_EQ(query(in, GY_TYPE_FloatInkApi), nullptr);
    EXPECT_EQ(query(in, GY_TYPE_StructuredInputApi), nullptr);
    EXPECT_NE(query(in, GY_TYPE_Serializable), nullptr);
    // The abstract class states its interfaces with a table that refuses.
    const auto* declared =
        static_cast<const GyInputTable*>(gy::queryInterfaceOf(ctx, GY_TYPE_Ink, GY_TYPE_InkApi));
    ASSERT_NE(declared, nullptr);
    // The object passed is a working int32 input, so the refusal comes from the abstract class's
    // table and not from the object.
    EXPECT_FALSE(declared->clear(ctx, in, false));
    EXPECT_EQ(error(), GY_ERROR_NotImplemented);
    EXPECT_NE(gy::queryInterfaceOf(ctx, GY_TYPE_StructuredInput, GY_TYPE_StructuredInputApi),
              nullptr);
}

TEST_F(FlatInkTest, SendingRanges) {
    void* src = ink();
    void* dst = make(GY_TYPE_IntInk);
    ASSERT_TRUE(stroke(src, 1, 1));
    ASSERT_TRUE(stroke(src, 2, 2));
    // Only unit 0 exists: other ranges are empty.
    GyInputCursor unit1{1, 0, 0}, toUnit2{2, 0, 0};
    // An empty range is a success that sends nothing; the target is still empty after both calls.
    EXPECT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, &unit1, nullptr));
    EXPECT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, nullptr, &toUnit2));
    EXPECT_EQ(r(dst), "flat {}");
    // Two sends with one cursor send each stroke once.
    GyInputCursor cursor{0, 0, 0};
    // sendRange moves the cursor to the first item not yet sent. After strokes 0 and 1 it holds 2,
    // the next call finds nothing there, and once a third stroke exists the last call resumes at 2
    // and sends just that one.
    ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, &cursor, nullptr));
    EXPECT_EQ(cursor.item, 2);
    ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, &cursor, nullptr));
    ASSERT_TRUE(stroke(src, 3, 3));
    ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, &cursor, nullptr));
    EXPECT_EQ(r(dst), "flat { S(1,1) S(2,2) S(3,3)}");
    // An end position stops after its item.
    void* part = make(GY_TYPE_ShortInk);
    GyInputCursor from{0, 1, 0}, to{0, 1, 0};
    // Start and end are the same position, item 1, and the end is inclusive, so one stroke goes
    // over and the start cursor moves on to 2.
    ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, part, &from, &to));
    EXPECT_EQ(r(part), "flat { S(2,2)}");
    EXPECT_EQ(from.item, 2);
    // Into itself, or into an object that is no ink input: refused.
    EXPECT_FALSE(inputVtable(src)->sendRange(ctx, src, src, nullptr, nullptr));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(inputVtable(src)->sendRange(ctx, src, make(GY_TYPE_WeightedCharacterList), nullptr,
                                             nullptr));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
}

TEST_F(FlatInkTest, ResolutionThroughTheTransform) {
    void* src = ink();
    ASSERT_TRUE(t(src)->setResolution(ctx, src, 2.5f));
    ASSERT_TRUE(stroke(src, 1, 1));
    // Written straight into the geometry. The target's resolution is the source's times the scale,
    // here 2.5 * 2 = 5.
    geometry(src).scale = 2;
    struct {
        int32_t type;
        double resolution;
    } cases[] = {{GY_TYPE_FloatInk, 5}, {GY_TYPE_IntInk, 5}, {GY_TYPE_ShortStructuredInput, 5}};
    for (const auto& c : cases) {
        void* dst = make(c.type);
        ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, nullptr, nullptr)) << c.type;
        EXPECT_EQ(static_cast<gy::InputObject*>(dst)->geometry.resolution, c.resolution) << c.type;
    }
    geometry(src).scale = 0.5; // 1.25 goes to the int32 target as 1.75, truncated
    void* dst = make(GY_TYPE_IntInk);
    ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, dst, nullptr, nullptr));
    EXPECT_EQ(static_cast<gy::InputObject*>(dst)->geometry.resolution, 1);
}

TEST_F(FlatInkTest, AContentSinkNamesTheTarget) {
    void* src = ink();
    ASSERT_TRUE(stroke(src, 4, 5));
    auto* probe = static_cast<Probe*>(make(gytest::kProbeType));
    void* real = make(GY_TYPE_ShortInk);
    probe->namesTarget = true;
    probe->writeTarget = real;
    ASSERT_TRUE(inputVtable(src)->sendRange(ctx, src, probe, nullptr, nullptr));
    EXPECT_EQ(r(real), "flat { S(4,5)}");
    EXPECT_EQ(probe->flagCount, 0u); // a flat input tells no content flags
    // A sink that names no object has nowhere to write.
    probe->writeTarget = nullptr;
    EXPECT_FALSE(inputVtable(src)->sendRange(ctx, src, probe, nullptr, nullptr));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    // Without the second slot the sink itself is the target, here no ink input.
    probe->namesTarget = false;
    EXPECT_FALSE(inputVtable(src)->sendRange(ctx, src, probe, nullptr, nullptr));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
}

// ---- Weighted character lists ----

class WeightedListTest : public gytest::InkInputsTest {
protected:
    // Relies on the object starting with its table pointer: the object's address is read as the
    // address of that pointer.
    const GyWeightedCharacterListVtable* v(void* list) {
        return *static_cast<const GyWeightedCharacterListVtable* const*>(list);
    }
    // Adds a heap copy of the text; the copy is freed here unless the list took it.
    bool add(void* list, const std::string& text, float weight = 0.5f) {
        // The extra byte keeps the request above zero for an empty text. The list is given the
        // length, not a terminator.
        char* copy = static_cast<char*>(gy::contextAlloc(ctx, text.size() + 1, 1));
        std::memcpy(copy, text.data(), text.size());
        GyWeightedCharacter e{copy, uint32_t(text.size()), weight};
        bool ok = v(list)->add(ctx, list, &e);
        if (ok) {
            EXPECT_EQ(e.text, nullptr);
            EXPECT_EQ(e.length, 0u);
        } else {
            EXPECT_EQ(e.text, copy) << "a failed add must leave the text with the caller";
            EXPECT_EQ(e.length, text.size());
        }
        // Fits both outcomes: after a successful add e.text is null and the list owns the copy,
        // after a failed one it still points at the copy.
        gy::contextFree(ctx, e.text);
        return ok;
    }
    gy::WeightedCharacterArray& entries(void* list) {
        return static_cast<gy::WeightedCharacterListObject*>(list)->entries;
    }
};

TEST_F(WeightedListTest, OneGraphemeClusterEach) {
    void* list = make(GY_TYPE_WeightedCharacterList);
    // Three bytes and two code points, e plus U+0301, but one cluster, so it is accepted. The next
    // two texts hold two clusters and none.
    EXPECT_TRUE(add(list, "e\xCC\x81"));
    EXPECT_FALSE(add(list, "ab"));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(add(list, ""));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_EQ(entries(list).count, 1u);
    // The weight is the public interface's to check.
    EXPECT_TRUE(add(list, "x", 7.0f));
}

TEST_F(WeightedListTest, BlanksOnlyFirst) {
    void* list = make(GY_TYPE_WeightedCharacterList);
    EXPECT_TRUE(add(list, " "));
    // With an entry present, a further blank is an error of state, not of argument. The lone byte
    // A0, which is not UTF-8 on its own, counts as a blank, unlike the two-byte form below.
    for (const char* blank : {" ", "\n", "\xA0"}) {
        EXPECT_FALSE(add(list, blank));
        EXPECT_EQ(error(), GY_ERROR_InvalidState);
    }
    EXPECT_TRUE(add(list, "\xC2\xA0")); // the two-byte no-break space is a character like any
    // Clearing empties the list, so a blank may come first again. The two successful adds had
    // grown the capacity to 2.
    v(list)->clear(ctx, list);
    EXPECT_EQ(entries(list).count, 0u);
    EXPECT_EQ(entries(list).capacity, 2u); // kept for reuse
    EXPECT_TRUE(add(list, "\n"));
}

TEST_F(WeightedListTest, GrowsByOneAndFailsCleanly) {
    void* list = make(GY_TYPE_WeightedCharacterList);
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(add(list, std::string(1, char('a' + i))));
        EXPECT_EQ(entries(list).capacity, i + 1);
    }
    // Count and capacity are both 10, so this add has to grow the array and meets the failing
    // allocator. It goes through the table directly because the add() helper would allocate its
    // own copy first and meet the failure there.
    TestAllocator::failAt(1, true);
    char text[] = "k";
    GyWeightedCharacter e{text, 1, 0.5f};
    EXPECT_FALSE(v(list)->add(ctx, list, &e));
    TestAllocator::reset();
    EXPECT_EQ(error(), GY_ERROR_OutOfMemory);
    EXPECT_EQ(e.text, text);
    EXPECT_EQ(entries(list).count, 10u);
    EXPECT_EQ(std::string(entries(list).entries[9].text, 1), "j");
}

} // namespace
