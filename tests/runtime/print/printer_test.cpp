// TextPrinter and StringPrinter: indentation and newline modes, every sink the caller owns, the
// ok flag after a failed sink, the StringPrinter's text and reset, printObject, the initialiser
// forms and an allocation-failure sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/charset/codec.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/text_writer.h"
#include "tests/runtime/print/printer_support.h"

using gytest::PrinterTest;
using gytest::TestAllocator;
using gytest::TestSink;

namespace {

// A zero-initialised buffer has a null data pointer, so the length is tested before the pointer is
// used. Passing the length also keeps the zero bytes of UTF-16 output, where a C string would stop
// at the first one.
std::string bufferText(const GyByteBuffer& b) {
    return b.length ? std::string(reinterpret_cast<const char*>(b.data), b.length) : std::string();
}

// ---- Character rules ----

TEST_F(PrinterTest, IndentationAndNewlineModes) {
    // One row per rule: the newline mode given at creation, how often the printer is indented
    // before writing, the UTF-8 input and the exact bytes that must arrive.
    struct Case {
        uint32_t mode;
        int indents;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        // Empty lines get no indentation.
        {GY_NEWLINE_LF, 2, "a\n\nb", "  a\n\n  b"},
        {GY_NEWLINE_CRLF, 0, "x\n", "x\r\n"},
        // A carriage return in the input is written as it stands.
        {GY_NEWLINE_CRLF, 0, "a\rb\r\n", "a\rb\r\r\n"},
        {GY_NEWLINE_CR, 1, "a\nb\n", " a\r b\r"},
        {GY_NEWLINE_LF, 3, "\n", "\n"},
        // Indentation counts code points, and non-ASCII text indents like the rest.
        {GY_NEWLINE_LF, 1, "\xC3\xA9\n\xE2\x82\xAC", " \xC3\xA9\n \xE2\x82\xAC"},
    };
    // Each row gets its own buffer and printer, so neither the indentation level nor the position
    // within a line carries over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        GyByteBuffer out{};
        GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_ByteBuffer, &out, nullptr, c.mode);
        ASSERT_NE(p, nullptr);
        // Indenting writes nothing by itself; the spaces appear when a line gets its first
        // character. With two indents, "a\n\nb" has two spaces before a and before b, and none on
        // the line between.
        for (int i = 0; i < c.indents; ++i) gy::printerIndent(ctx, p);
        // A length of -1 makes the call read up to the terminating NUL.
        gy::printerWriteText(ctx, p, c.input, -1);
        EXPECT_EQ(bufferText(out), c.expected);
        EXPECT_TRUE(gy::printerIsOk(ctx, p));
        // The buffer belongs to the test. The printer goes first because destroying one that is
        // still ok flushes its sink, and that sink must still exist.
        gy::destroyObject(ctx, p);
        gy::freeByteBuffer(ctx, &out);
    }
}

// Feeds single code points and follows the count: space, a, CR and LF make 4, space, the euro
// sign, CR and LF bring it to 8, and the empty last line adds CR and LF for 10. The euro sign
// counts once although it takes three bytes in UTF-8.
TEST_F(PrinterTest, PutCharTranslatesLineFeedsAndCountsWhatTheSinkTook) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    // createStringPrinter takes only the context, so the newline mode is set on the field, before
    // the first character is written.
    p->newlineMode = GY_NEWLINE_CRLF;
    gy::printerIndent(ctx, p);
    for (int32_t cp : {0x61, 0x0A, 0x20AC, 0x0A, 0x0A}) gy::printerPutChar(ctx, p, cp);
    EXPECT_EQ(collected(p), " a\r\n \xE2\x82\xAC\r\n\r\n");
    // Code points, indentation and both characters of each CR LF.
    EXPECT_EQ(p->charactersWritten, 10u);
    gy::destroyObject(ctx, p);
}

TEST_F(PrinterTest, IndentAndDedent) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    // Dedenting at level 0 stays at 0. A negative level would let a surplus dedent cancel a later
    // indent.
    gy::printerDedent(ctx, p);
    EXPECT_EQ(p->indentLevel, 0);
    gy::printerIndent(ctx, p);
    gy::printerIndent(ctx, p);
    gy::printerDedent(ctx, p);
    EXPECT_EQ(p->indentLevel, 1);
    // Only one level is left, so the first of these two dedents reaches 0 and the second must
    // change nothing.
    gy::printerDedent(ctx, p);
    gy::printerDedent(ctx, p);
    EXPECT_EQ(p->indentLevel, 0);
    // A null printer is left alone by every method.
    gy::printerIndent(ctx, nullptr);
    gy::printerPutChar(ctx, nullptr, 'a');
    gy::printerWriteText(ctx, nullptr, "a", -1);
    gy::printerPrintf(ctx, nullptr, "%d", 1);
    gy::printerFlush(ctx, nullptr);
    EXPECT_FALSE(gy::printerIsOk(ctx, nullptr));
    EXPECT_EQ(gy::printerCodec(ctx, nullptr), nullptr);
    gy::destroyObject(ctx, p);
}

