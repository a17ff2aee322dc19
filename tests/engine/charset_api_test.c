/* Black-box test of Charset and CharsetApi: linked only against the shared engine library.
 * Every entry of the interface is checked in the export frame's error order (engine, then
 * handles, then the interface's own checks), then for what it does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_runtime.h"

static int gPassed, gFailed;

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

/* ---- A public class that is not a Charset, registered the way a component would ---- */

enum { kOtherType = 0x3300 };

typedef struct Other {
    GySharedObject base;
} Other;

static const GyTypeRegistryApi *registryOf(GyRuntimeContext *ctx) {
    return (const GyTypeRegistryApi *)ctx->services[GY_SLOT_TypeRegistry];
}
static GyType *otherType(GyRuntimeContext *ctx) {
    return registryOf(ctx)->getType(ctx, kOtherType);
}
static void otherDestroy(GyRuntimeContext *ctx, void *object) {
    ((const GyObjectVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPEID_SharedObject))
        ->destroy(ctx, object);
}
static bool otherInit(GyRuntimeContext *ctx, void *object) {
    return registryOf(ctx)->lifecycleOf(ctx, GY_TYPEID_SharedObject)->init(ctx, object);
}
static uint32_t otherSize(GyRuntimeContext *ctx) {
    (void)ctx;
    return sizeof(Other);
}
static const GyObjectVtable kOtherVtable = {otherDestroy, otherType};
static const GyClassLifecycle kOtherLife = {otherInit, NULL, NULL};
static const GyClassInfo kOtherInfo = {otherSize, &kOtherVtable, &kOtherLife, {NULL}, NULL, NULL};
static const GyTypeDescriptorLong kOtherDescriptor = {{GY_DESCRIPTOR_HEADER_TAG, 0},
                                                      {GY_CATEGORY_ConcreteClass, kOtherType,
                                                       GY_TYPEID_SharedObject, -1, &kOtherInfo,
                                                       NULL, NULL, GY_VERSION(1, 0, 0), NULL}};

static gyHandle newEngine(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    GyRuntimeContext *ctx = e ? GlyphoraEngine->enterEngine(e, false) : NULL;
    if (!ctx || !registryOf(ctx)->registerType(ctx, &kOtherDescriptor)) {
        if (e) gyDestroyEngine(e);
        return NULL;
    }
    return e;
}

static gyHandle newCharset(gyHandle e, const char *name) {
    return gyCreateObjectEx(e, GY_TYPEID_Charset, name, GY_CHARSET_NAME_SIZE);
}

static const GyCharsetApi *charsetApi(gyHandle e) {
    return (const GyCharsetApi *)gyGetInterface(e, GY_INTERFACEID_CharsetApi);
}

/* ---- Creation and the interface ---- */

