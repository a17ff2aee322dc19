// The character-set codecs: byte buffers, the registry, decoding safety, byte-order marks, the
// stream forms, and a cross-check of every codec against glibc iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "glyphora/gy_streams.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/charset/codec.h"
#include "runtime/charset/transcoding.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Text = std::vector<int32_t>;

// Signed, like the elements of Text, so that it compares directly with what next and prev return.
// The same signed element type lets -1 (a byte with no character) and -2 (readStream's failure
// mark) sit in a text beside real code points.
constexpr int32_t kFFFD = 0xFFFD;

// Looks up without a context and does not check the result. Ids must lie in 1 to 12; for others
// the registry answers null, and the caller would dereference it.
const GyCharsetCodec* codec(uint32_t id) { return gy::codecById(nullptr, id); }

// ---- Test streams ----

// Streams over test vectors; the output one can be given a limit after which writes fail.
struct TestInput {
    // Must stay the first member: stream() hands out the address of the whole struct as a
    // GyInputStream, and a call through that pointer finds its function table at the very start.
    const GyInputStreamVtable* table;
    Bytes data;
    // Stays at or below data.size(). testRead relies on that when it subtracts the two unsigned
    // values; a larger position would wrap to a huge count of remaining bytes.
    size_t position = 0;
    GyInputStream* stream() { return reinterpret_cast<GyInputStream*>(this); }
};
struct TestOutput {
    const GyOutputStreamVtable* table;
    Bytes data;
    // Counts the bytes of the whole stream, not of one write. The default SIZE_MAX can't be
    // exceeded, so it means no limit.
    size_t limit = SIZE_MAX;
    GyOutputStream* stream() { return reinterpret_cast<GyOutputStream*>(this); }
};

// Hands over the whole request or nothing. With 3 bytes of data and position 2, a request for 2
// bytes finds one left, fails with EndOfData and leaves position at 2, so the last byte can still
// be read by a smaller request.
bool testRead(GyRuntimeContext* ctx, GyInputStream* s, void* buffer, uint32_t itemSize,
              uint32_t count) {
    auto* in = reinterpret_cast<TestInput*>(s);
    // Widened before the multiplication, so that two large 32-bit factors don't wrap to a small
    // byte count.
    size_t n = size_t(itemSize) * count;
    // A non-fatal check, because gtest's fatal assertions return without a value and can't be used
    // in a function that returns bool.
    EXPECT_EQ(itemSize, 1u) << "codecs read one-byte items";
    if (in->data.size() - in->position < n) {
        gy::setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    std::memcpy(buffer, in->data.data() + in->position, n);
    in->position += n;
    return true;
}
// A write that would pass the limit appends nothing, so data holds complete writes only. With
// limit 1, two bytes offered at once are refused together, and two offered singly fail at the
// second.
bool testWrite(GyRuntimeContext* ctx, GyOutputStream* s, const void* buffer, uint32_t itemSize,
               uint32_t count) {
    auto* out = reinterpret_cast<TestOutput*>(s);
    size_t n = size_t(itemSize) * count;
    EXPECT_EQ(itemSize, 1u) << "codecs write one-byte items";
    if (out->data.size() + n > out->limit) {
        gy::setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    auto* p = static_cast<const uint8_t*>(buffer);
    out->data.insert(out->data.end(), p, p + n);
    return true;
}
// The codecs call only read and write.
GyInputStreamVtable inputTable() {
    // Value-initialised, so the slots that aren't set here are null, and a codec that went through
    // one of them would crash the test instead of passing unnoticed.
    GyInputStreamVtable t{};
    t.read = testRead;
    return t;
}
GyOutputStreamVtable outputTable() {
    GyOutputStreamVtable t{};
    t.write = testWrite;
    return t;
}
// At namespace scope because the streams keep a pointer to the table, not a copy; it has to
// outlive every TestInput made by the tests.
const GyInputStreamVtable kInSlots = inputTable();
const GyOutputStreamVtable kOutSlots = outputTable();

// ---- iconv, the outside peer ----

// Our names for glibc's (glibc's UTF-16 and UTF-32 write a little-endian mark, as ours do).
const char* iconvName(uint32_t id) {
    // Indexed by id - 1, so the order has to follow the codec ids 1 to 12. Ids 5 and 6 share one
    // name, since UTF-8Y differs from UTF-8 just by the mark it writes on streams; tests that need
    // that mark put it in themselves.
    static const char* const names[] = {"US-ASCII", "ISO-8859-1", "ISO-8859-15", "CP1252",
                                        "UTF-8",    "UTF-8",      "UTF-16",      "UTF-16BE",
                                        "UTF-16LE", "UTF-32",     "UTF-32BE",    "UTF-32LE"};
    return names[id - 1];
}

// Whole-input conversion; nullopt when iconv refuses any of it.
std::optional<Bytes> iconvConvert(const char* from, const char* to, const Bytes& in) {
    // iconv_open takes the target first, the reverse of this function's parameter order. Swapped
    // arguments would still open a descriptor, just for the opposite direction.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1) << from << " -> " << to;
    // The widest growth is one input byte to a four-byte UTF-32 unit, and the 16 spare bytes hold
    // a leading mark. For "A" to UTF-32 that makes 20 bytes of room for 8 of output, so a refusal
    // can't come from lack of space.
    Bytes out(in.size() * 4 + 16);
    char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    size_t srcLeft = in.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // A call without input makes iconv write out whatever state it still holds. It runs after a
    // success only, so that it can't overwrite the -1 of a refused conversion.
    if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    iconv_close(cd);
    // Any other result counts inexact conversions and is accepted. An input that ends inside a
    // character also gives -1, so truncated bytes count as refused.
    if (r == size_t(-1)) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// Writes the low byte first: U+20AC becomes AC 20 00 00. Values that are no characters pass
// through unchecked, -1 as FF FF FF FF, which lets the tests build malformed UTF-32 with it.
Bytes utf32le(const Text& text) {
    Bytes b;
    for (int32_t cp : text)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(cp) >> (8 * i)));
    return b;
}
// The inverse of utf32le; one to three bytes left over at the end are ignored. The top byte is
// made unsigned before its shift because 0x80 or more shifted by 24 doesn't fit a signed int.
Text fromUtf32le(const Bytes& b) {
    Text t;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        t.push_back(int32_t(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24));
    return t;
}

// What iconv makes of text in codec `id`, one code point at a time (so that a character the
// charset lacks becomes our replacement byte and the rest still compares); the UTF-16 and
// UTF-32 buffer forms carry our little-endian mark.
Bytes iconvEncode(uint32_t id, const Text& text) {
    Bytes expected;
    const char* name = iconvName(id);
    // The marked form of the name would write a mark at each conversion, and here each code point
    // is a conversion of its own. The fixed little-endian name writes none, so the one mark is put
    // in front by hand.
    if (id == GY_CODEC_Utf16) name = "UTF-16LE", expected = {0xFF, 0xFE};
    if (id == GY_CODEC_Utf32) name = "UTF-32LE", expected = {0xFF, 0xFE, 0, 0};
    for (int32_t cp : text) {
        // Values that are no characters at all, such as -1 or 0xD800, are refused on the UTF-32LE
        // side and take the same path as a character the charset lacks: one replacement byte.
        auto one = iconvConvert("UTF-32LE", name, utf32le({cp}));
        if (one)
            expected.insert(expected.end(), one->begin(), one->end());
        else
            expected.push_back(GY_DEFAULT_REPLACEMENT); // only single-byte charsets lack any
    }
    return expected;
}

// Decodes with iconv; where it refuses input, `replacement` stands for `skip` bytes.
Text iconvDecodeReplacing(const char* name, const Bytes& in, size_t skip, int32_t replacement) {
    // Runs iconv until it stops, notes the replacement, steps over the refused bytes and goes on.
    // US-ASCII 41 E9 42 with skip 1: the first call converts 41 and stops at offset 1, the
    // replacement is added, and the second call starts at offset 2 with 42. skip must be at least
    // 1, or a refused byte would be tried forever.
    iconv_t cd = iconv_open("UTF-32LE", name);
    Text text;
    size_t pos = 0;
    while (pos < in.size()) {
        Bytes out(in.size() * 4 + 16);
        char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())) + pos;
        size_t srcLeft = in.size() - pos;
        char* dst = reinterpret_cast<char*>(out.data());
        size_t dstLeft = out.size();
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.resize(out.size() - dstLeft);
        Text part = fromUtf32le(out);
        text.insert(text.end(), part.begin(), part.end());
        // iconv lowers srcLeft by what it consumed, so this is the offset from the start of the
        // input, whichever offset this round began at.
        pos = in.size() - srcLeft;
        if (r == size_t(-1)) {
            text.push_back(replacement);
            pos += skip;
        }
    }
    iconv_close(cd);
    return text;
}

