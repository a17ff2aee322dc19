/* Black-box test of ObjectListApi (152), RunnableApi (153) and TaskApi (164): linked only
 * against the shared engine library and using the public headers. The implementers are the
 * worker classes of the _Workers component, which each engine loads. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "faulting_client.h"
#include "fixture_component.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_tasks.h"
#include "glyphora/gy_user_object.h"

/* Shared by every check in the program; main turns gFailed into the exit code. */
static int gPassed, gFailed;

/* A failed check is counted and printed, and the test goes on. The condition is evaluated once, so
   calls with effects, such as releasing a handle, can stand inside it. The do/while makes the
   macro one statement that fits an if without braces. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Reads the code the last engine call left, so it has to follow the call it judges before another
   call can replace that code. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* For table-driven checks: every row fails at the same source line, so the row's name is printed
   too. */
#define CHECK_CASE(cond, name)                                                                \
    do {                                                                                      \
        if (cond) {                                                                           \
            ++gPassed;                                                                        \
        } else {                                                                              \
            ++gFailed;                                                                        \
            fprintf(stderr, "%s:%d: check failed for \"%s\": %s\n", __FILE__, __LINE__, name, \
                    #cond);                                                                   \
        }                                                                                     \
    } while (0)

/* Works on true arrays only; on a pointer it would divide the pointer's size by the element's. */
#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* The client's C++ code (throwing_client.cpp). */
bool throwingProgress(uint32_t done, uint32_t total, void *user);

/* ---- A counting client allocator ---- */

static long gLiveBlocks;

/* The count is atomic, and relaxed order is enough because only the total is read, not other data
   published along with it. */
static void countAdd(long n) { __atomic_add_fetch(&gLiveBlocks, n, __ATOMIC_RELAXED); }
static long liveBlocks(void) { return __atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED); }

static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    /* A failed allocation returns null and is not counted, since no matching free will come for
       it. */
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
    /* Only growing from null makes a new block. A block that is resized or moved is still one
       block, and a failed resize leaves the old one counted. */
    if (p && !b) countAdd(1);
    return p;
}
static void countingFree(void *b) {
    /* free accepts null and does nothing, so null must not lower the count. */
    if (b) countAdd(-1);
    free(b);
}

/* The entries are positional: free stands second, between calloc and malloc, so the order here has
   to follow the structure's. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* Each test creates its own engine on the counting allocator and destroys it before it expects
   liveBlocks to be zero. */
static gyHandle newEngine(void) { return gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting); }

/* ---- The interfaces and the workers ---- */

static const GyObjectListApi *lists(gyHandle e) {
    return (const GyObjectListApi *)gyGetInterface(e, GY_TYPEID_ObjectListApi);
}
static const GyRunnableApi *runnables(gyHandle e) {
    return (const GyRunnableApi *)gyGetInterface(e, GY_TYPEID_RunnableApi);
}
static const GyTaskApi *tasks(gyHandle e) {
    return (const GyTaskApi *)gyGetInterface(e, GY_TYPEID_TaskApi);
}
static const WorkerProbeApi *probe(gyHandle e) {
    return (const WorkerProbeApi *)gyGetInterface(e, kWorkerProbeApiId);
}

static gyHandle newWorker(gyHandle e, WorkerPlan plan) {
    return gyCreateObjectEx(e, kWorkerType, &plan, sizeof plan);
}
static gyHandle newIdleWorker(gyHandle e) {
    /* With an all-zero plan the worker sends no reports of its own and succeeds; a run then shows
       just "0/1 1/1", as in the row "never reports". */
    WorkerPlan plan = {0, 0, 0, 0};
    return newWorker(e, plan);
}

/* ---- A client's progress callback, driven by a script ---- */

enum { kNoFault, kThrow, kNullRead };

/* Must be zeroed before a run: reports counts up from 0 and seen has to start as an empty string. */
typedef struct Script {
    int refuseAt; /* the report (counting from 1) answered false; 0: none */
    int faultAt;  /* the report at which the callback faults; 0: none */
    int fault;
    int reports;
    char seen[128]; /* "done/total" of each report, separated by spaces */
} Script;

