// The JSON reader over outside bytes: whatever it accepts must print as text that reads back
// to the same printed text and hash, and every block must come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "documents/json/json_lexer.h"
#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"

namespace {

GyRuntimeContext* engineLikeContext() {
    GyRuntimeContext* ctx = gy::createTopLevelContext(gy::defaultMemoryFunctions());
    const void* descriptors[] = {
        &gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor, &gy::kPrintableDescriptor,
        &gy::kLexerDescriptor,       &gy::kLalrParserDescriptor,    &gy::kJsonValueDescriptor,
        &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor,     &gy::kJsonObjectDescriptor,
        &gy::kJsonLexerDescriptor,   &gy::kJsonParserDescriptor};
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GyRuntimeContext* ctx = engineLikeContext();
    const gy::MemoryCounters before = gy::memoryCounters(ctx);
    std::string text(reinterpret_cast<const char*>(data), size);
    GyTextPrinter* diagnostics = gy::createStringPrinter(ctx);
    gy::JsonValue* value = gy::parseJsonText(ctx, text.c_str(), diagnostics);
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