// ---- Our side ----

Bytes encode(GyRuntimeContext* ctx, const GyCharsetCodec* c, const Text& text) {
    // Builds the whole text with one replace into an empty buffer. init has to come first, as it
    // fills in the otherwise uninitialised cursor, including the default replacement the expected
    // bytes count on.
    GyByteBuffer b{};
    GyCodecCursor cur;
    c->init(ctx, &b, &cur);
    // One cursor given as both start and end marks an empty range, which makes replace an
    // insertion. Afterwards that cursor stands behind the inserted text, here at the end of the
    // buffer.
    EXPECT_TRUE(c->replace(ctx, &b, &cur, &cur, text.data(), uint32_t(text.size())));
    EXPECT_EQ(cur.position, b.length);
    Bytes out(b.data, b.data + b.length);
    gy::freeByteBuffer(ctx, &b);
    return out;
}

Text decode(GyRuntimeContext* ctx, const GyCharsetCodec* c, const Bytes& bytes) {
    GyByteBuffer view = gy::byteBufferView(bytes.data(), uint32_t(bytes.size()));
    GyCodecCursor cur;
    // init steps over a leading byte-order mark and takes the byte order from it, so the mark is
    // not part of the returned text.
    c->init(ctx, &view, &cur);
    Text text;
    // A character takes at least one byte, so a working codec never yields more than bytes.size()
    // of them. A next that stopped advancing would run one past that and fail the caller's
    // comparison instead of hanging the test.
    while (cur.position < view.length && text.size() <= bytes.size())
        text.push_back(c->next(ctx, &view, &cur));
    return text;
}

// Decodes backwards from the end down to the init position.
Text decodeBackwards(GyRuntimeContext* ctx, const GyCharsetCodec* c, const Bytes& bytes) {
    GyByteBuffer view = gy::byteBufferView(bytes.data(), uint32_t(bytes.size()));
    GyCodecCursor start;
    c->init(ctx, &view, &start);
    // Copied whole, so that what init settled besides the position also holds for the backward
    // pass; only the position then moves to the end.
    GyCodecCursor cur = start;
    cur.position = view.length;
    Text text;
    // Stops at the init position, not at 0, as a leading mark would otherwise be decoded as a
    // U+FEFF that the forward pass doesn't return. Inserting at the front gives the same reading
    // order as decode, so the two results compare directly.
    while (cur.position > start.position && text.size() <= bytes.size())
        text.insert(text.begin(), c->prev(ctx, &view, &cur));
    return text;
}

Bytes writeStream(GyRuntimeContext* ctx, const GyCharsetCodec* c, const Text& text) {
    TestOutput out{&kOutSlots, {}};
    // One state serves the whole text. It is how a codec knows that a mark has already been
    // written: 'A', 'B' in UTF-8Y gives one mark and two letters.
    GyCodecStreamState st{0, GY_DEFAULT_REPLACEMENT};
    for (int32_t cp : text) EXPECT_TRUE(c->writeChar(ctx, out.stream(), &st, cp));
    return out.data;
}

// Reads to the end; a failure other than EndOfData is recorded in the text as -2.
Text readStream(GyRuntimeContext* ctx, const GyCharsetCodec* c, const Bytes& bytes) {
    TestInput in{&kInSlots, bytes};
    GyCodecStreamState st{0, GY_DEFAULT_REPLACEMENT};
    Text text;
    // A call that doesn't end the loop takes at least one byte, so size + 1 rounds are enough: two
    // letters need two reads and a third that meets the end. The bound also stops a reader that
    // reports failures without advancing.
    for (size_t guard = 0; guard <= bytes.size(); ++guard) {
        int32_t cp;
        // Cleared before each read so that the code examined after a failure belongs to that very
        // call.
        gy::clearError(ctx);
        if (c->readChar(ctx, in.stream(), &st, &cp)) {
            text.push_back(cp);
            continue;
        }
        if (gy::getError(ctx) == GY_ERROR_EndOfData) break;
        text.push_back(-2);
    }
    gy::clearError(ctx);
    return text;
}

class CodecTest : public gytest::ContextTest {};

// ---- Registry ----

TEST_F(CodecTest, RegistryFindsCodecsByIdAndExactName) {
    const char* names[] = {"US-ASCII", "ISO-8859-1", "ISO-8859-15", "windows-1252",
                           "UTF-8",    "UTF-8Y",     "UTF-16",      "UTF-16BE",
                           "UTF-16LE", "UTF-32",     "UTF-32BE",    "UTF-32LE"};
    GyType* type = gy::getType(ctx, GY_TYPE_CharsetRegistry);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_CharsetRegistry), 0x01000001u);
    // The tests go through the table of the registry type here, not through gy::codecById as the
    // helper above does, so the entries of the table are checked as well.
    auto* api = static_cast<const GyCharsetRegistryApi*>(gy::handleTable(type));
    for (uint32_t id = 1; id <= 12; ++id) {
        const GyCharsetCodec* c = api->codecById(ctx, id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->id, id);
        EXPECT_STREQ(c->name, names[id - 1]);
        // Compares pointers: both lookups must give the one codec object, not two equal ones.
        EXPECT_EQ(api->codecByName(ctx, names[id - 1]), c);
    }
    // Cleared so that the last check of this test covers just the lookups below. Asking for an
    // unknown id, an unknown name or a null name answers null without raising an error.
    gy::clearError(ctx);
    // 0 and 13 are the neighbours of the valid range. The names that follow differ by case, by a
    // trailing space, or by being a prefix or an extension of a real one, so a loose comparison
    // would find a codec.
    for (uint32_t id : {0u, 13u, 0xFFFFFFFFu}) EXPECT_EQ(api->codecById(ctx, id), nullptr);
    for (const char* name : {"utf-8", "", "UTF-8 ", "UTF", "UTF-16X", "Windows-1252"})
        EXPECT_EQ(api->codecByName(ctx, name), nullptr) << name;
    EXPECT_EQ(api->codecByName(ctx, nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
}

// ---- ByteBuffer ----

TEST_F(CodecTest, BufferGrowthRule) {
    // The second argument is slack added to the wanted size. The numbers fit the larger of wanted
    // plus slack and one and a half times the old capacity: 9 + 1 gives 10; 20 + 1 gives 21, as 15
    // would be too small; and from 100, a request for 101 + 1 gives 150.
    GyByteBuffer b{};
    ASSERT_TRUE(gy::reserveBytes(ctx, 1, &b, 9));
    EXPECT_EQ(b.capacity, 10u);
    ASSERT_TRUE(gy::reserveBytes(ctx, 1, &b, 20));
    EXPECT_EQ(b.capacity, 21u);
    ASSERT_TRUE(gy::reserveBytes(ctx, 1, &b, 20)); // enough already
    EXPECT_EQ(b.capacity, 21u);
    gy::freeByteBuffer(ctx, &b);
    ASSERT_TRUE(gy::reserveBytes(ctx, 0, &b, 100));
    ASSERT_TRUE(gy::reserveBytes(ctx, 1, &b, 101));
    EXPECT_EQ(b.capacity, 150u);
    // Sizes that do not fit the 32-bit fields fail before anything is allocated.
    gy::clearError(ctx);
    // 4 + 0xFFFFFFFF is 0x100000003. Cut to 32 bits that would be 3, which the present capacity
    // covers, so the sum has to be checked in 64 bits.
    EXPECT_FALSE(gy::reserveBytes(ctx, 4, &b, 0xFFFFFFFFull));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(b.capacity, 150u);
    // Set by hand, without bytes behind it, to bring the next sum over the edge: 100 + 0xFFFFFFF0
    // cut to 32 bits is 84, which would seem to fit in the 150 bytes at hand.
    b.length = 100;
    EXPECT_FALSE(gy::appendBytes(ctx, &b, nullptr, 0xFFFFFFF0u));
    EXPECT_EQ(b.length, 100u);
    gy::freeByteBuffer(ctx, &b);
    EXPECT_EQ(b.data, nullptr);
}

TEST_F(CodecTest, AppendBytesCopiesZerosAndItsOwnBytes) {
    GyByteBuffer b{};
    ASSERT_TRUE(gy::appendBytes(ctx, &b, "abc", 3));
    ASSERT_TRUE(gy::appendBytes(ctx, &b, nullptr, 2));
    // Growing may move the block, after which the pointer passed in would refer to released
    // memory, so the append has to cope with a source inside its own buffer. Five bytes become
    // ten, and the 4 bytes of slack must remain free behind them.
    ASSERT_TRUE(gy::appendBytesEx(ctx, 4, &b, b.data, 5)); // its own bytes, across a growth
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), b.length),
              std::string("abc\0\0abc\0\0", 10));
    EXPECT_GE(b.capacity, b.length + 4);
    gy::freeByteBuffer(ctx, &b);
}

