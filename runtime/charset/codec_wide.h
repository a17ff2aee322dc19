// The operations UTF-16 and UTF-32 share, over a unit form (2 or 4 bytes). In buffers order 1 is
// big-endian and orders 0 and 2 little-endian; on streams an order not chosen reads big-endian.
//
// Whatever a codec writes reads back as the same code points: a text whose first character
// would look like a byte-order mark gets a real mark in front of it.
#pragma once

#include "runtime/charset/codec.h"
#include "runtime/charset/surrogates.h"
#include "runtime/core/context.h"
#include "runtime/util/byte_order.h"

namespace gy::wide {

// One unit in a buffer order: big-endian for GY_ORDER_BigEndian, little-endian otherwise.
template <uint32_t Unit> inline uint32_t loadUnit(const uint8_t* p, uint32_t order) noexcept {
    if constexpr (Unit == 2) return order == GY_ORDER_BigEndian ? loadBE16(p) : loadLE16(p);
    else return order == GY_ORDER_BigEndian ? loadBE32(p) : loadLE32(p);
}

template <uint32_t Unit> inline void storeUnit(uint8_t* p, uint32_t v, uint32_t order) noexcept {
    if constexpr (Unit == 2) {
        if (order == GY_ORDER_BigEndian) storeBE16(p, uint16_t(v));
        else storeLE16(p, uint16_t(v));
    } else {
        if (order == GY_ORDER_BigEndian) storeBE32(p, v);
        else storeLE32(p, v);
    }
}

// The byte-order mark read in the other order.
template <uint32_t Unit> constexpr uint32_t kSwappedMark = Unit == 2 ? 0xFFFEu : 0xFFFE0000u;

// A code point whose encoding at the start of a text would be taken for a mark.
template <uint32_t Unit> inline bool looksLikeMark(int32_t cp) noexcept {
    return uint32_t(cp) == 0xFEFF || uint32_t(cp) == kSwappedMark<Unit>;
}

// ---- Encoding ----

template <uint32_t Unit> inline uint32_t encodedSize(int32_t cp) noexcept {
    return (Unit == 2 && cp > 0xFFFF) ? 4 : Unit;
}

template <uint32_t Unit> inline uint8_t* encode(uint8_t* out, int32_t cp, uint32_t order) noexcept {
    uint32_t v = uint32_t(cp);
    if (Unit == 2 && v > 0xFFFF) {
        storeUnit<2>(out, highSurrogateOf(v), order);
        storeUnit<2>(out + 2, lowSurrogateOf(v), order);
        return out + 4;
    }
    storeUnit<Unit>(out, v, order);
    return out + Unit;
}

// Encodes count code points in one fixed order; characters below the surrogates go straight.
template <uint32_t Unit, uint32_t Order>
inline void encodeAll(uint8_t* out, const int32_t* codePoints, uint32_t count,
                      int32_t replacement) noexcept {
    for (uint32_t i = 0; i < count; ++i) {
        int32_t cp = codePoints[i];
        if (uint32_t(cp) < 0xD800) {
            storeUnit<Unit>(out, uint32_t(cp), Order);
            out += Unit;
        } else {
            out = encode<Unit>(out, encodableOr(cp, replacement), Order);
        }
    }
}

// ---- Buffer operations ----

template <uint32_t Unit>
void init(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    cursor->position = 0;
    cursor->order = GY_ORDER_None;
    cursor->replacement = GY_DEFAULT_REPLACEMENT;
    if (buffer->length < Unit) return;
    uint32_t first = loadUnit<Unit>(buffer->data, GY_ORDER_LittleEndian);
    if (first == 0xFEFF) {
        cursor->order = GY_ORDER_LittleEndian;
        cursor->position = Unit;
    } else if (first == kSwappedMark<Unit>) {
        cursor->order = GY_ORDER_BigEndian;
        cursor->position = Unit;
    }
}

// init, then a fixed order unless a mark chose one.
template <uint32_t Unit, uint32_t Order>
void initFixed(GyRuntimeContext* ctx, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    init<Unit>(ctx, buffer, cursor);
    if (cursor->order == GY_ORDER_None) cursor->order = Order;
}

template <uint32_t Unit>
bool replace(GyRuntimeContext* ctx, GyByteBuffer* buffer, const GyCodecCursor* start,
             GyCodecCursor* end, const int32_t* codePoints, uint32_t count) noexcept {
    ReplaceRange range = replaceRange(buffer, start, end);
    const int32_t replacement = end->replacement;
    uint32_t order = end->order;
    bool empty = buffer->length - (range.end - range.start) == 0;
    bool mark = false;
    if (count > 0) {
        if (empty && order == GY_ORDER_None) {
            // A text without a chosen order is written little-endian behind a mark.
            mark = true;
            order = GY_ORDER_LittleEndian;
        } else if (range.start == 0 && looksLikeMark<Unit>(encodableOr(codePoints[0], replacement))) {
            mark = true;
        }
    }
    uint64_t size = mark ? Unit : 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t cp = codePoints[i];
        size += uint32_t(cp) < 0xD800 ? Unit : encodedSize<Unit>(encodableOr(cp, replacement));
    }
    uint8_t* out = openGap(ctx, buffer, range, size, Unit);
    if (!out) return false;
    if (mark) out = encode<Unit>(out, 0xFEFF, order);
    if (order == GY_ORDER_BigEndian)
        encodeAll<Unit, GY_ORDER_BigEndian>(out, codePoints, count, replacement);
    else
        encodeAll<Unit, GY_ORDER_LittleEndian>(out, codePoints, count, replacement);
    end->order = order;
    end->position = uint32_t(range.start + size);
    return true;
}

