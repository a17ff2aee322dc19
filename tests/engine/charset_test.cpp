// Charset: the replacement round trip per character set, the client-text conversions with their
// flags and record checks, the default Charset's life, allocation-failure sweeps and a
// replacement of the default under running conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/charset/charset.h"
#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "glyphora/glyphora.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

using Bytes = std::vector<uint8_t>;

// A public class that is not a Charset.
struct Plain {
    // The shared header is the whole instance, so the stock init and destroy functions in the
    // tables below are enough and Plain supplies no hooks of its own.
    GySharedObject base;
};
constexpr int32_t kPlainType = 0x3200;
// Looked up by id on each call because the registered type belongs to one context; the static
// vtable can hold this function but not the type itself.
GyType* plainType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kPlainType); }
uint32_t plainSize(GyRuntimeContext*) noexcept { return sizeof(Plain); }
const GyObjectVtable kPlainVtable{gy::sharedObjectDestroy, plainType};
const GyClassLifecycle kPlainLife{gy::sharedObjectInit, nullptr, nullptr};
const GyClassInfo kPlainInfo{plainSize, &kPlainVtable, &kPlainLife, {}, nullptr, nullptr};
// Ties the id to a concrete class derived from SharedObject. Its objects get valid handles, so a
// Charset lookup has to refuse them by their class and not by the handle.
const GyTypeDescriptorLong kPlain{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                  {GY_CATEGORY_ConcreteClass, kPlainType, GY_TYPE_SharedObject, -1,
                                   &kPlainInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

// Tests compare the returned pointer with an object's codec field, so they rely on one codec entry
// per id, whichever caller looks it up.
const GyCharsetCodec* codec(uint32_t id) { return gy::codecById(nullptr, id); }

// A zeroed buffer gives an empty vector, since null plus 0 is a valid empty range in C++. decode
// depends on this when a conversion fails before it writes anything.
Bytes bytesOf(const GyByteBuffer& b) { return Bytes(b.data, b.data + b.length); }
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each test runs on an engine of its own whose memory comes from TestAllocator. Charsets made
// through charset() are released by the fixture; Strings, byte buffers and Charset references
// taken through methods have to be given back by the test, or the block count in TearDown no
// longer matches.
class CharsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        // Taken before the engine exists, so the final comparison covers the engine's own blocks
        // as well as those of its objects.
        liveBefore_ = TestAllocator::liveBlocks();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        // Registration belongs to this engine, so it is repeated for every test and has to come
        // before any gyCreateObject with kPlainType.
        ASSERT_TRUE(gy::registerType(ctx, &kPlain));
        methods = static_cast<const GyCharsetMethods*>(gy::methodsOf(ctx, GY_TYPEID_Charset));
        ASSERT_NE(methods, nullptr);
    }
    void TearDown() override {
        // Handles go first because releasing them needs a living engine. A test that releases one
        // of these itself must also erase it from the vector, or it would be released a second
        // time here.
        for (gyHandle h : handles) gyReleaseObject(engine, h);
        TestAllocator::reset();
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    // A null name takes the plain creation path, any other name goes in as the initial value. The
    // size passed is the fixed GY_CHARSET_NAME_SIZE, not the length of the string; other sizes are
    // refused, as the creation test shows. The fixture keeps ownership of the handle.
    gyHandle charset(const char* name) {
        gyHandle h = name ? gyCreateObjectEx(engine, GY_TYPEID_Charset, name, GY_CHARSET_NAME_SIZE)
                          : gyCreateObject(engine, GY_TYPEID_Charset);
        EXPECT_NE(h, nullptr) << (name ? name : "plain");
        handles.push_back(h);
        return h;
    }
    // Callers release nothing for this pointer. It is good for as long as the handle, or some
    // other reference to the object, is held.
    GyCharset* object(gyHandle h) {
        return static_cast<GyCharset*>(gy::handleObject(ctx, gy::handleValue(h)));
    }
    GyHandleValue value(gyHandle h) { return gy::handleValue(h); }

    // Decodes client bytes into a fresh UTF-8 buffer: the result, or the code in *code.
    bool decode(gyHandle cs, const void* data, int32_t length, uint32_t flags, Bytes* out,
                uint32_t* code) {
        GyClientText text{data, length};
        GyByteBuffer dest{};
        // Without this, a code left by an earlier call could be read back after a success, and the
        // expected code 0 in the tables would prove nothing.
        gy::clearError(ctx);
        bool ok = gy::clientTextToBytes(ctx, value(cs), &text, &dest, codec(GY_CODEC_Utf8), flags);
        *code = gy::getError(ctx);
        *out = bytesOf(dest);
        // Freed after the copy and on failure too: a failed conversion leaves the characters it
        // had already decoded in the buffer, and the tests check exactly those.
        gy::freeByteBuffer(ctx, &dest);
        return ok;
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    const GyCharsetMethods* methods = nullptr;
    // One reference per entry, released in TearDown.
    std::vector<gyHandle> handles;

private:
    long liveBefore_ = 0;
};

TEST_F(CharsetTest, AReplacementMustSurviveARoundTripThroughTheCharacterSet) {
    struct Case {
        const char* name;
        uint32_t candidate;
        bool accepted;
    };
    // ISO-8859-15 has the euro sign at byte A4, so U+00A4 has no place there while U+20AC does.
    // windows-1252 assigns nothing to byte 81. D800 and DC00 are lone surrogates and 110000 lies
    // past the last code point, so no Unicode encoding takes them, while 1F600 passes in UTF-16 as
    // a surrogate pair.
    const Case cases[] = {
        {"US-ASCII", 0xE9, false},     {"US-ASCII", '?', true},
        {"US-ASCII", 0x1A, true},      {"ISO-8859-1", 0xE9, true},
        {"ISO-8859-1", 0x100, false},  {"ISO-8859-15", 0xA4, false},
        {"ISO-8859-15", 0x20AC, true}, {"windows-1252", 0x20AC, true},
        {"windows-1252", 0x81, false}, {"UTF-8", 0xD800, false},
        {"UTF-8", 0xFFFE, false},      {"UTF-8", 0xFFFF, false},
        {"UTF-8", 0xFEFF, true},       {"UTF-8", 0x10FFFF, true},
        {"UTF-8", 0x110000, false},    {"UTF-16", 0xFFFD, true},
        {"UTF-16", 0xDC00, false},     {"UTF-16", 0x1F600, true},
        {"UTF-16BE", 'A', true},       {"UTF-16LE", 0xFEFF, true},
        {"UTF-32", 0x10FFFF, true},    {"UTF-32BE", 0x110000, false},
        {"UTF-8Y", 0xE9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << c.candidate);
        // A new Charset per case, so that a replacement accepted in one row cannot show up in the
        // next.
        GyCharset* cs = object(charset(c.name));
        gy::clearError(ctx);
        EXPECT_EQ(methods->setReplacementCharacter(ctx, cs, c.candidate), c.accepted);
        // A refused candidate must leave the earlier replacement in force. Setting E9 on US-ASCII
        // fails, for example, and the getter still answers GY_DEFAULT_REPLACEMENT, because nothing
        // else was set on this object.
        EXPECT_EQ(methods->getReplacementCharacter(ctx, cs),
                  c.accepted ? c.candidate : uint32_t(GY_DEFAULT_REPLACEMENT));
        if (!c.accepted) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
        }
    }
}

TEST_F(CharsetTest, CreationNamesTheCharacterSetExactly) {
    EXPECT_EQ(object(charset(nullptr))->codec, codec(GY_CODEC_Utf8));
    EXPECT_EQ(object(charset("UTF-16"))->codec, codec(GY_CODEC_Utf16));
    EXPECT_EQ(object(charset("windows-1252"))->codec, codec(GY_CODEC_Windows1252));
    // A null initial value of the right size is accepted and gives the same UTF-8 Charset as
    // creation without a value.
    gyHandle h = gyCreateObjectEx(engine, GY_TYPEID_Charset, nullptr, GY_CHARSET_NAME_SIZE);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    EXPECT_EQ(object(h)->codec, codec(GY_CODEC_Utf8));
    EXPECT_EQ(object(h)->replacement, uint32_t(GY_DEFAULT_REPLACEMENT));
    struct Bad {
        const char* name;
        uint32_t size;
        uint32_t code;
    };
    // Size and name fail with different codes. "UTF-16" is a known name, yet with size 4 or 16 it
    // gives InvalidValueSize; "utf-16" and "UTF-16 " have the right size but match no name
    // exactly, so they give InvalidArgument.
    const Bad bad[] = {
        {"UTF-16", 4, GY_ERROR_InvalidValueSize},
        {"UTF-16", 16, GY_ERROR_InvalidValueSize},
        {"utf-16", GY_CHARSET_NAME_SIZE, GY_ERROR_InvalidArgument},
        {"", GY_CHARSET_NAME_SIZE, GY_ERROR_InvalidArgument},
        {"UTF-16 ", GY_CHARSET_NAME_SIZE, GY_ERROR_InvalidArgument},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(gyCreateObjectEx(engine, GY_TYPEID_Charset, b.name, b.size), nullptr);
        EXPECT_EQ(gyGetError(engine), b.code);
    }
    EXPECT_EQ(gyImplements(engine, GY_TYPEID_Charset, GY_INTERFACEID_CharsetApi), 1);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPEID_Charset), GY_VERSION(2, 0, 0));
    // Compared by address: the public lookup hands out the static table itself, not a copy.
    EXPECT_EQ(gyGetInterface(engine, GY_INTERFACEID_CharsetApi), &gy::kCharsetApi);
    // handles[0] is the Charset created without a name at the top of this test. Charsets cannot be
    // cloned, and the refusal has its own code.
    EXPECT_EQ(gyCloneObject(engine, handles[0]), nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_NotImplemented);
}