TEST_F(CodecTest, ReadOnlyViewsAreNeverWrittenGrownTerminatedOrFreed) {
    // The views cover three of the four bytes. The 'd' lies where a terminator would go, so the
    // comparison over all four also catches a write just past the view.
    const uint8_t bytes[4] = {'a', 'b', 'c', 'd'};
    for (bool byHand : {false, true}) {
        // A view is told by its capacity value, so one filled in by hand has to behave exactly
        // like one from byteBufferView.
        GyByteBuffer view = byHand ? GyByteBuffer{const_cast<uint8_t*>(bytes), 3,
                                                  GY_BYTEBUFFER_VIEW_CAPACITY, 0}
                                   : gy::byteBufferView(bytes, 3);
        for (uint32_t id = 1; id <= 12; ++id) {
            const GyCharsetCodec* c = codec(id);
            GyCodecCursor cur;
            c->init(ctx, &view, &cur);
            // For the two- and four-byte codecs this is inside a unit. The refusal is expected for
            // them too, with the same error code.
            cur.position = 1;
            int32_t x = 'x';
            gy::clearError(ctx);
            EXPECT_FALSE(c->replace(ctx, &view, &cur, &cur, &x, 1)) << id;
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_ObjectReadOnly);
            gy::clearError(ctx);
            EXPECT_EQ(c->terminate(ctx, &view), nullptr);
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_ObjectReadOnly);
        }
        EXPECT_FALSE(gy::appendBytes(ctx, &view, "x", 1));
        EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
        EXPECT_EQ(view.length, 3u);
        gy::freeByteBuffer(ctx, &view); // must not hand foreign bytes to the allocator
        EXPECT_EQ(view.data, nullptr);
    }
}

TEST_F(CodecTest, FixedBuffersAreWrittenInPlaceAndNeverGrown) {
    uint8_t memory[8];
    GyByteBuffer b = gy::byteBufferFixed(memory, sizeof memory);
    GyCodecCursor cur;
    const GyCharsetCodec* utf8 = codec(GY_CODEC_Utf8);
    utf8->init(ctx, &b, &cur);
    // Three one-byte letters and the three bytes of U+20AC make 6 of the 8 bytes, and the cursor
    // is left behind them for the second, refused insertion.
    Text abc = {'a', 'b', 'c', 0x20AC};
    ASSERT_TRUE(utf8->replace(ctx, &b, &cur, &cur, abc.data(), 4));
    EXPECT_EQ(b.data, memory);
    EXPECT_EQ(b.length, 6u);
    gy::clearError(ctx);
    EXPECT_FALSE(utf8->replace(ctx, &b, &cur, &cur, abc.data(), 2)); // 8 + slack > 8
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_EQ(b.length, 6u);
    // The terminator fits at memory[6] and, with the text, stays in the caller's array. The byte
    // kept spare by replace is what ensures there is room for it.
    EXPECT_EQ(utf8->terminate(ctx, &b), memory);
    EXPECT_EQ(memory[6], 0);
    // The bytes are a local array, so freeing has to let go of them without passing them to the
    // allocator.
    gy::freeByteBuffer(ctx, &b);
}

TEST_F(CodecTest, TerminateWritesOneZeroUnitAfterTheText) {
    for (uint32_t id = 1; id <= 12; ++id) {
        const GyCharsetCodec* c = codec(id);
        uint32_t unit = c->unitSize(ctx);
        EXPECT_EQ(unit, id <= 6 ? 1u : id <= 9 ? 2u : 4u);
        GyByteBuffer b{};
        // For a buffer with no bytes terminate returns a pointer to zeros that lie elsewhere:
        // b.data stays null, so asking for the terminated form of an empty text allocates nothing
        // in the buffer.
        const uint8_t* empty = static_cast<const uint8_t*>(c->terminate(ctx, &b));
        ASSERT_NE(empty, nullptr);
        for (uint32_t i = 0; i < unit; ++i) EXPECT_EQ(empty[i], 0);
        EXPECT_EQ(b.data, nullptr) << "an empty text writes nothing";
        GyCodecCursor cur;
        c->init(ctx, &b, &cur);
        int32_t a = 'A';
        ASSERT_TRUE(c->replace(ctx, &b, &cur, &cur, &a, 1));
        EXPECT_GE(b.capacity, b.length + unit);
        // Fills the spare room with non-zero bytes, so the zeros found afterwards must come from
        // terminate and weren't there by chance.
        std::memset(b.data + b.length, 0x55, b.capacity - b.length);
        const uint8_t* text = static_cast<const uint8_t*>(c->terminate(ctx, &b));
        EXPECT_EQ(text, b.data);
        for (uint32_t i = 0; i < unit; ++i) EXPECT_EQ(text[b.length + i], 0) << id;
        gy::freeByteBuffer(ctx, &b);
    }
}

// ---- Single-byte codecs ----

TEST_F(CodecTest, SingleByteDecodingMatchesIconvForEveryByte) {
    for (uint32_t id = 1; id <= 4; ++id) {
        Bytes all(256);
        for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
        Text ours = decode(ctx, codec(id), all);
        // US-ASCII answers the replacement, windows-1252 -1, where iconv refuses the byte.
        Text peer = iconvDecodeReplacing(iconvName(id), all, 1, id == 1 ? 0x1A : -1);
        EXPECT_EQ(ours, peer) << codec(id)->name;
        // Here a byte is a character, so stepping back over all 256 must give the same table,
        // including the bytes that have no character.
        EXPECT_EQ(decodeBackwards(ctx, codec(id), all), ours);
    }
    // 0x80 is the euro sign; the other five are the byte values windows-1252 leaves unassigned,
    // and each is read as -1, not as the replacement.
    EXPECT_EQ(decode(ctx, codec(GY_CODEC_Windows1252), {0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D}),
              (Text{0x20AC, -1, -1, -1, -1, -1}));
    EXPECT_EQ(decode(ctx, codec(GY_CODEC_Iso8859_15), {0xA4, 0xBC}), (Text{0x20AC, 0x0152}));
}

TEST_F(CodecTest, SingleByteEncodingMatchesIconvAndUsesTheReplacementsLowByte) {
    Text text;
    // Reaches past U+2122, the highest character of windows-1252, so the range holds what the four
    // charsets can encode and much that they can't.
    for (int32_t cp = 0; cp < 0x2200; ++cp) text.push_back(cp);
    for (int32_t cp : {0x10000, 0x1F600, 0x10FFFF, -1, 0xD800}) text.push_back(cp);
    for (uint32_t id = 1; id <= 4; ++id) {
        Bytes ours = encode(ctx, codec(id), text);
        Bytes peer = iconvEncode(id, text);
        // Each code point gives exactly one byte, replaced or not. Equal sizes therefore make the
        // index i good for both the byte and its code point in the message below.
        ASSERT_EQ(ours.size(), peer.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], peer[i]) << codec(id)->name << " U+" << std::hex << text[i];
    }
    // The replacement's low byte, from the end cursor.
    GyByteBuffer b{};
    GyCodecCursor cur;
    const GyCharsetCodec* latin9 = codec(GY_CODEC_Iso8859_15);
    latin9->init(ctx, &b, &cur);
    // Set after init, which writes the default into the cursor. Just the low byte of 0x13F reaches
    // the buffer: 0x3F, the question mark.
    cur.replacement = 0x13F;
    // ISO-8859-15 puts U+20AC at A4 and U+0153 at BD, where Latin-1 has U+00A4 and U+00BD. Those
    // two have no place left and become 3F, which gives 3F A4 3F BD.
    Text t = {0xA4, 0x20AC, 0xBD, 0x153};
    ASSERT_TRUE(latin9->replace(ctx, &b, &cur, &cur, t.data(), 4));
    EXPECT_EQ(Bytes(b.data, b.data + b.length), (Bytes{0x3F, 0xA4, 0x3F, 0xBD}));
    gy::freeByteBuffer(ctx, &b);
    // US-ASCII answers the cursor's replacement for bytes it cannot decode.
    GyByteBuffer v = gy::byteBufferView("\xE9", 1);
    const GyCharsetCodec* ascii = codec(GY_CODEC_UsAscii);
    ascii->init(ctx, &v, &cur);
    cur.replacement = '?';
    EXPECT_EQ(ascii->next(ctx, &v, &cur), '?');
}

// ---- UTF-8 decoding safety ----

struct Malformed {
    Bytes bytes;
    // What stepping forward must return. The backward pass is held to a looser rule: any real
    // character it returns has to occur here too.
    Text forward;
};

