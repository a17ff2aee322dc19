// Alphabets: editable symbols and their queries, case variants, compiled lookups and derived
// tables, the stored format in both byte orders and from older versions, and the export form.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/text/cluster_iterator.h"
#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/text/byte_buffer.h"
#include "tests/support/context_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Stands for "no symbol" in ids, case slots and form slots alike. Since 0xFFFF is taken by it,
// real ids end at 0xFFFE and an alphabet can hold 0xFFFF symbols at most.
constexpr uint16_t X = 0xFFFF;

// Encodes code points as UTF-8 so that the tests can name symbols by number. U+00E9 takes the
// second branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. The input is not checked, so
// surrogates would be encoded like other values.
std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Fixture that keeps a list of the alphabets a test creates and destroys them at the end. An
// alphabet is either registered through own or destroyed by the test itself; doing both would
// destroy it twice, and doing neither would leak it.
class AlphabetTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        // Newest first, so a compiled alphabet goes before the editable one it was made from. The
        // counter check must come after this loop, since live alphabets would still be counted,
        // and the base teardown comes last because destroyObject needs ctx.
        for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) gy::destroyObject(ctx, *it);
        owned_.clear();
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    GyAlphabet* own(GyAlphabet* a) {
        // Null is passed on without being registered, so a failed creation can be wrapped in own
        // and still be tested by the caller.
        if (a) owned_.push_back(a);
        return a;
    }
    // Destroys one alphabet early. It is taken off the list first, because TearDown would
    // otherwise destroy it a second time.
    void release(GyAlphabet* a) {
        for (auto it = owned_.begin(); it != owned_.end(); ++it)
            if (*it == a) {
                owned_.erase(it);
                break;
            }
        gy::destroyObject(ctx, a);
    }
    GyAlphabet* editable() {
        return own(static_cast<GyAlphabet*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_EditableAlphabet))));
    }
    const GyAlphabetVtable* v(GyAlphabet* a) { return a->vtable; }
    // Builds an iterator by hand whose single cluster spans the whole buffer: the start stays at
    // zero and the end is the buffer length. The text therefore becomes one symbol however many
    // code points it has. The iterator keeps the pointer, so the buffer view must outlive it.
    GyClusterIterator cluster(const GyByteBuffer* bytes, uint32_t codec = GY_CODEC_Utf8) {
        GyClusterIterator it{};
        it.bytes = bytes;
        it.codec = gy::codecById(ctx, codec);
        it.clusterEnd.position = bytes->length;
        gy::lookAheadClass(&it) = -1;
        return it;
    }
    // Returns the existing id when the text is already a symbol, a new id when it is not, and X
    // when the alphabet refuses it.
    uint16_t add(GyAlphabet* a, const std::string& text) {
        GyByteBuffer view = gy::byteBufferView(text.data(), uint32_t(text.size()));
        GyClusterIterator it = cluster(&view);
        return v(a)->addSymbol(ctx, a, &it);
    }
    uint16_t find(GyAlphabet* a, const std::string& text) {
        GyByteBuffer view = gy::byteBufferView(text.data(), uint32_t(text.size()));
        GyClusterIterator it = cluster(&view);
        return v(a)->findSymbol(ctx, a, &it);
    }
    std::string text(GyAlphabet* a, uint16_t id) {
        GyByteBuffer b{};
        EXPECT_TRUE(v(a)->appendSymbolText(ctx, a, id, &b));
        std::string s(reinterpret_cast<const char*>(b.data), b.length);
        gy::freeByteBuffer(ctx, &b);
        return s;
    }
    // Ids follow the positions in the list as long as no text repeats; a repeated text would get
    // its earlier id and shift those after it. An empty string stands for an empty symbol, and
    // each of those takes an id of its own.
    GyAlphabet* alphabetOf(std::initializer_list<std::string> symbols) {
        GyAlphabet* a = editable();
        for (const auto& s : symbols) {
            if (s.empty()) { EXPECT_NE(v(a)->addEmptySymbol(ctx, a), X); }
            else EXPECT_NE(add(a, s), X);
        }
        return a;
    }
    // With props false the case records are left out: caseVariants then answers false, and the
    // cased, CJK and Thai queries are decided from the symbol texts. The source stays a separate
    // object that can still be changed and compiled again.
    GyAlphabet* compile(GyAlphabet* e, bool props = true) {
        auto* m = static_cast<const GyEditableAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_EditableAlphabet));
        return own(m->compile(ctx, e, props ? 1 : 0));
    }
    const GyCompactAlphabetMethods* compactMethods() {
        return static_cast<const GyCompactAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_CompactAlphabet));
    }
    Bytes store(void* object, uint32_t flags) {
        // The memory stream writes straight into this vector, so one mebibyte is the limit for a
        // stored alphabet. The vector is only shrunk afterwards, to the stream position, which has
        // to be read before the stream is destroyed.
        Bytes out(1 << 20);
        gy::MemoryOutputStream mem;
        EXPECT_TRUE(gy::initMemoryOutputStream(ctx, &mem, out.data(), uint32_t(out.size())));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
        bool ok = gy::writeObject(ctx, w, object);
        gy::destroyObject(ctx, w);
        EXPECT_TRUE(ok) << std::hex << gy::getError(ctx);
        out.resize(ok ? mem.position : 0);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return out;
    }
    GyAlphabet* readBack(const Bytes& bytes) {
        gy::MemoryInputStream mem;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &mem, bytes.data(), uint32_t(bytes.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        void* o = gy::readObject(ctx, r);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return own(static_cast<GyAlphabet*>(o));
    }
    // Runs the stored-format load on raw chunk data of the given version.
    GyAlphabet* loadRaw(const Bytes& data, uint16_t version, uint32_t* error = nullptr) {
        // Calls load directly on a fresh compact alphabet, so the data starts at the first stored
        // item with no object framing around it, and the version is whatever the caller passes.
        // This is how old layouts and damaged items reach the loader.
        auto* c = static_cast<GyAlphabet*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_CompactAlphabet)));
        gy::MemoryInputStream mem;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &mem, data.data(), uint32_t(data.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        auto* api = static_cast<const GySerializableApi*>(gy::queryInterface(ctx, c, GY_TYPE_Serializable));
        // Cleared so that the code reported below comes from this load and not from an earlier
        // call. It is read again before the reader and stream are destroyed, so their teardown
        // cannot affect it.
        gy::clearError(ctx);
        bool ok = api->load(ctx, c, r, version);
        if (error) *error = gy::getError(ctx);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        // The object is not registered yet, so a failed load has to destroy it here. That also
        // runs the destructor on an alphabet that was only partly filled.
        if (!ok) {
            gy::destroyObject(ctx, c);
            return nullptr;
        }
        return own(c);
    }
    // Like store, but the form is written by the alphabet's own export method without object
    // framing, so the returned bytes are the form from its first byte to its last.
    Bytes exportForm(GyAlphabet* c, uint32_t flags) {
        Bytes out(1 << 20);
        gy::MemoryOutputStream mem;
        EXPECT_TRUE(gy::initMemoryOutputStream(ctx, &mem, out.data(), uint32_t(out.size())));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
        bool ok = compactMethods()->exportAlphabet(ctx, c, w);
        gy::destroyObject(ctx, w);
        EXPECT_TRUE(ok);
        out.resize(ok ? mem.position : 0);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return out;
    }
    GyAlphabet* importForm(const Bytes& bytes) {
        gy::MemoryInputStream mem;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &mem, bytes.data(), uint32_t(bytes.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        GyAlphabet* a = compactMethods()->importAlphabet(ctx, r);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return own(a);
    }

private:
    std::vector<GyAlphabet*> owned_;
};

