// Printers in an engine: the forms that take handles (a held ByteStream, a client callback, a
// StringPrinter in a Charset), what each refusal leaves behind, client text and handles in the
// format, the raw-pointer form kept from clients, and allocation-failure sweeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/charset/charset.h"
#include "engine/export_frame.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_printer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/byte_stream.h"
#include "tests/support/faulting_client.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

// What a client callback received, and how many bytes it takes of each call (all by default).
struct Received {
    // A std::string grows as needed and can hold zero bytes, so nothing delivered is cut off.
    std::string data;
    int calls = 0;
    uint32_t shortBy = 0;
};

uint32_t collect(const void* buffer, uint32_t n, void* user) {
    auto* r = static_cast<Received*>(user);
    ++r->calls;
    // Never goes below zero: with shortBy = 1, a call of 3 bytes takes 2 and a call of 1 byte
    // takes 0.
    uint32_t take = n > r->shortBy ? n - r->shortBy : 0;
    r->data.append(static_cast<const char*>(buffer), take);
    return take;
}

// Throws an int, so a handler that catches only std::exception would let it through.
uint32_t throwingWrite(const void*, uint32_t, void*) { throw 7; }
uint32_t faultingWrite(const void*, uint32_t, void*) { return uint32_t(gyTestReadNull()); }

// Gives each test a fresh engine on the test allocator and checks for leaks at two levels: the
// engine's own counters against base_, and the client allocator's blocks against liveBefore_.
// Tests must therefore release every object they make before they end.
class EnginePrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        // Taken before the engine exists, so that the engine's own blocks count as leaked if
        // destruction leaves them.
        liveBefore_ = TestAllocator::liveBlocks();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        // The gy:: functions work on the runtime context, while the public calls take the engine
        // handle; tests mix both on the same engine.
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        // The handle table keeps its first block once made: make it before the baseline.
        gyHandle warm = gyCreateObject(engine, GY_TYPEID_StringPrinter);
        ASSERT_NE(warm, nullptr);
        ASSERT_TRUE(gyReleaseObject(engine, warm));
        base_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        TestAllocator::reset();
        // Read while the engine still lives, because ctx belongs to it. The allocator's count is
        // compared only after the engine is destroyed.
        gy::MemoryCounters now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the engine";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the engine";
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }

    // Turns a handle into the raw object pointer. It leaves no strong reference behind, as the
    // checks for a count of 0 rely on, so the pointer is good only while something else keeps the
    // object alive.
    void* object(gyHandle h) { return gy::handleObject(ctx, gy::handleValue(h)); }
    // The cast is unchecked: h must name a TextPrinter or a StringPrinter.
    GyTextPrinter* printer(gyHandle h) { return static_cast<GyTextPrinter*>(object(h)); }
    // The strong count sits in the upper 16 bits of the reference word: 0x00020005 would give 2,
    // with the lower half dropped.
    uint32_t strongRefs(void* o) { return gy::referenceWordOf(ctx, o) >> 16; }
    gyHandle charset(const char* name) {
        return gyCreateObjectEx(engine, GY_TYPEID_Charset, name, GY_CHARSET_NAME_SIZE);
    }

    // The op made to fail at every allocation in turn: each failure records OutOfMemory and
    // leaves the engine's counters as they were.
    void sweep(const char* what, const std::function<bool()>& op,
               const std::function<void()>& cleanup) {
        gy::MemoryCounters before = gy::memoryCounters(ctx);
        // Round n makes the n-th allocation fail. An operation with three allocations fails for n
        // = 1, 2 and 3, then succeeds at n = 4, where the fourth allocation is not reached, and
        // that success ends the loop.
        for (long n = 1;; ++n) {
            // Stops an operation that would not succeed in any round. ASSERT leaves sweep only, so
            // the calling test goes on.
            ASSERT_LT(n, 1000) << what;
            // Without this, a code left by the previous round could pass for the one expected from
            // this round.
            gy::clearError(ctx);
            TestAllocator::failAt(n);
            bool ok = op();
            // Switched off before the cleanup, so that releasing objects cannot run into the
            // planned failure.
            TestAllocator::failAt(0);
            if (!ok) {
                EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << what << " at " << n;
            }
            // Runs after failure and success alike, so a cleanup must cope with an operation that
            // made nothing.
            cleanup();
            gy::MemoryCounters now = gy::memoryCounters(ctx);
            EXPECT_EQ(now.liveBlocks, before.liveBlocks) << what << " at " << n;
            // Returns only after the counters are compared, so the successful round is checked for
            // leaks too.
            if (ok) return;
        }
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;

private:
    long liveBefore_ = 0;
    gy::MemoryCounters base_{};
};

