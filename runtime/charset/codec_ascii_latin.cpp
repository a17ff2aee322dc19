// The single-byte codecs: US-ASCII, ISO-8859-1, ISO-8859-15 and windows-1252.
#include <algorithm>

#include "runtime/charset/codec.h"

namespace gy {

namespace {

// ---- Tables ----

struct Pair {
    uint16_t key;
    uint16_t value;
};

// ISO-8859-15's eight changes from ISO-8859-1, sorted by byte and by code point.
constexpr Pair kLatin9ByByte[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                  {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
// The same eight pairs turned round for encoding; a change in one table has to be made in the
// other.
constexpr Pair kLatin9ByCodePoint[] = {{0x0152, 0xBC}, {0x0153, 0xBD}, {0x0160, 0xA6},
                                       {0x0161, 0xA8}, {0x0178, 0xBE}, {0x017D, 0xB4},
                                       {0x017E, 0xB8}, {0x20AC, 0xA4}};

// windows-1252 bytes 0x80-0x9F; -1 for the five the code page leaves undefined.
constexpr int32_t kCp1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};

// The 27 defined characters of 0x80-0x9F, sorted by code point.
constexpr Pair kCp1252ByCodePoint[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x017D, 0x8E},
    {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84},
    {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99}};

// Binary search, so the table must be sorted by key in rising order. A miss gives -1, which no
// 16-bit value can equal.
template <size_t N> int32_t lookup(const Pair (&table)[N], uint32_t key) noexcept {
    // Keys are 16 bits wide, so larger values cannot match. Negative code points, converted to
    // unsigned by the encoders, end here too.
    if (key > 0xFFFF) return -1;
    const Pair* end = table + N;
    const Pair* p = std::lower_bound(table, end, key,
                                     [](const Pair& e, uint32_t k) { return e.key < k; });
    return (p != end && p->key == key) ? p->value : -1;
}

// ---- Per-codec byte mapping ----

struct Ascii {
    static int32_t decode(uint8_t b, int32_t replacement) noexcept {
        return b < 0x80 ? b : replacement;
    }
    static uint8_t encode(int32_t cp, int32_t replacement) noexcept {
        // The unsigned comparison sends negative code points to the replacement along with those
        // from 0x80 up.
        return uint32_t(cp) < 0x80 ? uint8_t(cp) : uint8_t(replacement);
    }
};

struct Latin1 {
    static int32_t decode(uint8_t b, int32_t) noexcept { return b; }
    static uint8_t encode(int32_t cp, int32_t replacement) noexcept {
        return uint32_t(cp) <= 0xFF ? uint8_t(cp) : uint8_t(replacement);
    }
};

struct Latin9 {
    static int32_t decode(uint8_t b, int32_t) noexcept {
        // The eight changed bytes lie between 0xA4 and 0xBE, so other bytes skip the search.
        // Inside the range 0xA4 gives U+20AC, while 0xA5 is not listed and stands for itself.
        if (b < 0xA4 || b > 0xBE) return b;
        int32_t v = lookup(kLatin9ByByte, b);
        return v >= 0 ? v : b;
    }
    // U+20AC is found in the table and gives 0xA4. U+00A5 is not, but its byte is unchanged and
    // gives 0xA5. U+00A4 has lost its byte to U+20AC and gives the replacement.
    static uint8_t encode(int32_t cp, int32_t replacement) noexcept {
        uint32_t u = uint32_t(cp);
        if (u < 0xA4) return uint8_t(u);
        int32_t v = lookup(kLatin9ByCodePoint, u);
        if (v >= 0) return uint8_t(v);
        // A byte that ISO-8859-15 gave to another character has no code point of its own.
        if (u <= 0xFF && lookup(kLatin9ByByte, u) < 0) return uint8_t(u);
        return uint8_t(replacement);
    }
};

struct Cp1252 {
    static int32_t decode(uint8_t b, int32_t) noexcept {
        // The five undefined bytes give -1 here and not the cursor's replacement, so callers have
        // to expect a negative result.
        return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b;
    }
    static uint8_t encode(int32_t cp, int32_t replacement) noexcept {
        uint32_t u = uint32_t(cp);
        // Code points 0x80 to 0x9F are kept out of the direct path because those bytes stand for
        // other characters: U+0080 gives the replacement, while U+20AC is found in the table and
        // gives byte 0x80.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uint8_t(u);
        int32_t v = lookup(kCp1252ByCodePoint, u);
        return v >= 0 ? uint8_t(v) : uint8_t(replacement);
    }
};

// ---- Shared operations ----

void singleInit(GyRuntimeContext*, const GyByteBuffer*, GyCodecCursor* cursor) noexcept {
    cursor->position = 0;
    cursor->order = 0;
    cursor->replacement = GY_DEFAULT_REPLACEMENT;
}

template <typename Map>
int32_t singleNext(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    // At the end the cursor does not advance, which is how a caller can tell the end from a real
    // character with the same value.
    if (cursor->position >= buffer->length) {
        cursor->position = buffer->length;
        return GY_REPLACEMENT_CHARACTER;
    }
    return Map::decode(buffer->data[cursor->position++], cursor->replacement);
}

template <typename Map>
int32_t singlePrev(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    if (cursor->position > buffer->length) cursor->position = buffer->length;
    if (cursor->position == 0) return GY_REPLACEMENT_CHARACTER;
    // The cursor steps back before the byte is read, so it rests on the character returned and a
    // following `next` gives that one again.
    return Map::decode(buffer->data[--cursor->position], cursor->replacement);
}

template <typename Map>
bool singleReplace(GyRuntimeContext* ctx, GyByteBuffer* buffer, const GyCodecCursor* start,
                   GyCodecCursor* end, const int32_t* codePoints, uint32_t count) noexcept {
    ReplaceRange range = replaceRange(buffer, start, end);
    // The replacement is taken from the end cursor; the start cursor supplies just its position.
    int32_t replacement = end->replacement;
    // One code point takes one byte, so the count is also the size of the gap. It must be opened
    // before writing, as the buffer may have to grow.
    uint8_t* out = openGap(ctx, buffer, range, count, 1);
    if (!out) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = Map::encode(codePoints[i], replacement);
    // The end cursor is left just after the new text: replacing bytes 2 to 5 with one character
    // puts it at 3.
    end->position = range.start + count;
    return true;
}

// Answers how many characters were really skipped: at position 7 of 10, a request for 5 moves 3. A
// cursor already past the end stays put and gives 0.
uint32_t singleSkip(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor,
                    uint32_t count) noexcept {
    uint32_t left = cursor->position < buffer->length ? buffer->length - cursor->position : 0;
    uint32_t n = count < left ? count : left;
    cursor->position += n;
    return n;
}

uint32_t singleUnitSize(GyRuntimeContext*) noexcept { return 1; }

const void* singleTerminate(GyRuntimeContext* ctx, GyByteBuffer* buffer) noexcept {
    return terminateBuffer(ctx, buffer, 1);
}

template <typename Map>
bool singleReadChar(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state,
                    int32_t* codePoint) noexcept {
    uint8_t b;
    // Pushed-back bytes are used before the stream is read. On failure the caller's code point is
    // not written.
    if (!nextStreamByte(ctx, in, state, &b)) return false;
    *codePoint = Map::decode(b, state->replacement);
    return true;
}

template <typename Map>
bool singleWriteChar(GyRuntimeContext* ctx, GyOutputStream* out, GyCodecStreamState* state,
                     int32_t codePoint) noexcept {
    uint8_t b = Map::encode(codePoint, state->replacement);
    return streamWriteBytes(ctx, out, &b, 1);
}

// Builds a codec record at compile time. Operations that depend on the byte mapping are
// instantiated for each Map; skip, unitSize, terminate and init are shared by all four codecs.
template <typename Map> constexpr GyCharsetCodec singleCodec(uint32_t id, const char* name) {
    return GyCharsetCodec{
        .id = id,
        .name = name,
        .init = singleInit,
        .next = singleNext<Map>,
        .prev = singlePrev<Map>,
        .replace = singleReplace<Map>,
        .skip = singleSkip,
        .unitSize = singleUnitSize,
        .terminate = singleTerminate,
        .readChar = singleReadChar<Map>,
        .writeChar = singleWriteChar<Map>,
    };
}

} // namespace

uint32_t latin1DecodeBatch(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                           uint32_t max) noexcept {
    uint32_t p = cursor->position;
    uint32_t n = p < buffer->length ? buffer->length - p : 0;
    if (n > max) n = max;
    const uint8_t* d = buffer->data + p;
    // An ISO-8859-1 byte equals its code point, so decoding is a plain widening copy with no
    // replacement involved.
    for (uint32_t i = 0; i < n; ++i) out[i] = d[i];
    cursor->position = p + n;
    return n;
}

const GyCharsetCodec kUsAsciiCodec = singleCodec<Ascii>(GY_CODEC_UsAscii, "US-ASCII");
const GyCharsetCodec kIso8859_1Codec = singleCodec<Latin1>(GY_CODEC_Iso8859_1, "ISO-8859-1");
const GyCharsetCodec kIso8859_15Codec = singleCodec<Latin9>(GY_CODEC_Iso8859_15, "ISO-8859-15");
const GyCharsetCodec kWindows1252Codec =
    singleCodec<Cp1252>(GY_CODEC_Windows1252, "windows-1252");

} // namespace gy