// Stored data written as items, so that the other byte order reverses each item whole.
struct Items {
    std::vector<Bytes> items;
    Items& u8(uint8_t b) { items.push_back({b}); return *this; }
    Items& u16(uint16_t w) { items.push_back({uint8_t(w), uint8_t(w >> 8)}); return *this; }
    Items& u16s(std::initializer_list<uint16_t> ws) { for (auto w : ws) u16(w); return *this; }
    Items& u32(uint32_t w) {
        items.push_back({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
        return *this;
    }
    Items& fill16(size_t n, uint16_t w) { for (size_t i = 0; i < n; ++i) u16(w); return *this; }
    // One 8-byte item, not three smaller ones, because the other byte order reverses the entry as
    // a unit. entry(1, 2) is 01 00 00 00 02 00 00 00 in little order and 00 00 00 02 00 00 00 01
    // in big order, which puts the symbol ahead of the offset.
    Items& entry(uint32_t offset, uint16_t symbol) {
        items.push_back({uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24),
                         uint8_t(symbol), uint8_t(symbol >> 8), 0, 0});
        return *this;
    }
    // Also reversed as a whole, so the three ids change places in big order: record(0, 1, 1)
    // becomes 00 01 00 01 00 00.
    Items& record(uint16_t a, uint16_t b, uint16_t c) {
        items.push_back({uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8), uint8_t(c), uint8_t(c >> 8)});
        return *this;
    }
    // Every character is an item of its own, so text reads the same in both byte orders. Inside
    // this struct u8 means the member that appends a byte, not the UTF-8 helper above.
    Items& bytes(const std::string& s) { for (char ch : s) u8(uint8_t(ch)); return *this; }
    Bytes little() const {
        Bytes out;
        for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
        return out;
    }
    Bytes big() const {
        Bytes out;
        for (const auto& i : items) out.insert(out.end(), i.rbegin(), i.rend());
        return out;
    }
};

// Compares only the tail, since a stored object carries framing ahead of the alphabet's data. The
// size test comes first because the iterator subtraction would otherwise run before the beginning.
bool endsWith(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

// ---- Editable alphabet ----

TEST_F(AlphabetTest, AddingNumbersSymbolsInOrderAndSetsTheAutomaticIds) {
    GyAlphabet* a = editable();
    EXPECT_EQ(add(a, "a"), 0);
    EXPECT_EQ(add(a, "\n"), 1);
    EXPECT_EQ(add(a, "a"), 0);
    EXPECT_EQ(add(a, " "), 2);
    EXPECT_EQ(add(a, u8({0xA0})), 3);
    // A space with a combining accent is one cluster and so a symbol of its own. It must not
    // replace the plain space as spaceSymbol, which stays 2 below.
    EXPECT_EQ(add(a, u8({0x20, 0x301})), 4);
    EXPECT_EQ(v(a)->addEmptySymbol(ctx, a), 5);
    EXPECT_EQ(a->lineFeedSymbol, 1);
    EXPECT_EQ(a->spaceSymbol, 2);
    EXPECT_EQ(a->noBreakSpaceSymbol, 3);
    EXPECT_EQ(v(a)->symbolCount(ctx, a), 6);
    EXPECT_TRUE(v(a)->isEmptySymbol(ctx, a, 5));
    EXPECT_EQ(text(a, 5), "");
    EXPECT_EQ(v(a)->isCasedSymbol(ctx, a, 5), 0);
    EXPECT_EQ(find(a, "b"), X);
    EXPECT_EQ(text(a, 4), u8({0x20, 0x301}));
}

TEST_F(AlphabetTest, AUtf16ClusterFindsTheUtf8Symbol) {
    GyAlphabet* a = alphabetOf({"x", u8({0xE9})});
    // U+00E9 is E9 00 here but C3 A9 in the text the symbol was added with, so a match on raw
    // bytes would fail. The same iterator is then given to the compiled alphabet, so the first
    // lookup has to leave it on the same cluster.
    const uint8_t utf16[] = {0xE9, 0x00};
    GyByteBuffer view = gy::byteBufferView(utf16, 2);
    GyClusterIterator it = cluster(&view, GY_CODEC_Utf16LE);
    EXPECT_EQ(v(a)->findSymbol(ctx, a, &it), 1);
    GyAlphabet* c = compile(a);
    EXPECT_EQ(v(c)->findSymbol(ctx, c, &it), 1);
}

TEST_F(AlphabetTest, EncodeStringFindsOrAddsAndAppends) {
    GyAlphabet* a = alphabetOf({"a"});
    auto* m = static_cast<const GyAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_Alphabet));
    GyString* s = static_cast<GyString*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_String)));
    std::string t = u8({0x61, 0xE9});
    ASSERT_TRUE(gy::appendBytes(ctx, &s->bytes, t.data(), uint32_t(t.size())));
    GyU16Array ids{};
    // With 0 as the fourth argument an unknown cluster still takes its place in the output, as X,
    // so the ids stay in step with the text. With 1 it is added and gets the next id.
    ASSERT_TRUE(m->encodeString(ctx, a, s, 0, &ids));
    ASSERT_EQ(ids.count, 2u);
    EXPECT_EQ(ids.items[0], 0);
    EXPECT_EQ(ids.items[1], X);
    // encodeString appends, so the count is reset to reuse the array. The items belong to the
    // caller and are given back with contextFree at the end.
    ids.count = 0;
    ASSERT_TRUE(m->encodeString(ctx, a, s, 1, &ids));
    ASSERT_EQ(ids.count, 2u);
    EXPECT_EQ(ids.items[1], 1);
    EXPECT_EQ(ids.capacity, 16u);
    GyU16Span span{ids.items, ids.count};
    GyByteBuffer out{};
    ASSERT_TRUE(m->decodeSymbols(ctx, a, &span, &out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), t);
    gy::freeByteBuffer(ctx, &out);
    gy::contextFree(ctx, ids.items);
    gy::destroyObject(ctx, s);
}

