// The lexer base through the test scanner: token loop, DFA runs across refills, positions,
// inputs of every kind, the byte-order mark, values and surrogates, errors and allocation
// failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "documents/parsing/scanner_driver.h"
#include "glyphora/gy_chunks.h"
#include "glyphora/gy_text_io.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/stream/object_reader_writer.h"
#include "tests/documents/parsing/parsing_support.h"
#include "tests/support/test_allocator.h"

namespace gytest {
namespace {

// Indexed by token code, with 0 for the end of the input; the order has to match the grammar's
// token codes.
const char* const kCodeNames[] = {"$", "NAME", "NUMBER", "STRING", "LPAREN",
                                  "RPAREN", "COMMA", "EQUALS", "SEMI"};

// Makes bytes readable in expected strings. The backslash is escaped as well, so `\x` in the
// output marks a converted byte and cannot come from the text itself.
std::string escaped(const char* text, uint32_t length) {
    std::string out;
    char buffer[8];
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

// One token as "NAME(a)@1:1-1:1": the code's name, the value (a name's or string's text, a
// number's value), and the first and last byte's positions.
std::string describe(const GyToken* t) {
    // A code outside the table prints as "?", which covers the -1 of a token not yet scanned.
    std::string out = t->code >= 0 && t->code < 9 ? kCodeNames[t->code] : "?";
    char buffer[64];
    if (t->valueKind == GY_TOKEN_KIND_String)
        out += "(" + escaped(t->value.string, t->valueLength) + ")";
    else if (t->valueKind == GY_TOKEN_KIND_Int32)
        out += "(" + std::to_string(t->value.i32) + ")";
    else if (t->valueKind == GY_TOKEN_KIND_Double)
        std::snprintf(buffer, sizeof buffer, "(%g)", t->value.f64), out += buffer;
    // The end position is that of the last byte, not one past it: 12 in columns 8 and 9 gives
    // 1:8-1:9.
    std::snprintf(buffer, sizeof buffer, "@%d:%d-%d:%d", t->line, t->column, t->endLine,
                  t->endColumn);
    return out + buffer;
}

// One lexer for each test, and a stream for the tests that need one. scanText and scanStream give
// a whole input as one string of tokens, while next takes a single step.
class LexerTest : public ParsingTest {
protected:
    void SetUp() override {
        ParsingTest::SetUp();
        lexer = newLexer();
        ASSERT_NE(lexer, nullptr);
    }
    void destroyAll() override {
        gy::destroyObject(ctx, lexer);
        gy::destroyObject(ctx, stream);
        expectNoTestAllocations();
    }
    int32_t next() { return gy::lexerVtable(lexer)->nextToken(ctx, lexer); }
    // Every token to the end of the input, errors as "!"; the lexer goes on after an error.
    std::string scanAll() {
        std::string out;
        // An error does not end the loop, so the bound stops a lexer that would fail again and
        // again without reaching the end.
        for (int i = 0; i < 100000; ++i) {
            int32_t code = next();
            if (!out.empty()) out += ' ';
            if (code < 0) {
                out += '!';
                continue;
            }
            // The end token is part of the result too, which lets the tests check its position.
            out += describe(lexer->currentToken);
            if (code == 0) break;
        }
        return out;
    }
    std::string scanText(const std::string& text) {
        storage = text;
        lexer->methods->setInputText(ctx, lexer, storage.c_str());
        return scanAll();
    }
    std::string scanStream(const std::string& bytes, size_t chunk) {
        // The stream of the scan before is destroyed here; the lexer does not scan again until
        // setInput has attached the new one.
        gy::destroyObject(ctx, stream);
        stream = newStream(bytes, chunk);
        EXPECT_NE(stream, nullptr);
        EXPECT_TRUE(lexer->methods->setInput(ctx, lexer, stream, nullptr, 0));
        return scanAll();
    }

    GyLexer* lexer = nullptr;
    ChunkedStream* stream = nullptr;
};

TEST_F(LexerTest, ScansTheTokensOfEveryRuleWithValuesAndPositions) {
    EXPECT_EQ(scanText("a_1 = (12, -7, +3.5, .5e1, 2E2);\n# note\n\"x\\ty\\n\\q\";"),
              "NAME(a_1)@1:1-1:3 EQUALS@1:5-1:5 LPAREN@1:7-1:7 NUMBER(12)@1:8-1:9 COMMA@1:10-1:10 "
              "NUMBER(-7)@1:12-1:13 COMMA@1:14-1:14 NUMBER(3.5)@1:16-1:19 COMMA@1:20-1:20 "
              "NUMBER(5)@1:22-1:25 COMMA@1:26-1:26 NUMBER(200)@1:28-1:30 RPAREN@1:31-1:31 "
              "SEMI@1:32-1:32 STRING(x\\x09y\\x0Aq)@3:1-3:10 SEMI@3:11-3:11 $@3:12-3:12");
    // The token's text is the source it covers, escapes and quotes included.
    scanText("\"a\\u0041\"");
    // scanAll went on to the end, so the current token is the end token with its empty text. The
    // string is therefore scanned once more below, stopping right after it.
    EXPECT_STREQ(lexer->currentToken->text, "");
    storage = "\"a\\u0041\" x";
    lexer->methods->setInputText(ctx, lexer, storage.c_str());
    ASSERT_EQ(next(), 3);
    EXPECT_STREQ(lexer->currentToken->text, "\"a\\u0041\"");
    // Two quotes, the a and the six characters of the escape make 9; the value is just the two
    // letters.
    EXPECT_EQ(lexer->currentToken->textLength, 9u);
    EXPECT_STREQ(lexer->currentToken->value.string, "aA");
}

TEST_F(LexerTest, IntegersOutsideThirtyTwoBitsGiveZero) {
    // The first and the last are the limits of the range. The middle one is one too large and
    // becomes 0 without an error, so the scan continues.
    EXPECT_EQ(scanText("2147483647 2147483648 -2147483648"),
              "NUMBER(2147483647)@1:1-1:10 NUMBER(0)@1:12-1:21 NUMBER(-2147483648)@1:23-1:33 "
              "$@1:34-1:34");
}

TEST_F(LexerTest, CountsLinesAndColumnsAcrossLineEndsAndTabs) {
    struct Case {
        const char* text;
        int line, column; // of the name b
    };
    // CR, LF and CR LF are one line end each, but LF CR is two. A tab goes to the next column of
    // 9, 17 and so on: after seven spaces it still leads to 9, after eight it starts at 9 and
    // leads to 17.
    const Case cases[] = {
        {"a\rb", 2, 1},           {"a\nb", 2, 1},         {"a\r\nb", 2, 1},
        {"a\n\rb", 3, 1},         {"a\r\rb", 3, 1},       {"a\r\n\nb", 3, 1},
        {"a\n\r\nb", 3, 1},       {"\tb", 1, 9},          {"       \tb", 1, 9},
        {"        \tb", 1, 17},   {"a\t\tb", 1, 17},      {"a\n\tb", 2, 9},
        {"a \r\n \tb", 2, 9},
    };
    for (const Case& c : cases) {
        storage = c.text;
        lexer->methods->setInputText(ctx, lexer, storage.c_str());
        do {
            // Requiring a NAME also ends the loop should the input run out before b.
            ASSERT_EQ(next(), 1) << c.text;
        } while (std::string(lexer->currentToken->text) != "b");
        EXPECT_EQ(lexer->currentToken->line, c.line) << escaped(c.text, uint32_t(strlen(c.text)));
        EXPECT_EQ(lexer->currentToken->column, c.column) << escaped(c.text, uint32_t(strlen(c.text)));
    }
    // getPosition gives the position of the next byte.
    storage = "ab\n  c";
    lexer->methods->setInputText(ctx, lexer, storage.c_str());
    GyLexerPositionRecord at{};
    // Asked before the first token, the position is the start of the text. After `ab` it is column
    // 3, and after the c, which is at 2:3, it is 2:4.
    gy::lexerVtable(lexer)->getPosition(ctx, lexer, &at);
    EXPECT_EQ(at.line, 1);
    EXPECT_EQ(at.column, 1);
    next();
    gy::lexerVtable(lexer)->getPosition(ctx, lexer, &at);
    EXPECT_EQ(at.column, 3);
    next();
    gy::lexerVtable(lexer)->getPosition(ctx, lexer, &at);
    EXPECT_EQ(at.line, 2);
    EXPECT_EQ(at.column, 4);
}

TEST_F(LexerTest, ReportsLexicalErrorsAndGoesOn) {
    // The invalid byte is consumed with the error, so the next call goes on with b.
    EXPECT_EQ(scanText("a @ b"), "NAME(a)@1:1-1:1 ! NAME(b)@1:5-1:5 $@1:6-1:6");
    EXPECT_EQ(takeMessages(), "<>:1:3: invalid character '@'.\n");
    lexer->sourceName = "in.txt";
    // The message gives the position of the opening quote. The line end has closed the string
    // condition, which is why y on the next line is a name.
    EXPECT_EQ(scanText("x \"abc\ny"), "NAME(x)@1:1-1:1 ! NAME(y)@2:1-2:1 $@2:2-2:2");
    EXPECT_EQ(takeMessages(), "in.txt:1:3: unterminated string.\n");
    // Without a printer errors are returned all the same.
    lexer->printer = nullptr;
    EXPECT_EQ(scanText("%"), "! $@1:2-1:2");
    EXPECT_EQ(takeMessages(), "");
}

TEST_F(LexerTest, TheEndOfInputInEveryStartCondition) {
    struct Case {
        const char* text;
        const char* tokens;
        const char* message;
    };
    // The end token stands one column past the last byte, also after an error: `a "bc` has five
    // bytes, so it is at 1:6. The messages point to the start of the unfinished token.
    const Case cases[] = {
        {"a ", "NAME(a)@1:1-1:1 $@1:3-1:3", ""},
        {"", "$@1:1-1:1", ""},
        {"a \"bc", "NAME(a)@1:1-1:1 ! $@1:6-1:6", "<>:1:3: unterminated string.\n"},
        {"\"bc\\", "! $@1:5-1:5", "<>:1:1: trailing escape.\n"},
        {"\"\\u12", "! $@1:6-1:6", ""}, // \u without four digits: the letter, then the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanText(c.text), c.tokens) << c.text;
        std::string messages = takeMessages();
        // An empty message stands for "not compared": the last case does report its unterminated
        // string.
        if (*c.message) {
            EXPECT_EQ(messages, c.message) << c.text;
        }
    }
    for (const Case& c : cases) {
        // From a stream the end shows up in a refill and not as a NUL in the text; with one byte
        // per read, it is met right after each kind of unfinished token.
        for (size_t chunk : {size_t(1), size_t(3), size_t(4096)})
            EXPECT_EQ(scanStream(c.text, chunk), c.tokens) << c.text << " by " << chunk;
        takeMessages();
    }
}

TEST_F(LexerTest, PairsSurrogatesInEscapes) {
    struct Case {
        const char* text;
        const char* value;
        const char* message;
    };
    // A pair is joined to one code point: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
    // 0x1F600, in UTF-8 F0 9F 98 80. A half without its partner becomes U+FFFD, EF BF BD, and is
    // reported.
    const Case cases[] = {
        {"\"\\uD83D\\uDE00\"", "\\xF0\\x9F\\x98\\x80", ""},
        {"\"\\uD83D\\uDFFF\"", "\\xF0\\x9F\\x9F\\xBF", ""},
        {"\"\\uDBFF\\uDC00\"", "\\xF4\\x8F\\xB0\\x80", ""},
        {"\"\\uDE00\"", "\\xEF\\xBF\\xBD", "missing high surrogate before \\uDE00\n"},
        {"\"\\uD83Dx\"", "\\xEF\\xBF\\xBDx", "missing low surrogate after \\uD83D\n"},
        {"\"\\uD83D\\n\"", "\\xEF\\xBF\\xBD\\x0A", "missing low surrogate after \\uD83D\n"},
        {"\"\\uD83D\\u0041\"", "\\xEF\\xBF\\xBDA", "missing low surrogate after \\uD83D\n"},
        // A second high surrogate after a lone one is not kept waiting.
        {"\"\\uD83D\\uD83D\\uDE00\"", "\\xEF\\xBF\\xBD\\xEF\\xBF\\xBD\\xEF\\xBF\\xBD",
         "missing low surrogate after \\uD83D\nmissing high surrogate before \\uDE00\n"},
        // One still waiting at the closing quote is dropped.
        {"\"a\\uD83D\"", "a", ""},
        {"\"\\u00E9\\u0000z\"", "\\xC3\\xA9\\x00z", ""},
    };
    for (const Case& c : cases) {
        storage = c.text;
        lexer->methods->setInputText(ctx, lexer, storage.c_str());
        ASSERT_EQ(next(), 3) << c.text;
        // Compared by length, since the last case has a zero byte inside its value.
        EXPECT_EQ(escaped(lexer->currentToken->value.string, lexer->currentToken->valueLength),
                  c.value)
            << c.text;
        EXPECT_EQ(takeMessages(), c.message) << c.text;
    }
}

TEST_F(LexerTest, StreamsGiveTheSameTokensAsTextWhateverTheReadSize) {
    std::string text = "alpha = (1, \"two\\tx\", 3.25);\r\n\tbeta; # done\n  \"\\uD83D\\uDE00\";";
    std::string expected = scanText(text);
    // Reads of 1, 2 and 7 bytes cut through names, escapes, the surrogate pair and, with 1,
    // between CR and LF. The larger sizes deliver this short text in a single read.
    for (size_t chunk : {size_t(1), size_t(2), size_t(7), size_t(511), size_t(512), size_t(4096)})
        EXPECT_EQ(scanStream(text, chunk), expected) << chunk;
}

TEST_F(LexerTest, ALongTokenThroughOneBytePerReadKeepsItsStart) {
    std::string text = "x = \"" + std::string(10000, 'q') + "\";";
    gy::destroyObject(ctx, stream);
    // Thousands of refills fall inside this one token. Each has to keep the bytes from the token's
    // start on, also when the buffer moves or grows.
    stream = newStream(text, 1);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, nullptr, 0));
    ASSERT_EQ(next(), 1);
    ASSERT_EQ(next(), 7);
    ASSERT_EQ(next(), 3);
    const GyToken* t = lexer->currentToken;
    EXPECT_EQ(t->valueLength, 10000u);
    // The text has the two quotes on top of the value. From column 5 on, 10002 bytes end at column
    // 5 + 10002 - 1 = 10006.
    EXPECT_EQ(t->textLength, 10002u);
    EXPECT_EQ(std::string(t->value.string, 3), "qqq");
    EXPECT_EQ(t->line, 1);
    EXPECT_EQ(t->column, 5);
    EXPECT_EQ(t->endColumn, 10006);
    EXPECT_EQ(next(), 8);
    EXPECT_EQ(next(), 0);
    // The buffer grew with the token, not beyond a small multiple of it.
    EXPECT_GE(lexer->buffer.capacity, 10003u);
    EXPECT_LT(lexer->buffer.capacity, 40000u);
}

TEST_F(LexerTest, NulBytesInStreamsAreDataAndEndTexts) {
    // The first refill takes 512 bytes: the NUL is the last byte it holds.
    std::string text = "\"" + std::string(510, 'a') + std::string(1, '\0') + "b\" c";
    // One quote, 510 letters, the NUL and the four bytes behind it. The NUL is byte 512, where it
    // could be mistaken for the end of the buffered bytes.
    ASSERT_EQ(text.size(), 516u);
    gy::destroyObject(ctx, stream);
    stream = newStream(text, 4096);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, nullptr, 0));
    ASSERT_EQ(next(), 3);
    // The 510 letters, the NUL and the b: the string went on past the refill.
    EXPECT_EQ(lexer->currentToken->valueLength, 512u);
    EXPECT_EQ(lexer->currentToken->value.string[510], '\0');
    EXPECT_EQ(lexer->currentToken->value.string[511], 'b');
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next(), 0);
    // Outside a string a NUL is an invalid character, also as the very last byte.
    EXPECT_EQ(scanStream(std::string("ab\0", 3), 1), "NAME(ab)@1:1-1:2 ! $@1:4-1:4");
    takeMessages();
    // In text mode the first NUL ends the text.
    storage = std::string("ab\0cd", 5);
    // Only the pointer is passed, not the five bytes of the string's length, so `cd` is not
    // reached.
    lexer->methods->setInputText(ctx, lexer, storage.data());
    EXPECT_EQ(scanAll(), "NAME(ab)@1:1-1:2 $@1:3-1:3");
}

