/* Black-box test of the public ink interfaces: linked only against the shared engine library
 * and using the public headers. Clients fill structured inputs and weighted character lists,
 * attach consumers and read stored inputs through InputApi (154), StructuredInputApi (159),
 * FloatStructuredInputApi (160), InputConsumerApi (163), StoredInputApi (165) and
 * WeightedCharacterListApi (166); what clients cannot make themselves (flat inputs filled,
 * stored inputs, a consumer subclass) is made here the way a component makes it, through the
 * engine context's services. Inputs are compared by their stored bytes. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, rmdir: the file round trips' own directory */
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_archive.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_chunks.h"
#include "glyphora/gy_ink.h"
#include "glyphora/gy_runtime.h"
#include "glyphora/gy_streams.h"
#include "glyphora/gy_string.h"

/* A failed check is counted and printed but does not stop the test, so the lines after it still
   run. gFailed decides the exit status of the program. */
static int gPassed, gFailed;

/* Evaluates the condition once, since #cond just turns its text into a string; calls with side
   effects, such as releasing a handle, can therefore stand inside. The do-while wrapper makes it
   one statement, usable after an if without braces. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* A call that fails with the code. */
#define CHECK_FAILS(engine, call, code)                \
    do {                                               \
        CHECK(!(call));                                \
        CHECK(gyGetError(engine) == (uint32_t)(code)); \
    } while (0)
/* Also requires the error code to read 0, so a success right after a refused call must not show
   the earlier code. */
#define CHECK_PASSES(engine, call)      \
    do {                                \
        CHECK(call);                    \
        CHECK(gyGetError(engine) == 0); \
    } while (0)

/* ---- A counting client allocator ---- */

static long gLiveBlocks;

/* Counts a block when the allocation succeeded. The engines here are created with these functions,
   and main expects the tally back at 0 after the last engine is gone. */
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
/* Resizing a live block swaps one block for one, so the count rises only for a call on NULL, which
   allocates like malloc. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) ++gLiveBlocks;
    return p;
}
/* free accepts NULL, which was not counted as a block, so it must not lower the tally. */
static void countingFree(void *b) {
    if (b) --gLiveBlocks;
    free(b);
}

/* Filled by position: version, calloc, free, malloc, realloc. The order has to match the struct's. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* ---- The engine context's services, as a component reaches them ---- */

static GyRuntimeContext *contextOf(gyHandle engine) {
    return GlyphoraEngine->enterEngine(engine, false);
}
/* The service array holds untyped pointers, so slot and cast belong together here and in the three
   accessors below; the compiler cannot catch a mismatch. */
static const GyTypeRegistryApi *registryOf(GyRuntimeContext *ctx) {
    return (const GyTypeRegistryApi *)ctx->services[GY_SLOT_TypeRegistry];
}
static const GyObjectServices *objectsOf(GyRuntimeContext *ctx) {
    return (const GyObjectServices *)ctx->services[GY_SLOT_Object];
}
static const GyReferenceServices *referencesOf(GyRuntimeContext *ctx) {
    return (const GyReferenceServices *)ctx->services[GY_SLOT_SharedObject];
}
static const GyHandleTableApi *handlesOf(GyRuntimeContext *ctx) {
    return (const GyHandleTableApi *)ctx->services[GY_SLOT_HandleTable];
}
static void *objectOf(gyHandle engine, gyHandle handle) {
    GyRuntimeContext *ctx = contextOf(engine);
    return handlesOf(ctx)->handleObject(ctx, (GyHandleValue)handle);
}
/* Gives the object's own implementation table, called with context and object. Tables from
   gyGetInterface are called with engine and handle instead, so the two kinds must not be mixed. */
static const void *tableOf(gyHandle engine, gyHandle handle, int32_t interfaceId) {
    GyRuntimeContext *ctx = contextOf(engine);
    return objectsOf(ctx)->queryInterface(ctx, objectOf(engine, handle), interfaceId);
}
/* The kind decides how the handle is given back: the public ones made here go through
   gyReleaseObject, the GY_HANDLE_OwnedObject one in testConsumers through closeHandle. */
static gyHandle handleFor(gyHandle engine, void *object, uint32_t kind) {
    GyRuntimeContext *ctx = contextOf(engine);
    return (gyHandle)handlesOf(ctx)->makeHandle(ctx, object, kind);
}

/* ---- A consumer subclass ---- */

enum { kConsumerType = 0x3700 };

/* The base must stay the first member: the base class's init and destroy receive the same pointer
   and treat it as a GyInputConsumer. */
typedef struct ConsumerC {
    GyInputConsumer base;
} ConsumerC;

static const GyInputConsumerVtable *consumerBase(GyRuntimeContext *ctx) {
    return (const GyInputConsumerVtable *)registryOf(ctx)->vtableOf(ctx, GY_TYPE_InputConsumer);
}
static void consumerDestroy(GyRuntimeContext *ctx, void *o) { consumerBase(ctx)->destroy(ctx, o); }
static GyType *consumerType(GyRuntimeContext *ctx) {
    return registryOf(ctx)->getType(ctx, kConsumerType);
}
/* Says yes to whatever it is asked about, so the refusals testConsumers expects from attach do not
   come from this subclass. */
static bool consumerAccepts(GyRuntimeContext *ctx, void *consumer, void *object) {
    (void)ctx, (void)consumer, (void)object;
    return true;
}
/* Forwards to the base class's init, as consumerDestroy does for destroy; the subclass has no
   state of its own to set up or free. */
static bool consumerInit(GyRuntimeContext *ctx, void *o) {
    return registryOf(ctx)->lifecycleOf(ctx, GY_TYPE_InputConsumer)->init(ctx, o);
}
static uint32_t consumerSize(GyRuntimeContext *ctx) {
    (void)ctx;
    return sizeof(ConsumerC);
}
/* inputType and clearOwnContent stay NULL, and testConsumers still expects attaching an input and
   clearing to work with this table. */
static const GyInputConsumerVtable kConsumerVtable = {
    .destroy = consumerDestroy,
    .getType = consumerType,
    .acceptsInput = consumerAccepts,
    .inputType = NULL,
    .clearOwnContent = NULL,
};
static const GyClassLifecycle kConsumerLifecycle = {.init = consumerInit};
static const GyClassInfo kConsumerInfo = {
    .instanceSize = consumerSize,
    .vtable = &kConsumerVtable,
    .lifecycle = &kConsumerLifecycle,
};
/* Filled by position: category, the type's own id, then its base class. Through that base the type
   answers for GY_TYPE_InputConsumerApi, which testInterfaces checks. */