template <uint32_t Unit> uint32_t unitSize(GyRuntimeContext*) noexcept { return Unit; }

template <uint32_t Unit> const void* terminate(GyRuntimeContext* ctx, GyByteBuffer* buffer) noexcept {
    return terminateBuffer(ctx, buffer, Unit);
}

template <int32_t (*Next)(GyRuntimeContext*, const GyByteBuffer*, GyCodecCursor*)>
uint32_t skip(GyRuntimeContext* ctx, const GyByteBuffer* buffer, GyCodecCursor* cursor,
              uint32_t count) noexcept {
    uint32_t n = 0;
    while (n < count && cursor->position < buffer->length) {
        Next(ctx, buffer, cursor);
        ++n;
    }
    return n;
}

// ---- Streams ----

// Reads one unit in the stream's order (big-endian while none is chosen).
template <uint32_t Unit>
bool readUnit(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state, uint8_t* bytes,
              uint32_t* unit) noexcept {
    for (uint32_t i = 0; i < Unit; ++i)
        if (!nextStreamByte(ctx, in, state, &bytes[i])) return false;
    uint32_t order = streamOrder(state->state);
    *unit = loadUnit<Unit>(bytes, order == GY_ORDER_LittleEndian ? order : GY_ORDER_BigEndian);
    return true;
}

// Reads the first unit of a stream, settling its byte order: a mark in the current order keeps
// it, a mark in the other order swaps it; either way the mark itself is not text.
template <uint32_t Unit>
bool readFirstUnit(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state,
                   uint8_t* bytes, uint32_t* unit) noexcept {
    if (!readUnit<Unit>(ctx, in, state, bytes, unit)) return false;
    if (state->state & GY_CODEC_STATE_SETTLED) return true;
    uint32_t order = streamOrder(state->state);
    if (order != GY_ORDER_LittleEndian) order = GY_ORDER_BigEndian;
    state->state |= GY_CODEC_STATE_SETTLED;
    if (*unit == 0xFEFF) {
        setStreamOrder(state, order);
    } else if (*unit == kSwappedMark<Unit>) {
        setStreamOrder(state, order == GY_ORDER_BigEndian ? GY_ORDER_LittleEndian
                                                          : GY_ORDER_BigEndian);
    } else {
        return true;
    }
    return readUnit<Unit>(ctx, in, state, bytes, unit);
}

template <uint32_t Unit>
bool writeChar(GyRuntimeContext* ctx, GyOutputStream* out, GyCodecStreamState* state,
               int32_t codePoint) noexcept {
    uint8_t bytes[2 * 4];
    uint8_t* p = bytes;
    int32_t cp = encodableOr(codePoint, state->replacement);
    uint32_t order = streamOrder(state->state);
    if (!(state->state & GY_CODEC_STATE_SETTLED)) {
        if (order == GY_ORDER_None) {
            order = GY_ORDER_LittleEndian;
            p = encode<Unit>(p, 0xFEFF, order);
        } else if (looksLikeMark<Unit>(cp)) {
            p = encode<Unit>(p, 0xFEFF, order);
        }
        setStreamOrder(state, order);
        state->state |= GY_CODEC_STATE_SETTLED;
    }
    if (order == GY_ORDER_None) order = GY_ORDER_BigEndian; // as the reader assumes
    p = encode<Unit>(p, cp, order);
    return streamWriteBytes(ctx, out, bytes, uint32_t(p - bytes));
}

// Stream forms of the fixed-order variants: the order is set until the stream has settled, so
// a leading mark still decides for the whole stream, and the writer never writes a mark of its
// own accord.
template <bool (*Read)(GyRuntimeContext*, GyInputStream*, GyCodecStreamState*, int32_t*),
          uint32_t Order>
bool readCharFixed(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state,
                   int32_t* codePoint) noexcept {
    if (!(state->state & GY_CODEC_STATE_SETTLED)) setStreamOrder(state, Order);
    return Read(ctx, in, state, codePoint);
}

template <uint32_t Unit, uint32_t Order>
bool writeCharFixed(GyRuntimeContext* ctx, GyOutputStream* out, GyCodecStreamState* state,
                    int32_t codePoint) noexcept {
    if (!(state->state & GY_CODEC_STATE_SETTLED)) setStreamOrder(state, Order);
    return writeChar<Unit>(ctx, out, state, codePoint);
}

} // namespace gy::wide
