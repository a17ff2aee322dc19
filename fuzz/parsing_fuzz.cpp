// The lexer and parser bases over outside bytes, through the test grammar: the text parsed in
// memory and read from a stream in small reads must give the same result (as far as the text
// reaches: in memory the first NUL ends it), and every block must come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"
#include "tests/documents/parsing/grammar/chunked_stream.h"
#include "tests/documents/parsing/grammar/test_tree.h"

namespace {

struct Outcome {
    int32_t result;
    std::string tree;
};

// Feeds every token to the parser; the lexer goes on after a lexical error so that the whole
// input is scanned, and a parse starts again after an error.
Outcome parse(GyRuntimeContext* ctx, GyLexer* lexer, GyLalrParser* parser) {
    const GyLalrParserVtable* vt = gy::parserVtable(parser);
    Outcome out{-1, {}};
    for (int guard = 0; guard < 1 << 20; ++guard) {
        int32_t code = gy::lexerVtable(lexer)->nextToken(ctx, lexer);
        if (code < 0) {
            out.result = -1;
            if (gy::getError(ctx) != GY_ERROR_InvalidData) std::abort();
            continue;
        }
        int32_t r = vt->parseToken(ctx, parser, lexer->currentToken);
        if (r == 1) {
            auto** value = static_cast<gytest::TestNode**>(vt->parserResult(ctx, parser));
            out.tree += gytest::printTree(*value) + "|";
            gytest::freeTestTree(ctx, *value);
            *value = nullptr;
        }
        out.result = r;
        if (code == 0) return out;
    }
    std::abort(); // the input ends within its own length in tokens
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(gy::defaultMemoryFunctions());
    if (!ctx || !gytest::registerTestGrammar(ctx)) std::abort();
    const gy::MemoryCounters before = gy::memoryCounters(ctx);
    GyTextPrinter* printer = gy::createStringPrinter(ctx);
    auto* lexer =
        static_cast<GyLexer*>(gy::createObject(ctx, gy::getType(ctx, gytest::kTestLexerType)));
    auto* parser =
        static_cast<GyLalrParser*>(gy::createObject(ctx, gy::getType(ctx, gytest::kTestParserType)));
    if (!printer || !lexer || !parser) std::abort();
    lexer->printer = printer;
    parser->printer = printer;

    std::string text(reinterpret_cast<const char*>(data), size);
    lexer->methods->setInputText(ctx, lexer, text.c_str());
    Outcome inMemory = parse(ctx, lexer, parser);

    size_t chunk = size ? data[0] % 17 + 1 : 1;
    gytest::ChunkedStream* stream = gytest::createChunkedStream(ctx, data, size, chunk);
    if (!stream || !lexer->methods->setInput(ctx, lexer, stream, nullptr, 0)) std::abort();
    Outcome streamed = parse(ctx, lexer, parser);
    bool hasNul = text.find('\0') != std::string::npos;
    bool hasMark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    if (!hasNul && !hasMark && (streamed.result != inMemory.result || streamed.tree != inMemory.tree))
        std::abort();

    gy::destroyObject(ctx, parser);
    gy::destroyObject(ctx, lexer);
    gy::destroyObject(ctx, stream);
    gy::destroyObject(ctx, printer);
    gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse) std::abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
