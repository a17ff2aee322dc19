// Reading JSON text: the lenient reader's cases, its diagnostics, conformance cases, deep
// nesting, and a print-and-read-back round trip.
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
#include "runtime/object/iterator.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

// Runs JSON text through gy::parseJsonText and compares what comes back, either the tree printed
// again or the diagnostic. The fixture registers the printer, lexer, parser and value types, then
// records the context's memory counters, and TearDown compares them again, so a test also fails
// when it leaves a block behind. Most cases go through read(), which parses, prints and destroys
// in one step and marks a failure with a leading "!". Tests that call the parser directly must
// destroy or release what they get before they end.
class JsonParserTest : public gytest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        const void* descriptors[] = {
            &gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor, &gy::kPrintableDescriptor,
            &gy::kLexerDescriptor,       &gy::kLalrParserDescriptor,    &gy::kJsonValueDescriptor,
            &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor,     &gy::kJsonObjectDescriptor,
            &gy::kJsonLexerDescriptor,   &gy::kJsonParserDescriptor};
        for (const void* d : descriptors) ASSERT_TRUE(gy::registerType(ctx, d));
        for (int32_t id : {205, 206, 3000, 3004, 3005, 3006, 3007, 3008})
            ASSERT_NE(gy::getType(ctx, id), nullptr);
        // Taken after registration and the type lookups, so memory those steps keep belongs to the
        // baseline and TearDown does not report it as a leak.
        registered_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, registered_.bytesInUse) << "bytes leaked in the context";
        ContextTest::TearDown();
    }
    std::string print(gy::JsonValue* value) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        gy::printJson(ctx, value, p);
        // Copied into a std::string before the printer is destroyed, so the result does not depend
        // on the printer's buffer.
        std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, p));
        gy::destroyObject(ctx, p);
        return text;
    }
    // The printed value, or "!" and the diagnostic.
    std::string read(const std::string& text) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        gy::JsonValue* v = gy::parseJsonText(ctx, text.c_str(), p);
        // Printed JSON cannot begin with "!", so the first character alone tells a failure from a
        // value. The conformance and nesting tests rely on that.
        std::string out =
            v ? print(v)
              : "!" + std::string(static_cast<const char*>(gy::stringPrinterGetString(ctx, p)));
        if (v) gy::destroyObject(ctx, v);
        gy::destroyObject(ctx, p);
        return out;
    }
    gy::MemoryCounters registered_{};
};

TEST_F(JsonParserTest, ReaderCasesAsATable) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"[1 2]", "!<>:1:4: error: unexpected token NUMBER (\"2\"), expected:\n"
                  "                 array ::= L_SQBRK opt_value_list * R_SQBRK\n"},
        {"1 2", "!<>:1:3: error: unexpected token NUMBER (\"2\"), expected:\n"
                "                  json ::= value *\n"},
        {"[NULL, True, fAlSe]", "[ null, true, false ]"},
        {"[+5, .5, -.5, 1e5, 007]", "[ 5, 0.5, -0.5, 1e+05, 7 ]"},
        {"[\"\\x41\", \"\\101\", \"\\u0041\", \"\\q\", \"a\\\n   b\"]",
         "[ \"A\", \"A\", \"A\", \"q\", \"ab\" ]"},
        {"\"line\nbreak\"", "!<>:1:1: unterminated string.\n"},
        {"{\"a\": 1, \"b\": 0, \"a\": 2}", "{\n \"a\": 2,\n \"b\": 0\n}"},
        {"\f1", "!<>:1:1: invalid character '\f'.\n"},
        {"nul", "!<>:1:1: invalid character 'n'.\n"},
        {"\"a\\u0000b\"", "\"a\""},
        {"[2147483648, -9223372036854775809]", "[ 2147483648, -9223372036854775808.0 ]"},
        {"{}", "{ }"},
        {"[]", "[  ]"},
        {" \t\r\n[ {\"k\" : [ ] } ]\n", "[ {\n  \"k\": [  ]\n } ]"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.result) << c.text;
    // The 26 characters compared end right after "unexpected", so the token name and the list of
    // expected rules stay free to change.
    EXPECT_EQ(read("").substr(0, 26), "!<>:1:1: error: unexpected") << "an empty text";
}

TEST_F(JsonParserTest, ConformanceOfValidAndInvalidDocuments) {
    // These need only be accepted; the resulting values are not compared. Among them are a number
    // beyond the range of a double (1e400) and a lone surrogate escape.
    const char* valid[] = {
        "0",           "-0",
        "1.5e-3",      "1E+2",
        "\"\"",        "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
        "true",        "null",
        "[[[]]]",      "{\"\":{\"\":[]}}",
        "1e400",       "\"\xF0\x9F\x98\x80\"",
        "\"\\ud800\"", "[1,\n2,\r\n3]",
    };
    for (const char* text : valid) EXPECT_NE(read(text)[0], '!') << text;
    // Lenient reading has limits: trailing commas, unquoted keys, bare "1." and "1e", and a string
    // that ends in a backslash all still fail.
    const char* invalid[] = {
        "[1,]",   "{\"a\"}", "{\"a\":}", "{1:2}", "[1 2", "]",  "{\"a\":1,}", "1 x", "[1]]",
        "\"open", "\"\\",    "{,}",      "[,1]",  "tru",  "1.", "1e",         "--1",
    };
    for (const char* text : invalid) EXPECT_EQ(read(text)[0], '!') << text;
}