TEST_F(LexerTest, SkipsAByteOrderMarkOnlyAtTheStart) {
    const std::string mark = "\xEF\xBB\xBF";
    // The mark takes up no column, and it is recognised although its three bytes come in three
    // reads.
    EXPECT_EQ(scanStream(mark + "a", 1), "NAME(a)@1:1-1:1 $@1:2-1:2");
    EXPECT_EQ(scanStream(mark, 4096), "$@1:1-1:1");
    // Two of the three bytes are no mark; each is an invalid character of its own and counts as a
    // column.
    EXPECT_EQ(scanStream(mark.substr(0, 2), 4096), "! ! $@1:3-1:3");
    takeMessages();
    // Later in the input (here after the first refill) the mark is ordinary text.
    std::string late = "\"" + std::string(600, 'a') + mark + "\"";
    gy::destroyObject(ctx, stream);
    stream = newStream(late, 4096);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, nullptr, 0));
    ASSERT_EQ(next(), 3);
    // 600 letters and the three bytes of the mark, which stay in the value.
    EXPECT_EQ(lexer->currentToken->valueLength, 603u);
    // Bytes handed back by the caller are the start of the input.
    gy::destroyObject(ctx, stream);
    stream = newStream("b c", 4096);
    std::string handed = mark + "a ";
    // Bytes the caller has already read are scanned before those of the stream. Here they carry
    // the mark, which is skipped, and b from the stream follows at column 3 without a seam.
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, handed.data(), uint32_t(handed.size())));
    EXPECT_EQ(scanAll(), "NAME(a)@1:1-1:1 NAME(b)@1:3-1:3 NAME(c)@1:5-1:5 $@1:6-1:6");
    // A mark the stream delivers after handed-back bytes is not at the start.
    gy::destroyObject(ctx, stream);
    stream = newStream("\"" + mark + "\"", 4096);
    // The input starts with `x `, so the mark inside the string from the stream is plain data and
    // makes up the three bytes of its value.
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, "x ", 2));
    ASSERT_EQ(next(), 1);
    ASSERT_EQ(next(), 3);
    EXPECT_EQ(lexer->currentToken->valueLength, 3u);
}

