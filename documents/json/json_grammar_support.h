// The helpers of the JSON grammar's reduce actions. Each takes over what it is given: on failure
// it disposes of its inputs and answers null.
#pragma once

#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"

namespace gy {

struct JsonPair {
    char* key;
    JsonValue* value;
};

JsonValue* jsonScalarFromToken(GyRuntimeContext* ctx, GyToken* token) noexcept;
char* jsonKeyFromToken(GyRuntimeContext* ctx, GyToken* token) noexcept;
// Frees the pair's key and destroys its value.
void freeJsonPair(GyRuntimeContext* ctx, JsonPair* pair) noexcept;
JsonValue* newJsonContainer(GyRuntimeContext* ctx, int32_t typeId) noexcept;
// Appends to the array (a new one when null).
JsonValue* appendJsonItem(GyRuntimeContext* ctx, JsonValue* array, JsonValue* value) noexcept;
// Puts the pair into the object (a new one when null); a repeated key keeps its first place.
JsonValue* putJsonPair(GyRuntimeContext* ctx, JsonValue* object, JsonPair pair) noexcept;
// A value that no container holds yet.
void destroyJsonValue(GyRuntimeContext* ctx, JsonValue* value) noexcept;

} // namespace gy