TEST_F(AlphabetTest, TheSixtyFiveThousandFiveHundredThirtySixthSymbolIsRefused) {
    GyAlphabet* a = editable();
    // The loop hands out ids 0 to 0xFFFE. The next id would be 0xFFFF, which is X and could not be
    // told from a failure, so both ways of adding must refuse.
    for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_EQ(v(a)->addEmptySymbol(ctx, a), i);
    EXPECT_EQ(v(a)->addEmptySymbol(ctx, a), X);
    EXPECT_EQ(add(a, "z"), X);
    // The refused text left nothing behind in the map.
    EXPECT_EQ(find(a, "z"), X);
    EXPECT_EQ(v(a)->symbolCount(ctx, a), 0xFFFF);
}

TEST_F(AlphabetTest, AFailedGrowthTakesTheNewMapEntryOutAgain) {
    GyAlphabet* a = editable();
    for (int i = 0; i < 16; ++i) add(a, std::string(1, char('A' + i)));
    // The next symbol needs a larger id array; fail allocations until one does.
    for (int failAt = 0; failAt < 8; ++failAt) {
        // Each round moves the failing allocation one further along the call. The allocator is
        // reset before anything is checked, so the lookup after a failed add runs with normal
        // allocation. Once the failure point lies beyond what the add needs, the add succeeds and
        // the loop ends.
        gytest::TestAllocator::failAt(failAt + 1);
        uint16_t id = add(a, "q");
        gytest::TestAllocator::reset();
        if (id != X) {
            EXPECT_EQ(id, 16);
            break;
        }
        EXPECT_EQ(find(a, "q"), X);
    }
    GyAlphabet* c = compile(a);
    ASSERT_NE(c, nullptr);
    // Id 16 is the first one after 'A' to 'P', so the failed attempts must have used up no id and
    // left no second entry for the text.
    EXPECT_EQ(find(c, "q"), 16);
}

TEST_F(AlphabetTest, TextTests) {
    // Ids by position: 0 and 1 are i and I, 2 is beh with a vowel mark, 3 the mark alone, 4 one
    // ideograph, 5 two of them, 6 U+2F9D5, 7 a Thai letter, 8 to 10 an ASCII, an Arabic and a Thai
    // digit, 11 is á.
    GyAlphabet* a = alphabetOf({"i", "I", u8({0x628, 0x64E}), u8({0x64E}), u8({0x4E00}), u8({0x4E00, 0x4E01}),
                                u8({0x2F9D5}), u8({0xE01}), "7", u8({0x663}), u8({0xE51}), u8({0xE1})});
    EXPECT_EQ(v(a)->hasDiacritic(ctx, a, 0), 0); // no diacritic symbol chosen yet
    EXPECT_EQ(v(a)->hasDiacriticSymbols(ctx, a), 0);
    // This field switches the diacritic queries on. While it is X the test answers 0 even for
    // symbols that answer 1 afterwards, as id 0 does before and after this line.
    a->diacriticSymbol = 0;
    EXPECT_EQ(v(a)->hasDiacritic(ctx, a, 0), 1);
    EXPECT_EQ(v(a)->hasDiacritic(ctx, a, 1), 0);
    EXPECT_EQ(v(a)->hasDiacritic(ctx, a, 11), 1);
    EXPECT_EQ(v(a)->isArabicSymbol(ctx, a, 2), 1);
    EXPECT_EQ(v(a)->isArabicSymbol(ctx, a, 3), 0);
    EXPECT_EQ(v(a)->isCjkSymbol(ctx, a, 4), 1);
    // Two ideographs in one symbol do not count as CJK, so the answer is not simply whether an
    // ideograph occurs. U+2F9D5 alone is also answered with 0.
    EXPECT_EQ(v(a)->isCjkSymbol(ctx, a, 5), 0);
    EXPECT_EQ(v(a)->isCjkSymbol(ctx, a, 6), 0);
    EXPECT_EQ(v(a)->isThaiSymbol(ctx, a, 7), 1);
    auto* m = static_cast<const GyAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_Alphabet));
    EXPECT_EQ(m->isDigitSymbol(ctx, a, 8), 1);
    // The digit queries do not overlap: U+0663 is refused here and accepted only by the Arabic
    // digit query.
    EXPECT_EQ(m->isDigitSymbol(ctx, a, 9), 0);
    EXPECT_EQ(m->isArabicDigitSymbol(ctx, a, 9), 1);
    EXPECT_EQ(m->isThaiDigitSymbol(ctx, a, 10), 1);
    EXPECT_EQ(m->symbolIsArabic(ctx, a, 2), 1);
    EXPECT_EQ(v(a)->hasArabicSymbols(ctx, a), 1);
    EXPECT_EQ(v(a)->hasCasedSymbols(ctx, a), 1);
}

TEST_F(AlphabetTest, EditableArabicFormsOfBehAndItsInitialForm) {
    GyAlphabet* a = alphabetOf({"x", u8({0x628}), u8({0xFE91})});
    uint16_t f[4];
    // The slots hold the base letter first, then the initial and medial forms. Asked about beh,
    // the editable alphabet finds its initial form, id 2; asked about the form itself, it names
    // only that form and no base.
    ASSERT_TRUE(v(a)->arabicForms(ctx, a, 1, f));
    EXPECT_EQ((std::vector<uint16_t>{f, f + 4}), (std::vector<uint16_t>{1, 2, X, X}));
    ASSERT_TRUE(v(a)->arabicForms(ctx, a, 2, f));
    EXPECT_EQ((std::vector<uint16_t>{f, f + 4}), (std::vector<uint16_t>{X, 2, X, X}));
    // Adding a known cluster keeps the tables; a new one drops them.
    add(a, u8({0x628}));
    // The first arabicForms call built these tables. A new symbol may be a form they recorded as
    // absent, as U+FE92 is for beh, so tables kept after such an add would go on answering X for
    // it.
    EXPECT_NE(reinterpret_cast<gy::EditableAlphabet*>(a)->arabicBase, nullptr);
    add(a, u8({0xFE92}));
    EXPECT_EQ(reinterpret_cast<gy::EditableAlphabet*>(a)->arabicBase, nullptr);
}

TEST_F(AlphabetTest, ArabicFormsBuildNeverAddsEvenWithAddOnFind) {
    GyAlphabet* a = alphabetOf({u8({0xFE91})});
    // With this set, a lookup that misses adds the symbol. Building the tables looks for letters
    // such as U+0628 that are absent here, and each miss would grow the alphabet if the build did
    // not suspend the setting.
    reinterpret_cast<gy::EditableAlphabet*>(a)->addOnFind = 1;
    uint16_t f[4];
    ASSERT_TRUE(v(a)->arabicForms(ctx, a, 0, f));
    EXPECT_EQ(v(a)->symbolCount(ctx, a), 1);
    EXPECT_EQ(find(a, "new"), 1); // outside the build addOnFind adds
}

// ---- Case variants ----

