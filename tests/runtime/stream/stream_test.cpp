/*
 * Exercises the runtime's input, output and byte streams, checking results, error codes, positions
 * and stored bytes. Streams are built either in place by an init function or on the heap through
 * createObjectWithArgs, and both kinds are then driven through the same gy:: calls. Source and
 * Sink sit at the far end of the callback streams and record what passes, so tests can tell when a
 * buffer is filled or handed on. The last tests drive byte streams through their input and output
 * views, ending with one that answers wrong counts. The error code is state shared through the
 * context, so sequences of checks clear it in between.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "glyphora/gy_streams.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/callback_streams.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/context_fixture.h"

using gytest::ContextTest;
using gytest::TestAllocator;

namespace {

// ---- Registration and initialisers ----

TEST_F(ContextTest, StreamTypesAreRegisteredWithTheirBases) {
    struct Case {
        int32_t id, base;
        uint32_t category, version;
    };
    const Case cases[] = {
        {GY_TYPE_InputStream, GY_TYPE_Object, GY_CATEGORY_AbstractClass, GY_VERSION(1, 1, 0)},
        {GY_TYPE_OutputStream, GY_TYPE_Object, GY_CATEGORY_AbstractClass, GY_VERSION(1, 1, 0)},
        {GY_TYPE_CallbackInputStream, 13, GY_CATEGORY_ConcreteClass, GY_VERSION(1, 0, 2)},
        {GY_TYPE_CallbackOutputStream, 14, GY_CATEGORY_ConcreteClass, GY_VERSION(1, 0, 1)},
        {GY_TYPE_MemoryInputStream, 13, GY_CATEGORY_ConcreteClass, GY_VERSION(1, 0, 1)},
        {GY_TYPE_MemoryOutputStream, 14, GY_CATEGORY_ConcreteClass, GY_VERSION(1, 0, 0)},
        {GY_TYPE_ByteStream, GY_TYPE_SharedObject, GY_CATEGORY_AbstractClass, GY_VERSION(1, 1, 1)},
        {GY_TYPE_MemoryByteStream, 33, GY_CATEGORY_ConcreteClass, GY_VERSION(1, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // ASSERT leaves the test at the first id without a class, before its descriptor is
        // dereferenced; the EXPECTs below let the remaining rows run.
        ASSERT_NE(gy::getType(ctx, c.id), nullptr);
        const GyTypeDescriptor* d = gy::descriptorOf(ctx, c.id);
        EXPECT_EQ(d->baseTypeId, c.base);
        EXPECT_EQ(d->category, c.category);
        EXPECT_EQ(gy::versionOf(ctx, c.id), c.version);
    }
}

TEST_F(ContextTest, InitialisersRefuseArgumentBlocksOfTheWrongSize) {
    uint8_t bytes[8] = {};
    // One block serves all four types, because the refusals below depend on the size passed and on
    // a null block, not on what the block contains.
    GyMemoryInputStreamArgs in{bytes, 8};
    for (int32_t id : {GY_TYPE_CallbackInputStream, GY_TYPE_CallbackOutputStream,
                       GY_TYPE_MemoryInputStream, GY_TYPE_MemoryOutputStream}) {
        SCOPED_TRACE(id);
        // Cleared in each round so that the code read after the next call cannot be left over from
        // the previous type.
        gy::clearError(ctx);
        // The 32-bit layout's 8 bytes is refused: the block holds a pointer.
        EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, id), &in, 8), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
        // The size is right this time, but there is no block to go with it; the code is the same
        // as for a wrong size.
        EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, id), nullptr, 16), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    }
    // The literal 16 used above depends on these layouts, so the build stops if either struct
    // changes size.
    static_assert(sizeof(GyCallbackInputStreamArgs) == 16 && sizeof(GyMemoryInputStreamArgs) == 16);
    // The same block passed with its true size is accepted, which shows that the size caused the
    // refusal above.
    auto* stream = gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_MemoryInputStream), &in,
                                            sizeof in);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(gy::classOf(ctx, stream), gy::getType(ctx, GY_TYPE_MemoryInputStream));
    gy::destroyObject(ctx, stream);
    // Abstract classes cannot be created.
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_InputStream)), nullptr);
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_ByteStream)), nullptr);
}

TEST_F(ContextTest, MemoryStreamInitialisersCheckTheirMemory) {
    gy::MemoryInputStream in;
    // Null is valid for zero bytes and gives an empty stream, which is destroyed before the object
    // is used again. Any other size with null, the unbounded one included, fails with
    // InvalidPointer, and no destroy follows a failed init.
    EXPECT_TRUE(gy::initMemoryInputStream(ctx, &in, nullptr, 0));
    gy::destroyStreamInPlace(ctx, &in.base);
    EXPECT_FALSE(gy::initMemoryInputStream(ctx, &in, nullptr, 4));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    gy::clearError(ctx);
    EXPECT_FALSE(gy::initMemoryInputStream(ctx, &in, nullptr, GY_MEMORY_STREAM_UNBOUNDED));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);

    // Null data without the count-only capacity has no room at all.
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, nullptr, 100));
    EXPECT_EQ(out.capacity, 0u);
    gy::clearError(ctx);
    EXPECT_FALSE(gy::streamWriteByte(ctx, &out.base, 1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    gy::destroyStreamInPlace(ctx, &out.base);

    // This block has the right size, so the refusal comes from the null callback and carries its
    // own code, not InvalidInitArguments.
    GyCallbackInputStreamArgs noCallback{nullptr, nullptr};
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_CallbackInputStream),
                                       &noCallback, sizeof noCallback),
              nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidCallback);
}

// ---- Callback input ----

// A source that hands out a byte vector in pieces of the given sizes (then what is left, in
// blocks of the capacity), and counts its calls.
struct Source {
    std::vector<uint8_t> data;
    std::vector<uint32_t> pieces; // answers, in order; past the end: the rest, up to capacity
    // The number of bytes handed out so far, and the number of calls so far, which includes calls
    // that answered zero.
    size_t at = 0, call = 0;
    uint32_t forced = 0; // when non-zero, every answer is this count
    explicit Source(std::vector<uint8_t> d, std::vector<uint32_t> p = {})
        : data(std::move(d)), pieces(std::move(p)) {}
    // The callback itself; user is the Source passed at init. The answer is the smallest of the
    // planned piece, the capacity and what is left: with 10 bytes, no pieces and a larger capacity
    // it is 10, then 0 on each later call.
    static uint32_t read(void* buffer, uint32_t capacity, void* user) {
        auto* s = static_cast<Source*>(user);
        size_t call = s->call++;
        // Returns before the buffer is touched and without limiting the count to the capacity, so
        // that only the stream's own check stands between a false count and the reader. The call
        // is still counted.
        if (s->forced) return s->forced;
        size_t n = call < s->pieces.size() ? s->pieces[call] : capacity;
        n = std::min({n, size_t(capacity), s->data.size() - s->at});
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(buffer, s->data.data() + s->at, n);
        s->at += n;
        return static_cast<uint32_t>(n);
    }
};

// Test data that runs 1, 8, 15 and so on modulo 256. As 7 is odd, no value comes back within 256
// bytes, so a read that is off by a few positions shows up as a mismatch.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

class CallbackInputTest : public ContextTest {
protected:
    // Each test calls this before reading, because TearDown destroys the stream whatever the test
    // did. The stream keeps using the source, so the source has to live for as long as reads are
    // made.
    void open(Source* source) {
        ASSERT_TRUE(gy::initCallbackInputStream(ctx, &stream, Source::read, source));
    }
    // The stream goes first because destroying it needs the context. The test body has returned by
    // now and its local Source is gone, so destroying an input stream must not call the callback.
    void TearDown() override {
        gy::destroyStreamInPlace(ctx, &stream.base);
        ContextTest::TearDown();
    }
    gy::CallbackInputStream stream;
    GyInputStream* in() { return &stream.base; }
};

TEST_F(CallbackInputTest, TenBytesThenEndOfData) {
    Source source{counting(10)};
    open(&source);
    uint8_t got[10];
    ASSERT_TRUE(gy::streamRead(ctx, in(), got, 1, 10));
    EXPECT_EQ(0, std::memcmp(got, source.data.data(), 10));
    // Taking exactly the last byte is a plain success; the end is reported only by the read that
    // finds nothing.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
    EXPECT_FALSE(gy::streamRead(ctx, in(), got, 1, 1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    // Ten bytes are consumed and the next multiple of 4 is 12. The failed read above did not move
    // the position.
    EXPECT_EQ(gy::streamPaddingTo(ctx, in(), 4), 2u);
}

TEST_F(CallbackInputTest, ReadByteFirstCallsTheCallback) {
    Source source{counting(3)};
    open(&source);
    uint8_t b = 0;
    ASSERT_TRUE(gy::streamReadByte(ctx, in(), &b));
    EXPECT_EQ(b, source.data[0]);
    // The count also covers init, so the buffer is fetched once, not up front and then again on
    // demand.
    EXPECT_EQ(source.call, 1u);
}

TEST_F(CallbackInputTest, AnswerAboveTheCapacityIsInvalidData) {
    Source source{counting(10)};
    // One byte more than the buffer holds. Source writes nothing in this mode, so accepting the
    // answer would deliver bytes that nobody supplied.
    source.forced = GY_CALLBACK_STREAM_BUFFER_SIZE + 1;
    open(&source);
    uint8_t b;
    EXPECT_FALSE(gy::streamReadByte(ctx, in(), &b));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
}

TEST_F(CallbackInputTest, ACodeSetByTheCallbackSurvives) {
    Source source{counting(0)};
    open(&source);
    gy::setError(ctx, GY_ERROR_InvalidCallback); // as the callback adapter does after a fault
    uint8_t b;
    // The empty source answers zero, which would otherwise be reported as EndOfData; a code that
    // is already set has to win over it.
    EXPECT_FALSE(gy::streamReadByte(ctx, in(), &b));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidCallback);
}

// Short answers do not end the data, for read, skip and readByte alike.
TEST_F(CallbackInputTest, ShortPiecesAreReadInFull) {
    Source source{counting(5000), {3, 1, 4, 1, 5}};
    open(&source);
    uint8_t first[6], b;
    // Six bytes take the pieces of 3 and 1 and half of the piece of 4, so a single read has to
    // call back several times and keep the two bytes left over.
    ASSERT_TRUE(gy::streamRead(ctx, in(), first, 2, 3));
    EXPECT_EQ(0, std::memcmp(first, source.data.data(), 6));
    ASSERT_TRUE(gy::streamReadByte(ctx, in(), &b)); // the 3 + 1 + 4 pieces are used up at 8
    ASSERT_TRUE(gy::streamReadByte(ctx, in(), &b));
    EXPECT_EQ(b, source.data[7]);
    ASSERT_TRUE(gy::streamReadByte(ctx, in(), &b)); // the next piece of 1 byte
    EXPECT_EQ(b, source.data[8]);
    // Nine bytes are consumed, and 4990 more lead to 4999. The skip crosses the piece of 5 and the
    // larger blocks after it, leaving exactly one byte.
    ASSERT_TRUE(gy::streamSkip(ctx, in(), 1, 4990));
    EXPECT_EQ(gy::streamPaddingTo(ctx, in(), 8), 1u); // 4999 consumed
    ASSERT_TRUE(gy::streamReadByte(ctx, in(), &b));
    EXPECT_EQ(b, source.data[4999]);
    EXPECT_FALSE(gy::streamReadByte(ctx, in(), &b));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    EXPECT_EQ(gy::streamMap(ctx, in(), 1, 1), nullptr);
}

// ---- Callback output ----

struct Sink {
    // One entry for each call. The bytes are copied because the stream refills the same buffer
    // after the callback returns.
    std::vector<std::vector<uint8_t>> calls;
    uint32_t shortBy = 0; // answer this many bytes fewer than given
    static uint32_t write(const void* buffer, uint32_t n, void* user) {
        auto* s = static_cast<Sink*>(user);
        auto* b = static_cast<const uint8_t*>(buffer);
        s->calls.emplace_back(b, b + n);
        // The min keeps the subtraction from wrapping below zero: 3 bytes with shortBy 1 answer 2,
        // and 0 bytes answer 0.
        return n - std::min(n, s->shortBy);
    }
};

TEST_F(ContextTest, CallbackOutputHandsOnFullBuffersAndTheRestAtFlush) {
    Sink sink;
    gy::CallbackOutputStream stream;
    ASSERT_TRUE(gy::initCallbackOutputStream(ctx, &stream, Sink::write, &sink));
    GyOutputStream* out = &stream.base;
    auto data = counting(4097);
    // One byte more than a block: 4096 bytes reach the sink in a single call and the last one
    // stays buffered.
    ASSERT_TRUE(gy::streamWrite(ctx, out, data.data(), 1, 4097));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].size(), 4096u);
    // The count includes the byte still buffered, not just what the sink has received.
    EXPECT_EQ(gy::streamBytesWritten(ctx, out), 4097u);
    // Two times three fill bytes bring the total to 4103, one short of 4104, the next multiple of
    // 8.
    ASSERT_TRUE(gy::streamFill(ctx, out, 2, 3));
    EXPECT_EQ(gy::streamPaddingTo(ctx, out, 8), 1u); // 4103 written
    ASSERT_TRUE(gy::streamFlush(ctx, out));
    ASSERT_EQ(sink.calls.size(), 2u);
    // The tail is the byte left from the write followed by the six fill bytes, which are 0xFF.
    std::vector<uint8_t> tail{data[4096], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(sink.calls[1], tail);
    EXPECT_TRUE(gy::streamFlush(ctx, out)); // nothing buffered: no call
    EXPECT_EQ(sink.calls.size(), 2u);
    EXPECT_TRUE(gy::closeStreamInPlace(ctx, out));
    EXPECT_EQ(sink.calls.size(), 2u);
}

// A block is handed on when it is complete, not when more bytes follow: a sink sees a
// 4096-byte store without a flush. writeByte waits until its byte has to go in.
TEST_F(ContextTest, CallbackOutputHandsOnABufferAsSoonAsItIsFull) {
    auto data = counting(2 * 4096);
    struct Case {
        const char* name;
        bool (*put)(GyRuntimeContext*, GyOutputStream*, const uint8_t*);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. Each row
    // stores exactly 4096 bytes.
    const Case cases[] = {
        {"write", [](GyRuntimeContext* c, GyOutputStream* o, const uint8_t* d) {
             return gy::streamWrite(c, o, d, 1, 4096);
         }},
        {"write in items", [](GyRuntimeContext* c, GyOutputStream* o, const uint8_t* d) {
             // 4000 bytes and then 24 items of 4 make 4096, so the block is completed by the end
             // of a second write that began in the middle of the buffer.
             return gy::streamWrite(c, o, d, 1, 4000) && gy::streamWrite(c, o, d + 4000, 4, 24);
         }},
        {"fill", [](GyRuntimeContext* c, GyOutputStream* o, const uint8_t*) {
             return gy::streamFill(c, o, 8, 512);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sink sink;
        gy::CallbackOutputStream stream;
        ASSERT_TRUE(gy::initCallbackOutputStream(ctx, &stream, Sink::write, &sink));
        ASSERT_TRUE(c.put(ctx, &stream.base, data.data()));
        ASSERT_EQ(sink.calls.size(), 1u);
        EXPECT_EQ(sink.calls[0].size(), 4096u);
        // An empty buffer here means that close has nothing to hand on, and it must not make a
        // call with zero bytes either.
        EXPECT_EQ(stream.buffered, 0u);
        EXPECT_TRUE(gy::closeStreamInPlace(ctx, &stream.base));
        EXPECT_EQ(sink.calls.size(), 1u);
    }
    Sink sink;
    gy::CallbackOutputStream stream;
    ASSERT_TRUE(gy::initCallbackOutputStream(ctx, &stream, Sink::write, &sink));
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(gy::streamWriteByte(ctx, &stream.base, data[i]));
    // The buffer is full but still unsent. Byte 4097 forces it out and becomes the only content of
    // the next buffer, which close then delivers.
    EXPECT_EQ(sink.calls.size(), 0u);
    ASSERT_TRUE(gy::streamWriteByte(ctx, &stream.base, 1));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], std::vector<uint8_t>(data.begin(), data.begin() + 4096));
    EXPECT_TRUE(gy::closeStreamInPlace(ctx, &stream.base));
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[1], std::vector<uint8_t>{1});
}

TEST_F(ContextTest, CallbackOutputReportsAFailedFinalFlush) {
    Sink sink;
    sink.shortBy = 1;
    gy::CallbackOutputStream stream;
    ASSERT_TRUE(gy::initCallbackOutputStream(ctx, &stream, Sink::write, &sink));
    // Three bytes are merely buffered, so the write succeeds. The sink's answer of 2 for 3 can
    // first be seen at close, which is why the result of close matters.
    ASSERT_TRUE(gy::streamWrite(ctx, &stream.base, "abc", 1, 3));
    EXPECT_FALSE(gy::closeStreamInPlace(ctx, &stream.base));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    EXPECT_EQ(sink.calls.size(), 1u); // destroy found nothing left to hand on
}

TEST_F(ContextTest, CallbackOutputDestroyStillFlushesWhatIsBuffered) {
    Sink sink;
    // Without an argument block there is no callback, and no stream is created.
    void* stream = gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_CallbackOutputStream),
                                            nullptr, 0);
    EXPECT_EQ(stream, nullptr);
    GyCallbackOutputStreamArgs args{Sink::write, &sink};
    stream = gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_CallbackOutputStream), &args,
                                      sizeof args);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(gy::streamWriteByte(ctx, static_cast<GyOutputStream*>(stream), 7));
    // No flush or close comes first: destruction alone has to deliver the byte, so the sink must
    // outlive the stream.
    gy::destroyObject(ctx, stream);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], std::vector<uint8_t>{7});
}

// ---- Memory streams ----

TEST_F(ContextTest, PaddingIsMeasuredFromThePosition) {
    uint8_t bytes[16] = {};
    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, bytes, sizeof bytes));
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, bytes, sizeof bytes));
    struct Case {
        uint32_t position, n, padding;
    };
    // Padding is the distance to the next multiple of n: from 9 to 16 is 7, and from 8 with n of 4
    // it is 0. An n of 0 must answer 0 and not divide.
    for (Case c : {Case{6, 4, 2}, Case{8, 4, 0}, Case{0, 4, 0}, Case{5, 1, 0}, Case{5, 0, 0},
                   Case{9, 16, 7}}) {
        SCOPED_TRACE(c.position * 100 + c.n);
        // The position is set directly because only the arithmetic is tested. Nothing is read or
        // written, so both streams can share the array.
        in.position = c.position;
        out.position = c.position;
        EXPECT_EQ(gy::streamPaddingTo(ctx, &in.base, c.n), c.padding);
        EXPECT_EQ(gy::streamPaddingTo(ctx, &out.base, c.n), c.padding);
    }
    in.position = 6;
    // Aligning an input stream consumes the padding, here the two bytes from 6 to 8.
    ASSERT_TRUE(gy::streamAlign(ctx, &in.base, 4));
    EXPECT_EQ(in.position, 8u);
}

TEST_F(ContextTest, MemoryOutputCapacityRefusesTheFifthByte) {
    // The stream is given only the first four bytes. The fifth is a guard: a stray write of 5 or
    // of a 0xFF fill byte would replace 0x55.
    uint8_t bytes[5] = {0, 0, 0, 0, 0x55};
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, bytes, 4));
    ASSERT_TRUE(gy::streamWrite(ctx, &out.base, "\1\2\3\4", 1, 4));
    EXPECT_FALSE(gy::streamWriteByte(ctx, &out.base, 5));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    EXPECT_FALSE(gy::streamFill(ctx, &out.base, 1, 1));
    EXPECT_EQ(out.position, 4u);
    EXPECT_EQ(bytes[4], 0x55);
    EXPECT_EQ(gy::streamBytesWritten(ctx, &out.base), 4u);
    EXPECT_TRUE(gy::streamFlush(ctx, &out.base));
}

// A position near the bound and a count near 2^32 must not wrap past the size.
TEST_F(ContextTest, MemoryBoundsDoNotWrapForCountsNear4GiB) {
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, bytes, sizeof bytes));
    // The position is now 2 with 6 bytes left, so a sum that wraps could land back inside the 8
    // bytes.
    ASSERT_TRUE(gy::streamSkip(ctx, &in.base, 1, 2));
    uint8_t sink[8];
    struct Request {
        uint32_t itemSize, count;
    };
    // In 32 bits, 2 + 0xFFFFFFFF would be 1 and 2 + 0xFFFFFFFE would be 0. The products 0x10000 *
    // 0x10000 and 2 * 0x80000000 would be 0, and the last one would be 1. Each would pass as a
    // small request, so size and position have to be combined in wider arithmetic.
    for (Request r : {Request{1, 0xFFFFFFFFu}, Request{1, 0xFFFFFFFEu}, Request{0x10000, 0x10000},
                      Request{2, 0x80000000u}, Request{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(r.count);
        gy::clearError(ctx);
        EXPECT_FALSE(gy::streamRead(ctx, &in.base, sink, r.itemSize, r.count));
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
        EXPECT_FALSE(gy::streamSkip(ctx, &in.base, r.itemSize, r.count));
        EXPECT_EQ(gy::streamMap(ctx, &in.base, r.itemSize, r.count), nullptr);
        // A refused request consumes nothing, not even the bytes that were available.
        EXPECT_EQ(in.position, 2u);
    }
    // The unbounded form stops at the end of the 32-bit position.
    gy::MemoryInputStream unbounded;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &unbounded, bytes, GY_MEMORY_STREAM_UNBOUNDED));
    // 0xFFFFFFF0 + 0x20 passes 2^32 and would wrap to 0x10, so even a stream without a size has to
    // refuse it.
    unbounded.position = 0xFFFFFFF0u;
    EXPECT_FALSE(gy::streamSkip(ctx, &unbounded.base, 1, 0x20));

    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, bytes, sizeof bytes));
    ASSERT_TRUE(gy::streamWriteByte(ctx, &out.base, 9));
    // From position 1 this count would wrap to 0. The untouched second byte shows that the check
    // comes before any storing.
    EXPECT_FALSE(gy::streamFill(ctx, &out.base, 1, 0xFFFFFFFFu));
    EXPECT_FALSE(gy::streamWrite(ctx, &out.base, bytes, 0x10000, 0x10000));
    EXPECT_EQ(out.position, 1u);
    EXPECT_EQ(bytes[1], 2);
}

TEST_F(ContextTest, MemoryInputMapsInPlaceWithoutConsuming) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, bytes, sizeof bytes));
    uint16_t value = 0;
    ASSERT_TRUE(gy::streamReadItem(ctx, &in.base, &value));
    // The first byte, 1, ends up as the low byte: the item is copied in memory order and read as
    // little-endian.
    EXPECT_EQ(value, 0x0201);
    // The result is an address inside the caller's own array, so it remains valid only as long as
    // that array does. The position stays at 2, and the read further down returns the same bytes.
    EXPECT_EQ(gy::streamMap(ctx, &in.base, 2, 2), bytes + 2);
    EXPECT_EQ(in.position, 2u);
    EXPECT_EQ(gy::streamMap(ctx, &in.base, 1, 5), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    uint8_t rest[4];
    ASSERT_TRUE(gy::streamRead(ctx, &in.base, rest, 4, 1));
    EXPECT_EQ(rest[3], 6);
    uint8_t b;
    EXPECT_FALSE(gy::streamReadByte(ctx, &in.base, &b));
    EXPECT_EQ(gy::streamParent(ctx, &in.base), nullptr);
}

// Null data gives no room whatever capacity is asked: the all-ones capacity of the counting
// mode is not a way into it.
TEST_F(ContextTest, MemoryOutputWithoutDataHasNoRoom) {
    // Zero, an ordinary size and the all-ones value must all end as capacity 0, so that the first
    // byte is refused and nothing is counted.
    for (uint32_t capacity : {0u, 4u, GY_MEMORY_STREAM_UNBOUNDED}) {
        SCOPED_TRACE(capacity);
        GyMemoryOutputStreamArgs args{nullptr, capacity};
        auto* out = static_cast<gy::MemoryOutputStream*>(gy::createObjectWithArgs(
            ctx, gy::getType(ctx, GY_TYPE_MemoryOutputStream), &args, sizeof args));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->capacity, 0u);
        gy::clearError(ctx);
        EXPECT_FALSE(gy::streamWriteByte(ctx, &out->base, 1));
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
        EXPECT_FALSE(gy::streamFill(ctx, &out->base, 1, 1));
        EXPECT_EQ(gy::streamBytesWritten(ctx, &out->base), 0u);
        gy::destroyObject(ctx, out);
    }
    gy::clearError(ctx);
}

TEST_F(ContextTest, CountOnlyMemoryOutputCountsAndStoresNothing) {
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initCountingMemoryOutputStream(ctx, &out));
    ASSERT_TRUE(gy::streamWrite(ctx, &out.base, "abcdef", 2, 3));
    ASSERT_TRUE(gy::streamFill(ctx, &out.base, 4, 1000));
    // 2 * 3 from the write and 4 * 1000 from the fill.
    EXPECT_EQ(gy::streamBytesWritten(ctx, &out.base), 4006u);

    // A full buffer switched to counting keeps its count and its stored bytes.
    uint8_t bytes[2] = {};
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, bytes, 2));
    ASSERT_TRUE(gy::streamWrite(ctx, &out.base, "xy", 1, 2));
    // The buffer is at its capacity, so without the switch the next write would be refused.
    // Afterwards the count goes from 2 to 4 while the stored bytes stay as they are.
    gy::switchToCountOnly(&out);
    ASSERT_TRUE(gy::streamWrite(ctx, &out.base, "zz", 1, 2));
    EXPECT_EQ(gy::streamBytesWritten(ctx, &out.base), 4u);
    EXPECT_EQ(std::memcmp(bytes, "xy", 2), 0);
}

// ---- MemoryByteStream ----

class ByteStreamTest : public ContextTest {
protected:
    // The base fixture runs first because creating the stream needs its context; TearDown undoes
    // the two in reverse order.
    void SetUp() override {
        ContextTest::SetUp();
        stream = gy::createMemoryByteStream(ctx);
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override {
        gy::destroyObject(ctx, stream);
        ContextTest::TearDown();
    }
    // Gives the tests access to size and pages. The cast holds because SetUp creates exactly this
    // type.
    gy::MemoryByteStream* m() { return reinterpret_cast<gy::MemoryByteStream*>(stream); }
    uint64_t tell() { return gy::byteStreamTell(ctx, stream); }
    bool seek(int64_t offset, uint32_t whence) {
        return gy::byteStreamSeek(ctx, stream, offset, whence);
    }
    GyByteStream* stream = nullptr;
};

TEST_F(ByteStreamTest, SeekPastTheEndExtendsWithFFBytes) {
    // Seeking on an empty stream adds ten bytes, for which one page is enough.
    ASSERT_TRUE(seek(10, GY_BYTE_STREAM_SEEK_SET));
    EXPECT_EQ(m()->size, 10u);
    EXPECT_EQ(m()->pages.count, 1u);
    ASSERT_TRUE(seek(0, GY_BYTE_STREAM_SEEK_SET));
    uint8_t got[20];
    // A byte stream reports its end through the count, 10 of 20 and then 0, and sets no error
    // code. Input streams over memory fail with EndOfData instead.
    ASSERT_EQ(gy::byteStreamRead(ctx, stream, got, 20), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], 0xFF);
    EXPECT_EQ(gy::byteStreamRead(ctx, stream, got, 20), 0u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
    EXPECT_EQ(gy::classOf(ctx, stream), gy::getType(ctx, GY_TYPE_MemoryByteStream));
}

TEST_F(ByteStreamTest, SeekFromTheEndMovesBackAndBadTargetsFail) {
    ASSERT_TRUE(seek(10, GY_BYTE_STREAM_SEEK_SET));
    // An offset from the end is subtracted, so 3 leads to 10 - 3 = 7; a relative offset is added,
    // so -2 then leads to 5.
    ASSERT_TRUE(seek(3, GY_BYTE_STREAM_SEEK_END));
    EXPECT_EQ(tell(), 7u);
    ASSERT_TRUE(seek(-2, GY_BYTE_STREAM_SEEK_CURRENT));
    EXPECT_EQ(tell(), 5u);
    struct Case {
        int64_t offset;
        uint32_t whence, code;
    };
    // With position 5 and size 10, the first three targets all come to -1. The next two would
    // overflow 64 bits when added or subtracted. Whence 3 is no known mode. The last target is a
    // valid position, but growing to it cannot succeed, hence OutOfMemory.
    for (Case c : {Case{-1, 0, GY_ERROR_InvalidData}, Case{-6, 1, GY_ERROR_InvalidData},
                   Case{11, 2, GY_ERROR_InvalidData}, Case{INT64_MAX, 1, GY_ERROR_InvalidData},
                   Case{INT64_MIN, 2, GY_ERROR_InvalidData}, Case{0, 3, GY_ERROR_InvalidArgument},
                   Case{INT64_MAX, 0, GY_ERROR_OutOfMemory}}) {
        SCOPED_TRACE(c.offset);
        gy::clearError(ctx);
        EXPECT_FALSE(seek(c.offset, c.whence));
        EXPECT_EQ(gy::getError(ctx), c.code);
        // A failed seek leaves position and size alone, so each row starts from the same state.
        EXPECT_EQ(tell(), 5u);
        EXPECT_EQ(m()->size, 10u);
    }
}

TEST_F(ByteStreamTest, WritesSpanPagesAndNeverMoveWrittenBytes) {
    auto data = counting(3 * 4096 + 100);
    ASSERT_TRUE(seek(4000, GY_BYTE_STREAM_SEEK_SET));
    // From 4000 to 9000 the write touches three pages. The second write ends at 16388, which needs
    // a fifth.
    ASSERT_EQ(gy::byteStreamWrite(ctx, stream, data.data(), 5000), 5000u);
    void* firstPage = m()->pages.items[0];
    ASSERT_EQ(gy::byteStreamWrite(ctx, stream, data.data() + 5000, uint32_t(data.size() - 5000)),
              data.size() - 5000);
    // Growing may add pages but must not replace existing ones; the first page keeps its address.
    EXPECT_EQ(m()->pages.items[0], firstPage);
    EXPECT_EQ(m()->size, 4000 + data.size());
    // Starting two bytes before the data brings the end of the gap left by the seek into the
    // comparison.
    ASSERT_TRUE(seek(3998, GY_BYTE_STREAM_SEEK_SET));
    std::vector<uint8_t> back(data.size() + 2);
    ASSERT_EQ(gy::byteStreamRead(ctx, stream, back.data(), uint32_t(back.size())), back.size());
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(back[1], 0xFF);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 2));
    EXPECT_TRUE(gy::byteStreamFlush(ctx, stream));
}

// Each failed allocation while growing answers OutOfMemory and leaves size, position and pages
// as they were; the sweep ends with the write that succeeds.
TEST_F(ByteStreamTest, GrowthSurvivesEveryAllocationFailure) {
    auto data = counting(5 * 4096 + 1);
    ASSERT_EQ(gy::byteStreamWrite(ctx, stream, data.data(), 10), 10u);
    gy::clearError(ctx);
    const uint32_t pages = m()->pages.count;
    bool done = false;
    // Each round lets the write get one allocation further before it fails. The limit of 50 ends
    // the loop if the write never succeeds, and the ASSERT on done then reports it.
    for (long n = 1; n < 50 && !done; ++n) {
        SCOPED_TRACE(n);
        TestAllocator::failAt(n);
        uint32_t written = gy::byteStreamWrite(ctx, stream, data.data(), uint32_t(data.size()));
        // Reset before the checks, so that an allocation made while reporting cannot be the one
        // that fails.
        TestAllocator::reset();
        if (written == data.size()) {
            done = true;
            break;
        }
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
        EXPECT_EQ(m()->size, 10u);
        EXPECT_EQ(tell(), 10u);
        // Pages obtained before the failing allocation must not stay in the list. The write is all
        // or nothing, so the next round starts from the same state.
        EXPECT_EQ(m()->pages.count, pages);
        gy::clearError(ctx);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(m()->size, 10 + data.size());
}

// ---- The views ----

TEST_F(ByteStreamTest, InputViewShortReadFailsWithoutACode) {
    auto data = counting(40);
    ASSERT_EQ(gy::byteStreamWrite(ctx, stream, data.data(), 40), 40u);
    ASSERT_TRUE(seek(0, GY_BYTE_STREAM_SEEK_SET));
    GyInputStream* in = gy::byteStreamInput(stream);
    EXPECT_EQ(gy::classOf(ctx, in), gy::getType(ctx, GY_TYPE_InputStream));
    uint8_t got[100];
    // The 40 available bytes are delivered although the result is false, and no code is set. A
    // caller has to go by the return value here, unlike with a memory input stream, which reports
    // EndOfData.
    EXPECT_FALSE(gy::streamRead(ctx, in, got, 1, 100));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
    EXPECT_EQ(std::memcmp(got, data.data(), 40), 0);
}

TEST_F(ByteStreamTest, InputViewSkipStopsAtTheEndInsteadOfGrowing) {
    auto data = counting(40);
    ASSERT_EQ(gy::byteStreamWrite(ctx, stream, data.data(), 40), 40u);
    ASSERT_TRUE(seek(3, GY_BYTE_STREAM_SEEK_SET));
    GyInputStream* in = gy::byteStreamInput(stream);
    EXPECT_EQ(gy::streamPaddingTo(ctx, in, 4), 1u);
    ASSERT_TRUE(gy::streamAlign(ctx, in, 4));
    // Aligning moved the position from 3 to 4, and 4 * 9 = 36 leads exactly to 40. Reaching the
    // end is allowed; passing it is not.
    ASSERT_TRUE(gy::streamSkip(ctx, in, 4, 9)); // to the very end
    EXPECT_EQ(tell(), 40u);
    ASSERT_TRUE(seek(10, GY_BYTE_STREAM_SEEK_SET));
    // The product is 0xFFFF0000 and does not overflow 32 bits. A plain seek to that target would
    // extend the store with fill bytes, so skip has to compare with the size first; size and page
    // count below show that nothing grew.
    EXPECT_FALSE(gy::streamSkip(ctx, in, 0x10000, 0xFFFF)); // a hostile chunk size
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    EXPECT_EQ(tell(), 10u);
    EXPECT_EQ(m()->size, 40u);
    EXPECT_EQ(m()->pages.count, 1u);
    uint8_t b;
    ASSERT_TRUE(gy::streamReadByte(ctx, in, &b));
    EXPECT_EQ(b, data[10]);
    // There are still 29 bytes left, so the null is not for want of data: this view offers no
    // mapping.
    EXPECT_EQ(gy::streamMap(ctx, in, 1, 1), nullptr);
}

TEST_F(ByteStreamTest, OutputViewWritesFillsAndCounts) {
    GyOutputStream* out = gy::byteStreamOutput(stream);
    EXPECT_EQ(gy::classOf(ctx, out), gy::getType(ctx, GY_TYPE_OutputStream));
    // On a little-endian machine the item is stored as 1, 2, 3, 4, which is what head expects
    // below.
    ASSERT_TRUE(gy::streamWriteItem<uint32_t>(ctx, out, 0x04030201u));
    ASSERT_TRUE(gy::streamWriteByte(ctx, out, 5));
    EXPECT_EQ(gy::streamPaddingTo(ctx, out, 8), 3u);
    ASSERT_TRUE(gy::streamFill(ctx, out, 1, 19)); // 8 + 8 + 3
    EXPECT_EQ(gy::streamBytesWritten(ctx, out), 24u);
    EXPECT_TRUE(gy::streamFlush(ctx, out));
    EXPECT_EQ(gy::streamParent(ctx, out), nullptr);
    ASSERT_TRUE(seek(0, GY_BYTE_STREAM_SEEK_SET));
    uint8_t got[24];
    ASSERT_EQ(gy::byteStreamRead(ctx, stream, got, 24), 24u);
    const uint8_t head[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(got, head, 5), 0);
    for (int i = 5; i < 24; ++i) EXPECT_EQ(got[i], 0xFF);
}

// A byte stream that answers more than it was asked is treated as failing, never trusted.
struct Overlong {
    // Must stay the first member, because the functions below cast a GyByteStream pointer back to
    // Overlong.
    GyByteStream base;
    uint64_t position;
};
uint64_t overlongTell(GyRuntimeContext*, GyByteStream* s) noexcept {
    return reinterpret_cast<Overlong*>(s)->position;
}
bool overlongSeek(GyRuntimeContext*, GyByteStream*, int64_t, uint32_t) noexcept { return true; }
// A request for one byte gets the largest possible count, the case readByte meets; other requests
// get one too many. The buffer is left untouched.
uint32_t overlongRead(GyRuntimeContext*, GyByteStream*, void*, uint32_t n) noexcept {
    return n == 1 ? 0xFFFFFFFFu : n + 1;
}
uint32_t overlongWrite(GyRuntimeContext*, GyByteStream*, const void*, uint32_t n) noexcept {
    return n + 1;
}
bool overlongFlush(GyRuntimeContext*, GyByteStream*) noexcept { return true; }
// Destruction and type lookup come from the runtime, so the object passes for an ordinary byte
// stream and only its answers differ.
const GyByteStreamVtable kOverlongVtable{gy::byteStreamDestroy, gy::typeOf<GY_TYPE_ByteStream>,
                                         overlongTell,          overlongSeek,
                                         overlongRead,          overlongWrite,
                                         overlongFlush};

TEST_F(ContextTest, ViewsRefuseResultsLargerThanAsked) {
    Overlong s{};
    // The vtable is in place before init. The object lives on the stack, so the test ends with
    // byteStreamDestroy and not destroyObject.
    s.base.shared.vtable = &kOverlongVtable;
    ASSERT_TRUE(gy::byteStreamInit(ctx, &s));
    uint8_t buffer[16];
    // Eight bytes are asked for and nine are claimed. The view has to refuse this as InvalidData
    // and not count it as a full read.
    EXPECT_FALSE(gy::streamRead(ctx, gy::byteStreamInput(&s.base), buffer, 1, 8));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    EXPECT_FALSE(gy::streamReadByte(ctx, gy::byteStreamInput(&s.base), buffer));
    EXPECT_FALSE(gy::streamWrite(ctx, gy::byteStreamOutput(&s.base), buffer, 1, 8));
    EXPECT_FALSE(gy::streamFill(ctx, gy::byteStreamOutput(&s.base), 1, 3));
    gy::byteStreamDestroy(ctx, &s);
}

} // namespace