static const GyTypeDescriptorShort kConsumerDescriptor = {GY_CATEGORY_ConcreteClass,
                                                          kConsumerType,
                                                          GY_TYPE_InputConsumer,
                                                          -1,
                                                          &kConsumerInfo,
                                                          NULL,
                                                          NULL};

/* ---- Bytes through the load and store callbacks ---- */

typedef struct Buffer {
    uint8_t bytes[8192];
    /* Bytes held. The read position stays between 0 and this value, because readFrom advances it
       by no more than what is left. */
    uint32_t length;
    uint32_t read;
} Buffer;

/* Takes a piece whole or not at all. With 8190 bytes held, a piece of 4 would reach 8194, so it
   returns 0 and the buffer stays as it was. */
static uint32_t writeInto(const void *data, uint32_t size, void *user) {
    Buffer *b = (Buffer *)user;
    if (b->length + size > sizeof b->bytes) return 0;
    memcpy(b->bytes + b->length, data, size);
    b->length += size;
    return size;
}
/* May return less than asked: with 10 bytes held and 8 read, a request for 4 yields 2 and the next
   one 0. */
static uint32_t readFrom(void *data, uint32_t size, void *user) {
    Buffer *b = (Buffer *)user;
    uint32_t n = b->length - b->read < size ? b->length - b->read : size;
    memcpy(data, b->bytes + b->read, n);
    b->read += n;
    return n;
}
/* Both positions go back to 0, so one buffer can serve many stores and can be handed to readFrom
   straight afterwards. */
static bool storeInto(gyHandle engine, gyHandle object, uint32_t byteOrder, Buffer *b) {
    b->length = 0;
    b->read = 0;
    return gyStoreObject(engine, object, writeInto, b, byteOrder);
}
/* The lengths are compared first, so memcmp stays within bytes both buffers hold and ignores
   leftovers from earlier use. */
static bool sameBytes(const Buffer *a, const Buffer *b) {
    return a->length == b->length && memcmp(a->bytes, b->bytes, a->length) == 0;
}
/* Whether the stored form of the object still is `before`. */
static bool unchanged(gyHandle engine, gyHandle object, const Buffer *before) {
    /* Static, so it is shared by successive calls and overwritten by each. The snapshot in before
       has to be stored in little-endian order too, or equal content would compare unequal. */
    static Buffer now;
    return storeInto(engine, object, GY_BYTE_ORDER_LITTLE_ENDIAN, &now) && sameBytes(&now, before);
}
/* Searches with an explicit length because the patterns may contain zero bytes. Adding n to i,
   rather than subtracting it from the length, keeps the bound right when the pattern is longer
   than the buffer. */
static bool holdsBytes(const Buffer *b, const char *text, size_t n) {
    uint32_t i;
    for (i = 0; i + n <= b->length; ++i)
        if (memcmp(b->bytes + i, text, n) == 0) return true;
    return false;
}

/* ---- Helpers ---- */

static gyHandle newTestEngine(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    GyRuntimeContext *ctx = e ? contextOf(e) : NULL;
    if (!ctx) return NULL;
    /* Registration goes through this engine's context, and each test makes its own engine, so it
       is repeated here. If it fails, the engine is destroyed before NULL is returned. */
    if (!registryOf(ctx)->registerType(ctx, &kConsumerDescriptor)) {
        gyDestroyEngine(e);
        return NULL;
    }
    return e;
}

static const GyFloatStructuredInputApi *floatApi(gyHandle e) {
    return (const GyFloatStructuredInputApi *)gyGetInterface(e, GY_TYPE_FloatStructuredInputApi);
}

/* A stored input keeping the input, made through the class method, as a public handle. */
static gyHandle storedFor(gyHandle e, gyHandle input) {
    GyRuntimeContext *ctx = contextOf(e);
    const GyStoredInputMethods *m =
        (const GyStoredInputMethods *)registryOf(ctx)->methodsOf(ctx, GY_TYPE_StoredInput);
    /* The class method takes and returns objects, so the result is wrapped in a public handle that
       the caller releases. NULL comes back when the creation failed. */
    void *stored = m->createStoredInput(ctx, objectOf(e, input), "pay", 3, true);
    return stored ? handleFor(e, stored, GY_HANDLE_Public) : NULL;
}

/* Interleaved x and y: kPoints and kPoints + 1 with a stride of 8 bytes give x 1, 3, 5 and y 2, 4,
   6. */
static const float kPoints[] = {1, 2, 3, 4, 5, 6};

/* ---- Tests ---- */

static void testInterfaces(void) {
    gyHandle e = newTestEngine();
    /* These interfaces have a public table; the ones in the second list are known to the engine
       but have none, which shows as NULL with GY_ERROR_NotImplemented. */
    const int32_t withTables[] = {
        GY_TYPE_InputApi,         GY_TYPE_StructuredInputApi, GY_TYPE_FloatStructuredInputApi,
        GY_TYPE_InputConsumerApi, GY_TYPE_StoredInputApi,     GY_TYPE_WeightedCharacterListApi};
    const int32_t declared[] = {
        GY_TYPE_InkApi,          GY_TYPE_FloatInkApi,           GY_TYPE_IntInkApi,
        GY_TYPE_ShortInkApi,     GY_TYPE_IntStructuredInputApi, GY_TYPE_ShortStructuredInputApi,
        GY_TYPE_InputContentSink};
    size_t i;
    CHECK(e != NULL);
    for (i = 0; i < sizeof withTables / sizeof withTables[0]; ++i)
        CHECK(gyGetInterface(e, withTables[i]) != NULL);
    for (i = 0; i < sizeof declared / sizeof declared[0]; ++i) {
        CHECK(gyGetInterface(e, declared[i]) == NULL);
        CHECK(gyGetError(e) == GY_ERROR_NotImplemented);
    }
    /* Compared with 1 instead of being used as a truth value, so a nonzero failure value could not
       pass for yes. */
    CHECK(gyImplements(e, GY_TYPE_FloatStructuredInput, GY_TYPE_FloatStructuredInputApi) == 1);
    CHECK(gyImplements(e, GY_TYPE_IntStructuredInput, GY_TYPE_FloatStructuredInputApi) == 0);
    CHECK(gyImplements(e, GY_TYPE_IntStructuredInput, GY_TYPE_IntStructuredInputApi) == 1);
    CHECK(gyImplements(e, GY_TYPE_ShortStructuredInput, GY_TYPE_StructuredInputApi) == 1);
    CHECK(gyImplements(e, GY_TYPE_ShortInk, GY_TYPE_InkApi) == 1);
    CHECK(gyImplements(e, GY_TYPE_WeightedCharacterList, GY_TYPE_WeightedCharacterListApi) == 1);
    CHECK(gyImplements(e, GY_TYPE_StoredInput, GY_TYPE_StoredInputApi) == 1);
    CHECK(gyImplements(e, kConsumerType, GY_TYPE_InputConsumerApi) == 1);
    CHECK(gyIsCompatible(e, GY_TYPE_ShortInk, GY_TYPE_Input) == 1);
    CHECK(gyCreateObject(e, GY_TYPE_StructuredInput) == NULL);
    CHECK(gyGetError(e) == GY_ERROR_NotConcreteClass);
    CHECK(gyDestroyEngine(e));
}