TEST_F(EnginePrinterTest, TheEngineRegistersThePrinterTypes) {
    for (int32_t id :
         {GY_TYPEID_TextPrinter, GY_TYPEID_StringPrinter, GY_INTERFACEID_TextPrinterApi,
          GY_INTERFACEID_StringPrinterApi, GY_INTERFACEID_Printable})
        EXPECT_NE(gy::descriptorOf(ctx, id), nullptr) << id;
    EXPECT_EQ(gyImplements(engine, GY_TYPEID_StringPrinter, GY_INTERFACEID_TextPrinterApi), 1);
    // The relation runs one way: a StringPrinter can be used as a TextPrinter, but a plain
    // TextPrinter has no collected text to give.
    EXPECT_EQ(gyImplements(engine, GY_TYPEID_TextPrinter, GY_INTERFACEID_StringPrinterApi), 0);
    // The loop above found a descriptor for this id, so the null answer here does not mean that
    // the type is unknown.
    EXPECT_EQ(gyGetInterface(engine, GY_INTERFACEID_Printable), nullptr)
        << "declared without a table";
    EXPECT_EQ(gyGetError(engine), GY_ERROR_NotImplemented);
}

TEST_F(EnginePrinterTest, StreamFormHoldsTheByteStream) {
    gyHandle stream = gyCreateObject(engine, GY_TYPE_MemoryByteStream);
    ASSERT_NE(stream, nullptr);
    // The raw pointer is taken now because the handle is released below; from then on the
    // printer's strong reference keeps the stream alive for the reads.
    auto* bytes = static_cast<GyByteStream*>(object(stream));
    gyHandle latin1 = charset("ISO-8859-1");
    GyTextPrinterStreamArgs args{stream, latin1, GY_NEWLINE_CRLF};
    gyHandle p = gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &args, sizeof args);
    ASSERT_NE(p, nullptr);
    // The client's handle does not add to the strong count, so the 1 is the printer's own hold.
    EXPECT_EQ(strongRefs(bytes), 1u);
    EXPECT_EQ(gyGetType(engine, p), GY_TYPEID_TextPrinter);
    // The printer keeps the Charset's codec only: the Charset may go.
    EXPECT_TRUE(gyReleaseObject(engine, latin1));
    EXPECT_TRUE(gyReleaseObject(engine, stream));
    GyTextPrinter* tp = printer(p);
    EXPECT_EQ(tp->sinkKind, uint32_t(GY_PRINTER_SINK_HeldByteStream));
    EXPECT_EQ(tp->flushAfterPrint, 0);
    gy::printerPrintf(ctx, tp, "\xC3\xA9\n");
    // flushAfterPrint is 0 in this form, so the text may still sit in the printer until this call
    // moves it to the stream.
    gy::printerFlush(ctx, tp);
    // Zero-filled and larger than the text, so the three bytes read back end in a zero and can be
    // turned into a string.
    char back[8] = {};
    // Writing left the position after the text, so the stream is rewound before reading.
    ASSERT_TRUE(gy::byteStreamSeek(ctx, bytes, 0, GY_BYTE_STREAM_SEEK_SET));
    // The two UTF-8 bytes C3 A9 become the single byte E9, and \n becomes \r\n, which makes three
    // bytes in all.
    EXPECT_EQ(gy::byteStreamRead(ctx, bytes, back, sizeof back), 3u);
    EXPECT_EQ(std::string(back), "\xE9\r\n");
    EXPECT_TRUE(gyReleaseObject(engine, p)); // the stream goes with the printer
}

