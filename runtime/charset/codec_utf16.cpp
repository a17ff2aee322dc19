// UTF-16, UTF-16BE and UTF-16LE. A surrogate that is not half of a pair decodes to U+FFFD, so a
// lone half can never join another one into a character neither text held.
#include "runtime/charset/codec_wide.h"

namespace gy {

namespace {

inline uint32_t bufferOrder(const GyCodecCursor* c) noexcept {
    return c->order == GY_ORDER_BigEndian ? GY_ORDER_BigEndian : GY_ORDER_LittleEndian;
}

// Decodes forward and leaves the cursor behind what it consumed. Little-endian bytes 3D D8 00 DE
// load as 0xD83D, then 0xDE00, giving U+1F600 and position 4.
int32_t utf16Next(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    uint32_t p = cursor->position;
    const uint32_t length = buffer->length;
    // The first test must come first: length - p is unsigned and would wrap for a cursor beyond
    // the end.
    if (p >= length || length - p < 2) { // the end, or a byte that is not a whole unit
        cursor->position = length;
        return GY_REPLACEMENT_CHARACTER;
    }
    const uint32_t order = bufferOrder(cursor);
    uint32_t u = wide::loadUnit<2>(buffer->data + p, order);
    p += 2;
    bool paired;
    int32_t cp = pairForward(
        u,
        [&](uint32_t* low) noexcept {
            if (length - p < 2) return false;
            *low = wide::loadUnit<2>(buffer->data + p, order);
            return true;
        },
        &paired);
    // An unpaired surrogate uses up only its own two bytes, so the unit after it is decoded by the
    // next call.
    cursor->position = paired ? p + 2 : p;
    return cp;
}

int32_t utf16Prev(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    uint32_t p = cursor->position < buffer->length ? cursor->position : buffer->length;
    if (p < 2) { // the start, or a stray first byte
        cursor->position = 0;
        return GY_REPLACEMENT_CHARACTER;
    }
    // Units start at even offsets. With length 5, stepping back from 5 goes to 4 and gives U+FFFD,
    // the same character utf16Next makes of that last byte.
    if (p & 1) { // the trailing byte of a text that ends inside a unit
        cursor->position = p - 1;
        return GY_REPLACEMENT_CHARACTER;
    }
    const uint32_t order = bufferOrder(cursor);
    uint32_t u = wide::loadUnit<2>(buffer->data + p - 2, order);
    p -= 2;
    bool paired;
    // Mirrors utf16Next: from position 4 in the pair D83D DE00 it loads the low half at 2, finds
    // the high half at 0 and ends at position 0.
    int32_t cp = pairBackward(
        u,
        [&](uint32_t* high) noexcept {
            if (p < 2) return false;
            *high = wide::loadUnit<2>(buffer->data + p - 2, order);
            return true;
        },
        &paired);
    cursor->position = paired ? p - 2 : p;
    return cp;
}

bool utf16ReadChar(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state,
                   int32_t* codePoint) noexcept {
    uint8_t bytes[2];
    uint32_t u;
    if (!wide::readFirstUnit<2>(ctx, in, state, bytes, &u)) return false;
    bool readFailed = false, paired;
    int32_t cp = pairForward(
        u,
        [&](uint32_t* low) noexcept {
            readFailed = !wide::readUnit<2>(ctx, in, state, bytes, low);
            return !readFailed;
        },
        &paired);
    // The callback returns false both for a failed read and, in effect, for no pair, so the flag
    // is needed to report the failure instead of a lone surrogate.
    if (readFailed) return false;
    // Here bytes holds the second unit, already taken from the stream. Without the high surrogate
    // test an ordinary character would push back its own bytes and be read again. The last byte
    // goes back first so that bytes[0] comes out first.
    if (isHighSurrogate(u) && !paired) {
        // Not the other half: that unit is the next character.
        pushBackByte(state, bytes[1]);
        pushBackByte(state, bytes[0]);
    }
    *codePoint = cp;
    return true;
}

constexpr auto utf16Skip = wide::skip<utf16Next>;

} // namespace

// Fills out with up to max code points and returns how many. Only surrogates and a trailing byte
// go through utf16Next, which ignores its context, so null will do.
uint32_t utf16DecodeBatch(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                          uint32_t max) noexcept {
    const uint8_t* d = buffer->data;
    const uint32_t length = buffer->length;
    const uint32_t order = bufferOrder(cursor);
    uint32_t p = cursor->position, n = 0;
    while (n < max && p < length) {
        if (length - p < 2) { // a trailing byte
            cursor->position = p;
            out[n++] = utf16Next(nullptr, buffer, cursor);
            return n;
        }
        uint32_t u = wide::loadUnit<2>(d + p, order);
        if (!isSurrogate(u)) {
            out[n++] = int32_t(u);
            p += 2;
            continue;
        }
        // utf16Next works on the cursor, so p is stored before the call and reloaded after it.
        cursor->position = p;
        out[n++] = utf16Next(nullptr, buffer, cursor);
        p = cursor->position;
    }
    cursor->position = p;
    return n;
}

// With no order set, the writer opens a stream with the little-endian mark FF FE. The reader
// starts out big-endian, sees 0xFFFE and swaps.
const GyCharsetCodec kUtf16Codec = {
    .id = GY_CODEC_Utf16,
    .name = "UTF-16",
    .init = wide::init<2>,
    .next = utf16Next,
    .prev = utf16Prev,
    .replace = wide::replace<2>,
    .skip = utf16Skip,
    .unitSize = wide::unitSize<2>,
    .terminate = wide::terminate<2>,
    .readChar = utf16ReadChar,
    .writeChar = wide::writeChar<2>,
};

const GyCharsetCodec kUtf16BECodec = {
    .id = GY_CODEC_Utf16BE,
    .name = "UTF-16BE",
    .init = wide::initFixed<2, GY_ORDER_BigEndian>,
    .next = utf16Next,
    .prev = utf16Prev,
    .replace = wide::replace<2>,
    .skip = utf16Skip,
    .unitSize = wide::unitSize<2>,
    .terminate = wide::terminate<2>,
    .readChar = wide::readCharFixed<utf16ReadChar, GY_ORDER_BigEndian>,
    .writeChar = wide::writeCharFixed<2, GY_ORDER_BigEndian>,
};

// Setting the order matters even though unmarked buffers read little-endian anyway: with no order,
// replace would put a mark into an empty buffer.
const GyCharsetCodec kUtf16LECodec = {
    .id = GY_CODEC_Utf16LE,
    .name = "UTF-16LE",
    .init = wide::initFixed<2, GY_ORDER_LittleEndian>,
    .next = utf16Next,
    .prev = utf16Prev,
    .replace = wide::replace<2>,
    .skip = utf16Skip,
    .unitSize = wide::unitSize<2>,
    .terminate = wide::terminate<2>,
    .readChar = wide::readCharFixed<utf16ReadChar, GY_ORDER_LittleEndian>,
    .writeChar = wide::writeCharFixed<2, GY_ORDER_LittleEndian>,
};

} // namespace gy
