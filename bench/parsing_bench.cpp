// Tokens per second of the lexer base over 16 MiB of the test grammar, against the scanner that
// flex itself builds from the same rules (its own runtime, its own buffer): the lexer base in
// text mode and over a byte stream, the flex scanner over the same bytes in memory and read from
// a FILE. The ratio of interest is flex's tokens per second over ours.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "tests/documents/parsing/grammar/test_tree.h"

extern "C" {
struct yy_buffer_state;
int peerlex(void);
yy_buffer_state* peer_scan_buffer(char* base, size_t size);
void peer_delete_buffer(yy_buffer_state* buffer);
extern FILE* peerin;
int peerlex_destroy(void);
}

namespace {

constexpr size_t kInputSize = size_t(16) << 20;

// Statements of every token kind: names, integers, decimals, strings with escapes, lists.
const std::string& input() {
    static const std::string text = [] {
        std::string s;
        s.reserve(kInputSize + 256);
        for (int i = 0; s.size() < kInputSize; ++i) {
            s += "item_" + std::to_string(i % 1000) + " = (" + std::to_string(i) + ", 2.5e" +
                 std::to_string(i % 7) + ", \"text\\t" + std::to_string(i % 13) +
                 "\", (x, y));  # comment\n";
        }
        return s;
    }();
    return text;
}

struct Scanner {
    GyRuntimeContext* ctx = gy::createTopLevelContext(gy::defaultMemoryFunctions());
    GyLexer* lexer = nullptr;
    Scanner() {
        if (!ctx || !gytest::registerTestGrammar(ctx)) return;
        lexer = static_cast<GyLexer*>(gy::createObject(ctx, gy::getType(ctx, gytest::kTestLexerType)));
    }
    ~Scanner() {
        gy::destroyObject(ctx, lexer);
        if (ctx) gy::destroyTopLevelContext(ctx);
    }
    int64_t scanAll() {
        int64_t tokens = 0;
        for (;;) {
            int32_t code = gy::lexerVtable(lexer)->nextToken(ctx, lexer);
            if (code <= 0) return code < 0 ? -1 : tokens;
            ++tokens;
        }
    }
};

void finish(benchmark::State& state, int64_t tokensPerRun) {
    state.counters["tokens/s"] = benchmark::Counter(double(tokensPerRun) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(input().size()) * int64_t(state.iterations()));
}

void BM_LexerBaseText(benchmark::State& state) {
    input(); // built before the clock runs
    Scanner s;
    if (!s.lexer) return state.SkipWithError("no lexer");
    int64_t tokens = 0;
    for (auto _ : state) {
        s.lexer->methods->setInputText(s.ctx, s.lexer, input().c_str());
        tokens = s.scanAll();
        benchmark::DoNotOptimize(tokens);
    }
    if (tokens < 0) return state.SkipWithError("scan failed");
    finish(state, tokens);
}
BENCHMARK(BM_LexerBaseText)->Unit(benchmark::kMillisecond);

void BM_LexerBaseStream(benchmark::State& state) {
    Scanner s;
    if (!s.lexer) return state.SkipWithError("no lexer");
    GyByteStream* stream = gy::createMemoryByteStream(s.ctx);
    const std::string& text = input();
    gy::byteStreamWrite(s.ctx, stream, text.data(), uint32_t(text.size()));
    int64_t tokens = 0;
    for (auto _ : state) {
        gy::byteStreamSeek(s.ctx, stream, 0, GY_BYTE_STREAM_SEEK_SET);
        s.lexer->methods->setInput(s.ctx, s.lexer, stream, nullptr, 0);
        tokens = s.scanAll();
        benchmark::DoNotOptimize(tokens);
    }
    s.lexer->methods->resetLexer(s.ctx, s.lexer);
    gy::destroyObject(s.ctx, stream);
    if (tokens < 0) return state.SkipWithError("scan failed");
    finish(state, tokens);
}
BENCHMARK(BM_LexerBaseStream)->Unit(benchmark::kMillisecond);

int64_t peerScanAll() {
    int64_t tokens = 0;
    while (peerlex() > 0) ++tokens;
    return tokens;
}

void BM_FlexScannerMemory(benchmark::State& state) {
    // flex scans a buffer in place that ends with two NULs.
    std::string buffer = input();
    buffer.push_back('\0');
    buffer.push_back('\0');
    int64_t tokens = 0;
    for (auto _ : state) {
        // flex restores every byte it overwrites while scanning, so the buffer serves again.
        yy_buffer_state* b = peer_scan_buffer(buffer.data(), buffer.size());
        tokens = peerScanAll();
        peer_delete_buffer(b);
        benchmark::DoNotOptimize(tokens);
    }
    finish(state, tokens);
}
BENCHMARK(BM_FlexScannerMemory)->Unit(benchmark::kMillisecond);

void BM_FlexScannerFile(benchmark::State& state) {
    const std::string& text = input();
    FILE* file = std::tmpfile();
    if (!file) return state.SkipWithError("no temporary file");
    std::fwrite(text.data(), 1, text.size(), file);
    int64_t tokens = 0;
    for (auto _ : state) {
        std::rewind(file);
        peerin = file;
        tokens = peerScanAll();
        peerlex_destroy();
        benchmark::DoNotOptimize(tokens);
    }
    std::fclose(file);
    finish(state, tokens);
}
BENCHMARK(BM_FlexScannerFile)->Unit(benchmark::kMillisecond);

} // namespace
