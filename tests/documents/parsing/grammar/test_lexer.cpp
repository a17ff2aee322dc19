// The test lexer: the actions of test_scanner.l's rules over the lexer base.
#include <cstring>

#include "documents/parsing/scanner_driver.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"
#include "test_grammar.h"
#include "test_scanner_tables.h"
#include "tests/documents/parsing/grammar/test_tree.h"

namespace gytest {

namespace {

// The scan cursor bounds the bytes of the current match; testAction takes its lexeme from there.
struct TestLexer {
    GyLexer base;
    GyScanCursor scan;
    GyLexerPosition position;
};

// Ends a token with an error from which the next scan can go on. setStartCondition leaves a single
// entry on the stack, so the string and escape conditions are dropped together: after the
// unterminated string in `x "abc`, a `y` on the next line is a NAME again.
int32_t lexicalError(GyRuntimeContext* ctx, TestLexer* lx, GyToken* token, const char* message,
                     int argument = 0) {
    gy::lexerReport(ctx, &lx->base, token, message, argument);
    lx->base.methods->setStartCondition(ctx, &lx->base, scanner::kConditionInitial);
    gy::setError(ctx, GY_ERROR_InvalidData);
    return -1;
}

// "Continue" actions leave the mode at 1: a new match within the same token.
int32_t testAction(GyRuntimeContext* ctx, TestLexer* lx, GyToken* token, int32_t rule,
                   int32_t* mode) {
    GyLexer* lexer = &lx->base;
    const GyLexerMethods* m = lexer->methods;
    const GyScanCursor& sc = lx->scan;
    // The bytes of this match alone, not of the whole token: in a string, each piece of text or
    // escape arrives as a match of its own.
    const char* start = reinterpret_cast<const char*>(sc.tokenStart);
    const char* end = reinterpret_cast<const char*>(sc.cursor);
    uint32_t length = uint32_t(end - start);
    // A positive return is a token code and a negative one an error. 0 means "match again" when
    // mode was set to 1, and the end of the input when it was not.
    switch (rule) {
    case scanner::kRuleSpace:
    case scanner::kRuleComment:
        *mode = 1;
        return 0;
    case scanner::kRuleName:
        return m->setTokenStringValue(ctx, token, start, length) ? TK_NAME : -1;
    case scanner::kRuleInteger: {
        int32_t value = 0; // out of range: 0
        // The outcome of the parse is not looked at, so a number that does not fit is still a
        // NUMBER: 2147483648 gives 0, while 2147483647 gives itself.
        gy::parseInt32(ctx, start, end, 0, 10, &value);
        return m->setTokenValue(ctx, token, GY_TOKEN_KIND_Int32, &value) ? TK_NUMBER : -1;
    }
    case scanner::kRuleDecimal:
    case scanner::kRuleExponent: {
        double value = 0;
        gy::parseDouble(ctx, start, end, 0, &value);
        return m->setTokenValue(ctx, token, GY_TOKEN_KIND_Double, &value) ? TK_NUMBER : -1;
    }
    case scanner::kRuleStringOpen:
        // A string is scanned as many matches under its own condition. `continuing` keeps them in
        // one token, which therefore begins at the opening quote, and the value starts empty, so
        // the quote is not part of it.
        if (!m->pushStartCondition(ctx, lexer, scanner::kConditionStr)) return -1;
        lx->scan.continuing = 1;
        m->beginTokenValue(ctx, token);
        *mode = 1;
        return 0;
    case scanner::kRuleStringText:
        *mode = 1;
        return m->appendValueBytes(ctx, token, start, length) ? 0 : -1;
    case scanner::kRuleStringClose: {
        // Back to the condition that was current before the opening quote.
        m->popStartCondition(ctx, lexer);
        const char* value = m->terminateTokenValue(ctx, token);
        if (!value) return -1;
        return m->setTokenStringValue(ctx, token, value, m->tokenValueLength(ctx, token)) ? TK_STRING
                                                                                          : -1;
    }
    case scanner::kRuleStringEscape:
        *mode = 1;
        // The escape condition goes on top of the string's; the escape rules pop it, and the
        // string text goes on from there.
        return m->pushStartCondition(ctx, lexer, scanner::kConditionEsc) ? 0 : -1;
    // A string cannot span lines, so a line end is reported in the same way as the end of the
    // input.
    case scanner::kRuleStringLineEnd:
    case scanner::kRuleEndInStr:
        return lexicalError(ctx, lx, token, gy::kLexerUnterminatedString);
    case scanner::kRuleEndInEsc:
        return lexicalError(ctx, lx, token, gy::kLexerTrailingEscape);
    case scanner::kRuleEscapeNewline:
    case scanner::kRuleEscapeTab:
    case scanner::kRuleEscapeOther: {
        m->popStartCondition(ctx, lexer);
        *mode = 1;
        // Another escaped character stands for itself: `\q` gives q. The step through uint8_t
        // keeps a byte from 0x80 on from turning into a negative code point.
        int32_t cp = rule == scanner::kRuleEscapeNewline ? '\n'
                     : rule == scanner::kRuleEscapeTab   ? '\t'
                                                         : int32_t(uint8_t(start[0]));
        return m->appendValueCodePoint(ctx, token, cp) ? 0 : -1;
    }
    case scanner::kRuleEscapeUnit: {
        m->popStartCondition(ctx, lexer);
        *mode = 1;
        uint32_t unit = 0;
        // start[0] is the `u`; the backslash was matched before. The rule has to guarantee four
        // hex digits, as nothing is checked here. `00E9` gives 0, 0, 14, then 14 * 16 + 9 = 233;
        // `| 0x20` lowers the E to e first.
        for (int i = 1; i <= 4; ++i) {
            char c = start[i];
            unit = unit * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        // A UTF-16 unit rather than a code point: two such escapes in a row can form a surrogate
        // pair, which the lexer base puts together.
        return m->appendUtf16Unit(ctx, token, uint16_t(unit)) ? 0 : -1;
    }
    case scanner::kRuleEndInInitial:
        return 0;
    case scanner::kRuleLeftParen: return TK_LPAREN;
    case scanner::kRuleRightParen: return TK_RPAREN;
    case scanner::kRuleComma: return TK_COMMA;
    case scanner::kRuleEquals: return TK_EQUALS;
    case scanner::kRuleSemicolon: return TK_SEMI;
    default: // the invalid byte, and the generator's default rule
        // The byte is passed as an unsigned value for the message, and the scan can go on behind
        // it.
        return lexicalError(ctx, lx, token, gy::kLexerInvalidCharacter, uint8_t(start[0]));
    }
}

// What the driver template is given to scan with: the object type, the tables and the action to
// call for a matched rule.
struct Spec {
    using Object = TestLexer;
    using Tables = scanner::Tables;
    static constexpr bool kCountsPositions = true;
    static int32_t action(GyRuntimeContext* ctx, TestLexer* lx, GyToken* token, int32_t rule,
                          int32_t* mode) noexcept {
        return testAction(ctx, lx, token, rule, mode);
    }
};
using Driver = gy::scanner::Driver<Spec>;

GyType* testLexerType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kTestLexerType); }

// Scanning and positions come from the driver, destruction and initialisation from the lexer base;
// the test class adds its type and its actions.
const GyLexerVtable kTestLexerVtable{
    .destroy = gy::lexerDestroy,
    .getType = testLexerType,
    .scanText = Driver::scanText,
    .scanBuffer = Driver::scanBuffer,
    .getPosition = Driver::getPosition,
    .nextToken = Driver::nextToken,
};
const GyClassLifecycle kTestLexerLifecycle{
    .init = gy::lexerInit,
    .copyInit = nullptr,
    .initWithArgs = nullptr,
};
const GyClassInfo kTestLexerInfo{
    .instanceSize = gy::instanceSize<TestLexer>,
    .vtable = &kTestLexerVtable,
    .lifecycle = &kTestLexerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kTestLexerDescriptor = gy::concreteClass(
    {.id = kTestLexerType, .base = GY_TYPEID_Lexer, .info = &kTestLexerInfo});

} // namespace gytest
