/* TextService (internal interface 55): 8-bit C strings and numbers as text. Components reach
 * it through the runtime context's service slot GY_SLOT_TextService.
 *
 * Conventions of the operations (each takes the runtime context first):
 * - A text is a start pointer and an end pointer; an end of null means up to the terminating
 *   NUL. Operations with a single pointer read up to the NUL.
 * - Whitespace is the bytes 9 to 13 and the space (32); readLine also counts U+00A0.
 * - Parsers answer the position after the last character consumed, or null when nothing valid
 *   was found; the value goes to the out argument only on success.
 * - Formatters take a buffer and its size, write the text and a NUL only when both fit, and
 *   answer the length the text needs (without the NUL) either way.
 * - Numbers are read and written the same way whatever the process locale. */
#ifndef GLYPHORA_GY_TEXT_SERVICE_H
#define GLYPHORA_GY_TEXT_SERVICE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_codecs.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parser flags. */
#define GY_PARSE_SKIP_SPACE 1u  /* skip leading whitespace */
#define GY_PARSE_NO_CASE 2u     /* keywords: A-Z and a-z compare equal */
#define GY_PARSE_UNSIGNED 4u    /* a sign is refused; integers take the unsigned range */

/* textConcat takes at most this many strings; further ones are ignored. */
#define GY_TEXT_CONCAT_MAX 20

/* readLine flags. */
#define GY_LINE_KEEP_END 1u       /* keep the line terminator (CR, LF, CR LF, U+2028, U+2029) */
#define GY_LINE_SKIP_SPACE 2u     /* skip leading whitespace */
#define GY_LINE_TRIM_END 4u       /* cut trailing whitespace */
#define GY_LINE_SKIP_EMPTY 8u     /* go on past empty lines */

/* Line-reading state, in caller memory, kept between calls of readLine on one stream. Set
 * flags and zero every other field before the first call on a stream; a call with another
 * stream than the last one starts over (so do not reuse a state for a stream that was freed
 * and another one created at its address). */
typedef struct GyLineReadState {
    uint32_t flags;        /* GY_LINE_*, set by the caller */
    uint32_t lineCount;    /* line ends read so far */
    void *stream;          /* the stream read last */
    /* The code-point reader chosen for that stream: the next code point, -1 at the end of the
     * input, -2 on a read failure (its code recorded). */
    int32_t (*reader)(GyRuntimeContext *ctx, void *stream);
    int32_t pushedBack;    /* 0 none, -1 end of input seen, -2 a failure read ahead, else a
                              code point read ahead */
} GyLineReadState;

