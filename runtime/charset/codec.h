// Internal side of the character-set codecs: the twelve records, the helpers their buffer
// operations share, and their batch decoders.
#pragma once

#include <cstdint>

#include "glyphora/gy_codecs.h"
#include "runtime/charset/surrogates.h"
#include "runtime/stream/input_stream.h"
#include "runtime/text/byte_buffer.h"

namespace gy {

extern const GyCharsetCodec kUsAsciiCodec;
extern const GyCharsetCodec kIso8859_1Codec;
extern const GyCharsetCodec kIso8859_15Codec;
extern const GyCharsetCodec kWindows1252Codec;
extern const GyCharsetCodec kUtf8Codec;
extern const GyCharsetCodec kUtf8YCodec;
extern const GyCharsetCodec kUtf16Codec;
extern const GyCharsetCodec kUtf16BECodec;
extern const GyCharsetCodec kUtf16LECodec;
extern const GyCharsetCodec kUtf32Codec;
extern const GyCharsetCodec kUtf32BECodec;
extern const GyCharsetCodec kUtf32LECodec;

// A Unicode scalar value: 0..0x10FFFF without the surrogates.
inline bool isScalarValue(int32_t cp) noexcept {
    return uint32_t(cp) <= 0x10FFFF && !isSurrogate(uint32_t(cp));
}

// What a Unicode encoder writes for cp: cp itself when it is a scalar value, else the
// replacement, else (a replacement that is not one either) the default replacement.
inline int32_t encodableOr(int32_t cp, int32_t replacement) noexcept {
    if (isScalarValue(cp)) return cp;
    return isScalarValue(replacement) ? replacement : GY_DEFAULT_REPLACEMENT;
}

// Shared `terminate`: unitSize zero bytes after the text (growing a buffer that lacks the slack),
// or a static zero unit for an empty buffer. Null, with ObjectReadOnly, for a read-only view;
// null when a buffer without slack cannot grow.
const void* terminateBuffer(GyRuntimeContext* ctx, GyByteBuffer* buffer, uint32_t unitSize) noexcept;

// The replaced range [s, e) of a replace call, clamped to the text.
struct ReplaceRange {
    uint32_t start;
    uint32_t end;
};
inline ReplaceRange replaceRange(const GyByteBuffer* buffer, const GyCodecCursor* start,
                                 const GyCodecCursor* end) noexcept {
    uint32_t s = start->position, e = end->position;
    if (s > buffer->length) s = buffer->length;
    if (e > buffer->length) e = buffer->length;
    if (e < s) e = s;
    return {s, e};
}

// Makes room for `size` bytes in place of [range.start, range.end): grows the buffer (slack =
// unitSize) before anything moves, then shifts the tail. Answers the write address, or null with
// the buffer unchanged.
uint8_t* openGap(GyRuntimeContext* ctx, GyByteBuffer* buffer, ReplaceRange range, uint64_t size,
                 uint32_t unitSize) noexcept;

// Batch decoders of the codecs that text is most often transcoded from: up to `max` code
// points from the cursor, exactly as repeated calls of the codec's `next` would give them.
uint32_t utf8DecodeBatch(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                         uint32_t max) noexcept;
uint32_t utf16DecodeBatch(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                          uint32_t max) noexcept;
uint32_t latin1DecodeBatch(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                           uint32_t max) noexcept;
using BatchDecoder = uint32_t (*)(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                                  uint32_t max) noexcept;
// The batch decoder of a built-in codec that has one; null for every other codec record.
BatchDecoder batchDecoderOf(const GyCharsetCodec* codec) noexcept;

// ---- Stream access (one-byte items) ----
// False when the stream fails; its error code stays as the stream set it.
bool streamWriteBytes(GyRuntimeContext* ctx, GyOutputStream* out, const uint8_t* bytes,
                      uint32_t count) noexcept;

// Pushed-back bytes of a stream state (last in, first out, up to three).
inline uint32_t pushedBackCount(GyCodecState s) noexcept {
    return (s & GY_CODEC_STATE_COUNT_MASK) >> GY_CODEC_STATE_COUNT_SHIFT;
}
inline void pushBackByte(GyCodecStreamState* st, uint8_t byte) noexcept {
    uint32_t n = pushedBackCount(st->state);
    if (n >= 3) return;
    st->state = (st->state & ~(0xFFu << (8 * n)) & ~GY_CODEC_STATE_COUNT_MASK) |
                (uint32_t(byte) << (8 * n)) | ((n + 1) << GY_CODEC_STATE_COUNT_SHIFT);
}
// The next byte: the last one pushed back, else one read from the stream as a one-byte item
// (the stream's read, not its readByte).
inline bool nextStreamByte(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* st,
                           uint8_t* byte) noexcept {
    uint32_t n = pushedBackCount(st->state);
    if (n) {
        *byte = uint8_t(st->state >> (8 * (n - 1)));
        st->state = (st->state & ~GY_CODEC_STATE_COUNT_MASK) | ((n - 1) << GY_CODEC_STATE_COUNT_SHIFT);
        return true;
    }
    return streamRead(ctx, in, byte, 1, 1);
}
inline uint32_t streamOrder(GyCodecState s) noexcept {
    return (s & GY_CODEC_STATE_ORDER_MASK) >> GY_CODEC_STATE_ORDER_SHIFT;
}
inline void setStreamOrder(GyCodecStreamState* st, uint32_t order) noexcept {
    st->state = (st->state & ~GY_CODEC_STATE_ORDER_MASK) | (order << GY_CODEC_STATE_ORDER_SHIFT);
}

} // namespace gy
