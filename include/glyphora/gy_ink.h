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

#include "glyphora.h"
#include "gy_runtime.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Type ids of the ink family (InputConsumer, 31, is in gy_runtime.h) ---- */
enum {
    GY_TYPE_InputContentSink = 30,
    GY_TYPE_StoredInput = 52,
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
    GY_TYPE_StoredInputApi = 165,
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

/* Content flags of a range: strokes, and labels or candidate lists. The content report of a
 * structured input adds a bit per group begun and per unit kind that holds strokes. */
#define GY_INK_CONTENT_Group 0x01u
#define GY_INK_CONTENT_CharacterStrokes 0x02u
#define GY_INK_CONTENT_WordStrokes 0x04u
#define GY_INK_CONTENT_LineStrokes 0x08u
#define GY_INK_CONTENT_TextStrokes 0x10u
#define GY_INK_CONTENT_Strokes 0x20u
#define GY_INK_CONTENT_Text 0x40u
#define GY_INK_CONTENT_DefaultStrokes 0x80u

/* Unit modes of a structured input run from 0 to GY_UNIT_MODE_COUNT - 1; the library only keeps
 * them and passes them on. */
#define GY_UNIT_MODE_COUNT 4u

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

/* The first five slots, common to the three structured tables: what a structured input answers
 * for StructuredInputApi (159). */
typedef struct GyStructuredInputTable {
    bool (*clear)(GyRuntimeContext *ctx, void *input, bool keepMemory);
    bool (*setUnitMode)(GyRuntimeContext *ctx, void *input, uint32_t mode);
    bool (*beginUnit)(GyRuntimeContext *ctx, void *input, uint32_t kind);
    bool (*endUnit)(GyRuntimeContext *ctx, void *input, uint32_t kind);
    bool (*setUnitLabel)(GyRuntimeContext *ctx, void *input, const char *text,
                         uint32_t length);
} GyStructuredInputTable;

/* Virtual table of the structured inputs (107 and its classes 108, 109, 110): the common slots,
 * then the ones through which components read units back. Unit and item indices must be below
 * the counts; an index out of range answers 0 (writeUnitTo: false with IndexOutOfRange).
 *   writeUnitTo: the unit's guides and items into any ink input, no unit begun or ended there.
 *   reportContentFlags: the GY_INK_CONTENT_* flags of the range to the sink's
 *     InputContentSink table (true at once when the sink has none).
 *   writeRangeTo: the range into a structured target (160, 161 or 162; else false with
 *     InvalidObjectType), units begun and ended as they are here, a still-open last unit left
 *     open; `start` (null: the beginning) is advanced past what was sent. */
typedef struct GyStructuredInputVtable {
    GyInputVtable base;
    uint32_t (*unitCount)(GyRuntimeContext *ctx, void *input);
    uint32_t (*unitKind)(GyRuntimeContext *ctx, void *input, uint32_t unit);
    uint32_t (*unitItemCount)(GyRuntimeContext *ctx, void *input, uint32_t unit);
    uint32_t (*itemKind)(GyRuntimeContext *ctx, void *input, uint32_t unit, uint32_t item);
    bool (*writeUnitTo)(GyRuntimeContext *ctx, void *input, uint32_t unit, void *target);
    bool (*reportContentFlags)(GyRuntimeContext *ctx, void *input, void *sink,
                               const GyInputCursor *start, const GyInputCursor *end);
    bool (*writeRangeTo)(GyRuntimeContext *ctx, void *input, void *target, GyInputCursor *start,
                         const GyInputCursor *end);
} GyStructuredInputVtable;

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

/* An input consumer (31): the base part of every consumer instance; subclasses put their own
 * fields after it. The consumer holds strong references to `input`, `provider` and `inkInput`.
 *   input: what was attached (an ink input or another consumer)
 *   provider: the consumer up the chain whose input type matches this one's, if any
 *   inkInput: the ink input (an Input, 102) reached through the chain, if any
 *   state: GY_CONSUMER_CLEARS_ITSELF, and in the low 31 bits the ink input's change count when
 *     the consumer last synchronised
 *   cursor: how far the ink input's content has been sent to the sink
 *   sink: where the content goes (not referenced: the subclass keeps it alive)
 *   transformMode: GY_CONSUMER_TRANSFORM_* (any other value leaves the transform alone) */
typedef struct GyInputConsumer {
    GySharedObject base;
    void *input;
    void *provider;
    void *inkInput;
    uint32_t state;
    GyInputCursor cursor;
    void *sink;
    uint32_t transformMode;
} GyInputConsumer;

#define GY_CONSUMER_CLEARS_ITSELF 0x80000000u
/* Before sending from the start: normalise the input's transform (box and quantum), or
 * translate its first point to the origin (the initial mode). */
#define GY_CONSUMER_TRANSFORM_Normalize 1u
#define GY_CONSUMER_TRANSFORM_Translate 2u

/* Class methods of InputConsumer (registry methodsOf(31)), for subclasses. Failures: no input
 * attached, InputNotAttached; no ink input reached (a provider chain), NotImplemented.
 *   setSink: the sink (null: none) must answer InputApi, else InvalidObjectType; sending
 *     restarts from the beginning.
 *   prepare: when the ink input was cleared since, drops what the sink holds (or the
 *     consumer's own content) and restarts; at the start, applies the transform mode.
 *   update: prepare, then the ink input's sendRange of everything new into the sink.
 *   reportContent: a structured ink input's content flags to the sink; true for others.
 *   sendNewContent: everything new into the sink without the content report.
 *   inputState: *more, whether anything is left to send; *continuing, whether something was
 *     sent since the last restart. */
typedef struct GyInputConsumerMethods {
    bool (*setSink)(GyRuntimeContext *ctx, GyInputConsumer *consumer, void *sink);
    bool (*update)(GyRuntimeContext *ctx, GyInputConsumer *consumer, bool useQuantum);
    void (*setClearsItself)(GyRuntimeContext *ctx, GyInputConsumer *consumer, bool flag);
    bool (*prepare)(GyRuntimeContext *ctx, GyInputConsumer *consumer, bool useQuantum);
    bool (*reportContent)(GyRuntimeContext *ctx, GyInputConsumer *consumer);
    bool (*sendNewContent)(GyRuntimeContext *ctx, GyInputConsumer *consumer);
    bool (*inputState)(GyRuntimeContext *ctx, GyInputConsumer *consumer, bool *more,
                       bool *continuing);
} GyInputConsumerMethods;

/* InputContentSink (30), implemented by sinks that components supply. */
typedef struct GyInputContentSinkTable {
    /* Receives the content flags of the range about to be sent. */
    bool (*contentFlags)(GyRuntimeContext *ctx, void *sink, uint32_t flags);
    /* The object to write into in place of the sink; may be null. */
    void *(*writeTarget)(GyRuntimeContext *ctx, void *sink);
} GyInputContentSinkTable;

/* ---- Weighted character lists and stored inputs ---- */

/* Virtual table of WeightedCharacterList (111).
 *   clear: drops every entry; the array is kept.
 *   add: appends the entry, whose text must be one grapheme cluster (else InvalidArgument); a
 *     lone space, newline or byte 0xA0 is refused after the first entry (InvalidState). On
 *     success the list owns the text and the entry's text and length are set to null and 0;
 *     on failure the caller keeps it. */
typedef struct GyWeightedCharacterListVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *list);
    GyType *(*getType)(GyRuntimeContext *ctx);
    void (*clear)(GyRuntimeContext *ctx, void *list);
    bool (*add)(GyRuntimeContext *ctx, void *list, GyWeightedCharacter *entry);
} GyWeightedCharacterListVtable;

