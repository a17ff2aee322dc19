// Structured ink inputs: StructuredInput (abstract class 107) and its float, int32 and int16
// classes (108, 109, 110). The content is divided into unit records (characters, words, lines,
// free text, the default unit an input opens by itself, and group markers), each with its own
// stroke store. Clients fill them through FloatStructuredInputApi (160); components through
// the implementation tables, and read them back through the virtual table
// (GyStructuredInputVtable).
//
// Every operation that fails leaves the input as it was: a default unit opened for content
// that is then refused is taken back. Sending keeps the start position's third field at 1
// while it rests inside a unit that the target has already begun, so an open unit (even an
// empty one) is begun in the target once, and a position past the start is never taken for
// the start again.
#pragma once

#include <cstdint>

#include "engine/ink/input.h"
#include "engine/ink/unit_records.h"

namespace gy {

// What 107 adds to Input, the same for every coordinate type.
struct StructuredInputBase {
    InputObject input;
    UnitState state;
};

template <typename T> struct StructuredInputObject {
    InputObject input;
    UnitState state;
    UnitList<T> units;
};

// Whether the object is an instance of StructuredInput (107).
bool isStructuredInput(GyRuntimeContext* ctx, void* object) noexcept;
inline const GyStructuredInputVtable* structuredVtable(const void* input) noexcept {
    return *static_cast<const GyStructuredInputVtable* const*>(input);
}

extern const GyTypeDescriptorLong kStructuredInputDescriptor;      // 107
extern const GyTypeDescriptorLong kFloatStructuredInputDescriptor; // 108
extern const GyTypeDescriptorLong kIntStructuredInputDescriptor;   // 109
extern const GyTypeDescriptorLong kShortStructuredInputDescriptor; // 110

} // namespace gy
