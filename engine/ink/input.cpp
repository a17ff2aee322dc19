#include "engine/ink/input.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "engine/ink/coordinates.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/shared_object.h"

namespace gy {

namespace {

constexpr double kQuantumFloor = 1.1920928955078125e-07; // 2^-23: below it the quantum freezes
constexpr double kMaxScale = 100000.0;
constexpr double kMaxExtent = 16000.0;

bool usableMagnitude(double v) noexcept { return std::isfinite(v) && v > 0; }

// Whether a positive finite magnitude is a whole multiple of q, a normal power of two, from the
// bits alone. The answer is that of fmod(magnitude, q) == 0, which it spares on the common path:
// ink on a digitiser grid settles on a power-of-two quantum after a few points.
inline bool isMultipleOfPowerOfTwo(double magnitude, double q) noexcept {
    uint64_t m, b;
    std::memcpy(&m, &magnitude, 8);
    std::memcpy(&b, &q, 8);
    int64_t exponentM = int64_t(m >> 52), exponentQ = int64_t(b >> 52);
    if (exponentM == 0) return false;      // subnormal: below any normal power of two
    int64_t shift = exponentM - exponentQ; // magnitude = 1.f * 2^shift quanta
    if (shift < 0) return false;
    if (shift >= 52) return true;
    uint64_t fraction = m & ((uint64_t(1) << 52) - 1);
    return (fraction & ((uint64_t(1) << (52 - shift)) - 1)) == 0;
}

bool isNormalPowerOfTwo(double q) noexcept {
    uint64_t b;
    std::memcpy(&b, &q, 8);
    uint64_t exponent = (b >> 52) & 0x7FF;
    return (b & ((uint64_t(1) << 52) - 1)) == 0 && exponent != 0 && exponent != 0x7FF && !(b >> 63);
}

// The quantum as values arrive, with whether it is a power of two kept beside it.
struct QuantumState {
    double quantum;
    bool powerOfTwo;

