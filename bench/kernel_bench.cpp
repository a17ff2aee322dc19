// Runtime kernel costs against the plain operations they wrap: the type lookup of an
// initialised type, the per-thread error record, and context allocation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace {

// One context shared by every thread of a run: thread 0 makes it before the timed loop and
// destroys it after; the loop's start and stop barriers keep the other threads inside.
GyRuntimeContext* gShared = nullptr;

void openShared(const benchmark::State& state) {
    if (state.thread_index() == 0) gShared = gy::createTopLevelContext(nullptr);
}
void closeShared(const benchmark::State& state) {
    if (state.thread_index() == 0) {
        gy::destroyTopLevelContext(gShared);
        gShared = nullptr;
    }
}

// ---- getType ----

void BM_GetTypeInitialised(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    int32_t id = GY_TYPE_SharedObject;
    if (!gy::getType(ctx, id)) state.SkipWithError("SharedObject type missing");
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(gy::getType(ctx, id));
    }
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_GetTypeInitialised);

void* gTypeArray[64];

void BM_BaselineArrayLoad(benchmark::State& state) {
    int32_t id = GY_TYPE_SharedObject;
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(gTypeArray[id]);
    }
}
BENCHMARK(BM_BaselineArrayLoad);

// ---- Error record ----

void BM_SetError(benchmark::State& state) {
    openShared(state);
    uint32_t code = GY_ERROR_InvalidArgument;
    for (auto _ : state) {
        benchmark::DoNotOptimize(code);
        gy::setError(gShared, code);
    }
    closeShared(state);
}
BENCHMARK(BM_SetError)->Threads(1)->Threads(8)->UseRealTime();

// A thread's first read makes its record; every later read finds it.
void BM_GetError(benchmark::State& state) {
    openShared(state);
    for (auto _ : state) benchmark::DoNotOptimize(gy::getError(gShared));
    closeShared(state);
}
BENCHMARK(BM_GetError)->Threads(1)->Threads(8)->UseRealTime();

void BM_SetThenGetError(benchmark::State& state) {
    openShared(state);
    uint32_t code = GY_ERROR_InvalidArgument;
    for (auto _ : state) {
        benchmark::DoNotOptimize(code);
        gy::setError(gShared, code);
        benchmark::DoNotOptimize(gy::getError(gShared));
    }
    closeShared(state);
}
BENCHMARK(BM_SetThenGetError)->Threads(1)->Threads(8)->UseRealTime();

// The clear at the entry of every exported call, on a thread that holds no record.
void BM_ClearErrorClean(benchmark::State& state) {
    openShared(state);
    for (auto _ : state) gy::clearError(gShared);
    closeShared(state);
}
BENCHMARK(BM_ClearErrorClean)->Threads(1)->Threads(8)->UseRealTime();

thread_local uint32_t tError = 0;

void BM_BaselineThreadLocalStore(benchmark::State& state) {
    uint32_t code = GY_ERROR_InvalidArgument;
    for (auto _ : state) {
        benchmark::DoNotOptimize(code);
        tError = code;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineThreadLocalStore)->Threads(1)->Threads(8)->UseRealTime();

void BM_BaselineThreadLocalLoad(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tError);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineThreadLocalLoad)->Threads(1)->Threads(8)->UseRealTime();

// ---- Context allocation ----

void BM_ContextAllocFree(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(size);
        void* p = gy::contextAlloc(ctx, 1, size);
        benchmark::DoNotOptimize(p);
        gy::contextFree(ctx, p);
    }
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_ContextAllocFree)->Arg(64)->Arg(1024);

void BM_BaselineMallocFree(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(size);
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_BaselineMallocFree)->Arg(64)->Arg(1024);

// All threads on one context: the counters must not make the threads wait on each other.
GyRuntimeContext* sharedAllocContext() {
    static GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    return ctx;
}

void BM_ContextAllocFreeShared(benchmark::State& state) {
    GyRuntimeContext* ctx = sharedAllocContext();
    for (auto _ : state) {
        size_t size = 64;
        benchmark::DoNotOptimize(size);
        void* p = gy::contextAlloc(ctx, 1, size);
        benchmark::DoNotOptimize(p);
        gy::contextFree(ctx, p);
    }
}
BENCHMARK(BM_ContextAllocFreeShared)->Threads(1)->Threads(8)->UseRealTime();

void BM_BaselineMallocFreeThreads(benchmark::State& state) {
    for (auto _ : state) {
        size_t size = 64;
        benchmark::DoNotOptimize(size);
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_BaselineMallocFreeThreads)->Threads(1)->Threads(8)->UseRealTime();

// 256 blocks held at once, then freed: past the allocator's per-thread cache of recent blocks,
// so the plain call does real work too. Time is per allocate+free pair.
constexpr int kBatch = 256;

void BM_ContextAllocFreeBatch(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& p : blocks) p = gy::contextAlloc(ctx, 1, size);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks) gy::contextFree(ctx, p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_ContextAllocFreeBatch)->Arg(64)->Arg(1024);

void BM_BaselineMallocFreeBatch(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& p : blocks) p = std::malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineMallocFreeBatch)->Arg(64)->Arg(1024);

} // namespace
