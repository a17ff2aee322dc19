/* Alphabets: numbered grapheme clusters. The abstract Alphabet (type 41) and its two classes,
 * EditableAlphabet (42, grows symbol by symbol) and CompactAlphabet (43, read-only, stored and
 * exported). Components create them through the registry and call them through the vtable that
 * begins every alphabet; whoever creates one destroys it with the registry's destroyObject.
 *
 * Symbol ids are 16-bit; 0xFFFF means "no symbol". Tri-state answers are 1 yes, 0 no, -1 when
 * the symbol's text cannot be read. Ids passed to the queries must be below symbolCount. */
#ifndef GLYPHORA_GY_ALPHABET_H
#define GLYPHORA_GY_ALPHABET_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_chunks.h"
#include "gy_codecs.h"
#include "gy_runtime.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_NO_SYMBOL 0xFFFFu
#define GY_COMPACT_ALPHABET_FORMAT 0x103u

typedef struct GyAlphabetVtable GyAlphabetVtable;

/* The part every alphabet begins with. */
typedef struct GyAlphabet {
    const GyAlphabetVtable *vtable;
    uint16_t specialSymbol0; /* the first four are the owner's, stored but not interpreted */
    uint16_t specialSymbol1;
    uint16_t specialSymbol2;
    uint16_t diacriticSymbol;
    uint16_t lineFeedSymbol; /* the last three are set when such a symbol is added */
    uint16_t spaceSymbol;
    uint16_t noBreakSpaceSymbol;
} GyAlphabet;

/* Slots in order; both classes fill every slot except that an EditableAlphabet leaves
 * nextEquivalentSymbol empty. Lookups take an iterator positioned on one cluster. */
struct GyAlphabetVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *alphabet);
    GyType *(*getType)(GyRuntimeContext *ctx);
    uint16_t (*symbolCount)(GyRuntimeContext *ctx, GyAlphabet *alphabet);
    uint16_t (*addSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet,
                          const GyClusterIterator *cluster);
    uint16_t (*addEmptySymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet);
    uint16_t (*findSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet,
                           const GyClusterIterator *cluster);
    bool (*appendSymbolText)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id,
                             GyByteBuffer *out);
    bool (*isEmptySymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*hasDiacritic)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isCasedSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*hasDiacriticSymbols)(GyRuntimeContext *ctx, GyAlphabet *alphabet);
    int32_t (*hasCasedSymbols)(GyRuntimeContext *ctx, GyAlphabet *alphabet);
    /* out = {lower, upper, unaccented upper}; mode bit 0 keeps Greek accents in upper case,
     * bit 1 lower-cases capital sigma to final sigma. */
    bool (*caseVariants)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id, uint32_t mode,
                         uint16_t out[3]);
    int32_t (*hasArabicSymbols)(GyRuntimeContext *ctx, GyAlphabet *alphabet);
    /* out = {base, initial, medial, final}. */
    bool (*arabicForms)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id,
                        uint16_t out[4]);
    uint16_t (*nextEquivalentSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isArabicSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isCjkSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isThaiSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
};

/* A growable id array; items come from the context and grow in steps of 16. The owner frees
 * `items` with the context's free. */
typedef struct GyU16Array {
    uint16_t *items;
    uint32_t count;
    uint32_t capacity;
} GyU16Array;

typedef struct GyU16Span {
    const uint16_t *items;
    uint32_t count;
} GyU16Span;

/* Class methods of Alphabet (41); each serves both classes. */
typedef struct GyAlphabetMethods {
    bool (*encodeString)(GyRuntimeContext *ctx, GyAlphabet *alphabet, const GyString *text,
                         uint8_t addMissing, GyU16Array *out);
    bool (*decodeSymbols)(GyRuntimeContext *ctx, GyAlphabet *alphabet, const GyU16Span *ids,
                          GyByteBuffer *out);
    int32_t (*symbolIsCased)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*symbolIsArabic)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isDigitSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isArabicDigitSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
    int32_t (*isThaiDigitSymbol)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint16_t id);
} GyAlphabetMethods;

/* Class method of EditableAlphabet (42). */
typedef struct GyEditableAlphabetMethods {
    GyAlphabet *(*compile)(GyRuntimeContext *ctx, GyAlphabet *alphabet, uint8_t withProperties);
} GyEditableAlphabetMethods;

/* Class methods of CompactAlphabet (43). */
typedef struct GyCompactAlphabetMethods {
    bool (*exportedSize)(GyRuntimeContext *ctx, GyAlphabet *alphabet, const void *unused,
                         uint32_t *total);
    bool (*exportAlphabet)(GyRuntimeContext *ctx, GyAlphabet *alphabet, GyObjectWriter *writer);
    GyAlphabet *(*importAlphabet)(GyRuntimeContext *ctx, GyObjectReader *reader);
    GyAlphabet *(*toEditableAlphabet)(GyRuntimeContext *ctx, GyAlphabet *alphabet);
} GyCompactAlphabetMethods;

/* Initialiser argument blocks; the size passed must be their sizeof. */
typedef struct GyAlphabetCopyArgs { /* EditableAlphabet: a copy of any alphabet */
    GyAlphabet *source;
} GyAlphabetCopyArgs;
typedef struct GyAlphabetCompileArgs { /* CompactAlphabet: compiles an EditableAlphabet */
    GyAlphabet *source;
    uint8_t withProperties;
} GyAlphabetCompileArgs;

#ifdef __cplusplus
}
#endif

#endif
