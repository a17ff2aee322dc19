/* Black-box test of the exported API: linked only against the shared engine library, using
 * the public headers. Test classes are registered into an engine the way a component would,
 * through the engine descriptor and the runtime's service tables. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_runtime.h"

/* Exercises the exported engine calls from outside and tallies the outcomes in two counters that
   main turns into the exit status. Test classes are static descriptors whose tables point to small
   callbacks; newTestEngine registers them through the registry service of a fresh engine, and the
   tests then create, read, clone and release objects by handle. Those engines take their memory
   from counting allocator functions, so destroying an engine must bring the live-block count back.
   The tests run one after another and share that count, so a block left over from one test also
   fails the zero checks of later ones. */
static int gPassed, gFailed;

/* A failed check is printed and counted but does not stop the test, so the lines after it still
   run. The condition is evaluated once, which lets a call with side effects stand inside it. The
   counters are plain ints, so the macro belongs on the main thread; errorThread keeps its own
   failure count instead. */
#define CHECK(cond)                                                                    \
    do {                                                                               \
        if (cond) {                                                                    \
            ++gPassed;                                                                 \
        } else {                                                                       \
            ++gFailed;                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);  \
        }                                                                              \
    } while (0)

/* A call failed with exactly this code in the engine's record. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* A check over row `row` of a table of cases. */
#define CHECK_ROW(cond, table, row)                                                          \
    do {                                                                                     \
        if (cond) {                                                                          \
            ++gPassed;                                                                       \
        } else {                                                                             \
            ++gFailed;                                                                       \
            fprintf(stderr, "%s:%d: check failed for %s[%d]: %s\n", __FILE__, __LINE__, table, \
                    (int)(row), #cond);                                                      \
        }                                                                                    \
    } while (0)

/* A refused property call: its arguments and the code it must leave. */
typedef struct RefusedProperty {
    /* Type 0 addresses the engine-level properties; object tables leave the field at 0 and their
       helpers do not read it. */
    int32_t type;        /* the type, for the type-property calls */
    gyHandle object;     /* the object, for the object-property calls */
    uint32_t property;
    /* NULL in rows that test the pointer check, and in setter rows, where a null value is the
       reset form. */
    void *value;
    /* Byte size passed with the value; some rows make it wrong on purpose, such as 8 for a
       four-byte property. */
    uint32_t size;
    uint32_t code;
} RefusedProperty;

/* Each row gives two checks: the call must return false, and the engine's record must then hold
   the row's code. The code is read straight after the call because the next engine call would
   replace it. The row index goes into the message, since the line number is the same for the whole
   table. */
static void checkRefusedTypeGets(gyHandle e, const RefusedProperty *cases, size_t n, const char *name) {
    size_t i;
    for (i = 0; i < n; ++i) {
        const RefusedProperty *c = &cases[i];
        CHECK_ROW(!gyGetTypeProperty(e, c->type, c->property, c->value, c->size), name, i);
        CHECK_ROW(gyGetError(e) == c->code, name, i);
    }
}
/* Rows run in order against one engine, so a setter that was accepted by mistake would also change
   the state that later rows and later checks see. */
static void checkRefusedTypeSets(gyHandle e, const RefusedProperty *cases, size_t n, const char *name) {
    size_t i;
    for (i = 0; i < n; ++i) {
        const RefusedProperty *c = &cases[i];
        CHECK_ROW(!gySetTypeProperty(e, c->type, c->property, c->value, c->size), name, i);
        CHECK_ROW(gyGetError(e) == c->code, name, i);
    }
}
/* Here the handle comes from the row, so a table can mix a handle that is not valid with live
   objects. */
static void checkRefusedGets(gyHandle e, const RefusedProperty *cases, size_t n, const char *name) {
    size_t i;
    for (i = 0; i < n; ++i) {
        const RefusedProperty *c = &cases[i];
        CHECK_ROW(!gyGetProperty(e, c->object, c->property, c->value, c->size), name, i);
        CHECK_ROW(gyGetError(e) == c->code, name, i);
    }
}
/* Takes the same row layout as the getters; the value pointer is passed on as input, so rows may
   share one local variable. */
static void checkRefusedSets(gyHandle e, const RefusedProperty *cases, size_t n, const char *name) {
    size_t i;
    for (i = 0; i < n; ++i) {
        const RefusedProperty *c = &cases[i];
        CHECK_ROW(!gySetProperty(e, c->object, c->property, c->value, c->size), name, i);
        CHECK_ROW(gyGetError(e) == c->code, name, i);
    }
}
/* Needs a real array: applied to a pointer, such as the cases parameter of the helpers above, it
   would divide the pointer's size instead of counting rows. That is why the helpers take n. */
#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* ---- A counting client allocator ---- */

static long gLiveBlocks;
/* Only grows, while gLiveBlocks also falls on free. An unchanged value therefore shows that no
   allocation was served by these functions, even one that was freed again at once. */
static long gAllocations;

/* Atomic because testErrorsPerThread has several threads calling into one engine, which may
   allocate at the same time. Relaxed order is enough, as the counts are not used to publish other
   memory. */
static void countAdd(long *counter, long n) { __atomic_add_fetch(counter, n, __ATOMIC_RELAXED); }
static long countGet(long *counter) { return __atomic_load_n(counter, __ATOMIC_RELAXED); }

/* Counts only after success, so a failed request leaves both counters as they were. */
static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    if (p) countAdd(&gLiveBlocks, 1), countAdd(&gAllocations, 1);
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = malloc(s);
    if (p) countAdd(&gLiveBlocks, 1), countAdd(&gAllocations, 1);
    return p;
}
/* A null block makes this a fresh allocation, so the live count rises; resizing an existing block
   leaves that count alone, even if the block moves. Both cases count as an allocation. On failure
   the old block stays valid and stays counted. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) countAdd(&gLiveBlocks, 1);
    if (p) countAdd(&gAllocations, 1);
    return p;
}
/* Freeing NULL does nothing in C, so it must not lower the count either. */
static void countingFree(void *b) {
    if (b) countAdd(&gLiveBlocks, -1);
    free(b);
}

/* The positional order is version, calloc, free, malloc, realloc, so free comes before malloc.
   testMemoryArgument copies this record and spoils one field at a time. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION, countingCalloc,
                                            countingFree, countingMalloc, countingRealloc, NULL};

/* ---- Test classes, registered into an engine through the component ABI ---- */

enum {
    /* Type ids must fit in 16 bits, because the property ids below carry them in their upper half.
       The tests use 0x3FFF as an id that is not registered, so a new class must not take it. */
    kCounterType = 0x3000,     /* concrete SharedObject subclass: init, copy, init with args */
    kCounterApiId = 0x3001,    /* public interface with a function table */
    kBareApiId = 0x3002,       /* public interface without one */
    kAbstractType = 0x3003,    /* abstract class */
    kArgsOnlyType = 0x3004,    /* concrete, only an initialiser with arguments, no copy */
    kPlainType = 0x3005,       /* concrete, derives from Object but not SharedObject */
    kSubCounterType = 0x3006   /* derives from Counter */
};
/* The type id goes in the upper 16 bits and the property's number in the lower: 0x3000 and 1 give
   0x30000001. The cast keeps the shift unsigned. */
