#include "engine/ink/input.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/shared_object.h"

namespace gy {

namespace {

constexpr double kQuantumFloor = 1.1920928955078125e-07; // 2^-23: below it the quantum freezes
constexpr double kMaxScale = 100000.0;
constexpr double kMaxExtent = 16000.0;

bool usableMagnitude(double v) noexcept { return std::isfinite(v) && v > 0; }

void updateQuantum(double* quantum, double magnitude) noexcept {
    if (*quantum == 0) *quantum = magnitude;
    else if (*quantum > kQuantumFloor) *quantum = quantumGcd(*quantum, magnitude);
}

// NaN is ignored outright; an infinity counts for the first value and the box but never for
// the quantum, so the quantum stays a finite step of the finite coordinates.
void accumulateAxis(double v, double* first, double* min, double* max, double* quantum) noexcept {
    if (std::isnan(v)) return;
    if (*first == DBL_MAX) *first = v;
    if (v != 0 && std::isfinite(v)) updateQuantum(quantum, std::fabs(v));
    if (!(v > *min)) *min = v;
    if (v > *max) *max = v;
}

bool hasAxis(double min, double max) noexcept { return max > -DBL_MAX && min < DBL_MAX; }

GyType* inputType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_Input); }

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

const GyObjectVtable kInputVtable{.destroy = inputDestroy, .getType = inputType};
const GyClassLifecycle kInputLifecycle{.init = inputInit, .copyInit = nullptr, .initWithArgs = nullptr};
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
    accumulateAxis(x, &g->firstX, &g->minX, &g->maxX, &g->quantum);
    accumulateAxis(y, &g->firstY, &g->minY, &g->maxY, &g->quantum);
}

void accumulateY(GyInputGeometry* g, double y) noexcept {
    accumulateAxis(y, &g->firstY, &g->minY, &g->maxY, &g->quantum);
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

void inputDestroy(GyRuntimeContext* ctx, void* object) noexcept { sharedObjectDestroy(ctx, object); }

void inputUpdateTransform(GyRuntimeContext*, void* input, bool useQuantum, bool normalize) noexcept {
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
