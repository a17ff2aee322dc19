// Formatting speed of the printer: a line mixing %d, %s, %x and %.3f into a StringPrinter,
// through the class method and through TextPrinterApi, against glibc snprintf into a buffer.
// Each iteration formats 64 lines with changing values, so that every digit count occurs.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "glyphora/glyphora.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"

namespace {

// All three benchmarks share this format, so they render the same text for the same n.
constexpr char kFormat[] = "item %d: %s=%x (%.3f)\n";
constexpr int kLines = 64;
const char* const kWords[] = {"alpha", "stroke", "x", "recognition"};

// Gives negative and positive numbers: i = 0 gives -17.25, i = 23 gives -0.437 and i = 24 gives
// 0.294, so the sign appears on the first 24 lines only.
double valueOf(int i) { return i * 0.731 - 17.25; }

void BM_PrinterMix(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    // The fresh context gets both printer type descriptors before the printer is created in it.
    gy::registerType(ctx, &gy::kTextPrinterDescriptor);
    gy::registerType(ctx, &gy::kStringPrinterDescriptor);
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    int n = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i, ++n) {
            gy::stringPrinterReset(ctx, p);
            // The mask n & 3 picks one of the four words, n = 5 giving index 1, "stroke". It fits
            // only while kWords has exactly four entries.
            gy::printerPrintf(ctx, p, kFormat, n, kWords[n & 3], n * 7919, valueOf(n));
            benchmark::DoNotOptimize(gy::stringPrinterGetString(ctx, p));
            // The length is added after every line, so the count relies on the reset above;
            // without it, earlier lines would be counted again.
            bytes += reinterpret_cast<GyStringPrinter*>(p)->buffer.length;
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
    // The printer goes before the context it was created in.
    gy::destroyObject(ctx, p);
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_PrinterMix);

void BM_PrinterApiMix(benchmark::State& state) {
    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, nullptr);
    const auto* api =
        static_cast<const GyTextPrinterApi*>(gyGetInterface(engine, GY_INTERFACEID_TextPrinterApi));
    const auto* strings = static_cast<const GyStringPrinterApi*>(
        gyGetInterface(engine, GY_INTERFACEID_StringPrinterApi));
    gyHandle p = gyCreateObject(engine, GY_TYPEID_StringPrinter);
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i, ++n) {
            strings->reset(engine, p);
            // Same arguments as in BM_PrinterMix, but through the table fetched from the engine,
            // so the difference between the two is the cost of the public route.
            api->print(engine, p, kFormat, n, kWords[n & 3], n * 7919, valueOf(n));
            benchmark::DoNotOptimize(strings->getString(engine, p));
        }
    }
    gyReleaseObject(engine, p);
    gyDestroyEngine(engine);
}
BENCHMARK(BM_PrinterApiMix);

void BM_SnprintfMix(benchmark::State& state) {
    char buffer[128];
    int n = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i, ++n) {
            // snprintf returns the length without the terminator, which is the count wanted here
            // because a line is well below 128 bytes and never gets cut.
            int written = std::snprintf(buffer, sizeof buffer, kFormat, n, kWords[n & 3], n * 7919,
                                        valueOf(n));
            benchmark::DoNotOptimize(buffer);
            bytes += size_t(written);
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_SnprintfMix);

} // namespace