TEST_F(CodecTest, MalformedUtf8DecodesToTheReplacementCharacter) {
    // In these cases a lead byte takes along the continuation bytes that follow, up to the number
    // it announces, and the group gives one U+FFFD. F0 announces three; in F0 9F 98 41 it finds
    // two, so the group ends before 41, which is then read as itself. A continuation byte with no
    // lead before it counts alone.
    const Malformed cases[] = {
        {{0xC3, 0x28}, {kFFFD, 0x28}},
        {{0xE2, 0x82}, {kFFFD}},
        {{0x41, 0x80}, {0x41, kFFFD}},
        {{0x80, 0xBF, 0x41}, {kFFFD, kFFFD, 0x41}},
        // Overlong forms never alias the character they spell.
        {{0xC0, 0x80}, {kFFFD}},
        {{0xC0, 0xAF}, {kFFFD}},
        {{0xC1, 0xBF}, {kFFFD}},
        {{0xE0, 0x80, 0xAF}, {kFFFD}},
        {{0xE0, 0x9F, 0xBF}, {kFFFD}},
        {{0xF0, 0x80, 0x80, 0xAF}, {kFFFD}},
        {{0xF0, 0x8F, 0xBF, 0xBF}, {kFFFD}},
        {{0xF8, 0x80, 0x80, 0x80, 0xAF}, {kFFFD}},
        {{0xFC, 0x80, 0x80, 0x80, 0x80, 0xAF}, {kFFFD}},
        // Five- and six-byte forms only spell values above U+10FFFF.
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {kFFFD}},
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {kFFFD}},
        {{0xF4, 0x90, 0x80, 0x80}, {kFFFD}},
        {{0xF7, 0xBF, 0xBF, 0xBF}, {kFFFD}},
        // Encoded surrogates.
        {{0xED, 0xA0, 0x80}, {kFFFD}},
        {{0xED, 0xBF, 0xBF}, {kFFFD}},
        {{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, {kFFFD, kFFFD}},
        // Truncated sequences.
        {{0xC2}, {kFFFD}},
        {{0xF0, 0x9F, 0x98}, {kFFFD}},
        {{0xF0, 0x9F, 0x98, 0x41}, {kFFFD, 0x41}},
        {{0xFE}, {kFFFD}},
        {{0xFF, 0x41}, {kFFFD, 0x41}},
        {{0xE2, 0xC3, 0xA9}, {kFFFD, 0xE9}},
        // Boundaries that are well formed.
        {{0x7F, 0xC2, 0x80, 0xDF, 0xBF}, {0x7F, 0x80, 0x7FF}},
        {{0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}, {0x800, 0xD7FF, 0xE000}},
        {{0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}, {0xFFFE, 0xFFFF}},
        {{0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}, {0x10000, 0x10FFFF}},
    };
    for (uint32_t id : {GY_CODEC_Utf8, GY_CODEC_Utf8Y}) {
        for (const Malformed& m : cases) {
            EXPECT_EQ(decode(ctx, codec(id), m.bytes), m.forward);
            // Backwards, every sequence stays one character and nothing aliases either.
            Text back = decodeBackwards(ctx, codec(id), m.bytes);
            // The count of U+FFFD isn't compared here. What matters is that no character turns up
            // that the forward pass didn't see: C0 AF read backwards must not become '/', whose
            // value 2F is what its payload bits spell.
            for (int32_t cp : back) {
                if (cp != kFFFD) {
                    EXPECT_NE(std::find(m.forward.begin(), m.forward.end(), cp), m.forward.end());
                }
            }
            GyCodecCursor cur{};
            GyByteBuffer view = gy::byteBufferView(m.bytes.data(), uint32_t(m.bytes.size()));
            // Asks for far more characters than there are, so skip returns the number it passed,
            // which has to equal the count that next produced.
            EXPECT_EQ(codec(id)->skip(ctx, &view, &cur, 0xFFFFFFFF), m.forward.size());
            EXPECT_EQ(cur.position, view.length);
        }
    }
}

TEST_F(CodecTest, Utf8CursorPositionsAfterMalformedInput) {
    const GyCharsetCodec* c = codec(GY_CODEC_Utf8);
    // Makes one step from a position chosen by hand and returns the character with the new
    // position. The cursor is built without init, so a step can begin in the middle or at the end
    // of a sequence.
    auto step = [&](const Bytes& bytes, uint32_t from, bool forward) {
        GyByteBuffer v = gy::byteBufferView(bytes.data(), uint32_t(bytes.size()));
        GyCodecCursor cur{from, 0, 0x1A};
        int32_t cp = forward ? c->next(ctx, &v, &cur) : c->prev(ctx, &v, &cur);
        return std::make_pair(cp, cur.position);
    };
    EXPECT_EQ(step({0xC3, 0x28}, 0, true), std::make_pair(kFFFD, 1u)); // on the 0x28
    EXPECT_EQ(step({0xE2, 0x82}, 0, true), std::make_pair(kFFFD, 2u)); // at the end
    EXPECT_EQ(step({0x41, 0x80}, 2, false), std::make_pair(kFFFD, 1u));
    EXPECT_EQ(step({0x41, 0x80}, 1, false), std::make_pair(0x41, 0u));
    EXPECT_EQ(step({0xE2, 0x82}, 2, false), std::make_pair(kFFFD, 0u)); // on the lead
    EXPECT_EQ(step({0xC0, 0xAF}, 2, false), std::make_pair(kFFFD, 0u));
    EXPECT_EQ(step({0x41, 0xC3}, 2, false), std::make_pair(kFFFD, 1u));
    // C3 announces one continuation byte, so its sequence ends before the last A9. Taking all
    // three bytes as one character would swallow a well-formed U+00E9.
    EXPECT_EQ(step({0xC3, 0xA9, 0xA9}, 3, false), std::make_pair(kFFFD, 2u)); // shorter lead
    EXPECT_EQ(step({0xE2, 0x82, 0xAC}, 3, false), std::make_pair(0x20AC, 0u));
    // With no lead byte among seven continuation bytes, the step gives up its search and takes
    // back just the last byte.
    EXPECT_EQ(step({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 7, false),
              std::make_pair(kFFFD, 6u));
}

// The shortest UTF-8 form of a scalar value, written independently of the codec.
Bytes shortestUtf8(int32_t cp) {
    // Expects a value from 0 to 0x10FFFF. U+20AC takes the three-byte branch: E0 | 2 is E2, the
    // middle six bits give 82 and the low six give AC.
    uint32_t v = uint32_t(cp);
    if (v < 0x80) return {uint8_t(v)};
    if (v < 0x800) return {uint8_t(0xC0 | v >> 6), uint8_t(0x80 | (v & 0x3F))};
    if (v < 0x10000)
        return {uint8_t(0xE0 | v >> 12), uint8_t(0x80 | (v >> 6 & 0x3F)), uint8_t(0x80 | (v & 0x3F))};
    return {uint8_t(0xF0 | v >> 18), uint8_t(0x80 | (v >> 12 & 0x3F)), uint8_t(0x80 | (v >> 6 & 0x3F)),
            uint8_t(0x80 | (v & 0x3F))};
}

// Every sequence of up to three bytes (and a sample of four-byte ones): what decodes to a
// character other than U+FFFD is exactly that character's shortest form, and it decodes
// cleanly exactly when glibc accepts the bytes as UTF-8.
TEST_F(CodecTest, Utf8DecodingNeverAliasesAndAgreesWithIconvOnValidity) {
    const GyCharsetCodec* c = codec(GY_CODEC_Utf8);
    // A failed assertion leaves just this lambda, not the test, which is why the loop below asks
    // HasFatalFailure after each second byte.
    auto check = [&](const Bytes& bytes) {
        GyByteBuffer v = gy::byteBufferView(bytes.data(), uint32_t(bytes.size()));
        // Starts at 0 without init, which would step over a leading mark, so EF BB BF is checked
        // as the ordinary spelling of U+FEFF.
        GyCodecCursor cur{0, 0, 0x1A};
        bool clean = true;
        while (cur.position < v.length) {
            uint32_t from = cur.position;
            int32_t cp = c->next(ctx, &v, &cur);
            ASSERT_GT(cur.position, from);
            // EF BF BD is the proper spelling of U+FFFD itself. EF with two continuation bytes is
            // well formed whatever they are, so a three-byte step from EF isn't counted as
            // malformed but goes on to the comparison with the shortest form.
            if (cp == kFFFD && !(bytes[from] == 0xEF && cur.position - from == 3)) {
                clean = false;
                continue;
            }
            Bytes canonical = shortestUtf8(cp);
            ASSERT_EQ(canonical, Bytes(bytes.begin() + from, bytes.begin() + cur.position))
                << std::hex << "U+" << cp;
        }
        ASSERT_EQ(clean, iconvConvert("UTF-8", "UTF-32LE", bytes).has_value())
            << std::hex << int(bytes[0]) << " " << (bytes.size() > 1 ? int(bytes[1]) : -1);
    };
    for (int a = 0x80; a < 0x100; ++a) {
        for (int b = 0; b < 0x100; ++b) {
            check({uint8_t(a), uint8_t(b)});
            // The second byte runs through all 256 values, because the limits that depend on the
            // lead fall on it: E0 needs at least A0, ED at most 9F. For the third a few values do:
            // 41 and C2 break the sequence, the others continue it.
            if (a >= 0xE0)
                for (int z : {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC2})
                    check({uint8_t(a), uint8_t(b), uint8_t(z)});
            if (a >= 0xF0)
                for (int z : {0x80, 0xBF}) check({uint8_t(a), uint8_t(b), 0x80, uint8_t(z)});
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(CodecTest, Utf8EncoderReplacesWhatItMustNotWrite) {
    const GyCharsetCodec* c = codec(GY_CODEC_Utf8);
    // Seven values, seven single replacement bytes. U+FFFE and U+FFFF are among them although the
    // decoder accepts their three-byte forms, so a text holding them isn't written back as it was
    // read.
    EXPECT_EQ(encode(ctx, c, {0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000, -1, 0x7FFFFFFF}),
              Bytes(7, 0x1A));
    // The values on both sides of each change in length: 7F and 80, 7FF and 800, then 10000 as the
    // first with four bytes and 10FFFF as the last.
    EXPECT_EQ(encode(ctx, c, {0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x10FFFF}),
              (Bytes{0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBD, 0xF0,
                     0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}));
}

// ---- UTF-16 and UTF-32 buffers ----

TEST_F(CodecTest, WideBuffersChooseAndHonourTheByteOrder) {
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf16), {0x10000}),
              (Bytes{0xFF, 0xFE, 0x00, 0xD8, 0x00, 0xDC}));
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf16BE), {0x10000}), (Bytes{0xD8, 0x00, 0xDC, 0x00}));
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf16LE), {0x10000}), (Bytes{0x00, 0xD8, 0x00, 0xDC}));
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf32), {0x41}), (Bytes{0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}));
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf32BE), {0x41}), (Bytes{0, 0, 0, 0x41}));
    // A leading mark decides, for every variant.
    for (uint32_t id : {GY_CODEC_Utf16, GY_CODEC_Utf16LE, GY_CODEC_Utf16BE})
        EXPECT_EQ(decode(ctx, codec(id), {0xFE, 0xFF, 0x00, 0x41}), (Text{0x41}));
    for (uint32_t id : {GY_CODEC_Utf32, GY_CODEC_Utf32LE, GY_CODEC_Utf32BE}) {
        EXPECT_EQ(decode(ctx, codec(id), {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}), (Text{0x41}));
        EXPECT_EQ(decode(ctx, codec(id), {0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), (Text{0x41}));
    }
    // Without a mark: little-endian in buffers, except for the BE variants.
    EXPECT_EQ(decode(ctx, codec(GY_CODEC_Utf16), {0x41, 0x00}), (Text{0x41}));
    EXPECT_EQ(decode(ctx, codec(GY_CODEC_Utf16BE), {0x00, 0x41}), (Text{0x41}));
    // Writing after the text keeps the order the buffer has.
    GyByteBuffer b{};
    const GyCharsetCodec* c = codec(GY_CODEC_Utf16);
    // Gives the buffer a big-endian mark, the order the codec wouldn't choose for an empty one.
    // init has to see these bytes before the insertion, as it is there that the order is picked
    // up.
    ASSERT_TRUE(gy::appendBytes(ctx, &b, "\xFE\xFF\x00\x41", 4));
    GyCodecCursor cur;
    c->init(ctx, &b, &cur);
    cur.position = b.length;
    int32_t z = 0x5A;
    ASSERT_TRUE(c->replace(ctx, &b, &cur, &cur, &z, 1));
    EXPECT_EQ(Bytes(b.data, b.data + b.length), (Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x5A}));
    gy::freeByteBuffer(ctx, &b);
}