#define COUNTER_VALUE ((uint32_t)kCounterType << 16 | 1u)   /* int32, settable */
#define COUNTER_DOUBLED ((uint32_t)kCounterType << 16 | 2u) /* int32, read-only */
/* Reads and writes the same field as COUNTER_VALUE; only the last member of its property record
   differs. */
#define COUNTER_LOCKED ((uint32_t)kCounterType << 16 | 3u)  /* int32, refused while strongly held */

/* The base must stay the first member: the callbacks receive a void pointer to the object and cast
   it to Counter, while the base initialiser gets that same address. */
typedef struct Counter {
    GySharedObject base;
    int32_t value;
} Counter;

/* The function table a client gets for kCounterApiId. Its function takes handles rather than
   object pointers, so it can be called from outside the engine. */
typedef struct CounterApi {
    int32_t (*getValue)(gyHandle engine, gyHandle counter);
} CounterApi;

/* The service array is untyped, so the slot index and the type in the cast must belong together;
   the compiler cannot catch a mismatch. */
static const GyTypeRegistryApi *registryOf(GyRuntimeContext *ctx) {
    return (const GyTypeRegistryApi *)ctx->services[GY_SLOT_TypeRegistry];
}
/* Used by counterInitWithArgs to record an error code from inside a callback. */
static const GyContextServices *servicesOf(GyRuntimeContext *ctx) {
    return (const GyContextServices *)ctx->services[GY_SLOT_ContextServices];
}
/* Finds the base class by id at run time, through the context, so the test needs nothing from the
   library beyond its exported symbols. */
static const GyObjectVtable *baseVtable(GyRuntimeContext *ctx) {
    return (const GyObjectVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPEID_SharedObject);
}
/* Each initialiser of a class derived from SharedObject calls this before it touches its own
   field, and gives up at once if it returns false. */
static bool baseInit(GyRuntimeContext *ctx, void *object) {
    return registryOf(ctx)->lifecycleOf(ctx, GY_TYPEID_SharedObject)->init(ctx, object);
}

/* The vtable callback receives only a context, so each class needs its own function with its id
   fixed inside. The type is looked up in the context passed in and not cached, which lets the same
   static vtable serve several engines. */
static GyType *counterType(GyRuntimeContext *ctx) { return registryOf(ctx)->getType(ctx, kCounterType); }
static GyType *argsOnlyType(GyRuntimeContext *ctx) { return registryOf(ctx)->getType(ctx, kArgsOnlyType); }
static GyType *plainType(GyRuntimeContext *ctx) { return registryOf(ctx)->getType(ctx, kPlainType); }
static GyType *subCounterType(GyRuntimeContext *ctx) { return registryOf(ctx)->getType(ctx, kSubCounterType); }

/* Counter's own field is a plain integer with nothing to free, so the base's destroy is enough. A
   class that adds an owned resource must release it before that call and can no longer share this
   function. */
static void counterDestroy(GyRuntimeContext *ctx, void *object) { baseVtable(ctx)->destroy(ctx, object); }
/* Pairs with plainInit, which sets nothing up, so there is nothing to undo. */
static void plainDestroy(GyRuntimeContext *ctx, void *object) { (void)ctx, (void)object; }
/* Also serves the other test classes, as they all use the Counter layout. A class with more fields
   needs its own size function. */
static uint32_t counterSize(GyRuntimeContext *ctx) { (void)ctx; return sizeof(Counter); }

/* The base part is set up first; if that fails, the object's value is not written and false is
   passed up. */
static bool counterInit(GyRuntimeContext *ctx, void *object) {
    if (!baseInit(ctx, object)) return false;
    ((Counter *)object)->value = 0;
    return true;
}
/* Gives the copy a freshly initialised base and takes only the value from the source. Copying the
   whole struct would also duplicate the source's base part, which belongs to that one object. */
static bool counterCopy(GyRuntimeContext *ctx, void *object, const void *source) {
    if (!baseInit(ctx, object)) return false;
    ((Counter *)object)->value = ((const Counter *)source)->value;
    return true;
}
/* Expects a block holding exactly one int32_t. Serves both Counter, which can also be made without
   arguments, and the args-only class, which cannot. */
static bool counterInitWithArgs(GyRuntimeContext *ctx, void *object, const void *args,
                                uint32_t size) {
    /* A pointer with size 3 and a null pointer with size 4 both end here. The test comes before
       baseInit, so a refused block leaves no initialised base part behind. */
    if (size != sizeof(int32_t) || !args) {
        /* Returning false does not say why; this sets the code that testCreate expects to read
           back. */
        servicesOf(ctx)->setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!baseInit(ctx, object)) return false;
    /* Copied bytewise because the caller's block is an untyped pointer that need not be aligned
       for an int32_t. */
    memcpy(&((Counter *)object)->value, args, sizeof(int32_t));
    return true;
}
/* Does not call baseInit, since this class derives from Object and has no SharedObject part to set
   up. */
static bool plainInit(GyRuntimeContext *ctx, void *object) { (void)ctx, (void)object; return true; }

/* Writes four bytes without looking at the size the caller gave; the property record states 4, and
   calls with another size must be refused before they get here. The target is the object that
   counterFindProperty stored. */
static bool getValue(GyRuntimeContext *ctx, void *target, void *value) {
    (void)ctx;
    memcpy(value, &((Counter *)target)->value, sizeof(int32_t));
    return true;
}
static bool setValue(GyRuntimeContext *ctx, void *target, const void *value) {
    (void)ctx;
    /* A null value means reset, so the property goes back to 0, the same value counterInit gives
       it. */
    if (value)
        memcpy(&((Counter *)target)->value, value, sizeof(int32_t));
    else
        ((Counter *)target)->value = 0;
    return true;
}
/* Derived on each read and not stored, so it follows the value: 4 reads as 8, and after a set to
   21 it reads as 42. */
static bool getDoubled(GyRuntimeContext *ctx, void *target, void *value) {
    int32_t v = ((Counter *)target)->value * 2;
    (void)ctx;
    /* The result needs a local variable first, because the output pointer is untyped and is filled
       bytewise. */
    memcpy(value, &v, sizeof v);
    return true;
}
/* Each record holds the id, the size in bytes, the getter, the setter and a flag. A null setter
   makes the property read-only. The 0 in the last record is what sets COUNTER_LOCKED apart from
   COUNTER_VALUE, whose callbacks it shares. */