TEST_F(AlphabetTest, CaseVariantsOfTheWorkedExamples) {
    // a A á Á ß σ ς Σ ά Ά Α 1 µ Μ
    GyAlphabet* a = alphabetOf({"a", "A", u8({0xE1}), u8({0xC1}), u8({0xDF}), u8({0x3C3}), u8({0x3C2}),
                                u8({0x3A3}), u8({0x3AC}), u8({0x386}), u8({0x391}), "1", u8({0xB5}),
                                u8({0x39C}), u8({0x61, 0x301})});
    // The mode matters for Greek. Σ lowers to σ, id 5, in modes 0 and 1 but to the final ς, id 6,
    // in mode 2. ά raises to the unaccented Α, id 10, in modes 0 and 2 and keeps its accent, id 9,
    // in mode 1. ß has no upper case symbol here, and µ gets no variants although Μ is present.
    struct Case {
        uint16_t id;
        uint32_t mode;
        std::vector<uint16_t> want;
    } cases[] = {
        {0, 0, {0, 1, 1}},   {1, 0, {0, 1, 1}},   {2, 0, {2, 3, 1}},  {3, 0, {2, 3, 1}},
        {4, 0, {4, X, X}},   {7, 0, {5, 7, 7}},   {7, 1, {5, 7, 7}},  {7, 2, {6, 7, 7}},
        {8, 0, {8, 10, 10}}, {8, 2, {8, 10, 10}}, {8, 1, {8, 9, 10}}, {11, 0, {X, X, X}},
        {12, 0, {X, X, X}},  {14, 0, {2, 3, 1}},
    };
    for (const auto& c : cases) {
        // Filled with something other than X, so a slot that the call leaves unwritten cannot pass
        // for "no variant".
        uint16_t out[3] = {7, 7, 7};
        ASSERT_TRUE(v(a)->caseVariants(ctx, a, c.id, c.mode, out)) << c.id;
        EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), c.want) << "id " << c.id << " mode " << c.mode;
    }
    GyAlphabet* lonely = alphabetOf({"a"});
    uint16_t out[3];
    ASSERT_TRUE(v(lonely)->caseVariants(ctx, lonely, 0, 0, out));
    EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), (std::vector<uint16_t>{0, X, X}));
}

// ---- Compiled alphabet ----

TEST_F(AlphabetTest, CompiledLookupsAndCaseTables) {
    GyAlphabet* e = alphabetOf({"a", "A", u8({0xDF}), u8({0x3C3}), u8({0x3C2}), u8({0x3A3}), u8({0x3AC}),
                                u8({0x386}), u8({0x391}), "1", "", "b"});
    GyAlphabet* c = compile(e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(v(c)->symbolCount(ctx, c), 12);
    for (uint16_t id = 0; id < 12; ++id) {
        EXPECT_EQ(text(c, id), text(e, id));
        // An empty symbol has no text to be found by, so the round trip from id to text and back
        // is checked only for the others.
        if (!v(e)->isEmptySymbol(ctx, e, id)) { EXPECT_EQ(find(c, text(e, id)), id); }
    }
    EXPECT_TRUE(v(c)->isEmptySymbol(ctx, c, 10));
    EXPECT_EQ(find(c, "zz"), X);
    // The null iterator is fine because a compiled alphabet turns the addition down before reading
    // it. Both refusals are reported as X, with Unsupported as the error.
    EXPECT_EQ(v(c)->addSymbol(ctx, c, nullptr), X);
    EXPECT_EQ(v(c)->addEmptySymbol(ctx, c), X);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_Unsupported);
    uint16_t out[3];
    ASSERT_TRUE(v(c)->caseVariants(ctx, c, 5, 2, out));
    EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), (std::vector<uint16_t>{4, 5, 5}));
    ASSERT_TRUE(v(c)->caseVariants(ctx, c, 6, 1, out));
    EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), (std::vector<uint16_t>{6, 7, 8}));
    ASSERT_TRUE(v(c)->caseVariants(ctx, c, 6, 5, out)); // other modes read table 0
    EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), (std::vector<uint16_t>{6, 8, 8}));
    // A false answer still fills all three slots with X, so callers may compare the output without
    // looking at the result. The editable alphabet differs: it answers true and names the symbol
    // itself.
    EXPECT_FALSE(v(c)->caseVariants(ctx, c, 2, 0, out)); // ß has no record here
    EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), (std::vector<uint16_t>{X, X, X}));
    EXPECT_FALSE(v(c)->caseVariants(ctx, c, 11, 0, out)); // b without B: nothing but itself
    GyAlphabet* plain = compile(e, false);
    EXPECT_FALSE(v(plain)->caseVariants(ctx, plain, 0, 0, out));
    // Without case records the query falls back to reading the symbol texts, so the answer is
    // still 1 although caseVariants has nothing to offer.
    EXPECT_EQ(v(plain)->hasCasedSymbols(ctx, plain), 1); // the text scan
    EXPECT_EQ(v(plain)->hasDiacriticSymbols(ctx, plain), 0);
}

TEST_F(AlphabetTest, CompactArabicFormsRingAndRuns) {
    GyAlphabet* e = alphabetOf({"a", u8({0xE1}), "b", u8({0xE0}), u8({0xE4}), u8({0x628}), u8({0xFE91}),
                                u8({0xFE92}), u8({0xFE97})});
    GyAlphabet* c = compile(e);
    uint16_t f[4];
    // Whichever member is asked, the compiled table gives the whole family: base 5, initial 6,
    // medial 7. The editable alphabet names no base when asked about a form.
    for (uint16_t id : {5, 6, 7}) {
        ASSERT_TRUE(v(c)->arabicForms(ctx, c, id, f));
        EXPECT_EQ((std::vector<uint16_t>{f, f + 4}), (std::vector<uint16_t>{5, 6, 7, X})) << id;
    }
    // U+FE97 (teh initial) without U+062A: no base, but its own form entry.
    ASSERT_TRUE(v(c)->arabicForms(ctx, c, 8, f));
    EXPECT_EQ(f[0], X);
    EXPECT_EQ(f[1], 8);
    // A form whose base letter is missing is not counted as Arabic, even though arabicForms still
    // lists it in its own slot.
    EXPECT_EQ(v(c)->isArabicSymbol(ctx, c, 8), 0);
    EXPECT_EQ(v(c)->isArabicSymbol(ctx, c, 5), 1);
    EXPECT_EQ(v(c)->hasArabicSymbols(ctx, c), 1);
    // a -> ä -> à -> á -> a, highest id first.
    std::vector<uint16_t> walk{0};
    for (int i = 0; i < 4; ++i) walk.push_back(v(c)->nextEquivalentSymbol(ctx, c, walk.back()));
    EXPECT_EQ(walk, (std::vector<uint16_t>{0, 4, 3, 1, 0}));
    // A symbol with no accented relatives is a ring of one and answers itself, so a walk that
    // stops on returning to its start ends for every symbol.
    EXPECT_EQ(v(c)->nextEquivalentSymbol(ctx, c, 2), 2);
    GyAlphabet* flat = compile(alphabetOf({"a", "b"}));
    EXPECT_EQ(v(flat)->nextEquivalentSymbol(ctx, flat, 1), 1);
    EXPECT_EQ(v(flat)->hasArabicSymbols(ctx, flat), 0);
    ASSERT_TRUE(v(flat)->arabicForms(ctx, flat, 0, f));
    EXPECT_EQ((std::vector<uint16_t>{f, f + 4}), (std::vector<uint16_t>{X, X, X, X}));
}

