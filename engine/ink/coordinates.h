// Coordinate types of ink and the one conversion between them: widen to double (exact from
// every type), transform in double precision, then narrow with a defined result for every
// double. The build has no FMA contraction and no fast-math, so these give the same bits on
// every run.
#pragma once

#include <cstdint>
#include <type_traits>

namespace gy {

template <typename T>
inline constexpr bool kIsInkCoordinate =
    std::is_same_v<T, float> || std::is_same_v<T, int32_t> || std::is_same_v<T, int16_t>;

template <typename T> constexpr double widen(T v) noexcept {
    static_assert(kIsInkCoordinate<T>);
    return static_cast<double>(v);
}

// Truncation toward zero. NaN and values outside the int32 range give INT32_MIN, the answer of
// the processor's own truncating conversion, instead of undefined behaviour.
constexpr int32_t truncateToInt32(double v) noexcept {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// float: round to nearest (even); int32: truncateToInt32; int16: the low 16 bits of that.
template <typename T> constexpr T narrow(double v) noexcept {
    static_assert(kIsInkCoordinate<T>);
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(v);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return truncateToInt32(v);
    } else {
        return static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<uint32_t>(truncateToInt32(v))));
    }
}

// A position of the source sent through the transform: v * scale + offset.
template <typename U, typename T>
inline U transformPosition(T v, double scale, double offset) noexcept {
    return narrow<U>(widen(v) * scale + offset);
}
// A length (box size, pitch, line measure): v * scale.
template <typename U, typename T> inline U transformLength(T v, double scale) noexcept {
    return narrow<U>(widen(v) * scale);
}

// Sums in the coordinate type as the guides compute them: float addition for float, two's
// complement wrap for int32, and for int16 the exact int sum (int16 operands promote).
inline double coordinateSum(float a, float b) noexcept { return static_cast<double>(a + b); }
inline double coordinateSum(int32_t a, int32_t b) noexcept {
    return static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}
inline double coordinateSum(int16_t a, int16_t b) noexcept {
    return static_cast<double>(static_cast<int32_t>(a) + static_cast<int32_t>(b));
}

} // namespace gy
