// Shared by the parsing tests: a context with the test grammar registered and a string printer
// that collects diagnostics.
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
#include "tests/documents/parsing/grammar/chunked_stream.h"
#include "tests/documents/parsing/grammar/test_tree.h"
#include "tests/support/context_fixture.h"

namespace gytest {

class ParsingTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(registerTestGrammar(ctx));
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
        return createChunkedStream(ctx, storage.data(), storage.size(), chunk, failAt);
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
