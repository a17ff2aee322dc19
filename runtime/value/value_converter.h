// ValueConverter (internal interface 228): releases, converts, compares and prints values of
// every kind. The contracts are in glyphora/gy_values.h; internal callers may call these
// directly, without the type being registered.
#pragma once

#include <cstdint>

#include "glyphora/gy_values.h"

namespace gy {

void freeValue(GyRuntimeContext* ctx, uint32_t kind, void* value) noexcept;
bool convertValue(GyRuntimeContext* ctx, uint32_t sourceKind, const void* source,
                  uint32_t targetKind, void* target) noexcept;
int32_t compareValues(GyRuntimeContext* ctx, uint32_t kind, const void* a, const void* b) noexcept;
void printValue(GyRuntimeContext* ctx, uint32_t kind, const void* value,
                GyTextPrinter* printer) noexcept;

extern const GyValueConverterApi kValueConverter;
extern const GyTypeDescriptorLong kValueConverterDescriptor;

} // namespace gy