TEST_F(LexerTest, ReadsEveryKindOfInput) {
    const std::string text = "a = (\"\xC3\xA9\", 2);";
    // Scanned as text first; each kind of input below has to give these same tokens and positions.
    const std::string expected = scanText(text);
    // InputStream.
    GyMemoryInputStreamArgs args{text.data(), uint32_t(text.size())};
    auto* in = static_cast<GyInputStream*>(
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_MemoryInputStream), &args, sizeof args));
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, in, nullptr, 0));
    EXPECT_EQ(scanAll(), expected);
    gy::destroyObject(ctx, in);
    // ObjectReader, through its current stream.
    in = static_cast<GyInputStream*>(
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_MemoryInputStream), &args, sizeof args));
    GyObjectReader* reader = gy::createObjectReader(ctx, in);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, reader, nullptr, 0));
    EXPECT_EQ(scanAll(), expected);
    // The reader goes before the stream it was created on; the text reader below follows the same
    // order.
    gy::destroyObject(ctx, reader);
    gy::destroyObject(ctx, in);
    // TextReader: UTF-16LE decoded into the buffer as UTF-8.
    std::string utf16;
    // Writes each UTF-16 unit with its low byte first, as the UTF-16LE codec expects. The text is
    // the one above, with U+00E9 as one unit instead of two UTF-8 bytes.
    for (char16_t u : std::u16string(u"a = (\"\u00e9\", 2);")) utf16 += char(u & 0xFF), utf16 += char(u >> 8);
    GyMemoryInputStreamArgs wide{utf16.data(), uint32_t(utf16.size())};
    in = static_cast<GyInputStream*>(
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_MemoryInputStream), &wide, sizeof wide));
    GyTextReaderArgs textArgs{in, gy::codecById(ctx, GY_CODEC_Utf16LE), 0};
    void* textReader = gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_TextReader), &textArgs,
                                                sizeof textArgs);
    ASSERT_NE(textReader, nullptr);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, textReader, nullptr, 0));
    EXPECT_EQ(scanAll(), expected);
    gy::destroyObject(ctx, textReader);
    gy::destroyObject(ctx, in);
    // Anything else is refused and nothing is attached.
    EXPECT_FALSE(lexer->methods->setInput(ctx, lexer, printer, nullptr, 0));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(lexer->input, nullptr);
    EXPECT_FALSE(lexer->methods->setInput(ctx, lexer, nullptr, nullptr, 0));
    // A lexer without an input answers the end at once.
    EXPECT_EQ(next(), 0);
}

