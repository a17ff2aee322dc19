// The stored ink format, through the test containers and the object chunk layer: golden bytes
// in both byte orders, hand-made older payloads, round trips, and hostile payloads (truncated,
// oversized counts, impossible unit state, a failing allocator).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ink/ink_format.h"
#include "engine/ink/ink_guides.h"
#include "runtime/core/context.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/ink_context_fixture.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;
using gytest::TestInk;
using gytest::TestUnits;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- Expected payloads as lists of fields, rendered in either byte order ----

struct Field {
    // Also the number of bytes that swap places as one group when the order is big-endian; bits
    // above the width are dropped.
    unsigned width; // 1, 2, 4 or 8
    uint64_t bits;
};
using Fields = std::vector<Field>;
Field u16(uint16_t v) { return {2, v}; }
Field u32(uint32_t v) { return {4, v}; }
// The cast to unsigned is needed because a braced initialiser refuses to narrow a signed value
// into bits. -1 becomes 0xFFFF.
Field i16(int16_t v) { return {2, uint16_t(v)}; }
// Copies the bit pattern rather than converting the value, so 1.f gives 0x3F800000 and not 1. Byte
// order is left to render.
Field f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return {4, b};
}
Field f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return {8, b};
}
// Goes in as one-byte fields, so text reads the same in both byte orders. The loop takes unsigned
// char so that bytes above 0x7F don't turn negative.
void text(Fields& f, const std::string& s) {
    for (unsigned char c : s) f.push_back({1, c});
}
void add(Fields& f, const Fields& more) { f.insert(f.end(), more.begin(), more.end()); }
// Eight doubles, 64 bytes, in stored order: first x and y, then min and max of x, min and max of
// y, resolution and quantum. Callers must keep to this order, since the arguments are all plain
// doubles and a swap compiles.
Fields geometry(double fx, double fy, double minX, double maxX, double minY, double maxY,
                double res, double q) {
    return {f64(fx), f64(fy), f64(minX), f64(maxX), f64(minY), f64(maxY), f64(res), f64(q)};
}
// The minimums start at the largest double and the maximums at the lowest, so the first value
// added replaces both. A first point of DBL_MAX means that none has been set.
Fields initialGeometry() {
    return geometry(DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, 0, 0);
}

Bytes render(const Fields& fields, bool big) {
    Bytes out;
    for (Field f : fields)
        for (unsigned i = 0; i < f.width; ++i) {
            // Picks which byte of the value goes out at step i. For the four-byte value
            // 0x00010203, little-endian shifts by 0, 8, 16, 24 and gives 03 02 01 00; big-endian
            // shifts by 24, 16, 8, 0 and gives 00 01 02 03.
            unsigned shift = 8 * (big ? f.width - 1 - i : i);
            out.push_back(uint8_t(f.bits >> shift));
        }
    return out;
}

