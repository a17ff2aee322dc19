// Object model costs against a plain malloc+free pair of the object's size: creating an
// object with a public handle and closing it, validating a handle among many live ones, and a
// strong reference taken and dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/core/type_registry.h"

namespace {

// Token: the smallest concrete SharedObject, one payload word.
constexpr int32_t kTokenId = 0x3F00;
struct Token {
    GySharedObject base;
    uint32_t payload;
};
GyType* tokenType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kTokenId); }
bool tokenInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::sharedObjectInit(ctx, o)) return false;
    static_cast<Token*>(o)->payload = 0;
    return true;
}
uint32_t tokenSize(GyRuntimeContext*) noexcept { return sizeof(Token); }
const GyObjectVtable kTokenVtable{gy::sharedObjectDestroy, tokenType};
const GyClassLifecycle kTokenLife{tokenInit, nullptr, nullptr};
const GyClassInfo kTokenInfo{tokenSize, &kTokenVtable, &kTokenLife, {}, nullptr, nullptr};
const GyTypeDescriptorShort kToken{GY_CATEGORY_ConcreteClass, kTokenId, GY_TYPE_SharedObject, -1,
                                   &kTokenInfo, nullptr, nullptr};

// A context with Token registered and no live-object limit.
GyRuntimeContext* tokenContext(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    const uint32_t unlimited = 0;
    if (!ctx || !gy::registerType(ctx, &kToken) || !gy::getType(ctx, kTokenId) ||
        !gy::setLiveObjectLimit(ctx, &unlimited))
        state.SkipWithError("cannot set up the Token context");
    return ctx;
}

void BM_CreateHandleClose(benchmark::State& state) {
    GyRuntimeContext* ctx = tokenContext(state);
    GyType* type = gy::getType(ctx, kTokenId);
    for (auto _ : state) {
        void* o = gy::createObject(ctx, type);
        GyHandleValue h = gy::makeHandle(ctx, o, GY_HANDLE_Public);
        benchmark::DoNotOptimize(h);
        gy::closeHandle(ctx, h); // the last reference: destroys the object
    }
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_CreateHandleClose);

// Validation of one live handle among range(0) live handles (256 slots to a page).
void BM_HandleObject(benchmark::State& state) {
    GyRuntimeContext* ctx = tokenContext(state);
    GyType* type = gy::getType(ctx, kTokenId);
    std::vector<GyHandleValue> handles(static_cast<size_t>(state.range(0)));
    for (auto& h : handles) h = gy::makeHandle(ctx, gy::createObject(ctx, type), GY_HANDLE_Public);
    if (std::count(handles.begin(), handles.end(), nullptr)) state.SkipWithError("makeHandle failed");
    GyHandleValue probe = handles[handles.size() / 2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe);
        benchmark::DoNotOptimize(gy::handleObject(ctx, probe));
    }
    for (GyHandleValue h : handles) gy::closeHandle(ctx, h);
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_HandleObject)->Arg(1000)->Arg(10000)->Arg(100000);

// The same, visiting every live handle in a shuffled order: every page of the table in turn,
// and the cache misses a real caller would see.
void BM_HandleObjectShuffled(benchmark::State& state) {
    GyRuntimeContext* ctx = tokenContext(state);
    GyType* type = gy::getType(ctx, kTokenId);
    std::vector<GyHandleValue> handles(static_cast<size_t>(state.range(0)));
    for (auto& h : handles) h = gy::makeHandle(ctx, gy::createObject(ctx, type), GY_HANDLE_Public);
    if (std::count(handles.begin(), handles.end(), nullptr)) state.SkipWithError("makeHandle failed");
    std::vector<GyHandleValue> order = handles;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gy::handleObject(ctx, order[i]));
        if (++i == order.size()) i = 0;
    }
    for (GyHandleValue h : handles) gy::closeHandle(ctx, h);
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_HandleObjectShuffled)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// The memory floor of the above: one 16-byte record read per visit, from an array of as many
// records as there are live handles, visited in a shuffled cycle where each read names the next
// record, so that (as in a validation, whose reads hang on one another) reads never overlap.
void BM_BaselineShuffledRecordRead(benchmark::State& state) {
    struct Record {
        uint64_t next;
        void* value;
    };
    std::vector<Record> records(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    for (size_t i = 0; i < order.size(); ++i)
        records[order[i]] = Record{order[(i + 1) % order.size()], &records[i]};
    uint64_t at = order[0];
    for (auto _ : state) {
        at = records[at].next;
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_BaselineShuffledRecordRead)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// range(0) live handles with a closed one between every two: half the table's slots are free,
// which a validation must not have to walk.
void BM_HandleObjectHalfClosed(benchmark::State& state) {
    GyRuntimeContext* ctx = tokenContext(state);
    GyType* type = gy::getType(ctx, kTokenId);
    std::vector<GyHandleValue> handles(2 * static_cast<size_t>(state.range(0)));
    for (auto& h : handles) h = gy::makeHandle(ctx, gy::createObject(ctx, type), GY_HANDLE_Public);
    if (std::count(handles.begin(), handles.end(), nullptr)) state.SkipWithError("makeHandle failed");
    for (size_t i = 1; i < handles.size(); i += 2) gy::closeHandle(ctx, handles[i]);
    GyHandleValue probe = handles[handles.size() / 2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe);
        benchmark::DoNotOptimize(gy::handleObject(ctx, probe));
    }
    for (size_t i = 0; i < handles.size(); i += 2) gy::closeHandle(ctx, handles[i]);
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_HandleObjectHalfClosed)->Arg(1000)->Arg(10000)->Arg(100000);

// The object is held by a public handle, so the strong count goes 0 -> 1 -> 0 without
// destroying it.
void BM_AcquireRelease(benchmark::State& state) {
    GyRuntimeContext* ctx = tokenContext(state);
    void* o = gy::createObject(ctx, gy::getType(ctx, kTokenId));
    GyHandleValue h = gy::makeHandle(ctx, o, GY_HANDLE_Public);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gy::acquire(ctx, o));
        gy::release(ctx, o);
    }
    gy::closeHandle(ctx, h);
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_AcquireRelease);

void BM_BaselineMallocFreeObjectSize(benchmark::State& state) {
    size_t size = sizeof(Token);
    for (auto _ : state) {
        benchmark::DoNotOptimize(size);
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_BaselineMallocFreeObjectSize);

} // namespace
