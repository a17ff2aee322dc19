/* HashService (internal interface 60): non-cryptographic hashing by algorithm number. Reached
 * through the registry's methodsOf(60); every operation takes the context first. */
#ifndef GLYPHORA_GY_HASH_H
#define GLYPHORA_GY_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_HASH_SERVICE_VERSION 0x01000000u

/* Algorithm numbers. Any other number is accepted and does nothing: its hashes answer 0. */
#define GY_HASH_XXH32 0u /* XXH32 with seed 0 */

/* Caller memory for a streaming hash (the XXH32 state). Plain data: it may be copied. */
typedef struct GyHashState {
    uint32_t opaque[12];
} GyHashState;

/* Null data with a non-zero length, or a null state, records InvalidPointer and is ignored
 * (a hash answers 0). */
typedef struct GyHashServiceApi {
    uint32_t (*hashBytes)(GyRuntimeContext *ctx, uint32_t algorithm, const void *data,
                          size_t length);
    void (*hashStateInit)(GyRuntimeContext *ctx, uint32_t algorithm, GyHashState *state);
    void (*hashStateUpdate)(GyRuntimeContext *ctx, uint32_t algorithm, GyHashState *state,
                            const void *data, size_t length);
    /* The hash of everything fed since the init; the state may be fed further. */
    uint32_t (*hashStateDigest)(GyRuntimeContext *ctx, uint32_t algorithm,
                                const GyHashState *state);
} GyHashServiceApi;

#ifdef __cplusplus
}
#endif

#endif
