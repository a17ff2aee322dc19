/* Character-set codecs: the byte buffer they write into, the cursors their callers keep and the
 * codec record of each built-in character set. The records are constant and shared by every
 * context and thread; a codec is identified by its record's address. */
#ifndef GLYPHORA_GY_CODECS_H
#define GLYPHORA_GY_CODECS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_runtime.h"
#include "gy_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- ByteBuffer ---- */

/* Capacity that marks a read-only view over foreign bytes (kept for buffers built by hand;
 * views made here also carry GY_BYTEBUFFER_READONLY, which is what the helpers test first). */
#define GY_BYTEBUFFER_VIEW_CAPACITY 0x7FFFFFFFu

/* flags: */
#define GY_BYTEBUFFER_READONLY 1u /* foreign bytes: never written, grown, terminated or freed */
#define GY_BYTEBUFFER_FIXED 2u    /* foreign writable memory of `capacity` bytes: never grown
                                     or freed */

/* A growable byte array. `data` is owned by the buffer's owner and comes from the runtime
 * context, unless a flag says otherwise. On LP64 the flags word follows the two counters. */
typedef struct GyByteBuffer {
    uint8_t *data;
    uint32_t length;
    uint32_t capacity;
    uint32_t flags;
} GyByteBuffer;

/* ---- Cursors and stream state ---- */

/* Byte orders of the UTF-16 and UTF-32 codecs (cursor order field, stream state bits 26-27). */
#define GY_ORDER_None 0u
#define GY_ORDER_BigEndian 1u
#define GY_ORDER_LittleEndian 2u

#define GY_DEFAULT_REPLACEMENT 0x1A
#define GY_REPLACEMENT_CHARACTER 0xFFFD

/* Caller-kept cursor of the in-buffer operations. order: UTF-16/UTF-32 byte order (0 none
 * chosen yet, 1 big-endian, 2 little-endian); UTF-8: 1 when init skipped a mark; else 0. */
typedef struct GyCodecCursor {
    uint32_t position;
    uint32_t order;
    int32_t replacement;
} GyCodecCursor;

/* CodecState: bytes 0-2 a last-in first-out store of pushed-back bytes; byte 3: bits 0-1 their
 * count, bits 2-3 the stream's byte order, bit 4 set once the byte-order mark is settled. */
typedef uint32_t GyCodecState;
#define GY_CODEC_STATE_COUNT_SHIFT 24
#define GY_CODEC_STATE_COUNT_MASK (3u << 24)
#define GY_CODEC_STATE_ORDER_SHIFT 26
#define GY_CODEC_STATE_ORDER_MASK (3u << 26)
#define GY_CODEC_STATE_SETTLED (1u << 28)

/* The state a stream reader or writer keeps between calls of readChar and writeChar. All zero
 * (with a replacement) at the start of a stream. */
typedef struct GyCodecStreamState {
    GyCodecState state;
    int32_t replacement;
} GyCodecStreamState;

/* ---- The codec record ---- */

enum {
    GY_CODEC_UsAscii = 1,
    GY_CODEC_Iso8859_1 = 2,
    GY_CODEC_Iso8859_15 = 3,
    GY_CODEC_Windows1252 = 4,
    GY_CODEC_Utf8 = 5,
    GY_CODEC_Utf8Y = 6,
    GY_CODEC_Utf16 = 7,
    GY_CODEC_Utf16BE = 8,
    GY_CODEC_Utf16LE = 9,
    GY_CODEC_Utf32 = 10,
    GY_CODEC_Utf32BE = 11,
    GY_CODEC_Utf32LE = 12,
    GY_CODEC_COUNT = 12
};

typedef struct GyCharsetCodec {
    uint32_t id;
    const char *name;
    /* Cursor to the start of the text (after a mark the codec recognises); replacement 0x1A. */
    void (*init)(GyRuntimeContext *ctx, const GyByteBuffer *buffer, GyCodecCursor *cursor);
    /* The code point at the cursor; the cursor moves past it. Only while position < length. */
    int32_t (*next)(GyRuntimeContext *ctx, const GyByteBuffer *buffer, GyCodecCursor *cursor);
    /* The code point ending at the cursor; the cursor moves to its start. */
    int32_t (*prev)(GyRuntimeContext *ctx, const GyByteBuffer *buffer, GyCodecCursor *cursor);
    /* Replaces bytes [start, end) with the encoding of count code points; end moves past the
     * written text. start and end may be the same cursor (an insertion). False only when the
     * buffer cannot grow; the buffer is then unchanged. */
    bool (*replace)(GyRuntimeContext *ctx, GyByteBuffer *buffer, const GyCodecCursor *start,
                    GyCodecCursor *end, const int32_t *codePoints, uint32_t count);
    /* Moves over up to count code points; answers how many. */
    uint32_t (*skip)(GyRuntimeContext *ctx, const GyByteBuffer *buffer, GyCodecCursor *cursor,
                     uint32_t count);
    uint32_t (*unitSize)(GyRuntimeContext *ctx);
    /* The data with a zero unit after the text, or a static zero unit for an empty buffer. */
    const void *(*terminate)(GyRuntimeContext *ctx, GyByteBuffer *buffer);
    bool (*readChar)(GyRuntimeContext *ctx, GyInputStream *in, GyCodecStreamState *state,
                     int32_t *codePoint);
    bool (*writeChar)(GyRuntimeContext *ctx, GyOutputStream *out, GyCodecStreamState *state,
                      int32_t codePoint);
} GyCharsetCodec;

/* ---- CharsetRegistry (internal interface 36) ---- */
typedef struct GyCharsetRegistryApi {
    const GyCharsetCodec *(*codecById)(GyRuntimeContext *ctx, uint32_t id);
    const GyCharsetCodec *(*codecByName)(GyRuntimeContext *ctx, const char *name);
} GyCharsetRegistryApi;

#ifdef __cplusplus
}
#endif

#endif
