/* Black-box test of the history interfaces: linked only against the shared engine library and
 * using the public headers. A history subclass over an array of integers, a history provider
 * and an observer are written here in C and registered the way a component registers its
 * types; clients then drive them through UndoHistoryApi (167) and HistoryProviderApi (168). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_history.h"
#include "glyphora/gy_runtime.h"

/* Runs five tests against the undo engine from plain C and turns the tally into the exit status.
   newTestEngine builds an engine on a counting allocator and registers three types described by
   static tables, through which the engine calls back into the code here. Clients hold handles, and
   objectOf yields the object behind one when a test must set or read a field. Actions built by
   push are replayed by intRedo and intUndo, whose journal shows the order. A test must release its
   handles and destroy its engine before it expects zero live blocks. */
static int gPassed, gFailed;

/* A failed check is counted and printed, but the test goes on, so later lines still run after a
   null result. The do/while (0) wrapper makes the macro one statement, which keeps it usable in an
   unbraced if. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* ---- A counting client allocator ---- */

static long gLiveBlocks;

/* Relaxed order is enough, since no other data is published through the counter; just the sum
   matters, and it is compared after the engine is gone. */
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
    /* Only a realloc that starts from NULL adds a block. Resizing keeps the number the same, and a
       failed resize leaves the old block alive and still counted. */
    if (p && !b) countAdd(1);
    return p;
}
static void countingFree(void *b) {
    /* free accepts NULL, but counting that call would push the balance below zero and could hide a
       leak. */
    if (b) countAdd(-1);
    free(b);
}

static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* ---- Services of the engine context ---- */

static const GyTypeRegistryApi *registryOf(GyRuntimeContext *ctx) {
    return (const GyTypeRegistryApi *)ctx->services[GY_SLOT_TypeRegistry];
}
static const GyContextServices *servicesOf(GyRuntimeContext *ctx) {
    return (const GyContextServices *)ctx->services[GY_SLOT_ContextServices];
}
static const GyReferenceServices *referencesOf(GyRuntimeContext *ctx) {
    return (const GyReferenceServices *)ctx->services[GY_SLOT_SharedObject];
}
static const GyHandleTableApi *handlesOf(GyRuntimeContext *ctx) {
    return (const GyHandleTableApi *)ctx->services[GY_SLOT_HandleTable];
}
/* Gives the engine-side method table of the history class, which takes a context and object
   pointers. The tables from gyGetInterface take an engine and handles instead, so the two sets of
   calls must not be mixed. */
static const GyUndoHistoryMethods *methodsOf(GyRuntimeContext *ctx) {
    return (const GyUndoHistoryMethods *)registryOf(ctx)->methodsOf(ctx, GY_TYPEID_UndoHistory);
}

/* ---- IntHistoryC: a history whose document is an array of integers ---- */

enum { kIntHistoryType = 0x3300, kProviderType = 0x3301, kObserverType = 0x3302 };

typedef struct IntEntryC {
    /* Must stay the first member: the history links entries by their header, and intUndo and
       intRedo cast that pointer back to IntEntryC. */
    GyHistoryChangeEntry header;
    int32_t value;
} IntEntryC;

typedef struct IntHistoryC {
    /* Must stay first, because the engine passes a GyUndoHistory pointer that the callbacks cast
       to IntHistoryC. */
    GyUndoHistory base;
    int32_t doc[512];
    int32_t length;
    char log[256]; /* values undone and redone, "u3 r3 ..." (shared through `shared`) */
    /* When set, journal writes here and not to log. The buffer is borrowed, needs room for 255
       bytes and must outlive the history. */
    char *shared;
    char name;
} IntHistoryC;

/* Common journal of both children in testGroup, so that one string shows how their steps
   interleave. */
static char gJournal[512];

