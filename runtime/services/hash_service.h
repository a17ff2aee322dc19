// HashService (internal interface 60): XXH32 (seed 0) by algorithm number.
#pragma once

#include "glyphora/gy_hash.h"

namespace gy {

uint32_t hashBytes(GyRuntimeContext* ctx, uint32_t algorithm, const void* data,
                   size_t length) noexcept;

extern const GyHashServiceApi kHashService;
extern const GyTypeDescriptorLong kHashServiceDescriptor;

} // namespace gy
