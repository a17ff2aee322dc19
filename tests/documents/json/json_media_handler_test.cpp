// JSON files through the media-handler registry: finding the handler, loads with their
// diagnostics, the stored text, round trips of every value kind and of random trees, and the
// refusal of values that have no JSON text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "documents/json/json_media_handler.h"
#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_storage.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"
#include "storage/media/media_handler.h"
#include "tests/documents/json/json_tree_support.h"
#include "tests/documents/parsing/grammar/chunked_stream.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

namespace fs = std::filesystem;
using gy::JsonValue;
using gytest::TestAllocator;

// Fixture that gives each test its own engine, entered context, media registry and temporary
// directory. TearDown compares the context's memory counters with the baseline from SetUp, so a
// test must destroy each value it loads or creates before it ends. A value put into a container
// goes with that container and must not be destroyed apart from it.
class JsonMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        registry = gy::getMediaRegistry(ctx);
        ASSERT_NE(registry, nullptr);
        // What stays once made: the handle table's first page, the printer types' caches.
        gy::closeHandle(ctx, gy::makeHandle(ctx, registry, GY_HANDLE_Public));
        gy::destroyObject(ctx, gy::createStringPrinter(ctx));
        // Read only after the warm-up above. With an earlier baseline, blocks that stay for the
        // life of the context would look like leaks of whichever test ran.
        base_ = gy::memoryCounters(ctx);
        dir = gytest::uniqueTempDirectory("gy-json-media");
        fs::create_directories(dir);
    }
    // The order matters: the counters can be read only while the context exists, and the
    // allocator's own count can reach zero only once the engine is gone.
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed cleanup instead of throwing, so a file that
        // cannot be removed does not end TearDown before the leak checks.
        fs::remove_all(dir, ignored);
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        TestAllocator::reset();
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), 0);
    }

    // No caller destroys the path object, yet the block counts have to balance at the end, so its
    // release is left to the gytest::Path wrapped around it.
    gytest::Path path(const std::string& name) {
        return {ctx, gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic,
                                             (dir / name).string().c_str(), nullptr)};
    }
    // Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string,
    // so comparing with non-empty text also proves that the file exists.
    std::string bytes(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces a file of the same name. The content goes out by its length, so zero bytes inside
    // it are written too.
    void write(const std::string& name, const std::string& content) {
        std::ofstream out(dir / name, std::ios::binary);
        out << content;
    }
    // The error is cleared first, so that a code read after the call belongs to this store and not
    // to an earlier failure.
    bool store(void* value, const std::string& name, const char* mediaType = nullptr) {
        gy::setError(ctx, 0);
        gytest::Path p = path(name);
        return gy::storeObjectToFile(ctx, registry, value, p, mediaType, nullptr);
    }
    // The loaded value (the caller destroys it), or null with the diagnostic in `message`.
    JsonValue* load(const std::string& name, std::string* message = nullptr,
                    const char* mediaType = nullptr) {
        gy::setError(ctx, 0);
        gytest::Path p = path(name);
        GyTextPrinter* printer = gy::createStringPrinter(ctx);
        // Starts as true so that the check below passes only if the load itself wrote false: a
        // loaded JSON value belongs to the caller alone.
        bool shared = true;
        void* object = gy::loadObjectFromFile(ctx, registry, p, mediaType, &shared, printer);
        // Copied before the printer is destroyed, because the returned pointer is into the
        // printer's own text.
        if (message) *message = static_cast<const char*>(gy::stringPrinterGetString(ctx, printer));
        gy::destroyObject(ctx, printer);
        if (object) {
            EXPECT_FALSE(shared);
        }
        EXPECT_TRUE(!object || gy::isJsonValue(ctx, object));
        return static_cast<JsonValue*>(object);
    }
    std::string printed(JsonValue* v) { return gytest::printedJson(ctx, v); }
    // The value travels as 64 raw bits that are read according to kind; a kind that does not fit
    // the bits gives a wrong value, not an error at this place.
    JsonValue* scalar(uint32_t kind, uint64_t bits) {
        gy::JsonScalarArgs args{kind, 0, bits};
        return static_cast<JsonValue*>(gy::createObjectWithArgs(
            ctx, gy::getType(ctx, gy::kJsonScalarTypeId), &args, sizeof args));
    }
    // Copies the value's bytes to the start of a zeroed 64-bit word. On a little-endian machine
    // int8_t -128 becomes 0x80 with zeros above it, not a sign-extended number. T must be no
    // larger than eight bytes, or the copy would write past bits. For a const char* the pointer
    // itself is stored, not the text.
    template <typename T> JsonValue* scalarOf(uint32_t kind, T value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        return scalar(kind, bits);
    }
    JsonValue* newContainer(int32_t id) {
        return static_cast<JsonValue*>(gy::createObject(ctx, gy::getType(ctx, id)));
    }
    // Hands the item over to the array. A failed assertion returns from this helper only; the
    // calling test carries on.
    void append(JsonValue* array, JsonValue* item) {
        auto* a = reinterpret_cast<gy::JsonArray*>(array);
        ASSERT_TRUE(gy::jsonArrayVtable(a)->append(ctx, a, &item, 1));
    }
    // The flags of 0 leave the key with the caller, which is what lets string literals go through
    // the const_cast. The value is handed over to the object.
    void put(JsonValue* object, const char* key, JsonValue* value) {
        ASSERT_TRUE(gy::jsonObjectPut(ctx, reinterpret_cast<gy::JsonObject*>(object),
                                      const_cast<char*>(key), value, 0, nullptr));
    }
    // A stored, loaded-back tree means the same, and storing it again gives the same bytes.
    void expectRoundTrip(JsonValue* value, const std::string& name) {
        ASSERT_TRUE(store(value, name)) << gy::getError(ctx);
        const std::string first = bytes(name);
        // The file must hold exactly what the printer gives for the tree in memory, so the store
        // adds no mark, line end or layout of its own.
        EXPECT_EQ(first, printed(value));
        std::string message;
        JsonValue* back = load(name, &message);
        ASSERT_NE(back, nullptr) << message;
        // sameJson answers with a text, and an empty one means that it found no difference.
        // Otherwise the text shows up in the failure message.
        EXPECT_EQ(gytest::sameJson(ctx, value, back), "");
        // Storing the loaded tree shows that loading kept all that the text depends on, such as
        // member order. The original value stays with the caller; only the loaded copy is
        // destroyed here.
        ASSERT_TRUE(store(back, name + ".again.json"));
        EXPECT_EQ(bytes(name + ".again.json"), first);
        gy::destroyObject(ctx, back);
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    GyMediaHandlerRegistry* registry = nullptr;
    fs::path dir;

private:
    gy::MemoryCounters base_{};
};

// Copies the linked handlers into a vector in list order, so that comparing two results checks
// both the handlers and their order. A null node, meaning nothing was found, gives an empty
// vector.
std::vector<GyMediaHandler*> chain(const GyHandlerNode* node) {
    std::vector<GyMediaHandler*> out;
    for (; node; node = node->next) out.push_back(node->handler);
    return out;
}

TEST_F(JsonMediaTest, TheHandlerIsFiledUnderItsMediaTypeExtensionAndValueType) {
    // Spelled in mixed case on purpose: the lookup must ignore case, while the handler's own info
    // below has the type in lower case.
    auto byType = chain(gy::findHandlerForMediaType(ctx, registry, "Application/JSON"));
    ASSERT_EQ(byType.size(), 1u);
    GyMediaHandler* json = byType[0];
    EXPECT_EQ(gy::typeDescriptor(ctx, gy::classOf(ctx, json))->typeId, gy::kJsonMediaHandlerTypeId);
    gytest::Path file = path("Data.JSON");
    // No file of this name was written, so the lookup has only the path to go by, and the
    // upper-case extension has to match ".json".
    EXPECT_EQ(chain(gy::findHandlerForFile(ctx, registry, file)), byType);
    EXPECT_EQ(chain(gy::findHandlersForType(ctx, registry, gy::kJsonValueTypeId)), byType);

    const GyMediaHandlerVtable* v = gy::handlerVtable(json);
    const GyMediaHandlerInfo* info = v->getInfo(ctx, json);
    EXPECT_STREQ(info->name, "JSON");
    EXPECT_STREQ(info->mediaType, "application/json");
    EXPECT_STREQ(info->extensions, ".json");
    EXPECT_EQ(info->signatures, nullptr) << "never chosen by sniffing";
    EXPECT_FALSE(v->isStoreFallback(ctx, json));
    EXPECT_EQ(v->getCharset(ctx, json), &gy::kUtf8Codec);
    EXPECT_EQ(v->accepts, nullptr);
    EXPECT_TRUE(v->loadByteStream && v->storeTextPrinter);
    EXPECT_EQ(registry->longestSignature, 2u) << "the resource handler's, unchanged";
}

TEST_F(JsonMediaTest, LoadsReadTheFileAndNameItInTheirDiagnostics) {
    const std::string at = (dir / "case.json").string();
    struct Case {
        std::string content;
        std::string result; // printed value, or "!" and the diagnostic after the file's name
    } cases[] = {
        {"\xEF\xBB\xBF[1, {\"a\": \"b\"}]", "[ 1, {\n  \"a\": \"b\"\n } ]"},
        {"  \"just a string\"\n", "\"just a string\""},
        {"", "!:1:1: error: unexpected token $ (\"\"), expected:\n"},
        {"[1]\n[2]", "!:2:1: error: unexpected token L_SQBRK (\"[\"), expected:\n"
                     "                  json ::= value *\n"},
        {"{\"a\": 1,\n \"b\": @}", "!:2:7: invalid character '@'.\n"},
        {"[\"open", "!:1:2: unterminated string.\n"},
    };
    // Positions count lines and columns from 1. In the case with '@', the second line is a space,
    // the three characters of "b" in quotes, a colon and a space, which puts '@' at 2:7. The
    // unterminated string is reported where it opens, at 1:2, not at the end of the text.
    for (const Case& c : cases) {
        write("case.json", c.content);
        std::string message;
        JsonValue* v = load("case.json", &message);
        if (c.result[0] == '!') {
            EXPECT_EQ(v, nullptr) << c.content;
            EXPECT_NE(gy::getError(ctx), 0u);
            // Compares only the start of the message: the path, then the expected text without its
            // leading '!', hence the minus 1. Whatever follows, such as the rest of the list of
            // expected tokens, is not pinned down.
            EXPECT_EQ(message.substr(0, at.size() + c.result.size() - 1), at + c.result.substr(1))
                << c.content;
        } else {
            ASSERT_NE(v, nullptr) << message;
            EXPECT_EQ(printed(v), c.result);
        }
        if (v) gy::destroyObject(ctx, v);
    }
    // By media type, whatever the extension: a resource file is no JSON text.
    write("data.txt", "[true]");
    JsonValue* v = load("data.txt", nullptr, "application/json");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(printed(v), "[ true ]");
    gy::destroyObject(ctx, v);
    // The length is given because a string built from the bare literal would stop at the zero byte
    // and write three bytes instead of four.
    write("data.res", std::string("\x90\xFE\x01\x00", 4));
    std::string message;
    EXPECT_EQ(load("data.res", &message, "application/json"), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    const std::string res = (dir / "data.res").string();
    // 25 is the length of ":1:1: invalid character '". How the message shows the offending byte
    // after the quote is left open.
    EXPECT_EQ(message.substr(0, res.size() + 25), res + ":1:1: invalid character '");
}

// A document larger than the lexer's buffer, with strings and escapes across every refill.
TEST_F(JsonMediaTest, ALargeFileLoadsAcrossBufferRefills) {
    // Each record takes at least 33 bytes, so the text is over 660,000 bytes long. The run of 'x'
    // changes between 0 and 36 characters, which shifts where escapes and numbers fall against the
    // buffer's end. Record 40, for example, has three 'x' and the number 280.25.
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i) text += ",";
        text += "{\"key\\u00e9" + std::to_string(i) + "\": \"" + std::string(i % 37, 'x') +
                "\\n\\\"\", \"n\": " + std::to_string(i * 7) + ".25}";
    }
    text += "]";
    write("large.json", text);
    std::string message;
    JsonValue* v = load("large.json", &message);
    ASSERT_NE(v, nullptr) << message;
    // The same text parsed from memory serves as the reference, so no expected tree has to be
    // built by hand.
    JsonValue* same = gy::parseJsonText(ctx, text.c_str(), nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(gytest::sameJson(ctx, same, v), "");
    gy::destroyObject(ctx, same);
    gy::destroyObject(ctx, v);
}

// Read sizes cut tokens, escapes and runs of string text anywhere: the values and the
// diagnostics are those of the same text read in memory.
TEST_F(JsonMediaTest, StreamsOfEveryReadSizeGiveWhatTheTextGives) {
    // The stream's type must be known to the context before a stream can be created; it is
    // unregistered again when the last stream is gone.
    ASSERT_TRUE(gy::registerType(ctx, &gytest::kChunkedStreamDescriptor));
    GyMediaHandler* json = chain(gy::findHandlerForMediaType(ctx, registry, "application/json"))[0];
    // Calls the handler's load function directly instead of going through a file, so that the test
    // decides how many bytes each read gives. The result is the printed value, or "!" with the
    // diagnostic, so one string comparison covers success and failure alike.
    auto read = [&](const std::string& text, size_t chunk) {
        gytest::ChunkedStream* stream =
            gytest::createChunkedStream(ctx, text.data(), text.size(), chunk);
        GyTextPrinter* printer = gy::createStringPrinter(ctx);
        bool shared = true;
        auto* v = static_cast<JsonValue*>(
            gy::handlerVtable(json)->loadByteStream(ctx, json, &stream->base, printer, &shared));
        std::string out =
            v ? printed(v)
              : "!" +
                    std::string(static_cast<const char*>(gy::stringPrinterGetString(ctx, printer)));
        if (v) gy::destroyObject(ctx, v);
        gy::destroyObject(ctx, printer);
        gy::destroyObject(ctx, stream);
        return out;
    };
    // Gives its result in the same form as read, which makes the two directly comparable. The text
    // is passed as a C string, so a test text must not contain a zero byte.
    auto inMemory = [&](const std::string& text) {
        GyTextPrinter* printer = gy::createStringPrinter(ctx);
        JsonValue* v = gy::parseJsonText(ctx, text.c_str(), printer);
        std::string out =
            v ? printed(v)
              : "!" +
                    std::string(static_cast<const char*>(gy::stringPrinterGetString(ctx, printer)));
        if (v) gy::destroyObject(ctx, v);
        gy::destroyObject(ctx, printer);
        return out;
    };
    // The first text loads; the other two fail, one on a high surrogate followed by plain letters,
    // the other on a stray '@' in its third line. The runs of 700, 300 and 600 bytes are longer
    // than the chunks up to 64, so they are cut many times, while a chunk of 4096 can hold each
    // text whole.
    const std::string texts[] = {
        "{\"k\\u00e9y\": [\"" + std::string(700, 'a') +
            "\\n\\\"\\/\\u20AC\\ud83d\\ude00\\x41\\101\\q\",\n"
            " 12345, -1.5e3, .5, TRUE, null, \"a\\\n   b\\u12\"]}",
        "[\"\\uD83D" + std::string(300, 'z') + "\", \"tail\\",
        "[1,\n 2,\n \"" + std::string(600, '\xC3') + "\" @]",
    };
    // The start of each in-memory result is checked first. Without that, two readers failing alike
    // on the first text would count as agreement.
    const char* starts[] = {"{\n \"k\xC3\xA9y\": [ \"aaa", "!missing low surrogate", "!<>:3:"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string& text = texts[i];
        const std::string expected = inMemory(text);
        EXPECT_EQ(expected.substr(0, std::strlen(starts[i])), starts[i]) << expected;
        for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(64), size_t(4096)})
            EXPECT_EQ(read(text, chunk), expected) << chunk << ": " << text;
    }
    gy::unregisterType(ctx, &gytest::kChunkedStreamDescriptor);
}