static const GyPropertyRecord kCounterProperties[] = {
    {COUNTER_VALUE, 4, getValue, setValue, 1},
    {COUNTER_DOUBLED, 4, getDoubled, NULL, 1},
    {COUNTER_LOCKED, 4, getValue, setValue, 0},
};
/* Hands back a pointer into the static table, which stays valid for the whole run, and the object
   itself as the target for the getter or setter. */
static bool counterFindProperty(GyRuntimeContext *ctx, void *object, uint32_t id,
                                const GyPropertyRecord **record, void **target) {
    size_t i;
    (void)ctx;
    for (i = 0; i < sizeof kCounterProperties / sizeof kCounterProperties[0]; ++i) {
        if (kCounterProperties[i].id == id) {
            *record = &kCounterProperties[i];
            *target = object;
            return true;
        }
    }
    /* An unknown id, such as 0x7FFF0001, leaves both outputs unwritten; the public calls are
       expected to report it as GY_ERROR_NoSuchProperty. */
    return false;
}

/* Goes through the public property call, because the argument is a handle and not a Counter
   pointer. It returns -1 on failure, so a counter that really holds -1 cannot be told apart from
   an error. */
static int32_t apiGetValue(gyHandle engine, gyHandle counter) {
    int32_t v = -1;
    return gyGetProperty(engine, counter, COUNTER_VALUE, &v, sizeof v) ? v : -1;
}
static const CounterApi kCounterApi = {apiGetValue};
/* Answers for one interface id and returns NULL for others, which is why gyImplements must give 1
   for kCounterApiId and 0 for kBareApiId. */
static const void *counterQuery(GyRuntimeContext *ctx, int32_t interfaceId) {
    (void)ctx;
    return interfaceId == kCounterApiId ? &kCounterApi : NULL;
}

static const GyObjectVtable kCounterVtable = {counterDestroy, counterType};
/* Positional: plain initialiser, copy, initialiser with arguments. The other classes put NULL in a
   slot to leave that operation out. */
static const GyClassLifecycle kCounterLife = {counterInit, counterCopy, counterInitWithArgs};
/* Ties the class together: size function, vtable, lifecycle, interface query and property lookup,
   in that order. */
static const GyClassInfo kCounterInfo = {counterSize, &kCounterVtable, &kCounterLife,
                                         {counterQuery}, counterFindProperty, NULL};
/* After the category come the class's own id and its base's id, here SharedObject. The info
   pointer leads to the callbacks above. */
static const GyTypeDescriptorLong kCounterDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kCounterType, GY_TYPEID_SharedObject, -1, &kCounterInfo, NULL,
     NULL, GY_VERSION(1, 0, 0), NULL}};

/* Differs from Counter's vtable only in the type callback. Reusing Counter's would make a subclass
   object report the wrong type. */
static const GyObjectVtable kSubCounterVtable = {counterDestroy, subCounterType};
/* Leaves out the interface query and the property lookup on purpose: testTypeApi expects the
   subclass to implement kCounterApiId through its base alone. */
static const GyClassInfo kSubCounterInfo = {counterSize, &kSubCounterVtable, &kCounterLife,
                                            {NULL}, NULL, NULL};
/* Names kCounterType as its base, which gives the tests a chain from SubCounter over Counter and
   SharedObject to Object. */
static const GyTypeDescriptorLong kSubCounterDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kSubCounterType, kCounterType, -1, &kSubCounterInfo, NULL, NULL,
     GY_VERSION(1, 0, 0), NULL}};

static const GyObjectVtable kArgsOnlyVtable = {counterDestroy, argsOnlyType};
/* The two null slots drive two refusals: plain creation must give GY_ERROR_InvalidInitArguments,
   and cloning must give GY_ERROR_NotImplemented. */
static const GyClassLifecycle kArgsOnlyLife = {NULL, NULL, counterInitWithArgs};
/* Reuses Counter's property lookup, so objects of this class answer to the COUNTER_ ids although
   their type id is different. testCreate relies on this when it reads the value back. */
static const GyClassInfo kArgsOnlyInfo = {counterSize, &kArgsOnlyVtable, &kArgsOnlyLife,
                                          {NULL}, counterFindProperty, NULL};
static const GyTypeDescriptorLong kArgsOnlyDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kArgsOnlyType, GY_TYPEID_SharedObject, -1, &kArgsOnlyInfo, NULL,
     NULL, GY_VERSION(1, 0, 0), NULL}};

/* Has a complete lifecycle, so when creation is refused the reason is the abstract category and
   not a missing initialiser. */
static const GyClassInfo kAbstractInfo = {counterSize, &kCounterVtable, &kCounterLife, {NULL},
                                          NULL, NULL};
static const GyTypeDescriptorLong kAbstractDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_AbstractClass, kAbstractType, GY_TYPEID_SharedObject, -1, &kAbstractInfo, NULL,
     NULL, GY_VERSION(1, 0, 0), NULL}};

static const GyObjectVtable kPlainVtable = {plainDestroy, plainType};
/* Has a working plain initialiser, so the refusal expected for this class comes from its not being
   a SharedObject. With an argument block the expected code is GY_ERROR_InvalidInitArguments
   instead, as the last slot is empty. */
static const GyClassLifecycle kPlainLife = {plainInit, NULL, NULL};
static const GyClassInfo kPlainInfo = {counterSize, &kPlainVtable, &kPlainLife, {NULL}, NULL,
                                       NULL};
/* The base is Object directly, which makes this the one registered class that is not compatible
   with SharedObject. */
static const GyTypeDescriptorLong kPlainDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kPlainType, GY_TYPEID_Object, -1, &kPlainInfo, NULL, NULL,
     GY_VERSION(1, 0, 0), NULL}};

/* For an interface the info pointer is the function table itself rather than a class info record,
   and the base id is -1. */
static const GyTypeDescriptorLong kCounterApiDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_PublicInterface, kCounterApiId, -1, -1, &kCounterApi, NULL, NULL,
     GY_VERSION(1, 0, 0), NULL}};
/* A registered interface with a null table: gyGetInterface must report GY_ERROR_NotImplemented
   here, but GY_ERROR_NotAnInterface for an id that is unknown. */
static const GyTypeDescriptorLong kBareApiDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_PublicInterface, kBareApiId, -1, -1, NULL, NULL, NULL, GY_VERSION(1, 0, 0),
     NULL}};

/* Stops at the first descriptor that is refused and does not take back the earlier ones;
   newTestEngine destroys the whole engine in that case. */
static bool registerTestTypes(gyHandle engine) {
    /* Counter stands before SubCounter, so the base is registered by the time the class derived
       from it is. Keep that order when adding classes. */
    const void *all[] = {&kCounterDescriptor, &kSubCounterDescriptor, &kArgsOnlyDescriptor,
                         &kAbstractDescriptor, &kPlainDescriptor, &kCounterApiDescriptor,
                         &kBareApiDescriptor};
    size_t i;
    /* Turns the client's handle into the context that the service tables need; a null result means
       the engine could not be entered. */
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(engine, false);
    if (!ctx) return false;
    for (i = 0; i < sizeof all / sizeof all[0]; ++i)
        if (!registryOf(ctx)->registerType(ctx, all[i])) return false;
    return true;
}

