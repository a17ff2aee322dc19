// Shared by the parsing tests: a context with the test grammar registered, a string printer
// that collects diagnostics, and a byte stream that delivers at most a given number of bytes
// per read and can fail after a given number of bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "documents/parsing/lexer.h"
#include "glyphora/gy_parsing.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/byte_stream.h"
#include "tests/documents/parsing/grammar/test_tree.h"
#include "tests/support/context_fixture.h"

namespace gytest {

constexpr int32_t kChunkedStreamType = 0x3422;

struct ChunkedStream {
    GyByteStream base;
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t chunk;  // bytes per read at most
    size_t failAt; // a read at or past this position fails (SIZE_MAX: never)
};

inline GyType* chunkedStreamType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, kChunkedStreamType);
}

inline uint32_t chunkedRead(GyRuntimeContext* ctx, GyByteStream* s, void* buffer,
                            uint32_t n) noexcept {
    auto* c = reinterpret_cast<ChunkedStream*>(s);
    if (c->position >= c->failAt) {
        gy::setError(ctx, GY_ERROR_Unsupported);
        return 0;
    }
    size_t left = c->size - c->position;
    size_t take = std::min({left, size_t(n), c->chunk, c->failAt - c->position});
    std::memcpy(buffer, c->data + c->position, take);
    c->position += take;
    return uint32_t(take);
}

inline const GyByteStreamVtable kChunkedStreamVtable{
    .destroy = gy::byteStreamDestroy,
    .getType = chunkedStreamType,
    .tell = [](GyRuntimeContext*, GyByteStream* s) noexcept -> uint64_t {
        return reinterpret_cast<ChunkedStream*>(s)->position;
    },
    .seek = [](GyRuntimeContext*, GyByteStream*, int64_t, uint32_t) noexcept { return false; },
    .read = chunkedRead,
    .write = [](GyRuntimeContext*, GyByteStream*, const void*, uint32_t) noexcept -> uint32_t {
        return 0;
    },
    .flush = [](GyRuntimeContext*, GyByteStream*) noexcept { return true; },
};
inline const GyClassLifecycle kChunkedStreamLifecycle{
    .init = gy::byteStreamInit, .copyInit = nullptr, .initWithArgs = nullptr};
inline const GyClassInfo kChunkedStreamInfo{
    .instanceSize = gy::instanceSize<ChunkedStream>,
    .vtable = &kChunkedStreamVtable,
    .lifecycle = &kChunkedStreamLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
inline const GyTypeDescriptorLong kChunkedStreamDescriptor = gy::concreteClass(
    {.id = kChunkedStreamType, .base = GY_TYPE_ByteStream, .info = &kChunkedStreamInfo});

class ParsingTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(registerTestGrammar(ctx));
        ASSERT_TRUE(gy::registerType(ctx, &kChunkedStreamDescriptor));
        printer = gy::createStringPrinter(ctx);
        ASSERT_NE(printer, nullptr);
        // The printer's buffer is grown now so that diagnostics do not count as allocations.
        gy::printerPrintf(ctx, printer, "%*s", 4000, "");
        gy::stringPrinterReset(ctx, printer);
        // Later allocations are the test's own: counted from here.
        base = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        destroyAll();
        gy::destroyObject(ctx, printer);
        ContextTest::TearDown();
    }
    virtual void destroyAll() {}

    GyLexer* newLexer() {
        auto* lexer = static_cast<GyLexer*>(gy::createObject(ctx, gy::getType(ctx, kTestLexerType)));
        if (lexer) lexer->printer = printer;
        return lexer;
    }
    GyLalrParser* newParser() {
        auto* parser =
            static_cast<GyLalrParser*>(gy::createObject(ctx, gy::getType(ctx, kTestParserType)));
        if (parser) parser->printer = printer;
        return parser;
    }
    ChunkedStream* newStream(const std::string& bytes, size_t chunk, size_t failAt = SIZE_MAX) {
        storage = bytes;
        auto* s = static_cast<ChunkedStream*>(gy::createObject(ctx, chunkedStreamType(ctx)));
        if (!s) return nullptr;
        s->data = reinterpret_cast<const uint8_t*>(storage.data());
        s->size = storage.size();
        s->position = 0;
        s->chunk = chunk;
        s->failAt = failAt;
        return s;
    }
    // The diagnostics printed so far, and a fresh start.
    std::string takeMessages() {
        std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, printer));
        gy::stringPrinterReset(ctx, printer);
        return text;
    }
    // Whether everything the test allocated since SetUp came back.
    void expectNoTestAllocations() const {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base.liveBlocks);
        EXPECT_EQ(now.bytesInUse, base.bytesInUse);
    }

    GyTextPrinter* printer = nullptr;
    gy::MemoryCounters base{};
    std::string storage;
};

} // namespace gytest
