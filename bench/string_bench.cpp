// Normalisation speed of String (NFC and NFD of 1 MiB of UTF-8; NFD of 16 MiB of European and
// Korean text, whose cost per byte must stay that of 1 MiB) on ASCII, already-composed European
// text and Korean text, against ICU's Normalizer2 on the same bytes when ICU is present.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/core/context.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/text/string.h"
#include "runtime/core/type_registry.h"

#ifdef GY_BENCH_HAVE_ICU
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#endif

namespace {

constexpr size_t kInputSize = 1 << 20;

// Appends whole rounds of the pieces until the text has at least the requested size, then cuts it
// back. At least one piece must be non-empty, or the first loop would not end.
std::string repeatTo(size_t size, std::initializer_list<const char*> pieces) {
    std::string s;
    while (s.size() < size)
        for (const char* p : pieces) s += p;
    // Starts at the first byte to be dropped. If that is a continuation byte, the cut would split
    // a character, so it moves back to the lead byte: for C3 A9 with n on A9, n steps to C3 and
    // the whole character is dropped. The result is at most three bytes short of the size. When
    // the text is exactly the size, s[n] is the terminating zero and nothing moves.
    size_t n = size;
    while ((uint8_t(s[n]) & 0xC0) == 0x80) --n; // cut at a character boundary
    s.resize(n);
    return s;
}
std::string repeatTo1MiB(std::initializer_list<const char*> pieces) {
    return repeatTo(kInputSize, pieces);
}

const std::string& asciiText() {
    // Built on the first call and then kept. The benchmarks fetch the text before they enter the
    // timed loop, so building it is not measured.
    static const std::string s = repeatTo1MiB(
        {"The quick brown fox jumps over the lazy dog. ", "Handwriting recognition runtime, ",
         "engine and alphabets; 0123456789 (ok) [x] {y}.\n"});
    return s;
}

// French, German, Polish, Czech and Portuguese prose in composed form, with typographic marks.
std::string europeanTextOf(size_t size) {
    // Some literals are split right after an escape because a hex escape takes in every hex digit
    // that follows: "\x9Fe" would be one escape, while "\x9F" "e" is the byte 9F and the letter e.
    // Keep these splits when editing the text.
    return repeatTo(size, {
        "L'\xC3\xA9t\xC3\xA9 dernier, nous sommes all\xC3\xA9s \xC3\xA0 la "
        "f\xC3\xAAte du ch\xC3\xA2teau \xE2\x80\x94 c'\xC3\xA9tait tr\xC3\xA8s agr\xC3\xA9" "able. ",
        "Die Stra\xC3\x9F" "e f\xC3\xBChrt \xC3\xBC" "ber die Br\xC3\xBC" "cke nach S\xC3\xBC" "den; "
        "sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e! ",
        "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84. ",
        "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEllou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88. ",
        "A\xC3\xA7\xC3\xA3o, cora\xC3\xA7\xC3\xA3o e informa\xC3\xA7\xC3\xB5" "es \xE2\x80\x9C" "b\xC3\xA1sicas\xE2\x80\x9D.\n",
    });
}
const std::string& europeanText() {
    static const std::string s = europeanTextOf(kInputSize);
    return s;
}
// The same prose at 16 MiB: the cost per byte must stay that of 1 MiB.
const std::string& largeEuropeanText() {
    // 16 MiB still fits the 32-bit lengths that ours() and icu() cast the input size to.
    static const std::string s = europeanTextOf(16 * kInputSize);
    return s;
}

// Korean prose: precomposed Hangul syllables with spaces and punctuation.
std::string koreanTextOf(size_t size) {
    // Each syllable is three bytes and decomposes into two or three jamo of three bytes each, so
    // NFD output is much larger than its input. ED 95 9C (U+D55C), for example, becomes U+1112
    // U+1161 U+11AB, nine bytes.
    return repeatTo(size, {
        "\xEB\x8B\xA4\xEB\x9E\x8C\xEC\xA5\x90 \xED\x97\x8C \xEC\xB3\x87\xEB\xB0\x94\xED\x80\xB4\xEC\x97\x90 "
        "\xED\x83\x80\xEA\xB3\xA0\xED\x8C\x8C. ",
        "\xED\x95\x9C\xEA\xB8\x80\xEC\x9D\x80 \xEC\x95\x84\xEB\xA6\x84\xEB\x8B\xB5\xEA\xB3\xA0 "
        "\xEA\xB3\xBC\xED\x95\x99\xEC\xA0\x81\xEC\x9D\xB8 \xEB\xAC\xB8\xEC\x9E\x90\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. ",
        "\xEC\x86\x90\xEA\xB8\x80\xEC\x94\xA8 \xEC\x9D\xB8\xEC\x8B\x9D, 2024\xEB\x85\x84.\n",
    });
}
const std::string& koreanText() {
    static const std::string s = koreanTextOf(kInputSize);
    return s;
}
const std::string& largeKoreanText() {
    static const std::string s = koreanTextOf(16 * kInputSize);
    return s;
}

// Copies the input into a String once, then normalises from it into a second String on each
// iteration. Setup, clean-up and the copy are outside the timing. compose selects NFC, otherwise
// NFD.
void ours(benchmark::State& state, const std::string& input, bool compose) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    const GyCharsetCodec* utf8 = gy::codecById(ctx, GY_CODEC_Utf8);
    GyString* source = gy::newString(ctx, utf8);
    GyString* dest = gy::newString(ctx, utf8);
    GyByteBuffer view = gy::byteBufferView(input.data(), uint32_t(input.size()));
    const GyStringMethods* m = &gy::kStringMethods;
    // A failed setup marks the benchmark as skipped and bypasses the loop, yet still reaches the
    // clean-up at the end.
    if (!source || !dest || !m->stringAppendBytes(ctx, source, &view, nullptr)) {
        state.SkipWithError("setup failed");
    } else {
        for (auto _ : state) {
            m->stringClear(ctx, dest); // keeps the memory, like a reused std::string
            // Both calls work on the byte buffers inside the Strings, with the UTF-8 codec given
            // for input and output alike.
            bool ok = compose ? m->normalizeNfcInto(ctx, &source->bytes, utf8, GY_NORMALIZE_CANONICAL,
                                                    &dest->bytes, utf8)
                              : m->decomposeString(ctx, &source->bytes, utf8, GY_NORMALIZE_CANONICAL,
                                                   &dest->bytes, utf8);
            if (!ok) {
                state.SkipWithError("normalisation failed");
                // After SkipWithError the library requires leaving the loop at once.
                break;
            }
            // Passing the pointer out and then clobbering memory makes the compiler assume that
            // the output bytes are read, so writing them cannot be dropped.
            benchmark::DoNotOptimize(dest->bytes.data);
            benchmark::ClobberMemory();
        }
    }
    // The rate counts input bytes, not output bytes. icu() does the same, so the two compare
    // directly even where NFD makes the text longer.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    // Both strings are deleted before the context they were created in.
    gy::deleteString(ctx, source);
    gy::deleteString(ctx, dest);
    gy::destroyTopLevelContext(ctx);
}

