// MathService (internal interface 12): libm functions and the fixed-point tables.
#pragma once

#include "glyphora/gy_math.h"

namespace gy {

// The square-root table: round(sqrt(i)) for i below 16384, exposed for the tests.
uint8_t isqrtTableEntry(uint32_t i) noexcept;

extern const GyMathServiceApi kMathService;
extern const GyTypeDescriptorLong kMathServiceDescriptor;

} // namespace gy
