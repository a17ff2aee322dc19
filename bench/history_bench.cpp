// Undo history costs against a malloc+free pair of one action's size: recording and committing
// a transaction of one action (with the default lock, levels and trimming), and an undo/redo
// pair. The history's actions change nothing, so what is measured is the history's own work.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/history/undo_history.h"
#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"

namespace {

// A history class is registered whose callbacks do no work, and Bench creates one instance of it
// in a new context for each benchmark that needs one. If that setup fails, Bench marks the run as
// skipped and leaves history null, so each benchmark checks the pointer before its loop. The
// malloc benchmark needs no history and gives the cost of one allocation for scale.
constexpr int32_t kBenchHistoryType = 0x3F10;

GyType* benchType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kBenchHistoryType); }
// Reports success without touching the action, so the history carries on as if the change had been
// made.
bool yes(GyRuntimeContext*, GyUndoHistory*, GyHistoryAction*) noexcept { return true; }
void noEntry(GyRuntimeContext*, GyUndoHistory*, GyHistoryChangeEntry*) noexcept {}
uint32_t benchSize(GyRuntimeContext*) noexcept { return sizeof(GyUndoHistory); }

// One callback fills all four action slots.
const GyUndoHistoryVtable kBenchVtable{
    gy::undoHistoryDestroy, benchType, noEntry, yes, yes, yes, yes, nullptr};
const GyClassLifecycle kBenchLife{gy::undoHistoryInit, nullptr, gy::undoHistoryInitWithArgs};
const GyClassInfo kBenchInfo{benchSize, &kBenchVtable, &kBenchLife, {nullptr}, nullptr, nullptr};
const GyTypeDescriptorShort kBenchHistory{GY_CATEGORY_ConcreteClass,
                                          kBenchHistoryType,
                                          GY_TYPEID_UndoHistory,
                                          -1,
                                          &kBenchInfo,
                                          nullptr,
                                          nullptr};

struct Bench {
    GyRuntimeContext* ctx = nullptr;
    GyUndoHistory* history = nullptr;

    explicit Bench(benchmark::State& state) {
        ctx = gy::createTopLevelContext(nullptr);
        // The public types go in first because the benchmark's descriptor refers to
        // GY_TYPEID_UndoHistory. The tests stop at the first failure, so nothing is registered in
        // a null context.
        if (!ctx || !gy::registerPublicTypes(ctx, gy::registerTypeCallback, nullptr) ||
            !gy::registerType(ctx, &kBenchHistory)) {
            state.SkipWithError("cannot set up the history context");
            return;
        }
        history =
            static_cast<GyUndoHistory*>(gy::adopt(ctx, gy::createObject(ctx, benchType(ctx))));
        if (!history) state.SkipWithError("cannot create the history");
    }
    ~Bench() {
        // The history goes before the context it was created in, and both tests cover a
        // constructor that stopped halfway.
        if (history) gy::release(ctx, history);
        if (ctx) gy::destroyTopLevelContext(ctx);
    }
};

void BM_HistoryMallocFreeOfAnAction(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(sizeof(GyHistoryAction));
        // Makes the pointer count as used; otherwise the malloc and free pair could be removed
        // altogether.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_HistoryMallocFreeOfAnAction);

void BM_HistoryRecordAndCommitOneAction(benchmark::State& state) {
    Bench b(state);
    GyRuntimeContext* ctx = b.ctx;
    GyUndoHistory* h = b.history;
    if (!h) return;
    for (auto _ : state) {
        gy::beginTransaction(ctx, h);
        // The new action is handed straight to the history, and nothing here frees it.
        gy::recordAction(ctx, h, gy::newHistoryAction(ctx, h, 0));
        gy::commitTransaction(ctx, h);
    }
    benchmark::DoNotOptimize(h->depth);
}
BENCHMARK(BM_HistoryRecordAndCommitOneAction);

void BM_HistoryUndoRedoPair(benchmark::State& state) {
    Bench b(state);
    GyRuntimeContext* ctx = b.ctx;
    GyUndoHistory* h = b.history;
    if (!h) return;
    // Gives undo something to work on. Each iteration pairs one undo with one redo, so the
    // position does not drift through these ten actions however long the loop runs.
    for (int i = 0; i < 10; ++i) gy::recordAction(ctx, h, gy::newHistoryAction(ctx, h, 0));
    for (auto _ : state) {
        gy::undo(ctx, h);
        gy::redo(ctx, h);
    }
    benchmark::DoNotOptimize(h->depth);
}
BENCHMARK(BM_HistoryUndoRedoPair);

} // namespace
