/* Black-box test of gyLoadObject and gyStoreObject: linked only against the shared engine
 * library (and, for the throwing callbacks, a C++ unit of the client's own). A serializable
 * test class is registered into the engine the way a component would register it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "faulting_client.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_chunks.h"
#include "glyphora/gy_runtime.h"

/* A small serializable class is registered in each test engine, stored through a client write
   callback into the global gSink, and loaded back through a read callback over the same bytes.
   Tests look behind the handles to compare the fields of the original and the loaded object. The
   refusal and fault tests also record the engine's memory use beforehand and require the same use
   afterwards. A test that runs to its end destroys its engine and demands that no allocator block
   is left, and main's exit status depends on the failure counter. */
static int gPassed, gFailed;

#define CHECK(cond)                                                                    \
    do {                                                                               \
        if (cond) {                                                                    \
            ++gPassed;                                                                 \
        } else {                                                                       \
            ++gFailed;                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);  \
        }                                                                              \
    } while (0)
/* Read the code before making any other engine call, which could replace it. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* Throwing callbacks, from the client's C++ unit. */
uint32_t throwingRead(void *buffer, uint32_t size, void *user);
/* Both functions are defined in C++, so they need C linkage there for these plain names to
   resolve. */
uint32_t throwingWrite(const void *buffer, uint32_t size, void *user);

/* ---- A counting client allocator ---- */

static long gLiveBlocks;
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
/* The count rises only when realloc acts as malloc, with a null b and a non-null result; resizing
   a block leaves the number of blocks alone. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) countAdd(1);
    return p;
}
static void countingFree(void *b) {
    if (b) countAdd(-1);
    free(b);
}
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION, countingCalloc,
                                            countingFree, countingMalloc, countingRealloc, NULL};

/* ---- Sample (0x3200): a serializable shared object with values of every width ---- */

enum { kSampleType = 0x3200, kPlainType = 0x3201, kSampleFormat = 2, kSampleCapacity = 12000 };

/* base has to stay the first member: the casts between object pointers and Sample pointers rely on
   both having the same address. length tells how much of text is in use and must not exceed
   kSampleCapacity. */
typedef struct Sample {
    GySharedObject base;
    uint16_t small;
    uint32_t medium;
    uint64_t large;
    uint32_t length;
    uint8_t text[kSampleCapacity];
} Sample;

/* Services are untyped pointers in an array of the context. The cast checks nothing, so the slot
   and the type in each of these getters must be changed together. */
static const GyTypeRegistryApi *registryOf(GyRuntimeContext *ctx) {
    return (const GyTypeRegistryApi *)ctx->services[GY_SLOT_TypeRegistry];
}
static const GyContextServices *servicesOf(GyRuntimeContext *ctx) {
    return (const GyContextServices *)ctx->services[GY_SLOT_ContextServices];
}
static const GyHandleTableApi *handlesOf(GyRuntimeContext *ctx) {
    return (const GyHandleTableApi *)ctx->services[GY_SLOT_HandleTable];
}
static const GyObjectVtable *sharedVtable(GyRuntimeContext *ctx) {
    return (const GyObjectVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPEID_SharedObject);
}
/* The type is looked up in the registry of the given context and not kept in a static, because
   each test engine registers the classes anew. */
static GyType *sampleType(GyRuntimeContext *ctx) { return registryOf(ctx)->getType(ctx, kSampleType); }
static GyType *plainType(GyRuntimeContext *ctx) { return registryOf(ctx)->getType(ctx, kPlainType); }
/* Sample owns nothing besides its own memory, so destruction is passed on whole to the base class. */
static void sampleDestroy(GyRuntimeContext *ctx, void *object) { sharedVtable(ctx)->destroy(ctx, object); }
static uint32_t sampleSize(GyRuntimeContext *ctx) {
    (void)ctx;
    return sizeof(Sample);
}
static bool sampleInit(GyRuntimeContext *ctx, void *object) {
    Sample *s = (Sample *)object;
    /* The base part is set up first, and if that fails the fields are left untouched. text is not
       cleared: with length 0, none of it counts as content. */
    if (!registryOf(ctx)->lifecycleOf(ctx, GY_TYPEID_SharedObject)->init(ctx, object)) return false;
    s->small = 0;
    s->medium = 0;
    s->large = 0;
    s->length = 0;
    return true;
}

