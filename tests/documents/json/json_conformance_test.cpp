// The JSON reader against the grammar of JSON text: every form of it is read, malformed and
// hostile documents fail with a diagnostic, and the reader's lenient extensions are read as
// such. Printed trees are checked against a strict reader of another library when one was
// found at configure time.
#include <gtest/gtest.h>

#include <cmath>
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
#include "tests/documents/json/json_tree_support.h"
#include "tests/support/context_fixture.h"

#if GY_TEST_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {

class JsonConformanceTest : public gytest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        const void* descriptors[] = {
            &gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor, &gy::kPrintableDescriptor,
            &gy::kLexerDescriptor,       &gy::kLalrParserDescriptor,    &gy::kJsonValueDescriptor,
            &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor,     &gy::kJsonObjectDescriptor,
            &gy::kJsonLexerDescriptor,   &gy::kJsonParserDescriptor};
        for (const void* d : descriptors) ASSERT_TRUE(gy::registerType(ctx, d));
        registered_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, registered_.bytesInUse) << "bytes leaked in the context";
        ContextTest::TearDown();
    }

public:
    // The printed value, or "!" and the diagnostic.
    std::string read(const std::string& text) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        gy::JsonValue* v = gy::parseJsonText(ctx, text.c_str(), p);
        std::string out =
            v ? gytest::printedJson(ctx, v)
              : "!" + std::string(static_cast<const char*>(gy::stringPrinterGetString(ctx, p)));
        if (v) gy::destroyObject(ctx, v);
        gy::destroyObject(ctx, p);
        return out;
    }
    gy::MemoryCounters registered_{};
};

struct Case {
    const char* text;
    const char* result; // printed value, or "!" and the start of the diagnostic
};

void expectCases(JsonConformanceTest* t,
                 std::string (JsonConformanceTest::*read)(const std::string&), const Case* begin,
                 const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        std::string got = (t->*read)(c->text);
        if (c->result[0] == '!')
            EXPECT_EQ(got.substr(0, std::strlen(c->result)), c->result) << c->text;
        else EXPECT_EQ(got, c->result) << c->text;
    }
}

#if GY_TEST_HAVE_NLOHMANN
// Empty when the strict reader's value means what our tree does.
std::string sameAsStrict(GyRuntimeContext* ctx, gy::JsonValue* v, const nlohmann::json& j,
                         const std::string& at = "$") {
    using gytest::detail::integerValue;
    using gytest::detail::textValue;
    if (!v) return j.is_null() ? "" : at + ": empty slot";
    auto* scalar = reinterpret_cast<gy::JsonScalar*>(v);
    auto* array = reinterpret_cast<gy::JsonArray*>(v);
    auto* object = reinterpret_cast<gy::JsonObject*>(v);
    if (gy::isJsonArray(ctx, v)) {
        if (!j.is_array() || j.size() != array->count) return at + ": array";
        for (uint32_t i = 0; i < array->count; ++i) {
            std::string why =
                sameAsStrict(ctx, array->items[i], j[i], at + "[" + std::to_string(i) + "]");
            if (!why.empty()) return why;
        }
        return "";
    }
    if (gy::isJsonObject(ctx, v)) {
        if (!j.is_object()) return at + ": object";
        size_t members = 0;
        for (gy::JsonMember* m = object->first; m; m = m->next, ++members) {
            auto found = j.find(m->key);
            if (found == j.end()) return at + ": no member " + m->key;
            std::string why = sameAsStrict(ctx, m->value, *found, at + "." + m->key);
            if (!why.empty()) return why;
        }
        return members == j.size() ? "" : at + ": member count";
    }
    __int128 n = 0;
    std::string text;
    if (integerValue(scalar, &n)) {
        if (j.is_number_unsigned()) return __int128(j.get<uint64_t>()) == n ? "" : at + ": integer";
        if (j.is_number_integer()) return __int128(j.get<int64_t>()) == n ? "" : at + ": integer";
        return at + ": not an integer";
    }
    if (scalar->kind == GY_KIND_Double || scalar->kind == GY_KIND_Float) {
        if (!j.is_number_float()) return at + ": not a floating-point number";
        const double d = j.get<double>();
        if (scalar->kind == GY_KIND_Float) return float(d) == scalar->value.f ? "" : at + ": float";
        return std::memcmp(&d, &scalar->value.d, sizeof d) ? at + ": double" : "";
    }
    if (textValue(scalar, &text)) {
        if (!j.is_string()) return at + ": not a string";
        return j.get<std::string>() == text ? "" : at + ": text";
    }
    if (scalar->kind == GY_KIND_Boolean)
        return j.is_boolean() && j.get<bool>() == (scalar->value.u8 != 0) ? "" : at + ": boolean";
    return j.is_null() ? "" : at + ": null";
}
#endif