// The input is a byte order mark, a, the byte FF that UTF-8 never uses, b, and the lead byte C3
// cut off by the end of the text. The mark disappears and each of the two bad bytes becomes
// U+FFFD, which is EF BF BD.
TEST_F(PrinterTest, WriteTextSkipsALeadingMarkAndReplacesMalformedBytes) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    // The literal is split because a and b are hex digits: written in one piece, "\xBFa" would be
    // read as a single, longer escape.
    gy::printerWriteText(ctx, p,
                         "\xEF\xBB\xBF"
                         "a\xFF"
                         "b\xC3",
                         -1);
    // An explicit length ends the text early, so z is not written although no NUL precedes it.
    gy::printerWriteText(ctx, p, "xyz", 2);
    EXPECT_EQ(collected(p), "a\xEF\xBF\xBD"
                            "b\xEF\xBF\xBD"
                            "xy");
    gy::destroyObject(ctx, p);
}

// ---- Sinks the caller owns ----

TEST_F(PrinterTest, ByteBufferSinkAppendsAfterExistingText) {
    GyByteBuffer out{};
    // Text that is already there must survive: the printer adds after it instead of starting at
    // offset 0.
    ASSERT_TRUE(gy::appendBytes(ctx, &out, "xy", 2));
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_ByteBuffer, &out);
    ASSERT_NE(p, nullptr);
    // No codec was passed, and the printer settles on UTF-8 for a byte buffer sink.
    EXPECT_EQ(gy::printerCodec(ctx, p), &gy::kUtf8Codec);
    gy::printerPrintf(ctx, p, "z%d", 1);
    gy::printerFlush(ctx, p);
    EXPECT_EQ(bufferText(out), "xyz1");
    // The terminator sits just past the length and is not counted in it, so length stays 4 while
    // data[4] is readable and zero.
    EXPECT_EQ(out.data[out.length], 0) << "a flush terminates the buffer";
    gy::destroyObject(ctx, p);
    gy::freeByteBuffer(ctx, &out);
}

// Format strings are UTF-8 whatever the sink's codec. Here a, é and 7 each become one 16-bit unit
// with the low byte first, six bytes in all.
TEST_F(PrinterTest, ByteBufferSinkEncodesInItsCodec) {
    GyByteBuffer out{};
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_ByteBuffer, &out, &gy::kUtf16LECodec);
    ASSERT_NE(p, nullptr);
    gy::printerPrintf(ctx, p, "a\xC3\xA9%d", 7);
    // The explicit size 6 keeps the embedded zeros. The literal is split before the 7 because
    // "\07" would be read as one octal escape.
    EXPECT_EQ(bufferText(out), std::string("a\0\xE9\0"
                                           "7\0",
                                           6));
    gy::destroyObject(ctx, p);
    gy::freeByteBuffer(ctx, &out);
}

// The buffer wraps five bytes on the stack that it cannot grow, so 5 - 1 = 4 characters fit.
// Nothing is freed at the end, since the memory is the test's own array.
TEST_F(PrinterTest, FixedBufferSinkTakesWhatFitsThenFails) {
    char memory[5];
    GyByteBuffer out = gy::byteBufferFixed(memory, sizeof memory);
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_ByteBuffer, &out);
    ASSERT_NE(p, nullptr);
    gy::printerPrintf(ctx, p, "abcdefgh");
    // One byte stays free for the terminator.
    EXPECT_EQ(bufferText(out), "abcd");
    EXPECT_FALSE(gy::printerIsOk(ctx, p));
    // The count follows what the sink accepted, 4, and not the 8 characters that were offered.
    EXPECT_EQ(p->charactersWritten, 4u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    gy::destroyObject(ctx, p);
}