static void journal(IntHistoryC *h, char what, int32_t value) {
    char item[32];
    char *log = h->shared ? h->shared : h->log;
    /* The separator is added only when the log has text. With "ub2" in the log, 'u' on history a
       with value 3 makes " ua3", giving "ub2 ua3". */
    sprintf(item, "%s%c%c%d", log[0] ? " " : "", what, h->name, (int)value);
    /* Keeps text and terminator within the 256 bytes of log. An item that does not fit is dropped
       whole, and the same limit holds for a shared buffer. */
    if (strlen(log) + strlen(item) < 255) strcat(log, item);
}

static GyType *intType(GyRuntimeContext *ctx) {
    return registryOf(ctx)->getType(ctx, kIntHistoryType);
}
/* The document and log lie inside the object and shared is borrowed, so there is nothing of its
   own to free; the base class destroy does the rest. */
static void intDestroy(GyRuntimeContext *ctx, void *object) {
    ((const GyObjectVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPEID_UndoHistory))
        ->destroy(ctx, object);
}
static void intFreeEntry(GyRuntimeContext *ctx, GyUndoHistory *h, GyHistoryChangeEntry *e) {
    (void)h;
    /* Pairs with contextAlloc in push; an entry from another allocator must not reach this
       callback. */
    servicesOf(ctx)->contextFree(ctx, e);
}
static bool intCan(GyRuntimeContext *ctx, GyUndoHistory *h, GyHistoryAction *a) {
    (void)ctx, (void)h, (void)a;
    return true;
}
/* Removes the action's values from the end of the document. It works in two passes: the first
   compares, the second changes, so a refusal leaves document and journal as they were. With 1, 2,
   3 in doc and an action holding 3, n is 1, doc[2] matches and length becomes 2. */
static bool intUndo(GyRuntimeContext *ctx, GyUndoHistory *u, GyHistoryAction *a) {
    IntHistoryC *h = (IntHistoryC *)u;
    GyHistoryChangeEntry *e;
    int32_t n = 0, i = 0;
    (void)ctx;
    for (e = a->firstEntry; e; e = e->next) ++n;
    /* Must come before the comparison, whose index h->length - n + i would otherwise start below
       zero. */
    if (n > h->length) return false;
    for (e = a->firstEntry; e; e = e->next, ++i)
        if (h->doc[h->length - n + i] != ((IntEntryC *)e)->value) return false;
    /* Values are journalled in entry order, not reversed; push makes actions of one entry, so the
       order seen in the tests is that of the actions. */
    for (e = a->firstEntry; e; e = e->next) journal(h, 'u', ((IntEntryC *)e)->value);
    /* Shortening is enough: the old values stay in the array past length until intRedo overwrites
       them. */
    h->length -= n;
    return true;
}
/* Appends the action's values. It is the only code that adds to doc, so it also serves the first
   performance through doAndRecordAction, and a push therefore leaves an 'r' item in the journal
   just as a redo does. */
static bool intRedo(GyRuntimeContext *ctx, GyUndoHistory *u, GyHistoryAction *a) {
    IntHistoryC *h = (IntHistoryC *)u;
    GyHistoryChangeEntry *e;
    (void)ctx;
    for (e = a->firstEntry; e; e = e->next) {
        if (h->length == 512) return false;
        h->doc[h->length++] = ((IntEntryC *)e)->value;
        journal(h, 'r', ((IntEntryC *)e)->value);
    }
    return true;
}
static bool intInit(GyRuntimeContext *ctx, void *object) {
    IntHistoryC *h = (IntHistoryC *)object;
    /* The base part is set up first, and its failure ends the initialiser before any field of the
       subclass is touched. */
    if (!registryOf(ctx)->lifecycleOf(ctx, GY_TYPEID_UndoHistory)->init(ctx, object)) return false;
    h->length = 0;
    h->log[0] = 0;
    h->shared = NULL;
    h->name = '-';
    return true;
}
/* Reports the size of the whole subclass, so that the block has room for the fields behind base. */
static uint32_t intSize(GyRuntimeContext *ctx) {
    (void)ctx;
    return sizeof(IntHistoryC);
}

