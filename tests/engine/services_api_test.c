/* Black-box test of the text and clock services and the value converter as a component sees
 * them: linked only against the shared engine library, reaching the tables through the engine
 * context's service slots (variadic entries included) or the type registry, and allocating
 * only through the context. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_clock_service.h"
#include "glyphora/gy_codecs.h"
#include "glyphora/gy_runtime.h"
#include "glyphora/gy_streams.h"
#include "glyphora/gy_text_service.h"
#include "glyphora/gy_values.h"

/* Calls the service tables straight from C on an entered context and counts passes and failures.
   main creates the engine on a counting allocator, enters it and hands the same context to each
   test in turn. The tests look up their table from a context slot or from the type registry, call
   it, and return what they were given through that context. main then destroys the engine, and the
   block count must be back at zero. */
static int gPassed, gFailed;

/* Goes on after a failure, so code that depends on a checked pointer needs its own test, as
   testValues has for values and printer. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Changed with atomic operations so that allocator calls from several threads would not lose a
   count. Relaxed order is enough because no other data is published through it. */
static long gLiveBlocks;

static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    if (p) __atomic_add_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = malloc(s);
    if (p) __atomic_add_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    return p;
}
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    /* Growing from NULL is the one case that creates a block; a resize leaves the number of blocks
       as it was. */
    if (p && !b) __atomic_add_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    return p;
}
static void countingFree(void *b) {
    if (b) __atomic_sub_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    free(b);
}
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* The slots are untyped, so the index and the type in the cast must agree; nothing checks them
   here. The same holds for the three functions that follow. */
static const GyContextServices *servicesOf(GyRuntimeContext *ctx) {
    return (const GyContextServices *)ctx->services[GY_SLOT_ContextServices];
}
static const GyTypeRegistryApi *registryOf(GyRuntimeContext *ctx) {
    return (const GyTypeRegistryApi *)ctx->services[GY_SLOT_TypeRegistry];
}
static const GyTextServiceApi *textOf(GyRuntimeContext *ctx) {
    return (const GyTextServiceApi *)ctx->services[GY_SLOT_TextService];
}
static const GyClockServiceApi *clockOf(GyRuntimeContext *ctx) {
    return (const GyClockServiceApi *)ctx->services[GY_SLOT_ClockService];
}
/* A non-slot service: the first word of its type handle is its function table. */
static const GyCharsetCodec *utf8Codec(GyRuntimeContext *ctx) {
    GyType *type = registryOf(ctx)->getType(ctx, GY_TYPE_CharsetRegistry);
    const GyCharsetRegistryApi *charsets = *(const GyCharsetRegistryApi *const *)type;
    return charsets->codecById(ctx, GY_CODEC_Utf8);
}

static void testNumbers(GyRuntimeContext *ctx) {
    const GyTextServiceApi *t = textOf(ctx);
    char buffer[32];
    int64_t v = 0;
    int32_t i = 0;
    double d = 0;
    const char *s = "18446744073709551615";
    /* The result points just past the last character used, here after all 20 digits; NULL means
       failure. */
    CHECK(t->parseInt64(ctx, s, NULL, GY_PARSE_UNSIGNED, 10, &v) == s + 20);
    /* The 64-bit output is signed, so the largest unsigned value is stored as the same bits and
       must be cast back. */
    CHECK((uint64_t)v == UINT64_MAX);
    /* One more than INT32_MAX, so it must be refused and not wrapped. */
    CHECK(t->parseInt32(ctx, "2147483648", NULL, 0, 10, &i) == NULL);
    /* 255 is 15 * 16 + 15, hence ff. The size 3 is an exact fit: two digits and the terminator,
       which the returned length leaves out. */
    CHECK(t->formatUInt64(ctx, 255, buffer, 3, 16) == 2 && strcmp(buffer, "ff") == 0);
    /* Nineteen digits and a minus sign. The value has no positive counterpart in int64_t, so
       simple negation would overflow. */
    CHECK(t->formatInt64(ctx, INT64_MIN, buffer, sizeof buffer) == 20);
    CHECK(t->formatDouble(ctx, 1234500, buffer, sizeof buffer, 10) == 8);
    CHECK(strcmp(buffer, "1.2345e6") == 0);
    /* Seventeen significant digits give 0.10000000000000001, which is 19 characters. That many
       digits identify a double exactly, so the parse below can demand equality. */
    CHECK(t->formatDouble(ctx, 0.1, buffer, sizeof buffer, 17) == 19);
    CHECK(t->parseDouble(ctx, buffer, NULL, 0, &d) == buffer + 19 && d == 0.1);
}

