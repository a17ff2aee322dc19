/* The ink ABI from a C client: the records and tables of gy_ink.h compile as C99, have their
 * native LP64 layout, and a component's table filled with designated initialisers is called
 * slot by slot as the engine calls it. Linked against the shared library only. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_ink.h"

/* Each CHECK adds to one failure counter and lets the run go on, so a single run reports the
   mismatches together, and main turns a nonzero counter into exit status 1. Sizes and offsets are
   checked first. Then three calls go through a constant table into functions that treat the
   untyped input pointer as a Sink. Those calls build on each other: clear comes first because the
   sink starts uninitialised, and the closing check reads what the stroke and label calls left in
   it. */
static int failures = 0;
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

typedef struct Sink {
    int strokes;
    int points;
    char label[8];
} Sink;

static bool sinkClear(GyRuntimeContext *ctx, void *input, bool keepMemory) {
    (void)ctx;
    (void)keepMemory;
    memset(input, 0, sizeof(Sink));
    return true;
}
static bool sinkStroke(GyRuntimeContext *ctx, void *input, const void *xs, int32_t xStride,
                       const void *ys, int32_t yStride, uint32_t count) {
    Sink *s = (Sink *)input;
    (void)ctx;
    (void)xs;
    (void)ys;
    (void)xStride;
    (void)yStride;
    s->strokes += 1;
    s->points += (int)count;
    return true;
}
static bool sinkLabel(GyRuntimeContext *ctx, void *input, const char *text, uint32_t length) {
    Sink *s = (Sink *)input;
    (void)ctx;
    /* One byte is kept for the terminator, so 7 characters fit in the 8-byte array, and a length
       of 8 is refused before anything is copied. */
    if (length >= sizeof s->label) return false;
    memcpy(s->label, text, length);
    s->label[length] = 0;
    return true;
}

/* Slots not named here are null by C's rules for partial initialisers, and the last check in main
   relies on that. */
static const GyShortStructuredInputTable kSinkTable = {
    .clear = sinkClear,
    .setUnitLabel = sinkLabel,
    .addStroke = sinkStroke,
};

int main(void) {
    Sink sink;
    const int16_t xs[] = {1, 2, 3};

    CHECK(sizeof(GyInputGeometry) == 88);
    CHECK(offsetof(GyInputGeometry, quantum) == 56 && offsetof(GyInputGeometry, offsetY) == 80);
    CHECK(sizeof(GyInputCursor) == 6 && offsetof(GyInputCursor, reserved) == 4);
    CHECK(sizeof(GyWeightedCharacter) == 16 && offsetof(GyWeightedCharacter, weight) == 12);
    CHECK(sizeof(GyInputTable) == sizeof(void *));
    CHECK(sizeof(GyFloatInkTable) == 10 * sizeof(void *) &&
          sizeof(GyShortInkTable) == 10 * sizeof(void *));
    /* Positions are pinned as well as sizes, because two swapped slots would leave sizeof
       unchanged while callers reached the wrong function. */
    CHECK(offsetof(GyIntInkTable, setResolution) == 1 * sizeof(void *));
    CHECK(offsetof(GyIntInkTable, addStroke) == 9 * sizeof(void *));
    CHECK(sizeof(GyFloatStructuredInputTable) == 17 * sizeof(void *));
    CHECK(sizeof(GyIntStructuredInputTable) == 16 * sizeof(void *));
    CHECK(offsetof(GyFloatStructuredInputTable, setResolution) == 5 * sizeof(void *));
    CHECK(offsetof(GyFloatStructuredInputTable, addStrokeEx) == 14 * sizeof(void *));
    CHECK(offsetof(GyFloatStructuredInputTable, reserve) == 16 * sizeof(void *));
    CHECK(sizeof(GyInputVtable) == 4 * sizeof(void *));
    CHECK(sizeof(GyInputConsumerVtable) == 5 * sizeof(void *));
    CHECK(sizeof(GyInputConsumerTable) == 5 * sizeof(void *));
    CHECK(sizeof(GyInputContentSinkTable) == 2 * sizeof(void *));
    CHECK(GY_TYPE_FloatStructuredInputApi == 160 && GY_TYPE_InputContentSink == 30);
    CHECK(GY_UNIT_Default == 123456u && GY_INK_MAX_ITEMS == 32767u &&
          GY_INK_FORMAT_VERSION == 0x102u);

    /* A filled slot is called, an empty one is visibly null. */
    CHECK(kSinkTable.clear(NULL, &sink, false));
    /* The stride of 2 is the size of one int16_t. sinkStroke ignores it and adds only the count of
       3 to points. */
    CHECK(kSinkTable.addStroke(NULL, &sink, xs, 2, xs, 2, 3));
    CHECK(kSinkTable.setUnitLabel(NULL, &sink, "ab", 2));
    CHECK(sink.strokes == 1 && sink.points == 3 && strcmp(sink.label, "ab") == 0);
    CHECK(kSinkTable.addCandidates == NULL && kSinkTable.setLineGuidesABC == NULL);

    if (failures) return 1;
    printf("ink ABI: ok\n");
    return 0;
}