TEST_F(AlphabetTest, CasedCjkAndThaiAreRuns) {
    GyAlphabet* e = editable();
    std::vector<bool> cased(30, false);
    for (int id = 0; id < 30; ++id) {
        // Ids 2 to 5, 9 to 12, 20 and 21 get upper case letters from U+0100 on, and the rest of
        // the first 30 get arrows. The lower case partners follow as ids 30 to 59, so that the
        // letters have their counterparts in the alphabet.
        bool c = (id >= 2 && id <= 5) || (id >= 9 && id <= 12) || id == 20 || id == 21;
        cased[id] = c;
        add(e, c ? u8({uint32_t(0x100 + 2 * id)}) : u8({uint32_t(0x2190 + id)}));
    }
    for (int id = 0; id < 30; ++id) add(e, u8({uint32_t(0x101 + 2 * id)}));
    // Thai at 60 and 64, ideographs at 62 and 65.
    add(e, u8({0xE01}));
    add(e, "x");
    add(e, u8({0x4E00}));
    add(e, "y");
    add(e, u8({0xE02}));
    add(e, u8({0x4E01}));
    GyAlphabet* c = compile(e, false); // no case tables: the text test decides
    // The compiled answer is coarser than the texts: ids 20 and 21 hold cased letters and are
    // still expected to answer 0, while the two runs of four answer 1.
    for (int id = 0; id < 30; ++id)
        EXPECT_EQ(v(c)->isCasedSymbol(ctx, c, uint16_t(id)), (id >= 2 && id <= 5) || (id >= 9 && id <= 12) ? 1 : 0) << id;
    for (int id = 60; id < 66; ++id) {
        // CJK and Thai are each kept as one span from the first matching id to the last. Ids 63
        // and 64, a y and a Thai letter, therefore answer 1 for CJK because they lie between the
        // ideographs at 62 and 65.
        EXPECT_EQ(v(c)->isCjkSymbol(ctx, c, uint16_t(id)), id >= 62 && id <= 65 ? 1 : 0) << id;
        EXPECT_EQ(v(c)->isThaiSymbol(ctx, c, uint16_t(id)), id >= 60 && id <= 64 ? 1 : 0) << id;
    }
    GyAlphabet* copy = own(static_cast<GyAlphabet*>(gy::cloneObject(ctx, c)));
    ASSERT_NE(copy, nullptr);
    for (int id = 0; id < 66; ++id) {
        EXPECT_EQ(v(copy)->isCjkSymbol(ctx, copy, uint16_t(id)), v(c)->isCjkSymbol(ctx, c, uint16_t(id)));
        EXPECT_EQ(v(copy)->isThaiSymbol(ctx, copy, uint16_t(id)), v(c)->isThaiSymbol(ctx, c, uint16_t(id)));
        EXPECT_EQ(text(copy, uint16_t(id)), text(c, uint16_t(id)));
    }
}

TEST_F(AlphabetTest, OnlyEditableAlphabetsCompile) {
    GyAlphabet* c = compile(alphabetOf({"a"}));
    // Naming a compiled alphabet as the source must fail, and so must an argument size smaller
    // than the structure, which the second call passes as 4. Getting back to something editable
    // goes through toEditableAlphabet instead.
    GyAlphabetCompileArgs args{c, 1};
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_CompactAlphabet), &args, sizeof args), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_CompactAlphabet), &args, 4), nullptr);
    GyAlphabet* back = own(compactMethods()->toEditableAlphabet(ctx, c));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(find(back, "a"), 0);
}

// ---- Stored format ----

Items emptyHeader(uint16_t n) {
    Items i;
    i.fill16(7, X).u16(n).u16(0);
    return i;
}

// "a" and "A": hashes 0x2B5C4 and 0x2B5E4 share level-1 slot 2 and level-2 slot 23, and fall
// into level-3 slots 4 and 36.
Items latinPair() {
    Items i;
    i.fill16(7, X).u16(2).u16(16);
    // Level 1 has 16 slots, and slot 2 points to the level-2 block at 0. That block has 32 slots,
    // and slot 23 points to the level-3 block at 0. Its 64 slots hold bucket 0 at 4 and bucket 1
    // at 36; X elsewhere means nothing hashes there.
    i.u16s({X, X, 0}).fill16(13, X);
    i.fill16(23, X).u16(0).fill16(8, X);
    i.fill16(4, X).u16(0).fill16(31, X).u16(1).fill16(27, X);
    // There is one more start than there are buckets, so bucket k runs from start k up to start k
    // + 1: entry 0 for "a" and entry 1 for "A".
    i.u16s({0, 1, 2});
    // Each entry gives a text offset and a symbol, and a text ends where the next entry begins.
    // The last entry belongs to no symbol and only closes the text, at offset 2.
    i.entry(0, 0).entry(1, 1).entry(2, X);
    i.bytes("aA");
    // The way back from symbol to entry, which must agree with the symbol named in that entry. An
    // empty symbol has X here.
    i.u16s({0, 1});
    i.u8(0);                // no diacritic bits
    i.u16(1).record(0, 1, 1); // one record
    // The word has one bit for each of the three mode tables, and only bit 0 is set. Table 0
    // follows with one item per symbol, the index of its record; both symbols share record 0.
    i.u32(1).u8(0).u8(0);   // table 0, 8-bit
    return i;
}

TEST_F(AlphabetTest, GoldenStoredBytesInBothByteOrders) {
    struct Golden {
        GyAlphabet* alphabet;
        Items data;
    } goldens[] = {
        {compile(editable()), emptyHeader(0)},
        {compile(alphabetOf({"a", "A"})), latinPair()},
    };
    for (auto& g : goldens) {
        ASSERT_NE(g.alphabet, nullptr);
        for (uint32_t flags : {0u, GY_OBJECT_WRITER_BIG_ENDIAN}) {
            Bytes stored = store(g.alphabet, flags);
            Bytes want = flags ? g.data.big() : g.data.little();
            EXPECT_TRUE(endsWith(stored, want)) << "order " << flags;
            GyAlphabet* back = readBack(stored);
            ASSERT_NE(back, nullptr);
            // Reading and storing again must give the same bytes in the order just read and in the
            // other one, so nothing may depend on the order the data came in. The xor with 1 names
            // the other order only while the big-endian flag is 1.
            EXPECT_EQ(store(back, flags), stored);
            EXPECT_EQ(store(back, flags ^ 1), store(g.alphabet, flags ^ 1));
        }
    }
    EXPECT_EQ(emptyHeader(0).little().size(), 18u);
}

