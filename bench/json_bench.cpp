// JSON text to values and back, over three generated documents of about 2 MB: floating-point
// coordinates in nested arrays, records of short string and integer members, and long strings
// full of unicode escapes. Our reader and printer run beside RapidJSON's DOM and nlohmann/json
// (when they were found at configure time) over the same bytes, so the ratios come from one
// run. Parsing includes freeing the tree in every library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "documents/json/json_lexer.h"
#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"

#if GY_BENCH_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if GY_BENCH_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {

// Three generators each build one document, and document() keeps all of them for the rest of the
// run. Every benchmark takes a shape number as its argument and works on that text, so each
// library sees identical input. Parse benchmarks build and free a tree on each iteration, while
// print benchmarks parse once beforehand and time only the writing. Context supplies the runtime
// with the printer, lexer, parser and value types that the gy functions need. The size is a
// minimum: generators stop at the first whole element that reaches it.
constexpr size_t kTargetSize = size_t(2) << 20;

// The values serve both as benchmark arguments and as indexes into texts in document(), so the two
// orders must match.
enum Shape { kCoordinates, kRecords, kEscapedText };

std::string coordinates() {
    // A fixed seed repeats the same document on every run. The standard fixes the numbers mt19937
    // produces but not how the distribution maps them, so another standard library may give other
    // coordinates.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
    std::string s = "{\"type\": \"FeatureCollection\", \"features\": [";
    // With 15 significant digits a number takes at most 22 characters, as in a negative value with
    // a three-digit exponent. Two of them with the comma, brackets and separator come to 48, plus
    // the terminating null.
    char number[64];
    // The size is tested only between features, so each one is completed and the closing brackets
    // always give a valid document.
    for (int f = 0; s.size() < kTargetSize; ++f) {
        if (f) s += ",";
        s += "{\"type\": \"Feature\", \"properties\": {\"name\": \"area " + std::to_string(f) +
             "\"}, \"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[";
        for (int p = 0; p < 64; ++p) {
            std::snprintf(number, sizeof number, "%s[%.15g,%.15g]", p ? "," : "", lon(random),
                          lat(random));
            s += number;
        }
        s += "]]}}";
    }
    return s + "]}";
}

std::string records() {
    std::mt19937 random(2);
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "ok",
                                         "en",    "x",    "tokyo", "lima",  "oslo"};
    // Returns a std::string rather than a pointer so that the chain of + below joins text.
    auto word = [&] { return std::string(kWords[random() % 10]); };
    std::string s = "[";
    for (int r = 0; s.size() < kTargetSize; ++r) {
        if (r) s += ",";
        // For rank, the remainder is cast to int before 100 is subtracted, which gives -100 to 99;
        // in unsigned arithmetic a remainder of 5 would wrap round to a huge value.
        s += "{\"id\":" + std::to_string(random() % 100000000) + ",\"name\":\"" + word() +
             "\",\"screen\":\"" + word() + std::to_string(r % 100) + "\",\"lang\":\"" + word() +
             "\",\"followers\":" + std::to_string(random() % 50000) +
             ",\"friends\":" + std::to_string(random() % 2000) +
             ",\"verified\":" + (random() % 2 ? "true" : "false") + ",\"place\":null,\"tags\":[\"" +
             word() + "\",\"" + word() +
             "\"],\"rank\":" + std::to_string(int(random() % 200) - 100) + "}";
    }
    return s + "]";
}

std::string escapedText() {
    std::mt19937 random(3);
    static const char* const kPieces[] = {"\\u00e9t\\u00e9 ",
                                          "\\u4e2d\\u6587",
                                          "\\ud83d\\ude00",
                                          "plain words here ",
                                          "\\n",
                                          "\\u0416\\u0438\\u0437\\u043d\\u044c ",
                                          "\\\"quoted\\\" ",
                                          "\\u3053\\u3093\\u306b\\u3061\\u306f"};
    std::string s = "[";
    for (int i = 0; s.size() < kTargetSize; ++i) {
        if (i) s += ",";
        s += "\"";
        const size_t length = 1000 + random() % 3000;
        // start is taken after the opening quote, so length counts the string's own bytes, 1,000
        // to 3,999 of them. Whole pieces are added, which may overshoot a little but cannot cut an
        // escape in two.
        for (size_t start = s.size(); s.size() - start < length;) s += kPieces[random() % 8];
        s += "\"";
    }
    return s + "]";
}

const std::string& document(Shape shape) {
    // The first call builds all three documents, whichever shape it asks for, so callers fetch
    // their text before the timed loop.
    static const std::string texts[] = {coordinates(), records(), escapedText()};
    return texts[shape];
}

// Counts the source text for printing as well, though a printer may write a different number of
// bytes; the "printed bytes" counter shows the real output size.
void bytesProcessed(benchmark::State& state, Shape shape) {
    state.SetBytesProcessed(int64_t(document(shape).size()) * int64_t(state.iterations()));
}

