/* PackedIntArray (internal interface 58): arrays of unsigned integers of a fixed width of 1 to
 * 32 bits, packed back to back into 32-bit words, with a stored form. Reached through the
 * registry's methodsOf(58); every operation takes the context first.
 *
 * Value i occupies bits i*bits .. i*bits+bits-1 of the bit string formed by the data words,
 * bit 0 being the least significant bit of the first word; a value may straddle two words.
 *
 * Stored form, each item in the writer's byte order, no padding:
 *   u32 GY_PACKED_ARRAY_VERSION, u32 count, u8 bits, ceil(count * bits / 32) u32 data words. */
#ifndef GLYPHORA_GY_PACKED_ARRAY_H
#define GLYPHORA_GY_PACKED_ARRAY_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_chunks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_PACKED_INT_ARRAY_VERSION 0x01000000u /* of the interface */
#define GY_PACKED_ARRAY_VERSION 0x01000000u     /* first word of the stored form */
#define GY_PACKED_ARRAY_MAX_BITS 32u

/* One block allocated through the context. Words not yet stored are undefined, except that the
 * last word starts cleared so that the bits after the last value read as 0. */
typedef struct GyPackedArray {
    uint32_t count;
    uint8_t bits; /* 1..32 */
    uint8_t reserved[3];
    uint32_t data[1]; /* in fact packedDataWords(array) words */
} GyPackedArray;

/* Callers keep indexes below count and values below 2^bits. Even so, an index range outside
 * the array stores nothing, reads as 0 and records IndexOutOfRange, a wider value is cut to
 * `bits` bits, and a null array is ignored (reads answer 0). */
typedef struct GyPackedIntArrayApi {
    /* A new array, or null: InvalidArgument for bits outside 1..32 or a count of 0,
     * OutOfMemory when the block cannot be had. */
    GyPackedArray *(*newPackedArray)(GyRuntimeContext *ctx, uint32_t bits, uint32_t count);
    void (*freePackedArray)(GyRuntimeContext *ctx, GyPackedArray *array);
    /* ceil(count * bits / 32), computed in 64 bits. */
    uint64_t (*packedDataWords)(GyRuntimeContext *ctx, const GyPackedArray *array);
    /* Reads the stored form from the reader's current stream; null on failure, nothing left
     * allocated. A wrong version word, bits outside 1..32, a count of 0 or data words beyond
     * what the stream holds are InvalidData; a code recorded by the stream itself stays. */
    GyPackedArray *(*readPackedArray)(GyRuntimeContext *ctx, GyObjectReader *reader);
    /* Writes the stored form to the writer's current stream; false when a write fails. */
    bool (*writePackedArray)(GyRuntimeContext *ctx, const GyPackedArray *array,
                             GyObjectWriter *writer);
    void (*setPackedRange)(GyRuntimeContext *ctx, GyPackedArray *array, uint32_t first,
                           const uint32_t *values, uint32_t n);
    void (*getPackedRange)(GyRuntimeContext *ctx, const GyPackedArray *array, uint32_t first,
                           uint32_t *out, uint32_t n);
    void (*setPackedValue)(GyRuntimeContext *ctx, GyPackedArray *array, uint32_t index,
                           uint32_t value);
    uint32_t (*getPackedValue)(GyRuntimeContext *ctx, const GyPackedArray *array, uint32_t index);
    /* The values at index and index + 1 into out[0] and out[1]. */
    void (*getPackedPair)(GyRuntimeContext *ctx, const GyPackedArray *array, uint32_t index,
                          uint32_t *out);
} GyPackedIntArrayApi;

#ifdef __cplusplus
}
#endif

#endif