TEST_F(AlphabetTest, AllEmptySymbolsStoreNoIndex) {
    GyAlphabet* c = compile(alphabetOf({"", ""}));
    Items want = emptyHeader(2);
    want.u16s({X, X});
    EXPECT_TRUE(endsWith(store(c, 0), want.little()));
}

TEST_F(AlphabetTest, OlderVersionsLoad) {
    // 0x101: text entries as u16 pairs, a flags word.
    Items v101;
    {
        Items& i = v101;
        i.fill16(7, X).u16(2).u16(16);
        i.u16s({X, X, 0}).fill16(13, X);
        i.fill16(23, X).u16(0).fill16(8, X);
        i.fill16(4, X).u16(0).fill16(31, X).u16(1).fill16(27, X);
        i.u16s({0, 1, 2});
        // Offset and symbol pairs of plain words: (0, 0), (1, 1) and the closing (2, X). The
        // 8-byte entries replace these in later versions.
        i.u16s({0, 0, 1, 1, 2, X});
        i.bytes("aA");
        i.u16s({0, 1});
        i.u8(0).u16(1).record(0, 1, 1).u32(1).u8(0).u8(0);
    }
    GyAlphabet* a = loadRaw(v101.little(), 0x101);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(find(a, "A"), 1);
    uint16_t out[3];
    ASSERT_TRUE(v(a)->caseVariants(ctx, a, 1, 0, out));
    EXPECT_EQ(out[0], 0);
    // Storing writes the current layout whatever was loaded, so an alphabet from the old version
    // must come out identical to one compiled today from the same symbols.
    EXPECT_EQ(store(a, 0), store(compile(alphabetOf({"a", "A"})), 0));

    // 0x100: no flags word, table 0 only.
    Items v100;
    {
        Items& i = v100;
        i.fill16(7, X).u16(2).u16(16);
        i.u16s({X, X, 0}).fill16(13, X);
        i.fill16(23, X).u16(0).fill16(8, X);
        i.fill16(4, X).u16(0).fill16(31, X).u16(1).fill16(27, X);
        i.u16s({0, 1, 2});
        i.u16s({0, 0, 1, 1, 2, X});
        i.bytes("aA");
        i.u16s({0, 1});
        // The table items follow the record directly. With no word to say which tables exist, the
        // loader has to take the one that is there as table 0.
        i.u8(0).u16(1).record(0, 1, 1).u8(0).u8(0);
    }
    a = loadRaw(v100.little(), 0x100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v(a)->isCasedSymbol(ctx, a, 1), 1);

    // 0x102: 8-byte entries; a record {0, 0, 0} cuts the valid records there, and the store
    // writes only those and no item that named a dropped record.
    Items v102;
    {
        Items& i = v102;
        i.fill16(7, X).u16(2).u16(16);
        i.u16s({X, X, 0}).fill16(13, X);
        i.fill16(23, X).u16(0).fill16(8, X);
        i.fill16(4, X).u16(0).fill16(31, X).u16(1).fill16(27, X);
        i.u16s({0, 1, 2});
        i.entry(0, 0).entry(1, 1).entry(2, X);
        i.bytes("aA");
        i.u16s({0, 1});
        // Symbol 0 uses record 0 and symbol 1 uses record 1, the all-zero one. Validity ends at
        // record 1, so "A" loses its variants even though record 0 would have described it.
        i.u8(0).u16(2).record(0, 1, 1).record(0, 0, 0).u32(1).u8(0).u8(1);
    }
    a = loadRaw(v102.little(), 0x102);
    ASSERT_NE(a, nullptr);
    auto* ca = reinterpret_cast<gy::CompactAlphabet*>(a);
    EXPECT_EQ(ca->caseRecordCount, 2);
    EXPECT_EQ(ca->validCaseRecordCount, 1);
    EXPECT_FALSE(v(a)->caseVariants(ctx, a, 1, 0, out));
    Bytes again = store(a, 0);
    GyAlphabet* reread = readBack(again);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reinterpret_cast<gy::CompactAlphabet*>(reread)->caseRecordCount, 1);
    // The first store already dropped the invalid record, so from here on storing and reading
    // change nothing more.
    EXPECT_EQ(store(reread, 0), again);
}

TEST_F(AlphabetTest, MalformedStoredDataIsInvalidData) {
    Bytes good = latinPair().little();
    auto corrupt = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        size_t k = at;
        for (uint8_t x : bytes) b[k++] = x;
        return b;
    };
    // Byte offsets into the little-endian pair above: 18 of header, then 16, 32 and 64 words of
    // index, 3 bucket starts, 3 entries of 8 bytes, 2 bytes of text and 2 symbol words. They come
    // to 18, 50, 114, 242, 248, 274 and 278 and must follow any change to latinPair.
    size_t l1 = 18, l2 = l1 + 32, l3 = l2 + 64, buckets = l3 + 128, entries = buckets + 6;
    size_t symbols = entries + 24 + 2, flag = symbols + 4;
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"L1 neither 0 nor 16", corrupt(16, {8, 0})},
        {"level-1 start past level 2", corrupt(l1, {0x40, 0})},
        {"level-2 start past level 3", corrupt(l2, {0x40, 0})},
        {"bucket past the bucket starts", corrupt(l3, {5, 0})},
        {"bucket starts descending", corrupt(buckets, {2, 0})},
        {"entry symbol past N", corrupt(entries + 4, {9, 0})},
        {"entry offsets descending", corrupt(entries, {2, 0, 0, 0})},
        {"symbol entry past E", corrupt(symbols, {7, 0})},
        {"symbol entry of another symbol", corrupt(symbols, {1, 0})},
        {"flag above 1", corrupt(flag, {2})},
        {"record id past N", corrupt(flag + 3, {5, 0})},
        {"table flags beyond bit 2", corrupt(flag + 9, {8})},
        {"table item past the records", corrupt(flag + 13, {1})},
        {"short", Bytes(good.begin(), good.end() - 1)},
    };
    for (const auto& c : cases) {
        uint32_t error = 0;
        EXPECT_EQ(loadRaw(c.data, 0x103, &error), nullptr) << c.what;
        // A short read is the stream's own code; inside a chunk the reader makes it InvalidData.
        if (std::strcmp(c.what, "short") != 0) {
            EXPECT_EQ(error, GY_ERROR_InvalidData) << c.what;
        } else {
            EXPECT_NE(error, 0u);
        }
    }
    // The unchanged data has to load, otherwise the refusals above could all come from something
    // other than the byte each case changes.
    EXPECT_NE(loadRaw(good, 0x103), nullptr);
}