TEST_F(LexerTest, AFailedRefillIsAnErrorNotTheEnd) {
    gy::destroyObject(ctx, stream);
    // Reads of two bytes that fail from position 5 on: "ab", "c " and "d" arrive, then the next
    // read fails. The space has already ended `abc`, so that token is still good, while `def`
    // breaks off after its first letter.
    stream = newStream("abc def ghi", 2, 5);
    lexer->sourceName = "s";
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, nullptr, 0));
    EXPECT_EQ(next(), 1);
    EXPECT_STREQ(lexer->currentToken->text, "abc");
    EXPECT_EQ(next(), -1);
    // The lexer's own code takes the place of the Unsupported that the stream has set.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    EXPECT_EQ(takeMessages(), "s:1:5: cannot read the input.\n");
}

TEST_F(LexerTest, StartConditionStack) {
    const GyLexerMethods* m = lexer->methods;
    // The stack starts with the initial condition as its one entry. The two pushes make it 0, 2,
    // 1, and the pop leaves 0, 2.
    EXPECT_EQ(*m->currentStartCondition(ctx, lexer), 0u);
    EXPECT_TRUE(m->pushStartCondition(ctx, lexer, 2));
    EXPECT_TRUE(m->pushStartCondition(ctx, lexer, 1));
    EXPECT_EQ(*m->currentStartCondition(ctx, lexer), 1u);
    EXPECT_TRUE(m->popStartCondition(ctx, lexer));
    EXPECT_EQ(*m->currentStartCondition(ctx, lexer), 2u);
    m->setStartCondition(ctx, lexer, 1);
    // setStartCondition replaces the whole stack and not just its top: 0, 2 becomes the single
    // entry 1. That is why a second pop fails below.
    EXPECT_EQ(lexer->startConditions.count, 1u);
    EXPECT_TRUE(m->popStartCondition(ctx, lexer));
    EXPECT_FALSE(m->popStartCondition(ctx, lexer));
    // With nothing on the stack there is no entry to point to, so the answer is null and not a
    // pointer to 0.
    EXPECT_EQ(m->currentStartCondition(ctx, lexer), nullptr);
    // An empty stack scans in condition 0; a condition the tables do not have is refused.
    storage = "a";
    m->setInputText(ctx, lexer, storage.c_str());
    m->popStartCondition(ctx, lexer);
    EXPECT_EQ(next(), 1);
    m->setStartCondition(ctx, lexer, 7);
    // An unknown condition is found when the scan starts, not when it is set. resetLexer then
    // restores the initial one.
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidState);
    m->resetLexer(ctx, lexer);
    EXPECT_EQ(*m->currentStartCondition(ctx, lexer), 0u);
    EXPECT_EQ(lexer->currentToken, nullptr);
    EXPECT_EQ(next(), 0);
}