/* Slots are matched by position. intCan stands before both intUndo and intRedo and agrees to
   everything, so when canUndo or canRedo answers 0 in the tests, the reason lies in the history's
   own state. */
static const GyUndoHistoryVtable kIntVtable = {intDestroy, intType, intFreeEntry, intCan,
                                               intUndo,    intCan,  intRedo,      NULL};
static const GyClassLifecycle kIntLife = {intInit, NULL, NULL};
static const GyClassInfo kIntInfo = {intSize, &kIntVtable, &kIntLife, {NULL}, NULL, NULL};
/* Names GY_TYPEID_UndoHistory as the parent type. The subclass supplies no interface query of its
   own, yet implements UndoHistoryApi through that parent, as testTypesAndInterfaces checks. */
static const GyTypeDescriptorLong kIntDescriptor = {{GY_DESCRIPTOR_HEADER_TAG, 0},
                                                    {GY_CATEGORY_ConcreteClass, kIntHistoryType,
                                                     GY_TYPEID_UndoHistory, -1, &kIntInfo, NULL,
                                                     NULL, GY_VERSION(1, 0, 0), NULL}};

/* ---- A provider: owns one IntHistoryC, or none ---- */

typedef struct Provider {
    GySharedObject base;
    /* A reference owned by the provider from init to destroy; NULL for a provider made with a zero
       argument. */
    GyUndoHistory *history;
} Provider;

static GyType *providerType(GyRuntimeContext *ctx) {
    return registryOf(ctx)->getType(ctx, kProviderType);
}
static void providerDestroy(GyRuntimeContext *ctx, void *object) {
    /* Gives up the reference taken in providerInitWithArgs. It comes before the base destroy
       because the pointer is read from the object being destroyed. */
    referencesOf(ctx)->release(ctx, ((Provider *)object)->history);
    ((const GyObjectVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPEID_SharedObject))
        ->destroy(ctx, object);
}
/* The block is one int32: nonzero gives the provider a history. */
static bool providerInitWithArgs(GyRuntimeContext *ctx, void *object, const void *args,
                                 uint32_t size) {
    Provider *p = (Provider *)object;
    int32_t withHistory;
    /* Rejects a missing block or one of the wrong size before anything is read from it or set up
       in the object. */
    if (!args || size != sizeof(int32_t)) {
        servicesOf(ctx)->setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    /* Copying avoids any demand on the alignment of the caller's block. */
    memcpy(&withHistory, args, sizeof withHistory);
    if (!registryOf(ctx)->lifecycleOf(ctx, GY_TYPEID_SharedObject)->init(ctx, object)) return false;
    /* Gives the field a defined value for the provider without a history and for the time until
       adopt returns. */
    p->history = NULL;
    if (withHistory) {
        void *h = registryOf(ctx)->createObject(ctx, intType(ctx));
        p->history = (GyUndoHistory *)referencesOf(ctx)->adopt(ctx, h);
        if (!p->history) return false;
    }
    return true;
}
/* Hands out the pointer without adding a reference. The provider keeps its own, which is why
   testProviders can release both client handles and still find the recorded step. */
static GyUndoHistory *providedHistory(GyRuntimeContext *ctx, void *object) {
    (void)ctx;
    return ((Provider *)object)->history;
}
static const GyHistoryProviderImpl kProviderImpl = {providedHistory};
/* Answers for the one interface the provider implements and gives NULL for other ids. The table is
   static, so the pointer stays valid for the whole run. */
static const void *providerQuery(GyRuntimeContext *ctx, int32_t id) {
    (void)ctx;
    return id == GY_TYPEID_HistoryProviderApi ? &kProviderImpl : NULL;
}
static uint32_t providerSize(GyRuntimeContext *ctx) {
    (void)ctx;
    return sizeof(Provider);
}
static const GyObjectVtable kProviderVtable = {providerDestroy, providerType};
static const GyClassLifecycle kProviderLife = {NULL, NULL, providerInitWithArgs};
static const GyClassInfo kProviderInfo = {
    providerSize, &kProviderVtable, &kProviderLife, {providerQuery}, NULL, NULL};
static const GyTypeDescriptorLong kProviderDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kProviderType, GY_TYPEID_SharedObject, -1, &kProviderInfo, NULL,
     NULL, GY_VERSION(1, 0, 0), NULL}};