// An object chunk around a payload, as the chunk layer frames it.
Bytes objectChunk(int32_t type, uint16_t version, const Bytes& payload, bool big,
                  uint32_t declared = UINT32_MAX) {
    // The size counts the 8-byte object header and the payload but not the 8 bytes before them: a
    // 76-byte payload declares 84 and makes a chunk of 92. UINT32_MAX asks for this true size;
    // another value is written as given, which lets a test declare more than it supplies.
    uint32_t size = declared == UINT32_MAX ? uint32_t(8 + payload.size()) : declared;
    Bytes b = render(
        {u16(0xFE90), u16(0x0101), u32(size), u32(uint32_t(type)), u16(0), u16(version)}, big);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Reads hex bytes separated by white space, with # starting a comment that runs to the end of the
// line. A file that can't be opened fails the test but doesn't stop it, and the result is then
// empty.
Bytes readHexFixture(const std::string& name) {
    std::ifstream file(std::string(GY_INK_FIXTURE_DIR) + "/" + name);
    EXPECT_TRUE(file.good()) << name;
    Bytes out;
    std::string line;
    while (std::getline(file, line)) {
        // Without a # in the line, find returns npos and substr keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string byte;
        while (words >> byte) out.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    }
    return out;
}

// ---- Storing and loading through memory streams ----

Bytes storeObject(GyRuntimeContext* ctx, void* object, bool big, size_t capacity = 1 << 20) {
    Bytes buffer(capacity);
    // The stream writes straight into buffer, so buffer must not be resized until the stream has
    // been destroyed.
    gy::MemoryOutputStream out;
    if (!gy::initMemoryOutputStream(ctx, &out, buffer.data(), uint32_t(buffer.size()))) return {};
    GyObjectWriter* w =
        gy::createObjectWriter(ctx, &out.base, big ? GY_OBJECT_WRITER_BIG_ENDIAN : 0);
    bool ok = w && gy::writeObject(ctx, w, object);
    if (w) gy::destroyObject(ctx, w);
    // The position has to be read while the stream still exists; it becomes the length of the
    // result.
    uint32_t written = out.position;
    gy::destroyStreamInPlace(ctx, &out.base);
    // A failed write gives an empty result, the same as a stream that could not be set up, so
    // callers need to test only for empty. The reason stays on the context as its error.
    if (!ok) return {};
    buffer.resize(written);
    return buffer;
}

// Returns null on failure, with the code left on the context. On success the caller owns the
// object and must pass it to gy::destroyObject. The bytes need to live only through the call; one
// test passes a temporary.
void* loadObject(GyRuntimeContext* ctx, const Bytes& bytes) {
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

// The payload of a stored object chunk (after the 8-byte header and the 8-byte object header).
Bytes payloadOf(const Bytes& chunk) { return Bytes(chunk.begin() + 16, chunk.end()); }

using FormatTest = gytest::InkContextTest;

// Picks the table type that matches T, with anything other than float and int32_t taken as
// int16_t. The cast is not checked at run time, so this choice must agree with the table that
// testInkTable returns for T.
template <typename T> const auto* flatTable() {
    using Table = std::conditional_t<
        std::is_same_v<T, float>, GyFloatInkTable,
        std::conditional_t<std::is_same_v<T, int32_t>, GyIntInkTable, GyShortInkTable>>;
    return static_cast<const Table*>(gytest::testInkTable<T>());
}

// The points are (1, 2), (3, 4) and (5, 6), given as two separate arrays with a step of one
// element. The expected geometry follows from them: first point (1, 2), x from 1 to 5, y from 2 to
// 6.
template <typename T> void* threePointStroke(GyRuntimeContext* ctx) {
    auto* ink = gytest::newTestInk<T>(ctx);
    const T xs[] = {1, 3, 5}, ys[] = {2, 4, 6};
    EXPECT_TRUE(flatTable<T>()->addStroke(ctx, ink, xs, sizeof(T), ys, sizeof(T), 3));
    return ink;
}

// Builds an object per case and compares its stored bytes with a field list written by hand. It
// then loads those bytes and stores the result again, always little-endian, so that both byte
// orders are checked against one payload.
TEST_F(FormatTest, GoldenBytesInBothByteOrders) {
    struct Case {
        const char* name;
        void* (*build)(GyRuntimeContext*);
        Fields payload;
    };
    Fields emptyFlat{u16(0), u16(0x101), u32(0), u32(0)};
    add(emptyFlat, initialGeometry());
    // A structured payload holds a record count where the flat one holds its store. The second
    // field is 0 here because there are no records; it is 0x101 once there are some.
    Fields emptyUnits{u16(0), u16(0), u32(0)};
    add(emptyUnits, initialGeometry());
    // The 1 in the first field says that a unit mode follows. The mode then sits between the first
    // two u16 fields; when none is set it takes no space at all.
    Fields withMode{u16(1), u32(2), u16(0), u32(0)};
    add(withMode, initialGeometry());
    // After the item count of 1 come the item kind, 0 for a stroke, and the point count. The
    // coordinates are planar: the three x values, then the three y values.
    Fields strokeF32{u16(0), u16(0x101), u32(0), u32(1), u32(0), u32(3)};
    for (float v : {1.f, 3.f, 5.f, 2.f, 4.f, 6.f}) strokeF32.push_back(f32(v));
    add(strokeF32, geometry(1, 2, 1, 5, 2, 6, 0, 1));
    Fields strokeI16{u16(0), u16(0x101), u32(0), u32(1), u32(0), u32(3)};
    for (int16_t v : {1, 3, 5, 2, 4, 6}) strokeI16.push_back(i16(v));
    add(strokeI16, geometry(1, 2, 1, 5, 2, 6, 0, 1));
    // The 2 in the first field marks an open unit, and so matches unitOpen in the builder below.
    // After the unit's kind come its store, with one item of kind 1, the length 2 and the text. A
    // label adds nothing to the extent, so the geometry is still the initial one.
    Fields label{u16(2), u16(0x101), u32(1), u32(GY_UNIT_Default), u32(0), u32(0),
                 u32(1), u32(1),     u32(2)};
    text(label, "ab");
    add(label, initialGeometry());

    const Case cases[] = {
        {"empty flat", [](GyRuntimeContext* c) -> void* { return gytest::newTestInk<float>(c); },
         emptyFlat},
        {"empty structured",
         [](GyRuntimeContext* c) -> void* { return gytest::newTestUnits<float>(c); }, emptyUnits},
        {"structured with a unit mode",
         [](GyRuntimeContext* c) -> void* {
             auto* u = gytest::newTestUnits<int32_t>(c);
             u->state.unitModeSet = 1;
             u->state.unitMode = 2;
             return u;
         },
         withMode},
        {"three points in float", threePointStroke<float>, strokeF32},
        {"three points in int16", threePointStroke<int16_t>, strokeI16},
        {"the label ab",
         [](GyRuntimeContext* c) -> void* {
             auto* u = gytest::newTestUnits<float>(c);
             EXPECT_TRUE(gytest::appendTestUnit(c, u, GY_UNIT_Default));
             EXPECT_TRUE(gy::addLabelItem(c, &u->units.units[0].store, "ab", 2));
             u->state.unitOpen = 1;
             return u;
         },
         label},
    };
    // 12 bytes of fields and 64 of geometry make 76; the structured payload has only 8 bytes
    // before its geometry, so 72.
    EXPECT_EQ(render(emptyFlat, false).size(), 76u);
    EXPECT_EQ(render(emptyUnits, false).size(), 72u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = c.build(ctx);
        ASSERT_NE(object, nullptr);
        // Taken from the object itself, so one loop can serve the flat and structured types alike.
        int32_t type = gy::typeIdOf(ctx, object);
        for (bool big : {false, true}) {
            SCOPED_TRACE(big ? "big-endian" : "little-endian");
            Bytes stored = storeObject(ctx, object, big);
            EXPECT_EQ(stored,
                      objectChunk(type, GY_INK_FORMAT_VERSION, render(c.payload, big), big));
            void* loaded = loadObject(ctx, stored);
            ASSERT_NE(loaded, nullptr) << std::hex << gy::getError(ctx);
            EXPECT_EQ(payloadOf(storeObject(ctx, loaded, false)), render(c.payload, false))
                << "loads to the same";
            gy::destroyObject(ctx, loaded);
        }
        gy::destroyObject(ctx, object);
    }
    // One pinned literally: the empty flat payload.
    const Bytes literal{0x00, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    // The comparisons above trust render for their expected bytes, so render itself is checked
    // here against bytes typed by hand.
    Bytes empty = render(emptyFlat, false);
    EXPECT_TRUE(std::equal(literal.begin(), literal.end(), empty.begin()));
    const uint8_t dblMax[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F};
    EXPECT_EQ(std::memcmp(empty.data() + 12, dblMax, 8), 0);
    // Max x is the fourth double, and the last of its eight little-endian bytes holds the sign.
    // DBL_MAX would have 0x7F there.
    EXPECT_EQ(empty[12 + 3 * 8 + 7], 0xFF) << "max x is -DBL_MAX";
    expectNoLeaks();
}

TEST_F(FormatTest, HandMadeOlderPayloadsLoad) {
    {
        Bytes chunk =
            objectChunk(gytest::kTestIntInk, 0x100, readHexFixture("flat_i32_v100.hex"), false);
        auto* ink = static_cast<TestInk<int32_t>*>(loadObject(ctx, chunk));
        ASSERT_NE(ink, nullptr) << std::hex << gy::getError(ctx);
        const auto& s = ink->store;
        EXPECT_TRUE(s.hasBox && s.hasLines);
        EXPECT_EQ(s.boxX, 10);
        EXPECT_EQ(s.boxHeight, 40);
        EXPECT_EQ(s.lineCount, 2u);
        EXPECT_EQ(s.linePitch, 50);
        EXPECT_EQ(s.lineA, 5);
        ASSERT_EQ(s.count, 2u);
        const auto* p = static_cast<const int32_t*>(s.items[0].data);
        // Points are interleaved in memory, whatever their order in the payload: (11, 22) and (13,
        // 24).
        EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{11, 22, 13, 24}));
        EXPECT_EQ(s.items[0].tag, -1);
        EXPECT_EQ(s.items[1].kind, 7u);
        const GyInputGeometry& g = ink->input.geometry;
        EXPECT_EQ(g.firstX, DBL_MAX) << "0x100 stores no first point";
        EXPECT_EQ(g.firstY, DBL_MAX);
        EXPECT_EQ(g.minX, 10);
        EXPECT_EQ(g.maxX, 40);
        EXPECT_EQ(g.minY, 20);
        EXPECT_EQ(g.maxY, 155);
        EXPECT_EQ(g.resolution, 96);
        EXPECT_EQ(g.quantum, 1);
        EXPECT_EQ(g.scale, 1);
        gy::destroyObject(ctx, ink);
    }
    {
        Bytes chunk = objectChunk(gytest::kTestFloatUnits, 0x100,
                                  readHexFixture("structured_f32_v100.hex"), false);
        auto* u = static_cast<TestUnits<float>*>(loadObject(ctx, chunk));
        ASSERT_NE(u, nullptr) << std::hex << gy::getError(ctx);
        EXPECT_EQ(u->state.unitModeSet, 0) << "0x100 has no unit mode";
        EXPECT_EQ(u->state.unitOpen, 0);
        ASSERT_EQ(u->units.count, 2u);
        EXPECT_EQ(u->units.units[0].kind, GY_UNIT_Word);
        const auto& word = u->units.units[0].store;
        ASSERT_EQ(word.count, 2u);
        // The text is built from an explicit size, so the check doesn't depend on a terminating
        // zero.
        EXPECT_EQ(std::string(static_cast<const char*>(word.items[0].data), word.items[0].size),
                  "hi");
        EXPECT_EQ(static_cast<const float*>(word.items[1].data)[1], 2.5f);
        EXPECT_EQ(u->units.units[1].kind, GY_UNIT_Default);
        EXPECT_TRUE(u->units.units[1].store.hasBox);
        EXPECT_EQ(u->units.units[1].store.boxWidth, 1.f);
        EXPECT_EQ(u->input.geometry.quantum, 0.5);
        // Stored again, it is a 0x102 payload whose first point is unset.
        Bytes again = storeObject(ctx, u, false);
        // The 16 extra bytes are the two doubles of the first point, which 0x100 lacks. The unset
        // unit mode adds none.
        EXPECT_EQ(again.size(), chunk.size() + 16);
        gy::destroyObject(ctx, u);
    }
    {
        // The flag only sets the order of the header that objectChunk writes. The fixture's bytes
        // are appended as they are, so they must already be big-endian.
        Bytes chunk = objectChunk(gytest::kTestShortUnits, 0x101,
                                  readHexFixture("structured_i16_v101_be.hex"), true);
        auto* u = static_cast<TestUnits<int16_t>*>(loadObject(ctx, chunk));
        ASSERT_NE(u, nullptr) << std::hex << gy::getError(ctx);
        EXPECT_EQ(u->state.unitModeSet, 1);
        EXPECT_EQ(u->state.unitMode, 2u);
        EXPECT_EQ(u->state.unitOpen, 1) << "the last record is a word";
        ASSERT_EQ(u->units.count, 4u);
        EXPECT_EQ(u->units.units[0].kind, GY_UNIT_GroupBegin);
        EXPECT_EQ(u->units.units[2].kind, GY_UNIT_GroupEnd);
        const auto& cands = u->units.units[1].store.items[0];
        ASSERT_EQ(cands.kind, GY_INK_ITEM_Candidates);
        ASSERT_EQ(cands.size, 2u);
        const auto* e = static_cast<const GyWeightedCharacter*>(cands.data);
        EXPECT_EQ(std::string(e[0].text, e[0].length), "a");
        EXPECT_EQ(e[0].weight, 0.75f);
        // An entry whose text has length 0 comes back with a null pointer, not with an empty
        // string.
        EXPECT_EQ(e[1].text, nullptr);
        EXPECT_EQ(e[1].weight, 0.25f);
        EXPECT_EQ(cands.box[3], 8);
        const auto& word = u->units.units[3].store;
        EXPECT_EQ(word.lineY, -10);
        EXPECT_EQ(word.lineC, 4);
        const auto* p = static_cast<const int16_t*>(word.items[0].data);
        // The two ends of the int16 range show that the sign survives the byte swap.
        EXPECT_EQ(std::vector<int16_t>(p, p + 4), (std::vector<int16_t>{-32768, 1, 32767, -1}));
        EXPECT_EQ(u->input.geometry.minX, -32768);
        EXPECT_EQ(u->input.geometry.resolution, 75);
        gy::destroyObject(ctx, u);
    }
    expectNoLeaks();
}

// The payload is one that the current version has just written, so the version number is the only
// thing wrong. 0x103 lies just above the current 0x102, and 0x0FF just below 0x100, the oldest
// version loaded in these tests.
TEST_F(FormatTest, VersionsOutsideTheReadableRangeAreRefused) {
    auto* ink = gytest::newTestInk<float>(ctx);
    Bytes payload = payloadOf(storeObject(ctx, ink, false));
    gy::destroyObject(ctx, ink);
    for (uint16_t version : {uint16_t(0x103), uint16_t(0x0FF), uint16_t(0)}) {
        gy::clearError(ctx);
        EXPECT_EQ(loadObject(ctx, objectChunk(gytest::kTestFloatInk, version, payload, false)),
                  nullptr)
            << version;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    }
    EXPECT_NE(payload.size(), 0u);
    expectNoLeaks();
}

// Every kind of content, with a tag that is not stored and texts of length 0.
template <typename T> void* richFlat(GyRuntimeContext* ctx) {
    auto* ink = gytest::newTestInk<T>(ctx);
    const auto* t = flatTable<T>();
    const T xs[] = {1, 3, 5, 7}, ys[] = {-2, 4, -6, 8};
    EXPECT_TRUE(t->setResolution(ctx, ink, T(100)));
    EXPECT_TRUE(t->setBoxGuide(ctx, ink, 1, 2, 30, 40));
    EXPECT_TRUE(t->setLineGuidesABC(ctx, ink, 3, 10, 20, 4, 5, 6));
    EXPECT_TRUE(t->addStroke(ctx, ink, xs, sizeof(T), ys, sizeof(T), 4));
    // Starting one element in makes this a stroke of the single point (3, 4).
    EXPECT_TRUE(t->addStroke(ctx, ink, xs + 1, sizeof(T), ys + 1, sizeof(T), 1));
    return ink;
}
template <typename T> void* richUnits(GyRuntimeContext* ctx) {
    auto* u = gytest::newTestUnits<T>(ctx);
    // Sets a unit mode of 3 and an open unit. The last unit appended below is a GY_UNIT_Default,
    // which the open flag needs: after a group record, loading would clear it and the round trip
    // would differ.
    u->state = {1, 3, 1};
    // The code below, and the round-trip test, reach these units by position: 1 is the character,
    // 3 the word and 4 the default unit.
    const uint32_t kinds[] = {GY_UNIT_GroupBegin, GY_UNIT_Character, GY_UNIT_GroupEnd, GY_UNIT_Word,
                              GY_UNIT_Default};
    for (uint32_t k : kinds) EXPECT_TRUE(gytest::appendTestUnit(ctx, u, k));
    GyInputGeometry& g = u->input.geometry;
    // The length counts bytes, so this one two-byte UTF-8 character has length 2. The second entry
    // has no text at all, only a weight.
    GyWeightedCharacter e[] = {{const_cast<char*>("\xC3\xA9"), 2, 0.75f}, {nullptr, 0, 0.25f}};
    EXPECT_TRUE(gy::addCandidatesItem<T>(ctx, &u->units.units[1].store, e, 2, 1, 2, 3, 4));
    EXPECT_TRUE(gy::addCandidatesItem<T>(ctx, &u->units.units[1].store, nullptr, 0, 0, 0, 0, 0));
    auto* word = &u->units.units[3].store;
    const T p[] = {9, 8, 7, 6};
    EXPECT_TRUE(gy::addLabelItem(ctx, word, "word", 4));
    EXPECT_TRUE(gy::addLabelItem(ctx, word, "", 0));
    // The step of two elements makes the one array serve as both x and y: the points are (9, 8)
    // and (7, 6). The tag of 5 is there to be lost, as it is not stored.
    EXPECT_TRUE(gy::addStrokeItem(ctx, word, p, 2 * sizeof(T), p + 1, 2 * sizeof(T), 2, 5));
    gy::setLineGuideABC<T>(word, &g, 10, 1, 2, 3);
    EXPECT_TRUE(gy::setBoxGuide<T>(ctx, &u->units.units[4].store, &g, gy::BoxGuideRule::Positive, 0,
                                   0, 10, 10));
    // addStrokeItem is given no geometry, so a point is added by hand. The extent need not match
    // the stroke; it only has to come back as it was stored.
    gy::accumulatePoint(&g, 9, 8);
    g.resolution = 300;
    return u;
}

struct RichCase {
    // The first letter matters: the truncation test stores the cases that start with s in
    // big-endian.
    const char* name;
    void* (*build)(GyRuntimeContext*);
};
const RichCase kRich[] = {
    {"flat float", richFlat<float>},          {"flat int32", richFlat<int32_t>},
    {"flat int16", richFlat<int16_t>},        {"structured float", richUnits<float>},
    {"structured int32", richUnits<int32_t>}, {"structured int16", richUnits<int16_t>},
};

TEST_F(FormatTest, RichContentRoundTripsInBothByteOrders) {
    for (const auto& c : kRich) {
        SCOPED_TRACE(c.name);
        void* object = c.build(ctx);
        Bytes little = storeObject(ctx, object, false);
        Bytes big = storeObject(ctx, object, true);
        ASSERT_FALSE(little.empty());
        // Shows that the byte-order flag has an effect; otherwise the loop below would test one
        // order twice.
        EXPECT_NE(little, big);
        EXPECT_EQ(little.size(), big.size());
        for (const Bytes* bytes : {&little, &big}) {
            void* loaded = loadObject(ctx, *bytes);
            ASSERT_NE(loaded, nullptr) << std::hex << gy::getError(ctx);
            EXPECT_EQ(storeObject(ctx, loaded, false), little);
            // Comparing stored bytes can't show what is never stored, so one of the types is
            // looked at in memory too. Its word holds the label, the empty label and the stroke,
            // in that order.
            if (gy::typeIdOf(ctx, loaded) == gytest::kTestShortUnits) {
                const auto& word = static_cast<TestUnits<int16_t>*>(loaded)->units.units[3].store;
                EXPECT_EQ(word.items[2].tag, -1) << "a stroke's tag is not stored";
                EXPECT_EQ(word.items[1].data, nullptr) << "an empty label has no block";
            }
            gy::destroyObject(ctx, loaded);
        }
        gy::destroyObject(ctx, object);
    }
    expectNoLeaks();
}

TEST_F(FormatTest, LongStrokesAreStoredPlanarAndComeBackInterleaved) {
    auto* ink = gytest::newTestInk<int16_t>(ctx);
    constexpr uint32_t kN = 1500; // several batches of the planar writer and reader
    std::vector<int16_t> xs(kN), ys(kN);
    // The values stay within int16 (the largest x is 1499 * 7 = 10493) and differ between x and y,
    // so a swapped plane or a batch put in the wrong place would show.
    for (uint32_t i = 0; i < kN; ++i) {
        xs[i] = int16_t(i * 7);
        ys[i] = int16_t(-int32_t(i));
    }
    ASSERT_TRUE(flatTable<int16_t>()->addStroke(ctx, ink, xs.data(), 2, ys.data(), 2, kN));
    for (bool big : {false, true}) {
        Bytes payload = payloadOf(storeObject(ctx, ink, big));
        Fields expected{u16(0), u16(0x101), u32(0), u32(1), u32(0), u32(kN)};
        for (int16_t v : xs) expected.push_back(i16(v));
        for (int16_t v : ys) expected.push_back(i16(v));
        Bytes head = render(expected, big);
        // Must come before the comparison, which reads as many bytes of payload as head has: 20
        // bytes of fields and 6000 of coordinates. The geometry after them makes the payload
        // longer.
        ASSERT_GT(payload.size(), head.size());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), payload.begin()))
            << (big ? "big" : "little");
        auto* loaded = static_cast<TestInk<int16_t>*>(loadObject(ctx, storeObject(ctx, ink, big)));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->store.items[0].size, kN);
        // A stroke's size counts points, not bytes. A point is two int16 values, hence 4 * kN
        // bytes.
        EXPECT_EQ(std::memcmp(loaded->store.items[0].data, ink->store.items[0].data, 4 * kN), 0);
        gy::destroyObject(ctx, loaded);
    }
    gy::destroyObject(ctx, ink);
    expectNoLeaks();
}

