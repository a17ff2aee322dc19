// JsonLexer (class 3007): the lenient JSON scanner on the lexer base. Keywords in any case,
// numbers with an optional plus sign or without an integer part, C-style escapes and line
// continuations in strings. Integers that do not fit 32 bits become int64 tokens, and beyond
// that doubles, so no literal silently becomes 0.
#pragma once

#include <cstdint>

#include "glyphora/gy_parsing.h"

namespace gy {

constexpr int32_t kJsonLexerTypeId = 3007;

// Token codes: the JSON parser's terminal numbers.
enum JsonToken : int32_t {
    kJsonTokenEnd = 0,
    kJsonTokenString = 1,
    kJsonTokenBoolean = 2,
    kJsonTokenNumber = 3,
    kJsonTokenNull = 4,
    kJsonTokenColon = 5,
    kJsonTokenLeftBrace = 6,
    kJsonTokenRightBrace = 7,
    kJsonTokenLeftBracket = 8,
    kJsonTokenRightBracket = 9,
    kJsonTokenComma = 10,
};

extern const GyTypeDescriptorLong kJsonLexerDescriptor;

} // namespace gy
