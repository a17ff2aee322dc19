/*
 * Holds the grammar-independent half of an LALR parser: the loop that feeds it tokens, and the
 * text it prints about rules, states and errors. The loop pulls tokens from a lexer and hands them
 * to the parseToken slot of the concrete parser's table. Printing reads the grammar through the
 * same table, one rule or item at a time. The two report functions write to the parser's own
 * printer and stay silent when it is null.
 */
#include "documents/parsing/lalr_parser.h"

#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"

namespace gy {

namespace {
constexpr char kNoSourceName[] = "<>";
constexpr char kSyntaxError[] = "error: unexpected token %s (%q), expected:\n";
constexpr char kStackLimit[] = "error: the input nests too deeply (more than %u parser stack "
                               "entries).\n";
} // namespace

// Runs before a concrete parser sets up its own fields, as Engine::init does. The source name
// starts as a static string, so reports can print it before a caller sets one.
bool lalrParserInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* parser = static_cast<GyLalrParser*>(object);
    parser->printer = nullptr;
    parser->sourceName = kNoSourceName;
    return true;
}

// Leaves printer and sourceName alone: this class does not free them.
void lalrParserDestroy(GyRuntimeContext* ctx, void* object) noexcept { objectDestroy(ctx, object); }

// A dot equal to the rule's length goes after the last symbol, and a negative one prints nothing.
// With the default formats, rule a ::= b c gives "a ::= b * c" for dot 1 and "a ::= b c *" for dot
// 2. Each custom format must take exactly one string; dotText is printed as plain text, so a
// percent sign in it is harmless.
void printGrammarRule(GyRuntimeContext* ctx, GyLalrParser* parser, uint32_t rule, int32_t dot,
                      GyTextPrinter* printer, const char* lhsFormat, const char* dotText,
                      const char* symbolFormat) noexcept {
    if (!printer) return;
    const GyLalrParserVtable* vt = parserVtable(parser);
    if (rule >= vt->ruleCount(ctx)) {
        setError(ctx, GY_ERROR_IndexOutOfRange);
        return;
    }
    if (!lhsFormat) lhsFormat = "%s ::=";
    if (!dotText) dotText = " *";
    if (!symbolFormat) symbolFormat = " %s";
    printerPrintf(ctx, printer, lhsFormat, vt->symbolName(ctx, vt->ruleLhs(ctx, rule)));
    uint32_t length = vt->ruleLength(ctx, rule);
    for (uint32_t j = 0; j < length; ++j) {
        if (dot >= 0 && uint32_t(dot) == j) printerPrintf(ctx, printer, "%s", dotText);
        printerPrintf(ctx, printer, symbolFormat, vt->symbolName(ctx, vt->ruleSymbol(ctx, rule, j)));
    }
    if (dot >= 0 && uint32_t(dot) == length) printerPrintf(ctx, printer, "%s", dotText);
}

void printParserItems(GyRuntimeContext* ctx, GyLalrParser* parser, uint32_t state,
                      GyTextPrinter* printer) noexcept {
    if (!printer) return;
    const GyLalrParserVtable* vt = parserVtable(parser);
    if (state >= vt->stateCount(ctx)) {
        setError(ctx, GY_ERROR_IndexOutOfRange);
        return;
    }
    uint32_t count = vt->itemCount(ctx, state);
    for (uint32_t i = 0; i < count; ++i) {
        // The width of 20 right-aligns the left-hand names, so the ::= signs line up for names up
        // to that length.
        printGrammarRule(ctx, parser, vt->itemRule(ctx, state, i),
                         int32_t(vt->itemDot(ctx, state, i)), printer, "  %20s ::=", " *", " %s");
        printerPrintf(ctx, printer, "\n");
    }
}

