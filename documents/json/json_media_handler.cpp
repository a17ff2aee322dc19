/*
 * Loads and stores JSON value trees for the media-handler registry. A load creates a lexer and a
 * parser for that one call, passes tokens from the first to the second until the end token, and
 * takes the finished tree out of the parser before both are destroyed. A store first walks the
 * tree with printable and prints only afterwards, so numbers without JSON text and too deep
 * nesting are refused before any output. The handler adds no state of its own between calls.
 */
#include "documents/json/json_media_handler.h"

#include <cmath>

#include "documents/json/json_grammar_support.h"
#include "documents/json/json_lexer.h"
#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/handle_stream.h"

namespace gy {

namespace {

// With no signature bytes given, only the extension and the media type describe the format.
const GyMediaHandlerInfo kJsonInfo{
    .name = "JSON",
    .mediaType = "application/json",
    .extensions = ".json",
    .signatures = nullptr,
};

GyType* jsonHandlerType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, kJsonMediaHandlerTypeId);
}
const GyMediaHandlerInfo* jsonInfo(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return &kJsonInfo;
}
bool notFallback(GyRuntimeContext*, GyMediaHandler*) noexcept { return false; }
int32_t jsonObjectType(GyRuntimeContext*, GyMediaHandler*) noexcept { return kJsonValueTypeId; }
const GyCharsetCodec* utf8(GyRuntimeContext*, GyMediaHandler*) noexcept { return &kUtf8Codec; }

// The UTF-8 text of the file a stream was opened on, in `buffer`; null when the stream names
// none (messages then keep the lexer's "<>").
const char* streamSourceName(GyRuntimeContext* ctx, GyByteStream* stream,
                             GyByteBuffer* buffer) noexcept {
    if (!isHandleStream(ctx, stream)) return nullptr;
    void* path = reinterpret_cast<HandleStream*>(stream)->pathCopy;
    GyType* pathType = getType(ctx, GY_TYPEID_FilePath);
    // The stream keeps its path as an untyped pointer, so the class is checked before the cast;
    // null or another kind of object just means that there is no name.
    if (!path || !pathType || !isInstance(ctx, path, pathType)) return nullptr;
    const uint32_t saved = getError(ctx);
    const void* text = filePathText(ctx, static_cast<GyFilePath*>(path), 0, nullptr, buffer);
    // A name we cannot spell is no reason to fail the load.
    setError(ctx, saved);
    return static_cast<const char*>(text);
}

// Answers a new tree that the caller owns, or null when set-up, scanning or parsing failed. Once
// both types are found, success and failure leave through the same cleanup.
void* loadJson(GyRuntimeContext* ctx, GyMediaHandler*, GyByteStream* stream, GyTextPrinter* printer,
               bool* isShared) noexcept {
    GyType* lexerType = getType(ctx, kJsonLexerTypeId);
    GyType* parserType = getType(ctx, kJsonParserTypeId);
    if (!lexerType || !parserType) return nullptr;
    auto* lexer = static_cast<GyLexer*>(createObject(ctx, lexerType));
    // Not created when the lexer failed, so the test below needs to look at the parser alone.
    auto* parser = lexer ? static_cast<GyLalrParser*>(createObject(ctx, parserType)) : nullptr;
    JsonValue* result = nullptr;
    GyByteBuffer name{};
    if (parser && lexer->methods->setInput(ctx, lexer, stream, nullptr, 0)) {
        if (const char* source = streamSourceName(ctx, stream, &name)) {
            lexer->sourceName = source;
            parser->sourceName = source;
        }
        lexer->printer = printer;
        parser->printer = printer;
        const GyLalrParserVtable* vt = parserVtable(parser);
        vt->resetParser(ctx, parser);
        // Lets the grammar's actions find an arena for this parser. The scope ends with the
        // enclosing block, before the parser is destroyed; the tree lives on because each of its
        // blocks keeps its own chunk alive.
        JsonParseScope scope(ctx, parser);
        for (;;) {
            const int32_t code = lexerVtable(lexer)->nextToken(ctx, lexer);
            // A negative code is a scanning error, and nothing of it reaches the parser.
            const int32_t r = code >= 0 ? vt->parseToken(ctx, parser, lexer->currentToken) : -1;
            if (r < 0) break;
            // The end token has code 0 and is parsed like the others before the result is read.
            // For `[1]` that makes four parseToken calls: bracket, number, bracket, end.
            if (code == 0) {
                // Clearing the parser's slot moves the tree out, so destroying the parser below
                // does not take it along.
                auto** value = static_cast<JsonValue**>(vt->parserResult(ctx, parser));
                result = *value;
                *value = nullptr;
                break;
            }
        }
    }
    if (parser) destroyObject(ctx, parser);
    if (lexer) destroyObject(ctx, lexer);
    // The source name lived in this buffer, so it goes after the lexer and parser.
    freeByteBuffer(ctx, &name);
    *isShared = false;
    return result;
}

