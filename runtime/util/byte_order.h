// Byte order of stored and encoded values: byte swaps, loads and stores of little- and big-endian
// integers at any address (no alignment needed), and the reversal of each item of an array.
#pragma once

#include <cstdint>
#include <cstring>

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

// Reverses the bytes of each of `count` items of `itemSize` bytes at `items`, in place (items of
// 0 or 1 byte stay as they are).
inline void reverseItemBytes(void* items, uint32_t itemSize, uint64_t count) noexcept {
    auto* p = static_cast<unsigned char*>(items);
    switch (itemSize) {
    case 2:
        for (uint64_t i = 0; i < count; ++i, p += 2) storeLE16(p, loadBE16(p));
        return;
    case 4:
        for (uint64_t i = 0; i < count; ++i, p += 4) storeLE32(p, loadBE32(p));
        return;
    case 8:
        for (uint64_t i = 0; i < count; ++i, p += 8) storeLE64(p, loadBE64(p));
        return;
    default:
        for (uint64_t i = 0; itemSize > 1 && i < count; ++i, p += itemSize)
            for (uint32_t lo = 0, hi = itemSize - 1; lo < hi; ++lo, --hi) {
                unsigned char t = p[lo];
                p[lo] = p[hi];
                p[hi] = t;
            }
    }
}

} // namespace gy