/* The frame first: the engine, the handle, then the object's interface. */
static void testDispatchOrder(void) {
    gyHandle e = newTestEngine();
    const GyFloatStructuredInputApi *api = floatApi(e);
    const GyWeightedCharacterListApi *lists =
        (const GyWeightedCharacterListApi *)gyGetInterface(e, GY_TYPE_WeightedCharacterListApi);
    const GyInputConsumerApi *consumers =
        (const GyInputConsumerApi *)gyGetInterface(e, GY_TYPE_InputConsumerApi);
    gyHandle in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
    gyHandle ints = gyCreateObject(e, GY_TYPE_IntStructuredInput);
    gyHandle list = gyCreateObject(e, GY_TYPE_WeightedCharacterList);
    GyClientText word = {"w", 1};
    CHECK(api && lists && consumers && in && ints && list);
    CHECK_FAILS(NULL, api->addStroke(NULL, in, kPoints, 8, kPoints + 1, 8, 1),
                GY_ERROR_InvalidEngine);
    CHECK_FAILS(e, api->addStroke(e, NULL, kPoints, 8, kPoints + 1, 8, 1), GY_ERROR_InvalidHandle);
    CHECK_FAILS(e, api->addStroke(e, list, kPoints, 8, kPoints + 1, 8, 1), GY_ERROR_NotImplemented);
    /* The interface is checked before the arguments. */
    CHECK_FAILS(e, api->setUnitMode(e, list, 9), GY_ERROR_NotImplemented);
    /* The weight 2.0 is out of range as well, yet the missing interface is what gets reported. */
    CHECK_FAILS(e, lists->add(e, in, 0, &word, 2.0f), GY_ERROR_NotImplemented);
    CHECK_FAILS(e, lists->clear(e, in), GY_ERROR_NotImplemented);
    /* NULL would mean that nothing is attached, so a failure needs this separate value. */
    CHECK(consumers->attachedInput(e, in) == GY_INK_HANDLE_FAILED);
    CHECK(gyGetError(e) == GY_ERROR_NotImplemented);
    CHECK(consumers->attachedInput(NULL, in) == GY_INK_HANDLE_FAILED);
    /* Any 160 function on an int32 input, while its 159 functions and clear work. */
    CHECK_FAILS(e, api->setResolution(e, ints, 2), GY_ERROR_NotImplemented);
    CHECK_FAILS(e, api->addStroke(e, ints, kPoints, 8, kPoints + 1, 8, 1), GY_ERROR_NotImplemented);
    /* beginUnit, setUnitLabel, clear and setUnitMode do not depend on the element type, so the
       float table serves an int32 input here. */
    CHECK_PASSES(e, api->beginUnit(e, ints, GY_UNIT_Word));
    CHECK_PASSES(e, api->setUnitLabel(e, ints, NULL, &word));
    CHECK_PASSES(e, api->clear(e, ints, false));
    CHECK_PASSES(e, api->setUnitMode(e, ints, 1));
    CHECK(gyReleaseObject(e, in));
    CHECK(gyReleaseObject(e, ints));
    CHECK(gyReleaseObject(e, list));
    CHECK(gyDestroyEngine(e));
}

/* Room for 32768 interleaved points, one more than a stroke may hold. main fills it before the
   first test. */
static float gLongStroke[2 * 32768];