/* Size and count are passed separately because byte order applies to each value: 4 and 1 for
   medium is one number whose bytes may be reversed, while 1 and length for text is a run of single
   bytes that stays the same in either order. */
static bool get(GyRuntimeContext *ctx, GyObjectReader *r, void *value, uint32_t size, uint32_t count) {
    return r->current->vtable->read(ctx, r->current, value, size, count);
}
static bool put(GyRuntimeContext *ctx, GyObjectWriter *w, const void *value, uint32_t size, uint32_t count) {
    return w->current->vtable->write(ctx, w->current, value, size, count);
}
/* The fields must be read in the order and widths in which sampleStore writes them, as the data
   holds nothing to tell them apart. The first failed read ends the load. This function sets an
   error itself only for a bad length. */
static bool sampleLoad(GyRuntimeContext *ctx, void *object, GyObjectReader *r, uint16_t version) {
    Sample *s = (Sample *)object;
    (void)version;
    if (!get(ctx, r, &s->small, 2, 1) || !get(ctx, r, &s->medium, 4, 1) ||
        !get(ctx, r, &s->large, 8, 1) || !get(ctx, r, &s->length, 4, 1))
        return false;
    /* length has just come from the stream and decides how much is read into text. 12000 fills the
       array exactly; 12001 is refused before any byte of text is read. */
    if (s->length > kSampleCapacity) {
        servicesOf(ctx)->setError(ctx, GY_ERROR_InvalidData);
        return false;
    }
    return get(ctx, r, s->text, 1, s->length);
}
/* This number appears as the format version in both golden arrays. */
static uint32_t sampleFormat(GyRuntimeContext *ctx, void *object) {
    (void)ctx, (void)object;
    return kSampleFormat;
}
/* The chain of && stops at the first failed write, so a refusal by the client's callback ends the
   store with false. */
static bool sampleStore(GyRuntimeContext *ctx, void *object, GyObjectWriter *w) {
    const Sample *s = (const Sample *)object;
    return put(ctx, w, &s->small, 2, 1) && put(ctx, w, &s->medium, 4, 1) &&
           put(ctx, w, &s->large, 8, 1) && put(ctx, w, &s->length, 4, 1) &&
           put(ctx, w, s->text, 1, s->length);
}
static const GySerializableApi kSampleSerializable = {sampleLoad, sampleFormat, sampleStore};
/* NULL means that the interface is not supported. The plain class has no query function at all,
   and the tests expect NotSerializable for it. */
static const void *sampleQuery(GyRuntimeContext *ctx, int32_t interfaceId) {
    (void)ctx;
    return interfaceId == GY_TYPE_Serializable ? &kSampleSerializable : NULL;
}
static const GyObjectVtable kSampleVtable = {sampleDestroy, sampleType};
static const GyClassLifecycle kSampleLife = {sampleInit, NULL, NULL};
static const GyClassInfo kSampleInfo = {sampleSize, &kSampleVtable, &kSampleLife, {sampleQuery},
                                        NULL, NULL};
/* The descriptor and what it points to are static, so they stay valid however long an engine holds
   on to them. */
static const GyTypeDescriptorLong kSampleDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kSampleType, GY_TYPEID_SharedObject, -1, &kSampleInfo, NULL,
     NULL, GY_VERSION(1, 0, 0), NULL}};

/* The same object without Serializable. */
static const GyObjectVtable kPlainVtable = {sampleDestroy, plainType};
/* Size, lifecycle and base class are shared with Sample. The plain class differs in its type and
   its lack of a query function, so a refusal to load or store it points to the missing interface. */
static const GyClassInfo kPlainInfo = {sampleSize, &kPlainVtable, &kSampleLife, {NULL}, NULL, NULL};
static const GyTypeDescriptorLong kPlainDescriptor = {
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kPlainType, GY_TYPEID_SharedObject, -1, &kPlainInfo, NULL, NULL,
     GY_VERSION(1, 0, 0), NULL}};

