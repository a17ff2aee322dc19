// TextReader and TextWriter: the zero that ends a text of unknown length, the replacement
// default, and the writer's count-only mode, whose count must be exact for every capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "glyphora/gy_text_io.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/text_reader.h"
#include "runtime/stream/text_writer.h"
#include "tests/support/context_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const GyCharsetCodec* codec(uint32_t id) { return gy::codecById(nullptr, id); }

class TextIoTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }

    // Every code point the reader gives until it fails; the failure's code in *code.
    std::vector<int32_t> readAll(const void* data, uint32_t size, uint32_t codecId,
                                 uint32_t* code) {
        gy::MemoryInputStream in;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &in, data, size));
        GyTextReader reader;
        EXPECT_TRUE(gy::initTextReader(ctx, &reader, &in.base, codec(codecId), 0));
        std::vector<int32_t> out;
        int32_t cp;
        gy::clearError(ctx);
        for (int guard = 0; guard < 64 && gy::textReadChar(ctx, &reader, &cp); ++guard)
            out.push_back(cp);
        *code = gy::getError(ctx);
        // Once ended, a reader stays ended and reads nothing further.
        if (*code == GY_ERROR_EndOfData) {
            gy::clearError(ctx);
            EXPECT_FALSE(gy::textReadChar(ctx, &reader, &cp));
            EXPECT_EQ(gy::getError(ctx), *code);
        }
        gy::destroyTextReaderInPlace(ctx, &reader);
        gy::destroyStreamInPlace(ctx, &in.base);
        return out;
    }

    // Writes the code points into a buffer of `capacity` bytes (followed by guard bytes);
    // answers the stored bytes and the count.
    Bytes writeAll(const std::vector<int32_t>& text, uint32_t codecId, uint32_t capacity,
                   uint32_t* count, uint32_t replacement = 0) {
        Bytes storage(capacity + 16, 0xEE);
        gy::MemoryOutputStream out;
        EXPECT_TRUE(gy::initMemoryOutputStream(ctx, &out, storage.data(), capacity));
        GyTextWriter writer;
        EXPECT_TRUE(gy::initTextWriter(ctx, &writer, &out.base, codec(codecId), replacement));
        for (int32_t cp : text) EXPECT_TRUE(gy::textWriteChar(ctx, &writer, cp));
        *count = gy::streamBytesWritten(ctx, &out.base);
        gy::destroyTextWriterInPlace(ctx, &writer);
        gy::destroyStreamInPlace(ctx, &out.base);
        for (size_t i = capacity; i < storage.size(); ++i)
            EXPECT_EQ(storage[i], 0xEE) << "written past the capacity at " << i;
        storage.resize(capacity);
        return storage;
    }
};

TEST_F(TextIoTest, ReaderEndsAnUnboundedTextAtItsFirstZero) {
    uint32_t code = 0;
    const char unbounded[] = "ab\0c"; // nothing past the zero may be read
    EXPECT_EQ(readAll(unbounded, GY_MEMORY_STREAM_UNBOUNDED, GY_CODEC_Utf8, &code),
              (std::vector<int32_t>{'a', 'b'}));
    EXPECT_EQ(code, GY_ERROR_EndOfData);

    const uint8_t wide[] = {'a', 0, 0, 0, 'c', 0};
    EXPECT_EQ(readAll(wide, GY_MEMORY_STREAM_UNBOUNDED, GY_CODEC_Utf16LE, &code),
              (std::vector<int32_t>{'a'}));
    EXPECT_EQ(code, GY_ERROR_EndOfData);

    // A bounded text keeps its zeros.
    const char bounded[] = {'a', 0, 'b'};
    EXPECT_EQ(readAll(bounded, 3, GY_CODEC_Utf8, &code), (std::vector<int32_t>{'a', 0, 'b'}));
    EXPECT_EQ(code, GY_ERROR_EndOfData);

    // A decoding failure is the codec's.
    const uint8_t malformed[] = {'a', 0xC3, 0x28};
    EXPECT_EQ(readAll(malformed, 3, GY_CODEC_Utf8, &code), (std::vector<int32_t>{'a'}));
    EXPECT_EQ(code, GY_ERROR_InvalidData);
}

TEST_F(TextIoTest, AZeroReplacementArgumentMeansU001A) {
    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, "\xE9", 1));
    GyTextReader reader;
    ASSERT_TRUE(gy::initTextReader(ctx, &reader, &in.base, codec(GY_CODEC_UsAscii), 0));
    EXPECT_EQ(reader.state.replacement, 0x1A);
    int32_t cp = 0;
    ASSERT_TRUE(gy::textReadChar(ctx, &reader, &cp));
    EXPECT_EQ(cp, 0x1A);
    gy::destroyTextReaderInPlace(ctx, &reader);
    gy::destroyStreamInPlace(ctx, &in.base);

    uint32_t count;
    EXPECT_EQ(writeAll({0xE9}, GY_CODEC_UsAscii, 1, &count), Bytes{0x1A});
    EXPECT_EQ(writeAll({0xE9}, GY_CODEC_UsAscii, 1, &count, '?'), Bytes{'?'});
}

