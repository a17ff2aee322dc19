/* Black-box test of JsonApi and JsonObjectIteratorApi: linked only against the shared engine
 * library, using the public headers. Every engine runs on a counting client allocator that can
 * be told to fail one allocation; each test ends with the engine's memory counters back where
 * they were and, after the engine is gone, no client block left. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_json.h"

/* Running totals for the whole program. A failed check is only counted and printed, so the test
   goes on with its later steps; main prints both totals at the end and derives the exit status
   from gFailed. */
static int gPassed, gFailed;

/* The condition is evaluated exactly once, whether it holds or not, so calls with side effects may
   stand inside it. The do/while wrapper makes the macro one statement, which keeps it usable after
   an if without braces. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Reads the error the last call left on the engine, so it has to follow that call directly: a
   release in between would clear the code. With NULL as the engine it reads the error of a call
   that had no valid engine. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* CHECK for loops over tables: the message names the table and the row, because the line number
   alone would not tell which row failed. The row is cast to int since the callers count with
   size_t and the format expects %d. */
#define CHECK_ROW(cond, table, row)                                                            \
    do {                                                                                       \
        if (cond) {                                                                            \
            ++gPassed;                                                                         \
        } else {                                                                               \
            ++gFailed;                                                                         \
            fprintf(stderr, "%s:%d: check failed for %s[%d]: %s\n", __FILE__, __LINE__, table, \
                    (int)(row), #cond);                                                        \
        }                                                                                      \
    } while (0)

/* Works on true arrays only. On a pointer, such as an array passed as a parameter, it would divide
   the pointer's size and give a wrong count. */
#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* ---- A counting client allocator that can fail the N-th allocation ---- */

static long gLiveBlocks;
static long gFailAt; /* 0: never; else the allocation (counted from arming) that fails */
/* Advances only while a failure is armed, because failNow does not reach the increment when
   gFailAt is 0. */
static long gSinceArm;

/* Fails exactly one allocation per arming. Armed with 3, the calls count 1, 2, 3 and the third
   matches and fails; the fourth counts 4 and succeeds again, so the engine's clean-up after the
   failure has working memory. */
static int failNow(void) { return gFailAt && ++gSinceArm == gFailAt; }
/* Restarts the count together with the target, so n is relative to this call. Passing 0 disarms. */
static void armFailure(long n) {
    gFailAt = n;
    gSinceArm = 0;
}

/* Only blocks really handed out are counted, so a refused or failed allocation leaves gLiveBlocks
   level. */
static void *countingCalloc(size_t n, size_t s) {
    void *p = failNow() ? NULL : calloc(n, s);
    if (p) ++gLiveBlocks;
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = failNow() ? NULL : malloc(s);
    if (p) ++gLiveBlocks;
    return p;
}
/* A resize leaves the count alone, since one block stays one block; only a call with a null block,
   which acts as malloc, adds one. On a simulated failure the old block is untouched and still
   counted, as with the real realloc, and its owner must still free it. */
static void *countingRealloc(void *b, size_t s) {
    void *p = failNow() ? NULL : realloc(b, s);
    if (p && !b) ++gLiveBlocks;
    return p;
}
/* Freeing NULL is legal and must not lower the count, or it would hide a leaked block. */
static void countingFree(void *b) {
    if (b) --gLiveBlocks;
    free(b);
}

/* Filled by position, so the order has to follow the members of GyMemoryFunctions: calloc, free,
   malloc, realloc. All four must share the counter, as a block made by one function may be resized
   or freed by another. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* ---- Fixture ---- */

static const GyJsonApi *J;
/* Both tables are fetched anew by setUp for each engine. The helpers and wrappers below call
   through them, so none of them may run before setUp. */
static const GyJsonObjectIteratorApi *I;

/* One engine and the memory figures it had once set up. Each test holds its own and hands it to
   tearDown, which compares against `before`. */
typedef struct Fixture {
    gyHandle e;
    GyMemoryStatistics before;
} Fixture;

/* The record is cleared first so that a property call that writes nothing yields zeros instead of
   indeterminate bytes. */
static GyMemoryStatistics statsOf(gyHandle e) {
    GyMemoryStatistics s;
    memset(&s, 0, sizeof s);
    gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &s, sizeof s);
    return s;
}
/* Compares what is held now, blocks and bytes, and leaves the rest of the record out. Both are
   needed: a block swapped for a larger one keeps the count but not the bytes. */
static int sameUse(GyMemoryStatistics a, GyMemoryStatistics b) {
    return a.liveBlocks == b.liveBlocks && a.bytesInUse == b.bytesInUse;
}

/* The order matters: engine, then interface tables, then one array made and released, then the
   baseline. Taking the baseline earlier would make records the engine creates on first use look
   like leaks of the test. */
static Fixture setUp(void) {
    Fixture f;
    f.e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    CHECK(f.e != NULL);
    J = (const GyJsonApi *)gyGetInterface(f.e, GY_INTERFACEID_JsonApi);
    I = (const GyJsonObjectIteratorApi *)gyGetInterface(f.e, GY_INTERFACEID_JsonObjectIteratorApi);
    CHECK(J != NULL && I != NULL);
    /* A first round of calls so that lazily made engine records are not counted as ours. */
    gyReleaseObject(f.e, J->jsonNewArray(f.e));
    /* From here on every handle a test gets must be released before tearDown, or the figures will
       differ from these. */
    f.before = statsOf(f.e);
    return f;
}

/* Must be the last call of a test, after all its releases. The first check finds objects left
   alive inside the engine; the block count can be zero only after the engine itself is gone, so it
   is checked last. */
static void tearDown(Fixture *f) {
    CHECK(sameUse(statsOf(f->e), f->before));
    CHECK(gyDestroyEngine(f->e));
    CHECK(gLiveBlocks == 0);
}

/* Length -1 marks a text that ends at its zero byte. The record only points at s, so s must stay
   valid for as long as the record is used. */
static GyClientText text(const char *s) {
    GyClientText t;
    t.data = s;
    t.length = -1;
    return t;
}
/* The length is in bytes, whatever the Charset: two UTF-16 characters are passed as 4. It is
   needed for texts with zero bytes inside, and the refusal tests also use it to build bad records
   with a null pointer or a negative length. */
static GyClientText counted(const void *s, int32_t n) {
    GyClientText t;
    t.data = s;
    t.length = n;
    return t;
}

/* For texts expected to be good; a refusal is recorded here as a failed check. The returned handle
   belongs to the caller, who has to release it. */
static gyHandle parse(gyHandle e, const char *json) {
    GyClientText t = text(json);
    gyHandle h = J->jsonParse(e, 0, &t);
    CHECK(h != NULL);
    return h;
}

