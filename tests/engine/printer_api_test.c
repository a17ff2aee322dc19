/* Black-box test of TextPrinterApi and StringPrinterApi: linked only against the shared engine
 * library. Every entry is checked in the export frame's error order (engine, handle, format,
 * class), then for what it does: collected text and reset, a client callback that takes too
 * little, client text and handles in the format. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_printer.h"

/* Drives the two printer tables through the public C calls and tallies each expectation, going on
   after a failure so that one run reports them all. Each test creates its own engine on the
   counting allocator, makes its objects, releases them and destroys the engine. Text comes back by
   two paths: a StringPrinter holds it for getString, while a callback printer hands it to receive,
   which stores it in a Received. main reads the shared block count after the last engine is gone,
   so a block left behind by an earlier test still shows up there. */
static int gPassed, gFailed;

/* The condition is evaluated once, so it may hold a call with side effects, as most checks here
   do. The do-while wrapper makes the macro a single statement that needs its semicolon. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* With a NULL engine this reads the code recorded for calls whose engine was itself refused, since
   such a call has no engine to keep it in. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))
/* Compares up to the first zero byte, so it suits text in a byte charset; p must be a
   StringPrinter, because strcmp needs a non-null pointer. */
#define CHECK_TEXT(api, e, p, expected) \
    CHECK(strcmp((const char *)(api)->getString((e), (p)), (expected)) == 0)

/* ---- A counting client allocator ---- */

static long gLiveBlocks;

static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    if (p) ++gLiveBlocks;
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = malloc(s);
    if (p) ++gLiveBlocks;
    return p;
}
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    /* Only growth from NULL makes a new block. Resizing an existing one trades one block for
       another, so the count stays put. */
    if (p && !b) ++gLiveBlocks;
    return p;
}
static void countingFree(void *b) {
    /* free accepts NULL, and no allocation was counted for it, so NULL must not lower the count. */
    if (b) --gLiveBlocks;
    free(b);
}
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* ---- A write callback that keeps what it takes ---- */

typedef struct Received {
    char data[256];
    uint32_t length;
    uint32_t shortBy; /* bytes refused of each call */
    int calls;
} Received;

/* Expects a Received zeroed beforehand, because each call appends at length. The return value
   tells the printer how many bytes were taken; anything below n is a short write. */
static uint32_t receive(const void *buffer, uint32_t n, void *user) {
    Received *r = (Received *)user;
    /* With n = 3 and shortBy = 1 this takes 2. When shortBy is n or more it takes 0, where a plain
       unsigned subtraction would wrap to a huge count. */
    uint32_t take = n > r->shortBy ? n - r->shortBy : 0;
    ++r->calls;
    /* The strict comparison keeps one byte free for the terminator: length reaches 255 at most,
       and data[255] can still hold the zero. */
    if (r->length + take < sizeof r->data) {
        memcpy(r->data + r->length, buffer, take);
        r->length += take;
        r->data[r->length] = 0;
    }
    return take;
}

static const GyTextPrinterApi *textApi(gyHandle e) {
    return (const GyTextPrinterApi *)gyGetInterface(e, GY_INTERFACEID_TextPrinterApi);
}
static const GyStringPrinterApi *stringApi(gyHandle e) {
    return (const GyStringPrinterApi *)gyGetInterface(e, GY_INTERFACEID_StringPrinterApi);
}

/* The argument record lives only for this call, but r is passed back as user on later writes, so
   it must outlive the printer, including its release. */
static gyHandle callbackPrinter(gyHandle e, Received *r) {
    GyTextPrinterCallbackArgs args;
    args.write = receive;
    args.user = r;
    args.charset = NULL;
    args.newlineMode = GY_NEWLINE_LF;
    return gyCreateObjectEx(e, GY_TYPEID_TextPrinter, &args, sizeof args);
}

/* A va_list can only be made inside a variadic function, so this wrapper is how the tests reach
   vprint. */
static bool printThroughList(const GyTextPrinterApi *api, gyHandle e, gyHandle p,
                             const char *format, ...) {
    va_list list;
    bool done;
    va_start(list, format);
    done = api->vprint(e, p, format, list);
    va_end(list);
    return done;
}

/* ---- The export frame's error order ---- */