TEST_F(LexerTest, TokenValuesOfEveryKind) {
    const GyLexerMethods* m = lexer->methods;
    GyToken* t = m->newToken(ctx, lexer);
    ASSERT_NE(t, nullptr);
    // A new token has no code yet, and its single reference belongs to the caller.
    EXPECT_EQ(t->code, -1);
    EXPECT_EQ(t->referenceCount, 1);
    // Only the kind's own width is read (a narrower value has nothing behind it).
    int8_t i8 = -5;
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_Int8, &i8));
    EXPECT_EQ(t->value.i8, -5);
    // The remaining bytes of the value are zero and not whatever follows i8 in memory.
    EXPECT_EQ(t->value.bytes[1], 0);
    uint16_t u16 = 0xBEEF;
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_UInt16, &u16));
    EXPECT_EQ(t->value.u16, 0xBEEF);
    float f = 1.5f;
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_Float, &f));
    EXPECT_EQ(t->value.f32, 1.5f);
    uint8_t yes = 1;
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_Boolean, &yes));
    EXPECT_EQ(t->valueKind, GY_TOKEN_KIND_Boolean);
    int64_t i64 = -1234567890123;
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_Int64, &i64));
    EXPECT_EQ(t->value.i64, i64);
    // An unknown kind and a null pointer are told apart by their errors.
    EXPECT_FALSE(m->setTokenValue(ctx, t, 0x999, &i64));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_Int32, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    // Both string kinds copy a foreign text and store an owned string.
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_StringRef, "ref"));
    // There is one stored form of a string: a StringRef ends up as a String with its length.
    EXPECT_EQ(t->valueKind, GY_TOKEN_KIND_String);
    EXPECT_STREQ(t->value.string, "ref");
    EXPECT_EQ(t->valueLength, 3u);
    // The token's own value buffer is taken as it stands.
    m->beginTokenValue(ctx, t);
    EXPECT_TRUE(m->appendValueBytes(ctx, t, "ab", 2));
    EXPECT_TRUE(m->appendValueCodePoint(ctx, t, 0x20AC));
    EXPECT_TRUE(m->appendValueCodePoint(ctx, t, -3)); // no scalar value: U+FFFD
    // The two letters, three bytes for U+20AC and three for U+FFFD make up the length of 8.
    const char* own = m->terminateTokenValue(ctx, t);
    EXPECT_EQ(m->tokenValueLength(ctx, t), 8u);
    EXPECT_TRUE(m->setTokenValue(ctx, t, GY_TOKEN_KIND_String, own));
    EXPECT_EQ(std::string(t->value.string, t->valueLength), "ab\xE2\x82\xAC\xEF\xBF\xBD");
    // A string value made from its own bytes, part of them included.
    EXPECT_TRUE(m->setTokenStringValue(ctx, t, t->value.string + 2, 3));
    EXPECT_STREQ(t->value.string, "\xE2\x82\xAC");
    EXPECT_TRUE(m->setTokenText(ctx, t, "hello", 5));
    EXPECT_STREQ(t->text, "hello");
    // References through the pool.
    EXPECT_EQ(t->pool->retain(ctx, t->pool->owner, t), t);
    EXPECT_EQ(t->referenceCount, 2);
    gy::releaseToken(ctx, t);
    EXPECT_EQ(lexer->liveTokens, t);
    gy::releaseToken(ctx, t);
    EXPECT_EQ(lexer->liveTokens, nullptr);
    EXPECT_EQ(lexer->freeTokens, t);
    gy::releaseToken(ctx, t); // back on the free list: nothing left to drop
    EXPECT_EQ(lexer->freeTokens, t);
    EXPECT_EQ(m->newToken(ctx, lexer), t); // reused
    gy::releaseToken(ctx, t);
}

