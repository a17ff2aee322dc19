// UTF-32, UTF-32BE and UTF-32LE. A unit that is not a Unicode scalar value (a surrogate, or
// above U+10FFFF) decodes to U+FFFD.
#include "runtime/charset/codec_wide.h"

namespace gy {

namespace {

// Replaces a bad value instead of failing, so the unit still counts as one character and decoding
// goes on at the next unit.
inline int32_t checked(uint32_t u) noexcept {
    return isScalarValue(int32_t(u)) ? int32_t(u) : GY_REPLACEMENT_CHARACTER;
}
inline uint32_t bufferOrder(const GyCodecCursor* c) noexcept {
    return c->order == GY_ORDER_BigEndian ? GY_ORDER_BigEndian : GY_ORDER_LittleEndian;
}

int32_t utf32Next(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    uint32_t p = cursor->position;
    const uint32_t length = buffer->length;
    // One to three leftover bytes become a single U+FFFD: with length 7, the call at position 4
    // moves to 7.
    if (p >= length || length - p < 4) { // the end, or bytes that are not a whole unit
        cursor->position = length;
        return GY_REPLACEMENT_CHARACTER;
    }
    cursor->position = p + 4;
    return checked(wide::loadUnit<4>(buffer->data + p, bufferOrder(cursor)));
}

int32_t utf32Prev(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    uint32_t p = cursor->position < buffer->length ? cursor->position : buffer->length;
    // Covers the start as well as a position inside the first unit; both end at 0.
    if (p < 4) {
        cursor->position = 0;
        return GY_REPLACEMENT_CHARACTER;
    }
    // Units start at multiples of four, so position 7 rounds down to 4, undoing the step utf32Next
    // takes over the same three bytes.
    if (p & 3) { // the trailing bytes of a text that ends inside a unit
        cursor->position = p & ~3u;
        return GY_REPLACEMENT_CHARACTER;
    }
    cursor->position = p - 4;
    return checked(wide::loadUnit<4>(buffer->data + p - 4, bufferOrder(cursor)));
}

// Each character is one unit, so nothing is ever pushed back. A leading mark is dropped by
// readFirstUnit, which then reads the unit after it.
bool utf32ReadChar(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state,
                   int32_t* codePoint) noexcept {
    uint8_t bytes[4];
    uint32_t u;
    if (!wide::readFirstUnit<4>(ctx, in, state, bytes, &u)) return false;
    *codePoint = checked(u);
    return true;
}

// Counts characters as utf32Next does, so an incomplete tail counts as one.
constexpr auto utf32Skip = wide::skip<utf32Next>;

} // namespace

// The written mark FF FE 00 00 reads big-endian as 0xFFFE0000, the swapped mark, which turns the
// reader little-endian.
const GyCharsetCodec kUtf32Codec = {
    .id = GY_CODEC_Utf32,
    .name = "UTF-32",
    .init = wide::init<4>,
    .next = utf32Next,
    .prev = utf32Prev,
    .replace = wide::replace<4>,
    .skip = utf32Skip,
    .unitSize = wide::unitSize<4>,
    .terminate = wide::terminate<4>,
    .readChar = utf32ReadChar,
    .writeChar = wide::writeChar<4>,
};

// Big-endian is only the default: a leading mark in a buffer or stream still overrides it.
const GyCharsetCodec kUtf32BECodec = {
    .id = GY_CODEC_Utf32BE,
    .name = "UTF-32BE",
    .init = wide::initFixed<4, GY_ORDER_BigEndian>,
    .next = utf32Next,
    .prev = utf32Prev,
    .replace = wide::replace<4>,
    .skip = utf32Skip,
    .unitSize = wide::unitSize<4>,
    .terminate = wide::terminate<4>,
    .readChar = wide::readCharFixed<utf32ReadChar, GY_ORDER_BigEndian>,
    .writeChar = wide::writeCharFixed<4, GY_ORDER_BigEndian>,
};

// Differs from the big-endian record only in the default order given to init, readChar and
// writeChar.
const GyCharsetCodec kUtf32LECodec = {
    .id = GY_CODEC_Utf32LE,
    .name = "UTF-32LE",
    .init = wide::initFixed<4, GY_ORDER_LittleEndian>,
    .next = utf32Next,
    .prev = utf32Prev,
    .replace = wide::replace<4>,
    .skip = utf32Skip,
    .unitSize = wide::unitSize<4>,
    .terminate = wide::terminate<4>,
    .readChar = wide::readCharFixed<utf32ReadChar, GY_ORDER_LittleEndian>,
    .writeChar = wide::writeCharFixed<4, GY_ORDER_LittleEndian>,
};

} // namespace gy