TEST_F(PrinterTest, OutputStreamSinkAndFlushAfterPrint) {
    TestSink sink;
    gytest::initTestSink(&sink);
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_OutputStream, &sink, &gy::kIso8859_1Codec,
                                   GY_NEWLINE_CRLF, true);
    ASSERT_NE(p, nullptr);
    // Two directives and literal text in a single call, so a flush per directive would show up as
    // more than one. The é arrives as the single byte E9 and the line feed as CR LF.
    gy::printerPrintf(ctx, p, "%d \xC3\xA9 %s\n", 1, "x");
    EXPECT_EQ(sink.data, "1 \xE9 x\r\n");
    // Once per formatted print, not per directive; plain output never flushes by itself.
    EXPECT_EQ(sink.flushes, 1);
    gy::printerWriteText(ctx, p, "y", -1);
    EXPECT_EQ(sink.flushes, 1);
    gy::destroyObject(ctx, p);
    EXPECT_EQ(sink.flushes, 2) << "destroy flushes a printer that is still ok";
}

// The sink accepts three bytes and then refuses. From then on the printer's own flag must block
// each way of writing, and the flush too.
TEST_F(PrinterTest, AfterAFailedWriteNothingMoreReachesTheSink) {
    TestSink sink;
    gytest::initTestSink(&sink, 3);
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_OutputStream, &sink);
    ASSERT_NE(p, nullptr);
    gy::printerPrintf(ctx, p, "abcdef");
    EXPECT_EQ(sink.data, "abc");
    EXPECT_FALSE(gy::printerIsOk(ctx, p));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData) << "the sink's own code stays";
    // Raising the capacity takes away the sink's reason to refuse, so the unchanged data below can
    // only come from the printer holding back.
    sink.capacity = SIZE_MAX; // the sink would take more now; the printer gives none
    gy::printerPrintf(ctx, p, "%d", 5);
    gy::printerPutChar(ctx, p, 'x');
    gy::printerWriteText(ctx, p, "y", -1);
    gy::printerFlush(ctx, p);
    EXPECT_EQ(sink.data, "abc");
    EXPECT_EQ(sink.flushes, 0);
    gy::destroyObject(ctx, p);
    EXPECT_EQ(sink.flushes, 0) << "a failed printer is not flushed at destroy";
}

// The a gets through and the flush after it fails, which is enough to turn the flag off. The
// second print then neither writes b nor tries another flush, so the sink's count stays at 1.
TEST_F(PrinterTest, AFailedFlushTurnsTheFlagOff) {
    TestSink sink;
    gytest::initTestSink(&sink);
    sink.failFlush = true;
    GyTextPrinter* p =
        sinkPrinter(GY_PRINTER_SINK_OutputStream, &sink, nullptr, GY_NEWLINE_LF, true);
    ASSERT_NE(p, nullptr);
    gy::printerPrintf(ctx, p, "a");
    EXPECT_FALSE(gy::printerIsOk(ctx, p));
    gy::printerPrintf(ctx, p, "b");
    EXPECT_EQ(sink.data, "a");
    EXPECT_EQ(sink.flushes, 1);
    gy::destroyObject(ctx, p);
}

TEST_F(PrinterTest, TextWriterSinkUsesTheWritersCodec) {
    // The array starts as zeros, so after two written bytes it can be read as a C string without a
    // terminator from the stream.
    char memory[16] = {};
    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, memory, sizeof memory));
    GyTextWriter writer;
    // The layers are printer, text writer, memory stream, array. The encoding is chosen here, in
    // the writer, which is why é ends up as the one byte E9.
    ASSERT_TRUE(gy::initTextWriter(ctx, &writer, &out.base, &gy::kIso8859_1Codec, 0));
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_TextWriter, &writer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gy::printerCodec(ctx, p), nullptr) << "a text writer sink keeps no codec";
    gy::printerPrintf(ctx, p, "\xC3\xA9%c", 'z');
    EXPECT_EQ(std::string(memory), "\xE9z");
    gy::printerFlush(ctx, p);
    EXPECT_TRUE(gy::printerIsOk(ctx, p));
    gy::destroyObject(ctx, p);
    // Taken down in the reverse order of creation, as each layer refers to the one below it.
    gy::destroyTextWriterInPlace(ctx, &writer);
    gy::destroyStreamInPlace(ctx, &out.base);
}

TEST_F(PrinterTest, ByteStreamSinkWritesThroughTheOutputView) {
    GyByteStream* stream = gy::createMemoryByteStream(ctx);
    ASSERT_NE(stream, nullptr);
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_ByteStream, stream);
    ASSERT_NE(p, nullptr);
    gy::printerPrintf(ctx, p, "%s=%u", "k", 12u);
    gy::printerFlush(ctx, p);
    // The printer is gone before the text is read back, which also shows that destroying it leaves
    // the caller's stream alive.
    gy::destroyObject(ctx, p);
    char back[8] = {};
    // Reading starts at the stream's position, so it is moved back to the start of the four bytes
    // just written.
    ASSERT_TRUE(gy::byteStreamSeek(ctx, stream, 0, GY_BYTE_STREAM_SEEK_SET));
    EXPECT_EQ(gy::byteStreamRead(ctx, stream, back, sizeof back), 4u);
    EXPECT_EQ(std::string(back), "k=12");
    gy::destroyObject(ctx, stream);
}

