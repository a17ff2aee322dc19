#include "documents/json/json_parser.h"

#include <cstring>

#include "documents/json/json_grammar_support.h"
#include "documents/json/json_lexer.h"
#include "documents/parsing/lalr_parser.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"

namespace gy {

// The token's text value as a new NUL-terminated copy (the value stops at an escaped NUL, as
// every key and string value is NUL-terminated).
char* copyTokenString(GyRuntimeContext* ctx, const GyToken* token) noexcept {
    const char* text = token->valueKind == GY_TOKEN_KIND_String ? token->value.string : nullptr;
    if (!text) text = "";
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(contextAlloc(ctx, length + 1, 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// The scalar of a token, made in place: its kind and value are the token's, and a string is
// copied once, straight from the token.
JsonValue* jsonScalarFromToken(GyRuntimeContext* ctx, GyToken* token) noexcept {
    GyType* type = getType(ctx, kJsonScalarTypeId);
    auto* scalar = type ? static_cast<JsonScalar*>(createObject(ctx, type)) : nullptr;
    if (scalar) {
        switch (token->valueKind) {
        case GY_TOKEN_KIND_None: break;
        case GY_TOKEN_KIND_String:
            scalar->value.text = copyTokenString(ctx, token);
            if (!scalar->value.text) {
                destroyObject(ctx, scalar);
                scalar = nullptr;
                break;
            }
            scalar->kind = GY_KIND_String;
            break;
        default:
            std::memcpy(&scalar->value, &token->value, sizeof scalar->value);
            scalar->kind = token->valueKind;
            break;
        }
    }
    releaseToken(ctx, token);
    return reinterpret_cast<JsonValue*>(scalar);
}

char* jsonKeyFromToken(GyRuntimeContext* ctx, GyToken* token) noexcept {
    char* key = copyTokenString(ctx, token);
    releaseToken(ctx, token);
    return key;
}

void freeJsonPair(GyRuntimeContext* ctx, JsonPair* pair) noexcept {
    contextFree(ctx, pair->key);
    destroyJsonValue(ctx, pair->value);
    pair->key = nullptr;
    pair->value = nullptr;
}

JsonValue* newJsonContainer(GyRuntimeContext* ctx, int32_t typeId) noexcept {
    GyType* type = getType(ctx, typeId);
    return type ? static_cast<JsonValue*>(createObject(ctx, type)) : nullptr;
}

JsonValue* appendJsonItem(GyRuntimeContext* ctx, JsonValue* array, JsonValue* value) noexcept {
    if (!array) array = newJsonContainer(ctx, kJsonArrayTypeId);
    auto* a = reinterpret_cast<JsonArray*>(array);
    if (a && appendNewJsonItem(ctx, a, value)) return array;
    destroyJsonValue(ctx, value);
    destroyJsonValue(ctx, array);
    return nullptr;
}

JsonValue* putJsonPair(GyRuntimeContext* ctx, JsonValue* object, JsonPair pair) noexcept {
    if (!object) object = newJsonContainer(ctx, kJsonObjectTypeId);
    if (!object) {
        freeJsonPair(ctx, &pair);
        return nullptr;
    }
    auto* o = reinterpret_cast<JsonObject*>(object);
    if (jsonObjectPut(ctx, o, pair.key, pair.value,
                      kJsonPutKeyHandedOver | kJsonPutValueHandedOver | kJsonPutNewValue, nullptr))
        return object;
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
        destroyObject(ctx, parser);
    }
    if (lexer) destroyObject(ctx, lexer);
    return result;
}

} // namespace gy
