// What the ink inputs share when they send content on: the resolution in the target's
// coordinate type, the unit kinds that carry content, and the refusal to write an input into
// itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_ink.h"

namespace gy {

// The kinds whose records hold content: the four public ones and the default unit.
inline bool isContentUnit(uint32_t kind) noexcept {
    return (kind >= GY_UNIT_Character && kind <= GY_UNIT_Text) || kind == GY_UNIT_Default;
}

// Sends value (a resolution already through the transform's scale) to the target's
// setResolution, when its table has one: as a float to the float tables (156, 160), rounded
// (value + 0.5, truncated) to the int32 and int16 ones. The target's answer is the result;
// true when the table has no such slot.
bool sendResolution(GyRuntimeContext* ctx, void* target, int32_t tableId, const void* table,
                    double value) noexcept;

// False with InvalidArgument when target is the source itself: its records and items would
// move while they are being read.
bool checkDistinctTarget(GyRuntimeContext* ctx, const void* source, const void* target) noexcept;

// The checks every addStroke makes before anything changes: InvalidArgument for no points or
// a stride of 0, InvalidPointer when either run of `count` values of `width` bytes, `stride`
// bytes apart, cannot be read (a null array).
bool checkStrokeArguments(GyRuntimeContext* ctx, const void* xs, int32_t xStride, const void* ys,
                          int32_t yStride, uint32_t count, size_t width) noexcept;

} // namespace gy