/* The boundaries the dispatchers check, each failing call leaving the input as it was. */
static void testBoundaries(void) {
    gyHandle e = newTestEngine();
    const GyFloatStructuredInputApi *api = floatApi(e);
    const GyWeightedCharacterListApi *lists =
        (const GyWeightedCharacterListApi *)gyGetInterface(e, GY_TYPE_WeightedCharacterListApi);
    gyHandle in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
    gyHandle list = gyCreateObject(e, GY_TYPE_WeightedCharacterList);
    /* A length of -1 stands for text up to its terminator: a is accepted as one character further
       down. none has a length but no data. */
    GyClientText a = {"a", -1}, ab = {"ab", 2}, empty = {"", 0}, none = {NULL, 3};
    Buffer before;
    CHECK(api && lists && in && list);

    /* Unit modes and kinds on the empty input. */
    CHECK_FAILS(e, api->setUnitMode(e, in, 4), GY_ERROR_InvalidArgument);
    /* 3 is the highest mode, as 4 was just refused. In this mode both group kinds are refused,
       whereas fill opens a group after setting mode 2. */
    CHECK_PASSES(e, api->setUnitMode(e, in, 3));
    CHECK_FAILS(e, api->beginUnit(e, in, GY_UNIT_GroupBegin), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->beginUnit(e, in, GY_UNIT_GroupEnd), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->endUnit(e, in, GY_UNIT_GroupBegin), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->beginUnit(e, in, GY_UNIT_Default), GY_ERROR_InvalidArgument);
    /* Closing when no unit is open has its own code, unlike the group kinds refused above. */
    CHECK_FAILS(e, api->endUnit(e, in, GY_UNIT_Text), GY_ERROR_UnmatchedEnd);
    /* Taken after the mode was set, so it is the state that the whole run of refusals below must
       leave untouched. */
    CHECK(storeInto(e, in, GY_BYTE_ORDER_LITTLE_ENDIAN, &before));

    /* Refused content on an input with no unit open: no default unit is left behind. */
    CHECK_FAILS(e, api->addStroke(e, in, gLongStroke, 8, gLongStroke + 1, 8, 32768),
                GY_ERROR_LimitReached);
    CHECK_FAILS(e, api->addStroke(e, in, kPoints, 8, kPoints + 1, 8, 0), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->addStroke(e, in, NULL, 8, kPoints + 1, 8, 1), GY_ERROR_InvalidPointer);
    CHECK_FAILS(e, api->addStrokeEx(e, in, kPoints, 8, kPoints + 1, 8, 1, -1),
                GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setBoxGuide(e, in, 0, 0, 0, 4), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setLineGuideA(e, in, 10, 0), GY_ERROR_InvalidArgument);
    /* Here 4 and 4 are refused; 4 and 5 pass below, so the second of the pair has to be the
       larger. */
    CHECK_FAILS(e, api->setLineGuideABC(e, in, 10, 4, 4, 2), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setLineGuides(e, in, 1, 10, 5), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setLineGuides(e, in, 2, 10, 0), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setLineGuidesA(e, in, 2, 10, 10, 10), GY_ERROR_InvalidArgument);
    /* 4, 5, 6 fails and 4, 5, 5 passes below: the last two add up to 11 and 10, against 10 in the
       argument before the three. */
    CHECK_FAILS(e, api->setLineGuidesABC(e, in, 2, 0, 10, 4, 5, 6), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setLineGuidesABC(e, in, 2, 0, 10, 5, 5, 5), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setResolution(e, in, 0), GY_ERROR_InvalidArgument);
    /* The list is still empty, which is a bad argument. The same call passes once the list holds
       an entry and fails again after it is cleared. */
    CHECK_FAILS(e, api->addCandidates(e, in, list, 0, 0, 0, 0), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->addCandidates(e, in, in, 0, 0, 0, 0), GY_ERROR_InvalidObjectType);
    CHECK_FAILS(e, api->addCandidates(e, in, NULL, 0, 0, 0, 0), GY_ERROR_InvalidHandle);
    CHECK_FAILS(e, api->setUnitLabel(e, in, 0, &empty), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, api->setUnitLabel(e, in, 0, NULL), GY_ERROR_InvalidPointer);
    /* A length of 3 without data is a pointer error, as is a missing text structure, while an
       empty text is a bad argument. */
    CHECK_FAILS(e, api->setUnitLabel(e, in, 0, &none), GY_ERROR_InvalidPointer);
    CHECK_FAILS(e, api->setUnitLabel(e, in, list, &a), GY_ERROR_InvalidObjectType);
    /* An address that is no handle at all has to be told apart from a handle to the wrong kind of
       object, as in the line before. */
    CHECK_FAILS(e, api->setUnitLabel(e, in, (gyHandle)&before, &a), GY_ERROR_InvalidHandle);
    /* One comparison covers the whole run: a stroke, guide or opened unit left by a refused call
       would show in the stored bytes. */
    CHECK(unchanged(e, in, &before));

    /* The values just inside. */
    CHECK_PASSES(e, api->addStroke(e, in, gLongStroke, 8, gLongStroke + 1, 8, 32767));
    CHECK_PASSES(e, api->addStrokeEx(e, in, kPoints, 8, kPoints + 1, 8, 1, 0));
    CHECK_PASSES(e, api->setLineGuidesABC(e, in, 2, 0, 10, 4, 5, 5));
    CHECK_PASSES(e, api->setLineGuideABC(e, in, 10, 4, 5, 2));
    CHECK_PASSES(e, api->setLineGuidesA(e, in, 2, 10, 10, 9.5f));
    CHECK_PASSES(e, api->setResolution(e, in, 0.001f));
    CHECK_PASSES(e, api->setBoxGuide(e, in, -3, -3, 1, 1));

    /* Weights from 0 to 1, one grapheme cluster each, blanks only first. */
    CHECK_FAILS(e, lists->add(e, list, 0, &a, 1.0000001f), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, lists->add(e, list, 0, &a, -0.0001f), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, lists->add(e, list, 0, &ab, 0.5f), GY_ERROR_InvalidArgument);
    CHECK_FAILS(e, lists->add(e, list, 0, &empty, 0.5f), GY_ERROR_InvalidArgument);
    CHECK_PASSES(e, lists->add(e, list, 0, &a, 1.0f));
    {
        /* 0.0 is a valid weight, so the refusal is about the blank coming second. */
        GyClientText space = {" ", 1};
        CHECK_FAILS(e, lists->add(e, list, 0, &space, 0.0f), GY_ERROR_InvalidState);
    }
    CHECK_PASSES(e, api->addCandidates(e, in, list, 0, 0, 0, 0));
    CHECK_PASSES(e, lists->clear(e, list));
    CHECK_FAILS(e, api->addCandidates(e, in, list, 0, 0, 0, 0), GY_ERROR_InvalidArgument);

    CHECK(gyReleaseObject(e, in));
    CHECK(gyReleaseObject(e, list));
    CHECK(gyDestroyEngine(e));
}

/* Labels arrive as UTF-8 in normal form C, whatever the client's character set. */
static void testLabels(void) {
    gyHandle e = newTestEngine();
    const GyFloatStructuredInputApi *api = floatApi(e);
    gyHandle in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
    gyHandle utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    const uint8_t decomposed16[] = {'e', 0, 0x01, 0x03}; /* e, U+0301 */
    /* The length counts bytes, not characters: two UTF-16 units make 4. */
    GyClientText decomposed = {"e\xCC\x81", 3}, wide = {decomposed16, 4};
    GyClientText two = {"xy", 2}, spaced = {"a b", 3};
    Buffer stored;
    CHECK(api && in && utf16);
    CHECK_PASSES(e, api->beginUnit(e, in, GY_UNIT_Character));
    CHECK_PASSES(e, api->setUnitLabel(e, in, 0, &decomposed));
    /* A unit takes one label. The next one needs a new unit, hence the beginUnit that follows. */
    CHECK_FAILS(e, api->setUnitLabel(e, in, 0, &decomposed), GY_ERROR_InvalidState);
    CHECK_PASSES(e, api->beginUnit(e, in, GY_UNIT_Character));
    /* Two characters do not fit a Character unit. The refusal leaves the unit without a label, so
       the next call can still set one. */
    CHECK_FAILS(e, api->setUnitLabel(e, in, 0, &two), GY_ERROR_InvalidArgument);
    CHECK_PASSES(e, api->setUnitLabel(e, in, utf16, &wide));
    CHECK_PASSES(e, api->beginUnit(e, in, GY_UNIT_Word));
    CHECK_FAILS(e, api->setUnitLabel(e, in, 0, &spaced), GY_ERROR_InvalidArgument);
    CHECK_PASSES(e, api->beginUnit(e, in, GY_UNIT_Line));
    CHECK_PASSES(e, api->setUnitLabel(e, in, 0, &spaced));
    CHECK(storeInto(e, in, GY_BYTE_ORDER_LITTLE_ENDIAN, &stored));
    CHECK(holdsBytes(&stored, "\x01\0\0\0\x02\0\0\0\xC3\xA9", 10)); /* label, 2 bytes, U+00E9 */
    /* The decomposed bytes must be gone altogether; finding the composed form once would not show
       that both labels were converted. */
    CHECK(!holdsBytes(&stored, "e\xCC\x81", 3));
    CHECK(gyReleaseObject(e, in));
    CHECK(gyReleaseObject(e, utf16));
    CHECK(gyDestroyEngine(e));
}