    void add(double magnitude) noexcept {
        // gcd(q, v) is q exactly when q divides v; a frozen power of two stays as it is too.
        if (powerOfTwo && isMultipleOfPowerOfTwo(magnitude, quantum)) return;
        update(magnitude);
    }
    [[gnu::noinline]] void update(double magnitude) noexcept {
        if (quantum == 0) quantum = magnitude;
        else if (quantum > kQuantumFloor) quantum = quantumGcd(quantum, magnitude);
        else return; // frozen
        powerOfTwo = isNormalPowerOfTwo(quantum);
    }
};

// One axis, value by value. NaN is ignored outright; an infinity counts for the first value and the
// box but never for the quantum, so the quantum stays a finite step of the finite coordinates.
struct AxisState {
    double first, min, max;
    void add(double v, QuantumState* q) noexcept {
        if (std::isnan(v)) return;
        if (first == DBL_MAX) first = v;
        if (v != 0 && std::isfinite(v)) q->add(std::fabs(v));
        min = v > min ? min : v; // min takes v unless v is greater
        max = v > max ? v : max;
    }
};

QuantumState quantumOf(const GyInputGeometry* g) noexcept {
    return {g->quantum, isNormalPowerOfTwo(g->quantum)};
}
AxisState xAxis(const GyInputGeometry* g) noexcept { return {g->firstX, g->minX, g->maxX}; }
AxisState yAxis(const GyInputGeometry* g) noexcept { return {g->firstY, g->minY, g->maxY}; }
void storeX(GyInputGeometry* g, const AxisState& a) noexcept {
    g->firstX = a.first;
    g->minX = a.min;
    g->maxX = a.max;
}
void storeY(GyInputGeometry* g, const AxisState& a) noexcept {
    g->firstY = a.first;
    g->minY = a.min;
    g->maxY = a.max;
}

bool hasAxis(double min, double max) noexcept { return max > -DBL_MAX && min < DBL_MAX; }

// Input declares InputApi for its subclasses. The table it answers with is never the one a
// concrete input uses; called anyway, it refuses instead of faulting.
bool declaredClear(GyRuntimeContext* ctx, void*, bool) noexcept {
    setError(ctx, GY_ERROR_NotImplemented);
    return false;
}
const GyInputTable kDeclaredInputTable{.clear = declaredClear};

const void* inputQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_InputApi ? &kDeclaredInputTable : nullptr;
}

const GyObjectVtable kInputVtable{.destroy = inputDestroy, .getType = typeOf<GY_TYPE_Input>};
const GyClassLifecycle kInputLifecycle{
    .init = inputInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kInputInfo{
    .instanceSize = instanceSize<InputObject>,
    .vtable = &kInputVtable,
    .lifecycle = &kInputLifecycle,
    .queryInterface = {.plain = inputQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

GyInputGeometry initialGeometry() noexcept {
    return GyInputGeometry{.firstX = DBL_MAX,
                           .firstY = DBL_MAX,
                           .minX = DBL_MAX,
                           .minY = DBL_MAX,
                           .maxX = -DBL_MAX,
                           .maxY = -DBL_MAX,
                           .resolution = 0,
                           .quantum = 0,
                           .scale = 1,
                           .offsetX = 0,
                           .offsetY = 0};
}

void accumulatePoint(GyInputGeometry* g, double x, double y) noexcept {
    QuantumState q = quantumOf(g);
    AxisState ax = xAxis(g), ay = yAxis(g);
    ax.add(x, &q);
    ay.add(y, &q);
    storeX(g, ax);
    storeY(g, ay);
    g->quantum = q.quantum;
}

// 1 when the value would change a power-of-two quantum (1 / inverse): it is a finite non-zero
// number and not a whole multiple of it. Exact without fmod: scaling by a power of two is exact
// except where the result overflows (a multiple anyway) or drops below 1 (no multiple), and
// (s + 2^52) - 2^52 == s holds for 1 <= s < 2^52 exactly when s is whole.
template <typename T> int breaksPowerOfTwoQuantum(T value, double inverse) noexcept {
    double v = std::fabs(widen(value));
    double s = v * inverse;
    bool ignored = !(v != 0) | !(v <= DBL_MAX);
    bool whole = (s >= 0x1p52) | ((s + 0x1p52) - 0x1p52 == s);
    return !(ignored | ((s >= 1) & whole));
}
// The same for a float value in float arithmetic (four to a vector instead of two), with
// 2^23 for 2^52; exact for the same reasons while the inverse is a float.
inline int breaksPowerOfTwoQuantumF(float value, float inverse) noexcept {
    float v = std::fabs(value);
    float s = v * inverse;
    bool ignored = !(v != 0) | !(v <= FLT_MAX);
    bool whole = (s >= 0x1p23f) | ((s + 0x1p23f) - 0x1p23f == s);
    return !(ignored | ((s >= 1) & whole));
}

// Whether none of count values changes a power-of-two quantum; one pass without branches.
template <typename T>
bool keepsPowerOfTwoQuantum(const T* values, size_t count, double inverse) noexcept {
    constexpr size_t kBlock = 8; // a fixed inner trip count the vectoriser takes at -O2
    int broken = 0;
    size_t i = 0;
    if constexpr (std::is_same_v<T, float>) {
        if (inverse >= 0x1p-149 && inverse <= 0x1p127) {
            auto f = static_cast<float>(inverse); // exact: a power of two in float range
            for (; i + kBlock <= count; i += kBlock) {
                int block = 0;
                for (size_t j = 0; j < kBlock; ++j)
                    block |= breaksPowerOfTwoQuantumF(values[i + j], f);
                broken |= block;
            }
            for (; i < count; ++i) broken |= breaksPowerOfTwoQuantumF(values[i], f);
            return !broken;
        }
    }
    for (; i + kBlock <= count; i += kBlock) {
        int block = 0;
        for (size_t j = 0; j < kBlock; ++j)
            block |= breaksPowerOfTwoQuantum(values[i + j], inverse);
        broken |= block;
    }
    for (; i < count; ++i) broken |= breaksPowerOfTwoQuantum(values[i], inverse);
    return !broken;
}

// The box of both axes of n interleaved points, with AxisState's comparisons.
template <typename T> void extendBox(const T* points, uint32_t n, GyInputGeometry* g) noexcept {
    double loX = g->minX, hiX = g->maxX, loY = g->minY, hiY = g->maxY;
    for (uint32_t i = 0; i < n; ++i) {
        double x = widen(points[2 * size_t(i)]), y = widen(points[2 * size_t(i) + 1]);
        loX = ((x > loX) | (x != x)) ? loX : x;
        hiX = x > hiX ? x : hiX;
        loY = ((y > loY) | (y != y)) ? loY : y;
        hiY = y > hiY ? y : hiY;
    }
    g->minX = loX;
    g->maxX = hiX;
    g->minY = loY;
    g->maxY = hiY;
}

template <typename T>
void accumulateStroke(GyInputGeometry* g, const T* points, uint32_t n) noexcept {
    // Each part of the geometry depends only on the values in order, so each is its own pass.
    for (uint32_t i = 0; i < n && (g->firstX == DBL_MAX || g->firstY == DBL_MAX); ++i) {
        double x = widen(points[2 * size_t(i)]), y = widen(points[2 * size_t(i) + 1]);
        if (g->firstX == DBL_MAX && !std::isnan(x)) g->firstX = x;
        if (g->firstY == DBL_MAX && !std::isnan(y)) g->firstY = y;
    }
    extendBox(points, n, g);
    QuantumState q = quantumOf(g);
    bool frozen = q.quantum != 0 && !(q.quantum > kQuantumFloor);
    if (frozen || (q.powerOfTwo && keepsPowerOfTwoQuantum(points, 2 * size_t(n), 1 / q.quantum)))
        return;
    for (size_t i = 0; i < 2 * size_t(n); ++i) {
        double v = widen(points[i]);
        if (v != 0 && std::isfinite(v)) q.add(std::fabs(v));
    }
    g->quantum = q.quantum;
}
template void accumulateStroke<float>(GyInputGeometry*, const float*, uint32_t) noexcept;
template void accumulateStroke<int32_t>(GyInputGeometry*, const int32_t*, uint32_t) noexcept;
template void accumulateStroke<int16_t>(GyInputGeometry*, const int16_t*, uint32_t) noexcept;

void accumulateY(GyInputGeometry* g, double y) noexcept {
    QuantumState q = quantumOf(g);
    AxisState ay = yAxis(g);
    ay.add(y, &q);
    storeY(g, ay);
    g->quantum = q.quantum;
}

double quantumGcd(double a, double b) noexcept {
    if (!usableMagnitude(a)) return usableMagnitude(b) ? b : a;
    if (!usableMagnitude(b)) return a;
    double small = a, large = b;
    if (a > b) {
        small = b;
        large = a;
    }
    // Finite positive operands: every remainder is exact and smaller than the divisor, so the
    // loop ends; the test is written so that a NaN would end it too.
    double result = small;
    for (;;) {
        result = small;
        double r = std::fmod(large, small);
        large = small;
        small = r;
        if (!(r != 0)) break;
    }
    return result;
}

void computeTransform(GyInputGeometry* g, bool useQuantum, bool normalize) noexcept {
    if (!normalize) {
        g->scale = 1;
        bool firstSet = g->firstX < DBL_MAX && g->firstY < DBL_MAX;
        g->offsetX = firstSet ? -g->firstX : 0;
        g->offsetY = firstSet ? -g->firstY : 0;
        return;
    }
    // Only a quantum this input could have built (finite, positive) scales; a loaded one that
    // is not counts as none.
    double scale = useQuantum && usableMagnitude(g->quantum) ? 1 / g->quantum : 1;
    if (scale > kMaxScale) scale = kMaxScale;
    if (useQuantum && hasAxis(g->minX, g->maxX) && hasAxis(g->minY, g->maxY)) {
        for (double extent : {g->maxX - g->minX, g->maxY - g->minY}) {
            if (!(extent > 0)) continue;
            double s = kMaxExtent / extent;
            if (s > kMaxScale) s = kMaxScale;
            if (s < scale) scale = s;
        }
        g->scale = scale;
        g->offsetX = 0 - g->minX * scale;
        g->offsetY = 0 - g->minY * scale;
        return;
    }
    g->scale = scale;
    g->offsetX = 0;
    g->offsetY = 0;
}

void resetInputContent(InputObject* input) noexcept {
    double resolution = input->geometry.resolution;
    input->geometry = initialGeometry();
    input->geometry.resolution = resolution;
    ++input->changeCount;
}

bool inputInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!sharedObjectInit(ctx, object)) return false;
    auto* input = static_cast<InputObject*>(object);
    input->changeCount = 0;
    input->geometry = initialGeometry();
    return true;
}

void inputDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    sharedObjectDestroy(ctx, object);
}

void inputUpdateTransform(GyRuntimeContext*, void* input, bool useQuantum,
                          bool normalize) noexcept {
    computeTransform(&static_cast<InputObject*>(input)->geometry, useQuantum, normalize);
}

static_assert(sizeof(GyInputGeometry) == 88 && sizeof(GyInputCursor) == 6);
static_assert(sizeof(void*) != 8 || sizeof(GyWeightedCharacter) == 16);
static_assert(sizeof(void*) != 8 || sizeof(InputObject) == 112);

const GyTypeDescriptorLong kInputDescriptor = abstractClass({
    .id = GY_TYPE_Input,
    .base = GY_TYPE_SharedObject,
    .version = GY_VERSION(1, 0, 0),
    .info = &kInputInfo,
});

} // namespace gy