TEST_F(EnginePrinterTest, StreamFormRefusalsLeaveNoReference) {
    gyHandle stream = gyCreateObject(engine, GY_TYPE_MemoryByteStream);
    gyHandle latin1 = charset("ISO-8859-1");
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(latin1, nullptr);
    struct Case {
        const char* what;
        gyHandle stream, charset;
        uint32_t newline, code;
    };
    // Each row breaks one argument and leaves the others acceptable, so the code names that one
    // cause. A null Charset is acceptable here, while a null stream is not.
    const Case cases[] = {
        {"a Charset for the stream", latin1, nullptr, 0, GY_ERROR_InvalidObjectType},
        {"a stream for the Charset", stream, stream, 0, GY_ERROR_InvalidObjectType},
        {"no stream", nullptr, nullptr, 0, GY_ERROR_InvalidHandle},
        {"a stale Charset", stream, reinterpret_cast<gyHandle>(uintptr_t(0x40)), 0,
         GY_ERROR_InvalidHandle},
        {"newline mode 3", stream, nullptr, 3, GY_ERROR_InvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GyTextPrinterStreamArgs args{c.stream, c.charset, c.newline};
        EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &args, sizeof args), nullptr);
        EXPECT_EQ(gyGetError(engine), c.code);
        // In the rows with a bad Charset or mode the stream itself is good, so creation may
        // already have taken a reference; the refusal must give it back.
        EXPECT_EQ(strongRefs(object(stream)), 0u);
        EXPECT_EQ(strongRefs(object(latin1)), 0u);
    }
    EXPECT_TRUE(gyReleaseObject(engine, latin1));
    EXPECT_TRUE(gyReleaseObject(engine, stream));
}

TEST_F(EnginePrinterTest, CallbackFormFlushesAfterEachPrint) {
    Received got;
    GyTextPrinterCallbackArgs args{collect, &got, nullptr, GY_NEWLINE_LF};
    gyHandle p = gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &args, sizeof args);
    ASSERT_NE(p, nullptr);
    GyTextPrinter* tp = printer(p);
    EXPECT_EQ(tp->sinkKind, uint32_t(GY_PRINTER_SINK_Callback));
    // A callback printer flushes at the end of a print, so the whole text arrives at once as five
    // bytes.
    gy::printerPrintf(ctx, tp, "%s %d", "one", 1);
    EXPECT_EQ(got.data, "one 1");
    EXPECT_EQ(got.calls, 1);
    // The length -1 means up to the terminating zero. Writing text directly does not flush, so the
    // call count stays at 1.
    gy::printerWriteText(ctx, tp, "tail", -1); // buffered until a flush or the end
    EXPECT_EQ(got.calls, 1);
    // The release delivers the buffered "tail", which is why got must still be alive at this
    // point.
    EXPECT_TRUE(gyReleaseObject(engine, p));
    EXPECT_EQ(got.data, "one 1tail");
}

TEST_F(EnginePrinterTest, AShortCallbackFailsThePrinter) {
    Received got;
    got.shortBy = 1;
    GyTextPrinterCallbackArgs args{collect, &got, nullptr, GY_NEWLINE_LF};
    gyHandle p = gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &args, sizeof args);
    ASSERT_NE(p, nullptr);
    gy::printerPrintf(ctx, printer(p), "abc");
    EXPECT_FALSE(gy::printerIsOk(ctx, printer(p)));
    // Of the three bytes offered, collect accepted two.
    EXPECT_EQ(got.data, "ab");
    // This text is dropped, and the release that follows does not offer it or the refused byte
    // again.
    gy::printerPrintf(ctx, printer(p), "def");
    EXPECT_TRUE(gyReleaseObject(engine, p));
    EXPECT_EQ(got.calls, 1) << "nothing more reaches the client";
}

TEST_F(EnginePrinterTest, AClientThatThrowsOrFaultsFailsThePrinter) {
    for (GyStreamWriteCallback write : {throwingWrite, faultingWrite}) {
        GyTextPrinterCallbackArgs args{write, nullptr, nullptr, GY_NEWLINE_LF};
        gyHandle p = gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &args, sizeof args);
        ASSERT_NE(p, nullptr);
        // Cleared so that the InvalidCallback read below must come from the print. A callback that
        // merely takes too little records no such code.
        gy::clearError(ctx);
        gy::printerPrintf(ctx, printer(p), "abc");
        EXPECT_FALSE(gy::printerIsOk(ctx, printer(p)));
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidCallback);
        // If this print reached the callback, it would throw or fault a second time; the failed
        // printer has to hold it back.
        gy::printerPrintf(ctx, printer(p), "def");
        EXPECT_TRUE(gyReleaseObject(engine, p));
    }
}