#define EXPECT_CASES(cases) \
    expectCases(this, &JsonConformanceTest::read, std::begin(cases), std::end(cases))

TEST_F(JsonConformanceTest, EveryFormOfTheGrammarIsRead) {
    const Case cases[] = {
        // Any value at top level.
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"0", "0"},
        {"\"\"", "\"\""},
        // Numbers: sign, integer part, fraction, exponent in each form.
        {"-0", "0"},
        {"-1", "-1"},
        {"10", "10"},
        {"0.5", "0.5"},
        {"-0.5", "-0.5"},
        {"0.1e1", "1.0"},
        {"1.25e2", "125.0"},
        {"1E2", "100.0"},
        {"1e+2", "100.0"},
        {"1e-2", "0.01"},
        {"-1.5E-3", "-0.0015"},
        {"-2147483648", "-2147483648"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616.0"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"4.9e-324", "5e-324"},
        // Strings: every escape, \u in both cases of hex digit, pairs, raw UTF-8 of each length.
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
        {"\"\\u0041\\u00E9\\u20ac\\uD83D\\ude00\"", "\"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"\"\\u001f\\u007F\"", "\"\\u001f\x7F\""},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"",
         "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\""},
        // Containers, empty and nested, and every kind of white space around every token.
        {"[]", "[  ]"},
        {"{}", "{ }"},
        {"{\"\":1}", "{\n \"\": 1\n}"},
        {"[null,true,false,\"s\",1,1.5,{},[]]", "[ null, true, false, \"s\", 1, 1.5, { }, [  ] ]"},
        {"{\"a\":{\"b\":{\"c\":[[]]}}}",
         "{\n \"a\": {\n  \"b\": {\n   \"c\": [ [  ] ]\n  }\n }\n}"},
        {" \t\n\r{ \t\n\r\"a\" \t\n\r: \t\n\r[ \t\n\r1 \t\n\r, \t\n\r2 \t\n\r] \t\n\r} \t\n\r",
         "{\n \"a\": [ 1, 2 ]\n}"},
    };
    EXPECT_CASES(cases);
}

