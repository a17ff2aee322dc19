/* Black-box test of component loading: the shared engine library loads the test component
 * _Good from its own directory (GLYPHORA_COMPONENTS is set by the test's environment), and a
 * client uses the component's class and interface through the public API only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fixture_component.h"
#include "glyphora/glyphora.h"

/* Totals over all tests. main turns gFailed into the exit status, so one failed check fails the
   whole program. */
static int gPassed, gFailed;

/* A failed check is counted and printed but does not stop the test, so code that needs a valid
   pointer has to test it again. The condition is evaluated once, which lets calls with side
   effects, such as gyReleaseObject, stand inside it. */
#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (cond) {                                                                   \
            ++gPassed;                                                                \
        } else {                                                                      \
            ++gFailed;                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                             \
    } while (0)

static long gLiveBlocks;

/* Atomic so that allocations from several threads cannot lose an update. Relaxed order is enough
   because the value guards no other data. */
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
/* Only a realloc of null makes a new block. Resizing keeps the count, and a failed resize leaves
   the old block alive, so nothing changes then either. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) countAdd(1);
    return p;
}
static void countingFree(void *b) {
    if (b) countAdd(-1);
    free(b);
}
/* Every engine in this program gets this table, so the count is 0 again only once all of them have
   returned their blocks. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION, countingCalloc,
                                            countingFree, countingMalloc, countingRealloc, NULL};

/* A null on either side counts as different, so a failed lookup fails the check instead of
   reaching strcmp. */
static bool sameText(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

static void testComponentClassAndInterface(void) {
    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    const GreeterApi *api;
    gyHandle greeter;
    CHECK(engine != NULL);
    if (!engine) return;

    greeter = gyCreateObject(engine, kGreeterType);
    CHECK(greeter != NULL);
    CHECK(gyGetType(engine, greeter) == kGreeterType);
    CHECK(gyIsCompatible(engine, kGreeterType, GY_TYPEID_SharedObject) == 1);
    CHECK(gyImplements(engine, kGreeterType, kGreeterApiId) == 1);
    api = (const GreeterApi *)gyGetInterface(engine, kGreeterApiId);
    CHECK(api != NULL);
    if (api && greeter) {
        CHECK(api->getValue(engine, greeter) == GREETER_VALUE);
        /* Not an exact number: the counter belongs to the library and is shared by every engine in
           the process. */
        CHECK(api->attachCount() >= 1);
    }
    /* The object goes before its engine, because the release needs a valid engine handle. */
    CHECK(gyReleaseObject(engine, greeter));
    CHECK(gyDestroyEngine(engine));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

static void testEveryEngineIsAttached(void) {
    gyHandle first = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    gyHandle second = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    const GreeterApi *api = first ? (const GreeterApi *)gyGetInterface(first, kGreeterApiId) : NULL;
    const GreeterApi *api2 = second ? (const GreeterApi *)gyGetInterface(second, kGreeterApiId) : NULL;
    CHECK(first && second && api && api2);
    if (api && api2) {
        /* Read while two engines are alive, so the third engine's attach has to raise it by
           exactly one, whatever was counted before. */
        int32_t before = api->attachCount();
        gyHandle third = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
        CHECK(third != NULL);
        /* One library behind every engine: the same table, one counter. */
        CHECK(api == api2);
        CHECK(api->attachCount() == before + 1);
        gyDestroyEngine(third);
    }
    gyDestroyEngine(first);
    gyDestroyEngine(second);
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

static void testServiceNames(void) {
    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    CHECK(engine != NULL);
    if (!engine) return;
    CHECK(sameText(gyTypeToServiceName(engine, kGreeterType), "_Good"));
    CHECK(sameText(gyTypeToServiceName(engine, kGreeterApiId), "_Good"));
    CHECK(sameText(gyTypeToServiceName(engine, GY_TYPEID_SharedObject), "Engine"));

    /* The lookup leaves the caller's record alone when it succeeds. */
    gySetError(engine, 5);
    CHECK(gyTypeToServiceName(engine, GY_TYPEID_Object) != NULL);
    CHECK(gyGetError(engine) == 5);

    CHECK(gyTypeToServiceName(engine, 0x3FFF) == NULL);
    CHECK(gyGetError(engine) == GY_ERROR_NoSuchType);
    CHECK(gyTypeToServiceName(NULL, GY_TYPEID_SharedObject) == NULL);
    /* With no engine to hold the code, it is read back through a null handle. */
    CHECK(gyGetError(NULL) == GY_ERROR_InvalidEngine);
    CHECK(gyDestroyEngine(engine));
    /* The handle is stale by now. The lookup has to recognise that and answer as it does for a
       null engine. */
    CHECK(gyTypeToServiceName(engine, GY_TYPEID_SharedObject) == NULL);
    CHECK(gyGetError(NULL) == GY_ERROR_InvalidEngine);
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

int main(void) {
    testComponentClassAndInterface();
    testEveryEngineIsAttached();
    testServiceNames();
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