/* Records each report first, then faults, refuses or accepts as the script says, so a report that
   faults or is refused still appears in seen. */
static bool scripted(uint32_t done, uint32_t total, void *user) {
    Script *s = (Script *)user;
    /* Counted before use, so the first report is number 1 and a refuseAt or faultAt of 0 matches
       none. */
    int n = ++s->reports;
    size_t used = strlen(s->seen);
    /* One entry needs at most 23 bytes: a space, ten digits, a slash, ten digits and the
       terminator. When less than that might be left, the text is dropped but the report is still
       counted. */
    if (used + 24 < sizeof s->seen)
        sprintf(s->seen + used, "%s%u/%u", used ? " " : "", (unsigned)done, (unsigned)total);
    if (n == s->faultAt) {
        if (s->fault == kThrow) return throwingProgress(done, total, user);
        return gyTestReadNull() != 0;
    }
    return n != s->refuseAt;
}

/* One row is run through both interfaces. Example: the plan {2, 5, 0, 0} gives the opening report
   0/1, the worker's 1/5 and 2/5, and a closing 5/5, four reports in all; refusing number 4 comes
   after the work is finished and so does not change the result. */
typedef struct ProgressCase {
    const char *name;
    /* As the rows use it: the number of steps to report, the total to report, the code to fail
       with, and the code to record when a report is refused. */
    WorkerPlan plan;
    int refuseAt, faultAt, fault;
    bool result;
    /* The two codes differ in one row, "refused during the run": the worker records nothing
       itself, so the runnable run leaves Cancelled and the task run leaves 0. */
    uint32_t runnableCode; /* the code a RunnableApi run leaves */
    uint32_t taskCode;     /* the code a TaskApi run leaves */
    int runs;              /* operations started */
    /* Differs from result in one row: a fault at the closing report makes the call fail although
       the work was done and the state has flipped. */
    bool done;             /* the operation itself succeeded (the runnable's state flipped) */
    const char *reports;
} ProgressCase;

/* clang-format off */
static const ProgressCase kProgressCases[] = {
    {"refused at once", {2, 5, 0, 0}, 1, 0, kNoFault, false, GY_ERROR_Cancelled,
     GY_ERROR_Cancelled, 0, false, "0/1"},
    {"never reports", {0, 0, 0, 0}, 0, 0, kNoFault, true, 0, 0, 1, true, "0/1 1/1"},
    {"reaches its total", {3, 3, 0, 0}, 0, 0, kNoFault, true, 0, 0, 1, true,
     "0/1 1/3 2/3 3/3"},
    {"stops short of its total", {2, 5, 0, 0}, 0, 0, kNoFault, true, 0, 0, 1, true,
     "0/1 1/5 2/5 5/5"},
    {"fails", {2, 5, GY_ERROR_InvalidData, 0}, 0, 0, kNoFault, false, GY_ERROR_InvalidData,
     GY_ERROR_InvalidData, 1, false, "0/1 1/5 2/5"},
    /* A refusal during the run: RunnableApi records Cancelled, a task records what it will. */
    {"refused during the run", {3, 5, 0, 0}, 2, 0, kNoFault, false, GY_ERROR_Cancelled, 0, 1,
     false, "0/1 1/5"},
    {"refused, the task records", {3, 5, 0, GY_ERROR_Unsupported}, 2, 0, kNoFault, false,
     GY_ERROR_Unsupported, GY_ERROR_Unsupported, 1, false, "0/1 1/5"},
    {"last report refused", {2, 5, 0, 0}, 4, 0, kNoFault, true, 0, 0, 1, true,
     "0/1 1/5 2/5 5/5"},
    /* A fault keeps InvalidCallback, at the first report too; the client is not called again. */
    {"throws at the first report", {2, 5, 0, 0}, 0, 1, kThrow, false, GY_ERROR_InvalidCallback,
     GY_ERROR_InvalidCallback, 0, false, "0/1"},
    {"faults at the first report", {2, 5, 0, 0}, 0, 1, kNullRead, false,
     GY_ERROR_InvalidCallback, GY_ERROR_InvalidCallback, 0, false, "0/1"},
    {"throws during the run", {3, 5, 0, GY_ERROR_Unsupported}, 0, 2, kThrow, false,
     GY_ERROR_InvalidCallback, GY_ERROR_InvalidCallback, 1, false, "0/1 1/5"},
    {"faults at the last report", {2, 5, 0, 0}, 0, 4, kNullRead, false,
     GY_ERROR_InvalidCallback, GY_ERROR_InvalidCallback, 1, true, "0/1 1/5 2/5 5/5"},
};
/* clang-format on */