static void testConsumers(void) {
    gyHandle e = newTestEngine();
    GyRuntimeContext *ctx = contextOf(e);
    const GyInputConsumerApi *api =
        (const GyInputConsumerApi *)gyGetInterface(e, GY_TYPE_InputConsumerApi);
    const GyInputApi *inputs = (const GyInputApi *)gyGetInterface(e, GY_TYPE_InputApi);
    gyHandle consumer = gyCreateObject(e, kConsumerType);
    gyHandle in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
    gyHandle list = gyCreateObject(e, GY_TYPE_WeightedCharacterList);
    void *string =
        registryOf(ctx)->createObject(ctx, registryOf(ctx)->getType(ctx, GY_TYPE_String));
    gyHandle stringHandle = handleFor(e, string, GY_HANDLE_OwnedObject);
    gyHandle attached;
    CHECK(api && inputs && consumer && in && list && stringHandle);
    /* Clearing a consumer through the input interface needs an attached input; after attach the
       same call passes. */
    CHECK_FAILS(e, inputs->clear(e, consumer, true), GY_ERROR_InvalidState);
    /* NULL with error 0 means nothing is attached, which is not a failure. */
    CHECK(api->attachedInput(e, consumer) == NULL);
    CHECK(gyGetError(e) == 0);
    CHECK_FAILS(e, api->attach(e, consumer, stringHandle), GY_ERROR_InvalidObjectType);
    CHECK_FAILS(e, api->attach(e, consumer, list), GY_ERROR_InvalidObjectType);
    CHECK_FAILS(e, api->attach(e, consumer, (gyHandle)&attached), GY_ERROR_InvalidHandle);
    CHECK_FAILS(e, api->attach(e, consumer, consumer), GY_ERROR_InvalidArgument);
    CHECK_PASSES(e, api->attach(e, consumer, in));
    /* The returned handle is the caller's to release, separate from in, so the two are compared
       with gyIsSame and not by value. */
    attached = api->attachedInput(e, consumer);
    CHECK(attached != NULL && attached != GY_INK_HANDLE_FAILED);
    CHECK(gyIsSame(e, attached, in) == 1);
    CHECK(gyReleaseObject(e, attached));
    CHECK_PASSES(e, inputs->clear(e, consumer, true));
    CHECK_PASSES(e, api->clear(e, consumer, false));
    /* The consumer holds the input: the client's handle can go. */
    CHECK(gyReleaseObject(e, in));
    attached = api->attachedInput(e, consumer);
    CHECK(gyGetType(e, attached) == GY_TYPE_FloatStructuredInput);
    CHECK(gyReleaseObject(e, attached));
    CHECK_PASSES(e, api->attach(e, consumer, NULL));
    CHECK(api->attachedInput(e, consumer) == NULL);
    CHECK(gyReleaseObject(e, consumer));
    CHECK(gyReleaseObject(e, list));
    CHECK(handlesOf(ctx)->closeHandle(ctx, (GyHandleValue)stringHandle));
    CHECK(gyDestroyEngine(e));
}

static void testStoredInputs(void) {
    gyHandle e = newTestEngine();
    const GyFloatStructuredInputApi *api = floatApi(e);
    const GyStoredInputApi *stored =
        (const GyStoredInputApi *)gyGetInterface(e, GY_TYPE_StoredInputApi);
    gyHandle in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
    gyHandle flat = gyCreateObject(e, GY_TYPE_FloatInk);
    gyHandle copy = gyCreateObject(e, GY_TYPE_ShortStructuredInput);
    gyHandle list = gyCreateObject(e, GY_TYPE_WeightedCharacterList);
    gyHandle s;
    float out[3] = {0, 0, 0};
    Buffer b;
    CHECK(api && stored && in && flat && copy && list);
    CHECK_PASSES(e, api->beginUnit(e, in, GY_UNIT_Word));
    CHECK_PASSES(e, api->addStroke(e, in, kPoints, 8, kPoints + 1, 8, 3));
    s = storedFor(e, in);
    CHECK(s != NULL);
    /* The count functions report failure as -1, because 0 would be a possible count. */
    CHECK(stored->strokeCount(NULL, s) == -1);
    CHECK(stored->strokeCount(e, in) == -1);
    CHECK(gyGetError(e) == GY_ERROR_NotImplemented);
    CHECK(stored->strokeCount(e, s) == 1);
    CHECK(stored->strokePointCount(e, s, 0) == 3);
    CHECK(stored->strokePointCount(e, s, 1) == -1);
    CHECK(gyGetError(e) == GY_ERROR_IndexOutOfRange);
    CHECK(stored->strokePointCount(e, s, -1) == -1);
    CHECK_FAILS(e, stored->readStrokeX(e, s, 1, 0, 1, out), GY_ERROR_IndexOutOfRange);
    CHECK_FAILS(e, stored->readStrokeX(e, s, 0, -1, 1, out), GY_ERROR_IndexOutOfRange);
    /* A negative count is a bad argument, whereas a negative first point is an index error. */
    CHECK_FAILS(e, stored->readStrokeX(e, s, 0, 0, -1, out), GY_ERROR_InvalidArgument);
    /* Points 2 and 3 are asked for, but the stroke ends with point 2. */
    CHECK_FAILS(e, stored->readStrokeX(e, s, 0, 2, 2, out), GY_ERROR_IndexOutOfRange);
    CHECK_FAILS(e, stored->readStrokeX(e, s, 0, 0, 1, NULL), GY_ERROR_InvalidPointer);
    /* Reading nothing is allowed at the very end, first point 3 of 3, and then the output pointer
       may be NULL. */
    CHECK_PASSES(e, stored->readStrokeY(e, s, 0, 3, 0, NULL));
    /* Two values from point 1 on: 3 and 5. out[2] must keep its 0, which shows that no more than
       the requested values are written. */
    CHECK_PASSES(e, stored->readStrokeX(e, s, 0, 1, 2, out));
    CHECK(out[0] == 3 && out[1] == 5 && out[2] == 0);
    CHECK_PASSES(e, stored->readStrokeY(e, s, 0, 0, 3, out));
    CHECK(out[0] == 2 && out[1] == 4 && out[2] == 6);
    /* Into an object that is no input; a structured input into a flat one; into a structured
     * one, converted. */
    CHECK_FAILS(e, stored->copyInkTo(e, s, list), GY_ERROR_InvalidObjectType);
    CHECK_FAILS(e, stored->copyInkTo(e, s, NULL), GY_ERROR_InvalidHandle);
    CHECK_FAILS(e, stored->copyInkTo(e, s, flat), GY_ERROR_InvalidObjectType);
    CHECK_PASSES(e, stored->copyInkTo(e, s, copy));
    CHECK(storeInto(e, copy, GY_BYTE_ORDER_LITTLE_ENDIAN, &b));
    CHECK(b.length > 0);
    /* The stored input round trip through the client callbacks. */
    CHECK(storeInto(e, s, GY_BYTE_ORDER_BIG_ENDIAN, &b));
    {
        /* The loader is not told the byte order, so it has to find it in the data. storeInto has
           set the read position to 0. */
        gyHandle back = gyLoadObject(e, readFrom, &b);
        CHECK(back != NULL);
        CHECK(stored->strokeCount(e, back) == 1);
        CHECK_PASSES(e, stored->readStrokeX(e, back, 0, 0, 3, out));
        CHECK(out[0] == 1 && out[1] == 3 && out[2] == 5);
        CHECK(gyReleaseObject(e, back));
    }
    CHECK(gyReleaseObject(e, s));
    CHECK(gyReleaseObject(e, in));
    CHECK(gyReleaseObject(e, flat));
    CHECK(gyReleaseObject(e, copy));
    CHECK(gyReleaseObject(e, list));
    CHECK(gyDestroyEngine(e));
}