TEST_F(JsonConformanceTest, MalformedDocumentsFailWithADiagnostic) {
    const Case cases[] = {
        {"", "!<>:1:1: error: unexpected token $ (\"\"), expected:\n"},
        {" \n", "!<>:2:1: error: unexpected token $ (\"\"), expected:\n"},
        {"[1,]", "!<>:1:4: error: unexpected token R_SQBRK (\"]\"), expected:\n"},
        {"[,1]", "!<>:1:2: error: unexpected token COMMA (\",\"), expected:\n"},
        {"[1,\n2", "!<>:2:2: error: unexpected token $ (\"\"), expected:\n"
                   "                 array ::= L_SQBRK opt_value_list * R_SQBRK\n"},
        {"[true false]", "!<>:1:7: error: unexpected token BOOLEAN (\"false\"), expected:\n"},
        {"[\"a\":1]", "!<>:1:5: error: unexpected token COLON (\":\"), expected:\n"},
        {"{\"a\" 1}", "!<>:1:6: error: unexpected token NUMBER (\"1\"), expected:\n"},
        {"{\"a\"::1}", "!<>:1:6: error: unexpected token COLON (\":\"), expected:\n"},
        {"{\"a\":1,}", "!<>:1:8: error: unexpected token R_BRACE (\"}\"), expected:\n"},
        {"{\"a\":1 \"b\":2}", "!<>:1:8: error: unexpected token STRING (\"\\\"b\\\"\"), expected:\n"
                              "                object ::= L_BRACE opt_assoc_list * R_BRACE\n"},
        {"{1:2}", "!<>:1:2: error: unexpected token NUMBER (\"1\"), expected:\n"},
        {"{a:1}", "!<>:1:2: invalid character 'a'.\n"},
        {"{'a':1}", "!<>:1:2: invalid character '''.\n"},
        // Trailing garbage after a complete value.
        {"[1] x", "!<>:1:5: invalid character 'x'.\n"},
        {"[1]]", "!<>:1:4: error: unexpected token R_SQBRK (\"]\"), expected:\n"
                 "                  json ::= value *\n"},
        {"{} {}", "!<>:1:4: error: unexpected token L_BRACE (\"{\"), expected:\n"},
        {"truex", "!<>:1:5: invalid character 'x'.\n"},
        // Numbers outside the grammar.
        {"-", "!<>:1:1: invalid character '-'.\n"},
        {"--1", "!<>:1:1: invalid character '-'.\n"},
        {"1.", "!<>:1:2: invalid character '.'.\n"},
        {"[1e]", "!<>:1:3: invalid character 'e'.\n"},
        {"0x10", "!<>:1:2: invalid character 'x'.\n"},
        {"NaN", "!<>:1:1: invalid character 'N'.\n"},
        {"-Infinity", "!<>:1:1: invalid character '-'.\n"},
        // Strings that do not end.
        {"\"open", "!<>:1:1: unterminated string.\n"},
        {"[\"a\\", "!<>:1:2: trailing escape.\n"},
        // Bytes that are not UTF-8 outside a string (the message shows the byte's code point).
        {"\xFF", "!<>:1:1: invalid character '\xC3\xBF'.\n"},
        {"[\xC3\xA9]", "!<>:1:2: invalid character '\xC3\x83'.\n"},
        {"\xEF\xBB\xBF"
         "1",
         "!<>:1:1: invalid character '\xC3\xAF'.\n"}, // a mark only leads a file
    };
    EXPECT_CASES(cases);
}

// Hostile inputs end in a diagnostic or a value, never a crash, a deep recursion or a leak.
TEST_F(JsonConformanceTest, HostileDocumentsEndCleanly) {
    const std::string opened(100000, '[');
    const std::string stack = "!<>:1:";
    EXPECT_EQ(read(opened).substr(0, stack.size()), stack);
    EXPECT_EQ(read(opened + std::string(100000, ']')).substr(0, stack.size()), stack);
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(read(objects).substr(0, stack.size()), stack);
    // Nesting the printer and the tree walks follow is read.
    EXPECT_NE(read(std::string(900, '[') + std::string(900, ']'))[0], '!');

    // Huge numbers: beyond the double range a literal reads as infinity (which no store
    // writes), below it as zero; a long run of digits costs no more than its length.
    EXPECT_EQ(read(std::string(10000, '9')), "inf");
    EXPECT_EQ(read("1e999999999"), "inf");
    EXPECT_EQ(read("-1e400"), "-inf");
    EXPECT_EQ(read("1e-999999"), "0.0");
    EXPECT_EQ(read("0." + std::string(5000, '0') + "1"), "0.0");
    EXPECT_EQ(read("[" + std::string(300, '1') + "]"), "[ 1.1111111111111112e+299 ]");

    // A long string and a long key.
    const std::string longText(1 << 20, 'x');
    EXPECT_EQ(read("\"" + longText + "\"").size(), longText.size() + 2);
    EXPECT_EQ(read("{\"" + longText + "\": 1}").size(), longText.size() + 10);
}