/* The caller owns the engine and must destroy it. NULL means that creation or registration failed;
   in the second case the half-prepared engine is destroyed first, so its blocks do not upset the
   live count. */
static gyHandle newTestEngine(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    if (e && !registerTestTypes(e)) {
        gyDestroyEngine(e);
        e = NULL;
    }
    return e;
}

/* Passes the address of its own parameter as the argument block, so the block is valid only during
   the call. counterInitWithArgs copies the number out at once. */
static gyHandle newCounter(gyHandle engine, int32_t value) {
    return gyCreateObjectEx(engine, kCounterType, &value, sizeof value);
}

/* ---- Engine life ---- */

static void testDescriptor(void) {
    CHECK(GlyphoraEngine != NULL);
    CHECK(GlyphoraEngine->magic == GY_ENGINE_DESCRIPTOR_MAGIC);
    CHECK(strcmp(GlyphoraEngine->name, "Engine") == 0);
    /* The same number is expected in testVersions, testEngineHandles and testTypeProperties, so
       these places have to change together. */
    CHECK(GlyphoraEngine->version == 0x06040001u);
    CHECK(GlyphoraEngine->compatibleVersion == 0x06040001u);
    CHECK(sizeof(gyHandle) == sizeof(void *));
    /* The size argument of a property call must match exactly, so a change to this struct's size
       would break clients that are already built. */
    CHECK(sizeof(GyMemoryStatistics) == 16);
    /* The field must lie one pointer into the record: 8 bytes on a 64-bit build, 4 on a 32-bit
       one. */
    CHECK(offsetof(GyEngineParameters, memory) == sizeof(void *));
}

static void testVersions(void) {
    static const uint32_t accepted[] = {0x06000000u, 0x06010000u, 0x06020000u,
                                        0x06030000u, 0x06040000u, 0x06040001u};
    /* Covers values below the lowest accepted version and above the highest, and also 0x06000001,
       which lies between two accepted ones. A simple range check would therefore fail here. */
    static const uint32_t refused[] = {0u, 0x05FFFFFFu, 0x06040002u, 0x06050000u, 0x07000000u,
                                       0x06000001u};
    size_t i;
    for (i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
        /* Taken anew in each pass, so a leak is reported for the version that caused it. */
        long before = countGet(&gLiveBlocks);
        gyHandle e = gyCreateEngine(accepted[i], NULL, &kCounting);
        gyHandle a, b;
        CHECK(e != NULL);
        /* The null handle reads the root record, which a successful creation must leave at 0. */
        CHECK_CODE(NULL, 0);
        CHECK(registerTestTypes(e));
        a = newCounter(e, 1);
        b = newCounter(e, 2);
        CHECK(a && b);
        CHECK(gyReleaseObject(e, a));
        /* b stays open: destruction closes it */
        CHECK(countGet(&gLiveBlocks) > before);
        CHECK(gyDestroyEngine(e));
        CHECK(countGet(&gLiveBlocks) == before);
    }
    for (i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        CHECK(gyCreateEngine(refused[i], NULL, &kCounting) == NULL);
        /* No engine exists after a refusal, so the code can only be read through the null handle. */
        CHECK_CODE(NULL, GY_ERROR_UnsupportedVersion);
    }
}

/* The third argument of gyCreateEngine may be a function record or a parameter record that points
   to one; both forms are tried with broken and with good contents. */
static void testMemoryArgument(void) {
    GyMemoryFunctions bad = kCounting;
    GyEngineParameters params;
    gyHandle e;
    long before = countGet(&gLiveBlocks), allocations = countGet(&gAllocations);

    bad.version = 2;
    CHECK(gyCreateEngine(GY_INTERFACE_VERSION, NULL, &bad) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidOption);
    /* The good record is restored before each new fault, so each refusal has a single cause. */
    bad = kCounting;
    bad.realloc_fn = NULL;
    CHECK(gyCreateEngine(GY_INTERFACE_VERSION, NULL, &bad) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidOption);
    bad = kCounting;
    bad.calloc_fn = NULL;
    /* The magic marks the argument as a parameter record, since a bare function record can be
       passed in the same place. */
    params.magic = GY_ENGINE_PARAMETERS_MAGIC;
    params.memory = &bad;
    CHECK(gyCreateEngine(GY_INTERFACE_VERSION, NULL, &params) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidOption);
    /* The three refusals must come before any memory is taken through the functions that were
       supplied. */
    CHECK(countGet(&gAllocations) == allocations);

    /* The version is checked before the record. */
    CHECK(gyCreateEngine(0x06040002u, NULL, &bad) == NULL);
    /* The record still lacks its calloc function, so two faults are present and the code shows
       which one is tested first. */
    CHECK_CODE(NULL, GY_ERROR_UnsupportedVersion);

    /* A parameter record naming our functions allocates through them. */
    params.memory = &kCounting;
    e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &params);
    CHECK(e != NULL);
    CHECK(countGet(&gAllocations) > allocations);
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == before);

    /* A parameter record without functions, and no argument at all: the C runtime's. */
    params.memory = NULL;
    /* A new baseline is needed, because the engine just destroyed raised the total and that
       counter does not fall again. */
    allocations = countGet(&gAllocations);
    e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &params);
    CHECK(e != NULL);
    CHECK(gyDestroyEngine(e));
    /* The second argument is not null here, and creation must still succeed without using the
       counting functions. */
    e = gyCreateEngine(GY_INTERFACE_VERSION, (void *)&params, NULL);
    CHECK(e != NULL);
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gAllocations) == allocations);
}