/* Both classes are registered before any object is made. If either registration is refused, the
   engine is destroyed before NULL is returned, so its blocks do not stay behind. */
static gyHandle newTestEngine(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    GyRuntimeContext *ctx = e ? GlyphoraEngine->enterEngine(e, false) : NULL;
    if (ctx && (!registryOf(ctx)->registerType(ctx, &kSampleDescriptor) ||
                !registryOf(ctx)->registerType(ctx, &kPlainDescriptor))) {
        gyDestroyEngine(e);
        return NULL;
    }
    return e;
}

/* Callers do not release the result, so the pointer is to be used only while the handle is alive.
   A null context gives NULL, which sameSample accepts. */
static Sample *sampleOf(gyHandle engine, gyHandle h) {
    GyRuntimeContext *ctx = GlyphoraEngine->enterEngine(engine, false);
    return ctx ? (Sample *)handlesOf(ctx)->handleObject(ctx, (GyHandleValue)h) : NULL;
}

/* length must be at most kSampleCapacity; the tests use 3 and 10000. The text follows i * 7 + 1
   cut to a byte, so it starts 1, 8, 15, and at index 37 the value 260 is stored as 4. */
static gyHandle newSample(gyHandle engine, uint32_t length) {
    gyHandle h = gyCreateObject(engine, kSampleType);
    Sample *s = h ? sampleOf(engine, h) : NULL;
    uint32_t i;
    if (!s) return NULL;
    /* The bytes within each number differ, so a number written in the wrong byte order cannot
       match the golden arrays. */
    s->small = 0x1234;
    s->medium = 0x89ABCDEFu;
    s->large = 0x0102030405060708ull;
    s->length = length;
    for (i = 0; i < length; ++i) s->text[i] = (uint8_t)(i * 7 + 1);
    /* Copies the three letters without a terminator, as the golden arrays end with them; length
       alone marks the end of the text. */
    if (length == 3) memcpy(s->text, "Hi!", 3);
    return h;
}

/* A null on either side, as after a failed load, counts as different. The lengths are compared
   before memcmp runs, so the range it reads is in use in both objects. */
static bool sameSample(const Sample *a, const Sample *b) {
    return a && b && a->small == b->small && a->medium == b->medium && a->large == b->large &&
           a->length == b->length && memcmp(a->text, b->text, a->length) == 0;
}

/* The engine context's live blocks and bytes in use. */
static GyMemoryStatistics statsOf(gyHandle engine) {
    GyMemoryStatistics s;
    /* Cleared first, so that a query which writes nothing yields zeros and not leftover stack
       contents. */
    memset(&s, 0, sizeof s);
    gyGetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &s, sizeof s);
    return s;
}
/* Blocks and bytes must both agree, so a block replaced by one of another size is noticed as well. */
static bool sameUse(GyMemoryStatistics a, GyMemoryStatistics b) {
    return a.liveBlocks == b.liveBlocks && a.bytesInUse == b.bytesInUse;
}

/* ---- Client sinks and sources ---- */

enum { kSinkCapacity = 32768 };

/* An all-zero Sink is ready for use: empty, and refusing nothing. storeInto depends on this when
   it clears the sink with memset. */
typedef struct Sink {
    uint8_t data[kSinkCapacity];
    uint32_t length;
    uint32_t calls;
    uint32_t largestBlock;
    uint32_t refuseFromCall; /* 0: never; n: the n-th call and later answer `refusal` */
    uint32_t refusal;
} Sink;

/* Calls and sizes are recorded before the refusal is decided, so a refused block is counted too,
   but its bytes are not kept. The refusal value is returned unchanged, even when it is larger than
   size, which lets a test give any wrong answer it wants. */
static uint32_t sinkWrite(const void *buffer, uint32_t size, void *user) {
    Sink *s = (Sink *)user;
    ++s->calls;
    if (size > s->largestBlock) s->largestBlock = size;
    if (s->refuseFromCall && s->calls >= s->refuseFromCall) return s->refusal;
    /* length never exceeds the capacity, so the subtraction cannot wrap, whereas a sum of length
       and size could. */
    if (size > kSinkCapacity - s->length) return 0;
    memcpy(s->data + s->length, buffer, size);
    s->length += size;
    return size;
}

