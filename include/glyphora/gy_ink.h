/* Ink ABI of the Glyphora engine: the records and tables through which ink inputs, their
 * consumers and content sinks meet across libraries. Component libraries implement targets
 * (the implementation tables below), subclass input consumers and read ink back through these
 * layouts, so field and slot order are frozen.
 *
 * Every table slot takes the runtime context and the object first. Coordinates, guide values
 * and box values are of the table's coordinate type; strides are in bytes; texts are UTF-8
 * bytes with an explicit length and no terminator. A slot answers true on success and leaves
 * an error code in the context on failure. A null slot is an operation the object does not
 * offer; callers that replay content skip it. */
#ifndef GLYPHORA_GY_INK_H
#define GLYPHORA_GY_INK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Type ids of the ink family (InputConsumer, 31, is in gy_runtime.h) ---- */
enum {
    GY_TYPE_InputContentSink = 30,
    GY_TYPE_Input = 102,
    GY_TYPE_Ink = 103,
    GY_TYPE_FloatInk = 104,
    GY_TYPE_IntInk = 105,
    GY_TYPE_ShortInk = 106,
    GY_TYPE_StructuredInput = 107,
    GY_TYPE_FloatStructuredInput = 108,
    GY_TYPE_IntStructuredInput = 109,
    GY_TYPE_ShortStructuredInput = 110,
    GY_TYPE_WeightedCharacterList = 111,
    GY_TYPE_InputApi = 154,
    GY_TYPE_InkApi = 155,
    GY_TYPE_FloatInkApi = 156,
    GY_TYPE_IntInkApi = 157,
    GY_TYPE_ShortInkApi = 158,
    GY_TYPE_StructuredInputApi = 159,
    GY_TYPE_FloatStructuredInputApi = 160,
    GY_TYPE_IntStructuredInputApi = 161,
    GY_TYPE_ShortStructuredInputApi = 162,
    GY_TYPE_InputConsumerApi = 163,
    GY_TYPE_WeightedCharacterListApi = 166
};

/* ---- Content ---- */

/* Kinds of the items of a stroke store. */
#define GY_INK_ITEM_Stroke 0u
#define GY_INK_ITEM_Label 1u
#define GY_INK_ITEM_Candidates 2u

/* Unit kinds of structured inputs. They share the shape of error codes but are not errors. */
#define GY_UNIT_GroupBegin 0x1000000u
#define GY_UNIT_GroupEnd 0x3000000u
#define GY_UNIT_Character 0x2000000u
#define GY_UNIT_Word 0x2000001u
#define GY_UNIT_Line 0x2000002u
#define GY_UNIT_Text 0x2000003u
#define GY_UNIT_Default 123456u

/* Content flags of a range: strokes, and labels or candidate lists. */
#define GY_INK_CONTENT_Strokes 0x20u
#define GY_INK_CONTENT_Text 0x40u

/* Cursors are 16-bit, so a store holds at most this many items and an input this many units;
 * adding past it fails with GY_ERROR_LimitReached. */
#define GY_INK_MAX_ITEMS 32767u

/* Stored form: written in GY_INK_FORMAT_VERSION, read from GY_INK_FORMAT_OLDEST on. */
#define GY_INK_FORMAT_VERSION 0x102u
#define GY_INK_FORMAT_OLDEST 0x100u

/* The geometry of an input, in this memory order. firstX and firstY are DBL_MAX while unset;
 * an axis has a box when its max is above -DBL_MAX and its min below DBL_MAX; quantum 0 means
 * none yet. A position (x, y) is sent on as (x * scale + offsetX, y * scale + offsetY). */
typedef struct GyInputGeometry {
    double firstX;
    double firstY;
    double minX;
    double minY;
    double maxX;
    double maxY;
    double resolution; /* 0: not set */
    double quantum;
    double scale;
    double offsetX;
    double offsetY;
} GyInputGeometry;