TEST_F(FormatTest, TruncatedPayloadsFailCleanlyAtEveryOffset) {
    for (const auto& c : kRich) {
        SCOPED_TRACE(c.name);
        bool big = c.name[0] == 's'; // the structured ones in big-endian
        void* object = c.build(ctx);
        int32_t typeId = gy::typeIdOf(ctx, object);
        Bytes payload = payloadOf(storeObject(ctx, object, big));
        gy::destroyObject(ctx, object);
        // Stops one byte short of the full payload, which would load.
        for (size_t cut = 0; cut < payload.size(); ++cut) {
            Bytes part(payload.begin(), payload.begin() + cut);
            // A chunk that says it is this short, and one whose stream ends before its size.
            for (bool consistent : {true, false}) {
                // For the consistent chunk the declared size is 8 + cut, so the payload ends early
                // inside a well-formed chunk. The other declares the full size while the stream
                // stops after cut bytes.
                Bytes chunk = objectChunk(typeId, GY_INK_FORMAT_VERSION, part, big,
                                          consistent ? UINT32_MAX : uint32_t(8 + payload.size()));
                gy::clearError(ctx);
                void* loaded = loadObject(ctx, chunk);
                EXPECT_EQ(loaded, nullptr) << "cut at " << cut;
                if (loaded) gy::destroyObject(ctx, loaded);
                uint32_t code = gy::getError(ctx);
                // Which of the two codes is set may depend on where the cut falls, so both are
                // accepted.
                EXPECT_TRUE(code == GY_ERROR_InvalidData || code == GY_ERROR_EndOfData)
                    << std::hex << code;
            }
        }
        expectNoLeaks();
    }
}