TEST_F(EnginePrinterTest, CallbackFormRefusals) {
    Received got;
    gyHandle latin1 = charset("ISO-8859-1");
    // The other arguments are acceptable, so the refusal rests on the null function alone.
    GyTextPrinterCallbackArgs noCallback{nullptr, &got, nullptr, 0};
    EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &noCallback, sizeof noCallback),
              nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_InvalidCallback);
    gyHandle p = gyCreateObjectEx(engine, GY_TYPEID_StringPrinter, nullptr, 0);
    // p is a live handle of the wrong class, which gives InvalidObjectType; a stale handle would
    // give InvalidHandle.
    GyTextPrinterCallbackArgs wrongCharset{collect, &got, p, 0};
    EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &wrongCharset, sizeof wrongCharset),
              nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_InvalidObjectType);
    // The stream made for the callback went with the failed creation.
    EXPECT_EQ(got.calls, 0);
    EXPECT_TRUE(gyReleaseObject(engine, p));
    EXPECT_TRUE(gyReleaseObject(engine, latin1));
}

TEST_F(EnginePrinterTest, ClientsCannotPassRawPointers) {
    // A real, empty buffer, so the refusal is due to the form of the arguments and not to what
    // they point at.
    GyByteBuffer buffer{};
    GyTextPrinterSinkArgs args{GY_PRINTER_SINK_ByteBuffer, &buffer, nullptr, 0, 0, 0};
    EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &args, sizeof args), nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_InvalidInitArguments);
    // The registry takes the same form from the engine's own code.
    GyTextPrinter* p = gy::createBufferPrinter(ctx, &buffer, nullptr, GY_NEWLINE_LF, false);
    ASSERT_NE(p, nullptr);
    // createBufferPrinter returns the object itself and no handle, so it ends with destroyObject
    // instead of gyReleaseObject.
    gy::destroyObject(ctx, p);
    // A TextPrinter needs arguments.
    EXPECT_EQ(gyCreateObject(engine, GY_TYPEID_TextPrinter), nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_InvalidInitArguments);
}

TEST_F(EnginePrinterTest, StringPrinterInItsCharset) {
    gyHandle utf16 = charset("UTF-16LE");
    GyStringPrinterArgs args{utf16, GY_NEWLINE_CRLF};
    gyHandle p = gyCreateObjectEx(engine, GY_TYPEID_StringPrinter, &args, sizeof args);
    ASSERT_NE(p, nullptr);
    // The Charset goes before anything is printed, so the text below proves that the printer does
    // not need it any more.
    EXPECT_TRUE(gyReleaseObject(engine, utf16));
    gy::printerPrintf(ctx, printer(p), "a\n");
    const void* text = gy::stringPrinterGetString(ctx, printer(p));
    ASSERT_NE(text, nullptr);
    // Three characters of two bytes, low byte first, and a two-byte terminator make 8 bytes. Both
    // strings are built with that length, because a plain C string would stop at the zero after
    // the a.
    EXPECT_EQ(std::string(static_cast<const char*>(text), 8), std::string("a\0\r\0\n\0\0\0", 8));
    EXPECT_TRUE(gyReleaseObject(engine, p));

    struct Case {
        const char* what;
        GyStringPrinterArgs args;
        uint32_t size, code;
    };
    const Case cases[] = {
        {"32-bit size", {nullptr, 0}, 8, GY_ERROR_InvalidInitArguments},
        {"newline mode 3", {nullptr, 3}, sizeof(GyStringPrinterArgs), GY_ERROR_InvalidArgument},
        {"stale Charset",
         {reinterpret_cast<gyHandle>(uintptr_t(0x40)), 0},
         sizeof(GyStringPrinterArgs),
         GY_ERROR_InvalidHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_StringPrinter, &c.args, c.size), nullptr);
        EXPECT_EQ(gyGetError(engine), c.code);
    }
    // Without a default Charset the handle 0 is refused.
    gyHandle none = nullptr;
    ASSERT_TRUE(
        gySetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, &none, sizeof none));
    // Creation with arguments resolves a null Charset through the default, which is now gone;
    // creation without arguments takes another path and still works.
    GyStringPrinterArgs byDefault{nullptr, 0};
    EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_StringPrinter, &byDefault, sizeof byDefault),
              nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_InvalidHandle);
    // With no arguments a StringPrinter needs no Charset: it is UTF-8.
    gyHandle plain = gyCreateObject(engine, GY_TYPEID_StringPrinter);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(gyReleaseObject(engine, plain));
    EXPECT_TRUE(gySetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, nullptr, 0));
}

