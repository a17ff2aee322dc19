// Lexer (abstract class 221): inputs, the refilled buffer, the token pool, start conditions,
// token values and the diagnostics every table-driven scanner shares. Concrete lexers are built
// from scanner_driver.h over tables that tools/flex_tables.py extracts from a flex scanner.
#pragma once

#include <cstdint>

#include "glyphora/gy_parsing.h"

namespace gy {

// Diagnostics shared by the lexers. The positioned ones take the source name, the token's line
// and column, and for the first the character.
extern const char kLexerInvalidCharacter[]; // "%s:%d:%d: invalid character '%c'.\n"
extern const char kLexerUnterminatedString[];
extern const char kLexerTrailingEscape[];
extern const char kLexerMissingLowSurrogate[];  // argument: the pending unit
extern const char kLexerMissingHighSurrogate[]; // argument: the unit
extern const char kLexerOutOfMemory[];
extern const char kLexerReadFailure[]; // "%s:%d:%d: cannot read the input.\n"

// The base initialiser (Object's, then the fields; false with OutOfMemory when the start
// condition stack cannot be made) and destroy, which every concrete lexer uses as its own.
bool lexerInit(GyRuntimeContext* ctx, void* object) noexcept;
void lexerDestroy(GyRuntimeContext* ctx, void* object) noexcept;

// ---- Class methods (slot order of GyLexerMethods) ----
bool lexerSetInput(GyRuntimeContext* ctx, GyLexer* lexer, void* input, const void* bytes,
                   uint32_t count) noexcept;
bool lexerSetInputText(GyRuntimeContext* ctx, GyLexer* lexer, const char* text) noexcept;
bool lexerFillBuffer(GyRuntimeContext* ctx, GyLexer* lexer, uint32_t keep) noexcept;
void lexerSetStartCondition(GyRuntimeContext* ctx, GyLexer* lexer, uint32_t condition) noexcept;
uint32_t* lexerCurrentStartCondition(GyRuntimeContext* ctx, GyLexer* lexer) noexcept;
bool lexerPushStartCondition(GyRuntimeContext* ctx, GyLexer* lexer, uint32_t condition) noexcept;
bool lexerPopStartCondition(GyRuntimeContext* ctx, GyLexer* lexer) noexcept;
GyToken* lexerNewToken(GyRuntimeContext* ctx, GyLexer* lexer) noexcept;
void beginTokenValue(GyRuntimeContext* ctx, GyToken* token) noexcept;
bool appendValueBytes(GyRuntimeContext* ctx, GyToken* token, const void* bytes,
                      uint32_t count) noexcept;
bool appendValueCodePoint(GyRuntimeContext* ctx, GyToken* token, int32_t codePoint) noexcept;
bool appendUtf16Unit(GyRuntimeContext* ctx, GyToken* token, uint16_t unit) noexcept;
const char* terminateTokenValue(GyRuntimeContext* ctx, GyToken* token) noexcept;
uint32_t tokenValueLength(GyRuntimeContext* ctx, GyToken* token) noexcept;
bool setTokenText(GyRuntimeContext* ctx, GyToken* token, const void* bytes,
                  uint32_t count) noexcept;
bool setTokenValue(GyRuntimeContext* ctx, GyToken* token, uint32_t kind,
                   const void* value) noexcept;
bool setTokenStringValue(GyRuntimeContext* ctx, GyToken* token, const void* bytes,
                         uint32_t count) noexcept;
void lexerReset(GyRuntimeContext* ctx, GyLexer* lexer) noexcept;

// ---- Token references (the pool's operations) ----
inline GyToken* retainToken(GyRuntimeContext* ctx, GyToken* token) noexcept {
    return token->pool->retain(ctx, token->pool->owner, token);
}
inline void releaseToken(GyRuntimeContext* ctx, GyToken* token) noexcept {
    if (token) token->pool->release(ctx, token->pool->owner, token);
}

// The lexer's own operations through its table.
inline const GyLexerVtable* lexerVtable(const GyLexer* lexer) noexcept {
    return static_cast<const GyLexerVtable*>(lexer->vtable);
}

// Prints a positioned diagnostic: the source name and the token's line and column, then the
// format's own argument (an int, unused by formats without one).
void lexerReport(GyRuntimeContext* ctx, GyLexer* lexer, const GyToken* token, const char* format,
                 int argument = 0) noexcept;

extern const GyLexerMethods kLexerMethods;
extern const GyLexerVtable kLexerVtable;
extern const GyTypeDescriptorLong kLexerDescriptor;

} // namespace gy
