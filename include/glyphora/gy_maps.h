/* String-keyed maps of pointer values: the abstract StringMap (type 38) and its two classes,
 * TernaryTreeMap (39, ordered, with longest-prefix lookup) and HashMap (40). Components create
 * them through the registry (HashMap optionally with GyHashMapArgs), call them through the
 * vtable that begins every map, and destroy them with the registry's destroyObject. A map never
 * owns its values. Maps take no lock: one thread uses a map at a time.
 *
 * Keys are Strings (gy_string.h). A HashMap keeps its keys in its own character set, a
 * TernaryTreeMap in UTF-8; a key String in another character set is converted first. */
#ifndef GLYPHORA_GY_MAPS_H
#define GLYPHORA_GY_MAPS_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_codecs.h"
#include "gy_runtime.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GyStringMap GyStringMap;

/* An entry of a map: valid until its key is removed or the map is destroyed. */
typedef struct GyMapEntry GyMapEntry;

/* Called for each entry of a walk; the walk adds up the answers (modulo 2^32). */
typedef int32_t (*GyMapVisitFn)(GyRuntimeContext *ctx, void *user, GyMapEntry *entry);

/* The vtable of every map, in slot order; slots 1 and 2 are those of GyObjectVtable. A call
 * that fails leaves the map as it was and the code recorded. */
typedef struct GyStringMapVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *map);
    GyType *(*getType)(GyRuntimeContext *ctx);
    bool (*isEmpty)(GyRuntimeContext *ctx, GyStringMap *map);
    /* The key's entry, created with value 0 when it is missing; created (when given) tells
     * which. Null on failure: OutOfMemory, or the code of converting the key. */
    GyMapEntry *(*insert)(GyRuntimeContext *ctx, GyStringMap *map, const GyString *key,
                          uint8_t *created);
    /* True unless the key cannot be converted; removed (when given) says whether it was
     * there. */
    bool (*remove)(GyRuntimeContext *ctx, GyStringMap *map, const GyString *key,
                   uint8_t *removed);
    /* The key's entry, or null (no code when it is absent). */
    GyMapEntry *(*find)(GyRuntimeContext *ctx, GyStringMap *map, const GyString *key);
    /* A new String holding the entry's key, owned by the caller; null on failure. */
    GyString *(*keyOf)(GyRuntimeContext *ctx, GyStringMap *map, const GyMapEntry *entry);
    void (*setValue)(GyRuntimeContext *ctx, GyStringMap *map, GyMapEntry *entry, void *value);
    void *(*getValue)(GyRuntimeContext *ctx, GyStringMap *map, const GyMapEntry *entry);
    /* Null in a HashMap, which cannot be walked. A TernaryTreeMap visits its keys in ascending
     * byte order, a key before the keys it is a prefix of, and answers the sum; a null callback
     * answers 0 with InvalidCallback. The callback must not change the map. */
    int32_t (*forEach)(GyRuntimeContext *ctx, GyStringMap *map, GyMapVisitFn callback,
                       void *user);
    /* As forEach, but answers `stop` at once when a callback answers it, or when the sum over
     * the keys that continue one key position equals it. On OutOfMemory (a walk below keys
     * longer than 64 bytes needs a little memory) it answers `stop` with the code recorded. */
    int32_t (*forEachUntil)(GyRuntimeContext *ctx, GyStringMap *map, GyMapVisitFn callback,
                            void *user, int32_t stop);
} GyStringMapVtable;

struct GyStringMap {
    const GyStringMapVtable *vtable;
};

/* Argument block of HashMap's initialiser with arguments: the character set of its keys.
 * The size passed must be sizeof(GyHashMapArgs); a null codec is refused. */
typedef struct GyHashMapArgs {
    const GyCharsetCodec *codec;
} GyHashMapArgs;

/* Class methods of TernaryTreeMap (the registry's methodsOf(39)), with keys as UTF-8 bytes;
 * length -1 means up to the first zero byte. Keys never contain a zero byte: such a key (given
 * as bytes or as a String) and a length below -1 fail with InvalidArgument, null bytes with a
 * length other than 0 with InvalidPointer. */
typedef struct GyTernaryTreeMapMethods {
    GyMapEntry *(*insertKeyBytes)(GyRuntimeContext *ctx, GyStringMap *map, const void *bytes,
                                  int32_t length, uint8_t *created);
    GyMapEntry *(*findKeyBytes)(GyRuntimeContext *ctx, GyStringMap *map, const void *bytes,
                                int32_t length);
    /* The entry of the longest key that is a prefix of the bytes (the bytes themselves
     * included), or null. */
    GyMapEntry *(*findLongestPrefix)(GyRuntimeContext *ctx, GyStringMap *map, const void *bytes,
                                     int32_t length);
    /* False, with no code, for a null entry or one that is not in the map. */
    bool (*removeEntry)(GyRuntimeContext *ctx, GyStringMap *map, GyMapEntry *entry);
} GyTernaryTreeMapMethods;

#ifdef __cplusplus
}
#endif

#endif
