// Ink: adding 1,000,000 float points as strokes of 100 points, and storing them as one object
// chunk, against memcpy of the same coordinate bytes (8 MB). Adding is measured on the stroke
// store alone and through a container's addStroke, which also folds every point into the
// geometry (box and quantum).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/ink/stroke_store.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/ink_test_container.h"

namespace {

constexpr uint32_t kPoints = 1000000;
constexpr uint32_t kPerStroke = 100;
constexpr size_t kCoordinateBytes = size_t(kPoints) * 2 * sizeof(float);

struct InkFixture {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    std::vector<float> xs = std::vector<float>(kPoints), ys = std::vector<float>(kPoints);
    InkFixture() {
        gytest::registerInkTestTypes(ctx);
        // Pen positions on a quarter-unit grid, as a digitiser reports them.
        for (uint32_t i = 0; i < kPoints; ++i) {
            xs[i] = float(i % 4000) * 0.25f;
            ys[i] = float((i / 7) % 3000) * 0.25f + 12.0f;
        }
    }
    ~InkFixture() { gy::destroyTopLevelContext(ctx); }
};
InkFixture& fixture() {
    static InkFixture f;
    return f;
}

const GyFloatInkTable* table() {
    return static_cast<const GyFloatInkTable*>(gytest::testInkTable<float>());
}

void fill(gytest::TestInk<float>* ink) {
    InkFixture& f = fixture();
    for (uint32_t i = 0; i < kPoints; i += kPerStroke)
        table()->addStroke(f.ctx, ink, &f.xs[i], 4, &f.ys[i], 4, kPerStroke);
}

void BM_InkMemcpy(benchmark::State& state) {
    InkFixture& f = fixture();
    std::vector<float> out(2 * size_t(kPoints));
    for (auto _ : state) {
        std::memcpy(out.data(), f.xs.data(), kCoordinateBytes / 2);
        std::memcpy(out.data() + kPoints, f.ys.data(), kCoordinateBytes / 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCoordinateBytes));
}
BENCHMARK(BM_InkMemcpy)->Unit(benchmark::kMillisecond);

// The store alone: 10,000 strokes appended and freed again.
void BM_InkAddToStore(benchmark::State& state) {
    InkFixture& f = fixture();
    for (auto _ : state) {
        gy::StrokeStore<float> s{};
        for (uint32_t i = 0; i < kPoints; i += kPerStroke)
            gy::addStrokeItem(f.ctx, &s, &f.xs[i], 4, &f.ys[i], 4, kPerStroke, -1);
        benchmark::DoNotOptimize(s.items);
        state.PauseTiming();
        gy::clearStrokeStore(f.ctx, &s, false);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCoordinateBytes));
}
BENCHMARK(BM_InkAddToStore)->Unit(benchmark::kMillisecond);

// Through a container's addStroke: the store plus the geometry of every point.
void BM_InkAddToContainer(benchmark::State& state) {
    InkFixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto* ink = gytest::newTestInk<float>(f.ctx);
        state.ResumeTiming();
        fill(ink);
        benchmark::DoNotOptimize(ink->store.items);
        state.PauseTiming();
        gy::destroyObject(f.ctx, ink);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCoordinateBytes));
}
BENCHMARK(BM_InkAddToContainer)->Unit(benchmark::kMillisecond);

// One object chunk (a size pass, then the bytes) into memory; arg 1 writes big-endian.
void BM_InkStoreChunk(benchmark::State& state) {
    InkFixture& f = fixture();
    auto* ink = gytest::newTestInk<float>(f.ctx);
    fill(ink);
    std::vector<uint8_t> buffer(kCoordinateBytes + 200000);
    uint32_t flags = state.range(0) ? GY_OBJECT_WRITER_BIG_ENDIAN : 0;
    for (auto _ : state) {
        gy::MemoryOutputStream out;
        gy::initMemoryOutputStream(f.ctx, &out, buffer.data(), uint32_t(buffer.size()));
        GyObjectWriter* w = gy::createObjectWriter(f.ctx, &out.base, flags);
        if (!gy::writeObject(f.ctx, w, ink)) state.SkipWithError("store failed");
        gy::destroyObject(f.ctx, w);
        gy::destroyStreamInPlace(f.ctx, &out.base);
        benchmark::ClobberMemory();
    }
    gy::destroyObject(f.ctx, ink);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCoordinateBytes));
}
BENCHMARK(BM_InkStoreChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
