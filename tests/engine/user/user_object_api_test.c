/* Black-box test of user objects and UserObjectApi (169): linked only against the shared
 * engine library and using the public headers. Each engine loads the _Workers component,
 * which declares CounterApi, an interface whose descriptor carries an adapter table for user
 * objects. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "faulting_client.h"
#include "fixture_component.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_user_object.h"

/* Every check in the program adds to one of these two, and main derives the exit code from
   gFailed. */
static int gPassed, gFailed;

/* Counts and prints a failure without leaving the test, so the lines after a failed check still
   run. The condition is evaluated exactly once. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Has to come right after the call it judges, since a later engine call may set another code. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* For loops over a table: all rows share one source line, so the index is printed to tell them
   apart. */
#define CHECK_ROW(cond, row)                                                            \
    do {                                                                                \
        if (cond) {                                                                     \
            ++gPassed;                                                                  \
        } else {                                                                        \
            ++gFailed;                                                                  \
            fprintf(stderr, "%s:%d: check failed for row %d: %s\n", __FILE__, __LINE__, \
                    (int)(row), #cond);                                                 \
        }                                                                               \
    } while (0)

#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* The client's C++ code (throwing_client.cpp). */
void throwingRelease(gyHandle engine, gyHandle self);

/* ---- A counting client allocator ---- */

static long gLiveBlocks;

/* Relaxed order suffices for a plain total that orders no other memory. */
static void countAdd(long n) { __atomic_add_fetch(&gLiveBlocks, n, __ATOMIC_RELAXED); }
static long liveBlocks(void) { return __atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED); }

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
    /* Resizing an existing block leaves the count alone; only a call with null creates one. */
    if (p && !b) countAdd(1);
    return p;
}
static void countingFree(void *b) {
    /* A null pointer is ignored by free, so it must not lower the count either. */
    if (b) countAdd(-1);
    free(b);
}

static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

static gyHandle newEngine(void) { return gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting); }

/* The engine's own count of its live blocks. Unlike gLiveBlocks it can be compared while the
   engine is running and covers this engine alone, so a test can take it before and after a step
   and expect no difference. */
static uint32_t blocksOf(gyHandle e) {
    GyMemoryStatistics s;
    memset(&s, 0, sizeof s);
    gyGetTypeProperty(e, GY_TYPEID_EngineLevel, GY_ENGINE_PROPERTY_MemoryStatistics, &s, sizeof s);
    return s.liveBlocks;
}

/* ---- User objects ---- */

static const GyUserObjectApi *userApi(gyHandle e) {
    return (const GyUserObjectApi *)gyGetInterface(e, GY_TYPEID_UserObjectApi);
}

/* Makes the client form: a value of the client's choosing and a callback for the end of the
   object. The callback may be null, as the tests use it. */
static gyHandle newClient(gyHandle e, void *value, GyUserReleaseCallback release) {
    GyUserObjectClientArgs a;
    a.userValue = value;
    a.release = release;
    return gyCreateObjectEx(e, GY_TYPEID_UserObject, &a, sizeof a);
}

/* Makes the wrapper form, which names another object and the type id to report for it. Both forms
   go through the same type id and differ in the block's size. */
static gyHandle newWrapper(gyHandle e, int32_t reportedType, gyHandle object) {
    GyUserObjectWrapperArgs a;
    a.reportedType = reportedType;
    a.object = object;
    a.reserved = 0;
    return gyCreateObjectEx(e, GY_TYPEID_UserObject, &a, sizeof a);
}

/* What the release callback saw, and what it tried. */
typedef struct ReleaseLog {
    int calls;
    gyHandle engine, self;
    void *value;       /* getUserValue on the own handle */
    int32_t type;      /* gyGetType on the own handle */
    gyHandle acquired; /* gyAcquireObject on the own handle */
    uint32_t acquireCode;
    bool closedOwn; /* gyReleaseObject on the own handle */
    uint32_t closeCode;
} ReleaseLog;

/* Filled by recordingRelease and zeroed by the tests beforehand, so that calls counts from 0. */
static ReleaseLog gRelease;

/* Tries from inside the callback what a client might try with the own handle and stores the
   outcomes. Nothing is checked here; the tests compare the log after the releasing call has
   returned. */