TEST_F(PrinterTest, AnUnknownSinkKindIsUnsupported) {
    GyByteBuffer out{};
    GyTextPrinter* p = sinkPrinter(GY_PRINTER_SINK_ByteBuffer, &out);
    ASSERT_NE(p, nullptr);
    // The kind is changed on a printer that was created properly, so the error comes from the
    // write and flush paths and not from the initialiser.
    p->sinkKind = 9;
    gy::clearError(ctx);
    // The two inner helpers report through their return value. The ok flag is only examined after
    // printerPutChar, the public call built to record a failure there.
    EXPECT_FALSE(gy::putRawChar(ctx, p, 'a'));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_Unsupported);
    EXPECT_FALSE(gy::flushPrinterSink(ctx, p));
    gy::printerPutChar(ctx, p, 'a');
    EXPECT_FALSE(gy::printerIsOk(ctx, p));
    EXPECT_EQ(out.length, 0u);
    gy::destroyObject(ctx, p);
}

// ---- Initialiser forms ----

TEST_F(PrinterTest, InitialiserRefusals) {
    GyByteBuffer out{};
    GyType* type = gy::getType(ctx, GY_TYPEID_TextPrinter);
    // A row pairs an argument record with the size passed for it. The size is part of the check: a
    // wrong one gives InvalidInitArguments, while a bad field in a record of the right size gives
    // InvalidArgument.
    struct Case {
        const char* what;
        GyTextPrinterSinkArgs args;
        uint32_t size;
        uint32_t code;
    };
    const Case cases[] = {
        {"32-bit size", {0, &out, nullptr, 0, 0, 0}, 20, GY_ERROR_InvalidInitArguments},
        {"held stream kind",
         {GY_PRINTER_SINK_HeldByteStream, &out, nullptr, 0, 0, 0},
         sizeof(GyTextPrinterSinkArgs),
         GY_ERROR_InvalidArgument},
        {"no sink",
         {0, nullptr, nullptr, 0, 0, 0},
         sizeof(GyTextPrinterSinkArgs),
         GY_ERROR_InvalidArgument},
        {"newline mode 3",
         {0, &out, nullptr, 3, 0, 0},
         sizeof(GyTextPrinterSinkArgs),
         GY_ERROR_InvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error code stays set until it is cleared, so without this a row could pass on the
        // code left by the one before.
        gy::clearError(ctx);
        EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &c.args, c.size), nullptr);
        EXPECT_EQ(gy::getError(ctx), c.code);
    }
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObject(ctx, type), nullptr) << "a TextPrinter needs its arguments";
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    // Without a Charset type there is no default Charset for the handle forms.
    GyTextPrinterCallbackArgs callback{[](const void*, uint32_t n, void*) noexcept { return n; },
                                       nullptr, nullptr, 0};
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &callback, sizeof callback), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    GyStringPrinterArgs stringArgs{nullptr, 0};
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPEID_StringPrinter), &stringArgs,
                                       sizeof stringArgs),
              nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
}

// A StringPrinter derives from TextPrinter and so answers for both interfaces. A plain TextPrinter
// must answer only for its own, or callers could ask it for collected text it does not have.
TEST_F(PrinterTest, TypesAndInterfaces) {
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPEID_StringPrinter)->baseTypeId, GY_TYPEID_TextPrinter);
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPEID_TextPrinter)->baseTypeId, GY_TYPE_SharedObject);
    EXPECT_EQ(gy::descriptorOf(ctx, GY_INTERFACEID_Printable)->category,
              GY_CATEGORY_PublicInterface);
    EXPECT_EQ(gy::methodsOf(ctx, GY_TYPEID_TextPrinter), &gy::kTextPrinterMethods);
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(gy::queryInterface(ctx, p, GY_INTERFACEID_TextPrinterApi), nullptr);
    EXPECT_NE(gy::queryInterface(ctx, p, GY_INTERFACEID_StringPrinterApi), nullptr);
    EXPECT_TRUE(gy::isTextPrinter(ctx, p));
    EXPECT_TRUE(gy::isStringPrinter(ctx, p));
    GyByteBuffer out{};
    GyTextPrinter* plain = sinkPrinter(GY_PRINTER_SINK_ByteBuffer, &out);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(gy::queryInterface(ctx, plain, GY_INTERFACEID_StringPrinterApi), nullptr);
    EXPECT_TRUE(gy::isTextPrinter(ctx, plain));
    EXPECT_FALSE(gy::isStringPrinter(ctx, plain));
    gy::destroyObject(ctx, plain);
    gy::destroyObject(ctx, p);
}