static void testStrings(GyRuntimeContext *ctx) {
    const GyTextServiceApi *t = textOf(ctx);
    uint32_t index = 9;
    uint8_t b = 9;
    /* The null pointer ends the list, while the empty string is an ordinary piece. The cast is
       needed because a bare NULL may be passed as an int in a variadic call. */
    char *joined = t->textConcat(ctx, "ab", "", "cd", (const char *)NULL);
    CHECK(joined && strcmp(joined, "abcd") == 0);
    /* The joined text belongs to the caller and goes back to the context that allocated it. */
    servicesOf(ctx)->contextFree(ctx, joined);
    CHECK(t->matchKeyword(ctx, "Green", NULL, GY_PARSE_NO_CASE, &index, "red", "green",
                          (const char *)NULL) != NULL);
    /* The index counts from 0, so green, the second keyword, gives 1. */
    CHECK(index == 1);
    CHECK(t->parseBool(ctx, "true", NULL, 0, &b) != NULL && b == 1);
    /* Three edits: k becomes s, e becomes i, and g is added. */
    CHECK(t->byteEditDistance(ctx, "kitten", 6, "sitting", 7) == 3);
    CHECK(t->textCompare(ctx, "a", "b") == -1);
}

static void testReadLine(GyRuntimeContext *ctx) {
    const GyTextServiceApi *t = textOf(ctx);
    const GyTypeRegistryApi *r = registryOf(ctx);
    const char data[] = "first\r\nsecond";
    /* The length leaves out the terminator, so the stream holds 13 bytes. */
    GyMemoryInputStreamArgs args = {data, (uint32_t)strlen(data)};
    void *in = r->createObjectWithArgs(ctx, r->getType(ctx, GY_TYPE_MemoryInputStream), &args,
                                       sizeof args);
    GyLineReadState state;
    GyByteBuffer line = {NULL, 0, 0, 0};
    CHECK(in != NULL);
    /* The state carries over from one readLine to the next, so it is cleared once, before the
       first call. */
    memset(&state, 0, sizeof state);
    state.flags = GY_LINE_KEEP_END;
    CHECK(t->readLine(ctx, &state, in, &line, utf8Codec(ctx)));
    CHECK(line.length == 7 && memcmp(line.data, "first\r\n", 7) == 0);
    /* Empties the line but keeps its block, so the next call can use the buffer again. */
    line.length = 0;
    CHECK(t->readLine(ctx, &state, in, &line, utf8Codec(ctx)));
    /* The last line has no line end and is still returned; only the call after it reports the end. */
    CHECK(line.length == 6 && memcmp(line.data, "second", 6) == 0);
    CHECK(!t->readLine(ctx, &state, in, &line, utf8Codec(ctx)));
    /* Two lines were returned but the count is 1, since just the first one ended in a newline. */
    CHECK(state.lineCount == 1);
    /* readLine allocated the block from the context, and the caller owns it. */
    servicesOf(ctx)->contextFree(ctx, line.data);
    r->destroyObject(ctx, in);
}