// The rows show three flag bits. 1 accepts an empty text, 2 puts the Charset's replacement where a
// byte has no character in its set, and 4 composes to NFC, so "e" plus U+0301 becomes C3 A9. No
// bit rescues malformed input: those rows fail with InvalidData whatever the flags.
TEST_F(CharsetTest, DecodingFollowsItsFlags) {
    gyHandle ascii = charset("US-ASCII"), cp1252 = charset("windows-1252"), utf8 = charset("UTF-8");
    gyHandle utf16 = charset("UTF-16"), utf16le = charset("UTF-16LE"),
             utf16be = charset("UTF-16BE");
    gyHandle utf32 = charset("UTF-32"), utf32le = charset("UTF-32LE");
    // U+FFFD in UTF-8. A lone surrogate decodes to this even without flag 2, whereas the US-ASCII
    // row with flag 2 yields 1A, so the two kinds of substitution can be told apart in the output.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        gyHandle cs;
        std::string input;
        // -2 has a meaning in this table only and never reaches the decoder, which refuses it. -1
        // is passed through and stops at the first zero unit: "ab\0cd" gives "ab" with -1 and all
        // five bytes with -2.
        int32_t length; // -2: the input's size
        uint32_t flags;
        bool ok;
        // For a failing row this is the part decoded before the bad position: "a", C3 A9, 80
        // leaves "a" and C3 A9 behind.
        std::string output; // the destination afterwards, in UTF-8
        uint32_t code;
    };
    // Inputs with zero bytes carry an explicit size, since a plain literal would end at the first
    // zero. Traced for UTF-16, FF FE 61 00 00 D8: the mark selects little-endian, 61 00 is "a",
    // and 00 D8 is the surrogate D800 without a partner, so U+FFFD follows. A mark also wins over
    // a UTF-16LE Charset: after FE FF the units are read as big-endian.
    const Case cases[] = {
        {ascii, "a\xE9", -2, 0, false, "a", GY_ERROR_InvalidArgument},
        {ascii, "a\xE9", -2, 2, true, "a\x1A", 0},
        {cp1252, "\x80", -2, 0, true, "\xE2\x82\xAC", 0},
        {cp1252, "a\x81", -2, 0, false, "a", GY_ERROR_InvalidArgument},
        {cp1252, "a\x81", -2, 2, false, "a", GY_ERROR_InvalidArgument},
        {utf8, "", 0, 0, false, "", GY_ERROR_InvalidArgument},
        {utf8, "", 0, 1, true, "", 0},
        {utf8, std::string("ab\0cd", 5), -1, 0, true, "ab", 0},
        {utf8, std::string("ab\0cd", 5), -2, 0, true, std::string("ab\0cd", 5), 0},
        {utf8, "e\xCC\x81", -2, 4, true, "\xC3\xA9", 0},
        {utf8, "e\xCC\x81", -2, 0, true, "e\xCC\x81", 0},
        {utf8, "\xEF\xBB\xBF", -2, 0, false, "", GY_ERROR_InvalidArgument}, // a mark alone is empty
        {utf8, "a\xC3\x28", -2, 2, false, "a", GY_ERROR_InvalidData},
        // A malformed byte fails alike in the middle and at the very end, replacement or not,
        // as does a sequence cut short by the end of the text.
        {utf8, "a\xFFz", -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf8, "a\xFF", -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf8, "a\xFF", -2, 2, false, "a", GY_ERROR_InvalidData},
        {utf8, "\xFF", -2, 1, false, "", GY_ERROR_InvalidData},
        {utf8, "a\xE2\x82", -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf8, "a\xE2\x82", -2, 2, false, "a", GY_ERROR_InvalidData},
        {utf8, "a\xF0\x9F\x98", -2, 4, false, "a", GY_ERROR_InvalidData},
        {utf8, "\xEF\xBB\xBF\xC3", -2, 0, false, "", GY_ERROR_InvalidData},
        {utf8, "a\xE2\x82", -1, 0, false, "a", GY_ERROR_InvalidData}, // cut by the zero
        {utf8, "a\xE2\x82\xAC", -2, 0, true, "a\xE2\x82\xAC", 0},
        {utf8, "a\xC3\xA9\x80", -2, 0, false, "a\xC3\xA9", GY_ERROR_InvalidData},
        {utf16, std::string("\xFF\xFE\x41\0", 4), -2, 0, true, "A", 0},
        {utf16, std::string("\xFE\xFF\0A", 4), -2, 0, true, "A", 0},
        // A stream without a mark is big-endian.
        {utf16, std::string("\0A", 2), -2, 0, true, "A", 0},
        // A lone high surrogate reads as U+FFFD at the very end as in the middle, in either
        // byte order, behind a mark or not, replacement or not.
        {utf16, std::string("\0a\xD8\0\0z", 6), -2, 0, true, "a" + fffd + "z", 0},
        {utf16, std::string("\0a\xD8\0", 4), -2, 0, true, "a" + fffd, 0},
        {utf16, std::string("\0a\xD8\0", 4), -2, 2, true, "a" + fffd, 0},
        {utf16be, std::string("\xD8\0", 2), -2, 0, true, fffd, 0},
        {utf16be, std::string("\xD8\0\xD8\0", 4), -2, 0, true, fffd + fffd, 0},
        {utf16le, std::string("a\0\0\xD8", 4), -2, 0, true, "a" + fffd, 0},
        {utf16, std::string("\xFF\xFE\x61\0\0\xD8", 6), -2, 0, true, "a" + fffd, 0},
        {utf16le, std::string("\xFE\xFF\0a\xD8\0", 6), -2, 0, true, "a" + fffd, 0},
        {utf16, std::string("\0a\xD8\0\0\0", 6), -1, 0, true, "a" + fffd, 0}, // before the zero
        // Bytes that do not fill a unit are malformed, replacement or not.
        {utf16, std::string("\0a\0", 3), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf16, std::string("\0a\0", 3), -2, 2, false, "a", GY_ERROR_InvalidData},
        {utf16, "a", -2, 1, false, "", GY_ERROR_InvalidData},
        {utf16le, std::string("a\0b", 3), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf16, std::string("\xFF\xFE\x61\0b", 5), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf16, "\xFF\xFE\x41", -2, 1, false, "", GY_ERROR_InvalidData},
        {utf16, std::string("\0a\xD8\0\xDC", 5), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf32, std::string("\0\0\0a\0", 5), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf32, std::string("\0\0\0a\0\0", 6), -2, 2, false, "a", GY_ERROR_InvalidData},
        {utf32, std::string("\0\0\0a\0\0\0", 7), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf32, std::string("\xFF\xFE\0\0a\0\0\0b", 9), -2, 0, false, "a", GY_ERROR_InvalidData},
        {utf32le, std::string("a\0\0\0\0\xD8\0\0b\0", 10), -2, 0, false, "a" + fffd,
         GY_ERROR_InvalidData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "case " << (&c - cases) << " \"" << c.input << "\" flags " << c.flags);
        Bytes out;
        uint32_t code;
        int32_t length = c.length == -2 ? int32_t(c.input.size()) : c.length;
        EXPECT_EQ(decode(c.cs, c.input.data(), length, c.flags, &out, &code), c.ok);
        EXPECT_EQ(out, bytesOf(c.output));
        EXPECT_EQ(code, c.code);
    }
}