/* A stored input keeps at most this many payload bytes. */
#define GY_STORED_INPUT_MAX_PAYLOAD 65535u
#define GY_STORED_INPUT_FORMAT_VERSION 0x100u

/* What a StoredInput (52) answers for StoredInputApi (165). Strokes are numbered from 0 across
 * the kept input, unit after unit; labels and candidates are not strokes.
 *   copyInkTo: the kept ink, converted, appended to target's content.
 *   strokePointCount: 0 for a stroke that does not exist.
 *   readStrokeX, readStrokeY: points first .. first + count - 1 of the stroke as floats; the
 *     range is the caller's to check (false with IndexOutOfRange for a missing stroke). */
typedef struct GyStoredInputTable {
    bool (*copyInkTo)(GyRuntimeContext *ctx, void *stored, void *target);
    int32_t (*strokeCount)(GyRuntimeContext *ctx, void *stored);
    int32_t (*strokePointCount)(GyRuntimeContext *ctx, void *stored, int32_t stroke);
    bool (*readStrokeX)(GyRuntimeContext *ctx, void *stored, int32_t stroke, int32_t first,
                        int32_t count, float *out);
    bool (*readStrokeY)(GyRuntimeContext *ctx, void *stored, int32_t stroke, int32_t first,
                        int32_t count, float *out);
} GyStoredInputTable;