TEST_F(TextIoTest, AFullMemoryStreamTurnsIntoACountOfTheWholeText) {
    uint32_t count;
    Bytes stored = writeAll({'a', 0xE9, 'b'}, GY_CODEC_Utf8, 3, &count);
    EXPECT_EQ(stored, (Bytes{'a', 0xC3, 0xA9}));
    EXPECT_EQ(count, 4u);
}

// For every capacity from 0 to past the full size, the count is the full size and what was
// stored is the start of the full output; nothing is written past the capacity. Codecs that
// write a byte-order mark before the first character are the ones that can go wrong.
TEST_F(TextIoTest, TheCountIsExactWhereverTheBufferFills) {
    struct Case {
        uint32_t codecId;
        std::vector<int32_t> text;
    };
    const Case cases[] = {
        {GY_CODEC_Utf8, {'a', 0xE9, 0x20AC, 0x1F600}},
        {GY_CODEC_Utf8, {0xFEFF, 'a'}}, // a leading U+FEFF is written behind a mark
        {GY_CODEC_Utf8Y, {'a', 'b'}},
        {GY_CODEC_Utf16, {'a', 'b', 'c'}},
        {GY_CODEC_Utf16, {0x1F600, 'x'}},
        {GY_CODEC_Utf16BE, {'a', 0x1F600}},
        {GY_CODEC_Utf32, {'a', 'b'}},
        {GY_CODEC_Windows1252, {0x20AC, 'a'}},
    };
    for (const Case& c : cases) {
        uint32_t full;
        Bytes reference = writeAll(c.text, c.codecId, 256, &full);
        reference.resize(full);
        for (uint32_t capacity = 0; capacity <= full + 1; ++capacity) {
            SCOPED_TRACE(testing::Message() << "codec " << c.codecId << " capacity " << capacity);
            uint32_t count;
            Bytes stored = writeAll(c.text, c.codecId, capacity, &count);
            EXPECT_EQ(count, full);
            // What was stored is the start of the full output; the rest is untouched.
            uint32_t same = 0;
            while (same < capacity && same < full && stored[same] == reference[same]) ++same;
            for (uint32_t i = same; i < capacity; ++i) EXPECT_EQ(stored[i], 0xEE) << i;
            if (capacity >= full) {
                EXPECT_EQ(same, full);
            }
        }
    }
}

TEST_F(TextIoTest, RegistryCreationChecksTheArgumentBlock) {
    uint8_t bytes[4] = {'h', 'i', 0, 0};
    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, bytes, 2));
    GyTextReaderArgs args{&in.base, codec(GY_CODEC_Utf8), 0};
    GyType* readerType = gy::getType(ctx, GY_TYPE_TextReader);
    ASSERT_NE(readerType, nullptr);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_TextReader), GY_VERSION(2, 0, 0));
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPE_TextWriter)->baseTypeId, GY_TYPE_Object);
    // The 32-bit layout's 12 bytes is refused, as is a block without a stream or codec.
    for (uint32_t size : {12u, 32u}) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::createObjectWithArgs(ctx, readerType, &args, size), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    }
    GyTextReaderArgs noStream{nullptr, codec(GY_CODEC_Utf8), 0};
    EXPECT_EQ(gy::createObjectWithArgs(ctx, readerType, &noStream, sizeof noStream), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    GyTextWriterArgs noCodec{nullptr, nullptr, 0};
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_TextWriter), &noCodec,
                                       sizeof noCodec),
              nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);

    // Through the class-method table.
    auto* reader =
        static_cast<GyTextReader*>(gy::createObjectWithArgs(ctx, readerType, &args, sizeof args));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->endsAtNul, 0);
    auto* methods = static_cast<const GyTextReaderMethods*>(gy::methodsOf(ctx, GY_TYPE_TextReader));
    int32_t cp;
    EXPECT_TRUE(methods->readChar(ctx, reader, &cp) && cp == 'h');
    EXPECT_TRUE(methods->readChar(ctx, reader, &cp) && cp == 'i');
    EXPECT_FALSE(methods->readChar(ctx, reader, &cp));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    gy::destroyObject(ctx, reader);
    gy::destroyStreamInPlace(ctx, &in.base);

    gy::MemoryOutputStream out;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, bytes, 1));
    GyTextWriterArgs wargs{&out.base, codec(GY_CODEC_Utf16BE), 0};
    auto* writer = static_cast<GyTextWriter*>(
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_TextWriter), &wargs, sizeof wargs));
    ASSERT_NE(writer, nullptr);
    auto* wm = static_cast<const GyTextWriterMethods*>(gy::methodsOf(ctx, GY_TYPE_TextWriter));
    EXPECT_TRUE(wm->writeChar(ctx, writer, 'A'));
    EXPECT_EQ(gy::streamBytesWritten(ctx, &out.base), 2u);
    gy::destroyObject(ctx, writer);
    gy::destroyStreamInPlace(ctx, &out.base);
}

} // namespace
