// JsonMediaHandler (class 3009): JSON files through the media-handler registry. Loads read the
// opened stream with the JSON lexer and parser; stores print the value tree as JSON text.
#pragma once

#include <cstdint>

#include "glyphora/gy_storage.h"

namespace gy {

constexpr int32_t kJsonMediaHandlerTypeId = 3009;

extern const GyTypeDescriptorLong kJsonMediaHandlerDescriptor;

} // namespace gy
