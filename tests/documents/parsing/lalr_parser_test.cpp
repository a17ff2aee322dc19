// The LALR parser base through the test grammar: parses and their trees, the error report with
// the items of the state, new parses after accept and after errors, the stack limit, the null
// token, the grammar description and allocation failures.
#include <gtest/gtest.h>

#include <string>

#include "documents/parsing/lalr_parser.h"
#include "tests/documents/parsing/parsing_support.h"
#include "tests/support/test_allocator.h"

namespace gytest {
namespace {

// One lexer and one parser for each test. run parses a whole text, while feed and feedEnd pass the
// tokens on one by one, so that a test can look at the parser in the middle of a parse. `storage`
// keeps the text in place while the lexer scans it.
class LalrParserTest : public ParsingTest {
protected:
    void SetUp() override {
        ParsingTest::SetUp();
        lexer = newLexer();
        parser = newParser();
        ASSERT_NE(lexer, nullptr);
        ASSERT_NE(parser, nullptr);
        vt = gy::parserVtable(parser);
    }
    void destroyAll() override {
        // Frees an accepted tree that the test did not take. The parser is null when the test has
        // already destroyed it.
        if (parser) takeResult();
        // The parser first: its stack holds tokens of the lexer.
        gy::destroyObject(ctx, parser);
        gy::destroyObject(ctx, lexer);
        // Comes last: tokens and values count as allocated until both objects are gone.
        expectNoTestAllocations();
    }
    // Answers 1 when the input is accepted, 0 when the parse stays open and -1 on an error.
    int32_t run(const std::string& text, bool stopBeforeEnd = false) {
        storage = text;
        return gy::kLalrParserMethods.runParser(ctx, parser, lexer, storage.c_str(), stopBeforeEnd);
    }
    // The accepted tree as text, taken out of the result holder (and freed).
    std::string takeResult() {
        // The parser hands out the address of its result holder. Clearing the holder matters,
        // since the next accept frees what it still finds there.
        auto** value = static_cast<TestNode**>(vt->parserResult(ctx, parser));
        std::string text = printTree(*value);
        freeTestTree(ctx, *value);
        *value = nullptr;
        return text;
    }
    // Gives the tokens of a text to the parser but not the end token, so the parse stays open and
    // a later call can continue it. The first error, of the lexer or of the parser, stops the
    // loop.
    int32_t feed(const std::string& text) {
        storage = text;
        lexer->methods->setInputText(ctx, lexer, storage.c_str());
        int32_t result = 0;
        for (;;) {
            int32_t code = gy::lexerVtable(lexer)->nextToken(ctx, lexer);
            if (code <= 0) return code < 0 ? code : result;
            result = vt->parseToken(ctx, parser, lexer->currentToken);
            if (result < 0) return result;
        }
    }
    // An empty text yields the end token at once; with it the parser can accept, which it reports
    // as 1.
    int32_t feedEnd() {
        storage.clear();
        lexer->methods->setInputText(ctx, lexer, storage.c_str());
        EXPECT_EQ(gy::lexerVtable(lexer)->nextToken(ctx, lexer), 0);
        return vt->parseToken(ctx, parser, lexer->currentToken);
    }
    // The items of a state as the parser prints them, collected by the fixture's printer.
    std::string items(uint32_t state) {
        gy::kLalrParserMethods.printParserItems(ctx, parser, state, printer);
        return takeMessages();
    }

