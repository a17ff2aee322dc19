// The JSON reader over outside bytes: whatever it accepts must print as text that reads back
// to the same printed text and hash, the media handler reading the bytes from a stream that
// cuts its reads anywhere must give the same value or the same diagnostic, and every block
// must come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "documents/json/json_lexer.h"
#include "documents/json/json_media_handler.h"
#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"
#include "storage/media/media_handler.h"
#include "tests/documents/parsing/grammar/chunked_stream.h"

namespace {

GyRuntimeContext* engineLikeContext() {
    GyRuntimeContext* ctx = gy::createTopLevelContext(gy::defaultMemoryFunctions());
    const void* descriptors[] = {
        &gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor, &gy::kPrintableDescriptor,
        &gy::kLexerDescriptor,       &gy::kLalrParserDescriptor,    &gy::kJsonValueDescriptor,
        &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor,     &gy::kJsonObjectDescriptor,
        &gy::kJsonLexerDescriptor,   &gy::kJsonParserDescriptor,    &gy::kMediaHandlerDescriptor,
        &gy::kJsonMediaHandlerDescriptor, &gytest::kChunkedStreamDescriptor};
    if (!ctx) std::abort();
    for (const void* d : descriptors)
        if (!gy::registerType(ctx, d)) std::abort();
    return ctx;
}

std::string printed(GyRuntimeContext* ctx, gy::JsonValue* value) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    if (!p) std::abort();
    gy::printJson(ctx, value, p);
    if (!gy::printerIsOk(ctx, p)) std::abort();
    std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, p));
    gy::destroyObject(ctx, p);
    return text;
}

// The value's text, or "!" and the diagnostic.
std::string outcome(GyRuntimeContext* ctx, gy::JsonValue* value, GyTextPrinter* diagnostics) {
    if (value) return printed(ctx, value);
    const auto* message = static_cast<const char*>(gy::stringPrinterGetString(ctx, diagnostics));
    return "!" + std::string(message);
}

// The bytes read by the media handler from a stream of `chunk` bytes a read.
std::string fromStream(GyRuntimeContext* ctx, const uint8_t* data, size_t size, size_t chunk) {
    auto* handler = static_cast<GyMediaHandler*>(
        gy::createObject(ctx, gy::getType(ctx, gy::kJsonMediaHandlerTypeId)));
    gytest::ChunkedStream* stream = gytest::createChunkedStream(ctx, data, size, chunk);
    GyTextPrinter* diagnostics = gy::createStringPrinter(ctx);
    if (!handler || !stream || !diagnostics) std::abort();
    bool shared = true;
    auto* value = static_cast<gy::JsonValue*>(gy::handlerVtable(handler)->loadByteStream(
        ctx, handler, &stream->base, diagnostics, &shared));
    std::string out = outcome(ctx, value, diagnostics);
    if (value) gy::destroyObject(ctx, value);
    gy::destroyObject(ctx, diagnostics);
    gy::destroyObject(ctx, stream);
    gy::destroyObject(ctx, handler);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GyRuntimeContext* ctx = engineLikeContext();
    const gy::MemoryCounters before = gy::memoryCounters(ctx);
    std::string text(reinterpret_cast<const char*>(data), size);
    GyTextPrinter* diagnostics = gy::createStringPrinter(ctx);
    gy::JsonValue* value = gy::parseJsonText(ctx, text.c_str(), diagnostics);
    // A stream reads past NULs and skips a leading byte-order mark, which a text does not.
    const bool comparable = text.find('\0') == std::string::npos &&
                            text.compare(0, 3, "\xEF\xBB\xBF") != 0;
    if (comparable) {
        const std::string expected = outcome(ctx, value, diagnostics);
        const size_t chunk = size ? 1 + data[size - 1] % 13 : 1;
        if (fromStream(ctx, data, size, chunk) != expected) std::abort();
    }
    if (value) {
        std::string first = printed(ctx, value);
        gy::JsonValue* again = gy::parseJsonText(ctx, first.c_str(), nullptr);
        // A literal beyond the double range reads as an infinity, which has no JSON text (the
        // store refuses it); everything else must come back. Bytes that are not UTF-8 are
        // normalised by the first print, so the text is stable from the second print on.
        const bool infinite = first.find("inf") != std::string::npos;
        if (!again && !infinite) std::abort();
        if (again) {
            std::string second = printed(ctx, again);
            gy::JsonValue* third = gy::parseJsonText(ctx, second.c_str(), nullptr);
            if (!third || printed(ctx, third) != second) std::abort();
            if (gy::jsonHash(ctx, third) != gy::jsonHash(ctx, again)) std::abort();
            gy::destroyObject(ctx, third);
            gy::destroyObject(ctx, again);
        }
        gy::destroyObject(ctx, value);
    }
    gy::destroyObject(ctx, diagnostics);
    const gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse)
        std::abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