/* Fills an input of any of the six classes through its implementation table. */
static bool fill(gyHandle e, gyHandle h, int32_t type) {
    GyRuntimeContext *ctx = contextOf(e);
    void *o = objectOf(e, h);
    /* In all three arrays the second x is 9, the value testRoundTrips looks for whatever the
       element type. */
    const int32_t ints[] = {7, -8, 9, 10};
    const int16_t shorts[] = {7, -8, 9, 10};
    const float floats[] = {7.5f, -8, 9, 10.25f};
    switch (type) {
    case GY_TYPE_FloatInk: {
        const GyFloatInkTable *t = (const GyFloatInkTable *)tableOf(e, h, GY_TYPE_FloatInkApi);
        /* The && chain stops at the first refused call, so a false result may leave the input
           partly filled. */
        return t->setLineGuides(ctx, o, 3, 1, 2) &&
               t->addStroke(ctx, o, floats, 8, floats + 1, 8, 2);
    }
    case GY_TYPE_IntInk: {
        const GyIntInkTable *t = (const GyIntInkTable *)tableOf(e, h, GY_TYPE_IntInkApi);
        return t->setBoxGuide(ctx, o, 1, 1, -2, 2) && t->addStroke(ctx, o, ints, 8, ints + 1, 8, 2);
    }
    case GY_TYPE_ShortInk: {
        const GyShortInkTable *t = (const GyShortInkTable *)tableOf(e, h, GY_TYPE_ShortInkApi);
        /* Strides follow the element size: x and y of 2 bytes each make 4, against 8 for the int32
           and float arrays. */
        return t->setResolution(ctx, o, 300) && t->addStroke(ctx, o, shorts, 4, shorts + 1, 4, 2);
    }
    case GY_TYPE_FloatStructuredInput: {
        const GyFloatStructuredInputTable *t =
            (const GyFloatStructuredInputTable *)tableOf(e, h, GY_TYPE_FloatStructuredInputApi);
        /* Builds nested content: a group that is closed again, in it a labelled word with the
           stroke, and after it an empty Line unit with no endUnit. The group is ended by naming
           the kind that began it. */
        return t->setUnitMode(ctx, o, 2) && t->beginUnit(ctx, o, GY_UNIT_GroupBegin) &&
               t->beginUnit(ctx, o, GY_UNIT_Word) && t->setUnitLabel(ctx, o, "w", 1) &&
               t->addStroke(ctx, o, floats, 8, floats + 1, 8, 2) &&
               t->endUnit(ctx, o, GY_UNIT_GroupBegin) && t->beginUnit(ctx, o, GY_UNIT_Line);
    }
    case GY_TYPE_IntStructuredInput: {
        const GyIntStructuredInputTable *t =
            (const GyIntStructuredInputTable *)tableOf(e, h, GY_TYPE_IntStructuredInputApi);
        /* The stroke is added without beginUnit, so this case covers content for which the input
           has to open a unit itself. */
        return t->setLineGuideABC(ctx, o, 1, 2, 3, 4) &&
               t->addStroke(ctx, o, ints, 8, ints + 1, 8, 2);
    }
    default: {
        /* A type not listed above ends up here and is treated as an int16 structured input, so
           callers must pass one of the six. */
        const GyShortStructuredInputTable *t =
            (const GyShortStructuredInputTable *)tableOf(e, h, GY_TYPE_ShortStructuredInputApi);
        return t->beginUnit(ctx, o, GY_UNIT_Character) &&
               t->addStroke(ctx, o, shorts, 4, shorts + 1, 4, 2) &&
               t->endUnit(ctx, o, GY_UNIT_Character);
    }
    }
}

/* Every input type stores and loads back equal in both byte orders: the same stored bytes,
 * and the same strokes read through a stored input. */
static void testRoundTrips(void) {
    gyHandle e = newTestEngine();
    const GyStoredInputApi *stored =
        (const GyStoredInputApi *)gyGetInterface(e, GY_TYPE_StoredInputApi);
    const int32_t types[] = {GY_TYPE_FloatInk,           GY_TYPE_IntInk,
                             GY_TYPE_ShortInk,           GY_TYPE_FloatStructuredInput,
                             GY_TYPE_IntStructuredInput, GY_TYPE_ShortStructuredInput};
    /* little is the reference for one input, other takes the form under test and again the
       re-stored copy. Static, which keeps three buffers of over 8 KB off the stack. */
    static Buffer little, other, again;
    size_t i;
    uint32_t order;
    for (i = 0; i < sizeof types / sizeof types[0]; ++i) {
        gyHandle in = gyCreateObject(e, types[i]);
        CHECK(in != NULL && fill(e, in, types[i]));
        CHECK(storeInto(e, in, GY_BYTE_ORDER_LITTLE_ENDIAN, &little));
        /* Walks the byte order constants from native to little endian, so their numeric order
           matters. */
        for (order = GY_BYTE_ORDER_NATIVE; order <= GY_BYTE_ORDER_LITTLE_ENDIAN; ++order) {
            gyHandle back, s1, s2;
            float x1[2], x2[2], y1[2], y2[2];
            CHECK(storeInto(e, in, order, &other));
            CHECK(other.length == little.length);
            /* The big-endian form must differ from the reference, while native and little endian
               must match it, which holds on a little-endian host. */
            CHECK((order == GY_BYTE_ORDER_BIG_ENDIAN) != sameBytes(&other, &little));
            back = gyLoadObject(e, readFrom, &other);
            CHECK(back != NULL);
            CHECK(gyGetType(e, back) == types[i]);
            /* Stored again in little endian whatever order was loaded, so one reference serves all
               passes. */
            CHECK(storeInto(e, back, GY_BYTE_ORDER_LITTLE_ENDIAN, &again));
            CHECK(sameBytes(&again, &little));
            s1 = storedFor(e, in);
            s2 = storedFor(e, back);
            CHECK(stored->strokeCount(e, s1) == 1 && stored->strokeCount(e, s2) == 1);
            CHECK(stored->readStrokeX(e, s1, 0, 0, 2, x1) &&
                  stored->readStrokeX(e, s2, 0, 0, 2, x2));
            CHECK(stored->readStrokeY(e, s1, 0, 0, 2, y1) &&
                  stored->readStrokeY(e, s2, 0, 0, 2, y2));
            CHECK(memcmp(x1, x2, sizeof x1) == 0 && memcmp(y1, y2, sizeof y1) == 0);
            CHECK(x1[1] == 9);
            CHECK(gyReleaseObject(e, s1));
            CHECK(gyReleaseObject(e, s2));
            CHECK(gyReleaseObject(e, back));
        }
        CHECK(gyReleaseObject(e, in));
    }
    CHECK(gyDestroyEngine(e));
}