    GyLexer* lexer = nullptr;
    GyLalrParser* parser = nullptr;
    const GyLalrParserVtable* vt = nullptr;
};

TEST_F(LalrParserTest, ParsesStatementsIntoTrees) {
    TestTarget target;
    vt->setParserTarget(ctx, parser, &target);
    // The last two statements are a value alone, without an assignment. The scanner sees a
    // backslash and a t, makes a tab of them, and the tree prints that as \x09.
    EXPECT_EQ(run("a = (1, 2.5, \"x\\ty\", (), (b, (c)));\nd;\n\"s\";"), 1);
    EXPECT_EQ(takeResult(), "a=(1, 2.5, \"x\\x09y\", (), (b, (c))); d; \"s\"");
    // One call of countStatement for each of the three statements; the nested values do not count.
    EXPECT_EQ(target.statements, 3);
    EXPECT_EQ(vt->stackDepth(ctx, parser), 0);
    EXPECT_EQ(takeMessages(), "");
}

TEST_F(LalrParserTest, AnEmptyInputListsTheItemsOfTheStartState) {
    EXPECT_EQ(run(""), -1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    // The star marks how far a rule has been matched. In the start state it stands before the
    // first symbol everywhere, and the list names all that a document can begin with. The end
    // token has the name `$` and an empty text.
    EXPECT_EQ(takeMessages(),
              "<>:1:1: error: unexpected token $ (\"\"), expected:\n"
              "              document ::= * statements\n"
              "            statements ::= * statement\n"
              "            statements ::= * statements statement\n"
              "             statement ::= * NAME EQUALS value SEMI\n"
              "             statement ::= * value SEMI\n"
              "                 value ::= * NAME\n"
              "                 value ::= * NUMBER\n"
              "                 value ::= * STRING\n"
              "                 value ::= * LPAREN opt_list RPAREN\n");
    EXPECT_EQ(vt->stackDepth(ctx, parser), 0);
}

// The items are those of the state that refuses the token, after the default reductions made on
// the way there. In `(1 2);` the state after 1 would still take a comma, but the list is reduced
// before the 2 is refused, so the report no longer offers one.
TEST_F(LalrParserTest, ReportsTheItemsOfTheStateWhereTheErrorIsFound) {
    struct Case {
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        {"a = ;",
         "<>:1:5: error: unexpected token SEMI (\";\"), expected:\n"
         "             statement ::= NAME EQUALS * value SEMI\n"
         "                 value ::= * NAME\n"
         "                 value ::= * NUMBER\n"
         "                 value ::= * STRING\n"
         "                 value ::= * LPAREN opt_list RPAREN\n"},
        // A default reduction first: the list ends, and only the closing parenthesis is left.
        {"(1 2);",
         "<>:1:4: error: unexpected token NUMBER (\"2\"), expected:\n"
         "                 value ::= LPAREN opt_list * RPAREN\n"},
        {"x = \"a\\\"b\" \"c\";",
         "<>:1:12: error: unexpected token STRING (\"\\\"c\\\"\"), expected:\n"
         "             statement ::= NAME EQUALS value * SEMI\n"},
        {"a;\n  )",
         "<>:2:3: error: unexpected token RPAREN (\")\"), expected:\n"
         "              document ::= statements *\n"
         "            statements ::= statements * statement\n"
         "             statement ::= * NAME EQUALS value SEMI\n"
         "             statement ::= * value SEMI\n"
         "                 value ::= * NAME\n"
         "                 value ::= * NUMBER\n"
         "                 value ::= * STRING\n"
         "                 value ::= * LPAREN opt_list RPAREN\n"},
    };
    // All cases share one parser: an error has to empty the stack, or the next text would be
    // parsed in the middle of the old one.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.text), -1) << c.text;
        EXPECT_EQ(takeMessages(), c.report) << c.text;
        EXPECT_EQ(vt->stackDepth(ctx, parser), 0);
    }
    // A lexical error ends the run with its own message.
    EXPECT_EQ(run("a = @;"), -1);
    // The parser gets no token here, so there is no list of items.
    EXPECT_EQ(takeMessages(), "<>:1:5: invalid character '@'.\n");
    parser->sourceName = "f.txt";
    // A parser without a printer still fails on the lone semicolon, just without a message.
    parser->printer = nullptr;
    EXPECT_EQ(run(";"), -1);
    EXPECT_EQ(takeMessages(), "");
}

TEST_F(LalrParserTest, AStopBeforeTheEndLeavesTheParseOpen) {
    // The tokens up to `b` are in the parser, but the end token was held back: the answer is 0 and
    // the stack is not empty.
    EXPECT_EQ(run("a = 1; b", true), 0);
    EXPECT_GT(vt->stackDepth(ctx, parser), 0);
    // A new input text for the lexer does not touch the parser, so this semicolon completes the
    // `b` of the text before.
    EXPECT_EQ(feed(";"), 0);
    EXPECT_EQ(feedEnd(), 1);
    EXPECT_EQ(takeResult(), "a=1; b");
}

TEST_F(LalrParserTest, ANewParseStartsAfterAcceptAndAfterAnError) {
    EXPECT_EQ(feed("a;"), 0);
    EXPECT_EQ(feedEnd(), 1);
    EXPECT_EQ(vt->stackDepth(ctx, parser), 0);
    EXPECT_EQ(takeResult(), "a");
    EXPECT_EQ(feed("b = c;"), 0);
    EXPECT_EQ(feedEnd(), 1);
    EXPECT_EQ(takeResult(), "b=c");
    // feed returns at the parenthesis. The rest, `d;`, is dropped when the next feed sets its own
    // text.
    EXPECT_EQ(feed(") d;"), -1);
    takeMessages();
    EXPECT_EQ(feed("e;"), 0);
    EXPECT_EQ(feedEnd(), 1);
    EXPECT_EQ(takeResult(), "e");
    // A result not taken is freed by the next accept.
    EXPECT_EQ(run("f;"), 1);
    EXPECT_EQ(run("g;"), 1);
    EXPECT_EQ(takeResult(), "g");
}

TEST_F(LalrParserTest, ResetAndDestroyFreeWhatTheStackHolds) {
    EXPECT_EQ(feed("a = (1, (\"two\", (x"), 0);
    // Three open parentheses, with the lists and commas before them, are on the stack at this
    // point.
    EXPECT_GT(vt->stackDepth(ctx, parser), 5);
    GyParserStackEntry entry{};
    // Entry 0 is the bottom of the stack, with state 0 and symbol 0; the first symbol shifted is
    // entry 1. Valid indexes end below the depth, so the depth itself is refused further down.
    ASSERT_TRUE(vt->stackEntry(ctx, parser, 0, &entry));
    EXPECT_EQ(entry.state, 0u);
    EXPECT_EQ(entry.symbol, 0u);
    ASSERT_TRUE(vt->stackEntry(ctx, parser, 1, &entry));
    EXPECT_EQ(entry.symbol, 1u); // NAME, its token kept alive by the stack
    // The entry's value is the address of the stack slot. For a terminal that slot holds a token
    // pointer, hence the double indirection.
    EXPECT_STREQ((*static_cast<GyToken**>(entry.value))->text, "a");
    EXPECT_FALSE(vt->stackEntry(ctx, parser, vt->stackDepth(ctx, parser), &entry));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_IndexOutOfRange);
    vt->resetParser(ctx, parser);
    EXPECT_EQ(vt->stackDepth(ctx, parser), 0);
    // Destroying a parser in the middle of a parse releases its tokens and values (checked by
    // the fixture's counters once the lexer is gone too).
    EXPECT_EQ(feed("b = (1, (\"two\", (x"), 0);
}

TEST_F(LalrParserTest, NestingPastTheStackLimitFailsCleanly) {
    // Each open parenthesis takes a stack entry, so 900 of them fit below the limit of 1000.
    std::string ok = "a = " + std::string(900, '(') + std::string(900, ')') + ";";
    EXPECT_EQ(run(ok), 1);
    std::string tree = takeResult();
    // `a=` and one character for each of the 1800 parentheses.
    EXPECT_EQ(tree.size(), 2u + 900 * 2);
    std::string deep = "a = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
    EXPECT_EQ(run(deep), -1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    // The bottom entry, NAME, EQUALS and 997 parentheses fill the 1000 entries. The 998th is one
    // too many; it stands behind the four characters of `a = `, at column 4 + 998 = 1002.
    EXPECT_EQ(takeMessages(),
              "<>:1:1002: error: the input nests too deeply (more than 1000 parser stack "
              "entries).\n");
    EXPECT_EQ(vt->stackDepth(ctx, parser), 0);
    // The failed parse leaves the parser ready for a new one.
    EXPECT_EQ(run("b;"), 1);
    EXPECT_EQ(takeResult(), "b");
}

TEST_F(LalrParserTest, ANullTokenPerformsOnlyADefaultReduction) {
    EXPECT_EQ(feed("a = 1"), 0);
    // After NUMBER the one action is a reduction: the null token performs it.
    EXPECT_EQ(vt->parseToken(ctx, parser, nullptr), 0);
    // Now a lookahead is needed.
    EXPECT_EQ(vt->parseToken(ctx, parser, nullptr), -1);
    // The refused call changes nothing on the stack: the semicolon and the end token below
    // complete the same parse.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_EQ(feed(";"), 0);
    EXPECT_EQ(feedEnd(), 1);
    EXPECT_EQ(takeResult(), "a=1");
    // A token of a code the grammar has not is refused.
    GyToken* t = lexer->methods->newToken(ctx, lexer);
    // The terminals of this grammar end far below 40. The token was made by the test and not by a
    // scan, so the test releases it too.
    t->code = 40;
    EXPECT_EQ(vt->parseToken(ctx, parser, t), -1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    gy::releaseToken(ctx, t);
}

TEST_F(LalrParserTest, DescribesItsGrammar) {
    // Symbols are numbered from 0: `$`, the eight tokens, `error`, and from 10 on the
    // nonterminals. Number 16 is thus the first one out of range.
    EXPECT_EQ(vt->symbolCount(ctx), 16u);
    EXPECT_STREQ(vt->symbolName(ctx, 0), "$");
    EXPECT_STREQ(vt->symbolName(ctx, 9), "error");
    EXPECT_STREQ(vt->symbolName(ctx, 10), "document");
    EXPECT_EQ(vt->symbolName(ctx, 16), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_IndexOutOfRange);
    EXPECT_EQ(vt->ruleCount(ctx), 13u);
    // Rule 3 is `statement ::= NAME EQUALS value SEMI`: symbol 12 on the left, four on the right,
    // and EQUALS, number 7, at index 1.
    EXPECT_EQ(vt->ruleLhs(ctx, 3), 12u);
    EXPECT_EQ(vt->ruleLength(ctx, 3), 4u);
    EXPECT_EQ(vt->ruleSymbol(ctx, 3, 1), 7u);
    // 0 is the number of `$` as well, so it takes the error code to tell that the index was out of
    // range.
    EXPECT_EQ(vt->ruleSymbol(ctx, 3, 4), 0u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_IndexOutOfRange);
    // Rule 9 is the empty `opt_list`.
    EXPECT_EQ(vt->ruleLength(ctx, 9), 0u);
    // Every state's items come in rule order, then dot order, and every item is in range.
    uint32_t states = vt->stateCount(ctx);
    ASSERT_GT(states, 0u);
    for (uint32_t s = 0; s < states; ++s) {
        uint32_t n = vt->itemCount(ctx, s);
        EXPECT_GT(n, 0u) << s;
        for (uint32_t i = 0; i < n; ++i) {
            // A dot equal to the rule's length is valid: it marks an item whose rule is fully
            // matched.
            EXPECT_LE(vt->itemDot(ctx, s, i), vt->ruleLength(ctx, vt->itemRule(ctx, s, i)));
            if (i == 0) continue;
            uint32_t r0 = vt->itemRule(ctx, s, i - 1), r1 = vt->itemRule(ctx, s, i);
            // Strictly rising pairs of rule and dot also rule out an item that appears twice.
            EXPECT_TRUE(r0 < r1 || (r0 == r1 && vt->itemDot(ctx, s, i - 1) < vt->itemDot(ctx, s, i)));
        }
    }
    // The state count is the first state out of range: it has no items, and printing it gives
    // nothing but the error.
    EXPECT_EQ(vt->itemCount(ctx, states), 0u);
    EXPECT_EQ(items(states), "");
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_IndexOutOfRange);
}

TEST_F(LalrParserTest, PrintsRulesAndItems) {
    const auto& m = gy::kLalrParserMethods;
    // The dot counts the symbols before the star. 2 puts it behind EQUALS and 4 at the end of the
    // rule; 5 lies past the end and -1 before the start, and both print the rule without a star.
    m.printGrammarRule(ctx, parser, 3, 2, printer, nullptr, nullptr, nullptr);
    EXPECT_EQ(takeMessages(), "statement ::= NAME EQUALS * value SEMI");
    m.printGrammarRule(ctx, parser, 3, 4, printer, nullptr, nullptr, nullptr);
    EXPECT_EQ(takeMessages(), "statement ::= NAME EQUALS value SEMI *");
    m.printGrammarRule(ctx, parser, 3, 5, printer, nullptr, nullptr, nullptr);
    EXPECT_EQ(takeMessages(), "statement ::= NAME EQUALS value SEMI");
    m.printGrammarRule(ctx, parser, 3, -1, printer, nullptr, nullptr, nullptr);
    EXPECT_EQ(takeMessages(), "statement ::= NAME EQUALS value SEMI");
    m.printGrammarRule(ctx, parser, 9, 0, printer, nullptr, nullptr, nullptr);
    EXPECT_EQ(takeMessages(), "opt_list ::= *");
    // The three formats are for the left side, the dot and each symbol on the right; the null ones
    // above select the built-in forms. Dot 1 puts " ." behind the first symbol.
    m.printGrammarRule(ctx, parser, 12, 1, printer, "[%s] <-", " .", " <%s>");
    EXPECT_EQ(takeMessages(), "[list] <- <list> . <COMMA> <value>");
    // The state reached after "(" x "," holds an empty rule's item and items at their end are
    // found in the states Lemon folded into its shift-reduce actions.
    bool sawEmpty = false, sawEnd = false;
    // Looks through all states, since the numbers of the states depend on the generated tables.
    for (uint32_t s = 0; s < vt->stateCount(ctx); ++s) {
        std::string text = items(s);
        sawEmpty |= text.find("            opt_list ::= *\n") != std::string::npos;
        sawEnd |= text.find("                  list ::= list COMMA value *\n") != std::string::npos;
    }
    EXPECT_TRUE(sawEmpty);
    EXPECT_TRUE(sawEnd);
}

TEST_F(LalrParserTest, AllocationFailuresFailTheParseAndLeakNothing) {
    const std::string text = "a = (1, \"two\", (b, c), d);\ne = f; (g);";
    // A run without failures supplies the tree that later rounds are compared with.
    EXPECT_EQ(run(text), 1);
    const std::string expected = takeResult();
    gy::destroyObject(ctx, parser);
    gy::destroyObject(ctx, lexer);
    // Cleared so that destroyAll leaves them alone. The fixture's own objects have to go first, or
    // the count of allocations could not be zero after a round.
    parser = nullptr;
    lexer = nullptr;
    bool completed = false;
    // Round n lets the n-th allocation fail, so the failure moves through the creation of both
    // objects and then through the parse. The loop ends with the first round that makes fewer than
    // n allocations, and the limit of 400 keeps it finite.
    for (long n = 1; n < 400 && !completed; ++n) {
        TestAllocator::failAt(n);
        GyLexer* l = newLexer();
        GyLalrParser* p = l ? newParser() : nullptr;
        int32_t result = -1;
        if (p) {
            storage = text;
            result = gy::kLalrParserMethods.runParser(ctx, p, l, storage.c_str(), 0);
        }
        // Read before the reset, which ends the arming; the comparisons below can then allocate
        // freely.
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        if (result == 1) {
            auto** value = static_cast<TestNode**>(gy::parserVtable(p)->parserResult(ctx, p));
            EXPECT_EQ(printTree(*value), expected);
            freeTestTree(ctx, *value);
            *value = nullptr;
            // A parse can be accepted although an allocation failed on the way. Only when fewer
            // than n were made was the whole run free of failures.
            completed = made < n;
        } else {
            // Checked before the objects are destroyed, while the error is still that of the
            // failed step.
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
        }
        gy::destroyObject(ctx, p);
        gy::destroyObject(ctx, l);
        expectNoTestAllocations();
    }
    // Fails when 400 rounds were too few to get past the last allocation.
    EXPECT_TRUE(completed);
    takeMessages();
}

} // namespace
} // namespace gytest