TEST_F(AlphabetTest, CaseItemsWidenFrom128Records) {
    // ASCII letters give 26 records; with the Latin extended additional pairs well over 128.
    for (bool extended : {false, true}) {
        GyAlphabet* e = editable();
        for (uint32_t cp = 0x41; cp <= 0x5A; ++cp) {
            add(e, u8({cp}));
            add(e, u8({cp + 0x20}));
        }
        if (extended) {
            // This range gives 75 pairs and the next one 45; with the 26 ASCII pairs that makes
            // 146, above the limit of 128. U+1E96 to U+1E9F are left out because they are not
            // simple neighbouring pairs.
            for (uint32_t cp = 0x1E00; cp < 0x1E96; cp += 2) {
                add(e, u8({cp}));
                add(e, u8({cp + 1}));
            }
            for (uint32_t cp = 0x1EA0; cp < 0x1EFA; cp += 2) {
                add(e, u8({cp}));
                add(e, u8({cp + 1}));
            }
        }
        GyAlphabet* c = compile(e);
        auto* cc = reinterpret_cast<gy::CompactAlphabet*>(c);
        EXPECT_EQ(cc->caseRecordCount >= 0x80, extended) << cc->caseRecordCount;
        Bytes stored = store(c, 0);
        GyAlphabet* back = readBack(stored);
        ASSERT_NE(back, nullptr);
        // Nothing here reads the item width itself. If storing and loading disagreed on it, the
        // items would be read at wrong places and this comparison or the one of the variants below
        // would fail.
        EXPECT_EQ(store(back, 0), stored);
        EXPECT_EQ(reinterpret_cast<gy::CompactAlphabet*>(back)->caseRecordCount, cc->caseRecordCount);
        for (uint16_t id = 0; id < v(c)->symbolCount(ctx, c); ++id) {
            uint16_t a[3], b[3];
            EXPECT_EQ(v(c)->caseVariants(ctx, c, id, 0, a), v(back)->caseVariants(ctx, back, id, 0, b));
            EXPECT_EQ(std::memcmp(a, b, 6), 0);
        }
        uint16_t out[3];
        ASSERT_TRUE(v(c)->caseVariants(ctx, c, 1, 0, out)); // "a"
        EXPECT_EQ((std::vector<uint16_t>{out, out + 3}), (std::vector<uint16_t>{1, 0, 0}));
    }
}

// ---- Export form ----

TEST_F(AlphabetTest, ExportCodecChoice) {
    struct Case {
        std::vector<std::string> symbols;
        uint32_t codec;
    } cases[] = {
        {{"a", "b", "1"}, GY_CODEC_Utf8},
        {{"a", "b", u8({0xE9})}, GY_CODEC_Windows1252},
        {{u8({0x3B1}), u8({0x3B2})}, GY_CODEC_Utf16LE},
        {{}, GY_CODEC_Utf16LE},
    };
    for (const auto& c : cases) {
        GyAlphabet* e = editable();
        for (const auto& s : c.symbols) add(e, s);
        GyAlphabet* compact = compile(e);
        Bytes form = exportForm(compact, 0);
        // The codec id follows the 13 fixed bytes and the two bytes of an empty id list.
        ASSERT_GE(form.size(), 19u);
        // Put together low byte first because the form was exported with flags 0. The highest byte
        // is widened before its shift, which could otherwise overflow a signed int.
        uint32_t codec = form[15] | form[16] << 8 | form[17] << 16 | uint32_t(form[18]) << 24;
        EXPECT_EQ(codec, c.codec) << c.symbols.size();
        uint32_t size = 0;
        ASSERT_TRUE(compactMethods()->exportedSize(ctx, compact, nullptr, &size));
        EXPECT_EQ(size, form.size());
    }
}

TEST_F(AlphabetTest, GoldenExportFormInBothByteOrders) {
    GyAlphabet* c = compile(alphabetOf({"a", "A"}));
    Items want;
    // The four special ids, the symbol count of 2 and the empty-id count of 0 come before the
    // codec; the text follows with its length. The first 13 bytes have a fixed size, and the tests
    // that patch the form count on that.
    want.u8(1).fill16(4, X).u16(2).u16(1).u16(0).u32(GY_CODEC_Utf8).u32(2).bytes("aA").u8(1);
    EXPECT_EQ(exportForm(c, 0), want.little());
    EXPECT_EQ(exportForm(c, GY_OBJECT_WRITER_BIG_ENDIAN), want.big());
}

TEST_F(AlphabetTest, ExportImportRoundTrips) {
    struct Case {
        // The longest symbols have 1, 2 and 8 code points, and each case mixes in empty symbols,
        // which have no text and travel only as listed ids. U+FEFF is an ordinary symbol here and
        // must not be dropped as a byte order mark, even at the very start of the text.
        std::vector<std::string> symbols;
    } cases[] = {
        {{"a", "", "b", "", u8({0xFEFF}), "c"}},                       // K = 1, id list
        {{u8({0xFEFF}), u8({0x61, 0x301}), "", u8({0x3B1})}},           // K = 2, leading U+FEFF
        {{"x", u8({0x61, 0x301, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307}), ""}}, // K = 8
    };
    for (const auto& cs : cases) {
        GyAlphabet* e = editable();
        for (const auto& s : cs.symbols) {
            if (s.empty()) v(e)->addEmptySymbol(ctx, e);
            else add(e, s);
        }
        // Set before compiling, since the compiled alphabet takes these ids over from its source.
        // None of the three alphabets has a symbol 7, so the id must travel as it is, without
        // being checked against the count.
        e->specialSymbol0 = 1;
        e->specialSymbol2 = 7;
        e->diacriticSymbol = 0;
        GyAlphabet* c = compile(e);
        Bytes form = exportForm(c, 0);
        GyAlphabet* back = importForm(form);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(v(back)->symbolCount(ctx, back), v(c)->symbolCount(ctx, c));
        for (uint16_t id = 0; id < v(c)->symbolCount(ctx, c); ++id) {
            EXPECT_EQ(text(back, id), text(c, id));
            EXPECT_EQ(v(back)->isEmptySymbol(ctx, back, id), v(c)->isEmptySymbol(ctx, c, id));
        }
        EXPECT_EQ(back->specialSymbol0, 1);
        EXPECT_EQ(back->specialSymbol2, 7);
        EXPECT_EQ(back->diacriticSymbol, 0);
        // The form carries no index or derived tables, so equal stored bytes show that the import
        // rebuilt them just as compiling does.
        EXPECT_EQ(store(back, 0), store(c, 0));
    }
}

TEST_F(AlphabetTest, MalformedExportFormsAreRefused) {
    GyAlphabet* c = compile(alphabetOf({"a", "", "b"}));
    Bytes good = exportForm(c, 0); // K = 1: the id list {1}
    // Patches a copy of the good form. The offsets fit its single empty id: the id count is at 13,
    // the id at 15 and the codec at 17.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        for (uint8_t x : bytes) b[at++] = x;
        return b;
    };
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"version 2", with(0, {2})},
        {"more empty ids than symbols", with(13, {4, 0})},
        {"empty id past N", with(15, {3, 0})},
        {"unknown codec", with(17, {3, 0, 0, 0})},
        {"short", Bytes(good.begin(), good.end() - 1)},
    };
    for (const auto& cs : cases) {
        gy::clearError(ctx);
        EXPECT_EQ(importForm(cs.data), nullptr) << cs.what;
    }
    // Two empty ids out of order.
    GyAlphabet* two = compile(alphabetOf({"", "", "a"}));
    Bytes form = exportForm(two, 0);
    // The list is {0, 1}, two words at 15 and 17. Their high bytes are both 0, so swapping the low
    // bytes is enough to make it {1, 0}, and the ids must ascend.
    std::swap(form[15], form[17]);
    EXPECT_EQ(importForm(form), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
}