TEST_F(CodecTest, WideDecodingRefusesLoneSurrogatesAndOutOfRangeUnits) {
    const GyCharsetCodec* le16 = codec(GY_CODEC_Utf16LE);
    // In units: 41, D800, 42, DC00, D83D DE00, D800, D800 DC00. A high surrogate without its
    // partner costs one U+FFFD, and the unit after it is read afresh, so near the end the first
    // D800 is lost and the second still forms U+10000.
    Bytes lone = {0x41, 0x00, 0x00, 0xD8, 0x42, 0x00, 0x00, 0xDC, 0x3D, 0xD8, 0x00, 0xDE,
                  0x00, 0xD8, 0x00, 0xD8, 0x00, 0xDC};
    Text expected = {0x41, kFFFD, 0x42, kFFFD, 0x1F600, kFFFD, 0x10000};
    EXPECT_EQ(decode(ctx, le16, lone), expected);
    EXPECT_EQ(decodeBackwards(ctx, le16, lone), expected);
    // Confirms the expectation with iconv; skip is 2 because a refused surrogate is one two-byte
    // unit.
    EXPECT_EQ(iconvDecodeReplacing("UTF-16LE", lone, 2, kFFFD), expected);
    // A trailing byte that is not a whole unit is one U+FFFD, read no further.
    EXPECT_EQ(decode(ctx, le16, {0x41, 0x00, 0x42}), (Text{0x41, kFFFD}));
    EXPECT_EQ(decodeBackwards(ctx, le16, {0x41, 0x00, 0x42}), (Text{0x41, kFFFD}));
    const GyCharsetCodec* le32 = codec(GY_CODEC_Utf32LE);
    Bytes units = utf32le({0x41, 0xD800, 0x110000, -1, 0x10FFFF});
    units.push_back(0x41);
    EXPECT_EQ(decode(ctx, le32, units), (Text{0x41, kFFFD, kFFFD, kFFFD, 0x10FFFF, kFFFD}));
    // The odd byte at the end has to be taken first, as one U+FFFD. Stepping back by four from
    // there would read the units before it one byte off.
    EXPECT_EQ(decodeBackwards(ctx, le32, units), (Text{0x41, kFFFD, kFFFD, kFFFD, 0x10FFFF, kFFFD}));
    // The encoders write the replacement for anything that is not a scalar value.
    EXPECT_EQ(encode(ctx, le16, {0xD800, 0xDC00, 0x110000, 0x1FFFFF}),
              (Bytes{0x1A, 0, 0x1A, 0, 0x1A, 0, 0x1A, 0}));
    EXPECT_EQ(encode(ctx, le32, {0xDFFF, -1}), (Bytes{0x1A, 0, 0, 0, 0x1A, 0, 0, 0}));
}

// The text goes from abcde to aXéZde and then to aXéZe. In UTF-8 the two bytes of "bc" give way to
// four, so the tail "de" has to move and the end cursor goes from 3 to 5.
TEST_F(CodecTest, ReplaceMovesTheTailAndTheEndCursor) {
    for (uint32_t id = 1; id <= 12; ++id) {
        const GyCharsetCodec* c = codec(id);
        GyByteBuffer b{};
        GyCodecCursor cur;
        c->init(ctx, &b, &cur);
        Text abcde = {'a', 'b', 'c', 'd', 'e'};
        ASSERT_TRUE(c->replace(ctx, &b, &cur, &cur, abcde.data(), 5));
        // Replace "bc" by "XYZ", then delete "d".
        GyCodecCursor start, end;
        c->init(ctx, &b, &start);
        c->skip(ctx, &b, &start, 1);
        end = start;
        EXPECT_EQ(c->skip(ctx, &b, &end, 2), 2u);
        Text xyz = {'X', 0xE9, 'Z'};
        ASSERT_TRUE(c->replace(ctx, &b, &start, &end, xyz.data(), 3));
        // Proves where replace left the end cursor: behind the new text, so the next character is
        // the first of the kept tail.
        EXPECT_EQ(c->next(ctx, &b, &end), 'd');
        GyCodecCursor d = end;
        c->prev(ctx, &b, &d);
        // No text and a count of 0 make a pure deletion. The end cursor has to fall back to the
        // start of the range, since the bytes it stood behind are gone.
        ASSERT_TRUE(c->replace(ctx, &b, &d, &end, nullptr, 0));
        EXPECT_EQ(end.position, d.position);
        Bytes bytes(b.data, b.data + b.length);
        int32_t e9 = id == 1 ? 0x1A : 0xE9;
        EXPECT_EQ(decode(ctx, c, bytes), (Text{'a', 'X', e9, 'Z', 'e'})) << c->name;
        GyCodecCursor all;
        c->init(ctx, &b, &all);
        EXPECT_EQ(c->skip(ctx, &b, &all, 100), 5u);
        EXPECT_EQ(c->skip(ctx, &b, &all, 100), 0u);
        gy::freeByteBuffer(ctx, &b);
    }
}

