#include "documents/json/json_parser.h"

#include <cstring>

#include "documents/json/json_grammar_support.h"
#include "documents/json/json_lexer.h"
#include "documents/parsing/lalr_parser.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"

namespace gy {

JsonValue* jsonScalarFromToken(GyRuntimeContext* ctx, GyToken* token) noexcept {
    GyType* type = getType(ctx, kJsonScalarTypeId);
    JsonScalarArgs args{GY_KIND_None, 0, 0};
    if (token->valueKind != GY_TOKEN_KIND_None) {
        args.kind = token->valueKind;
        std::memcpy(&args.value, &token->value, sizeof args.value);
    }
    void* scalar = type ? createObjectWithArgs(ctx, type, &args, sizeof args) : nullptr;
    releaseToken(ctx, token);
    return static_cast<JsonValue*>(scalar);
}

char* jsonKeyFromToken(GyRuntimeContext* ctx, GyToken* token) noexcept {
    const char* text = token->valueKind == GY_TOKEN_KIND_String ? token->value.string : "";
    char* key = textDuplicate(ctx, text ? text : "", nullptr);
    releaseToken(ctx, token);
    return key;
}

JsonPair* newJsonPair(GyRuntimeContext* ctx, char* key, JsonValue* value) noexcept {
    auto* pair = allocArray<JsonPair>(ctx, 1);
    if (!pair) {
        contextFree(ctx, key);
        destroyJsonValue(ctx, value);
        return nullptr;
    }
    pair->key = key;
    pair->value = value;
    return pair;
}

void freeJsonPair(GyRuntimeContext* ctx, JsonPair* pair) noexcept {
    if (!pair) return;
    contextFree(ctx, pair->key);
    destroyJsonValue(ctx, pair->value);
    contextFree(ctx, pair);
}

JsonValue* newJsonContainer(GyRuntimeContext* ctx, int32_t typeId) noexcept {
    GyType* type = getType(ctx, typeId);
    return type ? static_cast<JsonValue*>(createObject(ctx, type)) : nullptr;
}

JsonValue* appendJsonItem(GyRuntimeContext* ctx, JsonValue* array, JsonValue* value) noexcept {
    if (!array) array = newJsonContainer(ctx, kJsonArrayTypeId);
    auto* a = reinterpret_cast<JsonArray*>(array);
    if (a && jsonArrayVtable(a)->append(ctx, a, &value, 1)) return array;
    destroyJsonValue(ctx, value);
    destroyJsonValue(ctx, array);
    return nullptr;
}

JsonValue* putJsonPair(GyRuntimeContext* ctx, JsonValue* object, JsonPair* pair) noexcept {
    if (!object) object = newJsonContainer(ctx, kJsonObjectTypeId);
    if (!object) {
        freeJsonPair(ctx, pair);
        return nullptr;
    }
    char* key = pair->key;
    JsonValue* value = pair->value;
    contextFree(ctx, pair);
    auto* o = reinterpret_cast<JsonObject*>(object);
    if (jsonObjectPut(ctx, o, key, value, kJsonPutKeyHandedOver | kJsonPutValueHandedOver, nullptr))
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