/* The file's bytes into b; false when it cannot be read. */
static bool readFile(const char *name, Buffer *b) {
    FILE *f = fopen(name, "rb");
    if (!f) return false;
    b->length = (uint32_t)fread(b->bytes, 1, sizeof b->bytes, f);
    b->read = 0;
    fclose(f);
    return true;
}

/* Every input type and a stored input go to a resource file and come back: the file holds
 * exactly gyStoreObject's native bytes, and the loaded object stores the same again. */
static void testFileRoundTrips(void) {
    gyHandle e = newTestEngine();
    const int32_t types[] = {GY_TYPE_FloatInk,           GY_TYPE_IntInk,
                             GY_TYPE_ShortInk,           GY_TYPE_FloatStructuredInput,
                             GY_TYPE_IntStructuredInput, GY_TYPE_ShortStructuredInput};
    static Buffer expected, file, again;
    /* mkdtemp writes the real name over the X characters, so this has to be a writable array, and
       the paths can be built only afterwards. */
    char dir[] = "/tmp/gy-ink-files-XXXXXX";
    char name[64], other[64];
    size_t i;
    GyClientText path, dat;
    CHECK(mkdtemp(dir) != NULL);
    snprintf(name, sizeof name, "%s/ink.res", dir);
    snprintf(other, sizeof other, "%s/ink.dat", dir);
    path.data = name;
    path.length = -1;
    dat.data = other;
    dat.length = -1;
    /* Runs one pass more than there are types: the extra one stores a stored input instead of a
       plain one. */
    for (i = 0; i <= sizeof types / sizeof types[0]; ++i) {
        gyHandle in, object, back;
        if (i < sizeof types / sizeof types[0]) {
            in = gyCreateObject(e, types[i]);
            CHECK(in != NULL && fill(e, in, types[i]));
            /* Both names mean the same handle here, which is why the second release below depends
               on a comparison. */
            object = in;
        } else {
            in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
            CHECK(in != NULL && fill(e, in, GY_TYPE_FloatStructuredInput));
            object = storedFor(e, in);
        }
        /* Native order, because that is what the file is expected to hold. */
        CHECK(storeInto(e, object, GY_BYTE_ORDER_NATIVE, &expected));
        CHECK(gyStoreObjectToFile(e, object, 0, &path, NULL));
        CHECK(readFile(name, &file) && sameBytes(&file, &expected));
        /* No handler for ".dat": the object's base types lead to the resource handler. */
        CHECK(gyStoreObjectToFile(e, object, 0, &dat, NULL));
        CHECK(readFile(other, &file) && sameBytes(&file, &expected));
        back = gyLoadObjectFromFile(e, 0, &path, NULL);
        CHECK(back != NULL && gyGetType(e, back) == gyGetType(e, object));
        CHECK(storeInto(e, back, GY_BYTE_ORDER_NATIVE, &again) && sameBytes(&again, &expected));
        CHECK(gyReleaseObject(e, back));
        if (object != in) CHECK(gyReleaseObject(e, object));
        CHECK(gyReleaseObject(e, in));
    }
    /* Null paths, a missing file, and a directory that does not exist. */
    CHECK(gyLoadObjectFromFile(e, 0, NULL, NULL) == NULL);
    CHECK(gyGetError(e) == GY_ERROR_InvalidPointer);
    {
        gyHandle in = gyCreateObject(e, GY_TYPE_FloatInk);
        char missing[96];
        GyClientText gone;
        CHECK(!gyStoreObjectToFile(e, in, 0, NULL, NULL));
        CHECK(gyGetError(e) == GY_ERROR_InvalidPointer);
        /* A path inside a directory that was not created, used for both storing and loading. */
        snprintf(missing, sizeof missing, "%s/none/ink.res", dir);
        gone.data = missing;
        gone.length = -1;
        CHECK(!gyStoreObjectToFile(e, in, 0, &gone, NULL));
        CHECK(gyGetError(e) != GY_ERROR_NONE);
        CHECK(gyLoadObjectFromFile(e, 0, &gone, NULL) == NULL);
        CHECK(gyGetError(e) == GY_ERROR_NotFound);
        CHECK(gyReleaseObject(e, in));
    }
    /* rmdir succeeds on an empty directory only, so this also shows that the calls above left no
       stray file. */
    CHECK(remove(name) == 0 && remove(other) == 0 && rmdir(dir) == 0);
    CHECK(gyDestroyEngine(e));
}

/* ---- An object archive through a resource file ---- */

static const GyByteStreamVtable *byteStreamOf(GyByteStream *s) {
    return (const GyByteStreamVtable *)s->shared.vtable;
}
/* A new, empty memory byte stream held by one strong reference. */
static GyByteStream *newMemoryStream(GyRuntimeContext *ctx) {
    GyType *type = registryOf(ctx)->getType(ctx, GY_TYPE_MemoryByteStream);
    /* createObject gives an object, adopt turns it into one strong reference that the caller has
       to release. */
    void *s = type ? registryOf(ctx)->createObject(ctx, type) : NULL;
    return (GyByteStream *)(s ? referencesOf(ctx)->adopt(ctx, s) : NULL);
}
/* A new archive over its own memory stream, as a public handle. */
static gyHandle newArchive(gyHandle e) {
    GyRuntimeContext *ctx = contextOf(e);
    GyByteStream *s = newMemoryStream(ctx);
    GyObjectArchiveArgs args;
    void *archive;
    if (!s) return NULL;
    args.version = GY_OBJECT_ARCHIVE_ARGS_VERSION;
    args.stream = s;
    args.repair = 0;
    archive = registryOf(ctx)->createObjectWithArgs(
        ctx, registryOf(ctx)->getType(ctx, GY_TYPE_ObjectArchive), &args, sizeof args);
    referencesOf(ctx)->release(ctx, s); /* the archive holds its own reference */
    return archive ? handleFor(e, archive, GY_HANDLE_Public) : NULL;
}
/* One item through the reader's current stream (the open chunk). */
static bool readItem(GyRuntimeContext *ctx, GyObjectReader *reader, void *item, uint32_t size) {
    const GyInputStreamVtable *in = (const GyInputStreamVtable *)reader->current->vtable;
    return in->read(ctx, reader->current, item, size, 1);
}
/* Reads the archive stored in `bytes` (one object chunk) into `into`, an empty archive: an
 * archive cannot be made from its chunk, it is loaded into one made over its own stream. */
