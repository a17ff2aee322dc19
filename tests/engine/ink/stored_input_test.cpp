// Stored inputs: strokes read back as floats across units and coordinate types, copying the
// kept ink, the stored form (golden bytes for payloads of 0, 255 and 256 bytes, both byte
// orders), refusal of kept objects that are no ink inputs, and failing allocations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ink/stored_input.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "tests/engine/ink/ink_inputs_support.h"
#include "tests/support/test_allocator.h"

using gytest::Bytes;
using gytest::TestAllocator;

namespace {

class StoredInputTest : public gytest::InkInputsTest {
protected:
    const GyStoredInputMethods* m() {
        return static_cast<const GyStoredInputMethods*>(methods(GY_TYPE_StoredInput));
    }
    gy::StoredInputObject* create(void* input, const Bytes& payload = {}, bool flag = false) {
        return static_cast<gy::StoredInputObject*>(keep(
            m()->createStoredInput(ctx, input, payload.data(), uint32_t(payload.size()), flag)));
    }
    // The rendered text is cut at " first", which keeps the strokes and drops what follows them.
    // Where that word is absent, find returns npos and substr keeps the whole text.
    std::string r(void* in) {
        std::string all = gytest::render(ctx, in);
        return all.substr(0, all.find(" first"));
    }
    std::vector<float> xs(void* stored, int32_t stroke, int32_t first, int32_t count) {
        // The slots start at -1 so that one the call leaves unwritten does not pass for a
        // coordinate of 0.
        std::vector<float> out(size_t(count), -1.0f);
        EXPECT_TRUE(m()->ink.readStrokeX(ctx, stored, stroke, first, count, out.data()));
        return out;
    }
    std::vector<float> ys(void* stored, int32_t stroke, int32_t first, int32_t count) {
        std::vector<float> out(size_t(count), -1.0f);
        EXPECT_TRUE(m()->ink.readStrokeY(ctx, stored, stroke, first, count, out.data()));
        return out;
    }
};

TEST_F(StoredInputTest, StrokesOfAShortInk) {
    void* ink = make(GY_TYPE_ShortInk);
    int16_t x[] = {10, 20, 30}, y[] = {-1, -2, -3};
    // Strides count bytes: 2 steps through separate int16_t arrays, while the interleaved x, y
    // pairs in later tests use 8 for 4-byte values.
    ASSERT_TRUE(flat<int16_t>(ink)->addStroke(ctx, ink, x, 2, y, 2, 3));
    void* s = create(ink);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(m()->ink.strokeCount(ctx, s), 1);
    EXPECT_EQ(m()->ink.strokePointCount(ctx, s, 0), 3);
    // Asking for the size of a stroke past the end gives 0, while reading from it fails with an
    // error and leaves the output as it was.
    EXPECT_EQ(m()->ink.strokePointCount(ctx, s, 1), 0);
    EXPECT_EQ(xs(s, 0, 1, 2), (std::vector<float>{20, 30}));
    EXPECT_EQ(ys(s, 0, 0, 3), (std::vector<float>{-1, -2, -3}));
    float untouched = 7;
    EXPECT_FALSE(m()->ink.readStrokeX(ctx, s, 1, 0, 1, &untouched));
    EXPECT_EQ(error(), GY_ERROR_IndexOutOfRange);
    EXPECT_EQ(untouched, 7);
}

TEST_F(StoredInputTest, StrokesAreNumberedAcrossUnits) {
    void* in = make(GY_TYPE_IntStructuredInput);
    const auto* t = structured<int32_t>(in);
    int32_t p[] = {1, 2, 3, 4, 5, 6};
    // The numbers run on over unit borders and labels take none: strokes 0 and 1 lie in the word,
    // stroke 2 in the character. Stroke 1 is (3, 4), (5, 6), so its x values are 3 and 5, and
    // stroke 2 is (5, 6).
    ASSERT_TRUE(t->beginUnit(ctx, in, GY_UNIT_Word));
    ASSERT_TRUE(t->setUnitLabel(ctx, in, "ab", 2));
    ASSERT_TRUE(t->addStroke(ctx, in, p, 8, p + 1, 8, 1));
    ASSERT_TRUE(t->addStroke(ctx, in, p + 2, 8, p + 3, 8, 2));
    ASSERT_TRUE(t->beginUnit(ctx, in, GY_UNIT_Character));
    ASSERT_TRUE(t->addStroke(ctx, in, p + 4, 8, p + 5, 8, 1));
    void* s = create(in);
    EXPECT_EQ(m()->ink.strokeCount(ctx, s), 3);
    EXPECT_EQ(m()->ink.strokePointCount(ctx, s, 1), 2);
    EXPECT_EQ(xs(s, 0, 0, 1), (std::vector<float>{1}));
    EXPECT_EQ(xs(s, 1, 0, 2), (std::vector<float>{3, 5}));
    EXPECT_EQ(ys(s, 2, 0, 1), (std::vector<float>{6}));
    // No kept input: no strokes, nothing to copy.
    void* none = create(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(m()->ink.strokeCount(ctx, none), 0);
    EXPECT_TRUE(m()->ink.copyInkTo(ctx, none, make(GY_TYPE_FloatInk)));
}

TEST_F(StoredInputTest, CopyingTheKeptInk) {
    void* flatInk = make(GY_TYPE_FloatInk);
    float a[] = {1, 2};
    ASSERT_TRUE(flat<float>(flatInk)->addStroke(ctx, flatInk, a, 8, a + 1, 8, 1));
    void* s = create(flatInk);
    // Appended to what the target holds, flat or structured.
    void* target = make(GY_TYPE_IntInk);
    int32_t b[] = {9, 9};
    ASSERT_TRUE(flat<int32_t>(target)->addStroke(ctx, target, b, 8, b + 1, 8, 1));
    ASSERT_TRUE(m()->ink.copyInkTo(ctx, s, target));
    EXPECT_EQ(r(target), "flat { S(9,9) S(1,2)}");
    void* units = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(m()->ink.copyInkTo(ctx, s, units));
    // The kept ink is flat and brings no units, so the structured target shows its stroke in a
    // default unit that is still open.
    EXPECT_EQ(r(units), "units default{ S(1,2)} open");
    EXPECT_EQ(r(flatInk), "flat { S(1,2)}");
    // A structured input writes only into structured inputs.
    void* kept = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(structured<float>(kept)->addStroke(ctx, kept, a, 8, a + 1, 8, 1));
    void* structuredStored = create(kept);
    EXPECT_FALSE(m()->ink.copyInkTo(ctx, structuredStored, target));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(r(target), "flat { S(9,9) S(1,2)}");
}

TEST_F(StoredInputTest, CreationChecks) {
    // 65536 is one more than the largest payload accepted, 65535, which is also the most a
    // two-byte length field can hold in the stored form.
    Bytes big(65536, 1);
    void* ink = make(GY_TYPE_FloatInk);
    EXPECT_EQ(m()->createStoredInput(ctx, ink, big.data(), 65536, false), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_EQ(m()->createStoredInput(ctx, ink, nullptr, 3, false), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidPointer);
    void* list = make(GY_TYPE_WeightedCharacterList);
    // A null payload is accepted with length 0, so the error here is about the kept object and not
    // the pointer.
    EXPECT_EQ(m()->createStoredInput(ctx, list, nullptr, 0, false), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    gy::StoredInputObject* s = create(ink, Bytes(65535, 2), true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->payloadLength, 65535);
    EXPECT_EQ(s->flag, 1);
    // The stored input holds the input: it outlives the test's own reference.
    drop(ink);
    // The upper 16 bits of the reference word hold the count. After the test gives up its
    // reference, 1 is left, the one the stored input holds.
    EXPECT_EQ(gy::referenceWordOf(ctx, ink) >> 16, 1u);
    EXPECT_EQ(r(ink), "flat {}");
}

TEST_F(StoredInputTest, CreationSweptByAFailingAllocator) {
    void* ink = make(GY_TYPE_ShortInk);
    Bytes payload(300, 3);
    // Fails the first allocation, then the second, and so on, until n passes the number creation
    // makes and the call succeeds. The loop has no other normal end, so it relies on creation
    // working once no allocation fails.
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        void* s = m()->createStoredInput(ctx, ink, payload.data(), 300, false);
        // The allocator is reset before anything else runs, so that keep and the checks are not
        // hit by the planned failure.
        TestAllocator::reset();
        if (s) {
            keep(s);
            break;
        }
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory);
        // 1 is the test's own reference: a reference taken during a failed creation has to be
        // given back.
        EXPECT_EQ(gy::referenceWordOf(ctx, ink) >> 16, 1u) << "the input gained a reference";
    }
}

// ---- The stored form ----

// Fields of a stored chunk, rendered in either byte order.
struct Field {
    unsigned width;
    uint64_t bits;
};
Bytes render(const std::vector<Field>& fields, bool big) {
    Bytes out;
    // Each byte is taken by shifting, so the result does not depend on the byte order of the
    // machine. u16(0xFE90) is shifted by 8 then 0 for big-endian, giving FE 90, and by 0 then 8
    // for little-endian, giving 90 FE.
    for (Field f : fields)
        for (unsigned i = 0; i < f.width; ++i)
            out.push_back(uint8_t(f.bits >> (8 * (big ? f.width - 1 - i : i))));
    return out;
}
Field u8(uint8_t v) { return {1, v}; }
Field u16(uint16_t v) { return {2, v}; }
Field u32(uint32_t v) { return {4, v}; }
Field f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return {8, b};
}
// An object chunk header: tag, version, size, then the type id and format version.
std::vector<Field> objectHeader(uint32_t type, uint16_t version, uint32_t payloadSize) {
    // The size leaves out the first 8 bytes (tag, version and the size itself) and counts the 8
    // bytes after them plus the payload. The whole header is 16 bytes.
    return {u16(0xFE90), u16(0x0101), u32(8 + payloadSize), u32(type), u16(0), u16(version)};
}
// An empty FloatInk as a nested object chunk: 16 + 76 bytes.
std::vector<Field> emptyFloatInk() {
    std::vector<Field> f = objectHeader(GY_TYPE_FloatInk, 0x102, 76);
    // The widths add up to the 76 given in the header: 2 + 2 + 4 + 4 + 8 * 8. The DBL_MAX and
    // -DBL_MAX values are the unset first point and the inverted box of an input without points.
    for (Field x : {u16(0), u16(0x101), u32(0), u32(0), f64(DBL_MAX), f64(DBL_MAX), f64(DBL_MAX),
                    f64(-DBL_MAX), f64(DBL_MAX), f64(-DBL_MAX), f64(0), f64(0)})
        f.push_back(x);
    return f;
}
std::vector<Field> storedChunk(uint16_t flags, const std::vector<Field>& inner,
                               std::vector<Field> lengthField, size_t payloadBytes) {
    // The size starts with the 2 bytes of the flags word and takes in the nested chunk with its
    // own header. With an empty FloatInk and no payload it is 2 + 92 = 94, so the header states
    // 102 and the chunk is 110 bytes long.
    uint32_t size = 2;
    for (const Field& f : inner) size += f.width;
    for (const Field& f : lengthField) size += f.width;
    size += uint32_t(payloadBytes);
    std::vector<Field> out = objectHeader(GY_TYPE_StoredInput, 0x100, size);
    out.push_back(u16(flags));
    out.insert(out.end(), inner.begin(), inner.end());
    out.insert(out.end(), lengthField.begin(), lengthField.end());
    for (size_t i = 0; i < payloadBytes; ++i) out.push_back(u8(uint8_t(i * 7)));
    return out;
}
Bytes payloadOf(size_t n) {
    Bytes p(n);
    // 7 is odd, so 256 bytes in a row all differ and a lost or moved byte shows. The formula must
    // stay the same as the one in storedChunk.
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 7);
    return p;
}