TEST_F(LexerTest, ASteadyScanAllocatesNothingPerToken) {
    std::string text;
    // Four tokens to a line. The numbers have five digits throughout, so all lines are of equal
    // length and later tokens need no larger buffers than the first ones.
    for (int i = 0; i < 2000; ++i) text += "n" + std::to_string(10000 + i) + " = \"v\\u00e9\";\n";
    gy::destroyObject(ctx, stream);
    stream = newStream(text, 4096);
    ASSERT_TRUE(lexer->methods->setInput(ctx, lexer, stream, nullptr, 0));
    // Ten lines to warm up: by then the buffer, the tokens and their value storage have reached
    // their final size, and the count taken next must not change again.
    for (int i = 0; i < 40; ++i) ASSERT_GT(next(), 0);
    uint32_t before = gy::memoryCounters(ctx).allocations;
    int tokens = 0;
    while (next() > 0) ++tokens;
    // 8000 tokens less the 40 of the warm-up; the end token stops the loop and is not counted.
    EXPECT_EQ(tokens, 4 * 2000 - 40);
    EXPECT_EQ(gy::memoryCounters(ctx).allocations, before);
}

TEST_F(LexerTest, AllocationFailuresFailCleanly) {
    // Longer than the 512 bytes of the first refill, so a growing buffer is among the allocations
    // that get to fail.
    std::string text = "a = (\"" + std::string(700, 'z') + "\\u00e9\", 12);";
    std::string expected = scanText(text);
    gy::destroyObject(ctx, lexer);
    // destroyAll must not meet the destroyed lexer again, and the counts of the rounds have to
    // start from zero.
    lexer = nullptr;
    expectNoTestAllocations();
    // The n-th allocation of a round fails, be it for the lexer, the stream or a token. Each round
    // creates everything anew, so that no memory kept from the one before hides an allocation.
    for (long n = 1; n < 200; ++n) {
        TestAllocator::failAt(n);
        GyLexer* l = newLexer();
        ChunkedStream* s = l ? newStream(text, 64) : nullptr;
        // `ok` stays true while nothing has failed; the short circuit keeps a missing lexer or
        // stream from being used.
        bool ok = l && s && l->methods->setInput(ctx, l, s, nullptr, 0);
        std::string got;
        for (int i = 0; ok && i < 100; ++i) {
            int32_t code = gy::lexerVtable(l)->nextToken(ctx, l);
            if (code < 0) {
                EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
                ok = false;
                break;
            }
            if (!got.empty()) got += ' ';
            // Put together as scanAll does it, so that the result can be compared with the text
            // scan.
            got += describe(l->currentToken);
            if (code == 0) break;
        }
        long made = TestAllocator::allocationsSinceArm();
        // The failure is switched off before anything is compared or destroyed; the number of
        // allocations has to be read first.
        TestAllocator::reset();
        if (ok) {
            EXPECT_EQ(got, expected);
        }
        gy::destroyObject(ctx, l);
        gy::destroyObject(ctx, s);
        expectNoTestAllocations();
        // Fewer than n allocations mean that none failed in this round, so later rounds would
        // bring nothing new. A round that succeeded in spite of a failure does not end the loop.
        if (ok && made < n) break;
    }
    // Drops the messages that the failed scans have left in the printer.
    takeMessages();
}

} // namespace
} // namespace gytest