/* ---- An observer that counts what it hears ---- */

typedef struct Observer {
    GySharedObject base;
    /* Plain ints, bumped by the callbacks below. observerInit zeroes them, so the numbers a test
       reads cover the life of one observer. */
    int begins, commits, aborts, undos, trims;
} Observer;

static GyType *observerType(GyRuntimeContext *ctx) {
    return registryOf(ctx)->getType(ctx, kObserverType);
}
static void observerDestroy(GyRuntimeContext *ctx, void *object) {
    ((const GyObjectVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPEID_SharedObject))
        ->destroy(ctx, object);
}
static bool observerInit(GyRuntimeContext *ctx, void *object) {
    Observer *o = (Observer *)object;
    if (!registryOf(ctx)->lifecycleOf(ctx, GY_TYPEID_SharedObject)->init(ctx, object)) return false;
    o->begins = o->commits = o->aborts = o->undos = o->trims = 0;
    return true;
}
static void onBegin(GyRuntimeContext *ctx, void *o) { (void)ctx, ++((Observer *)o)->begins; }
static void onCommit(GyRuntimeContext *ctx, void *o) { (void)ctx, ++((Observer *)o)->commits; }
static void onAbort(GyRuntimeContext *ctx, void *o) { (void)ctx, ++((Observer *)o)->aborts; }
static void onAfterUndo(GyRuntimeContext *ctx, void *o) { (void)ctx, ++((Observer *)o)->undos; }
static void onAfterTrim(GyRuntimeContext *ctx, void *o) { (void)ctx, ++((Observer *)o)->trims; }
/* Only some slots are filled: the empty ones are skipped. */
static const GyHistoryObserverImpl kObserverImpl = {
    onBegin, onCommit, onAbort, NULL, onAfterUndo, NULL, NULL, NULL, onAfterTrim};
/* Gives the engine the callback table when it looks for an observer. Clients cannot get a table
   under this id from gyGetInterface, as testTypesAndInterfaces checks. */
static const void *observerQuery(GyRuntimeContext *ctx, int32_t id) {
    (void)ctx;
    return id == GY_TYPEID_HistoryObserver ? &kObserverImpl : NULL;
}
static uint32_t observerSize(GyRuntimeContext *ctx) {
    (void)ctx;
    return sizeof(Observer);
}
static const GyObjectVtable kObserverVtable = {observerDestroy, observerType};
static const GyClassLifecycle kObserverLife = {observerInit, NULL, NULL};
static const GyClassInfo kObserverInfo = {
    observerSize, &kObserverVtable, &kObserverLife, {observerQuery}, NULL, NULL};
static const GyTypeDescriptorLong kObserverDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kObserverType, GY_TYPEID_SharedObject, -1, &kObserverInfo, NULL,
     NULL, GY_VERSION(1, 0, 0), NULL}};

/* ---- Helpers ---- */

static gyHandle newTestEngine(void) {
    const void *all[] = {&kIntDescriptor, &kProviderDescriptor, &kObserverDescriptor};
    size_t i;
    /* The counting table makes the engine's allocations visible to liveBlocks, which the tests
       expect at zero after gyDestroyEngine. */
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    GyRuntimeContext *ctx = e ? GlyphoraEngine->enterEngine(e, false) : NULL;
    if (!ctx) return NULL;
    for (i = 0; i < sizeof all / sizeof all[0]; ++i) {
        /* All three types must be known before an object of them is created. If one is refused,
           the engine is destroyed and the caller gets NULL rather than a half-equipped engine. */
        if (!registryOf(ctx)->registerType(ctx, all[i])) {
            gyDestroyEngine(e);
            return NULL;
        }
    }
    return e;
}