/* Class methods of StoredInput (registry methodsOf(52)).
 *   createStoredInput: a new stored input keeping `input` (an ink input, else
 *     InvalidObjectType; null keeps none) by a strong reference, a copy of the payload
 *     (InvalidArgument above GY_STORED_INPUT_MAX_PAYLOAD bytes) and the flag; null on failure. */
typedef struct GyStoredInputMethods {
    void *(*createStoredInput)(GyRuntimeContext *ctx, void *input, const void *payload,
                               uint32_t length, bool flag);
    GyStoredInputTable ink;
} GyStoredInputMethods;

/* ---- Public interfaces: what gyGetInterface answers ----
 *
 * Every function takes the engine handle and an object handle first. It fails with
 * GY_ERROR_InvalidEngine for a bad engine, GY_ERROR_InvalidHandle for a bad object handle and
 * GY_ERROR_NotImplemented for an object that does not implement the interface, then with the
 * function's own checks below; a call that fails changes nothing. Failure answers false (or
 * -1, or GY_INK_HANDLE_FAILED), with the code in gyGetError(engine). Texts are client texts in
 * a Charset (0: the engine's default), converted to UTF-8 in normal form C; an empty text is
 * GY_ERROR_InvalidArgument. Float arguments are compared in single precision. */

#define GY_INK_HANDLE_FAILED ((gyHandle)(intptr_t)-1)

/* InputApi (154): every ink input and input consumer. */
typedef struct GyInputApi {
    /* Empties the input (a consumer: what it has sent), keeping its memory when asked. */
    bool (*clear)(gyHandle engine, gyHandle input, bool keepMemory);
} GyInputApi;

/* StructuredInputApi (159): the structured inputs of every coordinate type.
 *   setUnitMode: mode below GY_UNIT_MODE_COUNT (else InvalidArgument); InvalidState once the
 *     input holds anything.
 *   beginUnit: kind GY_UNIT_Character to GY_UNIT_Text (else InvalidArgument); closes the open
 *     unit first.
 *   endUnit: the same kinds; GY_ERROR_UnmatchedEnd when the last unit is of another kind or
 *     there is none.
 *   setUnitLabel: a label for the open unit (a default unit is opened when none is). A
 *     character takes one grapheme cluster (InvalidArgument), and only as its first item
 *     (InvalidState); a word no space or newline, a line no newline (InvalidArgument). */
#define GY_STRUCTURED_INPUT_API_SLOTS                                                              \
    bool (*clear)(gyHandle engine, gyHandle input, bool keepMemory);                               \
    bool (*setUnitMode)(gyHandle engine, gyHandle input, uint32_t mode);                           \
    bool (*beginUnit)(gyHandle engine, gyHandle input, uint32_t kind);                             \
    bool (*endUnit)(gyHandle engine, gyHandle input, uint32_t kind);                               \
    bool (*setUnitLabel)(gyHandle engine, gyHandle input, gyHandle charset,                        \
                         const GyClientText *text);

typedef struct GyStructuredInputApi {
    GY_STRUCTURED_INPUT_API_SLOTS
} GyStructuredInputApi;

/* FloatStructuredInputApi (160): float structured inputs only (the int32 and int16 ones answer
 * interfaces without a dispatch table). Content goes into the open unit, or into a default
 * unit opened for it.
 *   setResolution: above 0 (InvalidArgument).
 *   setBoxGuide: width and height above 0 (InvalidArgument).
 *   setLineGuideA: a > 0; setLineGuideABC: a, b, c > 0 and a < b.
 *   setLineGuides: count > 1 and pitch > 0; with a: also 0 < a < pitch; with a, b, c: also
 *     b, c > 0, a < b and b + c <= pitch (InvalidArgument).
 *   addStroke: point i at xs + i * xStride bytes and ys + i * yStride bytes; 1 to
 *     GY_INK_MAX_STROKE_POINTS points (InvalidArgument for 0, LimitReached above), strides
 *     not 0 (InvalidArgument), arrays not null (InvalidPointer); a character whose first item
 *     is a label takes no strokes (InvalidState).
 *   addStrokeEx: the same with a tag of 0 or more (InvalidArgument).
 *   addCandidates: the entries of a WeightedCharacterList (InvalidHandle, or
 *     InvalidObjectType for another object; InvalidArgument when it is empty) with a box
 *     that is all 0 (none) or of positive size (InvalidArgument). A character takes them only
 *     as its first item (InvalidState); a word no " " or "\n" entry, a line no "\n" entry. */
