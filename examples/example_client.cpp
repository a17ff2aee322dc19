// A small client of the runtime: a context over its own counting allocator, a class of its
// own registered into it, objects created and destroyed, and the memory counters printed.
#include <cstdio>
#include <cstdlib>

#include "runtime/context.h"
#include "runtime/type_registry.h"

namespace {

long gLive = 0;
void* countingCalloc(size_t n, size_t s) { void* p = calloc(n, s); gLive += p != nullptr; return p; }
void* countingMalloc(size_t s) { void* p = malloc(s); gLive += p != nullptr; return p; }
void* countingRealloc(void* b, size_t s) { void* p = realloc(b, s); gLive += (p && !b); return p; }
void countingFree(void* b) { gLive -= b != nullptr; free(b); }
const GyMemoryFunctions kMemory{GY_MEMORY_FUNCTIONS_VERSION, countingCalloc, countingFree,
                                countingMalloc, countingRealloc, nullptr};

struct Point {
    const void* vtable;
    double x, y;
};
constexpr int32_t kPointType = 0x3000;
GyType* pointType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kPointType); }
void pointDestroy(GyRuntimeContext*, void*) noexcept {}
bool pointInit(GyRuntimeContext*, void* o) noexcept {
    auto* p = static_cast<Point*>(o);
    p->x = p->y = 0;
    return true;
}
uint32_t pointSize(GyRuntimeContext*) noexcept { return sizeof(Point); }
const GyObjectVtable kPointVtable{pointDestroy, pointType};
const GyClassLifecycle kPointLife{pointInit, nullptr, nullptr};
const GyClassInfo kPointInfo{pointSize, &kPointVtable, &kPointLife, {}, nullptr, nullptr};
const GyTypeDescriptorLong kPoint{{GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kPointType, -1, -1, &kPointInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

void printCounters(const char* when, GyRuntimeContext* ctx) {
    gy::MemoryCounters m = gy::memoryCounters(ctx);
    std::printf("%-28s live blocks %3u, allocations %3u, client blocks %ld\n", when, m.liveBlocks,
                m.allocations, gLive);
}

} // namespace

int main() {
    GyRuntimeContext* ctx = gy::createRootContext(&kMemory);
    if (!ctx) {
        std::fprintf(stderr, "error: cannot create a runtime context\n");
        return 1;
    }
    printCounters("context created:", ctx);
    if (!gy::registerType(ctx, &kPoint)) return 1;
    void* points[10];
    for (auto& p : points) p = gy::createObject(ctx, gy::getType(ctx, kPointType));
    printCounters("10 points created:", ctx);
    for (auto* p : points) gy::destroyObject(ctx, p);
    printCounters("points destroyed:", ctx);

    void* bad = gy::createObject(ctx, gy::getType(ctx, 0x3001));
    std::printf("creating an unknown type: %s, error 0x%07X\n", bad ? "created" : "refused",
                gy::getError(ctx));
    gy::destroyRootContext(ctx);
    std::printf("context destroyed:           client blocks %ld\n", gLive);
    return gLive == 0 ? 0 : 1;
}
