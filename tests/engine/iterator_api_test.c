/* Black-box test of IteratorApi and ListIteratorApi: linked only against the shared engine
 * library, with the test component _Lists (GLYPHORA_COMPONENTS is set by the test's
 * environment) as the owner that hands out list iterators. Every entry is checked in the
 * export frame's error order (engine, handle, class), then the walks: an empty one, three
 * items, a new handle from every current, NoSuchItem at the end; and the creation that
 * clients are refused. */
#include <stdio.h>
#include <stdlib.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_iterator.h"
#include "glyphora/gy_printer.h"
#include "lists_component.h"

/* Each test builds an engine of its own in setUp, fetches the function tables from it by interface
   id, and asks the shelf's table for iterators that it then drives through the general or the list
   table. tearDown gives the handles back, destroys the engine and demands that the counting
   allocator has no block left. A failed check is counted and printed but does not stop the test,
   and main returns 1 if the failure counter is not zero. */
static int gPassed, gFailed;

/* The do/while wrapper makes the macro a single statement, so it can follow an if without braces,
   as it does in tearDown. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* This must directly follow the call it judges, since a later engine call can replace the recorded
   code. After a call with a null engine, the code is read back with a null engine too. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* ---- A counting client allocator ---- */

static long gLiveBlocks;

/* The update is atomic so that calls from several threads would not lose a count. Relaxed order is
   enough because no other data is published through this number. */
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
/* Only a null b makes a new block. Resizing keeps the count as it is, and a failed resize leaves
   the old block alive and still counted. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) countAdd(1);
    return p;
}
/* Freeing null is legal and must not lower the count, just as the allocating functions do not
   raise it when they fail. */
static void countingFree(void *b) {
    if (b) countAdd(-1);
    free(b);
}
/* The initialiser is positional, with free between calloc and malloc, so its order has to follow
   the fields of the struct. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* The tables belong to the engine and are not released here; engine and shelf are what tearDown
   gives back. A test that releases the shelf early must set the field to NULL, or tearDown would
   release it a second time. */
typedef struct Fixture {
    gyHandle engine;
    const GyIteratorApi *iterators;
    const GyListIteratorApi *lists;
    const ShelfApi *shelves;
    gyHandle shelf;
} Fixture;

/* Returns true only when the engine, the three tables and the shelf all exist, so test bodies can
   use them without further checks. The tables arrive untyped, and the casts verify nothing: each
   interface id has to match the pointer type beside it. */
static bool setUp(Fixture *f) {
    f->engine = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    CHECK(f->engine != NULL);
    if (!f->engine) return false;
    f->iterators = (const GyIteratorApi *)gyGetInterface(f->engine, GY_INTERFACEID_IteratorApi);
    f->lists = (const GyListIteratorApi *)gyGetInterface(f->engine, GY_INTERFACEID_ListIteratorApi);
    f->shelves = (const ShelfApi *)gyGetInterface(f->engine, kShelfApiId);
    f->shelf = gyCreateObject(f->engine, kShelfType);
    CHECK(f->iterators && f->lists && f->shelves && f->shelf);
    return f->iterators && f->lists && f->shelves && f->shelf;
}

/* The order matters: the shelf goes while its engine still exists, and blocks are counted only
   after the engine has freed its own. The counter is never reset, so a block leaked in one test
   fails this check in the following tests as well. */
