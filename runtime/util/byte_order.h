// Byte order of stored and encoded values: byte swaps, loads and stores of little- and big-endian
// integers at any address (no alignment needed), and the reversal of each item of an array.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gy {

inline constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr uint16_t byteSwap16(uint16_t v) noexcept { return __builtin_bswap16(v); }
constexpr uint32_t byteSwap32(uint32_t v) noexcept { return __builtin_bswap32(v); }
constexpr uint64_t byteSwap64(uint64_t v) noexcept { return __builtin_bswap64(v); }

namespace detail {
template <typename T> constexpr T byteSwap(T v) noexcept {
    if constexpr (sizeof(T) == 2) return byteSwap16(v);
    else if constexpr (sizeof(T) == 4) return byteSwap32(v);
    else return byteSwap64(v);
}
template <typename T, bool Little> inline T load(const void* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return Little == kHostIsLittleEndian ? v : byteSwap(v);
}
template <typename T, bool Little> inline void store(void* p, T v) noexcept {
    if (Little != kHostIsLittleEndian) v = byteSwap(v);
    std::memcpy(p, &v, sizeof v);
}
} // namespace detail

inline uint16_t loadLE16(const void* p) noexcept { return detail::load<uint16_t, true>(p); }
inline uint32_t loadLE32(const void* p) noexcept { return detail::load<uint32_t, true>(p); }
inline uint64_t loadLE64(const void* p) noexcept { return detail::load<uint64_t, true>(p); }
inline uint16_t loadBE16(const void* p) noexcept { return detail::load<uint16_t, false>(p); }
inline uint32_t loadBE32(const void* p) noexcept { return detail::load<uint32_t, false>(p); }
inline uint64_t loadBE64(const void* p) noexcept { return detail::load<uint64_t, false>(p); }

inline void storeLE16(void* p, uint16_t v) noexcept { detail::store<uint16_t, true>(p, v); }
inline void storeLE32(void* p, uint32_t v) noexcept { detail::store<uint32_t, true>(p, v); }
inline void storeLE64(void* p, uint64_t v) noexcept { detail::store<uint64_t, true>(p, v); }
inline void storeBE16(void* p, uint16_t v) noexcept { detail::store<uint16_t, false>(p, v); }
inline void storeBE32(void* p, uint32_t v) noexcept { detail::store<uint32_t, false>(p, v); }
inline void storeBE64(void* p, uint64_t v) noexcept { detail::store<uint64_t, false>(p, v); }

namespace detail {
#if defined(__SSE2__)
// Byte reversal of 16 bytes of 2-, 4- or 8-byte items: swap the bytes of each 16-bit word, then
// (for wider items) the words within each item.
template <uint32_t Size> inline __m128i reversed16(__m128i v) noexcept {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    if constexpr (Size == 4)
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    else if constexpr (Size == 8)
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    return v;
}
#endif
template <typename T>
inline void copyReversed(unsigned char* to, const unsigned char* from, uint64_t count) noexcept {
    uint64_t i = 0;
#if defined(__SSE2__)
    constexpr uint64_t kPerBlock = 64 / sizeof(T);
    for (; i + kPerBlock <= count; i += kPerBlock) {
        const auto* in = reinterpret_cast<const __m128i*>(from + i * sizeof(T));
        auto* out = reinterpret_cast<__m128i*>(to + i * sizeof(T));
        __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        _mm_storeu_si128(out, reversed16<sizeof(T)>(a));
        _mm_storeu_si128(out + 1, reversed16<sizeof(T)>(b));
        _mm_storeu_si128(out + 2, reversed16<sizeof(T)>(c));
        _mm_storeu_si128(out + 3, reversed16<sizeof(T)>(d));
    }
#endif
    for (; i < count; ++i) store<T, true>(to + i * sizeof(T), load<T, false>(from + i * sizeof(T)));
}
} // namespace detail

// Copies `count` items of `itemSize` bytes from `from` to `to`, reversing the bytes of each (items
// of 0 or 1 byte are copied as they are). `to` may be `from` itself, for a reversal in place, but
// may not otherwise overlap it.
inline void copyReversingItemBytes(void* to, const void* from, uint32_t itemSize,
                                   uint64_t count) noexcept {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    switch (itemSize) {
    case 2:
        detail::copyReversed<uint16_t>(out, in, count);
        return;
    case 4:
        detail::copyReversed<uint32_t>(out, in, count);
        return;
    case 8:
        detail::copyReversed<uint64_t>(out, in, count);
        return;
    default:
        if (itemSize <= 1) {
            if (out != in && count > 0) std::memcpy(out, in, static_cast<size_t>(count * itemSize));
            return;
        }
        for (uint64_t i = 0; i < count; ++i, out += itemSize, in += itemSize)
            for (uint32_t lo = 0, hi = itemSize - 1; lo <= hi && hi > 0; ++lo, --hi) {
                unsigned char a = in[lo], b = in[hi];
                out[lo] = b;
                out[hi] = a;
            }
    }
}

// Reverses the bytes of each of `count` items of `itemSize` bytes at `items`, in place (items of
// 0 or 1 byte stay as they are).
inline void reverseItemBytes(void* items, uint32_t itemSize, uint64_t count) noexcept {
    copyReversingItemBytes(items, items, itemSize, count);
}

} // namespace gy