/* The value's text (UTF-8) in a static buffer, or "<failed>". */
static const char *stringOf(gyHandle e, gyHandle value) {
    /* Shared by all calls, so a result must be used before the next call overwrites it; two
       results cannot be compared with each other. */
    static char buffer[256];
    GyClientText out;
    out.data = buffer;
    /* Going in, length is the room offered, one byte less than the buffer to leave space for the
       zero. Coming back, it is the full length of the text, even when only a part fitted. So 255
       bytes pass and the zero lands in buffer[255], while 256 bytes give "<failed>". */
    out.length = (int32_t)sizeof buffer - 1;
    if (!J->jsonGetString(e, value, 0, &out) || out.length >= (int32_t)sizeof buffer)
        return "<failed>";
    buffer[out.length] = 0;
    return buffer;
}

/* Starts from a number no test expects, so a call that fails without writing cannot pass for a
   right answer in the caller's comparison. */
static double numberOf(gyHandle e, gyHandle value) {
    double d = -12345.0;
    CHECK(J->jsonGetNumber(e, value, &d));
    return d;
}

/* The member's value as a number (releasing the handle), or -1 when absent. */
static double memberNumber(gyHandle e, gyHandle object, const char *key) {
    GyClientText k = text(key);
    gyHandle v = J->jsonGetMember(e, object, 0, &k);
    /* A stored -1 would look the same as no member, so tests must not keep -1 under a key they
       look up this way. */
    double d = -1;
    if (v) {
        d = numberOf(e, v);
        /* jsonGetMember hands out a handle of its own, separate from the object's hold on the
           value, so it is released here once the number has been read. */
        gyReleaseObject(e, v);
    }
    return d;
}

/* The object takes its own hold on the value; the caller's handle stays valid and still needs its
   release. */
static bool put(gyHandle e, gyHandle object, const char *key, gyHandle value) {
    GyClientText k = text(key);
    return J->jsonPutMember(e, object, 0, &k, value);
}

/* Puts a new number under the key, releasing the client's handle on it. */
static void putNumber(gyHandle e, gyHandle object, const char *key, double n) {
    /* The handle may go right after the put because the object now keeps the number alive. Without
       that release the value would outlive its container and tearDown would report it. */
    gyHandle v = J->jsonNewNumber(e, n);
    CHECK(put(e, object, key, v));
    gyReleaseObject(e, v);
}

/* The keys an iterator walks from where it stands, joined, releasing it. */
static const char *keysOf(gyHandle e, gyHandle it) {
    /* Static like the buffer of stringOf: compare the result before calling again. */
    static char keys[64];
    size_t n = 0;
    /* Comparing with 0 ends the walk at the end (1) and also on a refused call (-1), so a bad
       iterator cannot loop. Each round adds at most 4 bytes and starts only below offset 56, which
       leaves room for the closing zero. */
    while (I->jsonIteratorIsAtEnd(e, it) == 0 && n + 8 < sizeof keys) {
        GyClientText out;
        /* Each key is written straight behind the previous one. Keys "b", "a", "c" move n from 0
           to 1, 2 and 3, and the zero at keys[3] makes "bac". A key longer than 4 bytes would
           arrive cut, so the loop stops there without counting it. */
        out.data = keys + n;
        out.length = 4;
        if (!I->jsonIteratorGetKey(e, it, 0, &out) || out.length > 4) break;
        n += (size_t)out.length;
        I->jsonIteratorNext(e, it);
    }
    keys[n] = 0;
    /* The iterator is used up here, which lets callers pass a fresh one directly; a caller that
       released it as well would release it twice. */
    gyReleaseObject(e, it);
    return keys;
}

/* ---- The tables ---- */