void BM_StringNfcAscii(benchmark::State& s) { ours(s, asciiText(), true); }
void BM_StringNfdAscii(benchmark::State& s) { ours(s, asciiText(), false); }
void BM_StringNfcEuropean(benchmark::State& s) { ours(s, europeanText(), true); }
void BM_StringNfdEuropean(benchmark::State& s) { ours(s, europeanText(), false); }
void BM_StringNfcKorean(benchmark::State& s) { ours(s, koreanText(), true); }
void BM_StringNfdKorean(benchmark::State& s) { ours(s, koreanText(), false); }

BENCHMARK(BM_StringNfcAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringNfdAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringNfcEuropean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringNfdEuropean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringNfcKorean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringNfdKorean)->Unit(benchmark::kMicrosecond);

// To be read against the 1 MiB versions: equal bytes per second means that the cost grows linearly
// with the size.
void BM_StringNfdEuropean16MiB(benchmark::State& s) { ours(s, largeEuropeanText(), false); }
void BM_StringNfdKorean16MiB(benchmark::State& s) { ours(s, largeKoreanText(), false); }
BENCHMARK(BM_StringNfdEuropean16MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringNfdKorean16MiB)->Unit(benchmark::kMicrosecond);

// One base letter and a run of marks of three combining classes: the cost per mark must stay
// flat as the run grows (a quadratic reordering would not).
std::string markRun(size_t marks) {
    // The marks are U+0301, U+0316, U+0334, U+0300 and U+0317, of classes 230, 220, 1, 230 and
    // 220, so the run is never in canonical order. For five marks, sorting gives U+0334 U+0316
    // U+0317 U+0301 U+0300, where marks of equal class keep their order; NFC then joins the letter
    // with U+0301 into U+00E1.
    static const char* const pattern[] = {"\xCC\x81", "\xCC\x96", "\xCC\xB4", "\xCC\x80", "\xCC\x97"};
    std::string s = "a";
    for (size_t i = 0; i < marks; ++i) s += pattern[i % 5];
    return s;
}
// The argument is the number of marks. Each takes two bytes, so 1,000 marks make an input of 2,001
// bytes and 100,000 one of 200,001.
void BM_StringNfcMarkRun(benchmark::State& s) { ours(s, markRun(size_t(s.range(0))), true); }
BENCHMARK(BM_StringNfcMarkRun)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

