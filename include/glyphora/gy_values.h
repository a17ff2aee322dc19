/* Value kinds and ValueConverter (internal interface 228): run-time-typed values.
 *
 * A value is a small payload tagged with a 32-bit kind. The codes below are stored in data and
 * passed between subsystems, so they never change. A value is passed by the address of its
 * payload slot: 1, 2, 4 or 8 bytes for the numbers, one byte for a boolean or a character, one
 * pointer for texts and objects; the slot need not be aligned. The owner of a value keeps the
 * kind beside it.
 *
 * Ownership by kind:
 * - GY_KIND_String: a NUL-terminated UTF-8 text allocated through the runtime context; the value
 *   owns it and freeValue frees it.
 * - GY_KIND_StringRef: a text owned elsewhere (an interned text, a literal).
 * - GY_KIND_Object: an object the value owns. When it is a SharedObject the value holds one
 *   strong reference on it (take one with the reference services' adopt when placing a new
 *   shared object in a value), and freeValue releases that reference, so an object that others
 *   still hold outlives the value. Any other object is destroyed by freeValue.
 * - GY_KIND_ObjectRef: a SharedObject on which the value holds one strong reference.
 * A null text or object pointer is a valid payload of these four kinds.
 *
 * Components reach the converter through the type registry: the table is the first word of
 * the type handle that getType(ctx, GY_INTERFACEID_ValueConverter) answers (in an engine
 * context, where the type is registered). */
#ifndef GLYPHORA_GY_VALUES_H
#define GLYPHORA_GY_VALUES_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_printer.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_INTERFACEID_ValueConverter 228

/* ---- Value kinds ----
 * The codes read as family (bits 16 and up), sign class (bits 8 to 11) and width (low byte);
 * bit 0x2000 marks the text and object kinds that the value does not own. Code compares whole
 * kinds and never decodes the fields. */
#define GY_KIND_None      0x000000u /* no payload */
#define GY_KIND_Int8      0x010208u /* int8_t */
#define GY_KIND_Int16     0x010210u /* int16_t */
#define GY_KIND_Int32     0x010220u /* int32_t */
#define GY_KIND_Int64     0x010240u /* int64_t */
#define GY_KIND_UInt8     0x010308u /* uint8_t */
#define GY_KIND_UInt16    0x010310u /* uint16_t */
#define GY_KIND_UInt32    0x010320u /* uint32_t */
#define GY_KIND_UInt64    0x010340u /* uint64_t */
#define GY_KIND_Float     0x010420u /* float */
#define GY_KIND_Double    0x010440u /* double */
#define GY_KIND_Boolean   0x020308u /* uint8_t: 0 false, anything else true */
#define GY_KIND_Char      0x030200u /* one byte, a character 0 to 255 */
#define GY_KIND_String    0x131200u /* char *, owned */
#define GY_KIND_StringRef 0x133200u /* const char *, not owned */
#define GY_KIND_Object    0x140000u /* an object pointer, owned (see above) */
#define GY_KIND_ObjectRef 0x142000u /* a SharedObject pointer with one strong reference */

/* ---- ValueConverter (228): four operations in this slot order ---- */
typedef struct GyValueConverterApi {
    /* 1: releases what the payload owns (see the top of this header); other kinds, and null
     * texts or objects, release nothing. The slot itself stays the caller's and is not
     * cleared. Records nothing. */
    void (*freeValue)(GyRuntimeContext *ctx, uint32_t kind, void *value);

    /* 2: writes the source value, converted, into the target slot, which is overwritten
     * without being freed. The pairs:
     * - integer kinds and GY_KIND_Char to every integer kind: the low bytes of the source
     *   widened by its signedness (a character counts as unsigned); no range check;
     * - integer kinds, GY_KIND_Boolean (0 or 1) and GY_KIND_Char (0 to 255) to GY_KIND_Float
     *   and GY_KIND_Double: the nearest value; GY_KIND_Float and GY_KIND_Double to each other
     *   (a double beyond the float range becomes an infinity);
     * - GY_KIND_Float and GY_KIND_Double to integer kinds: rounded half away from zero; a
     *   result outside the target kind's range, and NaN, fail with GY_ERROR_InvalidArgument;
     * - numbers to GY_KIND_Boolean: value != 0 (NaN is true); GY_KIND_Boolean to itself: the
     *   byte copied; integer kinds to GY_KIND_Char: the low byte; GY_KIND_Boolean to integer
     *   kinds: 0 or 1;
     * - to GY_KIND_String, a new text: integers in decimal (the whole text of every value);
     *   GY_KIND_Float with at most 10 significant digits; GY_KIND_Double with at most 15,
     *   or 16 or 17 where fewer do not read back as the same double (as the text service's
     *   formatDouble); "true" or "false"; a one-byte text for GY_KIND_Char. Infinities and
     *   NaN give "Infinity", "-Infinity" and "NaN";
     * - GY_KIND_String and GY_KIND_StringRef to numbers: a decimal number with optional
     *   whitespace around it (integers: an optional sign and digits; floats: as the text
     *   service's parseDouble), which must lie in the target's range (GY_KIND_UInt64: 0 to
     *   2^64 - 1); otherwise, and for a null text, GY_ERROR_InvalidArgument;
     * - GY_KIND_String and GY_KIND_StringRef to GY_KIND_String: a new copy (null stays null);
     *   GY_KIND_StringRef to itself: the same pointer;
     * - GY_KIND_Object to itself: a clone (a shared clone gets the value's strong reference);
     *   GY_KIND_ObjectRef to GY_KIND_Object: the same object with one more strong reference
     *   (GY_ERROR_LimitReached when none can be added); null stays null.
     * Every other pair fails with GY_ERROR_NotImplemented and leaves the target unchanged. A
     * failed text copy, clone or reference leaves a null pointer in the target (with
     * GY_ERROR_OutOfMemory, the clone's code or GY_ERROR_LimitReached); a text that does not
     * give a number in range leaves the target unchanged. Null source or target addresses
     * fail with GY_ERROR_InvalidArgument. */
    bool (*convertValue)(GyRuntimeContext *ctx, uint32_t sourceKind, const void *source,
                         uint32_t targetKind, void *target);

    /* 3: -1, 0 or 1. Integers by their numeric order over the kind's whole range; floats and
     * doubles equal within a relative tolerance of 2^-22 (float, at least 2^-23 absolute) or
     * 2^-51 (double, at least 2^-52), infinities only equal to themselves, and a NaN on
     * either side gives -1; texts by their unsigned bytes, a null text before every other;
     * booleans false before true; characters by their byte; objects by address (0 for the
     * same object); GY_KIND_None and unknown kinds 0 (nothing is read). */
    int32_t (*compareValues)(GyRuntimeContext *ctx, uint32_t kind, const void *a,
                             const void *b);

    /* 4: prints the value: "null" for GY_KIND_None; integers in decimal; floats and doubles as
     * "%g"; "true" or "false"; the character; texts quoted with escapes as "%q" (a null text
     * prints null); objects through their Printable interface, or their address, or null.
     * Unknown kinds print nothing. Records nothing of its own. */
    void (*printValue)(GyRuntimeContext *ctx, uint32_t kind, const void *value,
                       GyTextPrinter *printer);
} GyValueConverterApi;

#ifdef __cplusplus
}
#endif

#endif
