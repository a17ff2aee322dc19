// String: its type and initialisers, appending in any codec, equality, edit distance, client
// text checks, out-of-memory sweeps over every mutating method, and the Unicode methods
// (clusters, normalisation, case mapping) through the class-method table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "glyphora/gy_string.h"
#include "runtime/core/context.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/text/cluster_iterator.h"
#include "runtime/text/string.h"
#include "runtime/core/type_registry.h"
#include "runtime/unicode/normalization.h"
#include "runtime/unicode/unicode_data.h"
#include "runtime/unicode/unicode_tables.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Text = std::vector<int32_t>;

// Looks a codec up by id without a context. Tests compare the result by pointer, as with a
// String's codec field, so they rely on each lookup of the same id giving the same pointer.
const GyCharsetCodec* codec(uint32_t id) { return gy::codecById(nullptr, id); }

// Shared set-up for the String tests. Strings are made and changed through the class-method table
// m, and those passed to keep() belong to the fixture until TearDown. Checks come in two
// strengths: text() compares decoded code points, while bytes() compares the stored encoding,
// including marks and malformed sequences that decoding would hide.
class StringTest : public gytest::ContextTest {
protected:
    const GyStringMethods* m = nullptr;
    std::vector<GyString*> owned;

    void SetUp() override {
        ContextTest::SetUp();
        // Needs the context that the base SetUp made. If the table is missing, the fatal assertion
        // keeps the test body from running with a null m; TearDown still runs and does not use m.
        m = static_cast<const GyStringMethods*>(gy::methodsOf(ctx, GY_TYPE_String));
        ASSERT_NE(m, nullptr);
    }
    // The order matters: the kept Strings must be destroyed before the counters are compared with
    // their baseline, or each would count as a leak, and both steps need the context that the base
    // TearDown ends.
    void TearDown() override {
        for (GyString* s : owned) gy::destroyObject(ctx, s);
        owned.clear();
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    // Hands ownership to the fixture and passes the pointer through, so a creating call can be
    // wrapped in place. Null is passed on without being recorded, which lets the caller assert on
    // the result. A kept String must not be destroyed by the test as well.
    GyString* keep(GyString* s) {
        if (s) owned.push_back(s);
        return s;
    }
    // Builds a String one code point at a time, so the bytes are those the codec itself produces.
    // Use makeBytes when a test needs a malformed text or a particular byte-order mark.
    GyString* make(const Text& cps, uint32_t codecId = GY_CODEC_Utf8) {
        GyString* s = keep(gy::newString(ctx, codec(codecId)));
        EXPECT_NE(s, nullptr);
        for (int32_t cp : cps) EXPECT_TRUE(m->stringAppendCodePoint(ctx, s, cp));
        return s;
    }
    GyString* makeBytes(const Bytes& bytes, uint32_t codecId = GY_CODEC_Utf8) {
        GyString* s = keep(gy::newString(ctx, codec(codecId)));
        GyByteBuffer view = gy::byteBufferView(bytes.data(), uint32_t(bytes.size()));
        // The null codec means the bytes are already in the String's own codec, so they are stored
        // as they are. That is how the tests get malformed sequences and chosen marks into a
        // String.
        EXPECT_TRUE(m->stringAppendBytes(ctx, s, &view, nullptr));
        return s;
    }
    Text text(const GyString* s) {
        Text out;
        GyCodePointIterator it = m->stringIterator(ctx, s);
        // The cursor's position is a byte offset and is compared with the byte length; each call
        // to the codec's next moves it past one code point, however many bytes that took.
        while (it.cursor.position < it.bytes->length)
            out.push_back(it.codec->next(ctx, it.bytes, &it.cursor));
        return out;
    }
    static Bytes bytes(const GyString* s) {
        return Bytes(s->bytes.data, s->bytes.data + s->bytes.length);
    }
};

// ---- Type and initialisers ----

TEST_F(StringTest, TypeInitialisersAndCopy) {
    const GyTypeDescriptor* d = gy::descriptorOf(ctx, GY_TYPE_String);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->category, uint32_t(GY_CATEGORY_ConcreteClass));
    EXPECT_EQ(d->baseTypeId, GY_TYPE_Object);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_String), 0x01010000u);

    // Creating a String without an argument block must give an empty UTF-8 one.
    auto* plain = keep(static_cast<GyString*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_String))));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->codec, codec(GY_CODEC_Utf8));
    EXPECT_EQ(plain->bytes.length, 0u);
    EXPECT_EQ(gy::typeIdOf(ctx, plain), GY_TYPE_String);

    GyStringCodecArgs args{codec(GY_CODEC_Utf16BE)};
    // The codec in the block is good; it is the stated size of 4 bytes that gets it refused.
    // Below, the right size with a null codec gives the same error.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_String), &args, 4), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    GyStringCodecArgs none{nullptr};
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_String), &none, sizeof none), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    auto* wide = keep(static_cast<GyString*>(
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_String), &args, sizeof args)));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->codec, codec(GY_CODEC_Utf16BE));
    // U+10000 is the first code point that needs a surrogate pair: 0x10000 - 0x10000 = 0, so both
    // halves carry zero and come out as D800 DC00. The expected bytes also show that this codec,
    // whose byte order is fixed, writes no mark.
    for (int32_t cp : {0x41, 0x10000}) ASSERT_TRUE(m->stringAppendCodePoint(ctx, wide, cp));
    EXPECT_EQ(bytes(wide), (Bytes{0x00, 0x41, 0xD8, 0x00, 0xDC, 0x00}));

    auto* copy = keep(static_cast<GyString*>(gy::cloneObject(ctx, wide)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->codec, wide->codec);
    EXPECT_EQ(bytes(copy), bytes(wide));
    // The copy must have a block of its own. Both Strings are destroyed in TearDown, so a shared
    // block would be freed twice, and a change to one would show in the other.
    EXPECT_NE(copy->bytes.data, wide->bytes.data);
    EXPECT_GE(copy->bytes.capacity, copy->bytes.length + 2) << "room for the terminator";
    EXPECT_EQ(m->reserved(ctx), 0);
}

TEST_F(StringTest, CStringTerminatesInPlaceAndLeavesAnEmptyStringAlone) {
    // UTF-32 has a four-byte unit, so the terminator must be four zero bytes. The String has no
    // block yet, and asking for its C string must not give it one: the zeros have to come from
    // somewhere else.
    GyString* empty = make({}, GY_CODEC_Utf32LE);
    const void* zero = m->stringCString(ctx, empty);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(std::memcmp(zero, "\0\0\0\0", 4), 0);
    EXPECT_EQ(empty->bytes.data, nullptr) << "nothing written into the String";

    GyString* s = make({'h', 'i'}, GY_CODEC_Utf16LE);
    // Taken before the call so that a growth would show. The text is 4 bytes and its terminator 2,
    // which is why six bytes are compared below although the length stays 4.
    uint32_t capacity = s->bytes.capacity;
    auto* p = static_cast<const uint8_t*>(m->stringCString(ctx, s));
    EXPECT_EQ(p, s->bytes.data);
    EXPECT_EQ(Bytes(p, p + 6), (Bytes{'h', 0, 'i', 0, 0, 0}));
    EXPECT_EQ(s->bytes.capacity, capacity) << "the slack held the terminator";
    // Clearing drops the length to 0 but keeps the block, so a String that is filled again can
    // reuse its capacity.
    m->stringClear(ctx, s);
    EXPECT_EQ(s->bytes.length, 0u);
    EXPECT_EQ(s->bytes.capacity, capacity);
}

// ---- Appending ----

