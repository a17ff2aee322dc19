/*
 * Drives the packed integer array through its method table and compares values, raw words, stored
 * bytes and error codes with results worked out by hand or kept in a plain vector. Arrays are
 * built and freed through the shared fixture, whose `store` and `load` turn an array into bytes
 * and back over memory streams. The later tests feed `load` damaged bytes or make allocations fail
 * while a long array is being read. An array that a test creates has to be freed before the test
 * ends, because teardown compares the context's counters with their baseline.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "glyphora/gy_packed_array.h"
#include "runtime/collections/packed_int_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/context_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PackedArrayTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    // The registry hands back an untyped method table, so the cast is right only while the type id
    // and the API struct belong together.
    const GyPackedIntArrayApi* api() const {
        return static_cast<const GyPackedIntArrayApi*>(gy::methodsOf(ctx, GY_TYPE_PackedIntArray));
    }
    // Zeroes the whole data area, so tests can compare complete words. The size comes back in
    // 32-bit words, hence the factor 4. A null array is passed through for the caller to deal
    // with.
    GyPackedArray* make(uint32_t bits, uint32_t count) {
        GyPackedArray* a = api()->newPackedArray(ctx, bits, count);
        if (a) std::memset(gy::packedWords(a), 0, api()->packedDataWords(ctx, a) * 4);
        return a;
    }
    // The stored form of an array, written through an object writer over memory.
    Bytes store(const GyPackedArray* a, uint32_t flags = 0) {
        // The stored form is 9 header bytes (version 4, count 4, bits 1) and 4 per data word. The
        // 64 spare bytes leave room for a writer that stores too much, which then shows in the
        // returned size.
        Bytes out(9 + 4 * api()->packedDataWords(ctx, a) + 64);
        gy::MemoryOutputStream mem;
        EXPECT_TRUE(
            gy::initMemoryOutputStream(ctx, &mem, out.data(), static_cast<uint32_t>(out.size())));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
        EXPECT_TRUE(api()->writePackedArray(ctx, a, w));
        gy::destroyObject(ctx, w);
        // The position is read before the stream is destroyed, and it cuts the buffer down to the
        // bytes really written.
        out.resize(mem.position);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return out;
    }
    // Reads the stored form from bytes; the error code is left in `error`.
    GyPackedArray* load(const Bytes& b) {
        gy::MemoryInputStream mem;
        EXPECT_TRUE(
            gy::initMemoryInputStream(ctx, &mem, b.data(), static_cast<uint32_t>(b.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        // Cleared after the reader exists, so the code picked up below can only come from
        // readPackedArray. It is copied into `error` before the cleanup calls run.
        gy::clearError(ctx);
        GyPackedArray* a = api()->readPackedArray(ctx, r);
        error = gy::getError(ctx);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return a;
    }
    // Set by `load` alone; it describes the most recent load.
    uint32_t error = 0;
};

// Lowest byte first whatever the host's order: 0x01000000 becomes 00 00 00 01.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes header(uint32_t version, uint32_t count, uint8_t bits) {
    Bytes b = le32(version), c = le32(count);
    b.insert(b.end(), c.begin(), c.end());
    b.push_back(bits);
    return b;
}

TEST_F(PackedArrayTest, IsReachedThroughTheRegistry) {
    ASSERT_EQ(api(), &gy::kPackedIntArray);
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPE_PackedIntArray)->category,
              GY_CATEGORY_InternalInterface);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_PackedIntArray), 0x01000000u);
}

TEST_F(PackedArrayTest, NewArraysAreSizedInSixtyFourBitsAndClearTheirLastWord) {
    // Calls newPackedArray directly, because `make` would zero the words itself and hide whether
    // the last one was cleared.
    GyPackedArray* a = api()->newPackedArray(ctx, 3, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 10u);
    EXPECT_EQ(a->bits, 3u);
    // 10 values of 3 bits need 30 bits, and (30 + 31) / 32 gives 1 word.
    EXPECT_EQ(api()->packedDataWords(ctx, a), 1u);
    EXPECT_EQ(gy::packedWords(a)[0], 0u);
    api()->freePackedArray(ctx, a);

    // A bare header on the stack is enough here: the word count follows from `count` and `bits`,
    // so no data has to exist.
    GyPackedArray big{};
    big.count = UINT32_MAX;
    big.bits = 32;
    EXPECT_EQ(api()->packedDataWords(ctx, &big), UINT32_MAX)
        << "count * bits formed without wrapping";
    big.bits = 31;
    // In 32 bits the product would wrap to 0xFFFFFFE1 and adding 31 would give 0 words; the true
    // answer is 4160749568.
    EXPECT_EQ(api()->packedDataWords(ctx, &big), (uint64_t{UINT32_MAX} * 31 + 31) / 32);
    EXPECT_EQ(api()->packedDataWords(ctx, nullptr), 0u);

    // Widths run from 1 to 32 and the count must be at least 1; anything else gives null and
    // InvalidArgument.
    for (auto [bits, count] : {std::pair{0u, 10u}, {33u, 10u}, {255u, 1u}, {5u, 0u}}) {
        gy::clearError(ctx);
        EXPECT_EQ(api()->newPackedArray(ctx, bits, count), nullptr) << bits << " " << count;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    }
}

TEST_F(PackedArrayTest, ValuesStraddleWordsAndLeaveTheirNeighboursAlone) {
    // 3 bits: value 9 is bits 27-29 of the one word.
    GyPackedArray* a = make(3, 10);
    api()->setPackedValue(ctx, a, 9, 7);
    EXPECT_EQ(gy::packedWords(a)[0], 7u << 27);
    EXPECT_EQ(api()->getPackedValue(ctx, a, 9), 7u);
    api()->freePackedArray(ctx, a);

    // 5 bits: value 6 is bits 30-34, low 2 bits at the top of word 0, high 3 at the bottom of
    // word 1.
    a = make(5, 13);
    // With ones everywhere first, the zeros in 0b10110 show that a set clears the old bits, and
    // damage to a neighbour would show as a value other than 31.
    for (uint32_t i = 0; i < 13; ++i) api()->setPackedValue(ctx, a, i, 31);
    api()->setPackedValue(ctx, a, 6, 0b10110);
    EXPECT_EQ(gy::packedWords(a)[0] >> 30, 0b10u);
    EXPECT_EQ(gy::packedWords(a)[1] & 7u, 0b101u);
    EXPECT_EQ(api()->getPackedValue(ctx, a, 6), 0b10110u);
    for (uint32_t i = 0; i < 13; ++i)
        if (i != 6) {
            EXPECT_EQ(api()->getPackedValue(ctx, a, i), 31u) << i;
        }
    uint32_t pair[2];
    // Value 5 lies in bits 25-29 of word 0 and value 6 crosses into word 1, so the pair read has
    // to join two words.
    api()->getPackedPair(ctx, a, 5, pair);
    EXPECT_EQ(pair[0], 31u);
    EXPECT_EQ(pair[1], 0b10110u);
    // 13 values of 5 bits take 65 bits, so word 2 uses only its lowest bit.
    EXPECT_EQ(gy::packedWords(a)[2] >> 1, 0u) << "the bits after the last value stay 0";
    api()->freePackedArray(ctx, a);

    // 32 bits: every value is one whole word.
    a = make(32, 3);
    // At width 32 a mask built as 1 << bits would overflow a 32-bit shift. Values with the top bit
    // set show whether any bit gets lost.
    const uint32_t values[3] = {0xFFFFFFFFu, 0x80000001u, 0x12345678u};
    api()->setPackedRange(ctx, a, 0, values, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gy::packedWords(a)[i], values[i]);
    api()->setPackedValue(ctx, a, 1, 5);
    EXPECT_EQ(gy::packedWords(a)[1], 5u);
    EXPECT_EQ(gy::packedWords(a)[2], 0x12345678u);
    api()->freePackedArray(ctx, a);
}

// Against a plain vector, for every width: single and range operations at every alignment.
TEST_F(PackedArrayTest, RangeAndSingleOperationsAgreeWithAModelAtEveryWidth) {
    std::mt19937 rng(1234);
    for (uint32_t bits = 1; bits <= 32; ++bits) {
        SCOPED_TRACE(bits);
        // 97 is odd, so 97 * bits is a multiple of 32 only at width 32; the narrower widths all
        // end in a partly used word.
        const uint32_t count = 97;
        // Held in 64 bits because the limit for width 32 is 2^32.
        const uint64_t limit = uint64_t{1} << bits;
        GyPackedArray* a = make(bits, count);
        std::vector<uint32_t> model(count, 0);
        for (int round = 0; round < 40; ++round) {
            // `n` is at least 1 and first + n never passes 97, so these ranges are all valid.
            uint32_t first = rng() % count, n = 1 + rng() % (count - first);
            std::vector<uint32_t> v(n);
            for (auto& x : v) x = static_cast<uint32_t>(rng() % limit);
            if (round % 3 == 0) {
                for (uint32_t k = 0; k < n; ++k) api()->setPackedValue(ctx, a, first + k, v[k]);
            } else {
                api()->setPackedRange(ctx, a, first, v.data(), n);
            }
            std::copy(v.begin(), v.end(), model.begin() + first);
            std::vector<uint32_t> got(count);
            // Reads the whole array rather than the range just written, so a change outside that
            // range is noticed too.
            api()->getPackedRange(ctx, a, 0, got.data(), count);
            ASSERT_EQ(got, model) << "round " << round;
            // Stops at index 95, since the pair also reads i + 1.
            uint32_t i = rng() % (count - 1), pair[2];
            api()->getPackedPair(ctx, a, i, pair);
            ASSERT_EQ(pair[0], model[i]);
            ASSERT_EQ(pair[1], model[i + 1]);
            ASSERT_EQ(api()->getPackedValue(ctx, a, i), model[i]);
        }
        // Number of bits used in the last word. At 3 bits, 291 % 32 = 3, so word 9 shifted right
        // by 3 must be 0. A tail of 0 means the word is full and has no padding to check.
        uint64_t tail = (uint64_t{count} * bits) % 32;
        if (tail) {
            EXPECT_EQ(gy::packedWords(a)[api()->packedDataWords(ctx, a) - 1] >> tail, 0u);
        }
        api()->freePackedArray(ctx, a);
    }
}

TEST_F(PackedArrayTest, OutOfRangeAccessStoresNothingAndWideValuesAreCut) {
    GyPackedArray* a = make(3, 10);
    api()->setPackedValue(ctx, a, 4, 0xFF); // wider than 3 bits
    EXPECT_EQ(api()->getPackedValue(ctx, a, 4), 7u);
    EXPECT_EQ(api()->getPackedValue(ctx, a, 5), 0u) << "the neighbour is untouched";
    const uint32_t before = gy::packedWords(a)[0];

    gy::clearError(ctx);
    // Index 10 equals the count and is the first one out of range.
    api()->setPackedValue(ctx, a, 10, 1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_IndexOutOfRange);
    const uint32_t three[3] = {1, 2, 3};
    gy::clearError(ctx);
    // 8 + 3 passes the count of 10, so the range is refused whole: values 8 and 9 are not stored
    // either.
    api()->setPackedRange(ctx, a, 8, three, 3);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_IndexOutOfRange);
    api()->setPackedRange(ctx, a, UINT32_MAX, three, 3); // first + n wraps in 32 bits
    EXPECT_EQ(gy::packedWords(a)[0], before);

    // The 9s are markers. A refused read still writes zeros to the caller's buffer, so old
    // contents are not mistaken for values.
    uint32_t out[3] = {9, 9, 9};
    api()->getPackedRange(ctx, a, 9, out, 2);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    uint32_t pair[2] = {9, 9};
    api()->getPackedPair(ctx, a, 9, pair);
    EXPECT_EQ(pair[0] | pair[1], 0u);
    EXPECT_EQ(api()->getPackedValue(ctx, a, 10), 0u);
    // Null arrays and buffers are ignored.
    api()->setPackedValue(ctx, nullptr, 0, 1);
    EXPECT_EQ(api()->getPackedValue(ctx, nullptr, 0), 0u);
    api()->setPackedRange(ctx, a, 0, nullptr, 2);
    api()->getPackedRange(ctx, a, 0, nullptr, 2);
    api()->getPackedPair(ctx, a, 0, nullptr);
    api()->freePackedArray(ctx, nullptr);
    EXPECT_EQ(gy::packedWords(a)[0], before);
    api()->freePackedArray(ctx, a);
}

TEST_F(PackedArrayTest, StoredFormRoundTripsWordForWord) {
    GyPackedArray* a = make(7, 1000);
    for (uint32_t i = 0; i < 1000; ++i) api()->setPackedValue(ctx, a, i, (i * 37) % 128);
    Bytes b = store(a);
    // 7000 bits round up to 219 words.
    ASSERT_EQ(b.size(), 9u + 4 * 219);
    Bytes head = header(0x01000000, 1000, 7);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    GyPackedArray* back = load(b);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 1000u);
    EXPECT_EQ(back->bits, 7u);
    // Comparing whole words also covers the 8 unused bits at the end of the last one.
    EXPECT_EQ(std::memcmp(gy::packedWords(back), gy::packedWords(a), 4 * 219), 0);
    api()->freePackedArray(ctx, back);
    api()->freePackedArray(ctx, a);
}

// Big-endian inside a chunk: each word is one item, so it comes back in the host's order.
TEST_F(PackedArrayTest, StoredFormReadsInTheChunksByteOrder) {
    GyPackedArray* a = make(13, 50);
    // The largest value, 49 * 151 = 7399, fits in 13 bits, so nothing is cut before the comparison
    // further down.
    for (uint32_t i = 0; i < 50; ++i) api()->setPackedValue(ctx, a, i, i * 151);
    // 650 bits make 21 words, so the chunk's payload is 9 + 84 = 93 bytes.
    const uint32_t size = static_cast<uint32_t>(9 + 4 * api()->packedDataWords(ctx, a));
    uint8_t buf[512];
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, buf, sizeof buf));
    GyObjectWriter* w = gy::createObjectWriter(ctx, &out.base, GY_OBJECT_WRITER_BIG_ENDIAN);
    ASSERT_TRUE(gy::writerBeginChunk(ctx, w, 0xFEB0, 1, size));
    ASSERT_TRUE(api()->writePackedArray(ctx, a, w));
    ASSERT_TRUE(gy::writerEndChunk(ctx, w));
    gy::destroyObject(ctx, w);
    EXPECT_EQ(buf[8], 0x01) << "the version word is big-endian";

    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, buf, out.position));
    // No byte order is passed to the reader; it has to come from the chunk that was written.
    GyObjectReader* r = gy::createObjectReader(ctx, &in.base);
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, nullptr, nullptr));
    GyPackedArray* back = api()->readPackedArray(ctx, r);
    ASSERT_NE(back, nullptr);
    for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(api()->getPackedValue(ctx, back, i), i * 151) << i;
    api()->freePackedArray(ctx, back);

    // Inside a chunk too short for its words, the read stops at the chunk's end.
    Bytes shortChunk(buf, buf + out.position);
    // 93 becomes 89, and both fit in the low byte. The bytes themselves are still in the stream,
    // so only the chunk's limit can end the read early.
    shortChunk[7] = static_cast<uint8_t>(size - 4); // big-endian size, low byte
    gy::destroyObject(ctx, r);
    gy::destroyStreamInPlace(ctx, &in.base);
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, shortChunk.data(),
                                          static_cast<uint32_t>(shortChunk.size())));
    r = gy::createObjectReader(ctx, &in.base);
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, nullptr, nullptr));
    gy::clearError(ctx);
    EXPECT_EQ(api()->readPackedArray(ctx, r), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    gy::destroyObject(ctx, r);
    gy::destroyStreamInPlace(ctx, &in.base);
    gy::destroyStreamInPlace(ctx, &out.base);
    api()->freePackedArray(ctx, a);
}

TEST_F(PackedArrayTest, MalformedStoredFormsAreInvalidData) {
    auto with = [](Bytes b, std::initializer_list<uint8_t> more) {
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Payloads are chosen so that one thing is wrong at a time: 33 bits comes with the two words
    // it would need, and three 32-bit values come with 8 of their 12 bytes. The big-endian version
    // word is 0x01000000 with its bytes reversed. The 16 GiB claim must end as InvalidData, not
    // OutOfMemory, so the reader may not allocate by the claimed count before data arrives.
    const Case cases[] = {
        {"wrong version", with(header(0x01000001, 1, 8), {1, 2, 3, 4})},
        {"big-endian version word", with(header(0x00000001, 1, 8), {1, 2, 3, 4})},
        {"bits 0", with(header(0x01000000, 4, 0), {1, 2, 3, 4})},
        {"bits 33", with(header(0x01000000, 1, 33), {1, 2, 3, 4, 5, 6, 7, 8})},
        {"count 0", header(0x01000000, 0, 8)},
        {"header cut short", {0x00, 0x00, 0x00, 0x01, 0x01}},
        {"empty", {}},
        {"one word short", with(header(0x01000000, 3, 32), {1, 2, 3, 4, 5, 6, 7, 8})},
        {"16 GiB claimed", with(header(0x01000000, UINT32_MAX, 32), {1, 2, 3, 4})},
        {"a partial word", with(header(0x01000000, 2, 5), {1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GyPackedArray* a = load(c.bytes);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(error, GY_ERROR_InvalidData);
        api()->freePackedArray(ctx, a);
        // Checked per case, so a leak is reported under the case that caused it.
        expectCountersAtBaseline();
    }
    // A null reader is the caller's mistake and gives InvalidArgument, unlike bad bytes, which
    // give InvalidData.
    gy::clearError(ctx);
    EXPECT_EQ(api()->readPackedArray(ctx, nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(api()->writePackedArray(ctx, nullptr, nullptr));
}

// Arrays longer than one read step grow while they arrive; every allocation may fail.
TEST_F(PackedArrayTest, ReadingALargeArraySurvivesEveryFailedAllocation) {
    GyPackedArray* a = make(17, 40000); // 21250 words: more than one step
    // The largest value, 119997, is below 2^17 = 131072, so none is cut.
    for (uint32_t i = 0; i < 40000; ++i) api()->setPackedValue(ctx, a, i, i * 3);
    Bytes b = store(a);
    const auto before = gy::memoryCounters(ctx);
    bool done = false;
    // Moves the failing allocation one further each round until a read gets through. The bound of
    // 50 keeps the loop finite if that never happens.
    for (long k = 1; k < 50 && !done; ++k) {
        gytest::TestAllocator::failAt(k);
        gy::MemoryInputStream mem;
        ASSERT_TRUE(
            gy::initMemoryInputStream(ctx, &mem, b.data(), static_cast<uint32_t>(b.size())));
        gy::clearError(ctx);
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        // The failing allocation may already be the reader's own, in which case there is nothing
        // to read with.
        GyPackedArray* back = r ? api()->readPackedArray(ctx, r) : nullptr;
        // Taken before cleanup, and the allocator is reset before anything is destroyed.
        uint32_t code = gy::getError(ctx);
        gytest::TestAllocator::reset();
        if (r) gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        if (back) {
            EXPECT_EQ(std::memcmp(gy::packedWords(back), gy::packedWords(a), 4 * 21250), 0);
            api()->freePackedArray(ctx, back);
            done = true;
        } else {
            EXPECT_EQ(code, GY_ERROR_OutOfMemory) << k;
        }
        // Holds after success and failure alike: a half-read array must have been freed by the
        // reader function itself.
        EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks) << k;
    }
    // Without this, a loop that ran into its bound would pass without one complete read.
    EXPECT_TRUE(done);
    api()->freePackedArray(ctx, a);
}

} // namespace
