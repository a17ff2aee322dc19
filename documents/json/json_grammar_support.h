// The helpers of the JSON grammar's reduce actions. Each takes over what it is given: on failure
// it disposes of its inputs and answers null.
#pragma once

#include "documents/json/json_arena.h"
#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"

namespace gy {

// The key text is one of newParsedKey.
struct JsonPair {
    char* key;
    JsonValue* value;
};

// The arena a parse carves its tree from, while parseJsonText or the media handler runs the
// parser on this thread. A parser driven in any other way finds none and builds its values
// one block at a time.
class JsonParseScope {
public:
    JsonParseScope(GyRuntimeContext* ctx, const void* parser) noexcept;
    ~JsonParseScope();
    JsonParseScope(const JsonParseScope&) = delete;
    JsonParseScope& operator=(const JsonParseScope&) = delete;

    GyRuntimeContext* const ctx;
    const void* const parser;
    JsonArena arena;
    JsonParseScope* const outer;
};
// The arena of the parse that `parser` runs for, or null.
JsonArena* parseArena(GyRuntimeContext* ctx, const void* parser) noexcept;

JsonValue* jsonScalarFromToken(GyRuntimeContext* ctx, JsonArena* arena, GyToken* token) noexcept;
char* jsonKeyFromToken(GyRuntimeContext* ctx, JsonArena* arena, GyToken* token) noexcept;
// Frees the pair's key and destroys its value.
void freeJsonPair(GyRuntimeContext* ctx, JsonPair* pair) noexcept;
JsonValue* newJsonContainer(GyRuntimeContext* ctx, JsonArena* arena, int32_t typeId) noexcept;
// Appends to the array (a new one when null).
JsonValue* appendJsonItem(GyRuntimeContext* ctx, JsonArena* arena, JsonValue* array,
                          JsonValue* value) noexcept;
// Puts the pair into the object (a new one when null); a repeated key keeps its first place.
JsonValue* putJsonPair(GyRuntimeContext* ctx, JsonArena* arena, JsonValue* object,
                       JsonPair pair) noexcept;
// A value that no container holds yet.
void destroyJsonValue(GyRuntimeContext* ctx, JsonValue* value) noexcept;

} // namespace gy