TEST_F(FormatTest, CountsBeyondTheChunkAreRefusedBeforeAnythingIsAllocated) {
    // Puts the two leading fields of a flat payload before the store under test. No geometry
    // follows, since the load has to fail before it gets that far.
    auto flat = [](Fields store) {
        Fields f{u16(0), u16(0x101)};
        add(f, store);
        return f;
    };
    // Counts of 30000 and 40000 lie on either side of the cursor limit. The smaller one is refused
    // because the chunk can't hold that many, the larger one for the limit itself, and so the
    // codes differ.
    struct {
        const char* name;
        int32_t type;
        Fields payload;
        uint32_t code;
    } const cases[] = {
        {"item count", gytest::kTestFloatInk, flat({u32(0), u32(30000)}), GY_ERROR_InvalidData},
        {"items past the cursor limit", gytest::kTestFloatInk, flat({u32(0), u32(40000)}),
         GY_ERROR_LimitReached},
        {"stroke points", gytest::kTestFloatInk, flat({u32(0), u32(1), u32(0), u32(0x10000000)}),
         GY_ERROR_InvalidData},
        {"label length", gytest::kTestIntInk, flat({u32(0), u32(1), u32(1), u32(0xFFFFFFFF)}),
         GY_ERROR_InvalidData},
        {"candidate entries", gytest::kTestShortInk,
         flat({u32(0), u32(1), u32(2), u32(0x08000000)}), GY_ERROR_InvalidData},
        {"candidate text", gytest::kTestShortInk,
         flat({u32(0), u32(1), u32(2), u32(1), u32(0x00F00000)}), GY_ERROR_InvalidData},
        {"unit count",
         gytest::kTestFloatUnits,
         {u16(0), u16(0x101), u32(30000)},
         GY_ERROR_InvalidData},
        {"units past the cursor limit",
         gytest::kTestFloatUnits,
         {u16(0), u16(0x101), u32(40000)},
         GY_ERROR_LimitReached},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fields padded = c.payload;
        // Adds 256 bytes, so the refusal comes from comparing the count with what is left and not
        // from running out of data at once.
        for (int i = 0; i < 64; ++i) padded.push_back(u32(0)); // some bytes, far from enough
        uint32_t peak = gy::memoryCounters(ctx).peakBytes;
        gy::clearError(ctx);
        EXPECT_EQ(loadObject(ctx, objectChunk(c.type, GY_INK_FORMAT_VERSION, render(padded, false),
                                              false)),
                  nullptr);
        EXPECT_EQ(gy::getError(ctx), c.code);
        // The allowance covers what the reader needs for itself. A block for 0x10000000 float
        // points would take 2 GiB and go far past it.
        EXPECT_LT(gy::memoryCounters(ctx).peakBytes, peak + 64 * 1024)
            << "no block sized by the count";
        expectNoLeaks();
    }
}

