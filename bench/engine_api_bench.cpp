// Cost of the export frame: public calls against the internal calls they wrap, on one engine
// with a small public class.
#include <benchmark/benchmark.h>

#include "glyphora/glyphora.h"
#include "runtime/core/context.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/core/type_registry.h"

namespace {

// Each pair of benchmarks does the same job once through the public functions with an engine
// handle and once through the gy functions with the context behind that engine. Cell gives them
// something cheap to create, as its init and destroy only forward to the shared-object ones.
// Engine registers the class in its constructor, so it must exist before a cell is created.
struct Cell {
    GySharedObject base;
    int32_t value;
};
constexpr int32_t kCellType = 0x3200;
GyType* cellType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kCellType); }
void cellDestroy(GyRuntimeContext* ctx, void* o) noexcept { gy::sharedObjectDestroy(ctx, o); }
bool cellInit(GyRuntimeContext* ctx, void* o) noexcept { return gy::sharedObjectInit(ctx, o); }
uint32_t cellSize(GyRuntimeContext*) noexcept { return sizeof(Cell); }
const GyObjectVtable kCellVtable{cellDestroy, cellType};
const GyClassLifecycle kCellLife{cellInit, nullptr, nullptr};
const GyClassInfo kCellInfo{cellSize, &kCellVtable, &kCellLife, {}, nullptr, nullptr};
const GyTypeDescriptorLong kCell{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                 {GY_CATEGORY_ConcreteClass, kCellType, GY_TYPE_SharedObject, -1,
                                  &kCellInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

struct Engine {
    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, nullptr);
    // Declared after engine because members are initialised in declaration order and this call
    // needs the handle.
    GyRuntimeContext* ctx = GlyphoraEngine->enterEngine(engine, false);
    Engine() { gy::registerType(ctx, &kCell); }
    // Only the engine is destroyed here; the context was obtained from it and gets no destroy call
    // of its own.
    ~Engine() { gyDestroyEngine(engine); }
};

void BM_ApiGetType(benchmark::State& state) {
    Engine e;
    gyHandle h = gyCreateObject(e.engine, kCellType);
    for (auto _ : state) benchmark::DoNotOptimize(gyGetType(e.engine, h));
    gyReleaseObject(e.engine, h);
}
BENCHMARK(BM_ApiGetType);

void BM_InternalGetType(benchmark::State& state) {
    Engine e;
    gyHandle h = gyCreateObject(e.engine, kCellType);
    // The public handle is the internal handle value under another type, so a cast is enough and
    // no lookup takes place.
    auto value = reinterpret_cast<GyHandleValue>(h);
    for (auto _ : state)
        benchmark::DoNotOptimize(gy::typeIdOf(e.ctx, gy::handleObject(e.ctx, value)));
    gyReleaseObject(e.engine, h);
}
BENCHMARK(BM_InternalGetType);

void BM_ApiCreateRelease(benchmark::State& state) {
    Engine e;
    for (auto _ : state) {
        gyHandle h = gyCreateObject(e.engine, kCellType);
        benchmark::DoNotOptimize(h);
        gyReleaseObject(e.engine, h);
    }
}
BENCHMARK(BM_ApiCreateRelease);

void BM_InternalCreateRelease(benchmark::State& state) {
    Engine e;
    // Found once outside the loop, whereas gyCreateObject is given the type id each time;
    // resolving that id is therefore part of the measured difference.
    GyType* type = gy::getType(e.ctx, kCellType);
    for (auto _ : state) {
        void* object = gy::createObject(e.ctx, type);
        GyHandleValue h = gy::makeHandle(e.ctx, object, GY_HANDLE_Public);
        benchmark::DoNotOptimize(h);
        // Closing the handle is the only cleanup for the object made in this iteration.
        gy::closeHandle(e.ctx, h);
    }
}
BENCHMARK(BM_InternalCreateRelease);

} // namespace
