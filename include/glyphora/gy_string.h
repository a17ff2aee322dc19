/* String (type 34): Unicode text held as bytes in one of the built-in character sets, with its
 * class-method table in slot order, its initialiser arguments and the iterator records it hands
 * out by value. Other subsystems reach String only through the type registry and this table. */
#ifndef GLYPHORA_GY_STRING_H
#define GLYPHORA_GY_STRING_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_codecs.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A String instance. `bytes` is owned by the String (never a view); `codec` is a static record. */
typedef struct GyString {
    const void *vtable;
    GyByteBuffer bytes;
    const GyCharsetCodec *codec;
} GyString;

/* Argument block of initStringWithCodec; the size passed must be sizeof(GyStringCodecArgs).
 * The codec is taken as given. */
typedef struct GyStringCodecArgs {
    const GyCharsetCodec *codec;
} GyStringCodecArgs;

/* Code-point iterator: step it with codec->next while cursor.position < bytes->length. */
typedef struct GyCodePointIterator {
    const GyByteBuffer *bytes;
    const GyCharsetCodec *codec;
    GyCodecCursor cursor;
} GyCodePointIterator;

/* Grapheme-cluster iterator. The current cluster is the bytes from clusterStart.position up to
 * clusterEnd.position, count its code points. Readers that only need a cluster's bytes
 * (character filters, alphabets) use the first four fields. The reserved fields are the
 * iterator's own look-ahead: copied along with the record, never set by its users. */
typedef struct GyClusterIterator {
    const GyByteBuffer *bytes;
    const GyCharsetCodec *codec;
    GyCodecCursor clusterStart;
    GyCodecCursor clusterEnd;
    uint32_t count;
    GyCodecCursor reservedCursor;
    int32_t reserved[2];
} GyClusterIterator;

/* Text handed over by a client: length -1 means the text ends at its first zero unit. */
typedef struct GyClientText {
    const void *data;
    int32_t length;
} GyClientText;

/* Decomposition masks of the normalising methods. */
#define GY_NORMALIZE_CANONICAL 0x1u      /* NFD / NFC */
#define GY_NORMALIZE_COMPATIBILITY 0x3FFFFu /* NFKD / NFKC */

/* Language codes of the case-mapping methods. */
enum {
    GY_LANGUAGE_None = 0,
    GY_LANGUAGE_Lithuanian = 1,
    GY_LANGUAGE_Turkish = 2,
    GY_LANGUAGE_Azerbaijani = 3
};

/* Class methods of String, in slot order (24 slots). Methods that make a new String answer null
 * on failure with the code recorded; methods that change a String leave it as it was when they
 * fail. */
typedef struct GyStringMethods {
    /* 0: the text followed by a zero unit; a static zero unit for an empty String. */
    const void *(*stringCString)(GyRuntimeContext *ctx, GyString *string);
    /* 1: length 0; the memory is kept. */
    void (*stringClear)(GyRuntimeContext *ctx, GyString *string);
    /* 2: appends source (in `codec`, or the String's own codec when null). */
    bool (*stringAppendBytes)(GyRuntimeContext *ctx, GyString *string, const GyByteBuffer *source,
                              const GyCharsetCodec *codec);
    /* 3 */
    bool (*stringAppendCodePoint)(GyRuntimeContext *ctx, GyString *string, int32_t codePoint);
    /* 4: destination emptied, then the whole text written into it through `codec`. */
    bool (*stringTranscode)(GyRuntimeContext *ctx, const GyString *string,
                            GyByteBuffer *destination, const GyCharsetCodec *codec);
    /* 5 */
    bool (*stringEquals)(GyRuntimeContext *ctx, const GyString *a, const GyString *b);
    /* 6, 7 */
    GyCodePointIterator (*stringIterator)(GyRuntimeContext *ctx, const GyString *string);
    GyCodePointIterator (*stringIteratorWithReplacement)(GyRuntimeContext *ctx,
                                                         const GyString *string);
    /* 8 */
    uint32_t (*stringCodePointCount)(GyRuntimeContext *ctx, const GyString *string);
    /* 9, 10: the same operation in both slots. */
    GyClusterIterator (*clusterIteratorState)(GyRuntimeContext *ctx, const GyString *string);
    GyClusterIterator (*clusterIteratorStateAgain)(GyRuntimeContext *ctx, const GyString *string);
    /* 11 */
    uint32_t (*clusterCount)(GyRuntimeContext *ctx, const GyString *string);
    /* 12, 13: the result is inserted at the destination's start (after a mark its codec
     * recognises); the destination is expected to be empty. */
    bool (*decomposeString)(GyRuntimeContext *ctx, const GyByteBuffer *source,
                            const GyCharsetCodec *sourceCodec, uint32_t mask,
                            GyByteBuffer *destination, const GyCharsetCodec *destinationCodec);
    bool (*normalizeNfcInto)(GyRuntimeContext *ctx, const GyByteBuffer *source,
                             const GyCharsetCodec *sourceCodec, uint32_t mask,
                             GyByteBuffer *destination, const GyCharsetCodec *destinationCodec);
    /* 14, 15 */
    GyString *(*newNfdCopy)(GyRuntimeContext *ctx, const GyString *string, uint32_t mask);
    GyString *(*newNfcCopy)(GyRuntimeContext *ctx, const GyString *string, uint32_t mask);
    /* 16 to 18 */
    GyString *(*newUpperCaseCopy)(GyRuntimeContext *ctx, const GyString *string);
    GyString *(*newLowerCaseCopy)(GyRuntimeContext *ctx, const GyString *string);
    GyString *(*newTitleCaseCopy)(GyRuntimeContext *ctx, const GyString *string);
    /* 19: reserved; answers 0. */
    intptr_t (*reserved)(GyRuntimeContext *ctx);
    /* 20 to 22 */
    GyString *(*newUpperCaseCopyForLanguage)(GyRuntimeContext *ctx, const GyString *string,
                                             uint32_t language);
    GyString *(*newLowerCaseCopyForLanguage)(GyRuntimeContext *ctx, const GyString *string,
                                             uint32_t language);
    GyString *(*newTitleCaseCopyForLanguage)(GyRuntimeContext *ctx, const GyString *string,
                                             uint32_t language);
    /* 23: Levenshtein distance over code points; -1 when the rows cannot be allocated. */
    int32_t (*editDistance)(GyRuntimeContext *ctx, const GyString *a, const GyString *b);
} GyStringMethods;

#ifdef __cplusplus
}
#endif

#endif