static void testClock(GyRuntimeContext *ctx) {
    const GyClockServiceApi *c = clockOf(ctx);
    char text[GY_TIMESTAMP_LENGTH + 1];
    /* The initializers run from left to right, so a is the earlier reading. */
    int64_t a = c->nowMicros(ctx), b = c->nowMicros(ctx);
    double seconds = servicesOf(ctx)->nowSeconds(ctx);
    CHECK(b >= a);
    /* The micros are scaled to seconds before comparing. The window is wide, from one second
       before a to a minute after b, so that a slow run does not fail. */
    CHECK(seconds >= (double)a / 1e6 - 1 && seconds <= (double)b / 1e6 + 60);
    CHECK(c->formatTimestamp(ctx, -1, text));
    CHECK(strcmp(text, "1969-12-31 23:59:59.999999") == 0);
    /* The length -1 makes the terminating zero mark the end. */
    CHECK(c->parseTimestamp(ctx, "1970-01-01 00:00:00.000000", -1) == 0);
    CHECK(c->parseTimestamp(ctx, "1970/01/01 00:00:00.000000", -1) == -1);
    /* -1 is also a time: only the recorded code tells it from a failure. */
    servicesOf(ctx)->clearError(ctx);
    CHECK(c->parseTimestamp(ctx, text, GY_TIMESTAMP_LENGTH) == -1);
    CHECK(servicesOf(ctx)->getError(ctx) == 0);
}

static void testValues(GyRuntimeContext *ctx) {
    const GyTypeRegistryApi *registry = registryOf(ctx);
    GyType *type = registry->getType(ctx, GY_INTERFACEID_ValueConverter);
    const GyValueConverterApi *values = type ? *(const GyValueConverterApi *const *)type : NULL;
    const char *text = " 18446744073709551615 ";
    uint64_t big = 0, zero = 0;
    char *copy = NULL;
    GyTextPrinter *printer;
    CHECK(values != NULL);
    if (!values) return;
    /* Values are passed by address, so for a string kind this is the address of the pointer. The
       spaces around the number are accepted. */
    CHECK(values->convertValue(ctx, GY_KIND_StringRef, &text, GY_KIND_UInt64, &big));
    CHECK(big == UINT64_MAX);
    /* Converting to String makes a new text that the caller owns, given back with freeValue at the
       end. */
    CHECK(values->convertValue(ctx, GY_KIND_UInt64, &big, GY_KIND_String, &copy));
    CHECK(copy != NULL && strcmp(copy, "18446744073709551615") == 0);
    /* The order must be unsigned: read as signed, big would be -1 and sort below zero. */
    CHECK(values->compareValues(ctx, GY_KIND_UInt64, &big, &zero) == 1);
    CHECK(!values->convertValue(ctx, GY_KIND_String, &copy, GY_KIND_StringRef, &text));
    CHECK(servicesOf(ctx)->getError(ctx) == GY_ERROR_NotImplemented);

    printer = (GyTextPrinter *)registry->createObject(ctx, registry->getType(ctx, GY_TYPEID_StringPrinter));
    CHECK(printer != NULL);
    if (printer) {
        const GyStringPrinterVtable *vt = (const GyStringPrinterVtable *)printer->base.vtable;
        values->printValue(ctx, GY_KIND_String, &copy, printer);
        /* printValue writes a String in quotes. The text is compared before the printer that holds
           it is destroyed. */
        CHECK(strcmp((const char *)vt->getString(ctx, printer), "\"18446744073709551615\"") == 0);
        registry->destroyObject(ctx, printer);
    }
    values->freeValue(ctx, GY_KIND_String, &copy);
}

int main(void) {
    gyHandle engine = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    GyRuntimeContext *ctx = engine ? GlyphoraEngine->enterEngine(engine, false) : NULL;
    CHECK(ctx != NULL);
    if (ctx) {
        CHECK(textOf(ctx) != NULL && clockOf(ctx) != NULL);
        testNumbers(ctx);
        testStrings(ctx);
        testReadLine(ctx);
        testClock(ctx);
        testValues(ctx);
    }
    /* Destroying the engine comes before the count is read, because a live engine still holds
       blocks. */
    CHECK(gyDestroyEngine(engine));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