TEST_F(StringTest, AppendingKeepsOwnBytesAndTranscodesForeignOnes) {
    // Same codec: bytes go across unchanged, a mark included.
    Bytes marked{0xEF, 0xBB, 0xBF, 'a', 0xC3};
    // The last byte, 0xC3, opens a two-byte sequence that never ends. It has to survive too: an
    // append in the String's own codec must not check or repair what it copies.
    GyString* same = makeBytes(marked);
    EXPECT_EQ(bytes(same), marked);

    // UTF-16 with a mark into UTF-8: the mark is dropped.
    GyString* s = make({'x'});
    // FE FF says big-endian, then come U+00E9 and the pair D83D DE00. The pair decodes as 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8.
    Bytes utf16{0xFE, 0xFF, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00};
    GyByteBuffer view = gy::byteBufferView(utf16.data(), uint32_t(utf16.size()));
    ASSERT_TRUE(m->stringAppendBytes(ctx, s, &view, codec(GY_CODEC_Utf16)));
    EXPECT_EQ(bytes(s), (Bytes{'x', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}));

    // A String's own bytes appended to itself through another codec.
    GyString* self = make({'a', 'b'}, GY_CODEC_Iso8859_1);
    // The source view points into the block that the append may have to grow, so the method must
    // not lose its input when that block moves. The view is rebuilt on each turn for the same
    // reason. Naming ASCII for a Latin-1 String makes the codecs differ, so this is the
    // transcoding path. Two bytes doubled six times give 2 * 64 = 128.
    for (int i = 0; i < 6; ++i) {
        GyByteBuffer own = gy::byteBufferView(self->bytes.data, self->bytes.length);
        ASSERT_TRUE(m->stringAppendBytes(ctx, self, &own, codec(GY_CODEC_UsAscii)));
    }
    Text doubled;
    for (int i = 0; i < 64; ++i) doubled.insert(doubled.end(), {'a', 'b'});
    EXPECT_EQ(text(self), doubled);
    EXPECT_EQ(m->stringCodePointCount(ctx, self), 128u);
}

