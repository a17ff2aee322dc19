/* ClockService (internal interface 57): the runtime's microsecond clock and its timestamp text.
 * Components reach it through the runtime context's service slot GY_SLOT_ClockService.
 *
 * A time is a signed 64-bit count of microseconds since 1970-01-01 00:00:00 UTC. The clock is
 * a monotonic counter calibrated once per process against the system's UTC clock, so it never
 * goes backwards and does not follow later changes of the system time.
 *
 * Timestamp text: exactly 26 characters "YYYY-MM-DD hh:mm:ss.uuuuuu", UTC, every field
 * zero-padded. */
#ifndef GLYPHORA_GY_CLOCK_SERVICE_H
#define GLYPHORA_GY_CLOCK_SERVICE_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TIMESTAMP_LENGTH 26 /* characters, without the terminating NUL */

/* Three operations in this slot order; each takes the runtime context first. */
typedef struct GyClockServiceApi {
    /* Microseconds since 1970 (UTC). Any thread. */
    int64_t (*nowMicros)(GyRuntimeContext *ctx);
    /* Writes the 26-character text of the time and a NUL: the buffer must hold
     * GY_TIMESTAMP_LENGTH + 1 bytes. Times before 1970 are written with a non-negative
     * microsecond field (floor division). False, with InvalidArgument recorded and an empty
     * string written, for a time whose year lies outside 0000 to 9999. */
    bool (*formatTimestamp)(GyRuntimeContext *ctx, int64_t time, char *buffer);
    /* The time of a timestamp text, or -1 when the text is malformed (InvalidData is then
     * recorded: -1 is also the time 1969-12-31 23:59:59.999999). length -1: the text ends
     * with a NUL right after its 26 characters; any other length must be exactly 26.
     * Out-of-range field values (month 13, day 32, ...) are normalised, not refused. */
    int64_t (*parseTimestamp)(GyRuntimeContext *ctx, const char *text, int32_t length);
} GyClockServiceApi;

#ifdef __cplusplus
}
#endif

#endif