// ---- Compact against editable ----

TEST_F(AlphabetTest, RandomAlphabetsAnswerLikeTheirSource) {
    // A fixed seed, so each run builds the same alphabets and a failure can be repeated.
    std::mt19937 rng(19);
    const uint32_t pool[] = {0x61, 0x62, 0x41, 0x42, 0xE1, 0xC1, 0x301, 0x308, 0x3B1, 0x391, 0x3AC,
                             0x628, 0x64E, 0xFE91, 0x4E00, 0xE01, 0x31, 0x663, 0xDF, 0x3A3, 0x20, 0xA};
    for (int round = 0; round < 6; ++round) {
        GyAlphabet* e = editable();
        // The number of additions, not of symbols: short texts from a pool of 22 code points
        // repeat, and a repeat returns its old id. The real count is read from the alphabet below.
        uint32_t size = 1 + rng() % 2000;
        for (uint32_t i = 0; i < size; ++i) {
            if (rng() % 40 == 0) {
                v(e)->addEmptySymbol(ctx, e);
                continue;
            }
            std::string s;
            uint32_t n = 1 + rng() % 3;
            for (uint32_t k = 0; k < n; ++k) s += u8({pool[rng() % (sizeof pool / 4)]});
            // A presentation form stands alone: the editable alphabet reads the forms of every
            // symbol by its first code point, the compact one only of all-Arabic symbols.
            if (s.rfind(u8({0xFE91}), 0) == 0) s = u8({0xFE91});
            add(e, s);
        }
        // Has to be set before compiling. With it unset both alphabets would answer 0 for every
        // symbol, and the comparison of hasDiacritic would prove nothing.
        e->diacriticSymbol = 0;
        GyAlphabet* c = compile(e);
        ASSERT_NE(c, nullptr);
        uint16_t n = v(e)->symbolCount(ctx, e);
        ASSERT_EQ(v(c)->symbolCount(ctx, c), n);
        for (uint16_t id = 0; id < n; ++id) {
            std::string t = text(e, id);
            ASSERT_EQ(text(c, id), t);
            ASSERT_EQ(v(c)->isEmptySymbol(ctx, c, id), v(e)->isEmptySymbol(ctx, e, id));
            if (!t.empty()) { ASSERT_EQ(find(c, t), id); }
            EXPECT_EQ(v(c)->hasDiacritic(ctx, c, id) != 0, v(e)->hasDiacritic(ctx, e, id) != 0);
            for (uint32_t mode = 0; mode < 3; ++mode) {
                uint16_t a[3], b[3];
                ASSERT_TRUE(v(e)->caseVariants(ctx, e, id, mode, a));
                bool any = false;
                for (int k = 0; k < 3; ++k) any |= a[k] != X && a[k] != id;
                // Documented difference: without a record the compact answer is false.
                if (!any) continue;
                ASSERT_TRUE(v(c)->caseVariants(ctx, c, id, mode, b));
                // The compiled answer also names the symbol itself where the editable one leaves
                // it out, so the expected values are adjusted first. For id 9, {X, 4, 4} becomes
                // {9, 4, 4}; if the first slot is taken and the second is X, the id goes there
                // instead.
                if (a[0] == X && a[1] != id && a[2] != id) a[0] = id;
                else if (a[0] != id && a[1] == X && a[2] != id) a[1] = id;
                EXPECT_EQ(std::memcmp(a, b, 6), 0) << id << " mode " << mode;
            }
            uint16_t fe[4], fc[4];
            ASSERT_TRUE(v(e)->arabicForms(ctx, e, id, fe));
            ASSERT_TRUE(v(c)->arabicForms(ctx, c, id, fc));
            // Documented difference: the compact table also names a form's own id.
            for (int k = 1; k < 4; ++k)
                if (fe[k] != X) { EXPECT_EQ(fc[k], fe[k]) << id; }
            // Compared in one direction only: asked about a form, the editable alphabet may leave
            // the base as X where the compiled one names it.
            if (fe[0] != X) { EXPECT_EQ(fc[0], fe[0]) << id; }
        }
        Bytes stored = store(c, 0);
        GyAlphabet* back = readBack(stored);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(store(back, 0), stored);
        // Frees the two large results before the next round. The editable source stays registered
        // and goes in TearDown.
        release(back);
        release(c);
    }
}

TEST_F(AlphabetTest, CompileAndLoadSurviveEveryFailingAllocation) {
    GyAlphabet* e = alphabetOf({"a", "A", u8({0xE1}), u8({0x628}), u8({0xFE91}), u8({0x4E00}), ""});
    // Made before the first failure is injected, so the loads below start from good data.
    Bytes stored = store(compile(e), 0);
    for (int failAt = 0; failAt < 400; ++failAt) {
        gytest::TestAllocator::failAt(failAt + 1);
        auto* m = static_cast<const GyEditableAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_EditableAlphabet));
        // Calls compile directly rather than through the fixture, which would register every
        // result until TearDown. Null and a finished alphabet are both accepted; what is tested is
        // that nothing crashes and that the counters are back at their baseline in the end.
        GyAlphabet* c = m->compile(ctx, e, 1);
        gytest::TestAllocator::reset();
        if (c) gy::destroyObject(ctx, c);
    }
    for (int failAt = 0; failAt < 200; ++failAt) {
        gytest::TestAllocator::failAt(failAt + 1);
        gy::MemoryInputStream mem;
        gy::initMemoryInputStream(ctx, &mem, stored.data(), uint32_t(stored.size()));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        void* o = r ? gy::readObject(ctx, r) : nullptr;
        // Reset before the cleanup, so only the load meets the failure. The reader may be null
        // when its own creation was the call that failed.
        gytest::TestAllocator::reset();
        if (o) gy::destroyObject(ctx, o);
        if (r) gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
    }
}

TEST_F(AlphabetTest, MemorySizeProperty) {
    GyAlphabet* c = compile(alphabetOf({"a", "A"}));
    uint32_t size = 0;
    ASSERT_TRUE(gy::getProperty(ctx, c, 0x40002, &size, 4));
    // index 32 + 64 + 128 + 6 + 24 + 2, entries 4, bits none, records 6 + table 2, Arabic 16, 116
    EXPECT_EQ(size, 32u + 64 + 128 + 6 + 24 + 2 + 4 + 6 + 2 + 16 + 116);
}

} // namespace