// Pointer and length are judged together: null data with length 3 is an invalid pointer, null with
// length 0 is an empty text that flag 1 allows, and a length below -1 is an invalid argument even
// when the data is there.
TEST_F(CharsetTest, ClientRecordsAreChecked) {
    Bytes out;
    uint32_t code;
    EXPECT_FALSE(decode(nullptr, nullptr, 3, 1, &out, &code));
    EXPECT_EQ(code, GY_ERROR_InvalidPointer);
    EXPECT_TRUE(decode(nullptr, nullptr, 0, 1, &out, &code));
    EXPECT_FALSE(decode(nullptr, "abc", -2, 1, &out, &code));
    EXPECT_EQ(code, GY_ERROR_InvalidArgument);
    GyByteBuffer dest{};
    EXPECT_FALSE(gy::clientTextToBytes(ctx, nullptr, nullptr, &dest, codec(GY_CODEC_Utf8), 1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);

    // Encoding: -1 is not a capacity; other negative capacities are refused too, and a failed
    // encoding leaves the length as it was.
    const char* abc = "abc";
    GyByteBuffer source = gy::byteBufferView(abc, 3);
    // With no buffer, only length 0 is a request for the size; -1 here is refused as a bad
    // pointer.
    GyClientText text{nullptr, -1};
    EXPECT_FALSE(gy::bytesToClientText(ctx, &source, codec(GY_CODEC_Utf8), nullptr, &text));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    EXPECT_FALSE(gy::bytesToClientText(ctx, &source, codec(GY_CODEC_Utf8), nullptr, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    char small[2];
    text = {small, -5};
    EXPECT_FALSE(gy::bytesToClientText(ctx, &source, codec(GY_CODEC_Utf8), nullptr, &text));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_EQ(text.length, -5);
    // No buffer at all asks for the size.
    text = {nullptr, 0};
    EXPECT_TRUE(
        gy::bytesToClientText(ctx, &source, codec(GY_CODEC_Utf8), value(charset("UTF-32")), &text));
    // A 4-byte mark and three characters of 4 bytes each: 4 + 3 * 4 = 16. The mark counts towards
    // the size a client has to provide.
    EXPECT_EQ(text.length, 16);

    // newStringFromClientText needs data, even for an empty text.
    GyClientText empty{nullptr, 0};
    // Stricter than clientTextToBytes, which took the same null record with flag 1 earlier in this
    // test.
    EXPECT_EQ(gy::newStringFromClientText(ctx, nullptr, &empty), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    EXPECT_EQ(gy::newStringFromClientText(ctx, nullptr, nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    GyClientText negative{abc, -2};
    EXPECT_EQ(gy::newStringFromClientText(ctx, nullptr, &negative), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
}

TEST_F(CharsetTest, CharsetHandlesResolveToCharsetsOnly) {
    gyHandle plain = gyCreateObject(engine, kPlainType);
    ASSERT_NE(plain, nullptr);
    handles.push_back(plain);
    // The text itself is valid, so whatever fails below fails because of the Charset handle.
    GyClientText text{"a", 1};
    GyByteBuffer dest{};
    struct Case {
        GyHandleValue handle;
        uint32_t code;
    };
    // A live handle of the wrong class is told apart from a value that names no object in this
    // context. The engine's own handle is real, but it belongs elsewhere and so counts as invalid
    // here.
    const Case cases[] = {
        {value(plain), GY_ERROR_InvalidObjectType},
        {reinterpret_cast<GyHandleValue>(uintptr_t(0x1230)), GY_ERROR_InvalidHandle},
        {reinterpret_cast<GyHandleValue>(engine), GY_ERROR_InvalidHandle}, // another context's
    };
    // Both entry points take a Charset handle and have to report the same code for the same bad
    // one.
    for (const Case& c : cases) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::newStringFromClientText(ctx, c.handle, &text), nullptr);
        EXPECT_EQ(gy::getError(ctx), c.code);
        EXPECT_FALSE(gy::clientTextToBytes(ctx, c.handle, &text, &dest, codec(GY_CODEC_Utf8), 0));
        EXPECT_EQ(gy::getError(ctx), c.code);
    }
    // Without a default, 0 names nothing.
    ASSERT_TRUE(methods->setDefaultCharset(ctx, nullptr));
    gy::clearError(ctx);
    // The second argument decides whether a missing default is an error: with false the call
    // returns null and leaves the code at 0, with true it also sets InvalidHandle.
    EXPECT_EQ(methods->defaultCharset(ctx, false), nullptr);
    EXPECT_EQ(gy::getError(ctx), 0u);
    EXPECT_EQ(methods->defaultCharset(ctx, true), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    GyClientText out{nullptr, 0};
    // A null Charset handle stands for the default, so with none set even a plain size request
    // fails.
    EXPECT_FALSE(gy::bytesToClientText(ctx, &dest, codec(GY_CODEC_Utf8), nullptr, &out));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    gy::freeByteBuffer(ctx, &dest);
}

TEST_F(CharsetTest, EncodingCountsTheWholeTextAndWritesOnlyWhatFits) {
    // "abc" from UTF-8 into UTF-16 with room for 4 bytes: FF FE 61 00 fit, 62 00 63 00 do not.
    gyHandle utf16 = charset("UTF-16");
    const char* abc = "abc";
    uint8_t storage[12];
    // EE appears in no expected output, so a byte written past the given capacity would show in
    // the comparison.
    std::memset(storage, 0xEE, sizeof storage);
    GyClientText in{abc, 3};
    GyClientText out{storage, 4};
    ASSERT_TRUE(methods->transcode(ctx, object(charset("UTF-8")), &in, object(utf16), &out));
    // The length comes back as the full size needed, a 2-byte mark plus 3 * 2 bytes, although only
    // the first 4 were written. A client sees that its buffer was too small because 8 is more than
    // 4.
    EXPECT_EQ(out.length, 8);
    EXPECT_EQ(Bytes(storage, storage + 12),
              (Bytes{0xFF, 0xFE, 'a', 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // The same through a String, and then the whole text once the buffer is large enough.
    GyString* s = gy::newStringFromClientText(ctx, nullptr, &in);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->codec, codec(GY_CODEC_Utf8));
    out = {storage, 4};
    ASSERT_TRUE(gy::stringToClientText(ctx, s, value(utf16), &out));
    EXPECT_EQ(out.length, 8);
    // The record is filled in again because the call before replaced the capacity with the size
    // needed.
    out = {storage, 8};
    ASSERT_TRUE(gy::stringToClientText(ctx, s, value(utf16), &out));
    EXPECT_EQ(Bytes(storage, storage + 9), (Bytes{0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0, 0xEE}));
    gy::deleteString(ctx, s);

    // A String made from client text is in the Charset's own character set.
    const uint8_t wide[] = {0xFF, 0xFE, 'A', 0, 0xE9, 0};
    GyClientText wideText{wide, 6};
    s = gy::newStringFromClientText(ctx, value(utf16), &wideText);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->codec, codec(GY_CODEC_Utf16));
    // The client's bytes are kept as they came, mark included; nothing is converted when the
    // String is made.
    EXPECT_EQ(bytesOf(s->bytes), Bytes(wide, wide + 6));
    // Characters the client's set cannot hold become its replacement.
    gyHandle ascii = charset("US-ASCII");
    // E9 has no place in US-ASCII, so on output it turns into the target's replacement. Setting
    // "?" makes that visible as "A?" and distinct from the default replacement.
    ASSERT_TRUE(methods->setReplacementCharacter(ctx, object(ascii), '?'));
    out = {storage, 12};
    ASSERT_TRUE(gy::stringToClientText(ctx, s, value(ascii), &out));
    EXPECT_EQ(Bytes(storage, storage + out.length), bytesOf("A?"));
    gy::deleteString(ctx, s);
}

TEST_F(CharsetTest, TranscodingReadsWithTheSourceReplacementAndEndsAtAZero) {
    gyHandle ascii = charset("US-ASCII"), latin = charset("ISO-8859-1");
    // ISO-8859-1 can hold E9, so "a*z" can only come from reading byte E9 as US-ASCII with the
    // source's own replacement. transcode takes no flags; the replacement applies without being
    // asked for.
    ASSERT_TRUE(methods->setReplacementCharacter(ctx, object(ascii), '*'));
    char out[16];
    GyClientText in{"a\xE9z", 3};
    GyClientText dest{out, sizeof out};
    ASSERT_TRUE(methods->transcode(ctx, object(ascii), &in, object(latin), &dest));
    EXPECT_EQ(std::string(out, dest.length), "a*z");
    in = {"ab\0cd", -1};
    dest = {out, sizeof out};
    ASSERT_TRUE(methods->transcode(ctx, object(latin), &in, object(latin), &dest));
    EXPECT_EQ(std::string(out, dest.length), "ab");
    // Malformed UTF-8 fails whatever the replacement.
    in = {"a\xC3(", 3};
    // Capacity is restored before each call, since a successful transcode overwrites it with the
    // output length. After a failure the checks below expect it unchanged.
    dest = {out, sizeof out};
    EXPECT_FALSE(methods->transcode(ctx, object(charset("UTF-8")), &in, object(latin), &dest));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    EXPECT_EQ(dest.length, int32_t(sizeof out));
    for (const char* cut : {"a\xFF", "a\xC3", "a\xE2\x82"}) { // the same at the very end
        in = {cut, int32_t(std::strlen(cut))};
        dest = {out, sizeof out};
        EXPECT_FALSE(methods->transcode(ctx, object(charset("UTF-8")), &in, object(latin), &dest)) << cut;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData) << cut;
        EXPECT_EQ(dest.length, int32_t(sizeof out));
    }
    in = {"a", -3};
    EXPECT_FALSE(methods->transcode(ctx, object(latin), &in, object(latin), &dest));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
}

TEST_F(CharsetTest, TheDefaultIsHeldByTheEngineAndCanBeReplaced) {
    GyCharset* first = methods->defaultCharset(ctx, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->codec, codec(GY_CODEC_Utf8));
    // One strong reference for the engine, one for this caller.
    EXPECT_EQ(gy::referenceWordOf(ctx, first) >> 16, 2u);
    // defaultCharset hands its caller a reference, so each non-null result in this test is matched
    // by a releaseCharset.
    gy::releaseCharset(ctx, first);

    gyHandle h = nullptr;
    // Reading the property gives the client a handle of its own, which it must release; the object
    // behind it is the same one the engine holds.
    ASSERT_TRUE(gyGetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, &h, sizeof h));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(object(h), first);
    EXPECT_TRUE(gyReleaseObject(engine, h));

    // A Charset of the client's becomes the default; the old one goes with its last reference.
    gyHandle utf16 = charset("UTF-16");
    ASSERT_TRUE(
        gySetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, &utf16, sizeof utf16));
    GyCharset* now = methods->defaultCharset(ctx, true);
    EXPECT_EQ(now, object(utf16));
    gy::releaseCharset(ctx, now);
    char out[8];
    GyClientText dest{out, sizeof out};
    GyByteBuffer source = gy::byteBufferView("A", 1);
    ASSERT_TRUE(gy::bytesToClientText(ctx, &source, codec(GY_CODEC_Utf8), nullptr, &dest));
    EXPECT_EQ(dest.length, 4); // FF FE 41 00

    // Released by the client, the default lives on in the engine.
    ASSERT_TRUE(gyReleaseObject(engine, utf16));
    // The handle was just released by hand, so it has to leave the list or TearDown would release
    // it again.
    handles.erase(std::find(handles.begin(), handles.end(), utf16));
    now = methods->defaultCharset(ctx, true);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->codec, codec(GY_CODEC_Utf16));
    gy::releaseCharset(ctx, now);

    // A null value makes a new UTF-8 default; 0 leaves none.
    ASSERT_TRUE(gySetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, nullptr, 0));
    now = methods->defaultCharset(ctx, true);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->codec, codec(GY_CODEC_Utf8));
    gy::releaseCharset(ctx, now);
    gyHandle none = nullptr;
    ASSERT_TRUE(
        gySetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, &none, sizeof none));
    // Set to a non-null value first, so that reading back null proves the getter wrote it.
    h = reinterpret_cast<gyHandle>(uintptr_t(1));
    ASSERT_TRUE(gyGetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, &h, sizeof h));
    EXPECT_EQ(h, nullptr);
}

