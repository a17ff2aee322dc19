/* MathService (internal interface 12): the C library's floating-point functions and fixed-point
 * table functions for neural-network style scoring. Reached through the context's math slot
 * (GY_SLOT_MathService) or the registry's methodsOf(12). Every operation takes the context
 * first, keeps no state and records no error; the tables are constant data. */
#ifndef GLYPHORA_GY_MATH_H
#define GLYPHORA_GY_MATH_H

#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_MATH_SERVICE_VERSION 0x01000003u

#define GY_FIXED_EXP_MAX 1641499228 /* the exponential table's last entry */
#define GY_FIXED_ONE 1024           /* tanh and sigmoid answer in units of 1/1024 */
#define GY_FIXED_TANH_MAX 1018
#define GY_FIXED_LOG_ZERO (-67108864) /* -2^26: the logarithm of 0 and below */
#define GY_LOG_TABLE_LAST 2048

/* Shifts below 0 count as 0 and above 31 as 31; no argument is undefined behaviour. */
typedef struct GyMathServiceApi {
    double (*mathExp)(GyRuntimeContext *ctx, double x);
    double (*mathLog)(GyRuntimeContext *ctx, double x);
    double (*mathSqrt)(GyRuntimeContext *ctx, double x);
    double (*mathHypot)(GyRuntimeContext *ctx, double x, double y);
    double (*mathFabs)(GyRuntimeContext *ctx, double x);
    double (*mathPow)(GyRuntimeContext *ctx, double x, double y);
    double (*mathFmod)(GyRuntimeContext *ctx, double x, double y);
    double (*mathAtan2)(GyRuntimeContext *ctx, double y, double x);
    /* Entry (x + bias) >> shift of the 352-entry exponential table: 0 for a negative sum,
     * GY_FIXED_EXP_MAX past the end. The sum is formed without overflow. */
    int32_t (*fixedExp)(GyRuntimeContext *ctx, int32_t x, int32_t shift, int32_t bias);
    /* tanh in units of 1/1024 from a 48-entry table indexed by |x| >> shift, saturating at
     * +-GY_FIXED_TANH_MAX. */
    int32_t (*fixedTanh)(GyRuntimeContext *ctx, int32_t x, int32_t shift);
    /* The logistic function in units of 1/1024 (512 at 0) from a 128-entry table indexed by
     * |x| >> shift, saturating at 0 and 1024. */
    int32_t (*fixedSigmoid)(GyRuntimeContext *ctx, int32_t x, int32_t shift);
    /* Entry i of the logarithm table: -2^26 at 0, then trunc(8192 ln(i / 2048)). An i outside
     * 0..2048 is taken as the nearer end. */
    int32_t (*logTable)(GyRuntimeContext *ctx, int32_t i);
    /* About 8192 ln(x / 32768) for x with 4 fractional bits; GY_FIXED_LOG_ZERO for x <= 0,
     * and 0 from 32777 on (the table ends at ln 1). */
    int32_t (*fixedLog)(GyRuntimeContext *ctx, int32_t x);
    /* The integer square root, rounded to nearest below 16384, coarser above. */
    uint32_t (*isqrtTable)(GyRuntimeContext *ctx, uint32_t x);
    double (*mathCos)(GyRuntimeContext *ctx, double x);
    /* exp(x) interpolated linearly in a table on [-2, 2]; exp(x) itself elsewhere. */
    double (*fastExp)(GyRuntimeContext *ctx, double x);
    double (*mathTan)(GyRuntimeContext *ctx, double x);
} GyMathServiceApi;

#ifdef __cplusplus
}
#endif

#endif