// ---- StringPrinter ----

TEST_F(PrinterTest, StringPrinterTextAndReset) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    // getString and reset are reached through the object's own vtable, viewed as the
    // StringPrinter's; this is valid only for an object of that type.
    const auto* table = static_cast<const GyStringPrinterVtable*>(p->base.vtable);
    EXPECT_STREQ(static_cast<const char*>(table->getString(ctx, p)), "") << "nothing collected yet";
    gy::printerIndent(ctx, p);
    gy::printerPrintf(ctx, p, "abc");
    EXPECT_STREQ(static_cast<const char*>(table->getString(ctx, p)), " abc");
    EXPECT_EQ(p->charactersWritten, 4u);
    // Reset drops the text and the count but not the indentation level, so a caller that reuses
    // the printer must dedent by itself.
    table->reset(ctx, p);
    EXPECT_STREQ(static_cast<const char*>(table->getString(ctx, p)), "");
    EXPECT_EQ(p->charactersWritten, 0u);
    EXPECT_EQ(p->indentLevel, 1) << "reset keeps the indentation";
    // The line feed ends an empty line, which gets no spaces; only d is indented, by the one level
    // that was kept.
    gy::printerPrintf(ctx, p, "\nd");
    EXPECT_STREQ(static_cast<const char*>(table->getString(ctx, p)), "\n d");
    gy::destroyObject(ctx, p);
}

// Every allocation of a StringPrinter's life made to fail in turn: creation fails cleanly, or
// the printer turns not ok with OutOfMemory and keeps a prefix of the text.
TEST_F(PrinterTest, AllocationFailureSweep) {
    // The expected text is built with std::string, apart from the printer, so a complete run can
    // be compared with it in full.
    std::string full;
    for (int i = 0; i < 40; ++i) full += "line " + std::to_string(i) + " \xE2\x82\xAC\n";
    // Pass n makes the nth allocation fail. The sweep ends at the first n that is larger than the
    // number of allocations a whole run needs, since nothing fails then.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Stops the sweep if the printer never gets through, which would otherwise loop for ever.
        ASSERT_LT(n, 1000);
        gy::clearError(ctx);
        TestAllocator::failAt(n);
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        // Nothing was created, so there is nothing to destroy; the next pass sets a new failure
        // point.
        if (!p) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
            continue;
        }
        for (int i = 0; i < 40; ++i) gy::printerPrintf(ctx, p, "line %d %s\n", i, "\xE2\x82\xAC");
        // The flag and the text are copied out before the printer is destroyed, as both live in
        // it.
        bool ok = gy::printerIsOk(ctx, p);
        std::string text = collected(p);
        gy::destroyObject(ctx, p);
        TestAllocator::reset();
        if (ok) {
            EXPECT_EQ(text, full);
            break;
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
        // Compares only the first text.size() bytes of the full text: output may stop early but
        // must not skip a piece and carry on after it.
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << "what was kept is a prefix";
    }
}

// ---- printObject ----

TEST_F(PrinterTest, PrintObject) {
    GyByteBuffer out{};
    ASSERT_TRUE(gy::appendBytes(ctx, &out, "xy", 2));
    // Two objects of different types: one whose type cannot print itself and one whose type writes
    // its text through a printer.
    auto* plain = newThing(gytest::kPlainThingType, "no");
    auto* thing = newThing(gytest::kPrintableThingType, "a\nb");
    gy::clearError(ctx);
    EXPECT_EQ(gy::printObject(ctx, plain, &out), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    EXPECT_EQ(bufferText(out), "xy") << "the buffer is left as it was";
    EXPECT_EQ(gy::printObject(ctx, nullptr, &out), nullptr);
    // The result is the text of the whole buffer, so it begins with the xy that was there before
    // and goes on with the object's own text.
    const char* text = gy::printObject(ctx, thing, &out);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "xya\nb");
    gy::destroyObject(ctx, thing);
    gy::destroyObject(ctx, plain);
    gy::freeByteBuffer(ctx, &out);
}

} // namespace