// Runs op with the N-th allocation failing for every N until it succeeds: each failure reports
// OutOfMemory, and once `cleanup` has freed what the caller owns, nothing is left allocated.
template <typename Op, typename Cleanup>
void sweep(GyRuntimeContext* ctx, const char* what, Op op, Cleanup cleanup) {
    gy::MemoryCounters base = gy::memoryCounters(ctx);
    for (long n = 1;; ++n) {
        // Ends a sweep whose op never succeeds; the ops here are expected to need fewer than 1000
        // allocations.
        ASSERT_LT(n, 1000) << what;
        gy::clearError(ctx);
        TestAllocator::failAt(n);
        bool ok = op();
        long made = TestAllocator::allocationsSinceArm();
        // Disarmed before cleanup and the checks, so that the planned failure can strike nothing
        // but op itself.
        TestAllocator::failAt(0);
        if (!ok) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << what << " at " << n;
        }
        cleanup();
        // These are the engine's own counters, compared with the values from before the first
        // round, so a leak in any round is reported with its n.
        gy::MemoryCounters now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base.liveBlocks) << what << " at " << n;
        EXPECT_EQ(now.bytesInUse, base.bytesInUse) << what << " at " << n;
        if (ok) {
            // An op that needs 5 allocations fails for n = 1 to 5 and succeeds at n = 6 with made
            // = 5. A success with made at 6 or more would mean that a failed allocation was
            // swallowed.
            EXPECT_LT(made, n) << what << " succeeded through a failed allocation";
            return;
        }
    }
}

