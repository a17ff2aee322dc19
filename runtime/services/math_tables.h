// Constant tables of the math service, written by tools/gen_math_tables.py (math_tables.cpp).
#pragma once

#include <cstdint>

namespace gy::math_tables {

extern const int32_t kExp[352];
extern const int32_t kTanh[48];
extern const int32_t kSigmoid[128];
extern const int32_t kLog[2049];
extern const double kInterpolation[202];

} // namespace gy::math_tables
