// A small client of the public C API: an engine over its own counting allocator, objects
// created and released, the engine's memory statistics, an error provoked and printed, and
// the engine destroyed with every client block handed back.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "glyphora/glyphora.h"

namespace {

std::atomic<long> gLive{0};
void* countingCalloc(size_t n, size_t s) { void* p = calloc(n, s); gLive += p != nullptr; return p; }
void* countingMalloc(size_t s) { void* p = malloc(s); gLive += p != nullptr; return p; }
void* countingRealloc(void* b, size_t s) { void* p = realloc(b, s); gLive += (p && !b); return p; }
void countingFree(void* b) { gLive -= b != nullptr; free(b); }
const GyMemoryFunctions kMemory{GY_MEMORY_FUNCTIONS_VERSION, countingCalloc, countingFree,
                                countingMalloc, countingRealloc, nullptr};

void printStatistics(const char* when, gyHandle engine) {
    GyMemoryStatistics s{};
    if (!gyGetTypeProperty(engine, GY_TYPEID_EngineLevel, GY_ENGINE_PROPERTY_MemoryStatistics, &s,
                           sizeof s)) {
        std::printf("%-26s statistics unavailable, error 0x%07X\n", when, gyGetError(engine));
        return;
    }
    // Without a size query in the memory functions the engine counts blocks, not bytes.
    std::printf("%-26s live blocks %3u, allocations %4u, client blocks %ld\n", when,
                s.liveBlocks, s.allocations, gLive.load());
}

// The first concrete public class the engine offers among the ids it knows, or -1.
int32_t findCreatableType(gyHandle engine) {
    for (int32_t id = 1; id < 0x4000; ++id) {
        if (gyIsCompatible(engine, id, GY_TYPEID_SharedObject) != 1) continue;
        gyHandle probe = gyCreateObject(engine, id);
        if (!probe) continue;
        gyReleaseObject(engine, probe);
        return id;
    }
    return -1;
}

} // namespace

int main() {
    uint32_t version = 0;
    gyGetTypeProperty(nullptr, GY_TYPEID_EngineLevel, GY_ENGINE_PROPERTY_EngineVersion, &version,
                      sizeof version);
    std::printf("engine library version 0x%08X\n", version);

    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, &kMemory);
    if (!engine) {
        std::fprintf(stderr, "error: cannot create an engine (0x%07X)\n", gyGetError(nullptr));
        return 1;
    }
    printStatistics("engine created:", engine);

    int32_t type = findCreatableType(engine);
    if (type >= 0) {
        gyHandle objects[10];
        for (auto& o : objects) o = gyCreateObject(engine, type);
        std::printf("created 10 objects of type %d\n", type);
        printStatistics("objects created:", engine);
        for (auto o : objects) gyReleaseObject(engine, o);
        printStatistics("objects released:", engine);
    } else {
        std::printf("this engine registers no creatable public class yet\n");
    }

    gyHandle bad = gyCreateObject(engine, 0x3FFF);
    std::printf("creating an unknown type: %s, error 0x%07X\n", bad ? "created" : "refused",
                gyGetError(engine));
    gyHandle stray = gyCreateObject(nullptr, 0x3FFF);
    std::printf("calling without an engine: %s, error 0x%07X\n", stray ? "created" : "refused",
                gyGetError(nullptr));

    if (!gyDestroyEngine(engine)) {
        std::fprintf(stderr, "error: cannot destroy the engine (0x%07X)\n", gyGetError(nullptr));
        return 1;
    }
    std::printf("engine destroyed:          client blocks %ld\n", gLive.load());
    return gLive == 0 ? 0 : 1;
}