struct Context {
    GyRuntimeContext* ctx = gy::createTopLevelContext(gy::defaultMemoryFunctions());
    bool ok = false;
    Context() {
        const void* descriptors[] = {
            &gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor, &gy::kPrintableDescriptor,
            &gy::kLexerDescriptor,       &gy::kLalrParserDescriptor,    &gy::kJsonValueDescriptor,
            &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor,     &gy::kJsonObjectDescriptor,
            &gy::kJsonLexerDescriptor,   &gy::kJsonParserDescriptor};
        if (!ctx) return;
        ok = true;
        // Once one registration fails, ok stays false and the && skips the rest.
        for (const void* d : descriptors) ok = ok && gy::registerType(ctx, d);
    }
    ~Context() {
        if (ctx) gy::destroyTopLevelContext(ctx);
    }
};

void BM_JsonParse(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const std::string& text = document(shape);
    Context c;
    // SkipWithError returns void, so it can stand in a return statement here, and c is still
    // destroyed on the way out.
    if (!c.ok) return state.SkipWithError("no context");
    for (auto _ : state) {
        gy::JsonValue* v = gy::parseJsonText(c.ctx, text.c_str(), nullptr);
        if (!v) return state.SkipWithError("parse failed");
        // Freed inside the loop, both to count as part of parsing and so that trees do not pile up
        // over the iterations.
        gy::destroyObject(c.ctx, v);
    }
    bytesProcessed(state, shape);
}

void BM_JsonPrint(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    Context c;
    if (!c.ok) return state.SkipWithError("no context");
    gy::JsonValue* v = gy::parseJsonText(c.ctx, document(shape).c_str(), nullptr);
    if (!v) return state.SkipWithError("parse failed");
    size_t printed = 0;
    for (auto _ : state) {
        // A new printer for each pass means its text starts from nothing every time, as the
        // RapidJSON benchmark does with its StringBuffer.
        GyTextPrinter* p = gy::createStringPrinter(c.ctx);
        gy::printJson(c.ctx, v, p);
        // The text is measured before the printer it came from is destroyed. Finding the length
        // scans the whole output, and that scan is inside the timed loop.
        printed = std::char_traits<char>::length(
            static_cast<const char*>(gy::stringPrinterGetString(c.ctx, p)));
        gy::destroyObject(c.ctx, p);
    }
    gy::destroyObject(c.ctx, v);
    state.counters["printed bytes"] = double(printed);
    bytesProcessed(state, shape);
}

#if GY_BENCH_HAVE_RAPIDJSON
void BM_RapidJsonParse(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const std::string& text = document(shape);
    for (auto _ : state) {
        rapidjson::Document d;
        // This form of Parse leaves its input unchanged, unlike ParseInsitu, so the shared text
        // can be parsed again on the next pass.
        d.Parse(text.c_str());
        if (d.HasParseError()) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    bytesProcessed(state, shape);
}

void BM_RapidJsonPrint(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    rapidjson::Document d;
    d.Parse(document(shape).c_str());
    size_t printed = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        // Accept walks the tree and sends each value to the writer as an event, and the writer
        // appends the text to out.
        d.Accept(writer);
        printed = out.GetSize();
    }
    state.counters["printed bytes"] = double(printed);
    bytesProcessed(state, shape);
}
#endif

#if GY_BENCH_HAVE_NLOHMANN
void BM_NlohmannParse(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const std::string& text = document(shape);
    for (auto _ : state) {
        // The null is the parser callback and false turns exceptions off, so a syntax error comes
        // back as a discarded value that the next line tests.
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(j);
    }
    bytesProcessed(state, shape);
}

void BM_NlohmannPrint(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    nlohmann::json j = nlohmann::json::parse(document(shape));
    size_t printed = 0;
    // dump() without arguments writes the compact form, with no indentation or line breaks.
    for (auto _ : state) printed = j.dump().size();
    state.counters["printed bytes"] = double(printed);
    bytesProcessed(state, shape);
}
#endif

// Argument: 0 coordinates, 1 records, 2 escaped text.
void shapes(benchmark::internal::Benchmark* b) {
    // Registers one run per document for each benchmark this is applied to, so a new Shape value
    // needs an Arg here as well as an entry in texts.
    b->ArgName("doc")->Arg(kCoordinates)->Arg(kRecords)->Arg(kEscapedText);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_JsonParse)->Apply(shapes);
BENCHMARK(BM_JsonPrint)->Apply(shapes);
#if GY_BENCH_HAVE_RAPIDJSON
BENCHMARK(BM_RapidJsonParse)->Apply(shapes);
BENCHMARK(BM_RapidJsonPrint)->Apply(shapes);
#endif
#if GY_BENCH_HAVE_NLOHMANN
BENCHMARK(BM_NlohmannParse)->Apply(shapes);
BENCHMARK(BM_NlohmannPrint)->Apply(shapes);
#endif

} // namespace