static bool loadArchiveInto(gyHandle e, const Buffer *bytes, gyHandle into) {
    /* The chunk is read by hand: stream, reader, chunk header, then the archive's own load with
       the version found there. */
    GyRuntimeContext *ctx = contextOf(e);
    const GyObjectReaderMethods *reading =
        (const GyObjectReaderMethods *)registryOf(ctx)->methodsOf(ctx, GY_TYPE_ObjectReader);
    const GySerializableApi *api = (const GySerializableApi *)tableOf(e, into, GY_TYPE_Serializable);
    GyByteStream *s = newMemoryStream(ctx);
    GyObjectReaderArgs args;
    GyObjectReader *reader = NULL;
    uint32_t typeId = 0;
    /* zero starts at 1, so the check for 0 below cannot pass on a value that was not read. */
    uint16_t tag = 0, zero = 1, version = 0;
    /* The conditions run in order, so s is tested before use. Writing leaves the position at the
       end, hence the seek to 0 before the reader is made. */
    bool ok = s != NULL && api != NULL && reading != NULL &&
              byteStreamOf(s)->write(ctx, s, bytes->bytes, bytes->length) == bytes->length &&
              byteStreamOf(s)->seek(ctx, s, 0, GY_BYTE_STREAM_SEEK_SET);
    if (ok) {
        args.stream = &s->inputView;
        reader = (GyObjectReader *)registryOf(ctx)->createObjectWithArgs(
            ctx, registryOf(ctx)->getType(ctx, GY_TYPE_ObjectReader), &args, sizeof args);
    }
    if (reader) {
        /* After the tag come 4 bytes of type id, 2 that must be 0 and 2 of version. These 8 bytes
           have to be consumed before load, which goes on from the same stream position, and
           endChunk comes after load. */
        ok = reading->beginChunk(ctx, reader, &tag, NULL) &&
             readItem(ctx, reader, &typeId, 4) && readItem(ctx, reader, &zero, 2) &&
             readItem(ctx, reader, &version, 2) && tag == 0xFE90 &&
             typeId == GY_TYPE_ObjectArchive && zero == 0 &&
             api->load(ctx, objectOf(e, into), reader, version) &&
             reading->endChunk(ctx, reader);
        /* The reader goes first, since it reads from the stream released below. */
        registryOf(ctx)->destroyObject(ctx, reader);
    } else {
        ok = false;
    }
    if (s) referencesOf(ctx)->release(ctx, s);
    return ok;
}

/* An archive of two stored inputs goes to a resource file holding exactly gyStoreObject's native
 * bytes; read back into a new archive it holds the same entries and stores the same bytes. A
 * load of the file alone cannot make the archive. */
static void testArchiveFileRoundTrip(void) {
    gyHandle e = newTestEngine();
    GyRuntimeContext *ctx = contextOf(e);
    const GyObjectArchiveMethods *m =
        (const GyObjectArchiveMethods *)registryOf(ctx)->methodsOf(ctx, GY_TYPE_ObjectArchive);
    static Buffer expected, file, again;
    char dir[] = "/tmp/gy-archive-files-XXXXXX";
    char name[64];
    GyClientText path;
    gyHandle archive = newArchive(e), back = newArchive(e);
    int i;
    CHECK(mkdtemp(dir) != NULL);
    snprintf(name, sizeof name, "%s/archive.res", dir);
    path.data = name;
    path.length = -1;
    CHECK(archive != NULL && back != NULL && m != NULL);
    for (i = 0; i < 2; ++i) {
        gyHandle in = gyCreateObject(e, GY_TYPE_FloatStructuredInput);
        gyHandle stored;
        CHECK(in != NULL && fill(e, in, GY_TYPE_FloatStructuredInput));
        stored = storedFor(e, in);
        CHECK(stored != NULL && m->append(ctx, objectOf(e, archive), objectOf(e, stored)));
        /* Released right after the append: the archive still stores both inputs afterwards, so it
           does not depend on these handles. */
        CHECK(gyReleaseObject(e, stored));
        CHECK(gyReleaseObject(e, in));
    }
    CHECK(storeInto(e, archive, GY_BYTE_ORDER_NATIVE, &expected));
    CHECK(gyStoreObjectToFile(e, archive, 0, &path, NULL));
    CHECK(readFile(name, &file) && sameBytes(&file, &expected));
    /* The tag 0xFE90 with its low byte first, as native order gives on a little-endian host. */
    CHECK(file.length >= 2 && file.bytes[0] == 0x90 && file.bytes[1] == 0xFE);
    /* The plain load has no stream to give the archive, while newArchive passes one in its
       arguments. */
    CHECK(gyLoadObjectFromFile(e, 0, &path, NULL) == NULL);
    CHECK(gyGetError(e) == GY_ERROR_InvalidInitArguments);
    CHECK(loadArchiveInto(e, &file, back));
    CHECK(m->count(ctx, objectOf(e, back)) == 2);
    CHECK(storeInto(e, back, GY_BYTE_ORDER_NATIVE, &again) && sameBytes(&again, &expected));
    CHECK(gyReleaseObject(e, back));
    CHECK(gyReleaseObject(e, archive));
    CHECK(remove(name) == 0 && rmdir(dir) == 0);
    CHECK(gyDestroyEngine(e));
}

int main(void) {
    size_t i;
    /* Must come before testBoundaries, which sends this array. The values cycle through 0 to 99. */
    for (i = 0; i < 2 * 32768; ++i) gLongStroke[i] = (float)(i % 100);
    testInterfaces();
    testDispatchOrder();
    testBoundaries();
    testLabels();
    testConsumers();
    testStoredInputs();
    testRoundTrips();
    testFileRoundTrips();
    testArchiveFileRoundTrip();
    /* Placed after the last test, when each has destroyed its engine: a block still counted here
       was not given back. */
    CHECK(gLiveBlocks == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