TEST_F(CodecTest, FailedGrowthLeavesTheBufferAsItWas) {
    for (uint32_t id = 1; id <= 12; ++id) {
        const GyCharsetCodec* c = codec(id);
        GyByteBuffer b{};
        GyCodecCursor cur;
        c->init(ctx, &b, &cur);
        Text text = {'h', 'e', 'l', 'l', 'o'};
        ASSERT_TRUE(c->replace(ctx, &b, &cur, &cur, text.data(), 5));
        Bytes before(b.data, b.data + b.length);
        // Even in the one-byte charsets, where each character becomes a replacement byte, this
        // makes 400 bytes and so needs a growth the five letters haven't prepared.
        Text big(400, 0x4E2D);
        GyCodecCursor start;
        c->init(ctx, &b, &start);
        c->skip(ctx, &b, &start, 1);
        GyCodecCursor end = start;
        c->skip(ctx, &b, &end, 1);
        GyCodecCursor endBefore = end;
        // Armed after the cursors are placed, so that the failure hits the growth inside replace.
        // The replaced range lies in the middle, so a tail moved before the allocation succeeded
        // would show up in the comparison with the earlier bytes.
        gytest::TestAllocator::failAt(1);
        gy::clearError(ctx);
        EXPECT_FALSE(c->replace(ctx, &b, &start, &end, big.data(), uint32_t(big.size())));
        gytest::TestAllocator::failAt(0);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
        EXPECT_EQ(Bytes(b.data, b.data + b.length), before) << c->name;
        EXPECT_EQ(end.position, endBefore.position);
        gy::freeByteBuffer(ctx, &b);
    }
}

// ---- Byte-order marks as text ----

// Text that starts with U+FEFF or U+FFFE (or holds them later) reads back as written, in
// buffers and on streams, in every charset that can hold the characters.
TEST_F(CodecTest, LeadingMarkCharactersRoundTrip) {
    const Text texts[] = {
        {0xFEFF, 'A'},         {0xFEFF},           {0xFEFF, 0xFEFF, 'B'}, {'A', 0xFEFF, 0xFFFE},
        {0xFFFE, 'A', 0x20AC}, {0xFFFE},           {0xFFFE, 0xFEFF},      {0x10000, 0xFEFF},
    };
    for (uint32_t id = 5; id <= 12; ++id) {
        const GyCharsetCodec* c = codec(id);
        for (const Text& t : texts) {
            bool holdsFFFE = id >= 7;
            // The UTF-8 codecs write the replacement for U+FFFE, so a text holding it can't come
            // back from them unchanged.
            if (!holdsFFFE && std::find(t.begin(), t.end(), 0xFFFE) != t.end()) continue;
            EXPECT_EQ(decode(ctx, c, encode(ctx, c, t)), t) << c->name << " buffer";
            EXPECT_EQ(readStream(ctx, c, writeStream(ctx, c, t)), t) << c->name << " stream";
            // Written one character at a time into a buffer.
            GyByteBuffer b{};
            GyCodecCursor cur;
            c->init(ctx, &b, &cur);
            // The start of the buffer is dealt with at the first insertion, and later ones must
            // not add a second mark. Both ways of writing have to end in a buffer that reads back
            // the same.
            for (int32_t cp : t) ASSERT_TRUE(c->replace(ctx, &b, &cur, &cur, &cp, 1));
            EXPECT_EQ(decode(ctx, c, Bytes(b.data, b.data + b.length)), t) << c->name;
            gy::freeByteBuffer(ctx, &b);
        }
    }
    // Byte-order marks from outside are still marks.
    EXPECT_EQ(decode(ctx, codec(GY_CODEC_Utf8), {0xEF, 0xBB, 0xBF, 0x41}), (Text{0x41}));
    EXPECT_EQ(decode(ctx, codec(GY_CODEC_Utf16), {0xFF, 0xFE, 0x41, 0x00}), (Text{0x41}));
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf8), {0xEF, 0xBB, 0xBF, 0x41}), (Text{0x41}));
    // The reader drops one mark. The second is text, which is what makes a written U+FEFF survive.
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf8), {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41}),
              (Text{0xFEFF, 0x41}));
    // A leading U+FEFF gets a mark put before it; alone, it would itself be taken for the mark and
    // vanish on reading.
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf8), {0xFEFF, 'A'}),
              (Bytes{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41}));
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf16), {0xFEFF}), (Bytes{0xFF, 0xFE, 0xFF, 0xFE}));
    // In big-endian order U+FFFE is the bytes FF FE, which at the start of a buffer are the
    // little-endian mark. The added FE FF keeps the order and the character.
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf16BE), {0xFFFE}), (Bytes{0xFE, 0xFF, 0xFF, 0xFE}));
}

TEST_F(CodecTest, CharsetsThatCannotHoldMarkCharactersWriteTheReplacement) {
    for (uint32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(encode(ctx, codec(id), {0xFEFF, 0xFFFE}), (Bytes{0x1A, 0x1A}));
    EXPECT_EQ(encode(ctx, codec(GY_CODEC_Utf8), {'A', 0xFFFE}), (Bytes{0x41, 0x1A}));
}

// ---- Streams ----

TEST_F(CodecTest, StreamWritersAndTheirMarks) {
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf8), {'A'}), (Bytes{0x41}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf8Y), {'A', 'B'}), (Bytes{0xEF, 0xBB, 0xBF, 0x41, 0x42}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf16), {'A'}), (Bytes{0xFF, 0xFE, 0x41, 0x00}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf16BE), {'A'}), (Bytes{0x00, 0x41}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf16LE), {'A'}), (Bytes{0x41, 0x00}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf32), {'A'}), (Bytes{0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf32BE), {'A'}), (Bytes{0, 0, 0, 0x41}));
    EXPECT_EQ(writeStream(ctx, codec(GY_CODEC_Utf16), {0x10000, 0xD800}),
              (Bytes{0xFF, 0xFE, 0x00, 0xD8, 0x00, 0xDC, 0x1A, 0x00}));
    // A failing stream fails the write.
    TestOutput full{&kOutSlots, {}, 1};
    GyCodecStreamState st{0, 0x1A};
    EXPECT_FALSE(codec(GY_CODEC_Utf8)->writeChar(ctx, full.stream(), &st, 0xE9));
    gy::clearError(ctx);
}

TEST_F(CodecTest, StreamReadersAndTheirByteOrder) {
    // The default differs from the buffer form: without a mark, a UTF-16 buffer is read as
    // little-endian, where 00 41 would be U+4100.
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf16), {0x00, 0x41}), (Text{0x41})); // BE default
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf16), {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}),
              (Text{0x41, 0x42}));
    // A leading mark decides for the whole stream, in the fixed-order variants too.
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf16LE), {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}),
              (Text{0x41, 0x42}));
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf16BE), {0x41, 0x00}), (Text{0x4100}));
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf32LE), {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}),
              (Text{0x41}));
    // Lone surrogates: the unit after a high surrogate that is not its pair is kept.
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf16BE), {0xD8, 0x00, 0x00, 0x41, 0xDC, 0x00,
                                                        0xD8, 0x3D, 0xDE, 0x00}),
              (Text{kFFFD, 0x41, kFFFD, 0x1F600}));
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf32BE), {0, 0x11, 0, 0, 0, 0, 0xD8, 0}),
              (Text{kFFFD, kFFFD}));
    // A stream that ends inside a unit ends there.
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Utf16LE), {0x41, 0x00, 0x42}), (Text{0x41}));
    // Single-byte readers.
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_Windows1252), {0x80, 0x81, 0xE9}),
              (Text{0x20AC, -1, 0xE9}));
    EXPECT_EQ(readStream(ctx, codec(GY_CODEC_UsAscii), {0x41, 0xE9}), (Text{0x41, 0x1A}));
}