static void testErrorOrder(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    /* Stands for a handle that this engine did not issue; the test only passes it on and does not
       read through it. */
    gyHandle bogus = (gyHandle)(uintptr_t)0xDEADBEE0u;
    /* Both tables are fetched while the engine lives, yet tp is called again after
       gyDestroyEngine, so the table must outlast the engine. */
    const GyTextPrinterApi *tp = textApi(e);
    const GyStringPrinterApi *sp = stringApi(e);
    Received got;
    gyHandle charset = gyCreateObject(e, GY_TYPEID_Charset);
    gyHandle strings = gyCreateObject(e, GY_TYPEID_StringPrinter);
    gyHandle callback;

    memset(&got, 0, sizeof got);
    callback = callbackPrinter(e, &got);
    CHECK(tp != NULL && sp != NULL && charset != NULL && strings != NULL && callback != NULL);

    /* 1, 2 print and vprint: engine, handle, format, class. */
    CHECK(!tp->print(NULL, strings, "x"));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!tp->print(bogus, strings, "x"));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    /* Two arguments are bad at once, the handle and the format. Getting InvalidHandle proves that
       the handle is checked first. */
    CHECK(!tp->print(e, bogus, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    /* The handle is good but its class and the format are both wrong, so InvalidArgument proves
       that the format is checked before the class. */
    CHECK(!tp->print(e, charset, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!tp->print(e, charset, "x"));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!printThroughList(tp, NULL, strings, "x"));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!printThroughList(tp, e, bogus, "x"));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!printThroughList(tp, e, strings, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!printThroughList(tp, e, charset, "x"));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(tp->print(e, strings, "x"));
    /* The call before this print was refused with NotImplemented, so reading 0 shows that the old
       code does not linger past a good call. */
    CHECK_CODE(e, 0);

    /* 3, 4 flush and isOk. */
    CHECK(!tp->flush(NULL, strings));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!tp->flush(e, bogus));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!tp->flush(e, charset));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(tp->flush(e, callback));
    CHECK(!tp->isOk(NULL, strings));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!tp->isOk(e, bogus));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!tp->isOk(e, charset));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(tp->isOk(e, strings));
    CHECK_CODE(e, 0);

    /* StringPrinterApi: a TextPrinter that collects nothing is not a StringPrinter. */
    CHECK(!sp->reset(NULL, strings));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!sp->reset(e, bogus));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!sp->reset(e, callback));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(sp->getString(NULL, strings) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(sp->getString(e, bogus) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(sp->getString(e, callback) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(sp->getString(e, charset) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);

    /* Released before got is examined, because a release can still deliver buffered text to the
       callback. */
    CHECK(gyReleaseObject(e, callback));
    CHECK(strcmp(got.data, "") == 0 && got.calls == 0); /* nothing was printed through it */
    CHECK(gyReleaseObject(e, strings));
    CHECK(gyReleaseObject(e, charset));
    CHECK(gyDestroyEngine(e));
    /* After destruction every entry refuses the engine. */
    CHECK(!tp->isOk(e, strings));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
}

/* ---- Creation ---- */

static void testCreation(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    GyStringPrinterArgs args;
    GyTextPrinterSinkArgs raw;
    char buffer[16];
    gyHandle p;

    args.charset = NULL;
    /* The size passed below is right, so the refusal can only come from the value of the mode. */
    args.newlineMode = 3;
    CHECK(gyCreateObjectEx(e, GY_TYPEID_StringPrinter, &args, sizeof args) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    /* The mode is made valid first, which leaves the size as the one thing wrong in the next
       creation. */
    args.newlineMode = GY_NEWLINE_CRLF;
    CHECK(gyCreateObjectEx(e, GY_TYPEID_StringPrinter, &args, 8) == NULL); /* the 32-bit size */
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    p = gyCreateObjectEx(e, GY_TYPEID_StringPrinter, &args, sizeof args);
    CHECK(p != NULL && gyGetType(e, p) == GY_TYPEID_StringPrinter);
    /* Three bytes go in and four come out, since the newline mode turns the single \n into \r\n. */
    CHECK(textApi(e)->print(e, p, "a\nb"));
    CHECK_TEXT(stringApi(e), e, p, "a\r\nb");
    CHECK(gyReleaseObject(e, p));

    /* The record that carries raw pointers is not for clients. */
    memset(&raw, 0, sizeof raw);
    raw.sinkKind = GY_PRINTER_SINK_ByteBuffer;
    /* buffer is a plain char array and not a real sink object, so the refusal has to come before
       anything is read through this pointer. */
    raw.sink = buffer;
    CHECK(gyCreateObjectEx(e, GY_TYPEID_TextPrinter, &raw, sizeof raw) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(gyCreateObject(e, GY_TYPEID_TextPrinter) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(gyDestroyEngine(e));
}

/* ---- What the entries do ---- */

static void testStringPrinter(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    const GyTextPrinterApi *tp = textApi(e);
    const GyStringPrinterApi *sp = stringApi(e);
    gyHandle p = gyCreateObject(e, GY_TYPEID_StringPrinter);
    gyHandle latin1 = gyCreateObjectEx(e, GY_TYPEID_Charset, "ISO-8859-1", GY_CHARSET_NAME_SIZE);
    GyClientText text;
    char address[32];
    /* Starts at a value %n cannot store, so a conversion that leaves it untouched is noticed. */
    int32_t count = -1;
    static const char kConversions[] =
        "-1|1099511627776|7|0.500|true|\"a\\\"b\"|1970-01-01 00:00:00.000000|";
    /* Spelled as uint16_t units because wchar_t is wider on some platforms. The one unit 0x20AC
       becomes the three UTF-8 bytes E2 82 AC. */
    static const uint16_t kEuro[] = {0x20AC, 0}; /* UTF-16 for %ls */

    CHECK_TEXT(sp, e, p, "");
    CHECK(tp->print(e, p, "abc"));
    CHECK_TEXT(sp, e, p, "abc");
    CHECK(sp->reset(e, p));
    CHECK_TEXT(sp, e, p, "");

    /* The system's own conversions, with the argument types the header gives. */
    CHECK(tp->print(e, p, "%d|%lld|%zu|%.3f|%b|%q|%T|%n", -1, (long long)1 << 40, (size_t)7, 0.5, 1,
                    "a\"b", (int64_t)0, &count));
    CHECK_TEXT(sp, e, p, kConversions);
    /* %n prints nothing and stores the number of bytes before it, here 64, counting the last bar. */
    CHECK(count == (int32_t)strlen(kConversions));
    CHECK(sp->reset(e, p));
    text.data = "caf\xE9";
    text.length = 4;
    /* %!s and %!q each consume two arguments, the text record and the handle of its Charset. The
       ISO-8859-1 byte E9 comes out as the UTF-8 pair C3 A9. */
    CHECK(printThroughList(tp, e, p, "%!s %!q %ls", &text, latin1, &text, latin1, kEuro));
    CHECK_TEXT(sp, e, p, "caf\xC3\xA9 \"caf\xC3\xA9\" \xE2\x82\xAC");
    /* A handle that names no Printable object prints its address; a stale one prints null. */
    CHECK(sp->reset(e, p));
    CHECK(tp->print(e, p, "%!p|%!p", (gyHandle)(uintptr_t)0x40u, NULL));
    CHECK_TEXT(sp, e, p, "null|null");
    CHECK(sp->reset(e, p));
    CHECK(tp->print(e, p, "%!p", latin1));
    /* The address differs from run to run, so only its prefix is compared; two bytes are copied
       without a terminator, hence memcmp. */
    memcpy(address, sp->getString(e, p), 2);
    CHECK(memcmp(address, "0x", 2) == 0);
    /* Outside text goes through %s: its directives are not interpreted. */
    CHECK(sp->reset(e, p));
    CHECK(tp->print(e, p, "%s", "%n%s%p"));
    CHECK_TEXT(sp, e, p, "%n%s%p");

    CHECK(gyReleaseObject(e, latin1));
    CHECK(gyReleaseObject(e, p));
    CHECK(gyDestroyEngine(e));
}

static void testCallbackPrinter(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    const GyTextPrinterApi *tp = textApi(e);
    Received got;
    gyHandle p;

    memset(&got, 0, sizeof got);
    p = callbackPrinter(e, &got);
    CHECK(p != NULL);
    CHECK(tp->print(e, p, "%s=%d\n", "n", 5));
    /* The text, the number and the newline reach the callback together in one call of four bytes,
       not one call for each conversion. */
    CHECK(strcmp(got.data, "n=5\n") == 0 && got.calls == 1);
    CHECK(tp->isOk(e, p));
    CHECK(gyReleaseObject(e, p));

    /* A callback that takes fewer bytes than it was given fails the printer; printing still
     * answers true, and nothing more reaches the callback. */
    memset(&got, 0, sizeof got);
    got.shortBy = 1;
    p = callbackPrinter(e, &got);
    /* Three bytes are offered and two taken, which leaves "ab" in got. */
    CHECK(tp->print(e, p, "abc"));
    CHECK(!tp->isOk(e, p));
    /* A short write records no error code, so isOk is the way to learn of it. */
    CHECK_CODE(e, 0);
    CHECK(tp->print(e, p, "def"));
    CHECK(tp->flush(e, p));
    CHECK(got.calls == 1 && strcmp(got.data, "ab") == 0);
    CHECK(gyReleaseObject(e, p));
    /* Releasing the failed printer must not make a last attempt to deliver the text it still
       holds. */
    CHECK(got.calls == 1);
    CHECK(gyDestroyEngine(e));
}

int main(void) {
    testErrorOrder();
    testCreation();
    testStringPrinter();
    testCallbackPrinter();
    /* Must stay after the tests, since an engine that is still alive holds blocks of its own. */
    CHECK(gLiveBlocks == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed ? 1 : 0;
}