/* data is borrowed and must outlive the source. position never passes length, so the remaining
   amount cannot wrap below zero. */
typedef struct Source {
    const uint8_t *data;
    uint32_t length;
    uint32_t position;
    uint32_t calls;
    uint32_t smallestAsk;
    uint32_t perCall; /* 0: as much as asked */
} Source;

static uint32_t sourceRead(void *buffer, uint32_t size, void *user) {
    Source *s = (Source *)user;
    uint32_t n = s->length - s->position;
    ++s->calls;
    /* Zero means that nothing has been asked for yet, so the first call sets the value and later
       calls can only lower it. */
    if (!s->smallestAsk || size < s->smallestAsk) s->smallestAsk = size;
    if (n > size) n = size;
    /* The smallest of three limits wins: what is left, what was asked and perCall. With 10034
       bytes left, 4096 asked and perCall 1000, the callback delivers 1000. Once the data is used
       up it answers 0. */
    if (s->perCall && n > s->perCall) n = s->perCall;
    memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return n;
}

/* user points to a plain call counter. The answer claims one byte more than was asked for,
   although nothing was written to the buffer. */
static uint32_t overRead(void *buffer, uint32_t size, void *user) {
    (void)buffer;
    ++*(uint32_t *)user;
    return size + 1;
}

static Source sourceOver(const uint8_t *data, uint32_t length) {
    Source s;
    memset(&s, 0, sizeof s);
    s.data = data;
    s.length = length;
    return s;
}

static Sink gSink; /* big: kept out of the stack */

/* Wipes the whole sink, so gSink describes only the latest store. Tests that want a refusal fill
   in gSink themselves and call gyStoreObject directly, because this function would erase their
   settings. */
static bool storeInto(gyHandle engine, gyHandle object, uint32_t order) {
    memset(&gSink, 0, sizeof gSink);
    return gyStoreObject(engine, object, sinkWrite, &gSink, order);
}

/* ---- Cases ---- */

static const uint8_t kGoldenLittle[] = {
    0x90, 0xFE, 0x01, 0x01, 29, 0, 0, 0,             /* object chunk, version 0x0101, size 29 */
    0x00, 0x32, 0x00, 0x00, 0, 0, kSampleFormat, 0,  /* type 0x3200, 0, format version */
    0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,              /* u16, u32 */
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  /* u64 */
    3, 0, 0, 0, 'H', 'i', '!'};
/* The same 37 bytes with each number's bytes reversed. The chunk size of 29 counts what follows
   the first 8 bytes: 8 for type and format version, 18 for the four numbers and 3 for the text. */
static const uint8_t kGoldenBig[] = {
    0xFE, 0x90, 0x01, 0x01, 0, 0, 0, 29,
    0x00, 0x00, 0x32, 0x00, 0, 0, 0, kSampleFormat,
    0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0, 0, 0, 3, 'H', 'i', '!'};

