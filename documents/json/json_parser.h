// JsonParser (class 3008): the LALR(1) parser of JSON text, whose reductions build the value
// tree, and parseJsonText, the reader of a text in memory.
#pragma once

#include <cstdint>

#include "documents/json/json_value.h"
#include "glyphora/gy_parsing.h"

namespace gy {

constexpr int32_t kJsonParserTypeId = 3008;

// The text's value tree (no reference taken yet), or null after a diagnostic on the printer
// (none: nothing printed) with the code recorded.
JsonValue* parseJsonText(GyRuntimeContext* ctx, const char* text, GyTextPrinter* printer) noexcept;

extern const GyTypeDescriptorLong kJsonParserDescriptor;

} // namespace gy