#ifdef GY_BENCH_HAVE_ICU
// The function shares its name with ICU's namespace. That works because a name before :: is looked
// up only among namespaces and types, so icu::Normalizer2 still finds the library.
void icu(benchmark::State& state, const std::string& input, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns these shared instances, so they are not deleted here.
    const icu::Normalizer2* n = compose ? icu::Normalizer2::getNFCInstance(status)
                                        : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        state.SkipWithError("no ICU normaliser");
        return;
    }
    std::string out;
    // Twice the input covers the European text, where a two-byte letter such as C3 A9 becomes
    // three bytes. Korean may need more, as a syllable can grow from three bytes to nine, and the
    // string then grows by itself.
    out.reserve(input.size() * 2);
    for (auto _ : state) {
        out.clear();
        // The sink appends to out, so out has to be cleared before each pass.
        icu::StringByteSink<std::string> sink(&out);
        n->normalizeUTF8(0, icu::StringPiece(input.data(), int32_t(input.size())), sink, nullptr,
                         status);
        if (U_FAILURE(status)) {
            state.SkipWithError("ICU normalisation failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void BM_IcuNfcAscii(benchmark::State& s) { icu(s, asciiText(), true); }
void BM_IcuNfdAscii(benchmark::State& s) { icu(s, asciiText(), false); }
void BM_IcuNfcEuropean(benchmark::State& s) { icu(s, europeanText(), true); }
void BM_IcuNfdEuropean(benchmark::State& s) { icu(s, europeanText(), false); }
void BM_IcuNfcKorean(benchmark::State& s) { icu(s, koreanText(), true); }
void BM_IcuNfdKorean(benchmark::State& s) { icu(s, koreanText(), false); }

BENCHMARK(BM_IcuNfcAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcuNfdAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcuNfcEuropean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcuNfdEuropean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcuNfcKorean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcuNfdKorean)->Unit(benchmark::kMicrosecond);

// Counterparts of the 16 MiB runs above, showing how ICU's own cost per byte behaves at that size.
void BM_IcuNfdEuropean16MiB(benchmark::State& s) { icu(s, largeEuropeanText(), false); }
void BM_IcuNfdKorean16MiB(benchmark::State& s) { icu(s, largeKoreanText(), false); }
BENCHMARK(BM_IcuNfdEuropean16MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcuNfdKorean16MiB)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
