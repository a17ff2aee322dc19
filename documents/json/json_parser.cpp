/*
 * Parses a JSON text into a tree of values and supplies the helpers that build the tree from
 * tokens. parseJsonText runs a lexer and a parser inside a JsonParseScope, a stack object that
 * owns the parse's arena and is reachable through a thread-local pointer. Code that knows only the
 * context and the parser gets that arena from parseArena and passes it to the helpers. Values,
 * containers and pairs change hands at each step: appendJsonItem and putJsonPair take over what
 * they are given, and on failure they leave nothing for the caller to free.
 */
#include "documents/json/json_parser.h"

#include <cstring>

#include "documents/json/json_grammar_support.h"
#include "documents/json/json_lexer.h"
#include "documents/parsing/lalr_parser.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"

namespace gy {

namespace {

// The innermost open scope on this thread; earlier ones are chained through outer.
thread_local JsonParseScope* tParse = nullptr;

// The token's text value (it stops at an escaped NUL, as every key and string value is
// NUL-terminated).
const char* tokenString(const GyToken* token, size_t* length) noexcept {
    const char* text = token->valueKind == GY_TOKEN_KIND_String ? token->value.string : nullptr;
    // A token of another kind, or one with a null string, reads as empty text, so callers need no
    // null check.
    if (!text) text = "";
    *length = std::strlen(text);
    return text;
}

} // namespace

// If a class lookup fails the scope is not installed, so parseArena cannot find its arena and
// returns null for this parser.
JsonParseScope::JsonParseScope(GyRuntimeContext* c, const void* p) noexcept
    : ctx(c), parser(p), arena(kEmptyJsonArena), outer(tParse) {
    // The classes must be there, as they would be for createObject.
    if (getType(c, kJsonScalarTypeId) && getType(c, kJsonArrayTypeId) &&
        getType(c, kJsonObjectTypeId))
        tParse = this;
}

JsonParseScope::~JsonParseScope() {
    // The test covers a scope that was never installed. Scopes must close in reverse order of
    // opening, or the chain would break.
    if (tParse == this) tParse = outer;
    closeJsonArena(ctx, &arena);
}

// Looks at the innermost scope only: while a nested parse is open, asking for the outer parser's
// arena gives null.
JsonArena* parseArena(GyRuntimeContext* ctx, const void* parser) noexcept {
    JsonParseScope* scope = tParse;
    return scope && scope->parser == parser && scope->ctx == ctx ? &scope->arena : nullptr;
}

// The scalar of a token, made in place: its kind and value are the token's, and a string is
// copied once, straight from the token.
JsonValue* jsonScalarFromToken(GyRuntimeContext* ctx, JsonArena* arena, GyToken* token) noexcept {
    if (arena) {
        JsonScalar* scalar;
        if (token->valueKind == GY_TOKEN_KIND_String) {
            size_t length = 0;
            const char* text = tokenString(token, &length);
            scalar = newParsedString(ctx, arena, text, length);
        } else {
            // A token without a value is passed on with a pointer to zeroed storage instead of its
            // own value field.
            const uint64_t none = 0;
            const bool hasValue = token->valueKind != GY_TOKEN_KIND_None;
            scalar = newParsedScalar(ctx, arena, hasValue ? token->valueKind : GY_KIND_None,
                                     hasValue ? static_cast<const void*>(&token->value) : &none);
        }
        // Must follow the copy, since text points into the token. The token is released even when
        // no scalar could be made.
        releaseToken(ctx, token);
        return reinterpret_cast<JsonValue*>(scalar);
    }
    GyType* type = getType(ctx, kJsonScalarTypeId);
    auto* scalar = type ? static_cast<JsonScalar*>(createObject(ctx, type)) : nullptr;
    if (scalar) {
        switch (token->valueKind) {
        case GY_TOKEN_KIND_None: break;
        case GY_TOKEN_KIND_String: {
            size_t length = 0;
            const char* text = tokenString(token, &length);
            scalar->value.text = textDuplicate(ctx, text, text + length);
            if (!scalar->value.text) {
                destroyObject(ctx, scalar);
                scalar = nullptr;
                break;
            }
            // Set only once the copy exists, so a failed copy never leaves a scalar marked as a
            // string with null text.
            scalar->kind = GY_KIND_String;
            break;
        }
        default:
            std::memcpy(&scalar->value, &token->value, sizeof scalar->value);
            scalar->kind = token->valueKind;
            break;
        }
    }
    releaseToken(ctx, token);
    return reinterpret_cast<JsonValue*>(scalar);
}

char* jsonKeyFromToken(GyRuntimeContext* ctx, JsonArena* arena, GyToken* token) noexcept {
    size_t length = 0;
    const char* text = tokenString(token, &length);
    char* key = newParsedKey(ctx, arena, text, length);
    releaseToken(ctx, token);
    return key;
}

void freeJsonPair(GyRuntimeContext* ctx, JsonPair* pair) noexcept {
    freeParsedKey(ctx, pair->key);
    destroyJsonValue(ctx, pair->value);
    pair->key = nullptr;
    pair->value = nullptr;
}

JsonValue* newJsonContainer(GyRuntimeContext* ctx, JsonArena* arena, int32_t typeId) noexcept {
    if (arena && typeId == kJsonArrayTypeId)
        return reinterpret_cast<JsonValue*>(newParsedArray(ctx, arena));
    if (arena && typeId == kJsonObjectTypeId)
        return reinterpret_cast<JsonValue*>(newParsedObject(ctx, arena));
    GyType* type = getType(ctx, typeId);
    return type ? static_cast<JsonValue*>(createObject(ctx, type)) : nullptr;
}

// Takes over both array and value. A null array starts a new one: null with 1 gives [1], and
// passing that back with 2 gives [1, 2]. After a null return the old array pointer is dead too.
JsonValue* appendJsonItem(GyRuntimeContext* ctx, JsonArena* arena, JsonValue* array,
                          JsonValue* value) noexcept {
    if (!array) array = newJsonContainer(ctx, arena, kJsonArrayTypeId);
    auto* a = reinterpret_cast<JsonArray*>(array);
    if (a && appendNewJsonItem(ctx, arena, a, value)) return array;
    destroyJsonValue(ctx, value);
    destroyJsonValue(ctx, array);
    return nullptr;
}

JsonValue* putJsonPair(GyRuntimeContext* ctx, JsonArena* arena, JsonValue* object,
                       JsonPair pair) noexcept {
    if (!object) object = newJsonContainer(ctx, arena, kJsonObjectTypeId);
    if (!object) {
        // Nothing has taken the pair yet, so it is freed here.
        freeJsonPair(ctx, &pair);
        return nullptr;
    }
    auto* o = reinterpret_cast<JsonObject*>(object);
    if (putParsedMember(ctx, arena, o, pair.key, pair.value)) return object;
    // Only the object is destroyed: putParsedMember was handed the key and value, and freeing them
    // again would be a double free.
    destroyJsonValue(ctx, object);
    return nullptr;
}

void destroyJsonValue(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    if (value) destroyObject(ctx, value);
}

JsonValue* parseJsonText(GyRuntimeContext* ctx, const char* text, GyTextPrinter* printer) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyType* lexerType = getType(ctx, kJsonLexerTypeId);
    GyType* parserType = getType(ctx, kJsonParserTypeId);
    if (!lexerType || !parserType) return nullptr;
    auto* lexer = static_cast<GyLexer*>(createObject(ctx, lexerType));
    auto* parser = lexer ? static_cast<GyLalrParser*>(createObject(ctx, parserType)) : nullptr;
    JsonValue* result = nullptr;
    if (parser) {
        JsonParseScope scope(ctx, parser);
        lexer->printer = printer;
        parser->printer = printer;
        parserVtable(parser)->resetParser(ctx, parser);
        if (runParser(ctx, parser, lexer, text, 0) == 1) {
            auto** value =
                static_cast<JsonValue**>(parserVtable(parser)->parserResult(ctx, parser));
            result = *value;
            *value = nullptr;
        }
        lexer->printer = nullptr;
        parser->printer = nullptr;
        // Still inside the scope's block, so whatever the parser holds after a failed run is
        // released before the arena closes.
        destroyObject(ctx, parser);
    }
    if (lexer) destroyObject(ctx, lexer);
    return result;
}

} // namespace gy
