// UTF-8 primitives shared by the UTF-8 codecs and the transcoders: the lead and continuation
// bytes, the shortest-form check, what the encoder writes for a code point, and the encoder.
#pragma once

#include <cstdint>

#include "runtime/charset/codec.h"
#include "runtime/charset/surrogates.h"

namespace gy::utf8 {

inline constexpr int32_t kMark = 0xFEFF;
inline constexpr uint8_t kMarkBytes[3] = {0xEF, 0xBB, 0xBF};
inline constexpr uint32_t kMinimum[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

inline bool isContinuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// Continuation bytes announced by a lead byte (0xC0 and above).
inline uint32_t continuationsOf(uint8_t lead) noexcept {
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// A decoded value of a complete sequence with `n` continuations, checked.
inline int32_t checkedValue(uint32_t value, uint32_t n) noexcept {
    if (value < kMinimum[n] || value > 0x10FFFF || isSurrogate(value))
        return GY_REPLACEMENT_CHARACTER;
    return int32_t(value);
}

// What the encoder writes for cp: surrogates, U+FFFE, U+FFFF and non-characters of any kind
// become the replacement (or the default replacement when that is not encodable either).
inline bool utf8Encodable(int32_t cp) noexcept {
    return isScalarValue(cp) && cp != 0xFFFE && cp != 0xFFFF;
}
inline int32_t utf8Mapped(int32_t cp, int32_t replacement) noexcept {
    if (utf8Encodable(cp)) return cp;
    return utf8Encodable(replacement) ? replacement : GY_DEFAULT_REPLACEMENT;
}

inline uint32_t encodedLength(uint32_t cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

inline uint8_t* encode(uint32_t cp, uint8_t* out) noexcept {
    if (cp < 0x80) {
        *out++ = uint8_t(cp);
    } else if (cp < 0x800) {
        *out++ = uint8_t(0xC0 | (cp >> 6));
        *out++ = uint8_t(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = uint8_t(0xE0 | (cp >> 12));
        *out++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (cp & 0x3F));
    } else {
        *out++ = uint8_t(0xF0 | (cp >> 18));
        *out++ = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        *out++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (cp & 0x3F));
    }
    return out;
}

// Decodes a sequence that starts with a byte of 0x80 or more at p.
inline int32_t decodeSlow(const uint8_t* d, uint32_t length, uint32_t p, uint32_t* next) noexcept {
    uint8_t lead = d[p];
    if (lead < 0xC0) { // a continuation byte alone
        *next = p + 1;
        return GY_REPLACEMENT_CHARACTER;
    }
    uint32_t n = continuationsOf(lead);
    uint32_t value = lead & (0x3Fu >> n);
    for (uint32_t i = 1; i <= n; ++i) {
        if (p + i >= length) { // truncated by the end of the text
            *next = length;
            return GY_REPLACEMENT_CHARACTER;
        }
        uint8_t c = d[p + i];
        if (!isContinuation(c)) { // truncated: the byte starts the next character
            *next = p + i;
            return GY_REPLACEMENT_CHARACTER;
        }
        value = (value << 6) | (c & 0x3F);
    }
    *next = p + n + 1;
    return checkedValue(value, n);
}

} // namespace gy::utf8