TEST_F(FormatTest, AStoredOpenUnitIsKeptOnlyWhenTheLastRecordIsAUnit) {
    struct {
        std::vector<uint32_t> kinds;
        uint8_t open;
    } const cases[] = {
        {{}, 0},
        {{GY_UNIT_GroupBegin}, 0},
        {{GY_UNIT_Word, GY_UNIT_GroupEnd}, 0},
        {{GY_UNIT_GroupBegin, GY_UNIT_Word}, 1},
        {{GY_UNIT_Default}, 1},
    };
    for (const auto& c : cases) {
        // The open flag, 2, is stored in all the cases, even those where it can't be true. The
        // loader has to drop it when there are no records or the last one begins or ends a group.
        Fields f{u16(2), u16(c.kinds.empty() ? 0 : 0x101), u32(uint32_t(c.kinds.size()))};
        for (uint32_t k : c.kinds) add(f, {u32(k), u32(0), u32(0), u32(0)});
        add(f, initialGeometry());
        auto* u = static_cast<TestUnits<float>*>(
            loadObject(ctx, objectChunk(gytest::kTestFloatUnits, GY_INK_FORMAT_VERSION,
                                        render(f, false), false)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->state.unitOpen, c.open) << c.kinds.size() << " records";
        gy::destroyObject(ctx, u);
    }
    expectNoLeaks();
}

TEST_F(FormatTest, LoadingUnderAFailingAllocatorLeaksNothing) {
    void* object = richUnits<int16_t>(ctx);
    Bytes bytes = storeObject(ctx, object, true);
    gy::destroyObject(ctx, object);
    // Makes the first allocation fail, then the second, and so on, until n is past the last one
    // that loading makes and the load succeeds. That success is the only way out of the loop.
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        void* loaded = loadObject(ctx, bytes);
        // Switched off before anything else runs, so that a failure still pending can't hit the
        // clean-up or a later step.
        TestAllocator::failAt(0);
        if (loaded) {
            // Guards against a pass that proves little, where the load succeeds after hardly any
            // failures have been tried.
            EXPECT_GT(n, 10);
            gy::destroyObject(ctx, loaded);
            break;
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << "failure " << n;
        expectNoLeaks();
    }
    expectNoLeaks();
}

TEST_F(FormatTest, AStoreThatDoesNotFitReportsFailure) {
    void* object = richFlat<float>(ctx);
    // The headers take 16 bytes, so 0 leaves no room for them, 20 stops four bytes into the
    // payload and 100 stops further along in it.
    for (size_t capacity : {size_t(0), size_t(20), size_t(100)}) {
        gy::clearError(ctx);
        EXPECT_TRUE(storeObject(ctx, object, false, capacity).empty()) << capacity;
        EXPECT_NE(gy::getError(ctx), GY_ERROR_NONE);
    }
    gy::destroyObject(ctx, object);
    expectNoLeaks();
}

} // namespace
