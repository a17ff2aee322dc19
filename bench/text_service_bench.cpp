// Number text of the text service against the standard library's to_chars and from_chars on
// the same 100,000 values: doubles at precision 17 (against to_chars with 17 significant digits,
// and against its shortest form), and 64-bit integers in decimal. Calls go through the service
// table, as components make them.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/services/text_service.h"

namespace {

// Every benchmark here goes through this many values per iteration, which is why the item count is
// iterations times kCount.
constexpr size_t kCount = 100000;

GyRuntimeContext* benchContext() {
    // Created by the first benchmark that asks for it, shared by the later ones and kept until the
    // process ends.
    static GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    return ctx;
}

// Finite doubles of every kind: any bit pattern, subnormals, the top binade, and values near 1.
const std::vector<double>& doubles() {
    static const std::vector<double> values = [] {
        // The seed is fixed and the standard defines this generator's output exactly, so each run
        // measures the same values.
        std::mt19937_64 random(0xD0B1E);
        std::vector<double> v;
        v.reserve(kCount);
        while (v.size() < kCount) {
            uint64_t bits = random();
            // The kind is chosen by the number of values accepted so far. A rejected value is
            // therefore drawn again for the same kind, and each of the four ends up with exactly
            // 25,000.
            switch (v.size() % 4) {
            case 0: break;
            // Keeps the sign and the 52 fraction bits and clears the exponent, which gives a
            // subnormal, or a zero if the fraction is zero too.
            case 1: bits &= 0x800FFFFFFFFFFFFFull; break;
            // 0x7FE is the largest exponent field of a finite double, so magnitudes run from
            // 2^1023 to just below 2^1024.
            case 2: bits = (bits & 0x800FFFFFFFFFFFFFull) | (0x7FEull << 52); break;
            case 3:
                // The exponent field is 1023 plus a number from -32 to 31, so magnitudes run from
                // 2^-32 to just below 2^32. The random part is added before 32 is subtracted, so
                // the unsigned sum stays at 991 or more.
                bits = (bits & 0x800FFFFFFFFFFFFFull) | ((0x3FFull + random() % 64 - 32) << 52);
                break;
            }
            double d = std::bit_cast<double>(bits);
            // Only the first kind can fail this test: a free bit pattern whose exponent bits are
            // all ones is an infinity or a NaN.
            if (std::isfinite(d)) v.push_back(d);
        }
        return v;
    }();
    return values;
}

// The texts formatDouble writes at precision 17: the input of both parsers.
const std::vector<std::string>& doubleTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        char buffer[64];
        for (double d : doubles()) {
            // The returned count is taken as the length of the text, so the strings hold just the
            // characters that were written.
            uint32_t n = gy::formatDouble(nullptr, d, buffer, sizeof buffer, 17);
            t.emplace_back(buffer, n);
        }
        return t;
    }();
    return texts;
}

// 64-bit integers of every magnitude and sign.
const std::vector<int64_t>& integers() {
    static const std::vector<int64_t> values = [] {
        std::mt19937_64 random(0x1257);
        std::vector<int64_t> v;
        v.reserve(kCount);
        // Shifting right by 0 to 63 bits spreads the lengths: no shift keeps up to 19 digits,
        // while a shift of 63 leaves 0 or -1. The sign survives the shift.
        for (size_t i = 0; i < kCount; ++i)
            v.push_back(static_cast<int64_t>(random()) >> (random() % 64));
        return v;
    }();
    return values;
}

const std::vector<std::string>& integerTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        // The longest value, -9223372036854775808, has 20 characters. to_chars writes no
        // terminator, so the string is built from the range up to r.ptr.
        char buffer[24];
        for (int64_t v : integers()) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
            t.emplace_back(buffer, r.ptr);
        }
        return t;
    }();
    return texts;
}