/* The pointer is borrowed: the caller must not release it, and may use it only while a handle or
   another owner keeps the object alive. */
static void *objectOf(gyHandle engine, gyHandle handle) {
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(engine, false);
    return handlesOf(ctx)->handleObject(ctx, (GyHandleValue)handle);
}

/* Performs and records one action appending value; false when any step fails. */
static bool push(gyHandle engine, gyHandle history, int32_t value) {
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(engine, false);
    GyUndoHistory *h = (GyUndoHistory *)objectOf(engine, history);
    const GyUndoHistoryMethods *m = methodsOf(ctx);
    GyHistoryAction *a = m->newHistoryAction(ctx, h, 0);
    IntEntryC *entry;
    if (!a) return false;
    entry = (IntEntryC *)servicesOf(ctx)->contextAlloc(ctx, 1, sizeof *entry);
    if (!entry) {
        /* The action is not yet in the history, so push still owns it and has to free it. */
        m->freeActionGroup(ctx, h, a);
        return false;
    }
    entry->header.kind = 0;
    entry->header.next = NULL;
    entry->value = value;
    a->firstEntry = &entry->header;
    /* On success the history owns the action and its entry, so neither may be touched again. On
       failure both are still push's to free, and freeing the action takes the linked entry along. */
    if (m->doAndRecordAction(ctx, h, a)) return true;
    m->freeActionGroup(ctx, h, a);
    return false;
}

static IntHistoryC *intOf(gyHandle engine, gyHandle history) {
    return (IntHistoryC *)objectOf(engine, history);
}

/* ---- Tests ---- */

static void testTypesAndInterfaces(void) {
    gyHandle e = newTestEngine();
    gyHandle g;
    const uint8_t two[2] = {1, 1};
    const GyHistoryInitArguments bare = {0};
    CHECK(e != NULL);
    CHECK(gyGetInterface(e, GY_TYPEID_UndoHistoryApi) != NULL);
    CHECK(gyGetInterface(e, GY_TYPEID_HistoryProviderApi) != NULL);
    /* The id names an interface that objects implement for the engine, so it fails with
       NotImplemented, whereas the class id below fails with NotAnInterface. */
    CHECK(gyGetInterface(e, GY_TYPEID_HistoryObserver) == NULL); /* declared without a table */
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyGetInterface(e, GY_TYPEID_UndoHistory) == NULL);
    CHECK_CODE(e, GY_ERROR_NotAnInterface);
    CHECK(gyImplements(e, GY_TYPEID_HistoryGroup, GY_TYPEID_UndoHistoryApi) == 1);
    CHECK(gyImplements(e, kIntHistoryType, GY_TYPEID_UndoHistoryApi) == 1);
    CHECK(gyImplements(e, GY_TYPEID_UndoHistory, GY_TYPEID_HistoryProviderApi) == 0);
    CHECK(gyImplements(e, kProviderType, GY_TYPEID_HistoryProviderApi) == 1);
    CHECK(gyIsCompatible(e, GY_TYPEID_HistoryGroup, GY_TYPEID_UndoHistory) == 1);
    CHECK(gyIsCompatible(e, GY_TYPEID_UndoHistory, GY_TYPEID_SharedObject) == 1);
    CHECK(gyCreateObject(e, GY_TYPEID_UndoHistory) == NULL);
    CHECK_CODE(e, GY_ERROR_NotConcreteClass);
    /* The group's initialiser takes exactly one byte. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_HistoryGroup, NULL, 1) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    /* Pairs with the check before it: a null block of the right size and a real block of the wrong
       size are both refused. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_HistoryGroup, two, sizeof two) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    g = gyCreateObjectEx(e, GY_TYPEID_HistoryGroup, &bare, sizeof bare);
    CHECK(g != NULL);
    CHECK(gyGetType(e, g) == GY_TYPEID_HistoryGroup);
    /* The group made from the zeroed argument byte has no lock of its own. */
    CHECK(((GyUndoHistory *)objectOf(e, g))->lock == NULL);
    CHECK(gyReleaseObject(e, g));
    CHECK(gyDestroyEngine(e));
    /* The counter is global, so a block leaked here would also fail this check in the tests that
       follow. */
    CHECK(liveBlocks() == 0);
}