static void checkProgressCase(gyHandle e, const ProgressCase *c, bool task) {
    /* A fresh worker for each run, so that its count of runs and its state both start at 0. */
    gyHandle w = newWorker(e, c->plan);
    Script s;
    bool ok;
    memset(&s, 0, sizeof s);
    s.refuseAt = c->refuseAt;
    s.faultAt = c->faultAt;
    s.fault = c->fault;
    ok = task ? tasks(e)->taskRun(e, w, scripted, &s)
              : runnables(e)->runnableRunWhenClear(e, w, scripted, &s);
    CHECK_CASE(ok == c->result, c->name);
    /* Read before the probe and state calls below, which could replace the code. */
    CHECK_CASE(gyGetError(e) == (task ? c->taskCode : c->runnableCode), c->name);
    CHECK_CASE(strcmp(s.seen, c->reports) == 0, c->name);
    CHECK_CASE(probe(e)->runs(e, w) == c->runs, c->name);
    /* The state is compared for the runnable form only; the rows make no statement about the state
       after a task run. */
    if (!task) CHECK_CASE(runnables(e)->runnableState(e, w) == (c->done ? 1 : 0), c->name);
    CHECK(gyReleaseObject(e, w));
}

static void testProgress(void) {
    gyHandle e = newEngine();
    WorkerPlan failing = {1, 2, GY_ERROR_InvalidData, 0};
    gyHandle w;
    size_t i;
    /* All rows share one engine, so a row that faults is followed by others that must still work
       in it. */
    for (i = 0; i < COUNT(kProgressCases); ++i) {
        checkProgressCase(e, &kProgressCases[i], false);
        checkProgressCase(e, &kProgressCases[i], true);
    }
    /* Without a callback the operation runs without reports. */
    w = newIdleWorker(e);
    CHECK(runnables(e)->runnableRunWhenClear(e, w, NULL, NULL));
    CHECK_CODE(e, 0);
    CHECK(runnables(e)->runnableState(e, w) == 1);
    CHECK(tasks(e)->taskRun(e, w, NULL, NULL));
    /* One run through each interface on the same worker makes two. */
    CHECK(probe(e)->runs(e, w) == 2);
    CHECK(gyReleaseObject(e, w));
    /* Without a callback there is no one to refuse, but the worker's own failure must still come
       back with its code. */
    w = newWorker(e, failing);
    CHECK(!tasks(e)->taskRun(e, w, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidData);
    CHECK(gyReleaseObject(e, w));
    CHECK(gyDestroyEngine(e));
    /* Read only after the engine is destroyed, because a living engine holds blocks of its own. */
    CHECK(liveBlocks() == 0);
}

static void testRunnableChecks(void) {
    gyHandle e = newEngine();
    const GyRunnableApi *r = runnables(e);
    /* The list is a worker as well: the one class implements both the list and the runnable
       interface. */
    gyHandle w = newIdleWorker(e), list = newIdleWorker(e), extra, wrapper;
    GyUserObjectWrapperArgs wrap;
    int32_t asks, runs;

    CHECK(r->runnableState(e, w) == 0);
    /* The state is 0, so the run that wants it set is refused with InvalidState. The sequence then
       goes 0 to 1 by runnableRunWhenClear and back to 0 by runnableRunWhenSet, and each call made
       in the wrong state is refused. */
    CHECK(!r->runnableRunWhenSet(e, w, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidState);
    CHECK(r->runnableRunWhenClear(e, w, NULL, NULL));
    CHECK(r->runnableState(e, w) == 1);
    CHECK(!r->runnableRunWhenClear(e, w, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidState);
    CHECK(r->runnableRunWhenSet(e, w, NULL, NULL));
    CHECK(r->runnableState(e, w) == 0);

    /* More handles are no holders; an object that holds it is, and is checked before the
     * state is asked. */
    extra = gyAcquireObject(e, w);
    CHECK(r->runnableRunWhenClear(e, extra, NULL, NULL));
    CHECK(r->runnableRunWhenSet(e, w, NULL, NULL));
    CHECK(lists(e)->objectListAdd(e, list, w));
    /* Taken after the worker is in the list and before the refused calls, so the comparison below
       shows that these neither asked for the state nor started a run. */
    asks = probe(e)->stateAsks(e, w);
    runs = probe(e)->runs(e, w);
    /* The state is 0, which this call wants, so being held is the only ground left for the
       refusal. */
    CHECK(!r->runnableRunWhenClear(e, w, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_ObjectReadOnly);
    CHECK(!r->runnableRunWhenSet(e, w, NULL, NULL)); /* the wrong state, but held first */
    CHECK_CODE(e, GY_ERROR_ObjectReadOnly);
    CHECK(probe(e)->stateAsks(e, w) == asks && probe(e)->runs(e, w) == runs);
    CHECK(r->runnableState(e, w) == 0); /* reading is allowed */
    CHECK(lists(e)->objectListRemove(e, list, w));
    /* Once out of the list the worker runs again, which leaves its state at 1 for the wrapper
       checks that follow. */
    CHECK(r->runnableRunWhenClear(e, w, NULL, NULL));

    wrap.reportedType = 7;
    wrap.object = w;
    wrap.reserved = 0;
    wrapper = gyCreateObjectEx(e, GY_TYPEID_UserObject, &wrap, sizeof wrap);
    CHECK(wrapper != NULL);
    /* The state is 1, as this call requires; the refusal comes from the wrapper holding the
       worker. */
    CHECK(!r->runnableRunWhenSet(e, w, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_ObjectReadOnly);
    CHECK(gyReleaseObject(e, wrapper));
    /* Releasing the wrapper ended its hold, and the same call now succeeds. */
    CHECK(r->runnableRunWhenSet(e, w, NULL, NULL));

    CHECK(gyReleaseObject(e, extra));
    CHECK(gyReleaseObject(e, w));
    CHECK(gyReleaseObject(e, list));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

static void testObjectList(void) {
    gyHandle e = newEngine();
    const GyObjectListApi *l = lists(e);
    gyHandle list = newIdleWorker(e), a = newIdleWorker(e), b = newIdleWorker(e);
    /* A second handle to the same object, used to show that objects are compared and not handle
       values. */
    gyHandle alias = gyAcquireObject(e, list), item;

    /* Never into itself, by the same handle or another. */
    CHECK(!l->objectListAdd(e, list, list));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(!l->objectListAdd(e, list, alias));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(!l->objectListRemove(e, list, alias));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(!l->objectListAdd(e, list, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(l->objectListCount(e, list) == 0);

    CHECK(l->objectListAdd(e, list, a));
    CHECK(l->objectListAdd(e, list, b));
    CHECK(l->objectListCount(e, list) == 2);
    item = l->objectListItem(e, list, 1);
    /* The item comes back under a new handle: its value differs from b, yet gyIsSame finds the
       same object. The caller releases it apart from b. */
    CHECK(item != NULL && item != b && gyIsSame(e, item, b) == 1);
    CHECK(gyReleaseObject(e, item));
    /* With two items the indices run from 0 to 1, so 2 is the first one past the end. */
    CHECK(l->objectListItem(e, list, 2) == NULL);
    CHECK_CODE(e, GY_ERROR_IndexOutOfRange);
    CHECK(l->objectListItem(e, list, -1) == NULL);
    CHECK_CODE(e, GY_ERROR_IndexOutOfRange);

    CHECK(l->objectListRemove(e, list, a));
    CHECK(!l->objectListRemove(e, list, a));
    CHECK_CODE(e, GY_ERROR_NotFound);
    /* What the list holds outlives the client's handles. */
    CHECK(gyReleaseObject(e, b));
    CHECK(l->objectListCount(e, list) == 1);
    /* With a removed, the remaining item has moved from index 1 to 0. */
    item = l->objectListItem(e, list, 0);
    /* The client's handle b is gone, so the item is recognised by its type instead of by gyIsSame. */
    CHECK(item != NULL && gyGetType(e, item) == kWorkerType);
    CHECK(gyReleaseObject(e, item));

    CHECK(gyReleaseObject(e, a));
    CHECK(gyReleaseObject(e, alias));
    CHECK(gyReleaseObject(e, list));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

/* Objects without the interfaces, or with tables whose entries are missing: NotImplemented,
 * -1 through the integer slots. */
static void testNotImplemented(void) {
    gyHandle e = newEngine();
    GyUserObjectClientArgs client = {NULL, NULL};
    /* Three kinds of object that lack the interfaces: a built-in class, the component's half-made
       worker class, and a client's user object without value or callback. */
    gyHandle others[3];
    gyHandle worker = newIdleWorker(e);
    Script s;
    size_t i;
    others[0] = gyCreateObject(e, GY_TYPEID_Charset);
    others[1] = gyCreateObject(e, kHalfWorkerType);
    others[2] = gyCreateObjectEx(e, GY_TYPEID_UserObject, &client, sizeof client);
    for (i = 0; i < COUNT(others); ++i) {
        gyHandle o = others[i];
        /* Cleared for each object, so that the report count at the end of the pass speaks for this
           object alone. */
        memset(&s, 0, sizeof s);
        CHECK(o != NULL);
        CHECK(lists(e)->objectListCount(e, o) == -1);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(lists(e)->objectListItem(e, o, 0) == NULL);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!lists(e)->objectListAdd(e, o, worker));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        /* A null item gives InvalidHandle on a real list; here NotImplemented has to win. */
        CHECK(!lists(e)->objectListRemove(e, o, NULL)); /* the interface is asked first */
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(runnables(e)->runnableState(e, o) == -1);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!runnables(e)->runnableRunWhenClear(e, o, scripted, &s));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!runnables(e)->runnableRunWhenSet(e, o, NULL, NULL));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!tasks(e)->taskRun(e, o, scripted, &s));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        /* Both runs given the scripted callback were refused before any report was sent. */
        CHECK(s.reports == 0);
        CHECK(gyReleaseObject(e, o));
    }
    /* The frame's checks come first. */
    CHECK(lists(e)->objectListCount(NULL, worker) == -1);
    /* With no engine to hold the code, it is read by asking with a null engine. */
    CHECK(gyGetError(NULL) == GY_ERROR_InvalidEngine);
    /* The address of a local variable stands for a value that the engine never gave out as a
       handle. */
    CHECK(runnables(e)->runnableState(e, (gyHandle)&s) == -1);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!tasks(e)->taskRun(e, NULL, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(gyReleaseObject(e, worker));
    CHECK(gyDestroyEngine(e));
    CHECK(liveBlocks() == 0);
}

int main(void) {
    testProgress();
    testRunnableChecks();
    testObjectList();
    testNotImplemented();
    printf("%d passed, %d failed\n", gPassed, gFailed);
    /* Any failed check makes the exit status 1, which is how the test's caller learns of it. */
    return gFailed == 0 ? 0 : 1;
}