TEST_F(JsonMediaTest, AStoredValueIsItsJsonTextWithNothingAfterIt) {
    JsonValue* s = reinterpret_cast<JsonValue*>(gy::newJsonString(ctx, "a\"b\\c\n\x01\xC3\xA9"));
    ASSERT_TRUE(store(s, "s.json"));
    EXPECT_EQ(bytes("s.json"), "\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\"");
    gy::destroyObject(ctx, s);

    JsonValue* o = newContainer(gy::kJsonObjectTypeId);
    put(o, "b", reinterpret_cast<JsonValue*>(gy::newJsonInt32(ctx, 1)));
    put(o, "a", newContainer(gy::kJsonArrayTypeId));
    ASSERT_TRUE(store(o, "o.json"));
    // Member "b" stays before "a" because insertion order counts, not key order. An empty array is
    // printed with two spaces between its brackets.
    EXPECT_EQ(bytes("o.json"), "{\n \"b\": 1,\n \"a\": [  ]\n}");
    // Not a JSON value: no handler takes it by media type.
    EXPECT_FALSE(store(registry, "r.json", "application/json"));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotSerializable);
    gy::destroyObject(ctx, o);
}

TEST_F(JsonMediaTest, EveryValueKindComesBackEqual) {
    JsonValue* o = newContainer(gy::kJsonObjectTypeId);
    JsonValue* numbers = newContainer(gy::kJsonArrayTypeId);
    put(o, "null", scalar(GY_KIND_None, 0));
    put(o, "true", scalarOf<uint8_t>(GY_KIND_Boolean, 1));
    put(o, "false", scalarOf<uint8_t>(GY_KIND_Boolean, 0));
    put(o, "char", scalarOf<uint8_t>(GY_KIND_Char, 'q'));
    // Unlike 'q', the single byte 0xE9 is not valid UTF-8 by itself, so it could not stand in the
    // file unchanged.
    put(o, "latin char", scalarOf<uint8_t>(GY_KIND_Char, 0xE9));
    put(o, "string",
        reinterpret_cast<JsonValue*>(gy::newJsonString(ctx, "\xF0\x9F\x98\x80\t\x7F/")));
    // Static, because the scalar keeps only the pointer: the text has to stay in place for as long
    // as the scalar is printed or compared.
    static const char kBorrowed[] = "borrowed \xE2\x82\xAC";
    put(o, "borrowed", scalarOf<const char*>(GY_KIND_StringRef, kBorrowed));
    put(o, "empty", reinterpret_cast<JsonValue*>(gy::newJsonString(ctx, "")));
    // The array is filled only after it went into the object. The pointer stays usable because the
    // object keeps this very array and not a copy.
    put(o, "numbers", numbers);
    put(o, "\xE6\x97\xA5\xE6\x9C\xAC \"key\"\n", newContainer(gy::kJsonObjectTypeId));
    using L8 = std::numeric_limits<int8_t>;
    using L16 = std::numeric_limits<int16_t>;
    using L32 = std::numeric_limits<int32_t>;
    using L64 = std::numeric_limits<int64_t>;
    using LD = std::numeric_limits<double>;
    using LF = std::numeric_limits<float>;
    // JSON text has no integer widths: -128 looks the same whether an Int8 or an Int64 wrote it.
    // The round trip therefore asks for the same meaning, not for the same kind of scalar.
    append(numbers, scalarOf<int8_t>(GY_KIND_Int8, L8::min()));
    append(numbers, scalarOf<int16_t>(GY_KIND_Int16, L16::min()));
    append(numbers, scalarOf<int32_t>(GY_KIND_Int32, L32::min()));
    append(numbers, scalarOf<int32_t>(GY_KIND_Int32, L32::max()));
    append(numbers, scalarOf<int64_t>(GY_KIND_Int64, L64::min()));
    append(numbers, scalarOf<int64_t>(GY_KIND_Int64, L64::max()));
    append(numbers, scalarOf<uint8_t>(GY_KIND_UInt8, 255));
    append(numbers, scalarOf<uint16_t>(GY_KIND_UInt16, 65535));
    append(numbers, scalarOf<uint32_t>(GY_KIND_UInt32, 4294967295u));
    append(numbers, scalarOf<uint64_t>(GY_KIND_UInt64, std::numeric_limits<uint64_t>::max()));
    // 2^63 is 9223372036854775808, one more than the largest Int64, so it is the smallest number
    // that needs the unsigned kind.
    append(numbers, scalarOf<uint64_t>(GY_KIND_UInt64, uint64_t(1) << 63));
    // Includes the signed zero, a whole number held as a double, and the largest, lowest and
    // smallest magnitudes. 9007199254740993 is 2^53 + 1, which no double can hold, so the literal
    // is already rounded to 9007199254740992 before it is stored.
    for (double d : {0.0, -0.0, 0.1, 1.0 / 3.0, 3.0, 1e21, 1e-7, LD::max(), LD::lowest(), LD::min(),
                     LD::denorm_min(), 9007199254740993.0, 123456789012345678.0})
        append(numbers, scalarOf<double>(GY_KIND_Double, d));
    for (float f : {0.1f, LF::max(), LF::denorm_min(), -2.5f})
        append(numbers, scalarOf<float>(GY_KIND_Float, f));
    expectRoundTrip(o, "every.json");
    gy::destroyObject(ctx, o);
}