static void testGoldenBytesAndRoundTrips(void) {
    static const uint32_t orders[] = {GY_BYTE_ORDER_NATIVE, GY_BYTE_ORDER_BIG_ENDIAN,
                                      GY_BYTE_ORDER_LITTLE_ENDIAN};
    gyHandle e = newTestEngine();
    gyHandle h = e ? newSample(e, 3) : NULL;
    size_t i;
    CHECK(h != NULL);
    if (!h) return;
    for (i = 0; i < 3; ++i) {
        /* Native order is expected to give the little-endian bytes, so the test presumes a
           little-endian host. */
        const uint8_t *golden = orders[i] == GY_BYTE_ORDER_BIG_ENDIAN ? kGoldenBig : kGoldenLittle;
        Source src;
        gyHandle back;
        CHECK(storeInto(e, h, orders[i]));
        CHECK_CODE(e, 0);
        CHECK(gSink.length == sizeof kGoldenLittle);
        CHECK(memcmp(gSink.data, golden, sizeof kGoldenLittle) == 0);
        CHECK(gSink.calls == 1); /* one block for a small object */

        src = sourceOver(gSink.data, gSink.length);
        back = gyLoadObject(e, sourceRead, &src);
        CHECK(back != NULL);
        CHECK_CODE(e, 0);
        CHECK(gyGetType(e, back) == kSampleType);
        CHECK(sameSample(sampleOf(e, back), sampleOf(e, h)));
        /* The smallest request equals the whole buffer, so the engine never asked for less, even
           though the object takes just 37 bytes. */
        CHECK(src.smallestAsk == GY_CALLBACK_STREAM_BUFFER_SIZE);
        CHECK(gyReleaseObject(e, back));
    }
    CHECK(gyReleaseObject(e, h));
    CHECK(gyDestroyEngine(e));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

/* Data across several 4096-byte blocks, and sources that deliver less than asked. */
static void testBlocksAndPartialReads(void) {
    /* 0 sets no limit, 1 is the slowest possible source, and 4095 always falls one byte short of a
       full 4096-byte request. */
    static const uint32_t perCall[] = {0, 1, 1000, 4095};
    gyHandle e = newTestEngine();
    gyHandle h = e ? newSample(e, 10000) : NULL;
    size_t i;
    CHECK(h != NULL);
    if (!h) return;
    CHECK(storeInto(e, h, GY_BYTE_ORDER_BIG_ENDIAN));
    /* 16 bytes come before the object's own data, 18 are its numbers (2 + 4 + 8 + 4) and the rest
       is text, 10034 in all. That makes two full blocks of 4096 and a last one of 1842, hence
       three calls. */
    CHECK(gSink.length == 16 + 18 + 10000);
    CHECK(gSink.calls == 3);
    CHECK(gSink.largestBlock == GY_CALLBACK_STREAM_BUFFER_SIZE);
    for (i = 0; i < sizeof perCall / sizeof perCall[0]; ++i) {
        Source src = sourceOver(gSink.data, gSink.length);
        gyHandle back;
        src.perCall = perCall[i];
        back = gyLoadObject(e, sourceRead, &src);
        CHECK(back != NULL);
        CHECK(sameSample(sampleOf(e, back), sampleOf(e, h)));
        CHECK(src.smallestAsk <= GY_CALLBACK_STREAM_BUFFER_SIZE);
        gyReleaseObject(e, back);
    }
    CHECK(gyReleaseObject(e, h));
    CHECK(gyDestroyEngine(e));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

static void testRefusedInput(void) {
    gyHandle e = newTestEngine();
    /* The reference point for the leak checks below, taken before any load has been tried. */
    GyMemoryStatistics before = statsOf(e);
    uint8_t bytes[sizeof kGoldenLittle];
    Source src;
    uint32_t cut, overCalls;
    memcpy(bytes, kGoldenLittle, sizeof bytes);

    CHECK(gyLoadObject(e, NULL, NULL) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidCallback);
    /* src has no value yet, which does not matter here: the null engine is refused before the
       callback could read it. */
    CHECK(gyLoadObject(NULL, sourceRead, &src) == NULL);
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);

    /* A callback answering one byte more than asked is not asked again. */
    overCalls = 0;
    CHECK(gyLoadObject(e, overRead, &overCalls) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidData);
    CHECK(overCalls == 1);

    /* Cut anywhere: a failure, and nothing left behind. */
    for (cut = 0; cut < sizeof bytes; ++cut) {
        uint32_t code;
        /* The cuts run from 0 to 36 of the 37 bytes. Either code is accepted below, because which
           one is given depends on where the cut falls. */
        src = sourceOver(bytes, cut);
        CHECK(gyLoadObject(e, sourceRead, &src) == NULL);
        /* The code is saved first, because statsOf makes an engine call of its own. */
        code = gyGetError(e);
        CHECK(code == GY_ERROR_EndOfData || code == GY_ERROR_InvalidData);
        CHECK(sameUse(statsOf(e), before));
    }
    /* Cut inside the object's own data: the stream's end-of-data code. */
    src = sourceOver(bytes, sizeof bytes - 1);
    /* Only the final '!' is missing. length still reads as 3, so the failure comes while the text
       is being read. */
    CHECK(gyLoadObject(e, sourceRead, &src) == NULL);
    CHECK_CODE(e, GY_ERROR_EndOfData);

    /* An unknown type, and a type that cannot be loaded. */
    bytes[9] = 0x3F;
    /* Bytes 8 to 11 hold the type id, lowest byte first: 0x00 and 0x3F now give 0x3F00, which is
       not registered. */
    src = sourceOver(bytes, sizeof bytes);
    CHECK(gyLoadObject(e, sourceRead, &src) == NULL);
    CHECK_CODE(e, GY_ERROR_NoSuchType);
    /* These two bytes give 0x3201, the plain class: it is registered, so the type is found, but it
       has no Serializable. */
    bytes[8] = 0x01;
    bytes[9] = 0x32;
    src = sourceOver(bytes, sizeof bytes);
    CHECK(gyLoadObject(e, sourceRead, &src) == NULL);
    CHECK_CODE(e, GY_ERROR_NotSerializable);
    CHECK(sameUse(statsOf(e), before));
    CHECK(gyDestroyEngine(e));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

static void testRefusedStores(void) {
    /* The two large values would also expose a check that looks only at the low bits or treats the
       order as signed. */
    static const uint32_t badOrders[] = {3, 4, 0x80000000u, 0xFFFFFFFFu};
    gyHandle e = newTestEngine();
    gyHandle h = e ? newSample(e, 3) : NULL;
    gyHandle big = e ? newSample(e, 10000) : NULL;
    gyHandle plain = e ? gyCreateObject(e, kPlainType) : NULL;
    GyMemoryStatistics before;
    size_t i;
    CHECK(h && big && plain);
    if (!h || !big || !plain) return;
    /* Taken once all three objects exist, so that a difference at the end can only come from the
       refused stores. */
    before = statsOf(e);

    for (i = 0; i < sizeof badOrders / sizeof badOrders[0]; ++i) {
        CHECK(!storeInto(e, h, badOrders[i]));
        CHECK_CODE(e, GY_ERROR_InvalidOption);
        /* A bad order must be noticed before any output: the client's callback is not called even
           once. */
        CHECK(gSink.calls == 0);
    }
    CHECK(!gyStoreObject(e, h, NULL, NULL, 0));
    CHECK_CODE(e, GY_ERROR_InvalidCallback);
    /* The address of gSink stands in for a handle that the engine did not issue. */
    CHECK(!storeInto(e, (gyHandle)&gSink, 0));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!storeInto(NULL, h, 0));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!storeInto(e, plain, 0));
    CHECK_CODE(e, GY_ERROR_NotSerializable);
    CHECK(gSink.calls == 0);

    /* The last block refused (answer 0), a block taken short, a block "over-taken". */
    memset(&gSink, 0, sizeof gSink);
    gSink.refuseFromCall = 1;
    CHECK(!gyStoreObject(e, h, sinkWrite, &gSink, 0));
    CHECK(gSink.calls == 1);
    /* Any nonzero code will do here; the test does not fix which one a refused block gives. */
    CHECK(gyGetError(e) != 0);
    memset(&gSink, 0, sizeof gSink);
    /* The big object needs three blocks, so the first two are accepted and the last is refused.
       The answer 7 is less than the 1842 bytes offered, and a block taken in part has to fail the
       store. */
    gSink.refuseFromCall = 3;
    gSink.refusal = 7;
    CHECK(!gyStoreObject(e, big, sinkWrite, &gSink, 0));
    CHECK(gSink.calls == 3);
    memset(&gSink, 0, sizeof gSink);
    gSink.refuseFromCall = 1;
    /* An answer above the size offered must fail like a short one and end the store at once, which
       the single call shows. */
    gSink.refusal = GY_CALLBACK_STREAM_BUFFER_SIZE + 1;
    CHECK(!gyStoreObject(e, big, sinkWrite, &gSink, 1));
    CHECK(gSink.calls == 1);
    CHECK(sameUse(statsOf(e), before));

    CHECK(gyReleaseObject(e, h));
    CHECK(gyReleaseObject(e, big));
    CHECK(gyReleaseObject(e, plain));
    CHECK(gyDestroyEngine(e));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

/* ---- Callbacks that fault ---- */

static uint32_t gFaultCalls;
/* The counter is raised before the fault, because control does not return to this function
   afterwards. */
static uint32_t nullRead(void *buffer, uint32_t size, void *user) {
    (void)buffer, (void)size, (void)user;
    ++gFaultCalls;
    return (uint32_t)gyTestReadNull();
}
static uint32_t dividingRead(void *buffer, uint32_t size, void *user) {
    (void)buffer, (void)size, (void)user;
    ++gFaultCalls;
    return (uint32_t)gyTestDivideByZero();
}
/* The exception has to unwind through this C function on its way to the engine, so this unit needs
   unwind information. */
static uint32_t countedThrowingRead(void *buffer, uint32_t size, void *user) {
    ++gFaultCalls;
    return throwingRead(buffer, size, user);
}
static uint32_t nullWrite(const void *buffer, uint32_t size, void *user) {
    (void)buffer, (void)size, (void)user;
    ++gFaultCalls;
    return (uint32_t)gyTestReadNull();
}
static uint32_t dividingWrite(const void *buffer, uint32_t size, void *user) {
    (void)buffer, (void)size, (void)user;
    ++gFaultCalls;
    return (uint32_t)gyTestDivideByZero();
}
static uint32_t countedThrowingWrite(const void *buffer, uint32_t size, void *user) {
    ++gFaultCalls;
    return throwingWrite(buffer, size, user);
}

/* Whatever the callback does, the engine must turn it into InvalidCallback, call it no second time
   and give back the memory it had taken for the operation. */
static void testFaultingCallbacks(void) {
    static const struct {
        const char *name;
        GyReadCallback read;
        GyWriteCallback write;
    } faults[] = {
        {"throw", countedThrowingRead, countedThrowingWrite},
        {"null pointer", nullRead, nullWrite},
        {"division by zero", dividingRead, dividingWrite},
    };
    gyHandle e = newTestEngine();
    /* 10000 bytes of text take several blocks, so a count of one call shows that the store stopped
       at the first. */
    gyHandle h = e ? newSample(e, 10000) : NULL;
    size_t i;
    int round;
    CHECK(h != NULL);
    if (!h) return;
    /* In the second round, each fault meets an engine that has already been through all of them.
       The round number also serves as the byte order, so both 0 and 1 are used. */
    for (round = 0; round < 2; ++round) {
        for (i = 0; i < sizeof faults / sizeof faults[0]; ++i) {
            GyMemoryStatistics before = statsOf(e);
            Source src;
            gyHandle back;

            gFaultCalls = 0;
            CHECK(!gyStoreObject(e, h, faults[i].write, NULL, (uint32_t)round));
            CHECK_CODE(e, GY_ERROR_InvalidCallback);
            CHECK(gFaultCalls == 1);
            CHECK(sameUse(statsOf(e), before));

            gFaultCalls = 0;
            CHECK(gyLoadObject(e, faults[i].read, NULL) == NULL);
            CHECK_CODE(e, GY_ERROR_InvalidCallback);
            CHECK(gFaultCalls == 1);
            CHECK(sameUse(statsOf(e), before));

            /* The engine carries on as before. */
            CHECK(storeInto(e, h, (uint32_t)round));
            CHECK_CODE(e, 0);
            /* A full store and load after the faults shows that the engine still works, and the
               comparison that follows shows that its data is right. */
            src = sourceOver(gSink.data, gSink.length);
            back = gyLoadObject(e, sourceRead, &src);
            CHECK(back != NULL);
            CHECK(sameSample(sampleOf(e, back), sampleOf(e, h)));
            CHECK(gyReleaseObject(e, back));
            CHECK(sameUse(statsOf(e), before));
        }
    }
    CHECK(gyReleaseObject(e, h));
    CHECK(gyDestroyEngine(e));
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
}

/* The tests can run in any order: each has its own engine, and storeInto clears the shared gSink.
   The block counter is never reset, though, so a leak in one test also fails the final check of
   later ones. */
int main(void) {
    testGoldenBytesAndRoundTrips();
    testBlocksAndPartialReads();
    testRefusedInput();
    testRefusedStores();
    testFaultingCallbacks();
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