static void testErrorOrder(void) {
    gyHandle e = newTestEngine();
    const GyUndoHistoryApi *api =
        (const GyUndoHistoryApi *)gyGetInterface(e, GY_TYPEID_UndoHistoryApi);
    const GyHistoryProviderApi *prov =
        (const GyHistoryProviderApi *)gyGetInterface(e, GY_TYPEID_HistoryProviderApi);
    int32_t one = 1;
    gyHandle h = gyCreateObject(e, kIntHistoryType);
    gyHandle p = gyCreateObjectEx(e, kProviderType, &one, sizeof one);
    CHECK(api && prov && h && p);
    /* The engine first, then the handle, then the kind of object. */
    CHECK(api->canUndo(NULL, h) == -1);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    /* The failure value is -1 here and in canUndo, which leaves 0 and 1 free as real answers. */
    CHECK(api->getHysteresis(e, NULL) == -1.0f);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(api->getHysteresis(e, p) == -1.0f);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(api->canUndo(e, p) == -1);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!api->undo(e, p));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    /* A depth of 0 is also a proper answer, so the error code has to be read to tell an empty
       history from a failed call. */
    CHECK(api->historyDepth(e, h) == 0);
    CHECK_CODE(e, 0);
    CHECK(prov->getHistory(NULL, p) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(prov->getHistory(e, NULL) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(prov->getHistory(e, h) == NULL); /* a history is no provider */
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!prov->lockHistory(e, h));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyReleaseObject(e, h));
    CHECK(gyReleaseObject(e, p));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