static void testEngineHandles(void) {
    int local = 0;
    gyHandle garbage[3];
    gyHandle e = newTestEngine(), object;
    size_t i;
    uint32_t version = 0;

    CHECK(e != NULL);
    object = newCounter(e, 7);
    CHECK(object != NULL);
    garbage[0] = (gyHandle)(uintptr_t)0xDEADBEEFu;
    /* Points to readable memory that is no engine, whereas the value before it need not be mapped
       at all. Both must be refused without a crash. */
    garbage[1] = (gyHandle)&local;
    garbage[2] = object; /* an object handle is no engine handle */

    /* Handle 0: only the errors and the engine-level type properties. */
    CHECK(gyCreateObject(NULL, kCounterType) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(gyGetInterface(NULL, kCounterApiId) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    /* A null engine handle is accepted with type 0 only; asking for a real type's property through
       it is an error. */
    CHECK(gyGetTypeProperty(NULL, GY_TYPEID_SharedObject, 0, &version, 4) == false);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(gyDestroyEngine(NULL) == false);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(gyGetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_EngineVersion, &version, 4));
    CHECK(version == 0x06040001u);
    /* Also shows that a successful call clears the GY_ERROR_InvalidEngine left by the calls before
       it. */
    CHECK_CODE(NULL, 0);

    for (i = 0; i < 3; ++i) {
        CHECK(gyGetType(garbage[i], object) == -1);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(gyGetError(garbage[i]) == GY_ERROR_InvalidEngine);
        /* The 5 must not be stored anywhere: the root record is expected to hold the code for the
           bad handle instead. */
        gySetError(garbage[i], 5);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(gyGetTypeProperty(garbage[i], 0, 2, &version, 4) == false);
        CHECK(gyDestroyEngine(garbage[i]) == false);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    }
    /* The engine itself was not touched by any of that. */
    CHECK(gyGetType(e, object) == kCounterType);
    CHECK_CODE(e, 0);

    CHECK(gyDestroyEngine(e));
    /* The handle now names a destroyed engine, and using it or destroying it again must be
       reported rather than followed. */
    CHECK(gyGetType(e, object) == -1);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(gyDestroyEngine(e) == false);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
}

static void testTwoEngines(void) {
    gyHandle e1 = newTestEngine(), e2 = newTestEngine();
    gyHandle a, b;
    int32_t v = 0;
    CHECK(e1 && e2 && e1 != e2);
    a = newCounter(e1, 1);
    b = newCounter(e2, 2);
    CHECK(a && b);
    /* A handle is valid only in the engine that made it. The error goes to the engine that was
       called, so e2 has a code while e1 stays at 0. */
    CHECK(gyGetType(e2, a) == -1);
    CHECK_CODE(e2, GY_ERROR_InvalidHandle);
    CHECK_CODE(e1, 0);
    CHECK(gyReleaseObject(e1, b) == false);
    CHECK_CODE(e1, GY_ERROR_InvalidHandle);
    /* One of the two handles is foreign, so the answer is the error value -1 and not 0 for
       "different". */
    CHECK(gyIsSame(e1, a, b) == -1);
    gySetError(e1, 77);
    CHECK_CODE(e1, 77);
    /* This is still the code from the gyGetType call above, as nothing has cleared e2's record
       since then. */
    CHECK_CODE(e2, GY_ERROR_InvalidHandle);
    CHECK_CODE(NULL, 0);
    CHECK(gyDestroyEngine(e1));
    /* The other engine and its object are unaffected. */
    CHECK(gyGetProperty(e2, b, COUNTER_VALUE, &v, sizeof v) && v == 2);
    CHECK(gyDestroyEngine(e2));
    /* Compares with zero and not with a starting value, so it also depends on earlier tests having
       returned their blocks. */
    CHECK(countGet(&gLiveBlocks) == 0);
}

/* ---- Errors per thread ---- */

typedef struct ThreadArgs {
    gyHandle engine;
    /* Each thread gets its own counter object, so the threads share the engine but not the object
       they read. */
    gyHandle object;
    uint32_t code;
    /* Written by one thread alone and read after that thread is joined, so it needs no lock. */
    int failures;
} ThreadArgs;

static void errorThread(GyRuntimeContext *ctx, void *argument) {
    ThreadArgs *t = (ThreadArgs *)argument;
    int i;
    int32_t v;
    (void)ctx;
    if (gyGetError(t->engine) != 0) ++t->failures; /* a new thread starts clean */
    /* Many rounds make the threads overlap. Each one sets a different code, 100 to 105, so a code
       leaking from another thread would show up as a mismatch. */
    for (i = 0; i < 2000; ++i) {
        gySetError(t->engine, t->code);
        if (gyGetError(t->engine) != t->code) ++t->failures;
        /* A failing call must replace the client's code with its own, and the successful read
           after it must bring the record back to 0. */
        if (gyGetProperty(t->engine, t->object, 0x7FFF0001u, &v, sizeof v)) ++t->failures;
        if (gyGetError(t->engine) != GY_ERROR_NoSuchProperty) ++t->failures;
        if (gyGetProperty(t->engine, t->object, COUNTER_VALUE, &v, sizeof v) == false) ++t->failures;
        if (gyGetError(t->engine) != 0) ++t->failures;
        /* Puts the thread's code back, so that the check after the loop has something to find. */
        gySetError(t->engine, t->code);
    }
    if (gyGetError(t->engine) != t->code) ++t->failures;
}

static void testErrorsPerThread(void) {
    enum { kThreads = 6 };
    gyHandle e = newTestEngine();
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(e, false);
    const GyThreadServiceApi *threads =
        (const GyThreadServiceApi *)ctx->services[GY_SLOT_ThreadService];
    /* The size of a thread record is known only at run time, so the records share one block and
       are addressed by a byte offset, i times recordSize. */
    size_t recordSize = threads->threadRecordSize();
    unsigned char *records = (unsigned char *)calloc(kThreads, recordSize);
    ThreadArgs args[kThreads];
    int i;
    CHECK(records != NULL);
    /* Done before the code 5 is set below, because a successful creation clears the calling
       thread's record. */
    for (i = 0; i < kThreads; ++i) args[i].object = newCounter(e, i);
    gySetError(e, 5);
    for (i = 0; i < kThreads; ++i) {
        args[i].engine = e;
        args[i].code = 100u + (uint32_t)i;
        args[i].failures = 0;
        /* The arguments live on this function's stack, so it must not return before each thread
           has been joined. */
        CHECK(threads->createThread(ctx, records + i * recordSize, errorThread, &args[i]));
    }
    for (i = 0; i < kThreads; ++i) {
        CHECK(threads->joinThread(records + i * recordSize));
        threads->closeThread(records + i * recordSize);
        /* Read after the join, which guarantees that the thread has finished writing its count. */
        CHECK(args[i].failures == 0);
    }
    CHECK_CODE(e, 5); /* this thread's code survived the others */
    CHECK(gyGetError(NULL) == 0);
    /* The thread records lie inside this block, so it is freed only after each of them has been
       closed. */
    free(records);
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

/* ---- Types and interfaces ---- */

static void testTypeApi(void) {
    gyHandle e = newTestEngine(), counter;
    const CounterApi *api;

    /* A registered class and an id that is unknown must give the same code here. */
    CHECK(gyGetInterface(e, kCounterType) == NULL);
    CHECK_CODE(e, GY_ERROR_NotAnInterface);
    CHECK(gyGetInterface(e, 0x3FFF) == NULL);
    CHECK_CODE(e, GY_ERROR_NotAnInterface);
    CHECK(gyGetInterface(e, -1) == NULL);
    CHECK_CODE(e, GY_ERROR_NotAnInterface);
    CHECK(gyGetInterface(e, kBareApiId) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    api = (const CounterApi *)gyGetInterface(e, kCounterApiId);
    CHECK(api != NULL);
    CHECK_CODE(e, 0);
    counter = newCounter(e, 41);
    CHECK(api && api->getValue(e, counter) == 41);

    /* The result has three values: 1 for yes, 0 for no and -1 for an error, so it must not be used
       as a plain truth value. */
    CHECK(gyImplements(e, 0x3FFF, kCounterApiId) == -1);
    CHECK_CODE(e, GY_ERROR_NoSuchType);
    CHECK(gyImplements(e, kCounterType, kCounterType) == -1);
    CHECK_CODE(e, GY_ERROR_NotAnInterface);
    CHECK(gyImplements(e, kCounterType, kCounterApiId) == 1);
    CHECK(gyImplements(e, kSubCounterType, kCounterApiId) == 1); /* declared by the base */
    CHECK(gyImplements(e, kArgsOnlyType, kCounterApiId) == 0);
    CHECK(gyImplements(e, kCounterType, kBareApiId) == 0);
    /* A plain "no" counts as success and leaves no code. */
    CHECK_CODE(e, 0);

    CHECK(gyIsCompatible(e, 0x3FFF, GY_TYPEID_SharedObject) == -1);
    CHECK_CODE(e, GY_ERROR_NoSuchType);
    CHECK(gyIsCompatible(e, kCounterType, 0x3FFF) == -1);
    CHECK_CODE(e, GY_ERROR_NoSuchType);
    /* Compatibility has to follow the whole chain of bases, not just the direct one. */
    CHECK(gyIsCompatible(e, kSubCounterType, GY_TYPEID_Object) == 1);
    CHECK(gyIsCompatible(e, kCounterType, kCounterType) == 1);
    /* The order of the arguments matters: a base is not compatible with a class derived from it. */
    CHECK(gyIsCompatible(e, GY_TYPEID_SharedObject, kCounterType) == 0);
    CHECK(gyIsCompatible(e, kPlainType, GY_TYPEID_SharedObject) == 0);
    /* The Engine type lives only in the root context. */
    CHECK(gyIsCompatible(e, GY_TYPEID_Engine, GY_TYPEID_SharedObject) == -1);
    CHECK_CODE(e, GY_ERROR_NoSuchType);

    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

static void testTypeProperties(void) {
    gyHandle e = newTestEngine();
    uint32_t v = 0, big[2];
    GyMemoryStatistics before, after;
    /* Starts as 1, which is no valid handle, so the release further down succeeds only if the
       property call really stored one. */
    gyHandle charset = (gyHandle)(uintptr_t)1, counter;

    /* Check order of a type's own properties: type, property, pointer, size. Then the
     * engine-level properties (type 0) through an engine handle. */
    const RefusedProperty refusedGets[] = {
        {0x3FFF, NULL, 0, NULL, 3, GY_ERROR_NoSuchType},
        {GY_TYPEID_SharedObject, NULL, 9, NULL, 3, GY_ERROR_NoSuchProperty},
        {kCounterApiId, NULL, 0, &v, 4, GY_ERROR_NoSuchProperty},
        {GY_TYPEID_SharedObject, NULL, 0, NULL, 3, GY_ERROR_InvalidPointer},
        {GY_TYPEID_SharedObject, NULL, 0, big, 8, GY_ERROR_InvalidValueSize},
        {0, NULL, GY_ENGINE_PROPERTY_LiveObjectLimit, &v, 4, GY_ERROR_NoSuchProperty},
        {0, NULL, GY_ENGINE_PROPERTY_LiveObjectCount, &v, 4, GY_ERROR_NoSuchProperty},
        {0, NULL, 6, &v, 4, GY_ERROR_NoSuchProperty},
        {0, NULL, GY_ENGINE_PROPERTY_EngineVersion, NULL, 4, GY_ERROR_InvalidPointer},
        {0, NULL, GY_ENGINE_PROPERTY_EngineVersion, big, 8, GY_ERROR_InvalidValueSize},
        {0, NULL, GY_ENGINE_PROPERTY_MemoryStatistics, &before, 8, GY_ERROR_InvalidValueSize},
        {0, NULL, GY_ENGINE_PROPERTY_DefaultCharset, &v, 4, GY_ERROR_InvalidValueSize},
    };
    /* A null value is legal for a setter, as it means reset, so a null with size 3 is a size error
       and not a pointer error. A row whose only fault is the type or the property shows that a
       reset does not skip those tests. */
    const RefusedProperty refusedSets[] = {
        {0x3FFF, NULL, 0, NULL, 0, GY_ERROR_NoSuchType},
        {GY_TYPEID_SharedObject, NULL, 9, NULL, 0, GY_ERROR_NoSuchProperty},
        {GY_TYPEID_SharedObject, NULL, 1, &v, 4, GY_ERROR_ReadOnlyProperty},
        {GY_TYPEID_SharedObject, NULL, 0, NULL, 3, GY_ERROR_InvalidValueSize},
        {GY_TYPEID_SharedObject, NULL, 0, &v, 2, GY_ERROR_InvalidValueSize},
        {0, NULL, GY_ENGINE_PROPERTY_LiveObjectLimit, &v, 4, GY_ERROR_NoSuchProperty},
        {0, NULL, GY_ENGINE_PROPERTY_EngineVersion, &v, 4, GY_ERROR_ReadOnlyProperty},
        {0, NULL, GY_ENGINE_PROPERTY_MemoryStatistics, &after, sizeof after, GY_ERROR_ReadOnlyProperty},
        {0, NULL, 6, &v, 4, GY_ERROR_NoSuchProperty},
    };
    checkRefusedTypeGets(e, refusedGets, COUNT(refusedGets), "refusedGets");
    /* The default limit is 128; the reset below must bring back the same number. */
    CHECK(gyGetTypeProperty(e, GY_TYPEID_SharedObject, 0, &v, 4) && v == 128);
    CHECK_CODE(e, 0);
    checkRefusedTypeSets(e, refusedSets, COUNT(refusedSets), "refusedSets");
    v = 17;
    CHECK(gySetTypeProperty(e, GY_TYPEID_SharedObject, 0, &v, 4));
    /* The limit read back need not be the one requested: 17 is raised to 32. testLiveObjectLimit
       therefore asks for 16, which takes effect exactly. */
    CHECK(gyGetTypeProperty(e, GY_TYPEID_SharedObject, 0, &v, 4) && v == 32);
    CHECK(gySetTypeProperty(e, GY_TYPEID_SharedObject, 0, NULL, 0));
    CHECK(gyGetTypeProperty(e, GY_TYPEID_SharedObject, 0, &v, 4) && v == 128);

    /* Engine-level properties through an engine handle. */
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_EngineVersion, &v, 4) && v == 0x06040001u);
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_CompatibleVersion, &v, 4) && v == 0x06040001u);
    /* A snapshot from before the counter is created; the second one must show more live blocks and
       more allocations. */
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &before, sizeof before));
    counter = gyCreateObject(e, kCounterType);
    CHECK(counter != NULL);
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &after, sizeof after));
    CHECK(after.liveBlocks > before.liveBlocks);
    CHECK(after.allocations > before.allocations);
    CHECK(after.peakBytesInUse >= after.bytesInUse);
    CHECK(gyReleaseObject(e, counter));
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &charset, sizeof charset));
    CHECK(charset != NULL);
    /* Reading this property gives the caller a handle of its own, which has to be released like
       any other. */
    CHECK(gyReleaseObject(e, charset));

    /* DefaultCharset (its own test covers it whole): only a Charset handle or 0 is taken. */
    counter = gyCreateObject(e, kCounterType);
    /* The value of this property is a handle, so the call takes its address. A live object of the
       wrong class and a number that is no handle are told apart by their codes. */
    CHECK(!gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &counter, sizeof counter));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    charset = (gyHandle)(uintptr_t)0x1234;
    CHECK(!gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &charset, sizeof charset));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    charset = NULL;
    CHECK(gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &charset, sizeof charset));
    CHECK_CODE(e, 0);

    /* The root context's own limit and count, through handle 0 only. */
    CHECK(gyGetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_LiveObjectCount, &v, 4) && v >= 1);
    CHECK(!gySetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_LiveObjectCount, &v, 4));
    CHECK_CODE(NULL, GY_ERROR_ReadOnlyProperty);
    v = 17;
    CHECK(gySetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_LiveObjectLimit, &v, 4));
    CHECK(gyGetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_LiveObjectLimit, &v, 4) && v == 32);
    /* The root context outlives this engine, so its limit is put back to the default for the tests
       that follow. */
    CHECK(gySetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_LiveObjectLimit, NULL, 0));
    CHECK(gyGetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_LiveObjectLimit, &v, 4) && v == 128);
    CHECK(gyGetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &after, sizeof after));
    CHECK(after.liveBlocks > 0);

    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