static void recordingRelease(gyHandle engine, gyHandle self) {
    const GyUserObjectApi *api = userApi(engine);
    ++gRelease.calls;
    gRelease.engine = engine;
    gRelease.self = self;
    gRelease.value = api ? api->getUserValue(engine, self) : NULL;
    gRelease.type = gyGetType(engine, self);
    gRelease.acquired = gyAcquireObject(engine, self);
    /* Each code is stored directly after its call, before the next call can replace it. */
    gRelease.acquireCode = gyGetError(engine);
    gRelease.closedOwn = gyReleaseObject(engine, self);
    gRelease.closeCode = gyGetError(engine);
    /* None of this may show in the code of the call that destroyed the object. */
    gySetError(engine, GY_ERROR_NotFound);
    gySetError(NULL, GY_ERROR_NotFound);
}

static void testClientForm(void) {
    gyHandle e = newEngine();
    const GyUserObjectApi *api = userApi(e);
    gyHandle h, again;
    CHECK(api != NULL);
    if (!api) return;
    memset(&gRelease, 0, sizeof gRelease);

    /* The value is just a number in pointer form; the test compares it and does not read through
       it. */
    h = newClient(e, (void *)0x1234, recordingRelease);
    CHECK(h != NULL);
    CHECK(gyGetType(e, h) == GY_TYPEID_UserObject);
    CHECK(api->getUserValue(e, h) == (void *)0x1234);
    CHECK_CODE(e, 0);
    /* The exchange returns the value that was there before: 0x1234 comes out as 0x5678 goes in. */
    CHECK(api->exchangeUserValue(e, h, (void *)0x5678) == (void *)0x1234);
    CHECK(api->getUserValue(e, h) == (void *)0x5678);
    CHECK(api->exchangeUserValue(e, h, NULL) == (void *)0x5678);
    CHECK(api->getUserValue(e, h) == NULL);
    CHECK_CODE(e, 0); /* a null value is a value */
    /* This is the value that the callback must find later, after three exchanges. */
    api->exchangeUserValue(e, h, (void *)0xBEEF);
    CHECK(gyImplements(e, GY_TYPEID_UserObject, GY_TYPEID_UserObjectApi) == 1);

    /* The callback runs once, when the last handle goes. */
    again = gyAcquireObject(e, h);
    CHECK(again != NULL);
    CHECK(gyReleaseObject(e, h));
    /* A second handle is still open, so closing the first one must not run the callback. */
    CHECK(gRelease.calls == 0);
    CHECK(gyReleaseObject(e, again));
    /* The callback left NotFound behind on purpose; 0 here and on the next line shows that it did
       not reach the caller through the engine or through the null engine. */
    CHECK_CODE(e, 0);
    CHECK(gyGetError(NULL) == 0);
    CHECK(gRelease.calls == 1);
    CHECK(gRelease.engine == e);
    /* The callback gets a handle of its own, different from both handles the client held. */
    CHECK(gRelease.self != NULL && gRelease.self != h && gRelease.self != again);
    /* Inside the callback the own handle reads the object, but makes no new handle and is not
     * the client's to close. */
    CHECK(gRelease.value == (void *)0xBEEF);
    CHECK(gRelease.type == GY_TYPEID_UserObject);
    CHECK(gRelease.acquired == NULL && gRelease.acquireCode == GY_ERROR_LimitReached);
    CHECK(!gRelease.closedOwn && gRelease.closeCode == GY_ERROR_InvalidHandle);
    /* Afterwards the engine has closed it. */
    CHECK(gyGetType(e, gRelease.self) == -1);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);

    /* An object still open when the engine goes is released by the teardown. */
    memset(&gRelease, 0, sizeof gRelease);
    h = newClient(e, (void *)0x99, recordingRelease);
    CHECK(h != NULL);
    CHECK(gyDestroyEngine(e));
    /* The callback sets NotFound during the teardown as well, and this must not remain as the
       result of destroying the engine. */
    CHECK(gyGetError(NULL) == 0);
    CHECK(gRelease.calls == 1 && gRelease.engine == e);
    CHECK(liveBlocks() == 0);
}

static int gFaultingReleases;

