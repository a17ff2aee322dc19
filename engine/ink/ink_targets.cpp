/*
 * Passes an ink input's resolution to a target through a type-erased table, and checks the
 * arguments of stroke and write calls. sendResolution picks the table's real type from tableId, so
 * the id and the table pointer must match. A check that fails here sets the error in ctx and
 * returns false.
 */
#include "engine/ink/ink_targets.h"

#include "engine/ink/coordinates.h"
#include "runtime/core/context.h"

namespace gy {

namespace {

template <typename Table>
bool sendFloat(GyRuntimeContext* ctx, void* target, const void* table, double value) noexcept {
    const auto* t = static_cast<const Table*>(table);
    return !t->setResolution || t->setResolution(ctx, target, narrow<float>(value));
}
template <typename Table, typename U>
bool sendRounded(GyRuntimeContext* ctx, void* target, const void* table, double value) noexcept {
    const auto* t = static_cast<const Table*>(table);
    return !t->setResolution || t->setResolution(ctx, target, narrow<U>(value + 0.5));
}

} // namespace

bool sendResolution(GyRuntimeContext* ctx, void* target, int32_t tableId, const void* table,
                    double value) noexcept {
    switch (tableId) {
    case GY_TYPE_FloatInkApi: return sendFloat<GyFloatInkTable>(ctx, target, table, value);
    case GY_TYPE_IntInkApi: return sendRounded<GyIntInkTable, int32_t>(ctx, target, table, value);
    case GY_TYPE_ShortInkApi:
        return sendRounded<GyShortInkTable, int16_t>(ctx, target, table, value);
    case GY_TYPE_FloatStructuredInputApi:
        return sendFloat<GyFloatStructuredInputTable>(ctx, target, table, value);
    case GY_TYPE_IntStructuredInputApi:
        return sendRounded<GyIntStructuredInputTable, int32_t>(ctx, target, table, value);
    case GY_TYPE_ShortStructuredInputApi:
        return sendRounded<GyShortStructuredInputTable, int16_t>(ctx, target, table, value);
    default: setError(ctx, GY_ERROR_InvalidObjectType); return false;
    }
}

namespace {

// A run of count values, stride bytes apart from p (below p for a negative stride).
bool readableRun(GyRuntimeContext* ctx, const void* p, int32_t stride, uint32_t count,
                 size_t width) noexcept {
    if (!p) return false;
    // Widening before the negation matters for INT32_MIN, whose negative does not fit in 32 bits.
    uint64_t step = stride < 0 ? uint64_t(-int64_t(stride)) : uint64_t(stride);
    uint64_t reach = uint64_t(count - 1) * step; // at most 2^63: no wrap
    auto low = reinterpret_cast<uintptr_t>(p);
    // A negative stride makes p the highest value: count 3, stride -4 and width 4 test 12 bytes
    // from p - 8.
    if (stride < 0) low -= uintptr_t(reach);
    return isReadable(ctx, reinterpret_cast<const void*>(low), size_t(reach + width));
}

} // namespace

bool checkStrokeArguments(GyRuntimeContext* ctx, const void* xs, int32_t xStride, const void* ys,
                          int32_t yStride, uint32_t count, size_t width) noexcept {
    // A count of 0 must be turned away first, since readableRun computes count - 1, which would
    // wrap to 4294967295.
    if (count == 0 || xStride == 0 || yStride == 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!readableRun(ctx, xs, xStride, count, width) ||
        !readableRun(ctx, ys, yStride, count, width)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return true;
}

// Compares addresses only, so two separate objects with equal contents pass.
bool checkDistinctTarget(GyRuntimeContext* ctx, const void* source, const void* target) noexcept {
    if (source != target) return true;
    setError(ctx, GY_ERROR_InvalidArgument);
    return false;
}

} // namespace gy
