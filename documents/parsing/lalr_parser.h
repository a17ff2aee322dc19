// LalrParser (abstract class 222): the base of the generated LALR(1) parsers. It prints rules,
// items and the syntax-error report, and drives a parser from a lexer. The parse step itself is
// lalr_engine.h, instantiated by every parser that Lemon generates through lalr_template.lt.
#pragma once

#include <cstdint>

#include "glyphora/gy_parsing.h"

namespace gy {

// The base initialiser (Object's, then the printer and source name) and destroy.
bool lalrParserInit(GyRuntimeContext* ctx, void* object) noexcept;
void lalrParserDestroy(GyRuntimeContext* ctx, void* object) noexcept;

// ---- Class methods (slot order of GyLalrParserMethods) ----
void printGrammarRule(GyRuntimeContext* ctx, GyLalrParser* parser, uint32_t rule, int32_t dot,
                      GyTextPrinter* printer, const char* lhsFormat, const char* dotText,
                      const char* symbolFormat) noexcept;
void printParserItems(GyRuntimeContext* ctx, GyLalrParser* parser, uint32_t state,
                      GyTextPrinter* printer) noexcept;
int32_t runParser(GyRuntimeContext* ctx, GyLalrParser* parser, GyLexer* lexer, const char* text,
                  uint8_t stopBeforeEnd) noexcept;

// The syntax-error report: the position and text of the token, then the items of the state.
void reportSyntaxError(GyRuntimeContext* ctx, GyLalrParser* parser, uint32_t state,
                       const GyToken* token) noexcept;
// The report of a stack that would pass its limit of `limit` entries.
void reportStackLimit(GyRuntimeContext* ctx, GyLalrParser* parser, const GyToken* token,
                      uint32_t limit) noexcept;

inline const GyLalrParserVtable* parserVtable(const GyLalrParser* parser) noexcept {
    return static_cast<const GyLalrParserVtable*>(parser->vtable);
}

extern const GyLalrParserMethods kLalrParserMethods;
extern const GyLalrParserVtable kLalrParserVtable;
extern const GyTypeDescriptorLong kLalrParserDescriptor;

} // namespace gy
