/* InternTable (type 62): exactly one stable copy of each distinct byte string given to it, so
 * that its users compare strings by address and keep pointers to them for the table's life.
 * A shared object: created through the registry (plain or as a copy of another table) and
 * destroyed when its last reference goes. It has no removal and takes no lock. */
#ifndef GLYPHORA_GY_INTERN_TABLE_H
#define GLYPHORA_GY_INTERN_TABLE_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GyInternTable GyInternTable;

/* Called for each interned string (its copy, followed by a zero byte); a walk adds up the
 * answers (modulo 2^32). */
typedef int32_t (*GyInternVisitFn)(GyRuntimeContext *ctx, void *user, const char *copy);

/* The vtable, in slot order; slots 1 and 2 are those of GyObjectVtable. A text is the bytes
 * from `text` up to `end`, or up to its first zero byte when `end` is null; it may hold zero
 * bytes when `end` is given. A null text is InvalidPointer, an end before it InvalidArgument.
 * A null callback makes a walk answer 0 with InvalidCallback. */
typedef struct GyInternTableVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *table);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* The table's copy of the text, made when the table has none; created (when given) is
     * set to 1 when a copy was made, else 0. Null on failure (OutOfMemory), table unchanged. */
    const char *(*intern)(GyRuntimeContext *ctx, GyInternTable *table, const char *text,
                          const char *end, uint8_t *created);
    /* The table's copy of an equal string, or null (no code when there is none). */
    const char *(*find)(GyRuntimeContext *ctx, GyInternTable *table, const char *text,
                        const char *end);
    /* Visits buckets in index order, each chain from its most recent string. */
    int32_t (*forEach)(GyRuntimeContext *ctx, GyInternTable *table, GyInternVisitFn callback,
                       void *user);
    /* As forEach, but answers `stop` as soon as a callback does. */
    int32_t (*forEachUntil)(GyRuntimeContext *ctx, GyInternTable *table,
                            GyInternVisitFn callback, void *user, int32_t stop);
} GyInternTableVtable;

/* The shared-object header, then the table's private state. */
struct GyInternTable {
    const GyInternTableVtable *vtable;
    uint32_t referenceWord; /* as in GySharedObject */
    void *state;
};

#ifdef __cplusplus
}
#endif

#endif