TEST_F(CharsetTest, AllocationFailuresLeaveNothingBehind) {
    // Long enough to grow the destination several times, with combining marks for NFC.
    std::string text;
    // One repetition is 10 bytes of UTF-8 but 8 code points: e, the combining acute, a space, c,
    // a, f, é and a space. 200 of them make 2000 bytes.
    for (int i = 0; i < 200; ++i) text += "e\xCC\x81 caf\xC3\xA9 ";
    GyClientText in{text.data(), int32_t(text.size())};
    GyByteBuffer dest{};
    for (uint32_t flags : {0u, 4u}) {
        sweep(
            ctx, flags ? "clientTextToBytes NFC" : "clientTextToBytes",
            [&] {
                return gy::clientTextToBytes(ctx, nullptr, &in, &dest, codec(GY_CODEC_Utf16),
                                             flags);
            },
            [&] { gy::freeByteBuffer(ctx, &dest); });
    }
    GyString* s = nullptr;
    sweep(
        ctx, "newStringFromClientText",
        [&] { return (s = gy::newStringFromClientText(ctx, nullptr, &in)) != nullptr; },
        [&] {
            if (s) gy::deleteString(ctx, s);
            s = nullptr;
        });
    // Four bytes of UTF-32 for every byte of UTF-8 is more than enough: 8000 bytes of room for the
    // 6404 needed.
    std::vector<uint8_t> out(text.size() * 4);
    GyClientText dst{out.data(), int32_t(out.size())};
    // Both Charsets are created before the sweep starts, so they are part of its baseline and do
    // not look like leaks.
    GyCharset* utf8 = object(charset("UTF-8"));
    GyCharset* utf32 = object(charset("UTF-32"));
    sweep(
        ctx, "transcode", [&] { return methods->transcode(ctx, utf8, &in, utf32, &dst); }, [] {});
    const GyCharsetApi* api =
        static_cast<const GyCharsetApi*>(gyGetInterface(engine, GY_INTERFACEID_CharsetApi));
    // The sweep before this left the output length in the record; the capacity has to be put back.
    dst = {out.data(), int32_t(out.size())};
    sweep(
        ctx, "charsetApiTranscode",
        [&] { return api->transcode(engine, 0, &in, handles.back(), &dst); }, [] {});
    // 4 + 4 * 8 * 200 = 6404 bytes.
    EXPECT_EQ(dst.length, 4 + 4 * 8 * 200); // a mark, then 8 code points per repetition
}

// Conversions through the default run while another thread replaces it: each conversion holds
// the Charset it started with, so none is freed under it.
TEST_F(CharsetTest, ReplacingTheDefaultUnderRunningConversionsIsSafe) {
    const GyCharsetApi* api =
        static_cast<const GyCharsetApi*>(gyGetInterface(engine, GY_INTERFACEID_CharsetApi));
    ASSERT_NE(api, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            char out[64];
            // -1 lets the text end at its terminating zero. It has 28 ASCII characters, and every
            // default set during this test is UTF-8, so the output is 28 bytes no matter which
            // default a conversion picked up.
            GyClientText in{"conversion under replacement", -1};
            while (!stop.load()) {
                GyClientText dest{out, sizeof out};
                // Workers only count; the assertion follows once they have all been joined.
                if (!api->transcode(engine, 0, &in, 0, &dest) || dest.length != 28) failures++;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(gySetTypeProperty(engine, 0, GY_ENGINE_PROPERTY_DefaultCharset, nullptr, 0));
    // Must come before the joins, since the workers loop until they see it.
    stop = true;
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
