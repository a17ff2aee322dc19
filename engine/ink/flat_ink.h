// Flat ink inputs: Ink (abstract class 103) and its float, int32 and int16 classes (104, 105,
// 106). One stroke store and the geometry, no units: what components create and fill through
// the flat implementation tables, receive ink in, and hand on to any other ink input.
#pragma once

#include "engine/ink/input.h"
#include "engine/ink/stroke_store.h"

namespace gy {

template <typename T> struct FlatInkObject {
    InputObject input;
    StrokeStore<T> store;
};

extern const GyTypeDescriptorLong kInkDescriptor;      // 103
extern const GyTypeDescriptorLong kFloatInkDescriptor; // 104
extern const GyTypeDescriptorLong kIntInkDescriptor;   // 105
extern const GyTypeDescriptorLong kShortInkDescriptor; // 106

} // namespace gy
