#include "documents/json/json_lexer.h"

#include <cstring>

#include "documents/parsing/lexer.h"
#include "documents/parsing/scanner_driver.h"
#include "json_scanner_tables.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"

namespace gy {

namespace {

struct JsonLexer {
    GyLexer base;
    GyScanCursor scan;
    GyLexerPosition position;
};

int32_t lexicalError(GyRuntimeContext* ctx, JsonLexer* lx, GyToken* token, const char* message,
                     int argument = 0) noexcept {
    lexerReport(ctx, &lx->base, token, message, argument);
    lx->base.methods->setStartCondition(ctx, &lx->base, json_scanner::kConditionInitial);
    setError(ctx, GY_ERROR_InvalidData);
    return -1;
}

constexpr bool isHexDigit(uint8_t c) noexcept {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

uint32_t digitValue(char c) noexcept {
    return uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// The value of a run of decimal digits after an optional plus sign, when it fits 64 bits.
bool unsignedValue(const char* start, const char* end, uint64_t* out) noexcept {
    if (start < end && *start == '+') ++start;
    uint64_t value = 0;
    for (const char* c = start; c < end; ++c) {
        const uint64_t digit = uint64_t(*c - '0');
        if (digit > 9 || value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return start < end;
}

// An integer literal: int32 when it fits, else int64, else uint64, else the nearest double.
int32_t integerToken(GyRuntimeContext* ctx, const GyLexerMethods* m, GyToken* token,
                     const char* start, const char* end) noexcept {
    // Up to 9 digits always fit 32 bits: the common case needs no parser and no error record.
    const char* digits = start + (*start == '+' || *start == '-');
    if (end - digits <= 9) {
        int32_t value = 0;
        for (const char* c = digits; c < end; ++c) value = value * 10 + (*c - '0');
        if (*start == '-') value = -value;
        return m->setTokenValue(ctx, token, GY_TOKEN_KIND_Int32, &value) ? kJsonTokenNumber : -1;
    }
    const uint32_t saved = getError(ctx);
    int64_t wide = 0;
    const char* stop = parseInt64(ctx, start, end, 0, 10, &wide);
    bool ok;
    if (stop == end) {
        if (wide >= INT32_MIN && wide <= INT32_MAX) {
            int32_t narrow = int32_t(wide);
            ok = m->setTokenValue(ctx, token, GY_TOKEN_KIND_Int32, &narrow);
        } else {
            ok = m->setTokenValue(ctx, token, GY_TOKEN_KIND_Int64, &wide);
        }
    } else if (uint64_t large = 0; unsignedValue(start, end, &large)) {
        ok = m->setTokenValue(ctx, token, GY_TOKEN_KIND_UInt64, &large);
    } else {
        double value = 0;
        parseDouble(ctx, start, end, 0, &value);
        ok = m->setTokenValue(ctx, token, GY_TOKEN_KIND_Double, &value);
    }
    if (ok) setError(ctx, saved);
    return ok ? kJsonTokenNumber : -1;
}

// The bytes a run of string text takes: all but the quote, the backslash, CR, LF and NUL (the
// buffer's end, or a NUL in the data, which the tables handle).
constexpr auto kPlainStringBytes = [] {
    struct Bytes {
        bool plain[256];
    } b{};
    for (int c = 0; c < 256; ++c) b.plain[c] = c != '"' && c != '\\' && c != '\r' && c != '\n' && c;
    return b;
}();

// The bytes of the whitespace rule.
constexpr auto kPlainWhitespace = [] {
    struct Bytes {
        bool of[256];
    } b{};
    b.of[uint8_t(' ')] = b.of[uint8_t('\t')] = b.of[uint8_t('\n')] = b.of[uint8_t('\r')] = true;
    return b;
}();

// Takes the run of string text that follows the cursor as the string-text rule would, without
// a DFA step per byte: long strings cost little more than a copy. The next match starts after it.
bool skimStringText(GyRuntimeContext* ctx, JsonLexer* lx, GyToken* token) noexcept {
    const uint8_t* from = lx->scan.cursor;
    const uint8_t* p = from;
    while (kPlainStringBytes.plain[*p]) ++p;
    if (p == from) return true;
    lx->scan.cursor = p;
    return lx->base.methods->appendValueBytes(ctx, token, from, uint32_t(p - from));
}

constexpr int32_t kNotCommon = -2;

// The escape after a backslash (the cursor stands after it) and the plain text after it, when
// it is one of the common ones: 0, or -1 when appending failed; kNotCommon (nothing taken)
// otherwise.
int32_t takeCommonEscape(GyRuntimeContext* ctx, JsonLexer* lx, GyToken* token) noexcept {
    const GyLexerMethods* m = lx->base.methods;
    const uint8_t* q = lx->scan.cursor;
    int32_t codePoint = -1;
    switch (q[0]) {
    case 'b': codePoint = 0x08; break;
    case 'f': codePoint = 0x0C; break;
    case 'n': codePoint = 0x0A; break;
    case 'r': codePoint = 0x0D; break;
    case 't': codePoint = 0x09; break;
    case '"':
    case '\\':
    case '/': codePoint = q[0]; break;
    case 'u':
        if (isHexDigit(q[1]) && isHexDigit(q[2]) && isHexDigit(q[3]) && isHexDigit(q[4])) {
            uint32_t unit = 0;
            for (int i = 1; i <= 4; ++i) unit = unit * 16 + digitValue(char(q[i]));
            lx->scan.cursor = q + 5;
            return m->appendUtf16Unit(ctx, token, uint16_t(unit)) && skimStringText(ctx, lx, token)
                       ? 0
                       : -1;
        }
        return kNotCommon;
    default: return kNotCommon;
    }
    lx->scan.cursor = q + 1;
    return m->appendValueCodePoint(ctx, token, codePoint) && skimStringText(ctx, lx, token) ? 0
                                                                                           : -1;
}

// "Continue" actions leave the mode at 1: a new match within the same token.
int32_t jsonAction(GyRuntimeContext* ctx, JsonLexer* lx, GyToken* token, int32_t rule,
                   int32_t* mode) noexcept {
    namespace s = json_scanner;
    GyLexer* lexer = &lx->base;
    const GyLexerMethods* m = lexer->methods;
    const char* start = reinterpret_cast<const char*>(lx->scan.tokenStart);
    const char* end = reinterpret_cast<const char*>(lx->scan.cursor);
    const uint32_t length = uint32_t(end - start);
    auto escaped = [&](int32_t codePoint) -> int32_t {
        m->popStartCondition(ctx, lexer);
        *mode = 1;
        return m->appendValueCodePoint(ctx, token, codePoint) && skimStringText(ctx, lx, token)
                   ? 0
                   : -1;
    };
    switch (rule) {
    case s::kRuleSpace: *mode = 1; return 0;
    case s::kRuleNull: return kJsonTokenNull;
    case s::kRuleTrue:
    case s::kRuleFalse: {
        uint8_t value = rule == s::kRuleTrue;
        return m->setTokenValue(ctx, token, GY_TOKEN_KIND_Boolean, &value) ? kJsonTokenBoolean : -1;
    }
    case s::kRuleInteger: return integerToken(ctx, m, token, start, end);
    case s::kRuleDecimal:
    case s::kRuleExponent: {
        double value = 0;
        parseDouble(ctx, start, end, 0, &value); // records no code, out of range or not
        return m->setTokenValue(ctx, token, GY_TOKEN_KIND_Double, &value) ? kJsonTokenNumber : -1;
    }
    case s::kRuleStringOpen:
        if (!m->pushStartCondition(ctx, lexer, s::kConditionStr)) return -1;
        lx->scan.continuing = 1;
        m->beginTokenValue(ctx, token);
        *mode = 1;
        return skimStringText(ctx, lx, token) ? 0 : -1;
    case s::kRuleStringText:
        // Bytes of 0x80 and above go in as they stand.
        *mode = 1;
        return m->appendValueBytes(ctx, token, start, length) ? 0 : -1;
    case s::kRuleStringClose: {
        m->popStartCondition(ctx, lexer);
        const char* value = m->terminateTokenValue(ctx, token);
        if (!value) return -1;
        return m->setTokenStringValue(ctx, token, value, m->tokenValueLength(ctx, token))
                   ? kJsonTokenString
                   : -1;
    }
    case s::kRuleStringEscape: {
        *mode = 1;
        // The common escapes are taken here as their rules would take them, and so are those
        // that follow them with only plain text between; the others, and an escape the buffer
        // cuts short, go through the escape condition's tables.
        int32_t r = takeCommonEscape(ctx, lx, token);
        if (r == kNotCommon) return m->pushStartCondition(ctx, lexer, s::kConditionEsc) ? 0 : -1;
        while (r == 0 && lx->scan.cursor[0] == '\\') {
            ++lx->scan.cursor;
            r = takeCommonEscape(ctx, lx, token);
            if (r == kNotCommon) {
                --lx->scan.cursor; // the tables take it from its backslash
                return 0;
            }
        }
        return r;
    }
    case s::kRuleStringLineEnd:
    case s::kRuleEndInStr:
        m->popStartCondition(ctx, lexer);
        return lexicalError(ctx, lx, token, kLexerUnterminatedString);
    case s::kRuleEndInEsc:
        m->popStartCondition(ctx, lexer);
        return lexicalError(ctx, lx, token, kLexerTrailingEscape);
    case s::kRuleEscapeBell: return escaped(0x07);
    case s::kRuleEscapeBackspace: return escaped(0x08);
    case s::kRuleEscapeFormFeed: return escaped(0x0C);
    case s::kRuleEscapeNewline: return escaped(0x0A);
    case s::kRuleEscapeReturn: return escaped(0x0D);
    case s::kRuleEscapeTab: return escaped(0x09);
    case s::kRuleEscapeVerticalTab: return escaped(0x0B);
    case s::kRuleEscapeOctal: {
        int32_t cp = 0;
        for (const char* c = start; c < end; ++c) cp = cp * 8 + (*c - '0');
        return escaped(cp);
    }
    case s::kRuleEscapeHex: {
        int32_t cp = 0;
        for (const char* c = start + 1; c < end; ++c) cp = cp * 16 + int32_t(digitValue(*c));
        return escaped(cp);
    }
    case s::kRuleEscapeUnit: {
        m->popStartCondition(ctx, lexer);
        *mode = 1;
        uint32_t unit = 0;
        for (int i = 1; i <= 4; ++i) unit = unit * 16 + digitValue(start[i]);
        return m->appendUtf16Unit(ctx, token, uint16_t(unit)) && skimStringText(ctx, lx, token)
                   ? 0
                   : -1;
    }
    case s::kRuleEscapeLineJoin:
        m->popStartCondition(ctx, lexer);
        *mode = 1;
        return 0;
    case s::kRuleEscapeOther: {
        const uint8_t byte = uint8_t(start[0]);
        if (byte < 0x80) return escaped(byte);
        // The first byte of a UTF-8 sequence stays a byte; the rest of it follows as text.
        m->popStartCondition(ctx, lexer);
        *mode = 1;
        return m->appendValueBytes(ctx, token, start, 1) ? 0 : -1;
    }
    case s::kRuleEndInInitial: return kJsonTokenEnd;
    case s::kRuleLeftBrace: return kJsonTokenLeftBrace;
    case s::kRuleRightBrace: return kJsonTokenRightBrace;
    case s::kRuleLeftBracket: return kJsonTokenLeftBracket;
    case s::kRuleRightBracket: return kJsonTokenRightBracket;
    case s::kRuleColon: return kJsonTokenColon;
    case s::kRuleComma: return kJsonTokenComma;
    default: // the invalid byte, and the generator's default rule
        return lexicalError(ctx, lx, token, kLexerInvalidCharacter, uint8_t(start[0]));
    }
}

struct Spec {
    using Object = JsonLexer;
    using Tables = json_scanner::Tables;
    static constexpr bool kCountsPositions = true;
    static int32_t action(GyRuntimeContext* ctx, JsonLexer* lx, GyToken* token, int32_t rule,
                          int32_t* mode) noexcept {
        return jsonAction(ctx, lx, token, rule, mode);
    }
};
using Driver = scanner::Driver<Spec>;

constexpr bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// Whether the bytes at p spell the keyword in any letter case.
bool isKeyword(const uint8_t* p, const char* keyword, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i)
        if ((p[i] | 0x20) != uint8_t(keyword[i])) return false;
    return true;
}

// The tokens that make up most of a text in memory, taken without the DFA: punctuation,
// keywords, plain integers and decimals, and strings without escapes. Each comes out as the
// tables and their action would make it (code, value, text, positions); anything else (signs
// other than minus, exponents, escapes, errors, streams, other start conditions) is left to
// the driver, which then starts at the same place.
int32_t jsonNextToken(GyRuntimeContext* ctx, GyLexer* lexer) noexcept {
    JsonLexer* lx = reinterpret_cast<JsonLexer*>(lexer);
    GyScanCursor* sc = &lx->scan;
    const GyStartConditionStack& stack = lexer->startConditions;
    if (lexer->reader || sc->limit || (stack.count && stack.items[stack.count - 1] != 0))
        return Driver::nextToken(ctx, lexer);
    const uint8_t* start = sc->cursor;
    if (kPlainWhitespace.of[*start]) {
        const uint8_t* p = start;
        while (kPlainWhitespace.of[*p]) ++p;
        uint32_t lineState = lx->position.lineState;
        scanner::walkPositions(&lx->position, lineState, start, p);
        lx->position.lineState = lineState;
        sc->cursor = start = p;
    }
    const uint8_t* end = start + 1;
    int32_t code;
    switch (*start) {
    case '{': code = kJsonTokenLeftBrace; break;
    case '}': code = kJsonTokenRightBrace; break;
    case '[': code = kJsonTokenLeftBracket; break;
    case ']': code = kJsonTokenRightBracket; break;
    case ':': code = kJsonTokenColon; break;
    case ',': code = kJsonTokenComma; break;
    case 'n':
    case 'N':
        if (!isKeyword(start, "null", 4)) return Driver::nextToken(ctx, lexer);
        code = kJsonTokenNull, end = start + 4;
        break;
    case 't':
    case 'T':
        if (!isKeyword(start, "true", 4)) return Driver::nextToken(ctx, lexer);
        code = kJsonTokenBoolean, end = start + 4;
        break;
    case 'f':
    case 'F':
        if (!isKeyword(start, "false", 5)) return Driver::nextToken(ctx, lexer);
        code = kJsonTokenBoolean, end = start + 5;
        break;
    case '"':
        while (kPlainStringBytes.plain[*end]) ++end;
        if (*end != '"') return Driver::nextToken(ctx, lexer);
        code = kJsonTokenString, ++end;
        break;
    default: {
        const uint8_t* p = start + (*start == '-');
        if (!isDigit(*p)) return Driver::nextToken(ctx, lexer);
        while (isDigit(*p)) ++p;
        code = kJsonTokenNumber;
        if (*p == '.') {
            if (!isDigit(p[1])) return Driver::nextToken(ctx, lexer);
            for (p += 2; isDigit(*p);) ++p;
            code = -kJsonTokenNumber; // a decimal
        }
        // An exponent, or a full stop that the tables take otherwise.
        if (*p == 'e' || *p == 'E' || *p == '.') return Driver::nextToken(ctx, lexer);
        end = p;
        break;
    }
    }
    sc->continuing = 0;
    GyToken* token = lexer->methods->newToken(ctx, lexer);
    if (!token) return -1;
    sc->startCondition = 0;
    sc->state = 1;
    sc->tokenStart = sc->textStart = start;
    sc->cursor = end;
    sc->acceptAt = nullptr;
    sc->acceptState = -1;
    token->line = lx->position.line;
    token->column = lx->position.column;
    const GyLexerMethods* m = lexer->methods;
    const char* text = reinterpret_cast<const char*>(start);
    bool ok = true;
    switch (code) {
    case kJsonTokenBoolean: {
        uint8_t value = (*start | 0x20) == 't';
        ok = m->setTokenValue(ctx, token, GY_TOKEN_KIND_Boolean, &value);
        break;
    }
    case kJsonTokenString:
        ok = m->setTokenStringValue(ctx, token, start + 1, uint32_t(end - start - 2));
        break;
    case kJsonTokenNumber:
        ok = integerToken(ctx, m, token, text, reinterpret_cast<const char*>(end)) >= 0;
        break;
    case -kJsonTokenNumber: {
        double value = 0;
        parseDouble(ctx, text, reinterpret_cast<const char*>(end), 0, &value);
        ok = m->setTokenValue(ctx, token, GY_TOKEN_KIND_Double, &value);
        code = kJsonTokenNumber;
        break;
    }
    default: break;
    }
    if (code == kJsonTokenString) {
        scanner::advancePositions(&lx->position, token, start, end);
    } else {
        // Bytes that each move one column, as the position automaton would count them.
        const int32_t n = int32_t(end - start);
        token->endLine = lx->position.line;
        token->endColumn = lx->position.column + n - 1;
        lx->position.column += n;
        lx->position.lineState = 3;
    }
    if (!ok || !scanner::copyTokenText(ctx, lexer, token, start, uint32_t(end - start))) {
        releaseToken(ctx, token);
        return -1;
    }
    token->code = code;
    if (GyToken* previous = lexer->currentToken) {
        lexer->currentToken = nullptr;
        releaseToken(ctx, previous);
    }
    lexer->currentToken = token;
    return code;
}

GyType* jsonLexerType(GyRuntimeContext* ctx) noexcept { return getType(ctx, kJsonLexerTypeId); }

const GyLexerVtable kJsonLexerVtable{
    .destroy = lexerDestroy,
    .getType = jsonLexerType,
    .scanText = Driver::scanText,
    .scanBuffer = Driver::scanBuffer,
    .getPosition = Driver::getPosition,
    .nextToken = jsonNextToken,
};
const GyClassLifecycle kJsonLexerLifecycle{
    .init = lexerInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kJsonLexerInfo{
    .instanceSize = instanceSize<JsonLexer>,
    .vtable = &kJsonLexerVtable,
    .lifecycle = &kJsonLexerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kJsonLexerDescriptor =
    concreteClass({.id = kJsonLexerTypeId, .base = GY_TYPEID_Lexer, .info = &kJsonLexerInfo});

} // namespace gy
