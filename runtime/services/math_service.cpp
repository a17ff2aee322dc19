#include "runtime/services/math_service.h"

#include <array>
#include <cmath>

#include "runtime/core/type_descriptor.h"
#include "runtime/services/math_tables.h"

namespace gy {

namespace {

namespace t = math_tables;

constexpr uint32_t kSqrtTableSize = 16384;

// round(sqrt(i)) in integers: r = floor(sqrt(i)) rounds up exactly when i > r^2 + r, since
// (r + 1/2)^2 = r^2 + r + 1/4 and i is whole.
constexpr std::array<uint8_t, kSqrtTableSize> makeSqrtTable() {
    std::array<uint8_t, kSqrtTableSize> table{};
    uint32_t r = 0;
    for (uint32_t i = 0; i < kSqrtTableSize; ++i) {
        while ((r + 1) * (r + 1) <= i) ++r;
        table[i] = static_cast<uint8_t>(i > r * r + r ? r + 1 : r);
    }
    return table;
}
constexpr std::array<uint8_t, kSqrtTableSize> kSqrt = makeSqrtTable();
static_assert(kSqrt[16383] == 128 && kSqrt[4095] == 64 && kSqrt[2] == 1 && kSqrt[3] == 2);

// Callers pass shifts in 0..31; anything else is clamped so that no shift is undefined. For the
// non-negative values shifted here a shift of 31 already gives 0, as any larger one would.
constexpr uint32_t clampShift(int32_t shift) noexcept {
    return shift < 0 ? 0u : shift > 31 ? 31u : static_cast<uint32_t>(shift);
}
// |x| without overflow at INT32_MIN.
constexpr uint32_t magnitude(int32_t x) noexcept {
    return x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
}

double mathExp(GyRuntimeContext*, double x) noexcept { return std::exp(x); }
double mathLog(GyRuntimeContext*, double x) noexcept { return std::log(x); }
double mathSqrt(GyRuntimeContext*, double x) noexcept { return std::sqrt(x); }
double mathHypot(GyRuntimeContext*, double x, double y) noexcept { return std::hypot(x, y); }
double mathFabs(GyRuntimeContext*, double x) noexcept { return std::fabs(x); }
double mathPow(GyRuntimeContext*, double x, double y) noexcept { return std::pow(x, y); }
double mathFmod(GyRuntimeContext*, double x, double y) noexcept { return std::fmod(x, y); }
double mathAtan2(GyRuntimeContext*, double y, double x) noexcept { return std::atan2(y, x); }
double mathCos(GyRuntimeContext*, double x) noexcept { return std::cos(x); }
double mathTan(GyRuntimeContext*, double x) noexcept { return std::tan(x); }

int32_t fixedExp(GyRuntimeContext*, int32_t x, int32_t shift, int32_t bias) noexcept {
    // In 64 bits: a sum that would wrap in 32 is simply large, and saturates.
    int64_t sum = static_cast<int64_t>(x) + bias;
    if (sum < 0) return 0;
    uint64_t i = static_cast<uint64_t>(sum) >> clampShift(shift);
    return i < std::size(t::kExp) ? t::kExp[i] : t::kExp[std::size(t::kExp) - 1];
}

int32_t fixedTanh(GyRuntimeContext*, int32_t x, int32_t shift) noexcept {
    uint32_t i = magnitude(x) >> clampShift(shift);
    int32_t v = i < std::size(t::kTanh) ? t::kTanh[i] : GY_FIXED_TANH_MAX;
    return x < 0 ? -v : v;
}

int32_t fixedSigmoid(GyRuntimeContext*, int32_t x, int32_t shift) noexcept {
    uint32_t i = magnitude(x) >> clampShift(shift);
    if (x >= 1) return i < std::size(t::kSigmoid) ? t::kSigmoid[i] : GY_FIXED_ONE;
    return i < std::size(t::kSigmoid) ? GY_FIXED_ONE - t::kSigmoid[i] : 0;
}

int32_t logEntry(int32_t i) noexcept {
    if (i < 0) i = 0;
    if (i > GY_LOG_TABLE_LAST) i = GY_LOG_TABLE_LAST;
    return t::kLog[i];
}
int32_t logTable(GyRuntimeContext*, int32_t i) noexcept { return logEntry(i); }

int32_t fixedLog(GyRuntimeContext*, int32_t x) noexcept {
    int32_t q = x / 16, r = x % 16;
    if (q > 0) return logEntry(r > 8 ? q + 1 : q);
    if (r > 0) return t::kLog[r] - 22713; // 22713 = trunc(8192 ln 16)
    return GY_FIXED_LOG_ZERO;
}

uint32_t isqrtTable(GyRuntimeContext*, uint32_t x) noexcept {
    if (x < kSqrtTableSize) return kSqrt[x];
    uint32_t k = 2;
    while ((x >> (2 * k)) >= kSqrtTableSize) ++k; // ends by k = 10 for any u32
    return static_cast<uint32_t>(kSqrt[x >> (2 * k)]) << k;
}

double fastExp(GyRuntimeContext*, double x) noexcept {
    if (!(x >= -2.0 && x <= 2.0)) return std::exp(x); // also NaN
    double pos = 50.0 * x + 100.0;
    int i = static_cast<int>(pos);
    double f = pos - i;
    // At x = 2 the entry after the last is its copy, so i + 1 stays inside.
    return (1.0 - f) * t::kInterpolation[i] + f * t::kInterpolation[i + 1];
}

} // namespace

uint8_t isqrtTableEntry(uint32_t i) noexcept { return i < kSqrtTableSize ? kSqrt[i] : 0; }

const GyMathServiceApi kMathService{
    .mathExp = mathExp,
    .mathLog = mathLog,
    .mathSqrt = mathSqrt,
    .mathHypot = mathHypot,
    .mathFabs = mathFabs,
    .mathPow = mathPow,
    .mathFmod = mathFmod,
    .mathAtan2 = mathAtan2,
    .fixedExp = fixedExp,
    .fixedTanh = fixedTanh,
    .fixedSigmoid = fixedSigmoid,
    .logTable = logTable,
    .fixedLog = fixedLog,
    .isqrtTable = isqrtTable,
    .mathCos = mathCos,
    .fastExp = fastExp,
    .mathTan = mathTan,
};

const GyTypeDescriptorLong kMathServiceDescriptor = internalInterface(
    {.id = GY_TYPE_MathService, .version = GY_MATH_SERVICE_VERSION, .functions = &kMathService});

} // namespace gy
