// CharsetRegistry (internal interface 36): finds the built-in codecs by id or by name.
#pragma once

#include <cstdint>

#include "glyphora/gy_codecs.h"

namespace gy {

// The codec of ids 1 to 12; null for every other id (no error is recorded).
const GyCharsetCodec* codecById(GyRuntimeContext* ctx, uint32_t id) noexcept;
// The first codec, in id order, whose name equals `name` byte for byte (case-sensitive); null
// for a null or empty name and for a name no codec has (no error is recorded).
const GyCharsetCodec* codecByName(GyRuntimeContext* ctx, const char* name) noexcept;

extern const GyCharsetRegistryApi kCharsetRegistryApi;
extern const GyTypeDescriptorLong kCharsetRegistryDescriptor;

} // namespace gy
