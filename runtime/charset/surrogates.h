// UTF-16 surrogate halves: the one place where a supplementary code point is split into a pair
// and where two halves are paired back into one. Every codec and transcoder goes through it.
#pragma once

#include <cstdint>

#include "glyphora/gy_codecs.h"

namespace gy {

// The masks keep the high bits, so a code point above U+FFFF is never taken for a half.
constexpr bool isSurrogate(uint32_t u) noexcept { return (u & 0xFFFFF800u) == 0xD800; }
constexpr bool isHighSurrogate(uint32_t u) noexcept { return (u & 0xFFFFFC00u) == 0xD800; }
constexpr bool isLowSurrogate(uint32_t u) noexcept { return (u & 0xFFFFFC00u) == 0xDC00; }

// The halves of a code point from U+10000 to U+10FFFF.
constexpr uint32_t highSurrogateOf(uint32_t cp) noexcept { return 0xD800 | ((cp - 0x10000) >> 10); }
constexpr uint32_t lowSurrogateOf(uint32_t cp) noexcept {
    return 0xDC00 | ((cp - 0x10000) & 0x3FF);
}

constexpr int32_t combineSurrogates(uint32_t high, uint32_t low) noexcept {
    return int32_t((((high & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000);
}

// The code point that the UTF-16 unit `unit` starts: the unit itself when it is no half; the
// pair it makes as a high half with a low half that follows (*paired set: the caller consumes
// that unit too); else U+FFFD, so a lone half never joins another one into a character neither
// text held. `following(&next)` gives the next unit, or false when there is none; it is asked
// only after a high half.
template <typename Following>
int32_t pairForward(uint32_t unit, Following following, bool* paired) noexcept {
    *paired = false;
    if (!isSurrogate(unit)) return int32_t(unit);
    uint32_t low;
    if (isHighSurrogate(unit) && following(&low) && isLowSurrogate(low)) {
        *paired = true;
        return combineSurrogates(unit, low);
    }
    return GY_REPLACEMENT_CHARACTER;
}

// The same backwards: the code point that `unit` ends, a low half pairing with the high half
// that `preceding(&previous)` gives (asked only after a low half).
template <typename Preceding>
int32_t pairBackward(uint32_t unit, Preceding preceding, bool* paired) noexcept {
    *paired = false;
    if (!isSurrogate(unit)) return int32_t(unit);
    uint32_t high;
    if (isLowSurrogate(unit) && preceding(&high) && isHighSurrogate(high)) {
        *paired = true;
        return combineSurrogates(high, unit);
    }
    return GY_REPLACEMENT_CHARACTER;
}

} // namespace gy