/* Where sending continues. All three 0 is the start; in an end position a unit or item of -1
 * stands for the last one. `reserved` is only ever 0. */
typedef struct GyInputCursor {
    int16_t unit;
    int16_t item;
    int16_t reserved;
} GyInputCursor;

/* One candidate character: owned UTF-8 text and its weight (0 to 1). Arrays of these cross to
 * targets through addCandidates. 16 bytes on LP64. */
typedef struct GyWeightedCharacter {
    char *text;
    uint32_t length;
    float weight;
} GyWeightedCharacter;

/* ---- Ink inputs ---- */

/* Virtual table of every concrete ink input; the structured family appends its own slots. */
typedef struct GyInputVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *input);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* Recomputes scale and offsets from the geometry. */
    void (*updateTransform)(GyRuntimeContext *ctx, void *input, bool useQuantum, bool normalize);
    /* Sends the content from `from` (read and advanced; null: the start) to `to` (null: the
     * end) into target through the target's implementation table. */
    bool (*sendRange)(GyRuntimeContext *ctx, void *input, void *target, GyInputCursor *from,
                      const GyInputCursor *to);
} GyInputVtable;

/* InputApi (154): slot 0 of every ink input's implementation table. */
typedef struct GyInputTable {
    bool (*clear)(GyRuntimeContext *ctx, void *input, bool keepMemory);
} GyInputTable;

/* The slots that flat and structured tables share, from setResolution to addStroke:
 *   setResolution(value)
 *   setBoxGuide(x, y, width, height)
 *   setLineGuide(y), setLineGuideA(y, a), setLineGuideABC(y, a, b, c): one line
 *   setLineGuides(count, y, pitch), setLineGuidesA(.., a), setLineGuidesABC(.., a, b, c): count
 *     lines, line i at y + i * pitch
 *   addStroke(xs, xStride, ys, yStride, count): point i is (xs + i * xStride, ys + i * yStride) */
#define GY_INK_CONTENT_SLOTS(T)                                                                    \
    bool (*setResolution)(GyRuntimeContext *ctx, void *input, T value);                            \
    bool (*setBoxGuide)(GyRuntimeContext *ctx, void *input, T x, T y, T width, T height);          \
    bool (*setLineGuide)(GyRuntimeContext *ctx, void *input, T y);                                 \
    bool (*setLineGuideA)(GyRuntimeContext *ctx, void *input, T y, T a);                           \
    bool (*setLineGuideABC)(GyRuntimeContext *ctx, void *input, T y, T a, T b, T c);               \
    bool (*setLineGuides)(GyRuntimeContext *ctx, void *input, uint32_t count, T y, T pitch);       \
    bool (*setLineGuidesA)(GyRuntimeContext *ctx, void *input, uint32_t count, T y, T pitch,       \
                           T a);                                                                   \
    bool (*setLineGuidesABC)(GyRuntimeContext *ctx, void *input, uint32_t count, T y, T pitch,     \
                             T a, T b, T c);                                                       \
    bool (*addStroke)(GyRuntimeContext *ctx, void *input, const void *xs, int32_t xStride,         \
                      const void *ys, int32_t yStride, uint32_t count);

/* Flat inputs: FloatInkApi (156), IntInkApi (157), ShortInkApi (158); ten slots. */
#define GY_FLAT_INK_SLOTS(T)                                                                       \
    bool (*clear)(GyRuntimeContext *ctx, void *input, bool keepMemory);                            \
    GY_INK_CONTENT_SLOTS(T)

typedef struct GyFloatInkTable {
    GY_FLAT_INK_SLOTS(float)
} GyFloatInkTable;
typedef struct GyIntInkTable {
    GY_FLAT_INK_SLOTS(int32_t)
} GyIntInkTable;
typedef struct GyShortInkTable {
    GY_FLAT_INK_SLOTS(int16_t)
} GyShortInkTable;