TEST_F(JsonMediaTest, RandomTreesRoundTripThroughFiles) {
    // An empty shape takes the generator's defaults. The deep run must stay within the nesting
    // that printing follows, or its store would be refused instead of making the round trip.
    struct Run {
        uint32_t seed;
        gytest::JsonTreeGenerator::Shape shape;
    } runs[] = {
        {1, {}},
        {2, {}},
        {3, {.maxDepth = 12, .maxWidth = 6}},
        {4, {.maxDepth = 2, .maxWidth = 3000, .maxValues = 20000}},               // wide
        {5, {.maxDepth = 900, .maxWidth = 3, .maxValues = 20000, .spine = true}}, // deep
    };
    for (const Run& r : runs) {
        SCOPED_TRACE("seed " + std::to_string(r.seed));
        // The tree follows from the seed and the shape, so the seed named in the trace is enough
        // to build a failing tree again.
        gytest::JsonTreeGenerator generate(ctx, r.seed, r.shape);
        JsonValue* tree = generate.tree();
        ASSERT_NE(tree, nullptr);
        expectRoundTrip(tree, "random" + std::to_string(r.seed) + ".json");
        gy::destroyObject(ctx, tree);
    }
}

// A number without JSON text, or nesting deeper than printing follows, fails the store before
// anything is written: a file stored before stays as it was, and no new file is left.
TEST_F(JsonMediaTest, ValuesWithoutJsonTextAreRefusedAndLeaveNoPartialText) {
    const double inf = std::numeric_limits<double>::infinity();
    // A null bad stands for the nesting case, whose tree is built in the loop. The other scalars
    // belong to no container until the loop appends them, and from then on they go with the root.
    struct Case {
        JsonValue* bad;
        uint32_t code;
    } cases[] = {
        {scalarOf<double>(GY_KIND_Double, inf), GY_ERROR_InvalidData},
        {scalarOf<double>(GY_KIND_Double, -inf), GY_ERROR_InvalidData},
        {scalarOf<double>(GY_KIND_Double, std::nan("")), GY_ERROR_InvalidData},
        {scalarOf<float>(GY_KIND_Float, std::numeric_limits<float>::infinity()),
         GY_ERROR_InvalidData},
        {nullptr, GY_ERROR_LimitReached},
    };
    for (Case& c : cases) {
        JsonValue* root = newContainer(gy::kJsonObjectTypeId);
        JsonValue* list = newContainer(gy::kJsonArrayTypeId);
        put(root, "first", reinterpret_cast<JsonValue*>(gy::newJsonString(ctx, "written?")));
        put(root, "list", list);
        // Puts a thousand good numbers before the bad value, so that a store writing while it
        // prints would already have damaged the file when it met the failure.
        for (int i = 0; i < 1000; ++i)
            append(list, reinterpret_cast<JsonValue*>(gy::newJsonInt32(ctx, i)));
        if (c.bad) {
            append(list, c.bad);
        } else {
            JsonValue* inner = list;
            // Builds the chain from the top down: each new array is handed to its parent before it
            // becomes the parent itself. With kJsonMaxDepth + 5 arrays below list, the limit is
            // passed whatever its value.
            for (uint32_t depth = 0; depth < gy::kJsonMaxDepth + 5; ++depth) {
                JsonValue* next = newContainer(gy::kJsonArrayTypeId);
                append(inner, next);
                inner = next;
            }
        }
        write("bad.json", "[\"stored before\"]");
        EXPECT_FALSE(store(root, "bad.json"));
        EXPECT_EQ(gy::getError(ctx), c.code);
        EXPECT_EQ(bytes("bad.json"), "[\"stored before\"]") << "the file stays whole";
        // Tried under a second name because a store over an existing file cannot show whether a
        // failure leaves a new file behind.
        EXPECT_FALSE(store(root, "new.json"));
        EXPECT_FALSE(fs::exists(dir / "new.json")) << "no partial text";
        gy::destroyObject(ctx, root);
    }
}