/* 26 operations in this slot order. */
typedef struct GyTextServiceApi {
    /* ---- C strings ---- */
    size_t (*textLength)(GyRuntimeContext *ctx, const char *s);
    /* The first byte (unsigned char)c of s, or null; c == 0 finds the terminating NUL. */
    const char *(*textFindChar)(GyRuntimeContext *ctx, const char *s, int c);
    /* The first occurrence of t in s (s itself for an empty t), or null. */
    const char *(*textFindText)(GyRuntimeContext *ctx, const char *s, const char *t);
    /* -1, 0 or 1, comparing unsigned bytes. */
    int (*textCompare)(GyRuntimeContext *ctx, const char *a, const char *b);
    /* Compares at most n bytes: negative, 0 or positive, as the C library's strncmp. */
    int (*textCompareN)(GyRuntimeContext *ctx, const char *a, const char *b, size_t n);
    /* A new NUL-terminated block (free it with contextFree) holding [s, end); null with
     * OutOfMemory recorded. */
    char *(*textDuplicate)(GyRuntimeContext *ctx, const char *s, const char *end);
    /* A new NUL-terminated block with the concatenation of the strings up to the first null
     * (at most GY_TEXT_CONCAT_MAX; pass a null pointer, not 0, to end the list); null with
     * OutOfMemory recorded. */
    char *(*textConcat)(GyRuntimeContext *ctx, const char *s1, ...);
    /* Cuts trailing whitespace in place (a NUL after the last non-whitespace byte) and answers
     * the first non-whitespace byte. */
    char *(*textTrim)(GyRuntimeContext *ctx, char *s);
    /* The first non-whitespace byte (the NUL when there is none). */
    const char *(*textSkipSpace)(GyRuntimeContext *ctx, const char *s);
    /* s, with trailing whitespace cut in place. */
    char *(*textTrimEnd)(GyRuntimeContext *ctx, char *s);
    bool (*textStartsWith)(GyRuntimeContext *ctx, const char *s, const char *sEnd,
                           const char *prefix, const char *prefixEnd);
    bool (*textEndsWith)(GyRuntimeContext *ctx, const char *s, const char *sEnd,
                         const char *suffix, const char *suffixEnd);
    /* The first non-whitespace byte before end (end, or the NUL, when there is none). */
    const char *(*textSkipSpaceTo)(GyRuntimeContext *ctx, const char *s, const char *end);

    /* ---- Parsers ---- */
    /* Tries the keywords (const char *, ended by a null pointer) in order; the first that
     * matches completely wins even when the text goes on after it. Its index (0 for the
     * first) goes to *index. Flags: SKIP_SPACE, NO_CASE. An empty keyword matches at once. */
    const char *(*matchKeyword)(GyRuntimeContext *ctx, const char *s, const char *end,
                                uint32_t flags, uint32_t *index, ...);
    /* "false" (0) or "true" (1), as matchKeyword. */
    const char *(*parseBool)(GyRuntimeContext *ctx, const char *s, const char *end,
                             uint32_t flags, uint8_t *out);
    /* An optional sign and digits in radix 2 to 16: "0" to "9" at any radix, and letters up
     * to the radix's last digit (no "0x" prefix). Fails (null) when the value does not fit:
     * -2^31 to 2^31 - 1, or with UNSIGNED 0 to 2^32 - 1 (stored as its low 32 bits). A radix
     * outside 2 to 16 fails with InvalidArgument recorded. */
    const char *(*parseInt32)(GyRuntimeContext *ctx, const char *s, const char *end,
                              uint32_t flags, uint32_t radix, int32_t *out);
    /* As parseInt32 in 64 bits: -2^63 to 2^63 - 1, or with UNSIGNED 0 to 2^64 - 1 (the bits of
     * the unsigned value are stored). */
    const char *(*parseInt64)(GyRuntimeContext *ctx, const char *s, const char *end,
                              uint32_t flags, uint32_t radix, int64_t *out);
    /* Decimal: optional sign, digits with an optional "." and fraction (at least one digit),
     * then optionally "e" or "E", a sign and exponent digits (none counts as 0; an "e" that
     * ends the text fails). The value is the nearest float or double; too large a magnitude
     * gives an infinity, too small a zero. No infinities, NaN or hexadecimal forms. */
    const char *(*parseFloat)(GyRuntimeContext *ctx, const char *s, const char *end,
                              uint32_t flags, float *out);
    const char *(*parseDouble)(GyRuntimeContext *ctx, const char *s, const char *end,
                               uint32_t flags, double *out);

    /* ---- Formatters ---- */
    /* Digits "0123456789abcdef" in radix 2 to 16 (another radix writes nothing, answers 0
     * and records InvalidArgument). */
    uint32_t (*formatUInt64)(GyRuntimeContext *ctx, uint64_t value, char *buffer, size_t size,
                             uint32_t radix);
    uint32_t (*formatInt64)(GyRuntimeContext *ctx, int64_t value, char *buffer, size_t size);
    /* At most max(1, precision) significant digits, correctly rounded, trailing zeros removed;
     * positional when the decimal point falls between 2 places before the first digit and 6
     * after it (or anywhere within the digits), else "d.ddde-x". "Infinity" and "NaN", with a
     * "-" when the sign bit is set. When the text does not fit, the precision is reduced until
     * it does; when it cannot, an empty string is written (size >= 1). Precision 17 reads back
     * through parseDouble as the same double. */
    uint32_t (*formatDouble)(GyRuntimeContext *ctx, double value, char *buffer, size_t size,
                             int32_t precision);

    /* ---- Others ---- */
    /* Levenshtein distance of two byte strings, or 0xFFFFFFFF (OutOfMemory recorded) when its
     * work rows cannot be allocated. */
    uint32_t (*byteEditDistance)(GyRuntimeContext *ctx, const void *a, size_t aLength,
                                 const void *b, size_t bLength);
    /* Reads one line from an InputStream, ByteStream or ObjectReader (one byte per code point,
     * bytes above 0x7F as U+0080 to U+00FF) or a TextReader (its character set) and appends it
     * to buffer, encoded by codec. True when a line was read (possibly empty); false at the
     * end of the input when nothing was read, on a NUL character, on a read failure or when
     * the buffer cannot grow (the code recorded), and for another object (InvalidObjectType).
     * The length of a line is not bounded here: callers that read outside input bound it
     * themselves (for example through a bounded stream or by checking the buffer). */
    bool (*readLine)(GyRuntimeContext *ctx, GyLineReadState *state, void *stream,
                     GyByteBuffer *buffer, const GyCharsetCodec *codec);
    /* Copies [s, end) (or up to the NUL) with A-Z turned into a-z, and a NUL: the length
     * written, or -1 when the copy and its NUL do not fit in size bytes. */
    ptrdiff_t (*asciiToLower)(GyRuntimeContext *ctx, const char *s, const char *end, char *out,
                              size_t size);
    ptrdiff_t (*asciiToUpper)(GyRuntimeContext *ctx, const char *s, const char *end, char *out,
                              size_t size);
} GyTextServiceApi;

#ifdef __cplusplus
}
#endif

#endif