static void testDrivingAHistory(void) {
    gyHandle e = newTestEngine();
    const GyUndoHistoryApi *api =
        (const GyUndoHistoryApi *)gyGetInterface(e, GY_TYPEID_UndoHistoryApi);
    gyHandle h = gyCreateObject(e, kIntHistoryType);
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(e, false);
    IntHistoryC *doc;
    gyHandle o = gyCreateObject(e, kObserverType);
    Observer *seen;
    CHECK(api && h && o);
    doc = intOf(e, h);
    seen = (Observer *)objectOf(e, o);
    /* Set before the first push, so that the counts cover the whole run of this history. */
    CHECK(methodsOf(ctx)->setHistoryObserver(ctx, &doc->base, seen));
    CHECK(api->canUndo(e, h) == 0);
    CHECK(api->canRedo(e, h) == 0);
    /* With the defaults of 50 levels and hysteresis 1.5, trimming starts beyond a depth of 75. */
    CHECK(api->getMaxLevels(e, h) == 50);
    CHECK(api->getHysteresis(e, h) == 1.5f);
    CHECK(push(e, h, 1) && push(e, h, 2) && push(e, h, 3));
    CHECK(api->historyDepth(e, h) == 3);
    CHECK(api->canUndo(e, h) == 1);
    CHECK(api->undo(e, h));
    CHECK(doc->length == 2);
    CHECK(api->canRedo(e, h) == 1);
    CHECK(api->redo(e, h));
    CHECK(doc->length == 3 && doc->doc[2] == 3);
    /* The mark stops undo without an error. */
    CHECK(api->setHistoryMark(e, h));
    CHECK(api->canUndo(e, h) == 0);
    CHECK(!api->undo(e, h));
    CHECK_CODE(e, 0);
    /* Levels and hysteresis. */
    CHECK(!api->setMaxLevels(e, h, -1));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(api->setMaxLevels(e, h, 2)); /* threshold 3: depth 3 stays */
    CHECK(api->getMaxLevels(e, h) == 2);
    CHECK(api->historyDepth(e, h) == 3);
    /* The fourth step exceeds the threshold of 3, so the history is cut to its 2 levels in one go,
       which the observer hears as a single trim. */
    CHECK(push(e, h, 4));
    CHECK(api->historyDepth(e, h) == 2);
    CHECK(seen->trims == 1);
    CHECK(!api->setHysteresis(e, h, 0.998f));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    /* A value just below 1 is accepted but raised to 1, so from here the threshold equals the
       limit of 2 levels. */
    CHECK(api->setHysteresis(e, h, 0.999f));
    CHECK(api->getHysteresis(e, h) == 1.0f);
    /* Transactions. */
    CHECK(!api->commitTransaction(e, h));
    CHECK_CODE(e, GY_ERROR_InvalidState);
    /* Unlike a commit, an abort with no open transaction returns false without setting an error. */
    CHECK(!api->abortTransaction(e, h));
    CHECK_CODE(e, 0);
    /* The second begin nests in the first. Values 5 and 6 become one step when the outer level
       commits, and the observer hears one begin and one commit. */
    CHECK(api->beginTransaction(e, h) && api->beginTransaction(e, h));
    CHECK(push(e, h, 5) && push(e, h, 6));
    CHECK(!api->undo(e, h));
    CHECK_CODE(e, GY_ERROR_InvalidState);
    CHECK(api->canUndo(e, h) == 0);
    CHECK(api->commitTransaction(e, h));
    CHECK(api->historyDepth(e, h) == 2); /* not linked before the outer commit */
    CHECK(api->commitTransaction(e, h));
    CHECK(api->historyDepth(e, h) == 2); /* linked, then cut back to two levels */
    CHECK(seen->begins == 1 && seen->commits == 1);
    CHECK(api->beginTransaction(e, h));
    CHECK(push(e, h, 7));
    CHECK(api->abortTransaction(e, h));
    CHECK(seen->aborts == 1);
    /* The abort took 7 back out, leaving 1 to 6. Trimming dropped old steps from the history but
       never values from the document. */
    CHECK(doc->length == 6 && doc->doc[5] == 6);
    /* Reverts 5 and 6 together, as they share a transaction, so the length falls from 6 to 4. */
    CHECK(api->undo(e, h));
    CHECK(doc->length == 4);
    CHECK(seen->undos == 2);      /* the refused undo at the mark told nothing */
    CHECK(gyReleaseObject(e, o)); /* the history keeps the observer alive */
    /* Still notifies the observer, whose handle is gone; the history's reference is what keeps it
       valid. */
    CHECK(api->redo(e, h));
    CHECK(gyReleaseObject(e, h));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

static void testProviders(void) {
    gyHandle e = newTestEngine();
    const GyUndoHistoryApi *api =
        (const GyUndoHistoryApi *)gyGetInterface(e, GY_TYPEID_UndoHistoryApi);
    const GyHistoryProviderApi *prov =
        (const GyHistoryProviderApi *)gyGetInterface(e, GY_TYPEID_HistoryProviderApi);
    int32_t one = 1, none = 0;
    gyHandle p = gyCreateObjectEx(e, kProviderType, &one, sizeof one);
    gyHandle empty = gyCreateObjectEx(e, kProviderType, &none, sizeof none);
    gyHandle h1, h2;
    CHECK(p && empty);
    h1 = prov->getHistory(e, p);
    h2 = prov->getHistory(e, p);
    CHECK(h1 != NULL && h2 != NULL);
    CHECK(gyGetType(e, h1) == kIntHistoryType);
    /* Two calls gave two handles to one object. Both must be released, and a step recorded through
       h1 shows up through h2. */
    CHECK(gyIsSame(e, h1, h2) == 1);
    CHECK(prov->lockHistory(e, p));
    /* push takes part in the locking itself, so this also shows that the thread holding the lock
       can record without blocking. */
    CHECK(push(e, h1, 1)); /* a caller holding the lock records safely */
    CHECK(prov->unlockHistory(e, p));
    CHECK(api->historyDepth(e, h2) == 1);
    CHECK(gyReleaseObject(e, h1) && gyReleaseObject(e, h2));
    h1 = prov->getHistory(e, p); /* the provider kept it */
    CHECK(api->historyDepth(e, h1) == 1);
    CHECK(gyReleaseObject(e, h1));
    /* A provider without a history: no handle and no error; no lock to take. */
    CHECK(prov->getHistory(e, empty) == NULL);
    CHECK_CODE(e, 0);
    /* Here the missing history is an error, while getHistory just above treats it as an ordinary
       answer. */
    CHECK(!prov->lockHistory(e, empty));
    CHECK_CODE(e, GY_ERROR_InvalidState);
    CHECK(!prov->unlockHistory(e, empty));
    CHECK(gyReleaseObject(e, p) && gyReleaseObject(e, empty));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

static void testGroup(void) {
    gyHandle e = newTestEngine();
    const GyUndoHistoryApi *api =
        (const GyUndoHistoryApi *)gyGetInterface(e, GY_TYPEID_UndoHistoryApi);
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(e, false);
    const GyUndoHistoryMethods *m = methodsOf(ctx);
    gyHandle g = gyCreateObject(e, GY_TYPEID_HistoryGroup);
    gyHandle a = gyCreateObject(e, kIntHistoryType);
    gyHandle b = gyCreateObject(e, kIntHistoryType);
    GyUndoHistory *group;
    CHECK(g && a && b);
    group = (GyUndoHistory *)objectOf(e, g);
    /* Sharing one journal and naming the children is what lets the strings below prove the order
       across both. */
    intOf(e, a)->shared = intOf(e, b)->shared = gJournal;
    intOf(e, a)->name = 'a';
    intOf(e, b)->name = 'b';
    CHECK(m->setParentHistory(ctx, &intOf(e, a)->base, group));
    CHECK(m->setParentHistory(ctx, &intOf(e, b)->base, group));
    CHECK(push(e, a, 1) && push(e, a, 2) && push(e, b, 1));
    CHECK(api->historyDepth(e, g) == 3);
    /* The group's latest step belongs to b, yet a may undo, because its own latest commit is alone
       in its group step. */
    CHECK(api->canUndo(e, a) == 1);
    /* A joint step of both children. */
    CHECK(api->beginTransaction(e, g));
    CHECK(push(e, a, 3) && push(e, b, 2));
    CHECK(api->commitTransaction(e, g));
    /* The joint step holds commits of both children, so neither may revert it alone; only the
       group can. */
    CHECK(api->canUndo(e, a) == 0 && api->canUndo(e, b) == 0 && api->canUndo(e, g) == 1);
    /* Clears the 'r' items that the pushes left behind. */
    gJournal[0] = 0;
    while (api->undo(e, g)) {}
    /* Four group steps in reverse: the joint one gives ub2 ua3, then come b1, a2 and a1. */
    CHECK(strcmp(gJournal, "ub2 ua3 ub1 ua2 ua1") == 0);
    CHECK(api->historyDepth(e, g) == 0);
    gJournal[0] = 0;
    /* Stops after two of the four steps, so that b1 and the joint step are still waiting on the
       redo path when b is destroyed. */
    CHECK(api->redo(e, g) && api->redo(e, g));
    CHECK(strcmp(gJournal, "ra1 ra2") == 0);
    /* b goes with its last handle; the group forgets it. */
    CHECK(gyReleaseObject(e, b));
    gJournal[0] = 0;
    while (api->redo(e, g)) {}
    while (api->undo(e, g)) {}
    /* The step of b1 now does nothing and the joint step replays a3 alone, so no item of b
       appears. */
    CHECK(strcmp(gJournal, "ra3 ua3 ua2 ua1") == 0);
    CHECK(gyReleaseObject(e, a));
    CHECK(gyReleaseObject(e, g));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

int main(void) {
    testTypesAndInterfaces();
    testErrorOrder();
    testDrivingAHistory();
    testProviders();
    testGroup();
    /* Repeats the leak check over the whole run, after the last engine is gone. */
    CHECK(liveBlocks() == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
