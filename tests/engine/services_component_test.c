/* Black-box test of the runtime services from C: the engine loads the component _Services
 * (GLYPHORA_COMPONENTS is set by the test's environment), which calls the math, packed array,
 * hash and cryptography tables, the maps, the intern table and an object archive through its
 * engine's context. */
#include <stdio.h>
#include <stdlib.h>

#include "fixture_component.h"
#include "glyphora/glyphora.h"

static long gLiveBlocks;
static void countAdd(long n) { __atomic_add_fetch(&gLiveBlocks, n, __ATOMIC_RELAXED); }
static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    if (p) countAdd(1);
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = malloc(s);
    if (p) countAdd(1);
    return p;
}
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) countAdd(1);
    return p;
}
static void countingFree(void *b) {
    if (b) countAdd(-1);
    free(b);
}
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

int main(void) {
    int passed = 0, failed = 0;
    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    const ServicesProbeApi *api =
        engine ? (const ServicesProbeApi *)gyGetInterface(engine, kServicesProbeApiId) : NULL;
    int32_t failures = api ? api->failures(engine) : -2;
    if (failures == 0) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr,
                "service checks failed from C: %d (1 math, 2 packed, 4 hash, 8 crypto, 16 maps,"
                " 32 intern, 64 archive)\n",
                (int)failures);
    }
    if (api && api->failures(NULL) == -1) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr, "a null engine was not refused\n");
    }
    if (engine) gyDestroyEngine(engine);
    if (__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr, "client allocator blocks leaked\n");
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