static void nullRelease(gyHandle engine, gyHandle self) {
    (void)engine, (void)self;
    /* Counted before the fault, because nothing after the fault in this function is reached. */
    ++gFaultingReleases;
    (void)gyTestReadNull();
}
static void dividingRelease(gyHandle engine, gyHandle self) {
    (void)engine, (void)self;
    ++gFaultingReleases;
    (void)gyTestDivideByZero();
}
/* Counts first and then hands over to the C++ function, whose exception has to pass through this C
   frame to reach the engine. */
static void countedThrowingRelease(gyHandle engine, gyHandle self) {
    ++gFaultingReleases;
    throwingRelease(engine, self);
}

/* A release callback that throws or faults is stopped; the object goes all the same and the
 * releasing call succeeds. */
static void testFaultingRelease(void) {
    static const GyUserReleaseCallback faults[] = {countedThrowingRelease, nullRelease,
                                                   dividingRelease};
    gyHandle e = newEngine();
    gyHandle keep = newClient(e, NULL, NULL); /* the handle pool exists from here on */
    size_t i;
    /* Taken once keep exists, so blocks allocated for the first handle are already included and do
       not look like a leak in the first row. */
    uint32_t before = blocksOf(e);
    for (i = 0; i < COUNT(faults); ++i) {
        gyHandle h = newClient(e, (void *)i, faults[i]);
        /* Reset for each row, so that a count of 1 means this callback ran once and was not called
           again after its fault. */
        gFaultingReleases = 0;
        CHECK_ROW(h != NULL, i);
        CHECK_ROW(gyReleaseObject(e, h), i);
        CHECK_ROW(gyGetError(e) == 0, i);
        CHECK_ROW(gFaultingReleases == 1, i);
        /* Even when its callback is cut short, the object's memory goes back to the allocator. */
        CHECK_ROW(blocksOf(e) == before, i);
    }
    /* The engine still answers after three faults. The value is null by choice, and the code 0 on
       the next line tells it from a failure. */
    CHECK(userApi(e)->getUserValue(e, keep) == NULL);
    CHECK_CODE(e, 0);
    CHECK(gyReleaseObject(e, keep));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

static void testWrapperForm(void) {
    /* Both engines allocate through the same counter, so both must be destroyed before it can read
       zero. */
    gyHandle e = newEngine(), other = newEngine();
    gyHandle target, w, charset, foreign, fake;
    const GyCharsetApi *charsets =
        (const GyCharsetApi *)gyGetInterface(e, GY_INTERFACEID_CharsetApi);
    uint32_t before;
    memset(&gRelease, 0, sizeof gRelease);

    /* The wrapper reports the id it was given and keeps its object alive. */
    target = newClient(e, (void *)7, recordingRelease);
    w = newWrapper(e, 1001, target);
    CHECK(w != NULL);
    CHECK(gyGetType(e, w) == 1001);
    CHECK(gyReleaseObject(e, target));
    /* The client's only handle to the target is closed, but the wrapper still holds the object, so
       its callback has not run. */
    CHECK(gRelease.calls == 0);
    /* A wrapper has no user value. The null result is the same as for a stored null, and only the
       code NotImplemented tells them apart. */
    CHECK(userApi(e)->getUserValue(e, w) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyReleaseObject(e, w));
    /* Closing the wrapper drops the last hold on the target, whose callback runs within that call
       and still finds the value 7. */
    CHECK(gRelease.calls == 1 && gRelease.value == (void *)7);

    /* What an object is, for every check, is its class: a wrapper that reports the Charset
     * type is still no Charset. */
    charset = gyCreateObject(e, GY_TYPEID_Charset);
    /* Both the reported id and the wrapped object are a Charset, so if the checks below looked at
       either of them the wrapper would pass. */
    fake = newWrapper(e, GY_TYPEID_Charset, charset);
    CHECK(fake != NULL && gyGetType(e, fake) == GY_TYPEID_Charset);
    CHECK(!gySetTypeProperty(e, GY_TYPEID_EngineLevel, GY_ENGINE_PROPERTY_DefaultCharset, &fake,
                             sizeof fake));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(charsets->getReplacement(e, fake) == GY_CHARSET_API_FAILED);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    /* The same call on the real charset succeeds, so the refusal above is due to the wrapper. */
    CHECK(charsets->getReplacement(e, charset) == 0x1A);
    CHECK(gyReleaseObject(e, fake));
    CHECK(gyReleaseObject(e, charset));

    /* The object is named by a handle of the same engine. */
    foreign = gyCreateObject(other, GY_TYPEID_Charset);
    /* The foreign object lives in the other engine and does not show in this count. */
    before = blocksOf(e);
    CHECK(newWrapper(e, 1001, NULL) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(newWrapper(e, 1001, (gyHandle)&gRelease) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    /* A valid handle, but of the other engine; it gets the same code as null and as an address
       that is no handle at all. */
    CHECK(newWrapper(e, 1001, foreign) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(newWrapper(e, -1, e) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    charset = gyCreateObject(e, GY_TYPEID_Charset);
    CHECK(newWrapper(e, -1, charset) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    /* The limit itself is refused, so reported ids run from 0 to below it at most. */
    CHECK(newWrapper(e, GY_TYPE_ID_LIMIT, charset) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(gyReleaseObject(e, charset));
    /* None of the refused calls left a block behind; the charset had to be released first for the
       counts to agree. */
    CHECK(blocksOf(e) == before);

    /* Released through the engine that created it. */
    CHECK(gyReleaseObject(other, foreign));
    CHECK(gyDestroyEngine(other));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

/* The block's size picks the form; every other size is refused. */
static void testBlockSizes(void) {
    /* Includes the direct neighbours of the two valid sizes 16 and 24: 15, 17, 23 and 25. The
       largest value goes far beyond the 64-byte block, so it has to be refused by the number
       alone, before the bytes are read. */
    static const uint32_t sizes[] = {0, 1, 4, 8, 12, 15, 17, 23, 25, 32, 0xFFFFFFFFu};
    unsigned char block[64];
    gyHandle e = newEngine();
    gyHandle keep = newClient(e, NULL, NULL);
    gyHandle h;
    uint32_t before = blocksOf(e);
    size_t i;
    /* These sizes hold with 8-byte pointers: two pointers make 16. The list above relies on them,
       since it must contain neither valid size. */
    CHECK(sizeof(GyUserObjectClientArgs) == 16 && sizeof(GyUserObjectWrapperArgs) == 24);
    memset(block, 0, sizeof block);
    for (i = 0; i < COUNT(sizes); ++i) {
        CHECK_ROW(gyCreateObjectEx(e, GY_TYPEID_UserObject, block, sizes[i]) == NULL, i);
        CHECK_ROW(gyGetError(e) == GY_ERROR_InvalidInitArguments, i);
    }
    CHECK(gyCreateObject(e, GY_TYPEID_UserObject) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    /* The size is right but there is no block, which is refused with the same code as a wrong
       size. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_UserObject, NULL, sizeof(GyUserObjectClientArgs)) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(blocksOf(e) == before);

    /* The same zeroed bytes are accepted at the right size, so the loop's refusals were about the
       size and not the content. */
    h = gyCreateObjectEx(e, GY_TYPEID_UserObject, block, sizeof(GyUserObjectClientArgs));
    CHECK(h != NULL && gyGetType(e, h) == GY_TYPEID_UserObject);
    CHECK(gyReleaseObject(e, h));
    /* User objects are neither copied nor stored. */
    CHECK(gyCloneObject(e, keep) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyReleaseObject(e, keep));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

/* ---- Implementations of CounterApi given by the client ---- */

static gyHandle gCounterSelf;

static int32_t counterFromValue(gyHandle engine, gyHandle self) {
    /* Kept so that the test can try the own handle after the call has returned. */
    gCounterSelf = self;
    /* With the value 5 the result is 105. The pointer goes through intptr_t first, because a
       direct cast to a narrower integer draws a warning. */
    return 100 + (int32_t)(intptr_t)userApi(engine)->getUserValue(engine, self);
}
static int32_t counterMinusOne(gyHandle engine, gyHandle self) {
    (void)engine, (void)self;
    /* Distinct from -1, the answer when there is no implementation, so a test can see that this
       function was reached. */
    return -1000;
}
static const ClientCounter kFromValue = {counterFromValue};
static const ClientCounter kMinusOne = {counterMinusOne};

static void testAddImplementation(void) {
    /* Each row is one refused call with the code it must leave; ids that are no interface give
       NotAnInterface, and interfaces without an adapter table or a null implementation give
       InvalidArgument. */
    static const struct {
        int32_t id;
        const void *implementation;
        uint32_t code;
    } refused[] = {
        {0x3FFF, &kFromValue, GY_ERROR_NotAnInterface}, /* not registered */
        {-1, &kFromValue, GY_ERROR_NotAnInterface},
        {GY_TYPEID_UserObject, &kFromValue, GY_ERROR_NotAnInterface}, /* a class */
        {kWorkerType, &kFromValue, GY_ERROR_NotAnInterface},
        {GY_INTERFACEID_CharsetApi, &kFromValue, GY_ERROR_InvalidArgument}, /* no adapter table */
        {GY_TYPEID_UserObjectApi, &kFromValue, GY_ERROR_InvalidArgument},
        {kCounterApiId, NULL, GY_ERROR_InvalidArgument},
    };
    gyHandle e = newEngine();
    const GyUserObjectApi *api = userApi(e);
    const CounterApi *counter = (const CounterApi *)gyGetInterface(e, kCounterApiId);
    gyHandle h = newClient(e, (void *)5, NULL);
    gyHandle charset = gyCreateObject(e, GY_TYPEID_Charset);
    /* Wraps h, so an implementation added through w would show whether calls are passed on to the
       wrapped object. */
    gyHandle w = newWrapper(e, 1001, h);
    size_t i;
    CHECK(counter != NULL && h != NULL && w != NULL);
    if (!counter) return;

    CHECK(counter->next(e, h) == -1);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    for (i = 0; i < COUNT(refused); ++i) {
        CHECK_ROW(!api->addImplementation(e, h, refused[i].id, refused[i].implementation), i);
        CHECK_ROW(gyGetError(e) == refused[i].code, i);
    }
    /* After all the refused calls the object still has no implementation. */
    CHECK(counter->next(e, h) == -1);
    /* Only client-form user objects take implementations. */
    CHECK(!api->addImplementation(e, charset, kCounterApiId, &kFromValue));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    /* The wrapped object h could take this implementation, but the wrapper does not forward the
       call. */
    CHECK(!api->addImplementation(e, w, kCounterApiId, &kFromValue));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!api->addImplementation(e, (gyHandle)&gCounterSelf, kCounterApiId, &kFromValue));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->addImplementation(NULL, h, kCounterApiId, &kFromValue));
    CHECK(gyGetError(NULL) == GY_ERROR_InvalidEngine);

    /* The component's dispatcher reaches the client's function through the adapter. */
    CHECK(api->addImplementation(e, h, kCounterApiId, &kMinusOne));
    CHECK_CODE(e, 0);
    CHECK(counter->next(e, h) == -1000);
    CHECK(api->addImplementation(e, h, kCounterApiId, &kFromValue)); /* replaces */
    /* 100 plus the user value 5: the second implementation has taken the place of the one that
       gave -1000. */
    CHECK(counter->next(e, h) == 105);
    /* The object's interface, not the class's. */
    CHECK(gyImplements(e, GY_TYPEID_UserObject, kCounterApiId) == 0);

    /* The own handle the adapter passed names the object, and is not the client's to close. */
    CHECK(gCounterSelf != NULL && gCounterSelf != h);
    CHECK(!gyReleaseObject(e, gCounterSelf));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(api->getUserValue(e, gCounterSelf) == (void *)5);
    /* The refused release did no harm: the own handle still leads to the object and its
       implementation. */
    CHECK(counter->next(e, gCounterSelf) == 105);

    CHECK(gyReleaseObject(e, w));
    CHECK(gyReleaseObject(e, charset));
    /* The last hold on the object, since the wrapper was released above. The object has no release
       callback, so it ends without calling the client. */
    CHECK(gyReleaseObject(e, h));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

/* The tests run in turn and each makes its own engines. They share the counters and the logs,
   which a test clears before relying on them. */
int main(void) {
    testClientForm();
    testFaultingRelease();
    testWrapperForm();
    testBlockSizes();
    testAddImplementation();
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