// Whether the tree has JSON text: every number finite and no deeper than printing follows.
// The store checks first, so that a refused value leaves no partial text behind.
bool printable(GyRuntimeContext* ctx, JsonValue* value, uint32_t depth) noexcept {
    if (!value) return true;
    // Scalars are judged before the depth check, so a number inside the deepest allowed container
    // still passes.
    if (isJsonScalar(ctx, value)) {
        const auto* s = reinterpret_cast<const JsonScalar*>(value);
        // JSON has no spelling for infinity or NaN.
        if ((s->kind == GY_KIND_Double && !std::isfinite(s->value.d)) ||
            (s->kind == GY_KIND_Float && !std::isfinite(s->value.f))) {
            setError(ctx, GY_ERROR_InvalidData);
            return false;
        }
        return true;
    }
    const bool array = isJsonArray(ctx, value);
    if (!array && !isJsonObject(ctx, value)) return true;
    // Counts as printJsonObjectTo does: the root container is at depth 0, so kJsonMaxDepth nested
    // containers pass and one more is refused.
    if (depth >= kJsonMaxDepth) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    if (array) {
        const auto* a = reinterpret_cast<const JsonArray*>(value);
        for (uint32_t i = 0; i < a->count; ++i)
            if (!printable(ctx, a->items[i], depth + 1)) return false;
        return true;
    }
    for (JsonMember* m = reinterpret_cast<JsonObject*>(value)->first; m; m = m->next)
        if (!printable(ctx, m->value, depth + 1)) return false;
    return true;
}

bool storeJson(GyRuntimeContext* ctx, GyMediaHandler*, void* object, GyTextPrinter* output,
               GyTextPrinter*) noexcept {
    auto* value = static_cast<JsonValue*>(object);
    if (!printable(ctx, value, 0)) return false;
    printJson(ctx, value, output);
    // Flushed before the printer is asked, so that a failed write of buffered text counts too. The
    // printer's state is the answer because a print that gives up on depth clears its ok flag.
    printerFlush(ctx, output);
    return printerIsOk(ctx, output);
}

// Loads come in through the byte-stream slot and stores through the text-printer slot; the other
// load and store slots stay null.
const GyMediaHandlerVtable kJsonHandlerVtable{
    .destroy = sharedObjectDestroy,
    .getType = jsonHandlerType,
    .getInfo = jsonInfo,
    .isStoreFallback = notFallback,
    .getObjectType = jsonObjectType,
    .accepts = nullptr,
    .getCharset = utf8,
    .loadPath = nullptr,
    .loadByteStream = loadJson,
    .loadInputStream = nullptr,
    .loadObjectReader = nullptr,
    .loadTextReader = nullptr,
    .storePath = nullptr,
    .storeByteStream = nullptr,
    .storeOutputStream = nullptr,
    .storeObjectWriter = nullptr,
    .storeTextWriter = nullptr,
    .storeTextPrinter = storeJson,
};

const GyClassInfo kJsonHandlerInfo{
    .instanceSize = instanceSize<GyMediaHandler>,
    .vtable = &kJsonHandlerVtable,
    .lifecycle = &kMediaHandlerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kJsonMediaHandlerDescriptor = concreteClass(
    {.id = kJsonMediaHandlerTypeId, .base = GY_TYPEID_MediaHandler, .info = &kJsonHandlerInfo});

} // namespace gy