#define GY_INK_MAX_STROKE_POINTS 32767u

typedef struct GyFloatStructuredInputApi {
    GY_STRUCTURED_INPUT_API_SLOTS
    bool (*setResolution)(gyHandle engine, gyHandle input, float resolution);
    bool (*setBoxGuide)(gyHandle engine, gyHandle input, float x, float y, float width,
                        float height);
    bool (*setLineGuide)(gyHandle engine, gyHandle input, float y);
    bool (*setLineGuideA)(gyHandle engine, gyHandle input, float y, float a);
    bool (*setLineGuideABC)(gyHandle engine, gyHandle input, float y, float a, float b, float c);
    bool (*setLineGuides)(gyHandle engine, gyHandle input, uint32_t count, float y, float pitch);
    bool (*setLineGuidesA)(gyHandle engine, gyHandle input, uint32_t count, float y, float pitch,
                           float a);
    bool (*setLineGuidesABC)(gyHandle engine, gyHandle input, uint32_t count, float y,
                             float pitch, float a, float b, float c);
    bool (*addStroke)(gyHandle engine, gyHandle input, const void *xs, int32_t xStride,
                      const void *ys, int32_t yStride, uint32_t count);
    bool (*addStrokeEx)(gyHandle engine, gyHandle input, const void *xs, int32_t xStride,
                        const void *ys, int32_t yStride, uint32_t count, int32_t tag);
    bool (*addCandidates)(gyHandle engine, gyHandle input, gyHandle list, float x, float y,
                          float width, float height);
} GyFloatStructuredInputApi;

/* InputConsumerApi (163).
 *   attach: an object that answers InputApi (InvalidObjectType otherwise), or 0 to detach; an
 *     input the consumer cannot work on, or a chain of consumers that ends without one, is
 *     InvalidObjectType; a chain that leads back to the consumer is InvalidArgument.
 *   attachedInput: a new handle on the attached input (release it), 0 for none. */
typedef struct GyInputConsumerApi {
    bool (*clear)(gyHandle engine, gyHandle consumer, bool keepMemory);
    bool (*attach)(gyHandle engine, gyHandle consumer, gyHandle input);
    gyHandle (*attachedInput)(gyHandle engine, gyHandle consumer);
} GyInputConsumerApi;

/* WeightedCharacterListApi (166).
 *   add: one grapheme cluster (InvalidArgument) with a weight from 0 to 1 (InvalidArgument); a
 *     lone space or newline after the first entry is InvalidState. */
typedef struct GyWeightedCharacterListApi {
    bool (*clear)(gyHandle engine, gyHandle list);
    bool (*add)(gyHandle engine, gyHandle list, gyHandle charset, const GyClientText *text,
                float weight);
} GyWeightedCharacterListApi;

/* StoredInputApi (165).
 *   copyInkTo: the kept ink appended to an ink input (InvalidObjectType for another object);
 *     a structured input copies only into a structured one (InvalidObjectType).
 *   strokePointCount: stroke from 0 to strokeCount - 1 (IndexOutOfRange).
 *   readStrokeX, readStrokeY: count (0 or more, else InvalidArgument) values of points first..
 *     of the stroke into out as floats; stroke and range within the stroke (IndexOutOfRange);
 *     out not null unless count is 0 (InvalidPointer). */
typedef struct GyStoredInputApi {
    bool (*copyInkTo)(gyHandle engine, gyHandle stored, gyHandle input);
    int32_t (*strokeCount)(gyHandle engine, gyHandle stored);
    int32_t (*strokePointCount)(gyHandle engine, gyHandle stored, int32_t stroke);
    bool (*readStrokeX)(gyHandle engine, gyHandle stored, int32_t stroke, int32_t first,
                        int32_t count, float *out);
    bool (*readStrokeY)(gyHandle engine, gyHandle stored, int32_t stroke, int32_t first,
                        int32_t count, float *out);
} GyStoredInputApi;

#ifdef __cplusplus
}
#endif

#endif