/* ---- Objects ---- */

static void testCreate(void) {
    gyHandle e = newTestEngine(), a, b;
    int32_t v = 0, three = 3;

    /* Refused creations, plain (size 0) and with an argument block. */
    const struct {
        int32_t type;
        const void *arguments;
        /* Size 0 selects plain creation even when a pointer is given, which decides the code
           expected for the args-only class. */
        uint32_t size;
        uint32_t code;
    } refused[] = {
        {0x3FFF, NULL, 0, GY_ERROR_NoSuchType},
        {-5, NULL, 0, GY_ERROR_NoSuchType},
        {kAbstractType, NULL, 0, GY_ERROR_NotConcreteClass},
        {GY_TYPEID_SharedObject, NULL, 0, GY_ERROR_NotConcreteClass},
        {kCounterApiId, NULL, 0, GY_ERROR_NotConcreteClass},
        {kArgsOnlyType, NULL, 0, GY_ERROR_InvalidInitArguments},
        {kPlainType, NULL, 0, GY_ERROR_InvalidObjectType},
        {GY_TYPEID_Engine, NULL, 0, GY_ERROR_NoSuchType}, /* lives only in the root context */
        {kArgsOnlyType, &three, 0, GY_ERROR_InvalidInitArguments}, /* size 0 is the plain form */
        {kCounterType, &three, 3, GY_ERROR_InvalidInitArguments},
        {kCounterType, NULL, 4, GY_ERROR_InvalidInitArguments},
        {kPlainType, &three, 4, GY_ERROR_InvalidInitArguments},
        {0x3FFF, &three, 4, GY_ERROR_NoSuchType},
    };
    size_t i;
    for (i = 0; i < COUNT(refused); ++i) {
        CHECK_ROW(gyCreateObjectEx(e, refused[i].type, refused[i].arguments, refused[i].size) == NULL, "refused", i);
        CHECK_ROW(gyGetError(e) == refused[i].code, "refused", i);
        /* These rows describe plain creation, so gyCreateObject must refuse them with the same
           code as the extended call. */
        if (refused[i].size == 0) {
            CHECK_ROW(gyCreateObject(e, refused[i].type) == NULL, "refused", i);
            CHECK_ROW(gyGetError(e) == refused[i].code, "refused", i);
        }
    }

    a = gyCreateObject(e, kCounterType);
    CHECK(a != NULL);
    CHECK_CODE(e, 0);
    CHECK(gyGetType(e, a) == kCounterType);
    CHECK(gyGetProperty(e, a, COUNTER_VALUE, &v, sizeof v) && v == 0);

    /* Size 0 is the plain form, whatever the block. */
    b = gyCreateObjectEx(e, kCounterType, &three, 0);
    /* The block holding 3 must be ignored, so the value is the 0 set by counterInit. */
    CHECK(b && gyGetProperty(e, b, COUNTER_VALUE, &v, sizeof v) && v == 0);
    CHECK(gyReleaseObject(e, b));
    b = gyCreateObjectEx(e, kArgsOnlyType, &three, sizeof three);
    CHECK(b && gyGetProperty(e, b, COUNTER_VALUE, &v, sizeof v) && v == 3);
    CHECK(gyCreateObjectEx(NULL, kCounterType, &three, 4) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

static void testLiveObjectLimit(void) {
    gyHandle e = newTestEngine(), objects[17], extra;
    uint32_t limit = 16;
    int i, made = 0;
    CHECK(gySetTypeProperty(e, GY_TYPEID_SharedObject, 0, &limit, sizeof limit));
    /* Each comparison adds 1 or 0, so made counts the handles that were obtained while the loop
       stores them. */
    for (i = 0; i < 16; ++i) made += (objects[i] = gyCreateObject(e, kCounterType)) != NULL;
    CHECK(made == 16);
    CHECK(gyCreateObject(e, kCounterType) == NULL);
    CHECK_CODE(e, GY_ERROR_LimitReached);
    /* A clone is a new object and so falls under the limit, unlike a further handle to an existing
       one. */
    CHECK(gyCloneObject(e, objects[0]) == NULL);
    CHECK_CODE(e, GY_ERROR_LimitReached);
    /* A further handle on a live object is no new live object. */
    extra = gyAcquireObject(e, objects[0]);
    CHECK(extra != NULL);
    CHECK(gyReleaseObject(e, extra));
    /* This was the object's only handle, so the object dies and frees one place, which the next
       creation fills. */
    CHECK(gyReleaseObject(e, objects[1]));
    objects[1] = gyCreateObject(e, kCounterType);
    CHECK(objects[1] != NULL);
    CHECK(gyDestroyEngine(e)); /* closes all 16 */
    CHECK(countGet(&gLiveBlocks) == 0);
}

static void testHandles(void) {
    gyHandle e = newTestEngine(), a, a2, c, c2, n;
    int32_t v = 0;

    a = newCounter(e, 9);
    a2 = gyAcquireObject(e, a);
    /* Each acquired handle is distinct, although both name one object; gyIsSame compares the
       objects and not the handle values. */
    CHECK(a2 != NULL && a2 != a);
    CHECK(gyIsSame(e, a, a2) == 1);
    CHECK(gyReleaseObject(e, a));
    CHECK(gyGetProperty(e, a2, COUNTER_VALUE, &v, sizeof v) && v == 9); /* still alive */
    /* Handles expire one by one: a is dead although its object lives on through a2, and releasing
       it again must not use up a2's hold. */
    CHECK(gyGetType(e, a) == -1);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyReleaseObject(e, a) == false);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);

    c = gyCloneObject(e, a2);
    c2 = gyCloneObject(e, a2);
    CHECK(c && c2);
    CHECK(gyIsSame(e, c, a2) == 0);
    CHECK(gyIsSame(e, c, c2) == 0);
    CHECK(gyGetProperty(e, c, COUNTER_VALUE, &v, sizeof v) && v == 9);
    /* Changes the clone and then reads the original, which must still hold 9. */
    v = 10;
    CHECK(gySetProperty(e, c, COUNTER_VALUE, &v, sizeof v));
    CHECK(gyGetProperty(e, a2, COUNTER_VALUE, &v, sizeof v) && v == 9); /* a copy */
    CHECK(gyIsSame(e, c, (gyHandle)(uintptr_t)0x5555) == -1);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyIsSame(e, NULL, c) == -1);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);

    /* v was last read back as 9, so that is the argument here. This class has no copy callback,
       which is what the clone below runs into. */
    n = gyCreateObjectEx(e, kArgsOnlyType, &v, sizeof v);
    CHECK(gyCloneObject(e, n) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyCloneObject(e, (gyHandle)&v) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyAcquireObject(e, (gyHandle)&v) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyAcquireObject(e, NULL) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyReleaseObject(e, (gyHandle)(uintptr_t)0x10) == false);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);

    /* The last handle destroys the object: the memory counters come back. */
    {
        GyMemoryStatistics s1, s2;
        gyHandle t, t2;
        CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &s1, sizeof s1));
        t = gyCreateObject(e, kCounterType);
        t2 = gyAcquireObject(e, t);
        /* Both handles must go before the object is destroyed; releasing just the first would
           leave its memory in the second snapshot. */
        CHECK(gyReleaseObject(e, t) && gyReleaseObject(e, t2));
        CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &s2, sizeof s2));
        CHECK(s2.liveBlocks == s1.liveBlocks);
        CHECK(s2.bytesInUse == s1.bytesInUse);
    }
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