TEST_F(StoredInputTest, GoldenBytes) {
    // The flags word combines 0x01 for the flag, 0x02 for a kept input, and 0x10 or 0x20 for a
    // length of one or two bytes. 255 still fits in one byte: 0x10 + 0x02 = 0x12. 256 with the
    // flag set needs two: 0x20 + 0x02 + 0x01 = 0x23. An empty payload has no length field.
    struct {
        size_t payload;
        bool flag;
        uint16_t flags;
        std::vector<Field> length;
    } cases[] = {
        {0, false, 0x02, {}},
        {0, true, 0x03, {}},
        {255, false, 0x12, {u8(255)}},
        {256, true, 0x23, {u16(256)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        void* s = create(make(GY_TYPE_FloatInk), payloadOf(c.payload), c.flag);
        for (bool big : {false, true}) {
            Bytes expected =
                render(storedChunk(c.flags, emptyFloatInk(), c.length, c.payload), big);
            EXPECT_EQ(store(s, big), expected) << (big ? "big-endian" : "little-endian");
            auto* back = static_cast<gy::StoredInputObject*>(keep(load(expected)));
            ASSERT_NE(back, nullptr) << std::hex << error();
            EXPECT_EQ(back->payloadLength, c.payload);
            EXPECT_EQ(back->flag, c.flag ? 1 : 0);
            EXPECT_EQ(Bytes(back->payload, back->payload + back->payloadLength),
                      payloadOf(c.payload));
            EXPECT_EQ(r(back->input), "flat {}");
            // 0x10000 is a count of 1 with the lower bits clear: the stored input holds the only
            // reference to the input it loaded.
            EXPECT_EQ(gy::referenceWordOf(ctx, back->input), 0x10000u);
            drop(back);
        }
    }
    // Nothing kept, nothing carried: the flags word alone.
    void* bare = create(nullptr);
    EXPECT_EQ(store(bare, false), render(storedChunk(0, {}, {}, 0), false));
}

TEST_F(StoredInputTest, KeepsOnlyInkInputsWhenLoading) {
    Bytes ink = render(storedChunk(0x02, emptyFloatInk(), {}, 0), false);
    // A stored input nested in a stored input, and a string, in the input's place.
    std::vector<Field> nested = storedChunk(0x02, emptyFloatInk(), {}, 0);
    std::vector<Field> string = objectHeader(GY_TYPE_String, 0, 0);
    for (const auto& inner : {nested, string}) {
        Bytes bytes = render(storedChunk(0x02, inner, {}, 0), false);
        // Loading reports a wrong type in the input's place as InvalidData, whereas creation
        // reports a wrong object as InvalidObjectType.
        EXPECT_EQ(load(bytes), nullptr);
        EXPECT_EQ(error(), GY_ERROR_InvalidData);
    }
    // A length the chunk cannot hold, a later format, and every cut of a good chunk.
    Bytes longer = render(storedChunk(0x22, emptyFloatInk(), {u16(40000)}, 3), true);
    EXPECT_EQ(load(longer), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidData);
    Bytes later = ink;
    // Bytes 14 and 15 are the format version, little-endian here, so this turns 0x100 into 0x101.
    later[14] = 0x01;
    later[15] = 0x01;
    EXPECT_EQ(load(later), nullptr);
    Bytes good = render(storedChunk(0x13, emptyFloatInk(), {u8(9)}, 9), false);
    // The whole chunk must load first, or the failing cuts below would prove nothing. They start
    // at 16, just after the outer header.
    void* whole = keep(load(good));
    ASSERT_NE(whole, nullptr);
    for (size_t cut = 16; cut < good.size(); ++cut) {
        Bytes part(good.begin(), good.begin() + ptrdiff_t(cut));
        // The outer size still claims the whole chunk: the data ends inside it.
        void* o = load(part);
        EXPECT_EQ(o, nullptr) << cut;
        if (o) gy::destroyObject(ctx, o);
    }
}

TEST_F(StoredInputTest, RoundTripsOfEveryKeptType) {
    for (int32_t type :
         {GY_TYPE_FloatInk, GY_TYPE_IntInk, GY_TYPE_ShortInk, GY_TYPE_FloatStructuredInput,
          GY_TYPE_IntStructuredInput, GY_TYPE_ShortStructuredInput}) {
        SCOPED_TRACE(type);
        void* in = make(type);
        int32_t ints[] = {3, 4, 5, 6};
        int16_t shorts[] = {3, 4, 5, 6};
        float floats[] = {3, 4, 5, 6};
        bool ok = false;
        switch (type) {
        case GY_TYPE_FloatInk:
            ok = flat<float>(in)->addStroke(ctx, in, floats, 8, floats + 1, 8, 2);
            break;
        case GY_TYPE_IntInk:
            ok = flat<int32_t>(in)->addStroke(ctx, in, ints, 8, ints + 1, 8, 2);
            break;
        case GY_TYPE_ShortInk:
            ok = flat<int16_t>(in)->addStroke(ctx, in, shorts, 4, shorts + 1, 4, 2);
            break;
        case GY_TYPE_FloatStructuredInput:
            ok = structured<float>(in)->addStroke(ctx, in, floats, 8, floats + 1, 8, 2);
            break;
        case GY_TYPE_IntStructuredInput:
            ok = structured<int32_t>(in)->addStroke(ctx, in, ints, 8, ints + 1, 8, 2);
            break;
        default: ok = structured<int16_t>(in)->addStroke(ctx, in, shorts, 4, shorts + 1, 4, 2);
        }
        ASSERT_TRUE(ok);
        void* s = create(in, payloadOf(300), true);
        // The little-endian bytes are the reference: an object loaded from either byte order has
        // to store back to exactly these.
        Bytes little = store(s, false);
        for (bool big : {false, true}) {
            auto* back = static_cast<gy::StoredInputObject*>(keep(load(store(s, big))));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(gytest::render(ctx, back->input), gytest::render(ctx, in));
            EXPECT_EQ(xs(back, 0, 0, 2), (std::vector<float>{3, 5}));
            EXPECT_EQ(store(back, false), little);
            drop(back);
        }
    }
}

TEST_F(StoredInputTest, LoadingSweptByAFailingAllocator) {
    void* in = make(GY_TYPE_FloatStructuredInput);
    float p[] = {1, 2};
    ASSERT_TRUE(structured<float>(in)->addStroke(ctx, in, p, 8, p + 1, 8, 1));
    Bytes bytes = store(create(in, payloadOf(70), false), true);
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        void* back = load(bytes);
        TestAllocator::reset();
        if (back) {
            keep(back);
            break;
        }
        // Running out of memory midway has to be told apart from bad data, although the load ends
        // early in both cases.
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << n;
    }
}

} // namespace
