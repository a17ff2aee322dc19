/*
 * Records a box or ruled lines in a stroke store and widens the input's geometry to cover them.
 * Each line setter overwrites the stored lines through storeLines, then feeds positions to
 * accumulateY; the box setter feeds two corners to accumulatePoint. accumulateY touches the y axis
 * and the quantum only, so line guides leave the x extent as it was.
 */
#include "engine/ink/ink_guides.h"

#include <type_traits>

#include "engine/ink/input.h"
#include "runtime/core/context.h"

namespace gy {

namespace {

// Writes all the line fields each time, so the zeros a shorter setter passes also clear a pitch or
// measures left by an earlier guide.
template <typename T>
void storeLines(StrokeStore<T>* s, uint32_t count, T y, T pitch, T a, T b, T c) noexcept {
    s->hasLines = 1;
    s->lineCount = count;
    s->lineY = y;
    s->linePitch = pitch;
    s->lineA = a;
    s->lineB = b;
    s->lineC = c;
}

// Calls f with the position of each line, at most kMaxAccumulatedGuideLines of them.
template <typename T, typename F> void forEachLine(uint32_t count, T y, T pitch, F f) noexcept {
    uint32_t n = count < kMaxAccumulatedGuideLines ? count : kMaxAccumulatedGuideLines;
    if constexpr (std::is_same_v<T, float>) {
        // Multiplying from the index keeps rounding errors from adding up line after line; i stays
        // below 2^24, so its float form is exact.
        for (uint32_t i = 0; i < n; ++i) f(static_cast<float>(i) * pitch + y);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        uint32_t yi = static_cast<uint32_t>(y);
        for (uint32_t i = 0; i < n; ++i, yi += static_cast<uint32_t>(pitch))
            f(static_cast<int32_t>(yi));
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v =
                i * static_cast<uint32_t>(int32_t(pitch)) + static_cast<uint32_t>(int32_t(y));
            f(static_cast<int16_t>(static_cast<uint16_t>(v)));
        }
    }
}

template <typename T> bool boxSizeAdmitted(BoxGuideRule rule, T width, T height) noexcept {
    if (rule == BoxGuideRule::Positive) return width > 0 && height > 0;
    // Negative sizes pass this rule: x 10 with width -4 spans 6 to 10.
    return width != 0 && height != 0;
}

} // namespace

template <typename T>
bool setBoxGuide(GyRuntimeContext* ctx, StrokeStore<T>* store, GyInputGeometry* g,
                 BoxGuideRule rule, T x, T y, T width, T height) noexcept {
    if (!boxSizeAdmitted(rule, width, height)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    store->hasBox = 1;
    store->boxX = x;
    store->boxY = y;
    store->boxWidth = width;
    store->boxHeight = height;
    // The origin corner goes first because accumulatePoint takes firstX and firstY from the first
    // values an empty geometry receives.
    accumulatePoint(g, widen(x), widen(y));
    accumulatePoint(g, coordinateSum(x, width), coordinateSum(y, height));
    return true;
}

template <typename T> void setLineGuide(StrokeStore<T>* store, GyInputGeometry* g, T y) noexcept {
    storeLines<T>(store, 1, y, 0, 0, 0, 0);
    accumulateY(g, widen(y));
}

template <typename T>
void setLineGuideA(StrokeStore<T>* store, GyInputGeometry* g, T y, T a) noexcept {
    storeLines<T>(store, 1, y, 0, a, 0, 0);
    accumulateY(g, widen(y));
    accumulateY(g, coordinateSum(y, a));
}

template <typename T>
void setLineGuideABC(StrokeStore<T>* store, GyInputGeometry* g, T y, T a, T b, T c) noexcept {
    storeLines<T>(store, 1, y, 0, a, b, c);
    accumulateY(g, coordinateSum(y, b));
    accumulateY(g, coordinateSum(y, c));
}

template <typename T>
void setLineGuides(StrokeStore<T>* store, GyInputGeometry* g, uint32_t count, T y,
                   T pitch) noexcept {
    // A count of 0 still sets hasLines but adds nothing to the geometry.
    storeLines<T>(store, count, y, pitch, 0, 0, 0);
    forEachLine(count, y, pitch, [g](T yi) { accumulateY(g, widen(yi)); });
}

template <typename T>
void setLineGuidesA(StrokeStore<T>* store, GyInputGeometry* g, uint32_t count, T y, T pitch,
                    T a) noexcept {
    storeLines<T>(store, count, y, pitch, a, 0, 0);
    forEachLine(count, y, pitch, [g, a](T yi) {
        accumulateY(g, widen(yi));
        accumulateY(g, coordinateSum(yi, a));
    });
}

template <typename T>
void setLineGuidesABC(StrokeStore<T>* store, GyInputGeometry* g, uint32_t count, T y, T pitch, T a,
                      T b, T c) noexcept {
    storeLines<T>(store, count, y, pitch, a, b, c);
    forEachLine(count, y, pitch, [g, b, c](T yi) {
        accumulateY(g, coordinateSum(yi, b));
        accumulateY(g, coordinateSum(yi, c));
    });
}

#define GY_INSTANTIATE_GUIDES(T)                                                                \
    template bool setBoxGuide<T>(GyRuntimeContext*, StrokeStore<T>*, GyInputGeometry*,          \
                                 BoxGuideRule, T, T, T, T) noexcept;                            \
    template void setLineGuide<T>(StrokeStore<T>*, GyInputGeometry*, T) noexcept;               \
    template void setLineGuideA<T>(StrokeStore<T>*, GyInputGeometry*, T, T) noexcept;           \
    template void setLineGuideABC<T>(StrokeStore<T>*, GyInputGeometry*, T, T, T, T) noexcept;   \
    template void setLineGuides<T>(StrokeStore<T>*, GyInputGeometry*, uint32_t, T, T) noexcept; \
    template void setLineGuidesA<T>(StrokeStore<T>*, GyInputGeometry*, uint32_t, T, T,          \
                                    T) noexcept;                                                \
    template void setLineGuidesABC<T>(StrokeStore<T>*, GyInputGeometry*, uint32_t, T, T, T, T,  \
                                      T) noexcept;
// The setters are defined in this source file, so other coordinate types would fail to link.
GY_INSTANTIATE_GUIDES(float)
GY_INSTANTIATE_GUIDES(int32_t)
GY_INSTANTIATE_GUIDES(int16_t)
#undef GY_INSTANTIATE_GUIDES

} // namespace gy