static void testCreation(void) {
    gyHandle e = newEngine(), cs;
    const GyCharsetApi *api = charsetApi(e);

    CHECK(api != NULL);
    CHECK(gyImplements(e, GY_TYPEID_Charset, GY_INTERFACEID_CharsetApi) == 1);
    cs = gyCreateObject(e, GY_TYPEID_Charset);
    CHECK(cs != NULL && gyGetType(e, cs) == GY_TYPEID_Charset);
    CHECK(api->getReplacement(e, cs) == 0x1Au);
    CHECK(gyReleaseObject(e, cs));
    cs = gyCreateObjectEx(e, GY_TYPEID_Charset, NULL, GY_CHARSET_NAME_SIZE); /* UTF-8 */
    CHECK(cs != NULL);
    CHECK(gyReleaseObject(e, cs));
    /* The size is that of a name pointer; the 32-bit figure 4 is refused. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16", 4) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidValueSize);
    CHECK(gyCreateObjectEx(e, GY_TYPEID_Charset, "utf-16", GY_CHARSET_NAME_SIZE) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(gyDestroyEngine(e));
}

/* ---- The export frame's error order, entry by entry ---- */

static void testErrorOrder(void) {
    gyHandle e = newEngine(), cs, other, bogus = (gyHandle)(uintptr_t)0xDEADBEE0u;
    const GyCharsetApi *api = charsetApi(e);
    char out[16];
    GyClientText in = {"abc", 3}, dest = {out, sizeof out}, noData = {NULL, 3};

    cs = newCharset(e, "UTF-8");
    other = gyCreateObject(e, kOtherType);
    CHECK(cs != NULL && other != NULL);

    /* 1 getReplacement */
    CHECK(api->getReplacement(NULL, cs) == GY_CHARSET_API_FAILED);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(api->getReplacement(bogus, cs) == GY_CHARSET_API_FAILED);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(api->getReplacement(e, bogus) == GY_CHARSET_API_FAILED);
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(api->getReplacement(e, NULL) == GY_CHARSET_API_FAILED); /* 0 is no default here */
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(api->getReplacement(e, other) == GY_CHARSET_API_FAILED);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(api->getReplacement(e, cs) == 0x1Au);
    CHECK_CODE(e, 0);

    /* 2 to 4 setReplacement: engine, handle, interface, then the Charset's own checks */
    CHECK(!api->setReplacementU32(NULL, cs, '?'));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!api->setReplacementU16(bogus, cs, '?'));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!api->setReplacementU8(NULL, cs, '?'));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!api->setReplacementU32(e, bogus, 0xD800));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->setReplacementU16(e, bogus, 0xD800));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->setReplacementU8(e, bogus, 0));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->setReplacementU32(e, other, 0xD800));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!api->setReplacementU16(e, other, 0xD800));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!api->setReplacementU8(e, other, 0));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!api->setReplacementU32(e, cs, 0xD800));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!api->setReplacementU16(e, cs, 0xFFFE));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(api->setReplacementU16(e, cs, 0xFFFD) && api->getReplacement(e, cs) == 0xFFFDu);
    CHECK(api->setReplacementU8(e, cs, '?') && api->getReplacement(e, cs) == '?');
    CHECK(api->setReplacementU32(e, cs, 0x1F600) && api->getReplacement(e, cs) == 0x1F600u);
    CHECK_CODE(e, 0);

    /* 5 transcode: engine; source handle and Charset; source record; destination handle and
     * Charset; source data and destination record; then the conversion's checks. Each call
     * below has every later argument wrong too. */
    CHECK(!api->transcode(NULL, bogus, NULL, bogus, NULL));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!api->transcode(e, bogus, NULL, bogus, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->transcode(e, other, NULL, bogus, NULL));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!api->transcode(e, cs, NULL, bogus, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    CHECK(!api->transcode(e, cs, &noData, bogus, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->transcode(e, cs, &noData, other, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(!api->transcode(e, cs, &noData, cs, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    CHECK(!api->transcode(e, cs, &in, cs, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    dest.length = -2;
    CHECK(!api->transcode(e, cs, &in, 0, &dest));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(dest.length == -2);
    dest.length = sizeof out;
    CHECK(api->transcode(e, 0, &in, cs, &dest) && dest.length == 3 && memcmp(out, "abc", 3) == 0);
    CHECK_CODE(e, 0);

    CHECK(gyReleaseObject(e, other));
    CHECK(gyReleaseObject(e, cs));
    CHECK(gyDestroyEngine(e));
}

/* ---- What the entries do ---- */

static void testTranscode(void) {
    gyHandle e = newEngine(), utf16 = newCharset(e, "UTF-16"), ascii = newCharset(e, "US-ASCII");
    const GyCharsetApi *api = charsetApi(e);
    unsigned char out[16];
    GyClientText in = {"abc", 3}, dest;
    static const unsigned char expected[] = {0xFF, 0xFE, 'a', 0, 0xEE, 0xEE};

    /* "abc" from the UTF-8 default into 4 bytes of UTF-16: the whole needs 8, 4 are written. */
    memset(out, 0xEE, sizeof out);
    dest.data = out;
    dest.length = 4;
    CHECK(api->transcode(e, 0, &in, utf16, &dest));
    CHECK(dest.length == 8);
    CHECK(memcmp(out, expected, sizeof expected) == 0);
    /* Asking for the length alone. */
    dest.data = NULL;
    dest.length = 0;
    CHECK(api->transcode(e, 0, &in, utf16, &dest) && dest.length == 8);

    /* Back from UTF-16 (with its mark) into US-ASCII, with the replacement for what it lacks. */
    {
        static const unsigned char wide[] = {0xFF, 0xFE, 'x', 0, 0xE9, 0, 'y', 0};
        GyClientText w;
        w.data = wide;
        w.length = sizeof wide;
        CHECK(api->setReplacementU8(e, ascii, '#'));
        dest.data = out;
        dest.length = sizeof out;
        CHECK(api->transcode(e, utf16, &w, ascii, &dest));
        CHECK(dest.length == 3 && memcmp(out, "x#y", 3) == 0);
    }
    /* A NUL-terminated source. */
    in.data = "hi\0there";
    in.length = -1;
    dest.length = sizeof out;
    CHECK(api->transcode(e, 0, &in, 0, &dest) && dest.length == 2);
    /* Malformed UTF-8. */
    in.data = "\xC3(";
    in.length = 2;
    dest.length = sizeof out;
    CHECK(!api->transcode(e, 0, &in, 0, &dest));
    CHECK_CODE(e, GY_ERROR_InvalidData);
    CHECK(dest.length == (int32_t)sizeof out);
    /* The same when the malformed byte is the text's last. */
    in.data = "a\xFF";
    in.length = 2;
    CHECK(!api->transcode(e, 0, &in, 0, &dest));
    CHECK_CODE(e, GY_ERROR_InvalidData);
    CHECK(dest.length == (int32_t)sizeof out);
    /* UTF-16 ending in a lone high surrogate reads it as U+FFFD, as it would in the middle; a
     * byte short of a whole unit is malformed. */
    {
        static const unsigned char lone[] = {0, 'a', 0xD8, 0}, odd[] = {0, 'a', 0};
        GyClientText w;
        w.data = lone;
        w.length = sizeof lone;
        CHECK(api->transcode(e, utf16, &w, 0, &dest));
        CHECK(dest.length == 4 && memcmp(out, "a\xEF\xBF\xBD", 4) == 0);
        w.data = odd;
        w.length = sizeof odd;
        dest.length = sizeof out;
        CHECK(!api->transcode(e, utf16, &w, 0, &dest));
        CHECK_CODE(e, GY_ERROR_InvalidData);
        CHECK(dest.length == (int32_t)sizeof out);
    }

    CHECK(gyReleaseObject(e, utf16));
    CHECK(gyReleaseObject(e, ascii));
    CHECK(gyDestroyEngine(e));
}

static void testDefaultCharset(void) {
    gyHandle e = newEngine(), def = NULL, utf16, none = NULL, other;
    const GyCharsetApi *api = charsetApi(e);
    static const unsigned char wideA[] = {0xFF, 0xFE, 'A', 0};
    char out[16];
    GyClientText in = {"A", 1}, wide = {wideA, sizeof wideA}, dest = {out, sizeof out};

    /* Every engine starts with a UTF-8 default, which the engine holds: read-only. */
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &def, sizeof def));
    CHECK(def != NULL && gyGetType(e, def) == GY_TYPEID_Charset);
    CHECK(!api->setReplacementU32(e, def, '?'));
    CHECK_CODE(e, GY_ERROR_ObjectReadOnly);
    CHECK(!api->setReplacementU8(e, def, '?'));
    CHECK_CODE(e, GY_ERROR_ObjectReadOnly);
    CHECK(api->getReplacement(e, def) == 0x1Au);
    CHECK(gyReleaseObject(e, def));

    /* A client's Charset made the default becomes read-only, and settable again after. */
    utf16 = newCharset(e, "UTF-16");
    CHECK(api->setReplacementU16(e, utf16, 0xFFFD));
    CHECK(gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &utf16, sizeof utf16));
    CHECK(!api->setReplacementU16(e, utf16, '?'));
    CHECK_CODE(e, GY_ERROR_ObjectReadOnly);
    CHECK(api->transcode(e, 0, &wide, 0, &dest)); /* UTF-16 into UTF-16: A behind a mark */
    CHECK(dest.length == 4 && memcmp(out, wideA, 4) == 0);
    CHECK(gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &none, sizeof none));
    CHECK(api->setReplacementU16(e, utf16, '?'));

    /* Without a default, 0 names nothing; DefaultCharset reads 0. */
    def = (gyHandle)&def;
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &def, sizeof def) &&
          def == NULL);
    dest.length = sizeof out;
    CHECK(!api->transcode(e, 0, &in, utf16, &dest));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->transcode(e, utf16, &in, 0, &dest));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);

    /* Only Charsets and 0 are taken; the value is a handle's size; null makes a new default. */
    other = gyCreateObject(e, kOtherType);
    CHECK(!gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &other, sizeof other));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(!gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &utf16, 4));
    CHECK_CODE(e, GY_ERROR_InvalidValueSize);
    CHECK(!gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &def, 4));
    CHECK_CODE(e, GY_ERROR_InvalidValueSize);
    CHECK(gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, NULL, 0));
    dest.length = sizeof out;
    CHECK(api->transcode(e, 0, &in, 0, &dest) && dest.length == 1);

    /* The root context has no Charset type: its default reads 0, and only 0 can be set. */
    def = (gyHandle)&def;
    CHECK(gyGetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_DefaultCharset, &def, sizeof def) &&
          def == NULL);
    CHECK(gySetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_DefaultCharset, &none, sizeof none));
    CHECK(!gySetTypeProperty(NULL, 0, GY_ENGINE_PROPERTY_DefaultCharset, NULL, 0));
    CHECK_CODE(NULL, GY_ERROR_NoSuchType);

    /* Released while it is the default, a Charset lives on until the engine drops it. */
    CHECK(gySetTypeProperty(e, 0, GY_ENGINE_PROPERTY_DefaultCharset, &utf16, sizeof utf16));
    CHECK(gyReleaseObject(e, utf16));
    dest.length = sizeof out;
    CHECK(api->transcode(e, 0, &wide, 0, &dest) && dest.length == 4);
    CHECK(gyReleaseObject(e, other));
    CHECK(gyDestroyEngine(e));
}

int main(void) {
    testCreation();
    testErrorOrder();
    testTranscode();
    testDefaultCharset();
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