// Two ways to take one byte: the stream's readByte slot, and a one-byte item through read,
// which is what the codecs use. A stream whose two slots differ tells which one ran, in every
// build alike.
TEST_F(CodecTest, CodecsReadOneByteItemsAndStreamReadByteUsesItsSlot) {
    GyInputStreamVtable table{};
    table.readByte = [](GyRuntimeContext*, GyInputStream*, uint8_t* byte) noexcept {
        *byte = 'B';
        return true;
    };
    table.read = [](GyRuntimeContext*, GyInputStream*, void* buffer, uint32_t itemSize,
                    uint32_t count) noexcept {
        // Fills whatever was asked for, so a byte obtained through this slot is 'R' however large
        // the items are.
        std::memset(buffer, 'R', size_t(itemSize) * count);
        return true;
    };
    GyInputStream stream{&table};
    uint8_t byte = 0;
    ASSERT_TRUE(gy::streamReadByte(ctx, &stream, &byte));
    EXPECT_EQ(byte, 'B');
    GyCodecStreamState st{0, GY_DEFAULT_REPLACEMENT};
    int32_t cp = 0;
    // ISO-8859-1 gives a byte its own value as the code point and has no mark to look for, so cp
    // shows directly which slot supplied the byte.
    ASSERT_TRUE(codec(GY_CODEC_Iso8859_1)->readChar(ctx, &stream, &st, &cp));
    EXPECT_EQ(cp, 'R');
}

TEST_F(CodecTest, Utf8StreamReaderFailsOnMalformedBytesAndKeepsTheNextOne) {
    const GyCharsetCodec* c = codec(GY_CODEC_Utf8);
    // The stream form fails where the buffer form gives U+FFFD. C3 meets 28 and fails, 28 comes
    // back from the next read, the stray 80 fails and 41 is read.
    EXPECT_EQ(readStream(ctx, c, {0xC3, 0x28, 0x80, 0x41}), (Text{-2, 0x28, -2, 0x41}));
    EXPECT_EQ(readStream(ctx, c, {0xE2, 0x82, 0xC3, 0xA9}), (Text{-2, 0xE9}));
    // Well-formed but unsafe sequences read as U+FFFD.
    EXPECT_EQ(readStream(ctx, c, {0xC0, 0xAF, 0xED, 0xA0, 0x80, 0xF4, 0x90, 0x80, 0x80, 0x2F}),
              (Text{kFFFD, kFFFD, kFFFD, 0x2F}));
    // readStream notes -2 for any code but EndOfData, so the exact code is checked here with a
    // direct call.
    TestInput in{&kInSlots, {0xC3, 0x28}};
    GyCodecStreamState st{0, 0x1A};
    int32_t cp;
    gy::clearError(ctx);
    EXPECT_FALSE(c->readChar(ctx, in.stream(), &st, &cp));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    // A stream that ends inside a sequence fails with the stream's own code.
    TestInput cut{&kInSlots, {0xE2, 0x82}};
    GyCodecStreamState st2{0, 0x1A};
    gy::clearError(ctx);
    EXPECT_FALSE(c->readChar(ctx, cut.stream(), &st2, &cp));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    gy::clearError(ctx);
}

// The stream forms over the runtime's own memory streams: a text written, then read
// back, with the end of the input reported as EndOfData.
TEST_F(CodecTest, StreamFormsOverMemoryStreams) {
    // Begins with U+FEFF, so a reader that took the character for a mark, or returned the mark as
    // a character, would give a different text.
    const Text text = {0xFEFF, 'A', 0xE9, 0x1F600, 0xFFFE};
    for (uint32_t id : {GY_CODEC_Utf8Y, GY_CODEC_Utf16, GY_CODEC_Utf32BE}) {
        const GyCharsetCodec* c = codec(id);
        // The largest form is UTF-32BE: five characters of 4 bytes and at most one mark make 24.
        // The array belongs to the test, so the bytes are still there for the reader after the
        // output stream is destroyed.
        uint8_t memory[64];
        gy::MemoryOutputStream out;
        ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &out, memory, sizeof memory));
        GyCodecStreamState ws{0, GY_DEFAULT_REPLACEMENT};
        for (int32_t cp : text) ASSERT_TRUE(c->writeChar(ctx, &out.base, &ws, cp));
        uint32_t written = out.position;
        gy::destroyStreamInPlace(ctx, &out.base);
        gy::MemoryInputStream in;
        ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, memory, written));
        GyCodecStreamState rs{0, GY_DEFAULT_REPLACEMENT};
        Text back;
        int32_t cp;
        while (c->readChar(ctx, &in.base, &rs, &cp)) back.push_back(cp);
        // The loop above ends at any failure; this check tells the real end of the input from an
        // error in the middle.
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
        gy::clearError(ctx);
        gy::destroyStreamInPlace(ctx, &in.base);
        Text expected = text;
        if (id == GY_CODEC_Utf8Y) expected.back() = GY_DEFAULT_REPLACEMENT; // no U+FFFE in UTF-8
        EXPECT_EQ(back, expected) << c->name;
    }
}

// ---- Cross-check with iconv ----

std::vector<Text> peerTexts() {
    // Goes through iconv and not through the codecs, so a fault in the UTF-8 codec can't hide in
    // the input of its own test. The result is used unchecked, so the literals have to be valid
    // UTF-8.
    auto utf32 = [](const char* utf8) {
        auto b = iconvConvert("UTF-8", "UTF-32LE", Bytes(utf8, utf8 + std::strlen(utf8)));
        return fromUtf32le(*b);
    };
    // None of these texts starts with U+FEFF or U+FFFE: the codecs put an extra mark before those,
    // and the bytes would then differ from iconv's. The last value is written 0xFFFF - 2, as
    // U+FFFE and U+FFFF can't be held in UTF-8 here.
    return {
        utf32("Hello, world! 0123456789 ~{|}\t\r\n"),
        utf32("caf\xC3\xA9 na\xC3\xAFve \xC3\x9F \xC3\xBF \xC2\xA4\xC2\xA6\xC2\xA8\xC2\xB4\xC2\xB8"
              "\xC2\xBC\xC2\xBD\xC2\xBE \xC2\xA9\xC2\xA0\xC3\x80"),
        // windows-1252 and ISO-8859-15 specials: euro, U+0152, quotes, dashes, trade mark.
        {0x20AC, 0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x201A, 0x0192, 0x201E,
         0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x2039, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
         0x2013, 0x2014, 0x02DC, 0x2122, 0x203A, 0x80, 0x9F},
        utf32("\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE3\x82\xAB\xE3\x83\x8A "
              "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEF\xBD\xA1"),
        {0x1F600, 0x10000, 0x10FFFF, 0x20000, 0x1D11E, 'x', 0xFFFD, 0xD7FF, 0xE000},
        {0, 1, 0x7F, 0x7FF, 0x800, 0xFFFF - 2},
    };
}

TEST_F(CodecTest, EveryCodecMatchesIconvOnATableOfTexts) {
    for (const Text& text : peerTexts()) {
        for (uint32_t id = 1; id <= 12; ++id) {
            const GyCharsetCodec* c = codec(id);
            SCOPED_TRACE(c->name);
            Bytes ours = encode(ctx, c, text);
            EXPECT_EQ(ours, iconvEncode(id, text));
            // What cannot be held reads back as the replacement.
            Text held = text;
            // Encodes one character at a time to find those the charset lacks. A lone 1A from
            // anything but U+001A means it was replaced, so the expected text gets the replacement
            // in that place.
            for (size_t i = 0; i < held.size(); ++i) {
                Bytes one = encode(ctx, c, {held[i]});
                if (id <= 4 && one == Bytes{0x1A} && held[i] != 0x1A) held[i] = 0x1A;
            }
            EXPECT_EQ(decode(ctx, c, ours), held);
            EXPECT_EQ(decodeBackwards(ctx, c, ours), held);
            // iconv reads our bytes as the same text.
            auto back = iconvConvert(iconvName(id), "UTF-32LE", ours);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(fromUtf32le(*back), held);
            // Streams: byte for byte what iconv writes for the whole text (glibc's UTF-16 and
            // UTF-32 lead with the same little-endian mark; UTF-8Y's stream mark is ours).
            Bytes stream = writeStream(ctx, c, held);
            Bytes peer = *iconvConvert("UTF-32LE", iconvName(id), utf32le(held));
            if (id == GY_CODEC_Utf8Y) peer.insert(peer.begin(), {0xEF, 0xBB, 0xBF});
            EXPECT_EQ(stream, peer);
            EXPECT_EQ(readStream(ctx, c, stream), held);
        }
    }
}