TEST_F(StringTest, SourcesAndClientTextsAreChecked) {
    GyString* s = make({'k'});
    // Kept to show after all the refusals that none of them added even part of a text.
    const Bytes before = bytes(s);
    uint8_t data[4] = {'a', 'b', 'c', 0};

    GyByteBuffer tooLong{data, 5, 4, 0}; // claims more than its block holds
    EXPECT_FALSE(m->stringAppendBytes(ctx, s, &tooLong, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // The same bad buffer goes in once more with a foreign codec, because the same-codec and the
    // transcoding append must both refuse it.
    EXPECT_FALSE(m->stringAppendBytes(ctx, s, &tooLong, codec(GY_CODEC_Iso8859_1)));
    GyByteBuffer noData{nullptr, 3, 3, 0};
    EXPECT_FALSE(m->stringAppendBytes(ctx, s, &noData, nullptr));
    GyString* sink = make({});
    // The source check holds for normalisation as well: the destination here is fine, and only the
    // source claims 5 bytes in a block of 4.
    EXPECT_FALSE(m->decomposeString(ctx, &tooLong, codec(GY_CODEC_Utf8), 1, &sink->bytes,
                                    codec(GY_CODEC_Utf8)));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);

    // Of the negative lengths only -1 has a meaning, namely a text that ends at a zero unit; -2
    // must be refused and not read as another way of saying the same.
    GyClientText negative{data, -2};
    // The calls above left InvalidArgument set. Without this, the check below would pass even if
    // the refused client text reported nothing.
    gy::clearError(ctx);
    EXPECT_FALSE(gy::stringAppendClientText(ctx, s, &negative, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // A length of 3 with no data is a bad pointer, not a bad argument, so the code differs from
    // that of the negative length.
    GyClientText nullData{nullptr, 3};
    EXPECT_FALSE(gy::stringAppendClientText(ctx, s, &nullData, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    EXPECT_FALSE(gy::stringAppendClientText(ctx, s, nullptr, nullptr));
    EXPECT_EQ(bytes(s), before) << "refused texts leave the String alone";

    // With -1 the text stops at data[3], giving a, b, c. The counted text after it takes exactly
    // two bytes and looks for no zero, giving a, b.
    GyClientText terminated{data, -1};
    ASSERT_TRUE(gy::stringAppendClientText(ctx, s, &terminated, nullptr));
    GyClientText counted{data, 2};
    ASSERT_TRUE(gy::stringAppendClientText(ctx, s, &counted, nullptr));
    EXPECT_EQ(text(s), (Text{'k', 'a', 'b', 'c', 'a', 'b'}));

    // -1 ends at the first zero unit of the text's unit size, not at a zero byte.
    const uint8_t wide[] = {'A', 0, 0, 1, 0, 0};
    // The units are 0x0041, 0x0100 and 0x0000. Bytes 1 and 2 are both zero but belong to different
    // units, so a search for two zero bytes at any offset would stop too early; the scan has to go
    // unit by unit.
    GyClientText wideText{wide, -1};
    GyString* w = make({});
    ASSERT_TRUE(gy::stringAppendClientText(ctx, w, &wideText, codec(GY_CODEC_Utf16LE)));
    EXPECT_EQ(text(w), (Text{'A', 0x100}));
}

TEST_F(StringTest, ReadOnlyViewsAreRefusedAsDestinations) {
    GyString* s = make({0xC5, 'b'});
    uint8_t foreign[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A view lends memory that the buffer does not own, so growing, freeing or filling it as a
    // destination would touch the caller's block. Each writing method has to refuse it.
    GyByteBuffer view = gy::byteBufferView(foreign, 8);
    EXPECT_FALSE(m->stringTranscode(ctx, s, &view, codec(GY_CODEC_Utf8)));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_ObjectReadOnly);
    EXPECT_FALSE(m->decomposeString(ctx, &s->bytes, s->codec, 1, &view, codec(GY_CODEC_Utf8)));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_ObjectReadOnly);
    EXPECT_FALSE(m->normalizeNfcInto(ctx, &s->bytes, s->codec, 1, &view, codec(GY_CODEC_Utf8)));
    // A refusal must come before any change: length, pointer and the eight bytes behind the view
    // are all compared.
    EXPECT_EQ(view.length, 8u);
    EXPECT_EQ(view.data, foreign);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(foreign[i], i + 1);
}

TEST_F(StringTest, TranscodeFillsTheDestinationFromItsStart) {
    GyString* s = make({'a', 0x20AC, 0x1F600});
    GyByteBuffer dest{};
    // Old content in an owned buffer. Transcoding must replace it, not append to it, and the
    // second call below must replace the first one's result in the same way.
    ASSERT_TRUE(gy::appendBytes(ctx, &dest, "junk", 4));
    ASSERT_TRUE(m->stringTranscode(ctx, s, &dest, codec(GY_CODEC_Utf16)));
    EXPECT_EQ(Bytes(dest.data, dest.data + dest.length),
              (Bytes{0xFF, 0xFE, 'a', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    // Windows-1252 has the euro sign at 0x80 but no U+1F600, which becomes the default replacement
    // 0x1A.
    ASSERT_TRUE(m->stringTranscode(ctx, s, &dest, codec(GY_CODEC_Windows1252)));
    EXPECT_EQ(Bytes(dest.data, dest.data + dest.length), (Bytes{'a', 0x80, 0x1A}));
    // This buffer belongs to no String, so TearDown would not free it.
    gy::freeByteBuffer(ctx, &dest);
}

// ---- Equality and edit distance ----

TEST_F(StringTest, EqualityRules) {
    struct Case {
        Bytes a;
        uint32_t ca;
        Bytes b;
        uint32_t cb;
        bool equal;
        const char* why;
    };
    // Two Strings with the same UTF-16 codec are compared by their bytes, so a mark on one side
    // makes them unequal. UTF-8 pairs and pairs with different codecs are compared by what they
    // decode to. In the second row C3 lacks its continuation byte and 80 is a continuation byte
    // without a lead; each decodes to U+FFFD, so different bytes give equal texts.
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF, 'a'}, GY_CODEC_Utf8, {'a'}, GY_CODEC_Utf8, true, "UTF-8 mark ignored"},
        {{0xC3, 'a'}, GY_CODEC_Utf8, {0x80, 'a'}, GY_CODEC_Utf8, true, "both malformed: U+FFFD"},
        {{0xFF, 0xFE, 'a', 0}, GY_CODEC_Utf16, {'a', 0}, GY_CODEC_Utf16, false, "UTF-16 bytewise"},
        {{'a', 0}, GY_CODEC_Utf16, {'a', 0}, GY_CODEC_Utf16, true, "same bytes"},
        {{'a', 0}, GY_CODEC_Utf16LE, {0, 'a'}, GY_CODEC_Utf16BE, true, "codecs differ: code points"},
        {{0xE9}, GY_CODEC_Iso8859_1, {0xC3, 0xA9}, GY_CODEC_Utf8, true, "Latin-1 and UTF-8"},
        {{'a', 'b'}, GY_CODEC_Utf8, {'a'}, GY_CODEC_Utf8, false, "prefix"},
        {{}, GY_CODEC_Utf8, {0xEF, 0xBB, 0xBF}, GY_CODEC_Utf8, true, "empty and a lone mark"},
        {{'a'}, GY_CODEC_Utf8, {'b'}, GY_CODEC_Utf8, false, "different"},
    };
    for (const Case& c : cases) {
        GyString* a = makeBytes(c.a, c.ca);
        GyString* b = makeBytes(c.b, c.cb);
        // Both orders are tried because equality has to be symmetric. The prefix row needs it
        // most: the loop over code points must notice the longer text whichever side it is on.
        EXPECT_EQ(m->stringEquals(ctx, a, b), c.equal) << c.why;
        EXPECT_EQ(m->stringEquals(ctx, b, a), c.equal) << c.why << " (swapped)";
    }
}

TEST_F(StringTest, EditDistance) {
    struct Case {
        Text a, b;
        int32_t distance;
    };
    // The distance counts code points, not clusters or code units: e with an accent is 1 away from
    // plain e, and dropping U+1F600 costs 1 although UTF-16 stores it as two units. Swapping
    // neighbours has no step of its own, so ab to ba costs 2. From kitten to sitting takes two
    // replacements (k to s, e to i) and one added g, which is 3.
    const Case cases[] = {
        {{}, {'a', 'b', 'c'}, 3},
        {{'a', 'b', 'c'}, {}, 3},
        {{'a', 'b', 'c'}, {'a', 'b', 'd'}, 1},
        {{'a', 'b', 'c'}, {'a', 'b', 'c'}, 0},
        {{'e', 0x301}, {'e'}, 1},
        {{'k', 'i', 't', 't', 'e', 'n'}, {'s', 'i', 't', 't', 'i', 'n', 'g'}, 3},
        {{'a', 'b'}, {'b', 'a'}, 2},
        {{0x1F600, 'x'}, {'x'}, 1},
    };
    for (const Case& c : cases) {
        // The two sides have different codecs, so distances cannot come from comparing bytes. The
        // second call swaps the texts, which must not change the result.
        EXPECT_EQ(m->editDistance(ctx, make(c.a), make(c.b, GY_CODEC_Utf16)), c.distance);
        EXPECT_EQ(m->editDistance(ctx, make(c.b, GY_CODEC_Utf32BE), make(c.a)), c.distance);
    }
}

// ---- Out of memory ----

// Runs op with the n-th allocation failing, for n = 1, 2, ... until it succeeds. Each failure
// must report OutOfMemory and leave `watched` byte for byte as it was. Answers the number of
// failed runs.
long sweep(GyRuntimeContext* ctx, GyString* watched, const std::function<bool()>& op,
           const char* name) {
    for (long n = 1;; ++n) {
        // A call that fails for a reason other than the n-th allocation would never succeed, so
        // the loop needs an end.
        if (n == 64) {
            ADD_FAILURE() << name << " never succeeded";
            return n;
        }
        // Taken anew on each round, before the failure is armed. On the round that succeeds the
        // String may change, so it is compared only after failed rounds.
        Bytes before(watched->bytes.data, watched->bytes.data + watched->bytes.length);
        const GyCharsetCodec* codecBefore = watched->codec;
        gy::clearError(ctx);
        // Armed directly before op and disarmed directly after it, so that the failure can hit
        // nothing but op. The allocation count is read before failAt is called again.
        gytest::TestAllocator::failAt(n);
        bool ok = op();
        long made = gytest::TestAllocator::allocationsSinceArm();
        gytest::TestAllocator::failAt(0);
        if (ok) {
            // If op succeeded although the n-th allocation was reached, it swallowed a failure. An
            // op with three allocations fails for n = 1, 2 and 3, succeeds at n = 4 with made = 3,
            // and the sweep answers 3. Callers that expect more than 0 thereby prove that op
            // allocated at all.
            EXPECT_LT(made, n) << name << " succeeded through a failed allocation";
            return n - 1;
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << name << " at " << n;
        // Compares contents and length, not the block's address or capacity: a failed call may
        // have grown the block, but it may not have changed the text.
        EXPECT_EQ(Bytes(watched->bytes.data, watched->bytes.data + watched->bytes.length), before)
            << name << " at " << n;
        EXPECT_EQ(watched->codec, codecBefore);
    }
}

TEST_F(StringTest, OutOfMemoryLeavesEveryStringAsItWas) {
    const Bytes utf8{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'};
    // Gives a String whose block is nearly full. The loop stops with at most 8 bytes free, and the
    // source text is 1 + 2 + 3 + 4 + 1 = 11 bytes in UTF-8, so appending it to a UTF-8 String
    // cannot succeed without an allocation.
    auto fresh = [&](uint32_t id) {
        GyString* s = make({'s', 't', 'a', 'r', 't'}, id);
        gy::freeByteBuffer(ctx, &s->bytes); // so the next growth allocates
        for (int32_t cp : {'o', 'k'}) EXPECT_TRUE(m->stringAppendCodePoint(ctx, s, cp));
        // Fill to capacity so any addition must grow.
        while (s->bytes.capacity - s->bytes.length > 4 * 2) m->stringAppendCodePoint(ctx, s, 'f');
        return s;
    };
    GyByteBuffer source = gy::byteBufferView(utf8.data(), uint32_t(utf8.size()));
    // Code units of one, two and four bytes, and a single-byte charset besides UTF-8.
    for (uint32_t id : {GY_CODEC_Utf8, GY_CODEC_Utf16, GY_CODEC_Utf32BE, GY_CODEC_Iso8859_15}) {
        GyString* s = fresh(id);
        EXPECT_GT(sweep(ctx, s, [&] { return m->stringAppendBytes(ctx, s, &source, codec(GY_CODEC_Utf8)); },
                        "append transcoded"), 0);
        // The view is rebuilt inside op, since a growth may have moved the block. No least number
        // of failures is asked for here: the append before may have left enough room.
        sweep(ctx, s, [&] {
            GyByteBuffer own = gy::byteBufferView(s->bytes.data, s->bytes.length);
            return m->stringAppendBytes(ctx, s, &own, nullptr);
        }, "append own bytes");
        for (int i = 0; i < 40; ++i) // enough single appends to cross a growth
            sweep(ctx, s, [&] { return m->stringAppendCodePoint(ctx, s, 0x3B1 + i % 20); },
                  "append code point");
        GyClientText client{utf8.data(), int32_t(utf8.size())};
        sweep(ctx, s, [&] { return gy::stringAppendClientText(ctx, s, &client, codec(GY_CODEC_Utf8)); },
              "append client text");
        // Appends always keep a terminator's room; a buffer taken over without it must grow.
        GyByteBuffer exact{};
        // Makes a block with no byte to spare, which the assertion below confirms.
        ASSERT_TRUE(gy::reserveBytes(ctx, 0, &exact, s->bytes.length));
        std::memcpy(exact.data, s->bytes.data, s->bytes.length);
        exact.length = s->bytes.length;
        // The old block has to go before the struct is overwritten, or nothing would point to it
        // any more. After the assignment the String owns the new block, so exact must not be
        // freed.
        gy::freeByteBuffer(ctx, &s->bytes);
        s->bytes = exact;
        ASSERT_EQ(s->bytes.capacity, s->bytes.length);
        EXPECT_GT(sweep(ctx, s, [&] { return m->stringCString(ctx, s) != nullptr; }, "terminate"), 0);
        // The terminator is as wide as the codec's unit, from one byte for UTF-8 to four for
        // UTF-32, and sits just past the length without being counted in it.
        EXPECT_EQ(std::memcmp(s->bytes.data + s->bytes.length, "\0\0\0\0", s->codec->unitSize(ctx)), 0);
    }

    // Methods that make new Strings or write elsewhere leave their source alone and leak nothing.
    GyString* src = make({'A', 0x30A, 0xC5, 0xDF, 0x1E69, 0xAC01, 'q'}, GY_CODEC_Utf16);
    GyString* result = nullptr;
    // Holds on to the String from the round that succeeded, since sweep passes back only whether
    // op worked. Failed rounds store null, so drop() is needed just once after each sweep; leaving
    // it out would lose the String and upset the counters at TearDown.
    auto made = [&](GyString* r) {
        result = r;
        return r != nullptr;
    };
    auto drop = [&] {
        if (result) gy::destroyObject(ctx, result);
        result = nullptr;
    };
    sweep(ctx, src, [&] { return made(static_cast<GyString*>(gy::cloneObject(ctx, src))); }, "copy");
    drop();
    EXPECT_GE(sweep(ctx, src, [&] { return made(m->newNfdCopy(ctx, src, 1)); }, "NFD copy"), 4)
        << "decoded text, decomposition, the String and its bytes";
    drop();
    sweep(ctx, src, [&] { return made(m->newNfcCopy(ctx, src, GY_NORMALIZE_COMPATIBILITY)); }, "NFKC copy");
    drop();
    sweep(ctx, src, [&] { return made(m->newUpperCaseCopy(ctx, src)); }, "upper copy");
    drop();
    sweep(ctx, src, [&] { return made(m->newTitleCaseCopyForLanguage(ctx, src, 2)); }, "title copy");
    drop();

    // The destination already holds text, and results are put in front of it. A failure halfway
    // through would therefore show as moved or overwritten bytes.
    GyString* dest = fresh(GY_CODEC_Utf8);
    EXPECT_GE(sweep(ctx, dest, [&] {
        return m->decomposeString(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec);
    }, "decompose into"), 3);
    sweep(ctx, dest, [&] {
        return m->normalizeNfcInto(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec);
    }, "compose into");

    // This text is already in composed form, so nothing in it has to change. Putting it into the
    // destination can still run out of memory and must then leave the destination alone.
    GyString* composed = make({'p', 'l', 'a', 'i', 'n', 0xE9});
    GyString* dest8 = fresh(GY_CODEC_Utf8);
    EXPECT_GT(sweep(ctx, dest8, [&] {
        return m->normalizeNfcInto(ctx, &composed->bytes, composed->codec, 1, &dest8->bytes,
                                   dest8->codec);
    }, "copy of normal text"), 0);

    GyString* other = make({'x', 'y'});
    gytest::TestAllocator::failAt(1);
    // Failure is -1 because 0 is a real distance, that of equal texts.
    EXPECT_EQ(m->editDistance(ctx, src, other), -1);
    gytest::TestAllocator::failAt(0);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
}

// ---- Clusters ----

TEST_F(StringTest, ClusterIteration) {
    struct Case {
        Text text;
        std::vector<size_t> clusters; // code points per cluster
    };
    // CR LF is one cluster but two CRs are two. U+AC00 has no final consonant and takes one;
    // U+AC01 has one already, so a vowel after it starts anew. Of the Arabic marks U+064E joins
    // its letter and U+0651 does not, and lam joins alef but not beh. The virama links two
    // consonants in Devanagari but not in Bengali. Marks with no base before them form a cluster
    // of their own.
    const Case cases[] = {
        {{'e', 0x301}, {2}},
        {{'\r', '\n', '\r', '\r', 'a', '\r'}, {2, 1, 1, 1, 1}},
        {{0x1100, 0x1161, 0x11A8}, {3}},
        {{0xAC00, 0x11A8}, {2}},
        {{0xAC01, 0x1161}, {1, 1}},
        {{0x628, 0x651}, {1, 1}},
        {{0x628, 0x64E}, {2}},
        {{0x644, 0x627}, {2}},
        {{0x644, 0x628}, {1, 1}},
        {{0x915, 0x94D, 0x937}, {3}},
        {{0x995, 0x9CD, 0x9B7}, {2, 1}},
        {{0x301, 0x302, 'a'}, {2, 1}},
        {{}, {}},
    };
    for (uint32_t id : {GY_CODEC_Utf8, GY_CODEC_Utf16}) {
        for (const Case& c : cases) {
            GyString* s = make(c.text, id);
            EXPECT_EQ(m->clusterCount(ctx, s), c.clusters.size());
            // The table has two entries that start an iterator. This loop uses one and the checks
            // further down use the other, so both are covered.
            GyClusterIterator it = m->clusterIteratorStateAgain(ctx, s);
            Text seen;
            size_t k = 0;
            while (!gy::clusterIteratorAtEnd(&it)) {
                int32_t out[8];
                uint32_t n = gy::nextCluster(ctx, &it, out, 8);
                // Stops before clusters[k] is read past its end if the iterator gives more
                // clusters than expected.
                ASSERT_LT(k, c.clusters.size());
                EXPECT_EQ(n, c.clusters[k]);
                EXPECT_EQ(it.count, n);
                seen.insert(seen.end(), out, out + n);
                ++k;
            }
            EXPECT_EQ(k, c.clusters.size());
            // Joined together, the clusters must give the text back, so no code point is lost or
            // repeated at a boundary.
            EXPECT_EQ(seen, c.text);
        }
    }
    // Capacity 2 over a cluster of five: all counted, two written.
    GyString* s = make({'a', 0x301, 0x302, 0x303, 0x304, 'b'});
    GyClusterIterator it = m->clusterIteratorState(ctx, s);
    // The -7 lies just past the stated capacity of 2 and must survive. The return value is the
    // cluster's full size, so a caller can tell that its buffer was too small.
    int32_t out[3] = {0, 0, -7};
    EXPECT_EQ(gy::nextCluster(ctx, &it, out, 2), 5u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0x301);
    EXPECT_EQ(out[2], -7);
    EXPECT_EQ(m->stringCodePointCount(ctx, s), 6u);
    EXPECT_EQ(m->clusterCount(ctx, s), 2u);
    // The cluster's bytes are those between its cursors; a UTF-16 mark is skipped.
    GyString* marked = makeBytes({0xFF, 0xFE, 'x', 0, 0x01, 0x03}, GY_CODEC_Utf16);
    it = m->clusterIteratorState(ctx, marked);
    // A null buffer with capacity 0 just measures. After the two mark bytes come x and U+0301 at
    // two bytes each, so the cluster runs from byte 2 to byte 6.
    EXPECT_EQ(gy::nextCluster(ctx, &it, nullptr, 0), 2u);
    EXPECT_EQ(it.clusterStart.position, 2u);
    EXPECT_EQ(it.clusterEnd.position, 6u);
}

// ---- Normalisation and case mapping through the table ----

enum Op { Nfd, Nfc, Nfkd, Nfkc, NfdIdeographic, Upper, Lower, Title };

// One row: an operation, an input and the expected code points. Language 0 calls the method
// without a language; as the rows show, 1 is Lithuanian, 2 Turkish and 3 Azerbaijani. The language
// is read for case mapping only.
struct UnicodeCase {
    Op op;
    uint32_t language;
    Text in;
    Text out;
    const char* what;
};

// Marks are sorted by combining class before anything composes: U+0323 has class 220 and U+0307
// has 230, so s 307 323 becomes s 323 307, which then composes to U+1E69. Hangul is computed: 1100
// and 1161 are the first consonant and vowel, giving AC00, and 11A8 is the first final consonant,
// giving AC00 + 1 = AC01. Case mapping depends on context: sigma takes its final form only where
// no letter follows, and Greek capitals keep a tonos only at the start.
const UnicodeCase kUnicodeCases[] = {
    {Nfd, 0, {0xC5}, {'A', 0x30A}, "A ring decomposes"},
    {Nfc, 0, {'A', 0x30A}, {0xC5}, "A ring composes"},
    {Nfc, 0, {0x1100, 0x1161, 0x11A8}, {0xAC01}, "Hangul LVT composes"},
    {Nfd, 0, {0xAC01}, {0x1100, 0x1161, 0x11A8}, "Hangul LVT decomposes"},
    {Nfd, 0, {0x1E69}, {'s', 0x323, 0x307}, "s with dots decomposes"},
    {Nfd, 0, {'s', 0x307, 0x323}, {'s', 0x323, 0x307}, "marks reordered"},
    {Nfc, 0, {0x1E69}, {0x1E69}, "s with dots stays composed"},
    {Nfc, 0, {'s', 0x307, 0x323}, {0x1E69}, "reordered marks compose"},
    {Nfd, 0, {0xF900}, {0xF900}, "CJK compatibility ideograph kept under the canonical mask"},
    {NfdIdeographic, 0, {0xF900}, {0x8C48}, "and decomposed under the ideographic bit"},
    {Nfd, 0, {0x37E}, {0x37E}, "Greek question mark kept"},
    {Nfkd, 0, {0xFB01}, {'f', 'i'}, "fi ligature"},
    {Nfkc, 0, {0x2460}, {'1'}, "circled one"},
    {Nfc, 0, {0x10FFFF, 0x301, 'a'}, {0x10FFFF, 0x301, 'a'}, "no class: kept in place"},
    {Upper, 0, {'s', 't', 'r', 'a', 0xDF, 'e'}, {'S', 'T', 'R', 'A', 'S', 'S', 'E'}, "strasse"},
    {Lower, 0, {0x3A3}, {0x3C2}, "lone sigma is final"},
    {Lower, 0, {0x3A3, 0x391}, {0x3C3, 0x3B1}, "sigma before alpha"},
    {Upper, 0, {0x3AC, 0x3BB, 0x3C6, 0x3B1}, {0x386, 0x39B, 0x3A6, 0x391}, "tonos kept first"},
    {Upper, 0, {0x3BA, 0x3B1, 0x3BB, 0x3AC}, {0x39A, 0x391, 0x39B, 0x391}, "tonos dropped later"},
    {Title, 0, {0x1C6}, {0x1C5}, "dz caron title"},
    {Title, 0, {0x1C6, 'e', 'm', 'a', 'l'}, {0x1C5, 'e', 'm', 'a', 'l'}, "dz caron word"},
    {Title, 0, {'h', 'E', 'L', 'L', 'O'}, {'H', 'e', 'l', 'l', 'o'}, "title then lower"},
    {Upper, 0, {0xB5}, {0xB5}, "micro sign unchanged"},
    {Lower, 0, {0xB5}, {0xB5}, "micro sign unchanged (lower)"},
    {Lower, 2, {'I'}, {0x131}, "Turkish dotless i"},
    {Lower, 3, {'I'}, {0x131}, "Azerbaijani dotless i"},
    {Lower, 2, {'I', 0x307}, {'i'}, "Turkish I dot"},
    {Upper, 2, {'i'}, {0x130}, "Turkish dotted I"},
    {Lower, 0, {0x130}, {'i', 0x307}, "dotted I without language"},
    {Lower, 0, {'I'}, {'i'}, "plain I"},
    {Lower, 1, {'I', 0x300}, {'i', 0x307, 0x300}, "Lithuanian I grave"},
    {Lower, 1, {0xCC}, {'i', 0x307, 0x300}, "Lithuanian I with grave"},
};

TEST_F(StringTest, NormalisationAndCaseMappingCases) {
    for (uint32_t id : {GY_CODEC_Utf8, GY_CODEC_Utf16BE, GY_CODEC_Utf32}) {
        for (const UnicodeCase& c : kUnicodeCases) {
            GyString* s = make(c.in, id);
            GyString* r = nullptr;
            switch (c.op) {
            case Nfd: r = m->newNfdCopy(ctx, s, GY_NORMALIZE_CANONICAL); break;
            case Nfc: r = m->newNfcCopy(ctx, s, GY_NORMALIZE_CANONICAL); break;
            case Nfkd: r = m->newNfdCopy(ctx, s, GY_NORMALIZE_COMPATIBILITY); break;
            case Nfkc: r = m->newNfcCopy(ctx, s, GY_NORMALIZE_COMPATIBILITY); break;
            // Passes the ideographic bit alone. The same U+F900 goes through Nfd with the
            // canonical mask in another row and must come out unchanged there.
            case NfdIdeographic: r = m->newNfdCopy(ctx, s, 0x10000); break;
            case Upper:
                r = c.language ? m->newUpperCaseCopyForLanguage(ctx, s, c.language)
                               : m->newUpperCaseCopy(ctx, s);
                break;
            case Lower:
                r = c.language ? m->newLowerCaseCopyForLanguage(ctx, s, c.language)
                               : m->newLowerCaseCopy(ctx, s);
                break;
            case Title:
                r = c.language ? m->newTitleCaseCopyForLanguage(ctx, s, c.language)
                               : m->newTitleCaseCopy(ctx, s);
                break;
            }
            // keep() passes null through, so one line both registers the String for TearDown and
            // stops the test if the copy failed.
            ASSERT_NE(keep(r), nullptr) << c.what;
            // A copy takes over the codec of its source, so the result can be decoded and compared
            // in each of the three encodings.
            EXPECT_EQ(r->codec, s->codec) << c.what;
            EXPECT_EQ(text(r), c.out) << c.what << " (codec " << id << ")";
        }
    }
}

TEST_F(StringTest, NormalisingIntoABufferInsertsAfterItsMark) {
    GyString* src = make({'A', 0x30A, 'b'});
    // The destination's mark decides the byte order. The same codec writes little-endian after FF
    // FE when it starts a text itself, so the big-endian bytes expected here show that the
    // existing mark was read, and kept in front of the inserted text.
    GyString* dest = makeBytes({0xFE, 0xFF}, GY_CODEC_Utf16); // an empty big-endian text
    ASSERT_TRUE(m->normalizeNfcInto(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec));
    EXPECT_EQ(bytes(dest), (Bytes{0xFE, 0xFF, 0x00, 0xC5, 0x00, 'b'}));

    // A big-endian source is read in its own order.
    GyString* be = makeBytes({0xFE, 0xFF, 0x00, 'A', 0x03, 0x0A}, GY_CODEC_Utf16);
    GyString* composed = keep(m->newNfcCopy(ctx, be, 1));
    ASSERT_NE(composed, nullptr);
    EXPECT_EQ(text(composed), (Text{0xC5}));

    GyString* nfd = make({}, GY_CODEC_Iso8859_1);
    GyString* latin = make({0xE9, 'x'}, GY_CODEC_Iso8859_1);
    // The method gets just the String's buffer, so the codec argument alone decides the encoding.
    // The acute accent U+0301 becomes CC 81, which is UTF-8 inside a String whose own codec is
    // Latin-1. That is why bytes are compared below and not decoded text.
    ASSERT_TRUE(m->decomposeString(ctx, &latin->bytes, latin->codec, 1, &nfd->bytes,
                                   codec(GY_CODEC_Utf8)));
    EXPECT_EQ(bytes(nfd), (Bytes{'e', 0xCC, 0x81, 'x'})) << "written through the given codec";
}

TEST_F(StringTest, ClustersOverFortyCodePointsAreUnsupportedByCaseMapping) {
    // One base letter and 39 marks make exactly 40, the largest cluster that case mapping takes.
    // The marks are U+0300 to U+0313, which all attach to the letter.
    Text forty{'a'};
    for (int i = 0; i < 39; ++i) forty.push_back(0x300 + i % 20);
    GyString* ok = make(forty);
    EXPECT_NE(keep(m->newUpperCaseCopy(ctx, ok)), nullptr) << "forty code points are handled";

    Text long41 = forty;
    long41.push_back(0x301);
    GyString* s = make(long41);
    // Stops the test if the 41 code points are not a single cluster, because the calls below would
    // then not meet the limit at all.
    ASSERT_EQ(m->clusterCount(ctx, s), 1u);
    using Copy = std::function<GyString*()>;
    const Copy copies[] = {
        [&] { return m->newUpperCaseCopy(ctx, s); },
        [&] { return m->newLowerCaseCopy(ctx, s); },
        [&] { return m->newTitleCaseCopy(ctx, s); },
        [&] { return m->newUpperCaseCopyForLanguage(ctx, s, 1); },
        [&] { return m->newLowerCaseCopyForLanguage(ctx, s, 2); },
        [&] { return m->newTitleCaseCopyForLanguage(ctx, s, 3); },
    };
    for (const Copy& copy : copies) {
        // Cleared for each copy so that every method has to report the error itself and cannot
        // pass on what the one before left behind.
        gy::clearError(ctx);
        EXPECT_EQ(copy(), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_Unsupported);
    }
    // Normalisation has no such limit.
    EXPECT_NE(keep(m->newNfcCopy(ctx, s, 1)), nullptr);
}

} // namespace

// ---- The quick check agrees with the algorithms ----

// The normal forms computed on the whole text at once, with no quick check.
Text referenceForm(const Text& in, uint32_t mask, bool compose, GyRuntimeContext* ctx) {
    gy::unicode::Allocator alloc = gy::unicodeAllocator(ctx);
    gy::unicode::CodePointBuffer out{nullptr, 0, 0};
    // The algorithms take unsigned code points, while the tests hold them as int32_t.
    std::vector<uint32_t> src(in.begin(), in.end());
    auto st = compose ? gy::unicode::normalizeNfcCodePoints(src.data(), src.size(), mask, out, alloc)
                      : gy::unicode::decomposeCodePoints(src.data(), src.size(), mask, out, alloc);
    EXPECT_EQ(st, gy::unicode::Status::Ok);
    // The result must be copied out before its buffer is released.
    Text r(out.data, out.data + out.length);
    gy::unicode::releaseCodePoints(out, alloc);
    return r;
}

// Adds a comparison between String's own normalisation, which may take shortcuts or work in
// pieces, and the plain algorithms run over the whole text. A wrong shortcut then shows as a
// difference, without expected values having to be written out by hand.
class StringQuickCheckTest : public StringTest {
protected:
    // String's forms of `in` in UTF-8 (byte path) and UTF-32LE (code-point path), or in the
    // given codecs, equal the reference forms, written as the codec writes them in one go.
    void expectSameForms(const Text& in, const char* what,
                         std::initializer_list<uint32_t> codecs = {GY_CODEC_Utf8, GY_CODEC_Utf32LE}) {
        // Four masks, each decomposed and composed, make eight results per codec. Mask 0 sets no
        // bit, and 0x10000 sets the ideographic bit alone.
        static const uint32_t masks[] = {GY_NORMALIZE_CANONICAL, GY_NORMALIZE_COMPATIBILITY, 0x10000, 0};
        for (uint32_t id : codecs) {
            // Not passed to keep(): this helper runs many thousands of times in one test, and the
            // Strings would pile up until TearDown. The assertions in it return from the helper
            // only, so the loops that call it check HasFailure themselves.
            GyString* s = gy::newString(ctx, codec(id));
            ASSERT_NE(s, nullptr);
            for (int32_t cp : in) ASSERT_TRUE(m->stringAppendCodePoint(ctx, s, cp));
            // The reference starts from what the String decodes to and not from `in`, so that the
            // comparison is about normalisation and not about how the codec stored the input.
            Text decoded = text(s);
            for (uint32_t mask : masks) {
                for (bool compose : {false, true}) {
                    GyString* r = compose ? m->newNfcCopy(ctx, s, mask) : m->newNfdCopy(ctx, s, mask);
                    ASSERT_NE(r, nullptr);
                    Text expected = referenceForm(decoded, mask, compose, ctx);
                    EXPECT_EQ(text(r), expected)
                        << what << " mask " << mask << (compose ? " composed" : " decomposed")
                        << " codec " << id;
                    // Writes the expected text in one insertion and compares raw bytes. This
                    // catches what decoding could hide, such as a byte-order mark repeated where a
                    // new piece begins.
                    GyString* oneGo = gy::newString(ctx, codec(id));
                    ASSERT_NE(oneGo, nullptr);
                    EXPECT_TRUE(gy::insertCodePointsAtStart(
                        ctx, &oneGo->bytes, oneGo->codec,
                        reinterpret_cast<const uint32_t*>(expected.data()), expected.size()));
                    EXPECT_EQ(bytes(r), bytes(oneGo)) << what << " codec " << id;
                    gy::destroyObject(ctx, oneGo);
                    gy::destroyObject(ctx, r);
                }
            }
            gy::destroyObject(ctx, s);
        }
    }
};

// Sweeps code points through each place where they could be misjudged. Ranges with
// character-specific data are taken in full, while large uniform ranges are sampled to keep the
// run short.
TEST_F(StringQuickCheckTest, EveryCodePointBetweenNeighboursMatchesTheAlgorithms) {
    // Each code point of the planes with character data, alone and beside a starter and a mark.
    for (int32_t cp = 0xA0; cp < 0x30000; ++cp) {
        // Surrogates are not characters, so the codecs cannot store them as code points.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp >= 0xE000 && cp < 0xF900) continue; // private use: no data
        if (cp >= 0x3400 && cp < 0xAC00 && cp % 64) continue; // CJK, Yi: sampled
        if (cp >= 0xAC00 && cp < 0xD7A4 && cp % 7) continue;  // Hangul syllables: sampled
        // Takes one ideograph in 64. The range stops at U+2F800, where the compatibility
        // ideographs begin; those have decompositions, so each of them is tried.
        if (cp >= 0x20000 && cp < 0x2F800 && cp % 64) continue;
        // In the supplementary plane U+1D100 to U+1D7FF is taken in full, since musical symbols
        // and mathematical letters there decompose. Of the rest, one code point in 16 is tried.
        if (cp >= 0x10000 && cp < 0x20000 && (cp < 0x1D100 || cp >= 0x1D800) && cp % 16) continue;
        std::string what = "U+" + std::to_string(cp);
        // Puts cp after a base letter, between a mark and a Hangul vowel, between a vowel and a
        // final consonant, and at the very end. It is thus tried as the first and as the second
        // half of a composition, and as something that blocks one.
        expectSameForms({'a', cp, 0x301, cp, 0x1161, cp, 0x11A8, 'e', cp}, what.c_str());
        expectSameForms({cp, 'b', cp, cp}, what.c_str()); // may take the byte-copy path
        // Stops at the first code point that fails, since one fault in the data could otherwise
        // produce thousands of messages.
        if (HasFailure()) return;
    }
}

TEST_F(StringQuickCheckTest, RandomTextsMatchTheAlgorithms) {
    // Chosen so that neighbours interact: bases with marks of different classes, Hangul parts,
    // characters such as U+0F73 and U+0344 that decompose into marks alone, and pairs such as
    // U+09C7 with U+09BE that compose. U+11A7 lies just before the first final consonant and must
    // not compose.
    const int32_t pool[] = {'a', 'e', 's', 'A', ' ', 0xC5, 0xE9, 0x1E69, 0x301, 0x30A, 0x323,
                            0x307, 0x316, 0x1100, 0x1161, 0x11A7, 0x11A8, 0xAC00, 0xAC01, 0xF900,
                            0xFB01, 0x2460, 0xF73, 0xF71, 0xF72, 0x344, 0x37E, 0x10FFFF, 0x9BE,
                            0x9C7, 0x3B1, 0x345, 0xFFFD, 0xFEFF, 0x0DA, 0x1FBF, 0x2126, 0x212B, 0xFF76, 0xFF9E};
    // A fixed seed makes each round repeatable, so the round number in a failure message is enough
    // to find its text again.
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        // The multiplication wraps at 32 bits, which is defined for unsigned values. The low bits
        // of such a generator repeat after a few steps (the lowest just alternates), so eight of
        // them are dropped before the remainder is taken.
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        Text in;
        // Lengths run from 0 to 23, so empty texts are covered as well.
        size_t n = rnd() % 24;
        for (size_t i = 0; i < n; ++i) in.push_back(pool[rnd() % (sizeof pool / sizeof pool[0])]);
        expectSameForms(in, ("round " + std::to_string(round)).c_str());
        if (HasFailure()) return;
    }
}

// Texts far longer than the pieces UTF-8 results are made in: pieces end only before inert
// code points, so a long run of marks, a long stretch without one and random text across many
// piece ends all match the forms of the whole text.
TEST_F(StringQuickCheckTest, LongTextsMatchTheAlgorithmsAcrossPieces) {
    const int32_t pool[] = {'a', ' ', 0xE9, 0x1E69, 0x301, 0x323, 0x316, 0x1100, 0x1161, 0x11A8,
                            0xAC00, 0xAC01, 0xFB01, 0xF73, 0x344, 0xFEFF, 0x212B, 0xFF76, 0xFF9E};
    uint32_t seed = 777;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    Text random;
    for (size_t i = 0; i < 70000; ++i) random.push_back(pool[rnd() % (sizeof pool / sizeof pool[0])]);
    expectSameForms(random, "random text");
    Text marks{'a'};
    // Classes 220, 230 and 220 in turn: sorting moves each U+0301 behind all the marks of class
    // 220, some of them tens of thousands of places away. No piece can be finished before the
    // whole run has been read.
    for (size_t i = 0; i < 40000; ++i) marks.push_back(i % 3 == 0 ? 0x316 : i % 3 == 1 ? 0x301 : 0x323);
    marks.push_back('b');
    marks.push_back(0x301);
    expectSameForms(marks, "a long run of marks");
    Text noInert;
    // U+1161 may compose with what stands before it and U+00E9 decomposes, so neither offers a
    // place where a piece could end.
    for (size_t i = 0; i < 50000; ++i) noInert.push_back(i % 2 ? 0xE9 : 0x1161);
    expectSameForms(noInert, "a long stretch without an inert code point");
}

// A failed allocation anywhere in a long normalisation into UTF-8 leaves the destination empty.
TEST_F(StringTest, OutOfMemoryInALongNormalisationLeavesTheDestinationAsItWas) {
    Text in;
    // Repeats space, e acute, U+0301, q, q. The spaces and letters give many places where pieces
    // can end, with text to decompose in between.
    for (size_t i = 0; i < 60000; ++i) in.push_back(i % 5 == 0 ? ' ' : i % 5 == 1 ? 0xE9 : i % 5 == 2 ? 0x301 : 'q');
    GyString* src = make(in);
    for (bool compose : {false, true}) {
        // A new, empty destination for each form, so that the second result is not put in front of
        // the first.
        GyString* dest = keep(gy::newString(ctx, codec(GY_CODEC_Utf8)));
        ASSERT_NE(dest, nullptr);
        EXPECT_GE(sweep(ctx, dest, [&] {
            return compose ? m->normalizeNfcInto(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec)
                           : m->decomposeString(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec);
        }, compose ? "long NFC" : "long NFD"), 3);
        // The last round of the sweep succeeded, so the destination now holds the full result.
        // This shows that the failed rounds left nothing behind that disturbs a later success.
        EXPECT_EQ(text(dest), referenceForm(in, 1, compose, ctx));
    }
}

// The byte-copy check reads ASCII a word at a time: a character to normalise must be found at
// every place within a word and in the last bytes of the text.
TEST_F(StringQuickCheckTest, AsciiRunsOfEveryLengthBeforeACharacter) {
    // With words of eight bytes, runs of 0 to 17 put the character at each offset of two words and
    // beyond them.
    for (size_t run = 0; run <= 17; ++run) {
        // A letter that decomposes, a mark, a Hangul syllable and a Hangul vowel: two-byte and
        // three-byte sequences that matter for different reasons.
        for (int32_t cp : {0xE9, 0x301, 0xAC00, 0x1161}) {
            Text t(run, 'a');
            t.push_back(cp);
            expectSameForms(t, ("run " + std::to_string(run)).c_str());
            // The same text with two ASCII letters behind it, so the character is no longer in the
            // last bytes.
            t.insert(t.end(), {'b', 'c'});
            expectSameForms(t, ("run " + std::to_string(run) + " then bc").c_str());
            if (HasFailure()) return;
        }
    }
}

// Long texts are normalised a piece at a time; the pieces must not show in the result.
TEST_F(StringQuickCheckTest, TextsLongerThanAPieceMatchTheAlgorithms) {
    // Lengths follow from the constant, so the texts still straddle the ends of pieces if its
    // value is changed.
    const size_t piece = gy::kNormalizationPiece;
    const std::initializer_list<uint32_t> codecs = {GY_CODEC_Utf8, GY_CODEC_Utf16, GY_CODEC_Utf32LE};
    const int32_t marks[] = {0x301, 0x316, 0x334, 0x300, 0x317, 0x345}; // classes 230 220 1 230 220 240
    // The marks repeat with their classes out of order, so the sorted run draws from its whole
    // length: all of class 1 first, then 220, 230 and 240. A piece cut inside such a run would be
    // sorted on its own and show in the result.
    auto markRun = [&](Text& t, size_t n) {
        for (size_t i = 0; i < n; ++i) t.push_back(marks[i % 6]);
    };
    {
        Text t{'a'}; // runs of marks longer than a piece, one after a decomposing starter
        markRun(t, 2 * piece + 7);
        t.insert(t.end(), {'b', 0x1E69});
        markRun(t, piece + 1);
        t.insert(t.end(), {'c', 0xE9, 'd'});
        expectSameForms(t, "long mark runs", codecs);
    }
    {
        Text t; // nothing but marks, and marks from the very first code point
        markRun(t, 3 * piece);
        expectSameForms(t, "only marks", codecs);
        t.push_back('z');
        markRun(t, 5);
        expectSameForms(t, "marks, then a starter", codecs);
    }
    // A piece's natural end falls at each place of sequences that reorder, compose or start
    // with non-starters (Hangul jamo, U+0F73, U+0344, a reordered decomposition).
    const Text sequence{0x1E69, 0x316, 0x301, 0x1100, 0x1161, 0x11A8, 0xF73, 0x344, 'e',
                        0x301, 0xAC00, 0x11A8, 0x1161, 0x10FFFF, 0x301};
    // The sequence has 15 code points, so lead runs from piece - 16 to piece + 1. At the smallest
    // the first copy ends just before the piece's length, at the largest it starts just after it,
    // and in between the boundary falls at each place inside it.
    for (size_t lead = piece - sequence.size() - 1; lead <= piece + 1; ++lead) {
        Text t(lead, 'x');
        for (int copy = 0; copy < 2; ++copy) t.insert(t.end(), sequence.begin(), sequence.end());
        // Adds half a piece of plain letters, so that the last copy comes after a stretch where a
        // piece can end anywhere.
        t.resize(t.size() + piece / 2, 'y');
        t.insert(t.end(), sequence.begin(), sequence.end());
        expectSameForms(t, ("sequence after " + std::to_string(lead)).c_str(), codecs);
        if (HasFailure()) return;
    }
    // Mixed texts of a few pieces, marks dense enough that runs often cross a piece's end.
    const int32_t pool[] = {'a', 0xC5, 0x1E69, 0x301, 0x323, 0x307, 0x316, 0x334, 0x1100,
                            0x1161, 0x11A8, 0xAC01, 0xF73, 0xF71, 0x344, 0xFB01, 0x2126, 0xFF9E};
    uint32_t seed = 777;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 6; ++round) {
        Text t;
        // At least three pieces and less than four before the long mark runs are added, which can
        // carry a text past n.
        size_t n = 3 * piece + rnd() % piece;
        while (t.size() < n) {
            int32_t cp = pool[rnd() % (sizeof pool / sizeof pool[0])];
            t.push_back(cp);
            if (rnd() % 64 == 0) markRun(t, rnd() % (2 * piece)); // now and then a long run
        }
        expectSameForms(t, ("mixed round " + std::to_string(round)).c_str(), codecs);
        if (HasFailure()) return;
    }
}

// In front of a destination's own text, and from a String into itself, the whole result is
// written at once; either way the long text comes out as on the short path.
TEST_F(StringQuickCheckTest, LongTextsGoInFrontOfADestinationsText) {
    // Each block of six holds marks to reorder, a Hangul syllable and a decomposing letter. The
    // block has 11172 syllables, so the remainder keeps the code point inside it.
    Text t;
    for (size_t i = 0; t.size() < 2 * gy::kNormalizationPiece + 100; ++i)
        t.insert(t.end(), {'s', 0x307, 0x323, int32_t(0xAC00 + i % 11172), 0x1E69, 0x316});
    for (bool compose : {false, true}) {
        Text expected = referenceForm(t, GY_NORMALIZE_CANONICAL, compose, ctx);
        // Made anew for each form, because the last step below changes it.
        GyString* src = make(t, GY_CODEC_Utf16);
        GyString* dest = make({'e', 'n', 'd'});
        auto run = [&](GyString* into) {
            return compose ? m->normalizeNfcInto(ctx, &src->bytes, src->codec, 1, &into->bytes, into->codec)
                           : m->decomposeString(ctx, &src->bytes, src->codec, 1, &into->bytes, into->codec);
        };
        // Goes first while src still holds the plain text; the call after it writes into src.
        ASSERT_TRUE(run(dest));
        Text withTail = expected;
        withTail.insert(withTail.end(), {'e', 'n', 'd'});
        EXPECT_EQ(text(dest), withTail) << compose;
        // Source and destination are the same buffer here, so the text must have been read in full
        // before the insertion moves it. The result is the normal form followed by the original
        // text.
        ASSERT_TRUE(run(src));
        Text withSelf = expected;
        withSelf.insert(withSelf.end(), t.begin(), t.end());
        EXPECT_EQ(text(src), withSelf) << compose;
    }
}

TEST_F(StringQuickCheckTest, FailuresAcrossPiecesLeaveTheDestinationAsItWas) {
    Text t;
    for (size_t i = 0; t.size() < 3 * gy::kNormalizationPiece; ++i)
        t.insert(t.end(), {'a', 0x301, 0x316, 0xE9, int32_t(0x3B1 + i % 20)});
    GyString* src = make(t, GY_CODEC_Utf32LE);
    for (uint32_t id : {GY_CODEC_Utf8, GY_CODEC_Utf16}) {
        // Filling and then clearing leaves a String of length 0 that still has a block, which is a
        // different start from a new String without one.
        GyString* dest = make({'k', 'e', 'p', 't'}, id);
        gy::stringClear(ctx, dest); // empty: the pieces go straight in (UTF-16 behind a mark)
        for (bool compose : {false, true}) {
            // More than two failed rounds show that failures were placed at several points of the
            // work, not just at the first allocation. After each of them the destination must be
            // empty again, even if earlier pieces had already been written.
            EXPECT_GT(sweep(ctx, dest, [&] {
                return compose
                    ? m->normalizeNfcInto(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec)
                    : m->decomposeString(ctx, &src->bytes, src->codec, 1, &dest->bytes, dest->codec);
            }, compose ? "compose in pieces" : "decompose in pieces"), 2);
            EXPECT_EQ(text(dest), referenceForm(t, 1, compose, ctx));
            // Results go in front of existing text, so the decomposed form has to be removed
            // before the composed one is made.
            gy::stringClear(ctx, dest);
        }
    }
}

TEST(StringQuickCheckTable, EveryCompositionSecondIsKnownAndBounded) {
    namespace t = gy::unicode::tables;
    for (size_t i = 0; i < t::kCompositionPairsCount; ++i) {
        // Each pair leads through the offset table to its decomposition record, in which rec[1] is
        // the composed character and rec[2] and rec[3] are its two parts.
        const uint32_t* rec = &t::kDecompositionData[t::kDecompositionOffsets[t::kCompositionPairs[i]]];
        // The bound has to cover every second part in the data. If a change to the tables adds a
        // higher one, this fails instead of the character silently not composing.
        EXPECT_LE(rec[3], gy::kLastCompositionSecond) << "pair " << i;
        EXPECT_TRUE(gy::isCompositionSecond(rec[3]));
        EXPECT_EQ(gy::unicode::composePair(rec[2], rec[3]), int32_t(rec[1]));
    }
    // Hangul composes by arithmetic and has no pairs in the table, so the loop above does not
    // reach it. These are the first and last vowels and final consonants that compose; U+1160 and
    // U+11A7 in the next line lie one below each range and must be rejected.
    for (uint32_t cp : {0x1161u, 0x1175u, 0x11A8u, 0x11C2u}) EXPECT_TRUE(gy::isCompositionSecond(cp));
    for (uint32_t cp : {0x41u, 0xE9u, 0x1160u, 0x11A7u, 0x4E00u, 0xAC00u}) EXPECT_FALSE(gy::isCompositionSecond(cp));
}