/* Structured inputs: the sixteen slots of FloatStructuredInputApi (160), IntStructuredInputApi
 * (161) and ShortStructuredInputApi (162):
 *   setUnitMode(mode 0..3), beginUnit(kind), endUnit(kind), setUnitLabel(text, length)
 *   addStrokeEx: addStroke with a tag (0 or more)
 *   addCandidates(entries, count, box): a box of four zeros means none */
#define GY_STRUCTURED_INPUT_SLOTS(T)                                                               \
    bool (*clear)(GyRuntimeContext *ctx, void *input, bool keepMemory);                            \
    bool (*setUnitMode)(GyRuntimeContext *ctx, void *input, uint32_t mode);                        \
    bool (*beginUnit)(GyRuntimeContext *ctx, void *input, uint32_t kind);                          \
    bool (*endUnit)(GyRuntimeContext *ctx, void *input, uint32_t kind);                            \
    bool (*setUnitLabel)(GyRuntimeContext *ctx, void *input, const char *text,                     \
                         uint32_t length);                                                         \
    GY_INK_CONTENT_SLOTS(T)                                                                        \
    bool (*addStrokeEx)(GyRuntimeContext *ctx, void *input, const void *xs, int32_t xStride,       \
                        const void *ys, int32_t yStride, uint32_t count, int32_t tag);             \
    bool (*addCandidates)(GyRuntimeContext *ctx, void *input,                                      \
                          const GyWeightedCharacter *entries, uint32_t count, T x, T y,            \
                          T width, T height);

/* The float table has a seventeenth slot: before a replay sends `items` items holding `points`
 * points in all, it may reserve room for them. This library leaves it null in its own tables. */
typedef struct GyFloatStructuredInputTable {
    GY_STRUCTURED_INPUT_SLOTS(float)
    bool (*reserve)(GyRuntimeContext *ctx, void *input, uint32_t items, uint32_t points);
} GyFloatStructuredInputTable;
typedef struct GyIntStructuredInputTable {
    GY_STRUCTURED_INPUT_SLOTS(int32_t)
} GyIntStructuredInputTable;
typedef struct GyShortStructuredInputTable {
    GY_STRUCTURED_INPUT_SLOTS(int16_t)
} GyShortStructuredInputTable;

/* ---- Consumers and sinks ---- */

/* Virtual table of InputConsumer (31). Subclasses fill the last three slots. */
typedef struct GyInputConsumerVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *consumer);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* Whether a non-consumer object may be this consumer's ink input. */
    bool (*acceptsInput)(GyRuntimeContext *ctx, void *consumer, void *object);
    /* The type of data the consumer works on. */
    GyType *(*inputType)(GyRuntimeContext *ctx, void *consumer);
    /* Called instead of clearing the sink while the consumer clears itself. */
    void (*clearOwnContent)(GyRuntimeContext *ctx, void *consumer, bool keepMemory);
} GyInputConsumerVtable;

/* Implementation table of an input consumer, answered for InputApi (154) and InputConsumerApi
 * (163). */
typedef struct GyInputConsumerTable {
    bool (*clear)(GyRuntimeContext *ctx, void *consumer, bool keepMemory);
    /* input: an ink input or another consumer; null detaches. */
    bool (*attach)(GyRuntimeContext *ctx, void *consumer, void *input);
    void *(*attachedInput)(GyRuntimeContext *ctx, void *consumer);
    GyType *(*inputType)(GyRuntimeContext *ctx, void *consumer);
    void *(*sink)(GyRuntimeContext *ctx, void *consumer);
} GyInputConsumerTable;

/* InputContentSink (30), implemented by sinks that components supply. */
typedef struct GyInputContentSinkTable {
    /* Receives the content flags of the range about to be sent. */
    bool (*contentFlags)(GyRuntimeContext *ctx, void *sink, uint32_t flags);
    /* The object to write into in place of the sink; may be null. */
    void *(*writeTarget)(GyRuntimeContext *ctx, void *sink);
} GyInputContentSinkTable;

#ifdef __cplusplus
}
#endif

#endif