// Transcoding between every pair of codecs through the bulk helper agrees with iconv.
TEST_F(CodecTest, TranscodeAppendMatchesIconvBetweenUnicodeCodecs) {
    Text text;
    for (const Text& t : peerTexts()) text.insert(text.end(), t.begin(), t.end());
    // Runs through the 95 printable ASCII characters from 20 to 7E, over and over.
    for (int i = 0; i < 2000; ++i) text.push_back(0x20 + i % 0x5F); // several batches
    // Starts at 5 because the single-byte charsets can't hold these texts.
    for (uint32_t from = 5; from <= 12; ++from) {
        Bytes source = encode(ctx, codec(from), text);
        for (uint32_t to = 5; to <= 12; ++to) {
            GyByteBuffer view = gy::byteBufferView(source.data(), uint32_t(source.size()));
            GyCodecCursor sc, dc;
            // Leaves the source cursor behind the mark that the UTF-16 and UTF-32 sources begin
            // with, so the mark isn't carried over as a character.
            codec(from)->init(ctx, &view, &sc);
            GyByteBuffer dest{};
            codec(to)->init(ctx, &dest, &dc);
            ASSERT_TRUE(gy::transcodeAppend(ctx, codec(from), &view, &sc, codec(to), &dest, &dc));
            Bytes out(dest.data, dest.data + dest.length);
            EXPECT_EQ(out, iconvEncode(to, text)) << codec(from)->name << " -> " << codec(to)->name;
            gy::freeByteBuffer(ctx, &dest);
        }
    }
}

// Bytes built from ASCII runs, characters of every length and malformed pieces, long enough to
// cross the direct transcoders' chunks with sequences that straddle them.
Bytes messyBytes(uint32_t seed, size_t size) {
    const Bytes pieces[] = {
        Bytes(23, 'a'), {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80}, {0x80},
        {0xC0, 0xAF}, {0xED, 0xA0, 0x80}, {0xE2, 0x82}, {0xFF}, {0x00, 0xD8}, {0x00, 0xDC},
        {0x3D, 0xD8, 0x00, 0xDE}, {0xFE, 0xFF}, {0xFF, 0xFE}, {0xEF, 0xBF, 0xBE}, {'x', 0},
    };
    // The output of mt19937 for a seed is fixed by the standard, and taking a remainder avoids the
    // library's distributions, which may differ. The same seed thus gives the same bytes
    // everywhere.
    std::mt19937 rng(seed);
    Bytes b;
    // Whole pieces are added, so the result can exceed size by up to 22 bytes. Pieces of odd
    // length shift those behind them, so the two-byte ones land on even and on odd offsets.
    while (b.size() < size) {
        const Bytes& piece = pieces[rng() % std::size(pieces)];
        b.insert(b.end(), piece.begin(), piece.end());
    }
    return b;
}

TEST_F(CodecTest, BulkTranscodingAgreesWithCharacterByCharacterTranscoding) {
    for (uint32_t seed : {1u, 2u}) {
        // Above twice 64 KiB (131,072), so the direct paths need at least three batches and cross
        // at least two chunk borders.
        Bytes source = messyBytes(seed, 150000 + seed);
        for (uint32_t from : {2u, 5u, 7u, 8u, 9u, 4u, 10u}) {
            for (uint32_t to = 1; to <= 12; ++to) {
                for (bool emptyDest : {true, false}) {
                    GyByteBuffer view = gy::byteBufferView(source.data(), uint32_t(source.size()));
                    // Character by character through next and replace.
                    GyByteBuffer one{};
                    GyCodecCursor sc, dc;
                    if (!emptyDest) {
                        // Four bytes are whole units at each width: four, two or one. With text
                        // already there, the transcoders have to append without treating the first
                        // new character as the start of the buffer.
                        ASSERT_TRUE(gy::appendBytes(ctx, &one, "\x41\x00\x00\x00", 4));
                    }
                    codec(from)->init(ctx, &view, &sc);
                    codec(to)->init(ctx, &one, &dc);
                    // A value other than the default, so a bulk path that ignored the destination
                    // cursor's replacement would differ from the slow one.
                    dc.replacement = '#';
                    // init leaves the cursor at the start of the text, and replace writes where
                    // the cursor stands. The bulk run below needs no such line, as transcodeAppend
                    // goes to the end by itself.
                    dc.position = one.length;
                    while (sc.position < view.length) {
                        int32_t cp = codec(from)->next(ctx, &view, &sc);
                        ASSERT_TRUE(codec(to)->replace(ctx, &one, &dc, &dc, &cp, 1));
                    }
                    GyByteBuffer bulk{};
                    if (!emptyDest) {
                        ASSERT_TRUE(gy::appendBytes(ctx, &bulk, "\x41\x00\x00\x00", 4));
                    }
                    codec(from)->init(ctx, &view, &sc);
                    codec(to)->init(ctx, &bulk, &dc);
                    dc.replacement = '#';
                    ASSERT_TRUE(gy::transcodeAppend(ctx, codec(from), &view, &sc, codec(to), &bulk, &dc));
                    EXPECT_EQ(dc.position, bulk.length);
                    EXPECT_EQ(sc.position, view.length);
                    ASSERT_EQ(Bytes(bulk.data, bulk.data + bulk.length), Bytes(one.data, one.data + one.length))
                        << codec(from)->name << " -> " << codec(to)->name << " empty " << emptyDest;
                    gy::freeByteBuffer(ctx, &one);
                    gy::freeByteBuffer(ctx, &bulk);
                }
            }
        }
    }
}

// The bulk paths grow the destination once per batch (64 KiB of source on the direct paths,
// 1,024 code points on the others), so each input spans several batches: a growth that fails
// after the first batch went in must still give back the destination's earlier length.
TEST_F(CodecTest, FailedTranscodeLeavesTheDestinationLength) {
    // U+4E2D takes 3 bytes in UTF-8 and 2 in UTF-16, so the sources are 210,000 and 140,000 bytes:
    // four and three batches of 64 KiB. The 200,000 bytes of latin make four, as do the 3,500 code
    // points of mixed at 1,024 a batch.
    const Text cjk(70000, 0x4E2D);
    const Text latin(200000, 0xE9);
    const Text mixed = [] {
        Text t;
        // Cycles through three characters that windows-1252 holds too, one, two and three bytes
        // long in UTF-8, so nothing is replaced on the way.
        for (int i = 0; i < 3500; ++i) t.push_back(i % 3 == 0 ? 0x20AC : i % 3 == 1 ? 'q' : 0xE9);
        return t;
    }();
    const struct {
        uint32_t from, to;
        const Text* text;
    } cases[] = {
        {GY_CODEC_Utf8, GY_CODEC_Utf16LE, &cjk},         // direct
        {GY_CODEC_Utf16LE, GY_CODEC_Utf8, &cjk},         // direct
        {GY_CODEC_Iso8859_1, GY_CODEC_Utf8, &latin},     // direct
        {GY_CODEC_Utf8, GY_CODEC_Utf32BE, &mixed},       // batch decoder, codec's replace
        {GY_CODEC_Windows1252, GY_CODEC_Utf16BE, &mixed}, // next, codec's replace
    };
    const uint8_t prefix[4] = {'a', 'b', 'c', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(codec(c.from)->name) + " -> " + codec(c.to)->name);
        Bytes source = encode(ctx, codec(c.from), *c.text);
        Bytes expected = encode(ctx, codec(c.to), *c.text);
        long failures = 0;
        // Lets the first allocation fail, then the second and so on, until the call gets through
        // with none failing. Each round starts from new buffers and cursors, so nothing a failed
        // call left behind can influence the next.
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 64) << "never succeeded";
            GyByteBuffer dest{};
            ASSERT_TRUE(gy::appendBytes(ctx, &dest, prefix, 4));
            GyByteBuffer view = gy::byteBufferView(source.data(), uint32_t(source.size()));
            GyCodecCursor sc, dc;
            codec(c.from)->init(ctx, &view, &sc);
            codec(c.to)->init(ctx, &dest, &dc);
            gy::clearError(ctx);
            // Armed after the prefix and the cursors are in place, so n counts the allocations of
            // transcodeAppend alone.
            gytest::TestAllocator::failAt(n);
            bool ok = gy::transcodeAppend(ctx, codec(c.from), &view, &sc, codec(c.to), &dest, &dc);
            gytest::TestAllocator::reset();
            if (ok) {
                // The targets in these cases write no mark, so what follows the prefix has to
                // equal the same text encoded into an empty buffer.
                EXPECT_EQ(Bytes(dest.data + 4, dest.data + dest.length), expected);
                gy::freeByteBuffer(ctx, &dest);
                break;
            }
            ++failures;
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << "allocation " << n;
            EXPECT_EQ(dest.length, 4u) << "allocation " << n;
            // The cursor stood at the start after init. Even a failed call has to leave it at the
            // destination's earlier end, matching the restored length.
            EXPECT_EQ(dc.position, 4u) << "allocation " << n;
            EXPECT_EQ(std::memcmp(dest.data, prefix, 4), 0) << "allocation " << n;
            gy::freeByteBuffer(ctx, &dest);
        }
        // The first failure hits the first growth, before anything is written. At least one more
        // shows that a later growth was reached and undone as well.
        EXPECT_GE(failures, 2) << "a growth after the first batch must have failed";
    }
    gy::clearError(ctx);
}

} // namespace