static void testTables(void) {
    Fixture f = setUp();
    gyHandle e = f.e, v;
    /* Three classes implement the JSON interface, although a value's type is reported as the
       single JsonValue id below. */
    const int32_t classes[] = {GY_TYPEID_JsonScalar, GY_TYPEID_JsonObject, GY_TYPEID_JsonArray};
    size_t i;
    for (i = 0; i < COUNT(classes); ++i)
        CHECK_ROW(gyImplements(e, classes[i], GY_INTERFACEID_JsonApi) == 1, "classes", i);
    CHECK(gyImplements(e, GY_TYPEID_JsonObjectIterator, GY_INTERFACEID_JsonObjectIteratorApi) == 1);
    CHECK(gyImplements(e, GY_TYPEID_JsonObjectIterator, GY_INTERFACEID_JsonApi) == 0);
    /* Every value reports the one JSON type. */
    v = J->jsonNewObject(e);
    CHECK(gyGetType(e, v) == GY_TYPEID_JsonValue);
    gyReleaseObject(e, v);
    /* Iterators carry a raw object pointer: clients get them from jsonNewObjectIterator only. */
    v = J->jsonNewObject(e);
    /* Even a handle on a real object is refused as the initialiser, as is creation without any
       arguments two lines on. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_JsonObjectIterator, &v, sizeof v) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(gyCreateObject(e, GY_TYPEID_JsonObjectIterator) == NULL);
    gyReleaseObject(e, v);
    tearDown(&f);
}

/* ---- The entry frame of every function ---- */

/* Each wrapper calls one entry on (engine, subject) and answers whether it gave its failure
 * value. Second handles are valid values, so only the subject can be at fault. */
static gyHandle gValue;

/* Entries that take no object still accept a second handle and ignore it, so that all wrappers
   share one signature and fit in one table. */
static int cNewNull(gyHandle e, gyHandle h) {
    (void)h;
    return J->jsonNewNull(e) == NULL;
}
static int cNewString(gyHandle e, gyHandle h) {
    GyClientText t = text("s");
    (void)h;
    return J->jsonNewString(e, 0, &t) == NULL;
}
static int cNewNumber(gyHandle e, gyHandle h) {
    (void)h;
    return J->jsonNewNumber(e, 1) == NULL;
}
static int cNewBoolean(gyHandle e, gyHandle h) {
    (void)h;
    return J->jsonNewBoolean(e, 1) == NULL;
}
static int cNewObject(gyHandle e, gyHandle h) {
    (void)h;
    return J->jsonNewObject(e) == NULL;
}
static int cNewArray(gyHandle e, gyHandle h) {
    (void)h;
    return J->jsonNewArray(e) == NULL;
}
static int cParse(gyHandle e, gyHandle h) {
    GyClientText t = text("[]");
    (void)h;
    return J->jsonParse(e, 0, &t) == NULL;
}
static int cNewTimestamp(gyHandle e, gyHandle h) {
    (void)h;
    return J->jsonNewTimestamp(e, 0) == NULL;
}
/* Entries answering with a number signal failure by -1, those returning a handle by NULL and those
   returning a bool by false; each wrapper turns its own kind into 1 for "refused". */
static int cGetType(gyHandle e, gyHandle h) { return J->jsonGetType(e, h) == -1; }
static int cGetString(gyHandle e, gyHandle h) {
    char b[4];
    GyClientText out;
    out.data = b;
    out.length = sizeof b;
    return !J->jsonGetString(e, h, 0, &out);
}
static int cGetNumber(gyHandle e, gyHandle h) {
    double d;
    return !J->jsonGetNumber(e, h, &d);
}
static int cGetBoolean(gyHandle e, gyHandle h) {
    uint8_t b;
    return !J->jsonGetBoolean(e, h, &b);
}
static int cNewObjectIterator(gyHandle e, gyHandle h) {
    return J->jsonNewObjectIterator(e, h) == NULL;
}
static int cGetMember(gyHandle e, gyHandle h) {
    GyClientText k = text("k");
    return J->jsonGetMember(e, h, 0, &k) == NULL;
}
/* Reads gValue, which testEntryFrame has to set before it calls through the table. The value must
   be good, or an error about it could be mistaken for one about the subject. */
static int cPutMember(gyHandle e, gyHandle h) { return !put(e, h, "k", gValue); }
static int cRemoveMember(gyHandle e, gyHandle h) {
    GyClientText k = text("k");
    return !J->jsonRemoveMember(e, h, 0, &k);
}
static int cGetItemCount(gyHandle e, gyHandle h) { return J->jsonGetItemCount(e, h) == -1; }
static int cGetItem(gyHandle e, gyHandle h) { return J->jsonGetItem(e, h, 0) == NULL; }
static int cInsertItem(gyHandle e, gyHandle h) { return !J->jsonInsertItem(e, h, 0, gValue); }
static int cRemoveItem(gyHandle e, gyHandle h) { return !J->jsonRemoveItem(e, h, 0); }
static int cGetTimestamp(gyHandle e, gyHandle h) {
    int64_t t;
    return !J->jsonGetTimestamp(e, h, &t);
}
/* The entry has three answers: 1 at the end, 0 not at the end, -1 refused. A plain truth test
   would take a refusal for "at the end". */
static int cIsAtEnd(gyHandle e, gyHandle h) { return I->jsonIteratorIsAtEnd(e, h) == -1; }
static int cNext(gyHandle e, gyHandle h) { return !I->jsonIteratorNext(e, h); }
static int cGetKey(gyHandle e, gyHandle h) {
    char b[4];
    GyClientText out;
    out.data = b;
    out.length = sizeof b;
    return !I->jsonIteratorGetKey(e, h, 0, &out);
}
static int cGetValue(gyHandle e, gyHandle h) { return I->jsonIteratorGetValue(e, h) == NULL; }

/* Every entry refuses a bad engine handle first, then (where it takes one) a handle that names
 * nothing, then an object of another class. */
static void testEntryFrame(void) {
    Fixture f = setUp();
    gyHandle e = f.e, object, array, string, charset;
    gyHandle badEngines[2];
    size_t i, j;
    object = J->jsonNewObject(e);
    array = J->jsonNewArray(e);
    charset = gyCreateObject(e, GY_TYPEID_Charset);
    {
        GyClientText s = text("s");
        string = J->jsonNewString(e, 0, &s);
    }
    gValue = J->jsonNewNumber(e, 1);
    /* Filled in only now because the second one needs a live object handle. */
    badEngines[0] = NULL;
    badEngines[1] = object; /* an object handle is no engine handle */
    {
        /* wrong: an object of a class the entry does not work on (0: it takes no object) */
        const struct {
            int (*call)(gyHandle e, gyHandle h);
            gyHandle wrong;
        } entries[] = {
            {cGetType, charset},     {cNewNull, 0},         {cNewString, 0},
            {cNewNumber, 0},         {cNewBoolean, 0},      {cNewObject, 0},
            {cNewArray, 0},          {cParse, 0},           {cGetString, gValue},
            {cGetNumber, string},    {cGetBoolean, gValue}, {cNewObjectIterator, array},
            {cGetMember, array},     {cPutMember, array},   {cRemoveMember, array},
            {cGetItemCount, object}, {cGetItem, object},    {cInsertItem, object},
            {cRemoveItem, object},   {cNewTimestamp, 0},    {cGetTimestamp, gValue},
            {cIsAtEnd, object},      {cNext, object},       {cGetKey, object},
            {cGetValue, object},
        };
        /* 21 entries of the JSON interface and 4 of the iterator's. An entry added to either needs
           a wrapper, a row and a new sum here. */
        CHECK(COUNT(entries) == 21 + 4);
        for (i = 0; i < COUNT(entries); ++i) {
            /* With a bad engine the subject is a wrong object too where the entry takes one, so
               the call has two faults and InvalidEngine must win. Entries without a subject get
               any live object, which their wrappers ignore. */
            gyHandle subject = entries[i].wrong ? entries[i].wrong : object;
            for (j = 0; j < COUNT(badEngines); ++j) {
                CHECK_ROW(entries[i].call(badEngines[j], subject), "engine", i);
                /* No valid engine was given that could hold the error, so it is read back with
                   NULL. */
                CHECK_ROW(gyGetError(NULL) == GY_ERROR_InvalidEngine, "engine", i);
            }
            /* Entries that take no object have nothing more to refuse; the remaining checks are
               about the subject. */
            if (!entries[i].wrong) continue;
            CHECK_ROW(entries[i].call(e, (gyHandle)(uintptr_t)0x5151), "handle", i);
            CHECK_ROW(gyGetError(e) == GY_ERROR_InvalidHandle, "handle", i);
            CHECK_ROW(entries[i].call(e, entries[i].wrong), "class", i);
            CHECK_ROW(gyGetError(e) == GY_ERROR_NotImplemented, "class", i);
        }
    }
    gyReleaseObject(e, gValue);
    gyReleaseObject(e, string);
    gyReleaseObject(e, charset);
    gyReleaseObject(e, array);
    gyReleaseObject(e, object);
    tearDown(&f);
}

/* ---- Scalars ---- */

static void testScalars(void) {
    Fixture f = setUp();
    gyHandle e = f.e, charset, utf16, h;
    GyClientText t, out;
    char buffer[16];
    double d = 0;
    /* Neither 0 nor 1, so a check on the result passes only if the call really wrote it. */
    uint8_t b = 9;
    size_t i;

    /* Every kind of value and its type. */
    {
        GyClientText s = text("x");
        gyHandle values[6];
        /* Runs parallel to values: row i here is the type expected of values[i], so both lists
           must change together. */
        const int32_t types[6] = {GY_JSON_NULL,    GY_JSON_STRING, GY_JSON_NUMBER,
                                  GY_JSON_BOOLEAN, GY_JSON_OBJECT, GY_JSON_ARRAY};
        values[0] = J->jsonNewNull(e);
        values[1] = J->jsonNewString(e, 0, &s);
        values[2] = J->jsonNewNumber(e, 2.5);
        /* Any number other than zero counts as true; the 7 is read back as exactly 1 further down. */
        values[3] = J->jsonNewBoolean(e, 7);
        values[4] = J->jsonNewObject(e);
        values[5] = J->jsonNewArray(e);
        for (i = 0; i < 6; ++i) {
            CHECK_ROW(J->jsonGetType(e, values[i]) == types[i], "types", i);
            CHECK_ROW(gyGetError(e) == 0, "types", i);
        }
        CHECK(strcmp(stringOf(e, values[1]), "x") == 0);
        CHECK(numberOf(e, values[2]) == 2.5);
        CHECK(J->jsonGetBoolean(e, values[3], &b) && b == 1);
        for (i = 0; i < 6; ++i) gyReleaseObject(e, values[i]);
    }

    /* Parsed numbers of every width read as doubles; keywords in any case. */
    h = parse(e, "[42, -7, 4294967295, 9007199254740993, 1.5e3, FALSE, Null]");
    {
        /* 4294967295 is the largest unsigned 32-bit number. 9007199254740993 is 2^53 + 1, which a
           double cannot hold; it lies midway between two doubles and rounds to the even one,
           ending in 992. */
        const double numbers[] = {42.0, -7.0, 4294967295.0, 9007199254740992.0, 1500.0};
        for (i = 0; i < COUNT(numbers); ++i) {
            gyHandle item = J->jsonGetItem(e, h, (int32_t)i);
            CHECK_ROW(item && numberOf(e, item) == numbers[i], "numbers", i);
            gyReleaseObject(e, item);
        }
        {
            /* Items 5 and 6 are the FALSE and Null of the parsed text, written in mixed case on
               purpose. */
            gyHandle no = J->jsonGetItem(e, h, 5), nothing = J->jsonGetItem(e, h, 6);
            CHECK(J->jsonGetBoolean(e, no, &b) && b == 0);
            CHECK(J->jsonGetType(e, nothing) == GY_JSON_NULL);
            gyReleaseObject(e, no);
            gyReleaseObject(e, nothing);
        }
    }
    gyReleaseObject(e, h);

    /* Strings in and out: counted, empty, another Charset, a short output buffer. */
    t = counted("abcdef", 3);
    h = J->jsonNewString(e, 0, &t);
    CHECK(strcmp(stringOf(e, h), "abc") == 0);
    out.data = buffer;
    /* Room for 2 of the 3 bytes. The call still succeeds, fills the 2 bytes and reports the full
       length 3, so a client learns the size it needs by comparing the returned length with the
       room it gave. */
    out.length = 2;
    CHECK(J->jsonGetString(e, h, 0, &out) && out.length == 3 && memcmp(buffer, "ab", 2) == 0);
    gyReleaseObject(e, h);
    {
        /* Three spellings of an empty text: zero-terminated, counted as 0 with data behind it, and
           a null pointer with length 0. The null pointer is accepted only because of that 0; with
           length 3 it is refused below. */
        const GyClientText empties[] = {{"", -1}, {"abc", 0}, {NULL, 0}};
        for (i = 0; i < COUNT(empties); ++i) {
            h = J->jsonNewString(e, 0, &empties[i]);
            CHECK_ROW(h && strcmp(stringOf(e, h), "") == 0, "empties", i);
            gyReleaseObject(e, h);
        }
    }
    utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    CHECK(utf16 != NULL);
    /* Two characters in 4 bytes, low byte first. The length must be given because a zero byte
       follows the h. Read back as UTF-8 the text has 3 bytes, as the second character becomes c3
       a9. */
    t = counted("h\0\xe9\0", 4);
    h = J->jsonNewString(e, utf16, &t);
    CHECK(strcmp(stringOf(e, h), "h\xc3\xa9") == 0);
    out.data = buffer;
    out.length = sizeof buffer;
    CHECK(J->jsonGetString(e, h, utf16, &out) && out.length == 4 &&
          memcmp(buffer, "h\0\xe9\0", 4) == 0);
    gyReleaseObject(e, h);

    /* Refusals, in the order the entries check. */
    charset = gyCreateObject(e, GY_TYPEID_Charset);
    h = J->jsonNewNumber(e, 1);
    {
        /* The literal is split because a hex escape takes in all hex digits that follow: written
           together, \xffb would be one escape. Byte ff cannot occur in UTF-8. Of the negative
           lengths only -1 has a meaning, so -2 is refused, and e9 lies outside ASCII. */
        GyClientText bad = counted("a\xff"
                                   "b",
                                   3),
                     below = counted("a", -2), nul = counted(NULL, 3), accent = counted("\xe9", 1);
        gyHandle ascii = gyCreateObjectEx(e, GY_TYPEID_Charset, "US-ASCII", GY_CHARSET_NAME_SIZE);
        /* Each row is a call with one fault and the code it must give. The second row passes a
           number value as the Charset: a live handle, but of the wrong class, which is told apart
           from the third row's handle that names nothing. */
        struct {
            gyHandle charset;
            const GyClientText *text;
            uint32_t code;
        } refused[] = {
            {0, NULL, GY_ERROR_InvalidPointer},
            {h, &t, GY_ERROR_InvalidObjectType},
            {(gyHandle)(uintptr_t)0x5151, &t, GY_ERROR_InvalidHandle},
            {0, &bad, GY_ERROR_InvalidData},
            {0, &below, GY_ERROR_InvalidArgument},
            {0, &nul, GY_ERROR_InvalidPointer},
            {ascii, &accent, GY_ERROR_InvalidArgument},
        };
        for (i = 0; i < COUNT(refused); ++i) {
            gyHandle made = J->jsonNewString(e, refused[i].charset, refused[i].text);
            CHECK_ROW(made == NULL, "refused", i);
            CHECK_ROW(gyGetError(e) == refused[i].code, "refused", i);
            /* Released after the code has been compared, since a release clears the engine's
               error. */
            gyReleaseObject(e, made);
        }
        gyReleaseObject(e, ascii);
    }
    {
        /* Length -1 is fine for a text going in, but as the room of an output buffer it is
           refused, with InvalidPointer. */
        GyClientText s = text("s"), minusOne = counted(buffer, -1);
        gyHandle str = J->jsonNewString(e, 0, &s), yes = J->jsonNewBoolean(e, 1);
        /* value, then class, then pointer */
        CHECK(J->jsonGetType(NULL, h) == -1);
        CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
        CHECK(J->jsonGetType(e, (gyHandle)(uintptr_t)0x5151) == -1);
        CHECK_CODE(e, GY_ERROR_InvalidHandle);
        CHECK(J->jsonGetType(e, charset) == -1);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        /* A string and a boolean are JSON values but not numbers. The wrong kind of value gives
           the same NotImplemented as an object that is no JSON value at all. */
        CHECK(!J->jsonGetNumber(e, str, &d));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonGetNumber(e, yes, &d));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonGetNumber(e, h, NULL));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        CHECK(!J->jsonGetBoolean(e, h, &b));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonGetBoolean(e, yes, NULL));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        CHECK(!J->jsonGetString(e, h, 0, &out));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonGetString(e, charset, 0, &out));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonGetString(e, str, h, &out));
        CHECK_CODE(e, GY_ERROR_InvalidObjectType);
        CHECK(!J->jsonGetString(e, str, 0, NULL));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        CHECK(!J->jsonGetString(e, str, 0, &minusOne));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        gyReleaseObject(e, str);
        gyReleaseObject(e, yes);
    }
    gyReleaseObject(e, h);
    gyReleaseObject(e, charset);
    gyReleaseObject(e, utf16);
    tearDown(&f);
}