// The state is the one on top when the token was refused, after any reductions that token had
// already caused, so the items listed are what that state was working on.
void reportSyntaxError(GyRuntimeContext* ctx, GyLalrParser* parser, uint32_t state,
                       const GyToken* token) noexcept {
    GyTextPrinter* printer = parser->printer;
    if (!printer) return;
    const GyLalrParserVtable* vt = parserVtable(parser);
    printerPrintf(ctx, printer, "%s:%d:%d: ", parser->sourceName, token->line, token->column);
    // The range check comes first because symbolName records an error for an unknown symbol, which
    // would mix with the one being reported.
    const char* name = token->code >= 0 && uint32_t(token->code) < vt->symbolCount(ctx)
                           ? vt->symbolName(ctx, uint32_t(token->code))
                           : "?";
    printerPrintf(ctx, printer, kSyntaxError, name, token->text);
    printParserItems(ctx, parser, state, printer);
}

// A null token is normal here: a reduction made without a lookahead can also hit the limit, and
// its position prints as 0:0.
void reportStackLimit(GyRuntimeContext* ctx, GyLalrParser* parser, const GyToken* token,
                      uint32_t limit) noexcept {
    GyTextPrinter* printer = parser->printer;
    if (!printer) return;
    printerPrintf(ctx, printer, "%s:%d:%d: ", parser->sourceName, token ? token->line : 0,
                  token ? token->column : 0);
    printerPrintf(ctx, printer, kStackLimit, unsigned(limit));
}

// Resets the lexer but not the parser, so entries left on the parser's stack carry over into this
// run. That lets a text be parsed in pieces with stopBeforeEnd set.
int32_t runParser(GyRuntimeContext* ctx, GyLalrParser* parser, GyLexer* lexer, const char* text,
                  uint8_t stopBeforeEnd) noexcept {
    lexer->methods->resetLexer(ctx, lexer);
    lexer->methods->setInputText(ctx, lexer, text);
    const GyLalrParserVtable* vt = parserVtable(parser);
    // Stays -1 if stopBeforeEnd is set and the text yields no token before its end.
    int32_t result = -1;
    for (;;) {
        int32_t code = lexerVtable(lexer)->nextToken(ctx, lexer);
        // Code 0 marks the end of input. Returning before parseToken keeps it from the parser, and
        // the result is that of the last token parsed.
        if (stopBeforeEnd && code == 0) return result;
        result = code;
        // A negative lexer code skips the parser and is returned as it is, leaving the stack as it
        // was.
        if (code >= 0) result = vt->parseToken(ctx, parser, lexer->currentToken);
        if (result < 0) return result;
        if (code == 0) return result;
    }
}

const GyLalrParserMethods kLalrParserMethods{
    .printGrammarRule = printGrammarRule,
    .printParserItems = printParserItems,
    .runParser = runParser,
};

namespace {
const GyClassLifecycle kLalrParserLifecycle{
    .init = lalrParserInit,
    .copyInit = nullptr,
    .initWithArgs = nullptr,
};
} // namespace

// The null slots are called unchecked by the functions above, so a concrete parser's table must
// fill them.
const GyLalrParserVtable kLalrParserVtable{
    .destroy = lalrParserDestroy,
    .getType = typeOf<GY_TYPEID_LalrParser>,
    .symbolCount = nullptr,
    .symbolName = nullptr,
    .ruleCount = nullptr,
    .ruleLhs = nullptr,
    .ruleLength = nullptr,
    .ruleSymbol = nullptr,
    .stateCount = nullptr,
    .itemCount = nullptr,
    .itemRule = nullptr,
    .itemDot = nullptr,
    .resetParser = nullptr,
    .parseToken = nullptr,
    .stackDepth = nullptr,
    .stackEntry = nullptr,
    .setParserTarget = nullptr,
    .parserResult = nullptr,
};

namespace {
const GyClassInfo kLalrParserInfo{
    .instanceSize = instanceSize<GyLalrParser>,
    .vtable = &kLalrParserVtable,
    .lifecycle = &kLalrParserLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kLalrParserDescriptor =
    abstractClass({.id = GY_TYPEID_LalrParser, .base = GY_TYPE_Object, .info = &kLalrParserInfo,
                   .methods = &kLalrParserMethods});

} // namespace gy
