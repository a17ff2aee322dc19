// The JSON lexer: the lenient tokens, values of every kind, escapes and lexical errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "documents/json/json_lexer.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"
#include "runtime/text/byte_buffer.h"
#include "tests/support/context_fixture.h"

namespace {

// Indexed by token code in scan(), so the order has to follow the lexer's numbering: code 0 is
// "$", the end of the text, and code 3 prints as NUMBER. A new token code needs its name here, or
// the lookup runs past the array.
const char* const kNames[] = {"$",       "STRING",  "BOOLEAN", "NUMBER",  "NULL", "COLON",
                              "L_BRACE", "R_BRACE", "L_SQBRK", "R_SQBRK", "COMMA"};

class JsonLexerTest : public gytest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        // The casts give the braced list a single element type, which the range loop needs to
        // deduce it.
        for (const void* d : {static_cast<const void*>(&gy::kTextPrinterDescriptor),
                              static_cast<const void*>(&gy::kStringPrinterDescriptor),
                              static_cast<const void*>(&gy::kLexerDescriptor),
                              static_cast<const void*>(&gy::kJsonLexerDescriptor)})
            ASSERT_TRUE(gy::registerType(ctx, d));
        ASSERT_NE(gy::getType(ctx, gy::kJsonLexerTypeId), nullptr);
        // Taken after registration and before the lexer exists: what the types keep is part of the
        // baseline, while each block of the lexer counts as a leak unless it is released.
        registered_ = gy::memoryCounters(ctx);
        lexer =
            static_cast<GyLexer*>(gy::createObject(ctx, gy::getType(ctx, gy::kJsonLexerTypeId)));
        ASSERT_NE(lexer, nullptr);
    }
    void TearDown() override {
        // The lexer has to go before the counters are read, or its own blocks would show up as
        // leaked.
        gy::destroyObject(ctx, lexer);
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << "blocks leaked in the context";
        ContextTest::TearDown();
    }
    // Every token as NAME(value), errors as "!", to the end of the text.
    std::string scan(const std::string& text) {
        storage = text;
        lexer->methods->setInputText(ctx, lexer, storage.c_str());
        std::string out;
        // The bound ends the loop even if the lexer stops advancing; the result then lacks its
        // closing "$" and the comparison fails instead of hanging.
        for (int i = 0; i < 1000; ++i) {
            int32_t code = gy::lexerVtable(lexer)->nextToken(ctx, lexer);
            if (!out.empty()) out += ' ';
            // An error does not end the scan, the next call carries on behind it. So "nul" gives
            // "! ! ! $", one error per letter, while an unterminated string gives a single "!" for
            // all its text.
            if (code < 0) {
                out += '!';
                continue;
            }
            const GyToken* t = lexer->currentToken;
            out += kNames[t->code];
            char buffer[64];
            // The letter before a number shows the kind chosen for it, not just its value:
            // 2147483648 is one above the int32 range and prints as l2147483648, and
            // 18446744073709551616 no longer fits 64 bits and prints as a double.
            switch (t->valueKind) {
            case GY_TOKEN_KIND_String: out += "(" + std::string(t->value.string) + ")"; break;
            case GY_TOKEN_KIND_Int32: out += "(i" + std::to_string(t->value.i32) + ")"; break;
            case GY_TOKEN_KIND_Int64: out += "(l" + std::to_string(t->value.i64) + ")"; break;
            case GY_TOKEN_KIND_Double:
                std::snprintf(buffer, sizeof buffer, "(d%.17g)", t->value.f64);
                out += buffer;
                break;
            case GY_TOKEN_KIND_Boolean: out += t->value.u8 ? "(1)" : "(0)"; break;
            default: break;
            }
            // Tested only after the name is appended, so that "$" is part of the expected text.
            if (code == 0) break;
        }
        return out;
    }
    GyLexer* lexer = nullptr;
    // Owns the bytes the lexer is pointed at, since the argument of scan() may be a temporary that
    // is gone after the call.
    std::string storage;
    gy::MemoryCounters registered_{};
};

