/* Character filters: accept or refuse grapheme clusters. The abstract CharacterFilter (type 48)
 * and its two classes, EditableCharacterFilter (49, a set of clusters that can change) and
 * CompactCharacterFilter (50, read-only, stored). Components create them through the registry
 * and call them through the vtable that begins every filter; whoever creates one destroys it.
 *
 * A filter has a mode and a set of clusters kept as UTF-8 in NFC: in mode 1 the set lists the
 * accepted clusters, in mode 0 the rejected ones. */
#ifndef GLYPHORA_GY_CHAR_FILTER_H
#define GLYPHORA_GY_CHAR_FILTER_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_alphabet.h"
#include "gy_runtime.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_COMPACT_FILTER_FORMAT 0x101u

typedef struct GyCharacterFilterVtable GyCharacterFilterVtable;

typedef struct GyCharacterFilter {
    const GyCharacterFilterVtable *vtable;
} GyCharacterFilter;

/* Slots in order. A cluster is an iterator positioned on one cluster. The editing slots
 * (filterAcceptAll to filterReject) fail with NotImplemented on a compact filter. */
struct GyCharacterFilterVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *filter);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* False exactly when the filter accepts nothing. */
    bool (*filterAcceptsAny)(GyRuntimeContext *ctx, GyCharacterFilter *filter);
    bool (*filterAccepts)(GyRuntimeContext *ctx, GyCharacterFilter *filter,
                    const GyClusterIterator *cluster);
    bool (*filterAcceptAll)(GyRuntimeContext *ctx, GyCharacterFilter *filter);
    bool (*filterAccept)(GyRuntimeContext *ctx, GyCharacterFilter *filter,
                   const GyClusterIterator *cluster);
    bool (*filterRejectAll)(GyRuntimeContext *ctx, GyCharacterFilter *filter);
    bool (*filterReject)(GyRuntimeContext *ctx, GyCharacterFilter *filter,
                   const GyClusterIterator *cluster);
};

/* How filterSymbolMask combines a group's byte m into the mask byte b. */
enum {
    GY_MASK_Or = 0,    /* b | m */
    GY_MASK_And = 1,   /* b & m */
    GY_MASK_Xor = 2,   /* b ^ m */
    GY_MASK_NotOr = 3, /* ~(b | m) */
    GY_MASK_NotAnd = 4 /* ~(b & m) */
};

/* Class methods of CharacterFilter (48). The alphabet's empty symbols and its line-feed, space
 * and no-break-space symbols are skipped and count as accepted. */
typedef struct GyCharacterFilterMethods {
    /* 1 when some symbol (any cluster without an alphabet) is accepted, 0 when none, -1 when a
     * symbol's text cannot be read. */
    int32_t (*filterAcceptsAnySymbol)(GyRuntimeContext *ctx, GyCharacterFilter *filter,
                                      GyAlphabet *alphabet);
    /* Bit (symbol mod 8) of mask[symbol / 8] is combined with 1 for an accepted symbol and 0
     * for a refused one; mask holds (symbolCount + 7) / 8 bytes. False when a text cannot be
     * read: the bytes combined so far stay. */
    bool (*filterSymbolMask)(GyRuntimeContext *ctx, GyCharacterFilter *filter,
                             GyAlphabet *alphabet, uint32_t operation, uint8_t *mask);
} GyCharacterFilterMethods;

typedef struct GyEditableFilterMethods { /* EditableCharacterFilter (49) */
    GyCharacterFilter *(*toCompactFilter)(GyRuntimeContext *ctx, GyCharacterFilter *filter);
} GyEditableFilterMethods;

typedef struct GyCompactFilterMethods { /* CompactCharacterFilter (50) */
    GyCharacterFilter *(*toEditableFilter)(GyRuntimeContext *ctx, GyCharacterFilter *filter);
} GyCompactFilterMethods;

/* Initialiser argument blocks; the size passed must be their sizeof. */
typedef struct GyEditableFilterArgs { /* EditableCharacterFilter from a compact filter */
    GyCharacterFilter *compact;
} GyEditableFilterArgs;
typedef struct GyCompactFilterArgs { /* CompactCharacterFilter compiled from an editable one */
    GyCharacterFilter *editable;
} GyCompactFilterArgs;

#ifdef __cplusplus
}
#endif

#endif