void FormatDouble_Text(benchmark::State& state) {
    GyRuntimeContext* ctx = benchContext();
    const GyTextServiceApi* text = gy::texts(ctx);
    char buffer[64];
    for (auto _ : state)
        for (double d : doubles()) {
            // Formats through the service table into one reused buffer; the clobber after it keeps
            // each write to that buffer alive although nobody reads it.
            benchmark::DoNotOptimize(text->formatDouble(ctx, d, buffer, sizeof buffer, 17));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(FormatDouble_Text)->Unit(benchmark::kMillisecond);

void FormatDouble_ToCharsPrecision17(benchmark::State& state) {
    char buffer[64];
    for (auto _ : state)
        for (double d : doubles()) {
            // In scientific form the precision counts digits after the point, so 16 gives 17
            // significant digits in all, as the service is asked for: 1.0 becomes
            // 1.0000000000000000e+00.
            auto r = std::to_chars(buffer, buffer + sizeof buffer, d,
                                   std::chars_format::scientific, 16);
            *r.ptr = '\0';
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(FormatDouble_ToCharsPrecision17)->Unit(benchmark::kMillisecond);

void FormatDouble_ToCharsShortest(benchmark::State& state) {
    char buffer[64];
    for (auto _ : state)
        for (double d : doubles()) {
            // Without a format or precision, to_chars writes the fewest digits that read back as
            // the same double: 0.1 stays 0.1, where 17 digits give 1.0000000000000001e-01. The
            // output is shorter, so this is not the same work as the two benchmarks above.
            auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
            *r.ptr = '\0';
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(FormatDouble_ToCharsShortest)->Unit(benchmark::kMillisecond);

void ParseDouble_Text(benchmark::State& state) {
    GyRuntimeContext* ctx = benchContext();
    const GyTextServiceApi* text = gy::texts(ctx);
    // Fetched before the loop, so that producing the texts on first use is not timed.
    const auto& texts = doubleTexts();
    for (auto _ : state)
        for (const std::string& s : texts) {
            double d = 0;
            // No end pointer is given, so the text has to be zero-terminated, which c_str()
            // guarantees.
            benchmark::DoNotOptimize(text->parseDouble(ctx, s.c_str(), nullptr, 0, &d));
            benchmark::DoNotOptimize(d);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ParseDouble_Text)->Unit(benchmark::kMillisecond);

// The same texts with their ends known (the service's explicit-end form).
void ParseDouble_TextWithEnd(benchmark::State& state) {
    GyRuntimeContext* ctx = benchContext();
    const GyTextServiceApi* text = gy::texts(ctx);
    const auto& texts = doubleTexts();
    for (auto _ : state)
        for (const std::string& s : texts) {
            double d = 0;
            // Differs from ParseDouble_Text only in the end pointer, so the gap between the two is
            // the cost of working without one.
            benchmark::DoNotOptimize(
                text->parseDouble(ctx, s.data(), s.data() + s.size(), 0, &d));
            benchmark::DoNotOptimize(d);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ParseDouble_TextWithEnd)->Unit(benchmark::kMillisecond);

void ParseDouble_FromChars(benchmark::State& state) {
    const auto& texts = doubleTexts();
    for (auto _ : state)
        for (const std::string& s : texts) {
            double d = 0;
            // from_chars needs both ends and ignores the locale. The result and d are both passed
            // to DoNotOptimize, so neither the parse nor the stored value can be dropped.
            benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), d));
            benchmark::DoNotOptimize(d);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ParseDouble_FromChars)->Unit(benchmark::kMillisecond);

void ParseInt64_Text(benchmark::State& state) {
    GyRuntimeContext* ctx = benchContext();
    const GyTextServiceApi* text = gy::texts(ctx);
    const auto& texts = integerTexts();
    for (auto _ : state)
        for (const std::string& s : texts) {
            int64_t v = 0;
            // Uses the explicit-end form, to match from_chars, which takes both ends as well.
            benchmark::DoNotOptimize(
                text->parseInt64(ctx, s.data(), s.data() + s.size(), 0, 10, &v));
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ParseInt64_Text)->Unit(benchmark::kMicrosecond);

void ParseInt64_FromChars(benchmark::State& state) {
    const auto& texts = integerTexts();
    for (auto _ : state)
        for (const std::string& s : texts) {
            int64_t v = 0;
            // from_chars reads base 10 by default, the base to_chars used to write these texts.
            benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ParseInt64_FromChars)->Unit(benchmark::kMicrosecond);

void FormatInt64_Text(benchmark::State& state) {
    GyRuntimeContext* ctx = benchContext();
    const GyTextServiceApi* text = gy::texts(ctx);
    // Room for the longest 64-bit value, 20 characters with its sign, and a terminator.
    char buffer[24];
    for (auto _ : state)
        for (int64_t v : integers()) {
            benchmark::DoNotOptimize(text->formatInt64(ctx, v, buffer, sizeof buffer));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(FormatInt64_Text)->Unit(benchmark::kMicrosecond);

void FormatInt64_ToChars(benchmark::State& state) {
    char buffer[24];
    for (auto _ : state)
        for (int64_t v : integers()) {
            // The last byte is held back from to_chars so that the terminator written at r.ptr
            // stays inside the buffer.
            auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, v);
            *r.ptr = '\0';
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(FormatInt64_ToChars)->Unit(benchmark::kMicrosecond);

} // namespace