TEST_F(JsonMediaTest, FailingAllocationsFailTheLoadOrStoreAndLeakNothing) {
    write("in.json", "{\"a\": [1, \"two\", {\"b\": null}], \"c\": 2.5}");
    // Both paths are made before the baseline below is read; they live through all the iterations
    // and would otherwise be counted as leaks.
    gytest::Path in = path("in.json"), out = path("out.json");
    const auto base = gy::memoryCounters(ctx);
    // Pass 0 lets allocations fail while loading, pass 1 while storing.
    for (int pass = 0; pass < 2; ++pass) {
        bool done = false;
        // Makes the first allocation fail, then the second, and so on, until the operation ends
        // without reaching the n-th. If it needs 40 allocations, n from 1 to 40 hits one of them
        // each, and n = 41 ends the loop.
        for (long n = 1; n < 2000 && !done; ++n) {
            bool shared = false;
            JsonValue* value = nullptr;
            // The value to store is loaded before the failure is armed, so that only the store's
            // own allocations are counted and refused.
            if (pass) {
                value = static_cast<JsonValue*>(
                    gy::loadObjectFromFile(ctx, registry, in, nullptr, &shared, nullptr));
                ASSERT_NE(value, nullptr);
            }
            gy::setError(ctx, 0);
            TestAllocator::failAt(n);
            bool ok;
            if (pass) {
                ok = gy::storeObjectToFile(ctx, registry, value, out, nullptr, nullptr);
            } else {
                value = static_cast<JsonValue*>(
                    gy::loadObjectFromFile(ctx, registry, in, nullptr, &shared, nullptr));
                ok = value != nullptr;
            }
            const uint32_t code = gy::getError(ctx);
            // Must be read before failAt(0) below, since the count runs from the last arming.
            done = TestAllocator::allocationsSinceArm() < n;
            TestAllocator::failAt(0);
            // An untouched run has to succeed. One that lost an allocation may still succeed, but
            // if it fails it must leave an error code.
            if (done) {
                EXPECT_TRUE(ok) << n;
            } else if (!ok) {
                EXPECT_NE(code, 0u) << n;
            }
            if (value) gy::destroyObject(ctx, value);
            auto now = gy::memoryCounters(ctx);
            EXPECT_EQ(now.liveBlocks, base.liveBlocks) << "pass " << pass << ", allocation " << n;
        }
        // Fails if 2000 attempts were not enough to get past the last allocation, which would
        // leave some failure points untested.
        EXPECT_TRUE(done);
    }
}

} // namespace