TEST_F(JsonLexerTest, LenientTokensAsATable) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"{\"a\": [1, 2.5, null]}", "L_BRACE STRING(a) COLON L_SQBRK NUMBER(i1) COMMA NUMBER(d2.5) "
                                    "COMMA NULL R_SQBRK R_BRACE $"},
        {"NULL True fAlSe", "NULL BOOLEAN(1) BOOLEAN(0) $"},
        {"+5 .5 -.5 1e5 007", "NUMBER(i5) NUMBER(d0.5) NUMBER(d-0.5) NUMBER(d100000) NUMBER(i7) $"},
        {"2147483648 -9223372036854775808 18446744073709551616",
         "NUMBER(l2147483648) NUMBER(l-9223372036854775808) NUMBER(d1.8446744073709552e+19) $"},
        {"\"\\x41\\101\\u0041\\q\\\"\\/\"", "STRING(AAAq\"/) $"},
        {"\"a\\\n    b\"", "STRING(ab) $"},
        {"\"\\ud83d\\ude00\"", "STRING(\xF0\x9F\x98\x80) $"},
        {"\"\xC3\xA9\\\xC3\xA9\"", "STRING(\xC3\xA9\xC3\xA9) $"},
        {"\"\\a\\v\"", "STRING(\a\v) $"},
        {"\"\\n\\x41\\t\\u00e9\\ud83d\\ude00\\q\\\\z\\/\"",
         "STRING(\nA\t\xC3\xA9\xF0\x9F\x98\x80q\\z/) $"},
        {"", "$"},
        {"\f1", "! NUMBER(i1) $"},
        {"nul", "! ! ! $"},
        {"1.", "NUMBER(i1) ! $"},
        {"\"open\n", "! $"},
        {"\"open", "! $"},
        {"\"trailing\\", "! $"},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

TEST_F(JsonLexerTest, ErrorsAreReportedWithTheirPosition) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ASSERT_NE(p, nullptr);
    lexer->printer = p;
    // The tokens are ignored here, only the diagnostic counts. The string opens on the second line
    // after two spaces, hence 2:3: the position is that of the opening quote, not of the line
    // break that cuts the string off.
    scan("[1,\n  \"x\n");
    EXPECT_STREQ(static_cast<const char*>(gy::stringPrinterGetString(ctx, p)),
                 "<>:2:3: unterminated string.\n");
    // Detached before it is destroyed, so the lexer, which lives until TearDown, keeps no pointer
    // to a dead printer.
    lexer->printer = nullptr;
    gy::destroyObject(ctx, p);
}

// Tokens of a text in memory are taken without the tables where they can be; the same bytes
// in a buffer always go through the tables. Both must give the same tokens, field for field.
TEST_F(JsonLexerTest, TextAndBufferScansGiveTheSameTokens) {
    const std::string text =
        "{\"id\": 12345, \"neg\": -7, \"big\": 98765432101, \"d\": -12.5e3, \"e\": 1E5,\r\n"
        "\t\"f\": [0.25, -.5, +3, 007, 1.x, 2e, 3.],  \"s\": \"plain\", \"esc\": \"a\\tb\\u00e9\",\n"
        "  \"k\": [True, fAlSe, NULL, nul, tru], \"u\": \"\xC3\xA9t\xC3\xA9\", \"open\": \"x\n"
        "\"after\"  \f ]";
    auto tokens = [&](bool inBuffer) {
        std::string out;
        storage = text;
        if (inBuffer) {
            EXPECT_TRUE(gy::reserveBytes(ctx, 1, &lexer->buffer, text.size()));
            std::memcpy(lexer->buffer.data, text.data(), text.size());
            // The length leaves out the zero byte that is put behind the text.
            lexer->buffer.length = uint32_t(text.size());
            lexer->buffer.data[text.size()] = 0;
            gy::lexerVtable(lexer)->scanBuffer(ctx, lexer);
        } else {
            lexer->methods->setInputText(ctx, lexer, storage.c_str());
        }
        for (int i = 0; i < 1000; ++i) {
            int32_t code = gy::lexerVtable(lexer)->nextToken(ctx, lexer);
            if (code < 0) {
                out += "!\n";
                continue;
            }
            const GyToken* t = lexer->currentToken;
            char line[160];
            // The value is printed as its raw 64 bits, so doubles have to agree bit for bit and
            // not just after rounding.
            std::snprintf(line, sizeof line, "%d %d:%d-%d:%d kind %u value %llx length %u [",
                          t->code, t->line, t->column, t->endLine, t->endColumn, t->valueKind,
                          // A string's value is a pointer: its text is compared below.
                          static_cast<unsigned long long>(
                              t->valueKind == GY_TOKEN_KIND_String ? 0 : t->value.u64),
                          t->valueLength);
            // Appended outside the fixed-size line, so a long token text is not truncated; its
            // length is passed explicitly rather than taken from a terminator.
            out += line + std::string(t->text, t->textLength) + "]";
            if (t->valueKind == GY_TOKEN_KIND_String) out += " " + std::string(t->value.string);
            out += "\n";
            if (code == 0) break;
        }
        return out;
    };
    const std::string fromText = tokens(false);
    const std::string fromBuffer = tokens(true);
    EXPECT_EQ(fromText, fromBuffer);
    // Equality alone would also hold if both scans went wrong in the same way. This pins one
    // token: its text keeps the quotes, its value does not.
    EXPECT_NE(fromText.find("[\"plain\"] plain"), std::string::npos) << fromText;
}

} // namespace