// Surrogates and invalid UTF-8 inside strings: the reader takes them, the printer writes
// valid UTF-8 (U+FFFD for what is not a character).
TEST_F(JsonConformanceTest, LoneSurrogatesAndInvalidUtf8InStrings) {
    const Case cases[] = {
        {"\"\\ud800x\"", "\"\xEF\xBF\xBDx\""}, // high without low
        {"\"\\udc00x\"", "\"\xEF\xBF\xBDx\""}, // low without high
        {"\"\\ud800\\u0041\"", "\"\xEF\xBF\xBD"
                               "A\""}, // high before a plain unit
        {"\"\\ud800\\ud800\\udc00\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // no re-pairing
        {"\"\\ud800\"", "\"\""}, // a high surrogate left at the end is dropped
        {"\"a\xFF\xFE"
         "b\"",
         "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\""},
        {"\"\xC3\"", "\"\xEF\xBF\xBD\""},             // a sequence cut short
        {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\""},     // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", "\"\xEF\xBF\xBD\""}, // above U+10FFFF
        {"\"\xC0\xAF\"", "\"\xEF\xBF\xBD\""},         // overlong
    };
    EXPECT_CASES(cases);
}

// What the lenient reader takes although the grammar of JSON text does not.
TEST_F(JsonConformanceTest, LenientFormsAreReadAsExtensions) {
    const Case cases[] = {
        {"[NULL, True, fAlSe, nUlL]", "[ null, true, false, null ]"},
        {"[+5, +1.5, .5, -.5e1, 007, 00]", "[ 5, 1.5, 0.5, -5.0, 7, 0 ]"},
        {"[\"\\x41\", \"\\x4g\", \"\\101\", \"\\0\", \"\\777\"]",
         "[ \"A\", \"\\u0004g\", \"A\", \"\", \"\xC7\xBF\" ]"},
        {"[\"\\a\\v\", \"\\q\\'\", \"\\u12\", \"\\U0041\"]",
         "[ \"\\u0007\\u000b\", \"q'\", \"u12\", \"U0041\" ]"},
        {"\"raw\ttab \x01 control\"", "\"raw\\ttab \\u0001 control\""},
        {"\"joined \\\n\t   line\"", "\"joined line\""},
        {"\"joined \\\r\n line\"", "\"joined line\""},
        {"{\"a\": 1, \"b\": 2, \"a\": 3}", "{\n \"a\": 3,\n \"b\": 2\n}"},
    };
    EXPECT_CASES(cases);
    // Strict where the grammar is: a form feed is no white space, a raw line break ends a string.
    EXPECT_EQ(read("[1,\f2]"), "!<>:1:4: invalid character '\f'.\n");
    EXPECT_EQ(read("\"a\nb\""), "!<>:1:1: unterminated string.\n");
}

// Printed random trees read back the same, through our reader and, when present, through a
// strict reader that takes nothing beyond the grammar.
TEST_F(JsonConformanceTest, PrintedRandomTreesAreStrictJsonThatReadsBack) {
    for (uint32_t seed = 10; seed < 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        gytest::JsonTreeGenerator generate(ctx, seed, {.maxDepth = 10, .maxWidth = 10});
        gy::JsonValue* tree = generate.tree();
        ASSERT_NE(tree, nullptr);
        const std::string text = gytest::printedJson(ctx, tree);
        gy::JsonValue* back = gy::parseJsonText(ctx, text.c_str(), nullptr);
        ASSERT_NE(back, nullptr) << text;
        EXPECT_EQ(gytest::sameJson(ctx, tree, back), "");
        // Kinds are those of the reader from the first reading on, so text and hash stay.
        const std::string again = gytest::printedJson(ctx, back);
        EXPECT_EQ(again, text);
        gy::JsonValue* third = gy::parseJsonText(ctx, again.c_str(), nullptr);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(gy::jsonHash(ctx, third), gy::jsonHash(ctx, back));
        gy::destroyObject(ctx, third);
        gy::destroyObject(ctx, back);
#if GY_TEST_HAVE_NLOHMANN
        nlohmann::json strict = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(strict.is_discarded()) << text;
        EXPECT_EQ(sameAsStrict(ctx, tree, strict), "");
#endif
        gy::destroyObject(ctx, tree);
    }
}

} // namespace