/* ---- Parsing ---- */

static void testParse(void) {
    Fixture f = setUp();
    gyHandle e = f.e, h, m, utf16;
    GyClientText t;
    size_t i;

    /* The parser accepts an empty key, although jsonPutMember refuses one; a member like the last
       one here can therefore only come from a parsed text in these tests. */
    h = parse(e, "{\"a\": [1, 2.5, \"x\", true, null], \"b\": {}, \"\": 5}");
    CHECK(J->jsonGetType(e, h) == GY_JSON_OBJECT);
    t = text("a");
    m = J->jsonGetMember(e, h, 0, &t);
    CHECK(J->jsonGetType(e, m) == GY_JSON_ARRAY && J->jsonGetItemCount(e, m) == 5);
    gyReleaseObject(e, m);
    CHECK(memberNumber(e, h, "") == 5); /* an empty key is looked up like any other */
    gyReleaseObject(e, h);

    /* A text in another Charset, converted before it is read. */
    utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    /* The literal is split so that \0 is not followed by a digit: "\07" would be read as one octal
       escape and the 7 would be lost. The three characters take 6 bytes. */
    t = counted("[\0"
                "7\0"
                "]\0",
                6);
    h = J->jsonParse(e, utf16, &t);
    CHECK(h && J->jsonGetItemCount(e, h) == 1);
    gyReleaseObject(e, h);
    gyReleaseObject(e, utf16);

    /* A counted text is read up to its first zero character. */
    t = counted("[1]\0[", 5);
    /* The fifth byte, behind the zero, is an opening bracket. Had the parser gone on to the given
       length, the text would not be valid JSON, so the success shows where it stopped. */
    h = J->jsonParse(e, 0, &t);
    CHECK(h && J->jsonGetItemCount(e, h) == 1);
    gyReleaseObject(e, h);

    /* Texts that are not JSON. */
    {
        /* Static storage starts zeroed and the memset leaves the last byte alone, so the text is
           100001 opening brackets with its zero. Such nesting has to end in an ordinary error and
           not in an exhausted stack. Being static also keeps the array off the test's own stack. */
        static char deep[100002];
        const char *bad[] = {"", "   ", "[1 2]", "{\"a\" 1}", "[1,", "\"open", "nul", deep};
        memset(deep, '[', sizeof deep - 1);
        for (i = 0; i < COUNT(bad); ++i) {
            t = text(bad[i]);
            CHECK_ROW(J->jsonParse(e, 0, &t) == NULL, "bad", i);
            CHECK_ROW(gyGetError(e) == GY_ERROR_InvalidArgument, "bad", i);
        }
    }
    CHECK(J->jsonParse(e, 0, NULL) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    tearDown(&f);
}

/* ---- Object members ---- */

static void testMembers(void) {
    Fixture f = setUp();
    gyHandle e = f.e, o, a, v, old, utf16, charset, borrowed;
    GyClientText k;
    size_t i;

    o = J->jsonNewObject(e);
    /* Put as b, a, c so that insertion order cannot be confused with sorted order, which would
       read "abc". */
    putNumber(e, o, "b", 1);
    putNumber(e, o, "a", 2);
    putNumber(e, o, "c", 3);
    CHECK(strcmp(keysOf(e, J->jsonNewObjectIterator(e, o)), "bac") == 0);

    /* Replacing keeps the place; the old value goes unless someone else holds it. */
    k = text("a");
    /* Takes a handle on the value 2 before it is replaced. The member then reads 20 while this
       handle still reads 2: the put swaps the value in the member and does not write into the old
       one. */
    old = J->jsonGetMember(e, o, 0, &k);
    putNumber(e, o, "a", 20);
    CHECK(strcmp(keysOf(e, J->jsonNewObjectIterator(e, o)), "bac") == 0);
    CHECK(memberNumber(e, o, "a") == 20);
    CHECK(numberOf(e, old) == 2);
    gyReleaseObject(e, old);

    /* Absent keys: no member, no error; removing one still succeeds. */
    CHECK(memberNumber(e, o, "zz") == -1);
    CHECK_CODE(e, 0);
    k = text("zz");
    CHECK(J->jsonRemoveMember(e, o, 0, &k));
    CHECK_CODE(e, 0);

    /* Remove, then put again: to the end. */
    k = text("b");
    CHECK(J->jsonRemoveMember(e, o, 0, &k));
    CHECK(memberNumber(e, o, "b") == -1);
    /* Unlike a replacement, which keeps the place, a removed key has lost it: "bac" becomes "ac"
       and then "acb". */
    putNumber(e, o, "b", 4);
    CHECK(strcmp(keysOf(e, J->jsonNewObjectIterator(e, o)), "acb") == 0);

    /* A key put through UTF-16 is the same key in UTF-8 and found again through UTF-16. */
    utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    /* Two characters in 4 bytes of UTF-16. The lookup in UTF-8 further down uses c3 a9 and then t,
       3 bytes, and finds the same member. */
    k = counted("\xe9\0t\0", 4);
    v = J->jsonNewNumber(e, 9);
    CHECK(J->jsonPutMember(e, o, utf16, &k, v));
    gyReleaseObject(e, v);
    v = J->jsonGetMember(e, o, utf16, &k);
    CHECK(v && numberOf(e, v) == 9);
    gyReleaseObject(e, v);
    CHECK(memberNumber(e, o, "\xc3\xa9t") == 9);

    /* One value in two containers; a container held only by another lives on. */
    a = J->jsonNewArray(e);
    v = J->jsonNewNumber(e, 5);
    /* Index -1 appends. From here the value has three holders: this handle, the array and soon the
       object. Removing it from the array must leave the other two untouched. */
    CHECK(J->jsonInsertItem(e, a, -1, v));
    CHECK(put(e, o, "five", v));
    CHECK(J->jsonRemoveItem(e, a, 0));
    CHECK(memberNumber(e, o, "five") == 5);
    gyReleaseObject(e, v);
    CHECK(put(e, o, "list", a));
    gyReleaseObject(e, a);
    k = text("list");
    /* The only hold left on the array was the object's, so this returns the same array, empty
       since its item was removed. It is now a member of o, which the cycle check below relies on. */
    a = J->jsonGetMember(e, o, 0, &k);
    CHECK(J->jsonGetItemCount(e, a) == 0);

    /* Refused puts, in the order of the checks. */
    charset = gyCreateObject(e, GY_TYPEID_Charset);
    v = J->jsonNewNumber(e, 1);
    {
        /* An object with borrowed keys (its key policy set through the initialiser block). */
        const uint32_t kinds[2] = {0x133200u, 0x142000u};
        borrowed = gyCreateObjectEx(e, GY_TYPEID_JsonObject, kinds, sizeof kinds);
        CHECK(borrowed != NULL);
    }
    {
        /* A key's pointer is judged before its length: null data gives InvalidPointer even with
           length 0, where jsonNewString would take it as an empty text. A real pointer to an empty
           key gives InvalidArgument, in both the terminated and the counted form. */
        GyClientText key = text("k"), empty = text(""), none = counted("k", 0),
                     nullText = counted(NULL, -1), nullEmpty = counted(NULL, 0);
        /* An array that holds o: o may not hold it in turn. */
        gyHandle outer = J->jsonNewArray(e);
        struct {
            gyHandle object;
            gyHandle charset;
            const GyClientText *key;
            gyHandle value;
            uint32_t code;
        } refused[] = {
            {(gyHandle)(uintptr_t)0x5151, 0, &key, v, GY_ERROR_InvalidHandle},
            {a, 0, &key, v, GY_ERROR_NotImplemented},
            {v, 0, &key, v, GY_ERROR_NotImplemented},
            {borrowed, 0, &key, v, GY_ERROR_NotImplemented},
            {o, 0, &key, (gyHandle)(uintptr_t)0x5151, GY_ERROR_InvalidHandle},
            {o, 0, &key, charset, GY_ERROR_InvalidObjectType},
            {o, 0, NULL, v, GY_ERROR_InvalidPointer},
            {o, 0, &nullText, v, GY_ERROR_InvalidPointer},
            {o, 0, &nullEmpty, v, GY_ERROR_InvalidPointer},
            {o, v, &key, v, GY_ERROR_InvalidObjectType},
            {o, 0, &empty, v, GY_ERROR_InvalidArgument},
            {o, 0, &none, v, GY_ERROR_InvalidArgument},
            {o, 0, &key, o, GY_ERROR_InvalidArgument},
            {o, 0, &key, outer, GY_ERROR_InvalidArgument},
        };
        refused[COUNT(refused) - 1].value = outer;
        /* Must come before the loop, as the last row depends on it: only once outer holds o would
           putting outer into o close a ring. The row before it tries the shortest ring, o inside
           itself. */
        CHECK(J->jsonInsertItem(e, outer, 0, o));
        for (i = 0; i < COUNT(refused); ++i) {
            CHECK_ROW(!J->jsonPutMember(e, refused[i].object, refused[i].charset, refused[i].key,
                                        refused[i].value),
                      "refused", i);
            CHECK_ROW(gyGetError(e) == refused[i].code, "refused", i);
        }
        gyReleaseObject(e, outer);
        /* Nor may a member of o (a) take o. */
        CHECK(!J->jsonInsertItem(e, a, 0, o));
        CHECK_CODE(e, GY_ERROR_InvalidArgument);
        /* None of the refused puts above left a member behind under their key. */
        CHECK(memberNumber(e, o, "k") == -1);

        /* Gets and removes check the object, then the key. */
        CHECK(J->jsonGetMember(e, a, 0, &key) == NULL);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(J->jsonGetMember(e, o, 0, NULL) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        CHECK(J->jsonGetMember(e, o, v, &key) == NULL);
        CHECK_CODE(e, GY_ERROR_InvalidObjectType);
        CHECK(!J->jsonRemoveMember(e, a, 0, &key));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonRemoveMember(e, o, 0, NULL));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        CHECK(!J->jsonRemoveMember(e, o, 0, &nullText));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        /* Removing an empty key is refused like putting one, whereas looking one up is allowed. */
        CHECK(!J->jsonRemoveMember(e, o, 0, &empty));
        CHECK_CODE(e, GY_ERROR_InvalidArgument);
    }
    gyReleaseObject(e, borrowed);
    gyReleaseObject(e, v);
    gyReleaseObject(e, charset);
    gyReleaseObject(e, utf16);
    gyReleaseObject(e, a);
    gyReleaseObject(e, o);
    tearDown(&f);
}

/* ---- Array items ---- */

static void testItems(void) {
    Fixture f = setUp();
    gyHandle e = f.e, a, inner, v, charset;
    size_t i;

    /* Inserts at -1, at count, at 0 and in the middle; the order they leave. */
    a = J->jsonNewArray(e);
    {
        const struct {
            /* The array grows as 2; then 2 4; 1 2 4; 1 2 3 4; 1 2 3 4 5. Index -1 and an index
               equal to the count both append, and any other index moves the items from there on up
               by one. */
            int32_t index;
            double value;
        } inserts[] = {{-1, 2}, {1, 4}, {0, 1}, {2, 3}, {4, 5}};
        for (i = 0; i < COUNT(inserts); ++i) {
            v = J->jsonNewNumber(e, inserts[i].value);
            CHECK_ROW(J->jsonInsertItem(e, a, inserts[i].index, v), "inserts", i);
            gyReleaseObject(e, v);
        }
    }
    CHECK(J->jsonGetItemCount(e, a) == 5);
    for (i = 0; i < 5; ++i) {
        v = J->jsonGetItem(e, a, (int32_t)i);
        CHECK_ROW(v && numberOf(e, v) == (double)(i + 1), "order", i);
        gyReleaseObject(e, v);
    }
    /* The last item goes first, so index 4 is still valid. The second removal shifts the rest
       down: 2 3 4 remain and item 0 reads 2. */
    CHECK(J->jsonRemoveItem(e, a, 4));
    CHECK(J->jsonRemoveItem(e, a, 0));
    CHECK(J->jsonGetItemCount(e, a) == 3);
    v = J->jsonGetItem(e, a, 0);
    CHECK(numberOf(e, v) == 2);
    gyReleaseObject(e, v);

    /* Out of range, wrong classes, wrong values, cycles. */
    charset = gyCreateObject(e, GY_TYPEID_Charset);
    inner = J->jsonNewArray(e);
    /* The array now holds inner, 2, 3, 4. The count of 4 sets the limits tested below, and inner
       being inside a is what makes the last refused insert a cycle. */
    CHECK(J->jsonInsertItem(e, a, 0, inner));
    v = J->jsonNewNumber(e, 0);
    {
        /* With four items, 4 is the first index past the end. Here -1 is out of range as well: it
           means "append" for an insert and has no meaning for reading or removing. */
        const struct { int32_t index; } outside[] = {{-1}, {3 + 1}, {INT32_MIN}, {INT32_MAX}};
        for (i = 0; i < COUNT(outside); ++i) {
            gyHandle none = J->jsonGetItem(e, a, outside[i].index);
            CHECK_ROW(none == NULL && gyGetError(e) == GY_ERROR_IndexOutOfRange, "get", i);
            CHECK_ROW(!J->jsonRemoveItem(e, a, outside[i].index), "remove", i);
            CHECK_ROW(gyGetError(e) == GY_ERROR_IndexOutOfRange, "remove", i);
        }
    }
    {
        /* An insert may go one place further than a read: index 4 would append, so 5 is the first
           one refused, and -2 the first below the allowed -1. */
        const struct {
            gyHandle array;
            int32_t index;
            gyHandle value;
            uint32_t code;
        } refused[] = {
            {(gyHandle)(uintptr_t)0x5151, 0, v, GY_ERROR_InvalidHandle},
            {v, 0, v, GY_ERROR_NotImplemented},
            {a, -2, v, GY_ERROR_IndexOutOfRange},
            {a, 5, v, GY_ERROR_IndexOutOfRange}, /* count + 1 */
            {a, 0, (gyHandle)(uintptr_t)0x5151, GY_ERROR_InvalidHandle},
            {a, 0, charset, GY_ERROR_InvalidObjectType},
            {a, 0, a, GY_ERROR_InvalidArgument},     /* itself */
            {inner, 0, a, GY_ERROR_InvalidArgument}, /* its holder */
        };
        for (i = 0; i < COUNT(refused); ++i) {
            CHECK_ROW(!J->jsonInsertItem(e, refused[i].array, refused[i].index, refused[i].value),
                      "refused", i);
            CHECK_ROW(gyGetError(e) == refused[i].code, "refused", i);
        }
    }
    /* The refused inserts changed neither array: a still has its four items and inner has none. */
    CHECK(J->jsonGetItemCount(e, a) == 4 && J->jsonGetItemCount(e, inner) == 0);
    CHECK(J->jsonGetItemCount(e, v) == -1);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(J->jsonGetItem(e, v, 0) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!J->jsonRemoveItem(e, v, 0));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    /* One value twice in one array. */
    CHECK(J->jsonInsertItem(e, inner, 0, v) && J->jsonInsertItem(e, inner, 0, v));
    /* The same value counts as two items. The array keeps a hold for each place, so the one client
       handle is still released just once. */
    CHECK(J->jsonGetItemCount(e, inner) == 2);

    gyReleaseObject(e, v);
    gyReleaseObject(e, inner);
    gyReleaseObject(e, charset);
    gyReleaseObject(e, a);
    tearDown(&f);
}

/* ---- Timestamps ---- */

static void testTimestamps(void) {
    Fixture f = setUp();
    gyHandle e = f.e, h, n;
    int64_t t = 0;
    size_t i;
    /* Times are microseconds since the start of 1970. In the second row the last six digits,
       678901, are the fraction, and 1767012345 seconds are 20451 days and 45945 seconds, that is
       12:45:45. The third row is the last microsecond with a four-digit year. */
    const struct {
        int64_t time;
        const char *text;
    } times[] = {
        {0, "1970-01-01 00:00:00.000000"},
        {1767012345678901LL, "2025-12-29 12:45:45.678901"},
        {253402300799999999LL, "9999-12-31 23:59:59.999999"},
    };
    for (i = 0; i < COUNT(times); ++i) {
        h = J->jsonNewTimestamp(e, times[i].time);
        /* A timestamp has no JSON type of its own; it is a string in a fixed form, which is why
           the number in the test below is refused as the wrong kind. */
        CHECK_ROW(J->jsonGetType(e, h) == GY_JSON_STRING, "times", i);
        CHECK_ROW(strcmp(stringOf(e, h), times[i].text) == 0, "times", i);
        CHECK_ROW(J->jsonGetTimestamp(e, h, &t) && t == times[i].time, "times", i);
        gyReleaseObject(e, h);
    }
    /* The lower limit applies to making timestamps only; the parsed text below reads back as this
       same -1. */
    CHECK(J->jsonNewTimestamp(e, -1) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(J->jsonNewTimestamp(e, 253402300800000000LL) == NULL); /* year 10000 */
    CHECK_CODE(e, GY_ERROR_InvalidArgument);

    /* A time before 1970 written by someone else reads back, negative. */
    h = parse(e, "[\"1969-12-31 23:59:59.999999\", \"1970-01-01 00:00:00\", 3]");
    {
        gyHandle early = J->jsonGetItem(e, h, 0), shorter = J->jsonGetItem(e, h, 1);
        n = J->jsonGetItem(e, h, 2);
        /* Cleared so that the -1 can only come from the call itself. */
        t = 0;
        CHECK(J->jsonGetTimestamp(e, early, &t) && t == -1);
        /* A string without the six-digit fraction is the right kind of value with the wrong
           content, hence InvalidState; the number after it is the wrong kind, hence
           NotImplemented. */
        CHECK(!J->jsonGetTimestamp(e, shorter, &t));
        CHECK_CODE(e, GY_ERROR_InvalidState);
        CHECK(!J->jsonGetTimestamp(e, n, &t));
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        CHECK(!J->jsonGetTimestamp(e, early, NULL));
        CHECK_CODE(e, GY_ERROR_InvalidPointer);
        gyReleaseObject(e, early);
        gyReleaseObject(e, shorter);
        gyReleaseObject(e, n);
    }
    gyReleaseObject(e, h);
    tearDown(&f);
}

/* ---- Iterators ---- */

static void testIterator(void) {
    Fixture f = setUp();
    gyHandle e = f.e, o, it, v, utf16;
    GyClientText k, out;
    char buffer[8];

    /* An empty object: at the end at once, nothing to read. */
    o = J->jsonNewObject(e);
    it = J->jsonNewObjectIterator(e, o);
    CHECK(it != NULL && I->jsonIteratorIsAtEnd(e, it) == 1);
    /* Stepping on from the end is an error and not a silent success, so a loop has to ask
       jsonIteratorIsAtEnd first, as keysOf does. */
    CHECK(!I->jsonIteratorNext(e, it));
    CHECK_CODE(e, GY_ERROR_NoSuchItem);
    out.data = buffer;
    out.length = sizeof buffer;
    CHECK(!I->jsonIteratorGetKey(e, it, 0, &out));
    CHECK_CODE(e, GY_ERROR_NoSuchItem);
    CHECK(I->jsonIteratorGetValue(e, it) == NULL);
    CHECK_CODE(e, GY_ERROR_NoSuchItem);
    /* Still at the end after members arrive: it stood on none. */
    putNumber(e, o, "late", 1);
    CHECK(I->jsonIteratorIsAtEnd(e, it) == 1);
    gyReleaseObject(e, it);
    /* Empties the object again so that the next steps start without members. */
    k = text("late");
    CHECK(J->jsonRemoveMember(e, o, 0, &k));

    /* Insertion order, values and keys in another Charset. */
    putNumber(e, o, "b", 1);
    putNumber(e, o, "a", 2);
    putNumber(e, o, "c", 3);
    putNumber(e, o, "d", 4);
    it = J->jsonNewObjectIterator(e, o);
    v = I->jsonIteratorGetValue(e, it);
    CHECK(v && numberOf(e, v) == 1);
    gyReleaseObject(e, v);
    utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    out.data = buffer;
    out.length = sizeof buffer;
    /* The returned length counts bytes: one UTF-16 character gives 2. */
    CHECK(I->jsonIteratorGetKey(e, it, utf16, &out) && out.length == 2 &&
          memcmp(buffer, "b\0", 2) == 0);
    CHECK(I->jsonIteratorNext(e, it)); /* on a */

    /* Removing the member it stands on moves it to the next one. */
    k = text("a");
    CHECK(J->jsonRemoveMember(e, o, 0, &k));
    /* The members were b, a, c, d with the iterator on a. It now stands on c, whose value is 3,
       without a call to jsonIteratorNext; a loop that removes the current member and then steps on
       would skip one. */
    CHECK(I->jsonIteratorIsAtEnd(e, it) == 0);
    v = I->jsonIteratorGetValue(e, it);
    CHECK(v && numberOf(e, v) == 3);
    gyReleaseObject(e, v);
    /* Removing another member ahead of it: the walk skips it. */
    k = text("d");
    CHECK(J->jsonRemoveMember(e, o, 0, &k));
    /* The iterator keeps the object alive after the client's last handle on it goes. */
    gyReleaseObject(e, o);
    /* With d gone, only c is left from here. keysOf also releases the iterator, the last hold on
       the object, so a leaked object would show up in tearDown. */
    CHECK(strcmp(keysOf(e, it), "c") == 0);

    /* Removing the last member while standing on it: the end. */
    o = J->jsonNewObject(e);
    putNumber(e, o, "x", 1);
    putNumber(e, o, "y", 2);
    it = J->jsonNewObjectIterator(e, o);
    /* Steps from x to y, the last member, which is then removed under the iterator. */
    CHECK(I->jsonIteratorNext(e, it));
    k = text("y");
    CHECK(J->jsonRemoveMember(e, o, 0, &k));
    CHECK(I->jsonIteratorIsAtEnd(e, it) == 1);
    /* A new member does not bring it back. */
    putNumber(e, o, "z", 3);
    CHECK(I->jsonIteratorIsAtEnd(e, it) == 1);

    /* Refusals: engine, handle, class; an iterator on something that is no object. */
    CHECK(I->jsonIteratorIsAtEnd(NULL, it) == -1);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(I->jsonIteratorIsAtEnd(e, (gyHandle)(uintptr_t)0x5151) == -1);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(I->jsonIteratorIsAtEnd(e, o) == -1);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!I->jsonIteratorNext(e, o));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!I->jsonIteratorGetKey(e, utf16, 0, &out));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(I->jsonIteratorGetValue(e, o) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(J->jsonNewObjectIterator(e, utf16) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    {
        gyHandle arr = J->jsonNewArray(e);
        CHECK(J->jsonNewObjectIterator(e, arr) == NULL);
        CHECK_CODE(e, GY_ERROR_NotImplemented);
        gyReleaseObject(e, arr);
    }
    /* A key into a record that cannot take it. */
    gyReleaseObject(e, it);
    /* A new iterator is needed because the old one stays at its end, where reading a key fails for
       want of a member. This one stands on x, so only the output record or the Charset can be at
       fault. */
    it = J->jsonNewObjectIterator(e, o);
    CHECK(!I->jsonIteratorGetKey(e, it, 0, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    CHECK(!I->jsonIteratorGetKey(e, it, o, &out));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);

    gyReleaseObject(e, it);
    gyReleaseObject(e, utf16);
    gyReleaseObject(e, o);
    tearDown(&f);
}

/* ---- Out of memory ---- */

/* Runs the operation with the n-th allocation failing, n = 1, 2, ... until it succeeds; every
 * failure must say OutOfMemory and give back everything it took. */
typedef gyHandle (*Operation)(gyHandle e, gyHandle subject);

/* The text nests an array and an object and mixes strings with whole and fractional numbers, so a
   failure can strike while containers are half built and must be given back. */
static gyHandle opParse(gyHandle e, gyHandle subject) {
    GyClientText t = text("{\"k\": [1, \"two\", {\"three\": 3.5}], \"l\": \"x\"}");
    (void)subject;
    return J->jsonParse(e, 0, &t);
}
/* The subject is the Charset here. Five characters take 10 bytes; the conversion adds its own
   allocations to those of the parser. No digit follows a \0, so the literal needs no splitting. */
static gyHandle opParseUtf16(gyHandle e, gyHandle subject) {
    GyClientText t = counted("[\0\"\0x\0\"\0]\0", 10);
    return J->jsonParse(e, subject, &t);
}
/* A put and a remove of the same key; the remove takes the key as it stands. */
static gyHandle opPut(gyHandle e, gyHandle subject) {
    /* Three allocating steps in one operation: the number, the put and the final null value. The
       put is undone by the remove, so the object is back as it was whichever step fails. */
    GyClientText k = text("key");
    gyHandle v = J->jsonNewNumber(e, 1);
    uint32_t code;
    if (!v) return NULL;
    if (!J->jsonPutMember(e, subject, 0, &k, v)) {
        code = gyGetError(e); /* the release clears it */
        gyReleaseObject(e, v);
        /* testOutOfMemory reads the code after this function returns, so the put's own error has
           to be set again after the release. */
        gySetError(e, code);
        return NULL;
    }
    gyReleaseObject(e, v);
    /* Has to succeed on every run that gets this far, even though a failure may still be armed. */
    CHECK(J->jsonRemoveMember(e, subject, 0, &k));
    /* Only a sign of success for the caller, which expects a handle to release; NULL stands for
       failure. */
    return J->jsonNewNull(e);
}
static gyHandle opIterate(gyHandle e, gyHandle subject) {
    return J->jsonNewObjectIterator(e, subject);
}
static gyHandle opTimestamp(gyHandle e, gyHandle subject) {
    (void)subject;
    return J->jsonNewTimestamp(e, 1000);
}

static void testOutOfMemory(void) {
    Fixture f = setUp();
    gyHandle e = f.e, object, utf16;
    size_t i;
    object = J->jsonNewObject(e);
    /* Put before any baseline is taken, so this member is part of every comparison and opIterate
       has one to stand on. */
    putNumber(e, object, "z", 1);
    utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    {
        const struct {
            Operation op;
            gyHandle subject;
        } ops[] = {{opParse, 0},
                   {opParseUtf16, utf16},
                   {opPut, object},
                   {opIterate, object},
                   {opTimestamp, 0}};
        for (i = 0; i < COUNT(ops); ++i) {
            /* Measured anew for each operation, so that whatever an earlier one left does not blur
               the result of this one. */
            GyMemoryStatistics base = statsOf(e);
            long n;
            int done = 0;
            /* An operation that needs three allocations fails for n = 1, 2 and 3; with n = 4 the
               armed number is not reached and it succeeds. The bound of 1000 stops the loop if an
               operation keeps failing. */
            for (n = 1; n < 1000 && !done; ++n) {
                gyHandle h;
                armFailure(n);
                h = ops[i].op(e, ops[i].subject);
                /* Disarmed at once, before anything else, so that the release and the statistics
                   calls cannot meet the failure meant for the operation. */
                armFailure(0);
                if (h) {
                    done = 1;
                    gyReleaseObject(e, h);
                } else {
                    CHECK_ROW(gyGetError(e) == GY_ERROR_OutOfMemory, "ops", i);
                }
                /* Checked after success and failure alike: on success the result has been released
                   by now, and on failure the operation must have cleaned up by itself. */
                CHECK_ROW(sameUse(statsOf(e), base), "ops", i);
            }
            /* The loop adds one to n after the successful run too. An operation that met no
               failure succeeds at n = 1 and leaves n at 2, so n > 2 proves that at least one
               failed run came first. */
            CHECK_ROW(done && n > 2, "ops", i); /* and a failure was met on the way */
        }
    }
    gyReleaseObject(e, utf16);
    gyReleaseObject(e, object);
    tearDown(&f);
}

/* The tests run one after another because they share the interface pointers, the counters and the
   static buffers. Blocks leaked by one test stay in gLiveBlocks and fail the final check of those
   after it, so the first report is the one to follow. */
int main(void) {
    testTables();
    testEntryFrame();
    testScalars();
    testParse();
    testMembers();
    testItems();
    testTimestamps();
    testIterator();
    testOutOfMemory();
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