static void testProperties(void) {
    gyHandle e = newTestEngine(), a = newCounter(e, 4);
    int32_t v = 0;
    /* Eight bytes wide, to offer a valid pointer with a size that does not fit the four-byte
       properties. */
    int64_t wide = 0;

    const RefusedProperty refusedGets[] = {
        {0, (gyHandle)&v, COUNTER_VALUE, &v, sizeof v, GY_ERROR_InvalidHandle},
        {0, a, 0x7FFF0001u, &v, sizeof v, GY_ERROR_NoSuchProperty},
        {0, a, COUNTER_VALUE, NULL, sizeof v, GY_ERROR_InvalidPointer},
        {0, a, COUNTER_VALUE, &wide, sizeof wide, GY_ERROR_InvalidValueSize},
    };
    /* The last row shows that a null value goes with size 0; any other size that does not fit the
       property is refused even for a reset. */
    const RefusedProperty refusedSets[] = {
        {0, (gyHandle)&v, COUNTER_VALUE, &v, sizeof v, GY_ERROR_InvalidHandle},
        {0, a, 0x7FFF0001u, &v, sizeof v, GY_ERROR_NoSuchProperty},
        {0, a, COUNTER_DOUBLED, &v, sizeof v, GY_ERROR_ReadOnlyProperty},
        {0, a, COUNTER_VALUE, &wide, sizeof wide, GY_ERROR_InvalidValueSize},
        {0, a, COUNTER_VALUE, NULL, 2, GY_ERROR_InvalidValueSize},
    };
    checkRefusedGets(e, refusedGets, COUNT(refusedGets), "refusedGets");
    /* The object was made with 4, so the derived property must read 8. */
    CHECK(gyGetProperty(e, a, COUNTER_DOUBLED, &v, sizeof v) && v == 8);
    CHECK_CODE(e, 0);
    checkRefusedSets(e, refusedSets, COUNT(refusedSets), "refusedSets");
    v = 21;
    CHECK(gySetProperty(e, a, COUNTER_VALUE, &v, sizeof v));
    CHECK(gyGetProperty(e, a, COUNTER_DOUBLED, &v, sizeof v) && v == 42);
    CHECK(gySetProperty(e, a, COUNTER_VALUE, NULL, 0)); /* resets */
    CHECK(gyGetProperty(e, a, COUNTER_VALUE, &v, sizeof v) && v == 0);
    /* The call's own hold on the object does not count as a strong reference. */
    v = 5;
    CHECK(gySetProperty(e, a, COUNTER_LOCKED, &v, sizeof v));
    CHECK_CODE(e, 0);

    /* A failing call followed by a successful one leaves no code. */
    CHECK(!gyGetProperty(e, a, 0x7FFF0001u, &v, sizeof v));
    CHECK(gyGetType(e, a) == kCounterType);
    CHECK_CODE(e, 0);
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

static void testClientErrors(void) {
    gyHandle e = newTestEngine();
    gySetError(e, 5);
    CHECK_CODE(e, 5);
    /* The engine's record and the root record are separate: setting one must not show in the
       other, in either direction. */
    CHECK_CODE(NULL, 0);
    gySetError(NULL, 6);
    CHECK_CODE(NULL, 6);
    CHECK_CODE(e, 5);
    gySetError(e, 0);
    CHECK_CODE(e, 0);
    /* Entering an engine clears the root record too. */
    CHECK(gyGetType(e, NULL) == -1);
    /* The failing call above went to e, so its code is in e's record, while the 6 set in the root
       record earlier is gone. */
    CHECK_CODE(NULL, 0);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    /* The error calls themselves clear nothing. */
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyDestroyEngine(e));
    CHECK(countGet(&gLiveBlocks) == 0);
}

/* The order matters for the zero checks: the tests share the live-block counter, and each must
   have destroyed its engines before the next one compares it with 0. */
int main(void) {
    testDescriptor();
    testVersions();
    testMemoryArgument();
    testEngineHandles();
    testTwoEngines();
    testErrorsPerThread();
    testTypeApi();
    testTypeProperties();
    testCreate();
    testLiveObjectLimit();
    testHandles();
    testProperties();
    testClientErrors();
    CHECK(countGet(&gLiveBlocks) == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    /* Failures do not end the run early, so the exit status is what tells a test runner that any
       check failed. */
    return gFailed == 0 ? 0 : 1;
}