TEST_F(EnginePrinterTest, ClientTextAndHandlesInTheFormat) {
    gyHandle latin1 = charset("ISO-8859-1");
    gyHandle sp = gyCreateObject(engine, GY_TYPEID_StringPrinter);
    ASSERT_NE(sp, nullptr);
    GyTextPrinter* p = printer(sp);
    // The length is given in bytes: two, for h and E9.
    GyClientText text{"h\xE9", 2};
    // A length of -1 makes the terminating zero mark the end.
    GyClientText utf8{"\xE2\x82\xAC\"", -1};
    // A null pointer with a length of 2 claims bytes that are not there, which the conversion has
    // to refuse.
    GyClientText noData{nullptr, 2};
    gy::clearError(ctx);
    // Width 3 and precision 1 cut the text to h and pad it to two spaces and h. The last text has
    // a null Charset and is read as UTF-8, and %!q escapes its quote.
    gy::printerPrintf(ctx, p, "%!s|%3.1!s|%!q|", &text, latin1, &text, latin1, &utf8, nullptr);
    EXPECT_EQ(gy::getError(ctx), 0u);
    gy::printerPrintf(ctx, p, "%!s|", &noData, latin1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer) << "the conversion's code stays";
    // sp is a live handle but no Charset, so the conversion prints null and records the class
    // error.
    gy::printerPrintf(ctx, p, "%!s|", &text, sp);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    // A handle in %!p: an object without Printable prints its address; a stale one prints null.
    gy::printerPrintf(ctx, p, "%!p|%!p", reinterpret_cast<gyHandle>(uintptr_t(0x40)), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    // The four nulls are, in order, the text without data, the text with the wrong Charset, the
    // stale handle and the null handle. A refused conversion does not stop the rest of the format.
    EXPECT_EQ(std::string(static_cast<const char*>(gy::stringPrinterGetString(ctx, p))),
              "h\xC3\xA9|  h|\"\xE2\x82\xAC\\\"\"|null|null|null|null");
    // Emptied so that the address starts at the first character, where the prefix is cut off
    // below.
    gy::stringPrinterReset(ctx, p);
    gy::printerPrintf(ctx, p, "%!p", latin1);
    std::string address = static_cast<const char*>(gy::stringPrinterGetString(ctx, p));
    EXPECT_EQ(address.substr(0, 2), "0x");
    // Skips the two characters of 0x and reads the rest as hexadecimal, which must give the
    // object's own address.
    EXPECT_EQ(std::stoull(address.substr(2), nullptr, 16), uintptr_t(object(latin1)));
    EXPECT_EQ(strongRefs(object(latin1)), 0u) << "the handle's pin is released";
    EXPECT_TRUE(gyReleaseObject(engine, sp));
    EXPECT_TRUE(gyReleaseObject(engine, latin1));
}

TEST_F(EnginePrinterTest, AllocationFailuresInCreation) {
    Received got;
    // Shared by both lambdas through reference capture: the operation stores the new handle here
    // and the cleanup releases it.
    gyHandle made = nullptr;
    GyTextPrinterCallbackArgs callback{collect, &got, nullptr, 0};
    sweep(
        "callback printer",
        [&] {
            made = gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &callback, sizeof callback);
            // A failed creation leaves made null, so there is no printer to print to.
            if (made) gy::printerPrintf(ctx, printer(made), "x");
            return made != nullptr;
        },
        [&] {
            if (made) gyReleaseObject(engine, made);
            made = nullptr;
        });
    // Made outside the sweep, so its blocks are already in the counters the sweep compares with.
    gyHandle stream = gyCreateObject(engine, GY_TYPE_MemoryByteStream);
    ASSERT_NE(stream, nullptr);
    GyTextPrinterStreamArgs held{stream, nullptr, 0};
    sweep(
        "stream printer",
        [&] {
            made = gyCreateObjectEx(engine, GY_TYPEID_TextPrinter, &held, sizeof held);
            return made != nullptr;
        },
        [&] {
            if (made) gyReleaseObject(engine, made);
            made = nullptr;
            // Holds in each round, whether creation failed or the printer was made and then
            // released.
            EXPECT_EQ(strongRefs(object(stream)), 0u);
        });
    EXPECT_TRUE(gyReleaseObject(engine, stream));
}

} // namespace