static void tearDown(Fixture *f) {
    if (f->shelf) CHECK(gyReleaseObject(f->engine, f->shelf));
    if (f->engine) CHECK(gyDestroyEngine(f->engine));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

static void testTypesAndInterfaces(void) {
    Fixture f;
    if (setUp(&f)) {
        gyHandle e = f.engine;
        CHECK(gyIsCompatible(e, GY_TYPEID_ListIterator, GY_TYPEID_Iterator) == 1);
        CHECK(gyIsCompatible(e, GY_TYPEID_Iterator, GY_TYPEID_SharedObject) == 1);
        CHECK(gyImplements(e, GY_TYPEID_ListIterator, GY_INTERFACEID_ListIteratorApi) == 1);
        CHECK(gyImplements(e, GY_TYPEID_ListIterator, GY_INTERFACEID_IteratorApi) == 1);
        /* The countdown is an iterator but not a list iterator. testFrameErrorOrder uses this
           difference to get NotImplemented from the list table alone. */
        CHECK(gyImplements(e, kCountdownType, GY_INTERFACEID_IteratorApi) == 1);
        CHECK(gyImplements(e, kCountdownType, GY_INTERFACEID_ListIteratorApi) == 0);
        CHECK(gyImplements(e, GY_TYPEID_Iterator, GY_INTERFACEID_IteratorApi) == 1);
        /* The class ids are no interfaces. */
        CHECK(gyGetInterface(e, GY_TYPEID_ListIterator) == NULL);
        CHECK_CODE(e, GY_ERROR_NotAnInterface);
    }
    tearDown(&f);
}

/* Clients never make iterators themselves: the list iterator's record holds raw pointers. */
static void testClientsCannotCreateIterators(void) {
    Fixture f;
    if (setUp(&f)) {
        gyHandle e = f.engine;
        /* The array is 16 bytes on LP64. The same code is expected for that size, for 4, for 8 and
           for no record at all, so the refusal does not depend on the length given. */
        void *record[2] = {NULL, NULL};
        CHECK(gyCreateObjectEx(e, GY_TYPEID_ListIterator, record, sizeof record) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
        CHECK(gyCreateObjectEx(e, GY_TYPEID_ListIterator, record, 4) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
        CHECK(gyCreateObjectEx(e, GY_TYPEID_ListIterator, record, 8) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
        CHECK(gyCreateObject(e, GY_TYPEID_ListIterator) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
        /* Iterator is refused with a different code because it is a base class without instances
           of its own. */
        CHECK(gyCreateObject(e, GY_TYPEID_Iterator) == NULL);
        CHECK_CODE(e, GY_ERROR_NotConcreteClass);
    }
    tearDown(&f);
}

/* Each group gets past the earlier stages and fails at the next one, so the code shows which stage
   refused the call. isAtEnd has three answers: 1 at the end, 0 before it and -1 for an error. A
   caller that takes it for a plain truth value would read an error as the end. */
static void testFrameErrorOrder(void) {
    Fixture f;
    if (setUp(&f)) {
        gyHandle e = f.engine;
        gyHandle it = f.shelves->iterate(e, f.shelf, 0);
        gyHandle printer = gyCreateObject(e, GY_TYPEID_StringPrinter);
        gyHandle countdown = gyCreateObject(e, kCountdownType);
        /* No handle with this value was issued. The test only passes it on to be looked up and
           refused. */
        gyHandle bogus = (gyHandle)(uintptr_t)0x1234;
        CHECK(it && printer && countdown);

        /* Engine first. */
        CHECK(f.iterators->isAtEnd(NULL, it) == -1);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(!f.iterators->next(NULL, it));
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(f.lists->isAtEnd(NULL, it) == -1);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(!f.lists->next(NULL, it));
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(f.lists->current(NULL, it) == NULL);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);

        /* Then the handle: a value that names nothing, or nothing at all. */
        CHECK(f.iterators->isAtEnd(e, bogus) == -1);
        CHECK_CODE(e, GY_ERROR_InvalidHandle);
        CHECK(!f.iterators->next(e, NULL));
        CHECK_CODE(e, GY_ERROR_InvalidHandle);
        CHECK(f.lists->isAtEnd(e, bogus) == -1);
        CHECK_CODE(e, GY_ERROR_InvalidHandle);
        CHECK(!f.lists->next(e, bogus));
        CHECK_CODE(e, GY_ERROR_InvalidHandle);
        CHECK(f.lists->current(e, bogus) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidHandle);

        /* Then the class: any Iterator for 150, only a ListIterator for 214. */
        CHECK(f.iterators->isAtEnd(e, printer) == -1);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        /* The shelf is a live object but no iterator, so it passes the handle stage and is refused
           for its class. */
        CHECK(!f.iterators->next(e, f.shelf));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        /* The countdown would be accepted by the general table; here it lacks only
           ListIteratorApi. */
        CHECK(f.lists->isAtEnd(e, countdown) == -1);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!f.lists->next(e, countdown));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(f.lists->current(e, countdown) == NULL);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(f.lists->current(e, printer) == NULL);
        CHECK_CODE(e, GY_ERROR_NotImplemented);

        /* A successful call leaves the record empty. */
        CHECK(f.iterators->isAtEnd(e, it) == 0);
        CHECK_CODE(e, 0);

        CHECK(gyReleaseObject(e, countdown));
        CHECK(gyReleaseObject(e, printer));
        CHECK(gyReleaseObject(e, it));
        /* A released iterator is gone. */
        CHECK(f.iterators->isAtEnd(e, it) == -1);
        CHECK_CODE(e, GY_ERROR_InvalidHandle);
    }
    tearDown(&f);
}

/* Start index 3 is one past the last of the shelf's three items. The result is a real iterator
   that is at its end from the start, not a null handle, and both tables must agree on the end and
   on the error code. */
static void testEmptyIteration(void) {
    Fixture f;
    if (setUp(&f)) {
        gyHandle e = f.engine;
        gyHandle it = f.shelves->iterate(e, f.shelf, 3);
        CHECK(it != NULL);
        CHECK(f.lists->isAtEnd(e, it) == 1);
        CHECK(f.iterators->isAtEnd(e, it) == 1);
        CHECK(!f.lists->next(e, it));
        CHECK_CODE(e, GY_ERROR_NoSuchItem);
        CHECK(!f.iterators->next(e, it));
        CHECK_CODE(e, GY_ERROR_NoSuchItem);
        CHECK(f.lists->current(e, it) == NULL);
        CHECK_CODE(e, GY_ERROR_NoSuchItem);
        CHECK(gyReleaseObject(e, it));
    }
    tearDown(&f);
}

static void testThreeItems(void) {
    Fixture f;
    if (setUp(&f)) {
        gyHandle e = f.engine;
        gyHandle it = f.shelves->iterate(e, f.shelf, 0);
        int32_t expected;
        CHECK(it != NULL);
        /* The iterator keeps the shelf: the client's own handle can go first. */
        CHECK(gyReleaseObject(e, f.shelf));
        /* Keeps tearDown from releasing the same handle again. */
        f.shelf = NULL;
        /* The items hold 10, 20 and 30, so the loop variable is counter and expected value in one.
           It reaches 40 after three steps, when the iterator must be at its end. */
        for (expected = 10; expected <= 30; expected += 10) {
            gyHandle first, second;
            CHECK(f.lists->isAtEnd(e, it) == 0);
            first = f.lists->current(e, it);
            second = f.lists->current(e, it);
            /* Two calls, two handles on one object. */
            CHECK(first != NULL && second != NULL && first != second);
            /* Handle values differ even for one object, so identity has to be asked of the engine
               and cannot be read from the handles. */
            CHECK(gyIsSame(e, first, second) == 1);
            CHECK(f.shelves->itemValue(e, first) == expected);
            /* Giving back one handle must not disturb the other, which is still read after the
               step below. */
            CHECK(gyReleaseObject(e, first));
            /* A handle outlives the step that made it. */
            CHECK(f.lists->next(e, it));
            CHECK(f.shelves->itemValue(e, second) == expected);
            CHECK(gyReleaseObject(e, second));
        }
        CHECK(f.lists->isAtEnd(e, it) == 1);
        CHECK(!f.lists->next(e, it));
        CHECK_CODE(e, GY_ERROR_NoSuchItem);
        CHECK(f.lists->current(e, it) == NULL);
        CHECK_CODE(e, GY_ERROR_NoSuchItem);
        /* Still at the end: a failed step changed nothing. */
        CHECK(f.lists->isAtEnd(e, it) == 1);
        CHECK(gyReleaseObject(e, it));
    }
    tearDown(&f);
}

static void testIteratorApiOnAnyIterator(void) {
    Fixture f;
    if (setUp(&f)) {
        gyHandle e = f.engine;
        gyHandle countdown = gyCreateObject(e, kCountdownType);
        gyHandle it = f.shelves->iterate(e, f.shelf, 1);
        int steps = 0;
        CHECK(countdown != NULL && it != NULL);
        /* Only the answer 0 continues the walk, so an error answer of -1 ends it too. The limit of
           10 stops a walk whose steps keep succeeding without reaching an end. */
        while (f.iterators->isAtEnd(e, countdown) == 0 && steps < 10)
            if (f.iterators->next(e, countdown)) ++steps;
        /* A new countdown allows two steps; the third is refused below with NoSuchItem. */
        CHECK(steps == 2);
        CHECK(f.iterators->isAtEnd(e, countdown) == 1);
        CHECK(!f.iterators->next(e, countdown));
        CHECK_CODE(e, GY_ERROR_NoSuchItem);

        /* The list iterator from the second item: two steps through the base interface. */
        steps = 0;
        while (f.iterators->isAtEnd(e, it) == 0 && steps < 10)
            if (f.iterators->next(e, it)) ++steps;
        CHECK(steps == 2);
        CHECK(gyReleaseObject(e, countdown));
        CHECK(gyReleaseObject(e, it));
    }
    tearDown(&f);
}

int main(void) {
    testTypesAndInterfaces();
    testClientsCannotCreateIterators();
    testFrameErrorOrder();
    testEmptyIteration();
    testThreeItems();
    testIteratorApiOnAnyIterator();
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
