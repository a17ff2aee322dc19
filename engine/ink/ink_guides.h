// The seven guide setters of a stroke store: a box, or ruled lines (one line, or `count` lines
// `pitch` apart, each with up to three measures a, b, c). A new guide replaces the store's
// guide of that kind; what it covers is added to the input's geometry (the bounding box keeps
// earlier guides' extent).
//
// Line i lies at y + i * pitch computed in the coordinate type: float(i) * pitch + y for
// float, repeated addition for int32 (wrapping), the low 16 bits of i * pitch + y for int16.
// The line setters check no values; the public interface does. Instantiated for float,
// int32_t and int16_t.
#pragma once

#include <cstdint>

#include "engine/ink/stroke_store.h"

namespace gy {

// Lines folded into the geometry per setter: a stored or component-given count is a u32, and
// walking billions of lines would stall the caller; no real guide comes near this.
inline constexpr uint32_t kMaxAccumulatedGuideLines = 32767;

enum class BoxGuideRule {
    Positive, // structured inputs: width > 0 and height > 0
    NonZero,  // flat inputs: width != 0 and height != 0
};

// False with InvalidArgument, and the previous box kept, when the size breaks the rule.
// Adds (x, y) and (x + width, y + height) to the geometry.
template <typename T>
bool setBoxGuide(GyRuntimeContext* ctx, StrokeStore<T>* store, GyInputGeometry* g,
                 BoxGuideRule rule, T x, T y, T width, T height) noexcept;
// Stores 1, y, 0, 0, 0, 0 and adds y.
template <typename T> void setLineGuide(StrokeStore<T>* store, GyInputGeometry* g, T y) noexcept;
// Stores 1, y, 0, a, 0, 0 and adds y and y + a.
template <typename T>
void setLineGuideA(StrokeStore<T>* store, GyInputGeometry* g, T y, T a) noexcept;
// Stores 1, y, 0, a, b, c and adds y + b and y + c.
template <typename T>
void setLineGuideABC(StrokeStore<T>* store, GyInputGeometry* g, T y, T a, T b, T c) noexcept;
// Stores count, y, pitch, 0, 0, 0 and adds every line's y.
template <typename T>
void setLineGuides(StrokeStore<T>* store, GyInputGeometry* g, uint32_t count, T y,
                   T pitch) noexcept;
// Stores count, y, pitch, a, 0, 0 and adds y_i and y_i + a for every line.
template <typename T>
void setLineGuidesA(StrokeStore<T>* store, GyInputGeometry* g, uint32_t count, T y, T pitch,
                    T a) noexcept;
// Stores count, y, pitch, a, b, c and adds y_i + b and y_i + c for every line.
template <typename T>
void setLineGuidesABC(StrokeStore<T>* store, GyInputGeometry* g, uint32_t count, T y, T pitch, T a,
                      T b, T c) noexcept;

} // namespace gy