TEST_F(JsonParserTest, DeepNestingFailsWithADiagnosticNotACrash) {
    std::string ok(900, '[');
    ok += std::string(900, ']');
    EXPECT_NE(read(ok)[0], '!');
    std::string deep(100000, '[');
    std::string result = read(deep);
    EXPECT_EQ(result[0], '!');
    // A size of 1 would be the bare "!", a failure without any diagnostic text.
    EXPECT_NE(result.size(), 1u) << "with a diagnostic";
}

TEST_F(JsonParserTest, PrintedValuesReadBackEqual) {
    const char* text =
        "{\"n\": null, \"b\": [true, false], \"i\": [0, -1, 2147483647, 9007199254740993],"
        " \"d\": [0.1, 1e-300, -2.5e300, 3.0], \"s\": \"\\u00e9\\n\\t\\\"\\\\\\u0001\","
        " \"o\": {\"x\": {}, \"y\": []}}";
    gy::JsonValue* first = gy::parseJsonText(ctx, text, nullptr);
    ASSERT_NE(first, nullptr);
    std::string printed = print(first);
    gy::JsonValue* second = gy::parseJsonText(ctx, printed.c_str(), nullptr);
    ASSERT_NE(second, nullptr) << printed;
    // The second print is compared with the first print and not with the source, because printing
    // normalises spacing and escapes.
    EXPECT_EQ(print(second), printed);
    // The hash also covers the kind of a number. If 3.0 were printed as "3", both prints would
    // still match, but the second tree would hold an integer and hash differently.
    EXPECT_EQ(gy::jsonHash(ctx, first), gy::jsonHash(ctx, second));
    gy::destroyObject(ctx, first);
    gy::destroyObject(ctx, second);
}

TEST_F(JsonParserTest, FailingAllocationsFailTheReadAndLeakNothing) {
    const char* text = "{\"a\": [1, \"two\", {\"b\": null}], \"c\": 2.5}";
    // Each round makes a later allocation fail, so the parser is interrupted at every point where
    // it allocates, one point per round.
    for (long n = 1; n < 500; ++n) {
        gytest::TestAllocator::failAt(n);
        gy::JsonValue* v = gy::parseJsonText(ctx, text, nullptr);
        // Fewer allocations than n means the failure was never triggered, so this round parsed
        // undisturbed and must have given a value. The count is read before failAt(0) changes the
        // allocator's state.
        bool done = gytest::TestAllocator::allocationsSinceArm() < n;
        gytest::TestAllocator::failAt(0);
        if (v) gy::destroyObject(ctx, v);
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << n;
        if (done) {
            EXPECT_NE(v, nullptr);
            break;
        }
    }
}

// A parsed tree's blocks share chunks; a value taken out of it must stay whole after its root
// goes, move into a tree made by hand, and take its memory along when it goes last.
TEST_F(JsonParserTest, ValuesOutliveTheirParsedTreeAndMoveElsewhere) {
    std::string wide = "[";
    for (int i = 0; i < 2000; ++i) wide += (i ? ",\"item " : "\"item ") + std::to_string(i) + "\"";
    wide += "]";
    const std::string text = "{\"keep\": {\"a\": [1, \"two\", " + wide + "]}, \"drop\": [3, 4]}";
    gy::JsonValue* root = gy::parseJsonText(ctx, text.c_str(), nullptr);
    ASSERT_NE(root, nullptr);
    auto* keep = gy::jsonObjectGet(ctx, reinterpret_cast<gy::JsonObject*>(root), "keep");
    ASSERT_NE(keep, nullptr);
    // This reference keeps the subtree alive when the root, its other owner, is destroyed below.
    ASSERT_NE(gy::acquire(ctx, keep), nullptr);
    const std::string printed = print(keep);
    gy::destroyObject(ctx, root);
    EXPECT_EQ(print(keep), printed);

    gy::JsonValue* other = gy::parseJsonText(ctx, "{\"x\": true}", nullptr);
    ASSERT_NE(other, nullptr);
    auto* holder = reinterpret_cast<gy::JsonObject*>(other);
    ASSERT_TRUE(gy::jsonObjectPut(ctx, holder, const_cast<char*>("moved"), keep, 0, nullptr));
    // From here the new tree is the only owner. The pointer keep stays usable only as long as
    // other lives.
    gy::release(ctx, keep);
    EXPECT_EQ(print(gy::jsonObjectGet(ctx, holder, "moved")), printed);
    // Its old members go one by one while the new tree holds what is left.
    auto* inner = reinterpret_cast<gy::JsonObject*>(keep);
    auto* items = reinterpret_cast<gy::JsonArray*>(gy::jsonObjectGet(ctx, inner, "a"));
    ASSERT_NE(items, nullptr);
    // The array holds 1, "two" and the wide array; removing two items from index 0 frees the
    // scalars and leaves only the wide array.
    gy::jsonArrayVtable(items)->remove(ctx, items, 0, 2);
    EXPECT_EQ(items->count, 1u);
    // Destroys the last owner of the moved values, so the counter check in TearDown shows whether
    // all memory of the first tree came back too.
    gy::destroyObject(ctx, other);
}

} // namespace
