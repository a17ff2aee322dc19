// Character filters: mode changes, NFC keys, the compact build and lookup against the editable
// filter, the stored format in both byte orders and from the older version, malformed data,
// and the alphabet methods.
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/text/cluster_iterator.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/type_registry.h"
#include "runtime/filter/character_filter.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

// Encodes code points as UTF-8 by hand. 0xE9 takes the two-byte branch: 0xE9 >> 6 is 3, giving C3,
// and 0xE9 & 0x3F is 0x29, giving A9. Values are not checked, so surrogates would be encoded like
// any other number.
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

// Stored data written as items, so that the other byte order reverses each item whole.
struct Items {
    // Each entry holds one stored number, low byte first. The malformed-data test addresses
    // entries by position, so a change in how the helpers split data moves those positions.
    std::vector<Bytes> items;
    Items& u8(uint8_t b) { items.push_back({b}); return *this; }
    Items& u16(uint16_t w) { items.push_back({uint8_t(w), uint8_t(w >> 8)}); return *this; }
    Items& u16s(std::initializer_list<uint16_t> ws) { for (auto w : ws) u16(w); return *this; }
    Items& u32(uint32_t w) {
        items.push_back({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
        return *this;
    }
    Items& fill16(size_t n, uint16_t w) { for (size_t i = 0; i < n; ++i) u16(w); return *this; }
    // Text goes in as one-byte items, so reversing items for the other byte order leaves it
    // readable in the same sequence.
    Items& bytes(const std::string& s) { for (char ch : s) u8(uint8_t(ch)); return *this; }
    // A level with `n` items, all empty but the given (position, value) pairs.
    Items& level(size_t n, std::initializer_list<std::pair<size_t, uint16_t>> set) {
        // 0xFFFF marks a slot that leads nowhere.
        std::vector<uint16_t> v(n, 0xFFFF);
        for (auto [i, w] : set) v[i] = w;
        for (uint16_t w : v) u16(w);
        return *this;
    }
    Bytes little() const {
        Bytes out;
        for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
        return out;
    }
    // Reverses the bytes inside each item and keeps the items in order: 0x0102 is held as 02 01
    // and comes out as 01 02.
    Bytes big() const {
        Bytes out;
        for (const auto& i : items) out.insert(out.end(), i.rbegin(), i.rend());
        return out;
    }
};

// A stored object has other data in front of the filter's own, so just the tail is compared. The
// size test comes first, since otherwise the start would fall before the beginning of the data.
bool endsWith(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

// "a" hashes to 0x2B5C4 and "b" to 0x2B5C7: level-1 slot 2, level-2 offset 23, level-3
// offsets 4 and 7, so two buckets in one level-3 block.
Items smallFilter(bool narrowOffsets) {
    Items d;
    // Each level holds positions in the next one, and level 3 holds bucket numbers. The index 0,
    // 1, 2 gives bucket 0 the entry 0 and bucket 1 the entry 1; the offsets 0, 1, 2 then cut the
    // pool into "a" and "b". Index and offsets have one item more than they describe, so the last
    // offset is also the pool's length.
    d.u8(1).level(16, {{2, 0}}).level(32, {{23, 0}}).level(64, {{4, 0}, {7, 1}}).u16s({0, 1, 2});
    // The older format writes the offsets in 16 bits, the current one in 32; nothing else differs.
    if (narrowOffsets) d.u16s({0, 1, 2});
    else d.u32(0).u32(1).u32(2);
    return d.bytes("ab");
}
Items emptyFilter(uint8_t mode) {
    Items d;
    // Three levels of 16 empty slots, 17 zero index items and the single offset 0, which says the
    // pool is empty. The mode alone decides whether such a filter takes everything (0) or nothing
    // (1).
    d.u8(mode).fill16(16, 0xFFFF).fill16(16, 0xFFFF).fill16(16, 0xFFFF).fill16(17, 0).u32(0);
    return d;
}

// Keeps the objects a test makes and destroys them at the end, then checks that the context's
// counters are back where they began. An object left out of own and not destroyed by the test
// would spoil that check.
class FilterTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        // Goes backwards, so later objects go before the ones they were made from. This has to
        // happen before the counter check and while the context still exists.
        for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) gy::destroyObject(ctx, *it);
        owned_.clear();
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    // Ignores null but passes it on, so a failing call can be wrapped directly and its result
    // tested. Objects given to this must not be destroyed by the test as well.
    template <typename T> T* own(T* o) {
        if (o) owned_.push_back(o);
        return o;
    }
    GyCharacterFilter* editable() {
        return own(static_cast<GyCharacterFilter*>(
            gy::createObject(ctx, gy::getType(ctx, GY_TYPE_EditableCharacterFilter))));
    }
    // Builds a separate compact filter; the editable one stays usable and can be changed and
    // compiled again. Gives null when the build is refused.
    GyCharacterFilter* compile(GyCharacterFilter* e) {
        auto* m = static_cast<const GyEditableFilterMethods*>(gy::methodsOf(ctx, GY_TYPE_EditableCharacterFilter));
        return own(m->toCompactFilter(ctx, e));
    }
    GyCharacterFilter* toEditable(GyCharacterFilter* c) {
        auto* m = static_cast<const GyCompactFilterMethods*>(gy::methodsOf(ctx, GY_TYPE_CompactCharacterFilter));
        return own(m->toEditableFilter(ctx, c));
    }
    const GyCharacterFilterMethods* methods() {
        return static_cast<const GyCharacterFilterMethods*>(gy::methodsOf(ctx, GY_TYPE_CharacterFilter));
    }
    // Makes an iterator whose current cluster is the entire buffer, whatever it contains. It keeps
    // a pointer to the buffer, which therefore has to outlive it.
    GyClusterIterator cluster(const GyByteBuffer* bytes, uint32_t codec = GY_CODEC_Utf8) {
        GyClusterIterator it{};
        it.bytes = bytes;
        it.codec = gy::codecById(ctx, codec);
        it.codec->init(ctx, bytes, &it.clusterStart); // as a cluster iterator sets its cursors up
        // The end cursor starts as a copy of the start cursor, so it takes over whatever the
        // codec's init set up, and then only its position moves to the end.
        it.clusterEnd = it.clusterStart;
        it.clusterEnd.position = bytes->length;
        gy::lookAheadClass(&it) = -1;
        return it;
    }
    // Runs one cluster-taking slot on the text.
    bool call(bool (*slot)(GyRuntimeContext*, GyCharacterFilter*, const GyClusterIterator*),
              GyCharacterFilter* f, const std::string& text) {
        // The length is passed explicitly, so text containing zero bytes is not cut short.
        GyByteBuffer view = gy::byteBufferView(text.data(), uint32_t(text.size()));
        GyClusterIterator it = cluster(&view);
        return slot(ctx, f, &it);
    }
    bool accepts(GyCharacterFilter* f, const std::string& t) { return call(f->vtable->filterAccepts, f, t); }
    bool accept(GyCharacterFilter* f, const std::string& t) { return call(f->vtable->filterAccept, f, t); }
    bool reject(GyCharacterFilter* f, const std::string& t) { return call(f->vtable->filterReject, f, t); }

    // Writes the object with its framing and returns the bytes, or an empty vector with a test
    // failure. Flag 1 selects big-endian order and 0 little-endian.
    Bytes store(void* object, uint32_t flags) {
        // A fixed 4 MiB buffer; an object that does not fit makes the write fail.
        Bytes out(1 << 22);
        gy::MemoryOutputStream mem;
        EXPECT_TRUE(gy::initMemoryOutputStream(ctx, &mem, out.data(), uint32_t(out.size())));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
        bool ok = gy::writeObject(ctx, w, object);
        gy::destroyObject(ctx, w);
        EXPECT_TRUE(ok) << std::hex << gy::getError(ctx);
        // The position is taken after the writer is gone and before the stream is, since the
        // stream is what holds it.
        out.resize(ok ? mem.position : 0);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return out;
    }
    // Reads an object written by store, in either byte order. A failed read comes back as null,
    // which own lets through.
    GyCharacterFilter* readBack(const Bytes& bytes) {
        gy::MemoryInputStream mem;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &mem, bytes.data(), uint32_t(bytes.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        void* o = gy::readObject(ctx, r);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return own(static_cast<GyCharacterFilter*>(o));
    }
    // Runs the stored-format load on raw data of the given version, little-endian.
    GyCharacterFilter* loadRaw(const Bytes& data, uint16_t version, uint32_t* error = nullptr) {
        // Goes round the framing: it makes an empty compact filter and calls its load directly, so
        // a test can choose both the raw bytes and the version number.
        auto* c = static_cast<GyCharacterFilter*>(
            gy::createObject(ctx, gy::getType(ctx, GY_TYPE_CompactCharacterFilter)));
        gy::MemoryInputStream mem;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &mem, data.data(), uint32_t(data.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        auto* api = static_cast<const GySerializableApi*>(gy::queryInterface(ctx, c, GY_TYPE_Serializable));
        // Cleared right before the load and read right after it, so the reported code is the
        // load's own and not one from the set-up or the clean-up.
        gy::clearError(ctx);
        bool ok = api->load(ctx, c, r, version);
        if (error) *error = gy::getError(ctx);
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
        // After a failed load the half-filled filter is destroyed here, which also shows that it
        // can be. Only a loaded one goes to the owned list.
        if (!ok) {
            gy::destroyObject(ctx, c);
            return nullptr;
        }
        return own(c);
    }
    uint32_t memorySize(GyCharacterFilter* c) {
        uint32_t size = 0;
        EXPECT_TRUE(gy::getProperty(ctx, c, 0x40002, &size, 4));
        return size;
    }

private:
    std::vector<void*> owned_;
};

// ---- Editable filter ----

TEST_F(FilterTest, ModeTransitions) {
    // A new editable filter accepts everything. After rejectAll its set lists what is accepted;
    // after acceptAll it lists what is rejected. Accept and reject therefore add to the set in one
    // mode and remove from it in the other.
    GyCharacterFilter* f = editable();
    const GyCharacterFilterVtable* v = f->vtable;
    EXPECT_TRUE(v->filterAcceptsAny(ctx, f));
    EXPECT_TRUE(accepts(f, "a"));
    EXPECT_TRUE(accepts(f, u8({0x4E00})));

    ASSERT_TRUE(v->filterRejectAll(ctx, f));
    EXPECT_FALSE(v->filterAcceptsAny(ctx, f));
    EXPECT_FALSE(accepts(f, "a"));

    ASSERT_TRUE(accept(f, "a"));
    EXPECT_TRUE(v->filterAcceptsAny(ctx, f));
    EXPECT_TRUE(accepts(f, "a"));
    EXPECT_FALSE(accepts(f, "b"));
    // Removing the only listed entry leaves a filter that accepts nothing, the same answer as
    // after rejectAll.
    ASSERT_TRUE(reject(f, "a"));
    EXPECT_FALSE(accepts(f, "a"));
    EXPECT_FALSE(v->filterAcceptsAny(ctx, f)); // emptied by removal, not by rejectAll
    EXPECT_TRUE(reject(f, "z"));               // not in the set: nothing to do

    ASSERT_TRUE(v->filterAcceptAll(ctx, f));
    EXPECT_TRUE(accepts(f, "a"));
    ASSERT_TRUE(reject(f, "b"));
    EXPECT_FALSE(accepts(f, "b"));
    EXPECT_TRUE(accepts(f, "c"));
    // Takes "b" off the list of exceptions, after which nothing is refused again.
    ASSERT_TRUE(accept(f, "b"));
    EXPECT_TRUE(accepts(f, "b"));
}

TEST_F(FilterTest, KeysAreNfc) {
    GyCharacterFilter* f = editable();
    ASSERT_TRUE(f->vtable->filterRejectAll(ctx, f));
    // e followed by U+0301 is stored as the single U+00E9, so both spellings are found afterwards,
    // while a bare e remains a different key.
    ASSERT_TRUE(accept(f, u8({'e', 0x301})));
    EXPECT_TRUE(accepts(f, u8({0xE9})));
    EXPECT_TRUE(accepts(f, u8({'e', 0x301})));
    EXPECT_FALSE(accepts(f, "e"));
    // Longer than any fixed key buffer: a with twenty accents, 40 bytes once composed.
    std::string longCluster = "a";
    for (int i = 0; i < 20; ++i) longCluster += u8({0x301});
    ASSERT_TRUE(accept(f, longCluster));
    EXPECT_TRUE(accepts(f, longCluster));
    GyCharacterFilter* c = compile(f);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(accepts(c, u8({0xE9})));
    // The composed spelling of the long cluster: U+00E1 takes up the first accent, leaving 19, so
    // 2 + 38 = 40 bytes.
    std::string composed = u8({0xE1});
    for (int i = 0; i < 19; ++i) composed += u8({0x301});
    EXPECT_TRUE(accepts(c, composed)); // the compact filter looks up NFC as given
    // The compact filter does not compose what it is asked about, so the decomposed spelling
    // misses even though the editable filter accepts it. Callers must hand it NFC text.
    EXPECT_FALSE(accepts(c, longCluster));
}

TEST_F(FilterTest, ClustersThatAreNotValidUtf8) {
    GyCharacterFilter* f = editable();
    ASSERT_TRUE(f->vtable->filterRejectAll(ctx, f));
    // Malformed bytes read as U+FFFD, so both spellings name the same key.
    ASSERT_TRUE(accept(f, "\xC3"));
    EXPECT_TRUE(accepts(f, u8({0xFFFD})));
    EXPECT_TRUE(accepts(f, "\x80"));
    EXPECT_FALSE(accepts(f, "a"));
    // An iterator whose range lies outside its buffer is refused, not read.
    std::string text = "ab";
    GyByteBuffer view = gy::byteBufferView(text.data(), 2);
    GyClusterIterator it = cluster(&view);
    // The buffer has two bytes, so an end at 5 is out of range. The editable filter refuses with
    // an error, and the compact filter must answer no.
    it.clusterEnd.position = 5;
    gy::clearError(ctx);
    EXPECT_FALSE(f->vtable->filterAccept(ctx, f, &it));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    GyCharacterFilter* c = compile(f);
    EXPECT_FALSE(c->vtable->filterAccepts(ctx, c, &it));
}

TEST_F(FilterTest, ClustersInOtherCodecsAreConverted) {
    GyCharacterFilter* f = editable();
    ASSERT_TRUE(f->vtable->filterRejectAll(ctx, f));
    ASSERT_TRUE(accept(f, u8({0xE9})));
    ASSERT_TRUE(accept(f, u8({0x1F600})));
    GyCharacterFilter* c = compile(f);
    // The s suffix keeps zero bytes in the literals; without it "\xE9\x00" would end after one
    // byte. U+1F600 appears as the surrogates D83D DE00, hence 3D D8 00 DE in little-endian order.
    struct Case { std::string bytes; uint32_t codec; bool accepted; } cases[] = {
        {"\xE9\x00"s, GY_CODEC_Utf16LE, true},
        {"\x00\xE9"s, GY_CODEC_Utf16BE, true},
        {"\x3D\xD8\x00\xDE"s, GY_CODEC_Utf16LE, true},
        {"\xE9", GY_CODEC_Iso8859_1, true},
        {"e\x00\x01\x03"s, GY_CODEC_Utf16LE, true}, // e + U+0301: NFC for the editable filter only
        {"\xEA\x00"s, GY_CODEC_Utf16LE, false},
    };
    for (const auto& k : cases) {
        GyByteBuffer view = gy::byteBufferView(k.bytes.data(), uint32_t(k.bytes.size()));
        GyClusterIterator it = cluster(&view, k.codec);
        EXPECT_EQ(f->vtable->filterAccepts(ctx, f, &it), k.accepted) << k.bytes;
        // Of these cases only the decomposed one begins with the byte 'e', so the first byte tells
        // whether the text is already NFC and the compact filter can be expected to find it.
        bool nfc = k.bytes[0] != 'e';
        EXPECT_EQ(c->vtable->filterAccepts(ctx, c, &it), k.accepted && nfc) << k.bytes;
    }
}

// ---- Compact filter ----

TEST_F(FilterTest, CompactFilterIsReadOnly) {
    // Compiled from a new editable filter, so it accepts everything. The four changing calls must
    // fail and leave that unchanged.
    GyCharacterFilter* c = compile(editable());
    const GyCharacterFilterVtable* v = c->vtable;
    struct { const char* what; bool ok; } calls[] = {
        {"acceptAll", v->filterAcceptAll(ctx, c)},
        {"rejectAll", v->filterRejectAll(ctx, c)},
        {"accept", accept(c, "a")},
        {"reject", reject(c, "a")},
    };
    for (const auto& k : calls) EXPECT_FALSE(k.ok) << k.what;
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    EXPECT_TRUE(accepts(c, "a")); // still accept-everything
    EXPECT_TRUE(v->filterAcceptsAny(ctx, c));
}

// Each source is of the wrong kind: the compact type is offered a compact filter and the editable
// type an editable one. The other two cases give a size smaller than the argument struct, and a
// null pointer with the right size. All must end in the same error code.
TEST_F(FilterTest, InitialisersCheckTheirArguments) {
    GyCharacterFilter* e = editable();
    GyCharacterFilter* c = compile(e);
    GyType* compactType = gy::getType(ctx, GY_TYPE_CompactCharacterFilter);
    GyType* editableType = gy::getType(ctx, GY_TYPE_EditableCharacterFilter);
    GyCompactFilterArgs wrongKind{c};
    GyEditableFilterArgs wrongKind2{e};
    struct { GyType* type; const void* args; uint32_t size; } cases[] = {
        {compactType, &wrongKind, sizeof wrongKind},
        {compactType, &wrongKind, 4},
        {editableType, &wrongKind2, sizeof wrongKind2},
        {editableType, nullptr, sizeof wrongKind2},
    };
    for (const auto& k : cases) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::createObjectWithArgs(ctx, k.type, k.args, k.size), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    }
}

// Compares four forms of one set against a std::set: the editable filter, its compact build, the
// editable filter made back from that, and the compact filter after storing and reading.
TEST_F(FilterTest, CompactAndEditableAgreeOnRandomSets) {
    // A fixed seed, so a failing sequence comes up again on the next run.
    std::mt19937 rng(20);
    // There are no combining marks here, so any string made from these is already NFC. That is
    // what allows raw bytes as keys in the reference set and lets the compact filter agree with
    // the editable one.
    const uint32_t alphabet[] = {'a', 'b', 'c', 'x', 'y', 'z', 0xE9, 0xF6, 0x3B1, 0x3C9, 0x4E00, 0x4E8C, 0x1F600};
    auto randomCluster = [&] {
        std::string s;
        size_t n = 1 + rng() % 3;
        for (size_t i = 0; i < n; ++i) s += u8({alphabet[rng() % std::size(alphabet)]});
        return s;
    };
    // Mode 1 starts from rejectAll and lists accepted clusters; mode 0 stays with
    // accept-everything and lists rejected ones.
    for (uint8_t mode : {1, 0}) {
        GyCharacterFilter* e = editable();
        if (mode) {
            ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
        }
        std::set<std::string> listed;
        for (int i = 0; i < 3000; ++i) {
            std::string s = randomCluster();
            // Three steps in four add and one removes. A removal may name a cluster that was never
            // added, and it must still report success.
            bool add = rng() % 4 != 0;
            ASSERT_TRUE(mode == 1 ? (add ? accept(e, s) : reject(e, s)) : (add ? reject(e, s) : accept(e, s)));
            if (add) listed.insert(s);
            else listed.erase(s);
        }
        GyCharacterFilter* c = compile(e);
        ASSERT_NE(c, nullptr);
        GyCharacterFilter* back = toEditable(c);
        GyCharacterFilter* reread = readBack(store(c, 1));
        ASSERT_NE(back, nullptr);
        ASSERT_NE(reread, nullptr);
        for (int i = 0; i < 4000; ++i) {
            std::string s = randomCluster();
            // A listed cluster is accepted in mode 1 and refused in mode 0; an unlisted one is the
            // other way round.
            bool want = listed.count(s) ? mode == 1 : mode == 0;
            ASSERT_EQ(accepts(e, s), want) << s;
            ASSERT_EQ(accepts(c, s), want) << s;
            ASSERT_EQ(accepts(back, s), want) << s;
            ASSERT_EQ(accepts(reread, s), want) << s;
        }
        // The rebuilt filter got its entries by another route than the first, yet both must store
        // to identical bytes.
        EXPECT_EQ(store(compile(back), 0), store(c, 0)); // the set alone decides the layout
    }
}

// The loop includes 0xFFFF, so it adds 65536 entries, one more than a compact filter takes.
// Removing "0" brings it to 65535, which builds, and that also shows the refused build did not
// damage the source.
TEST_F(FilterTest, TooManyEntriesAreRefused) {
    GyCharacterFilter* e = editable();
    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    for (uint32_t i = 0; i <= 0xFFFF; ++i) ASSERT_TRUE(accept(e, std::to_string(i)));
    gy::clearError(ctx);
    EXPECT_EQ(compile(e), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    ASSERT_TRUE(reject(e, "0"));
    GyCharacterFilter* c = compile(e);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(accepts(c, "65535"));
    EXPECT_FALSE(accepts(c, "0"));
}

TEST_F(FilterTest, MemorySizeProperty) {
    GyCharacterFilter* e = editable();
    // Three levels of 16 two-byte slots at 32 bytes each, 17 index items at 34, one four-byte
    // offset and an empty pool. The final 32 is a fixed part that also appears in the next sum.
    EXPECT_EQ(memorySize(compile(e)), 32u + 32 + 32 + 34 + 4 + 0 + 32);
    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    ASSERT_TRUE(accept(e, "a"));
    ASSERT_TRUE(accept(e, "b"));
    // Here the levels have 16, 32 and 64 slots, so 32, 64 and 128 bytes; three index items make 6,
    // three offsets 12, and the pool "ab" 2.
    EXPECT_EQ(memorySize(compile(e)), 32u + 64 + 128 + 6 + 12 + 2 + 32);
}

// ---- Alphabet methods ----

TEST_F(FilterTest, SymbolMaskOverTenSymbols) {
    // 0 a, 1 b, 2 space, 3 c, 4 empty, 5 d, 6 e, 7 f, 8 g, 9 h; the filter accepts a, d and h,
    // and the space and the empty symbol count as accepted: m = 0x35, then 0x02.
    auto* a = own(static_cast<GyAlphabet*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_EditableAlphabet))));
    // The order of adding gives the symbols their numbers, and so their bits in the mask.
    for (const char* s : {"a", "b", " ", "c", "", "d", "e", "f", "g", "h"}) {
        // An empty text has no cluster to pass to addSymbol, so the empty symbol has its own call.
        if (!*s) {
            ASSERT_NE(a->vtable->addEmptySymbol(ctx, a), GY_NO_SYMBOL);
            continue;
        }
        std::string t = s;
        GyByteBuffer view = gy::byteBufferView(t.data(), uint32_t(t.size()));
        GyClusterIterator it = cluster(&view);
        ASSERT_NE(a->vtable->addSymbol(ctx, a, &it), GY_NO_SYMBOL);
    }
    GyCharacterFilter* e = editable();
    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    for (const char* s : {"a", "d", "h"}) ASSERT_TRUE(accept(e, s));
    GyCharacterFilter* c = compile(e);
    // Symbols 0, 2, 4 and 5 make 1 + 4 + 16 + 32 = 0x35, and symbol 9 is bit 1 of the second byte,
    // 0x02. Starting from F0 FF, Or gives F0 | 35 = F5, And gives 30, Xor gives C5, and the Not
    // forms invert Or and And. The unlisted operation 7 succeeds and leaves the mask alone.
    struct { uint32_t op; uint8_t want[2]; } cases[] = {
        {GY_MASK_Or, {0xF5, 0xFF}},     {GY_MASK_And, {0x30, 0x02}},    {GY_MASK_Xor, {0xC5, 0xFD}},
        {GY_MASK_NotOr, {0x0A, 0x00}},  {GY_MASK_NotAnd, {0xCF, 0xFD}}, {7, {0xF0, 0xFF}},
    };
    for (GyCharacterFilter* f : {e, c}) {
        for (const auto& k : cases) {
            // Ten symbols need two bytes; the third is there to catch a write beyond them.
            uint8_t mask[3] = {0xF0, 0xFF, 0x5A};
            ASSERT_TRUE(methods()->filterSymbolMask(ctx, f, a, k.op, mask)) << k.op;
            EXPECT_EQ(mask[0], k.want[0]) << k.op;
            EXPECT_EQ(mask[1], k.want[1]) << k.op;
            EXPECT_EQ(mask[2], 0x5A) << "past the last group";
        }
        EXPECT_EQ(methods()->filterAcceptsAnySymbol(ctx, f, a), 1);
        // Without an alphabet the question becomes whether the filter accepts anything at all.
        EXPECT_EQ(methods()->filterAcceptsAnySymbol(ctx, f, nullptr), 1);
    }
    // A symbol text that cannot be read ends the walk: -1, or false with the mask kept.
    uint8_t mask[2] = {0x11, 0x22};
    // The failure has to last through both calls below, and their results are kept until the
    // allocator works again before being checked.
    gytest::TestAllocator::failAt(1, true);
    int32_t any = methods()->filterAcceptsAnySymbol(ctx, c, a);
    bool masked = methods()->filterSymbolMask(ctx, c, a, GY_MASK_Or, mask);
    gytest::TestAllocator::reset();
    EXPECT_EQ(any, -1);
    EXPECT_FALSE(masked);
    // The mask is unchanged, so a failed call leaves no partly combined result behind.
    EXPECT_EQ(mask[0], 0x11);
    EXPECT_EQ(mask[1], 0x22);

    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    ASSERT_TRUE(accept(e, " ")); // skipped symbols never make a filter accept anything
    // The space is in the filter and in the alphabet, but here it is passed over, so the answer is
    // 0 rather than 1.
    EXPECT_EQ(methods()->filterAcceptsAnySymbol(ctx, e, a), 0);
    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    EXPECT_EQ(methods()->filterAcceptsAnySymbol(ctx, e, nullptr), 0);
}

// ---- Stored format ----

TEST_F(FilterTest, GoldenStoredBytesInBothByteOrders) {
    // Compares stored bytes with hand-written ones, for an accept-everything filter and for the
    // two-entry filter, in both byte orders.
    GyCharacterFilter* empty = compile(editable());
    GyCharacterFilter* e = editable();
    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    // Added in the opposite order to the expected pool, which shows that the layout does not
    // follow the order of insertion.
    ASSERT_TRUE(accept(e, "b"));
    ASSERT_TRUE(accept(e, "a"));
    GyCharacterFilter* small = compile(e);
    struct { GyCharacterFilter* filter; Items want; } golden[] = {
        {empty, emptyFilter(0)},
        {small, smallFilter(false)},
    };
    for (auto& g : golden) {
        for (uint32_t flags : {0u, 1u}) {
            Bytes stored = store(g.filter, flags);
            Bytes want = flags ? g.want.big() : g.want.little();
            EXPECT_TRUE(endsWith(stored, want)) << "order " << flags;
            GyCharacterFilter* back = readBack(stored);
            ASSERT_NE(back, nullptr);
            // Flags ^ 1 picks the other byte order, so data read in one order must be written
            // correctly in the other.
            EXPECT_EQ(store(back, flags ^ 1), store(g.filter, flags ^ 1));
        }
    }
    GyCharacterFilter* back = readBack(store(small, 1));
    EXPECT_TRUE(accepts(back, "a"));
    EXPECT_TRUE(accepts(back, "b"));
    EXPECT_FALSE(accepts(back, "c"));
    // "ab" is the entire pool but not an entry, so a lookup has to respect the offsets and not
    // just find the bytes.
    EXPECT_FALSE(accepts(back, "ab"));
    // A plain compact filter, never built, stores as the empty one.
    auto* plain = own(static_cast<GyCharacterFilter*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_CompactCharacterFilter))));
    EXPECT_TRUE(endsWith(store(plain, 0), emptyFilter(0).little()));
    EXPECT_EQ(memorySize(plain), memorySize(empty));
    EXPECT_TRUE(accepts(plain, "a"));
}

// Mode 1 with no entries accepts nothing. Converting it to an editable filter has to keep the
// mode, as an empty set in mode 0 would accept everything.
TEST_F(FilterTest, EmptyFilterLoadsWithNoEntries) {
    GyCharacterFilter* f = loadRaw(emptyFilter(1).little(), 0x101);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->vtable->filterAcceptsAny(ctx, f));
    EXPECT_FALSE(accepts(f, "a"));
    GyCharacterFilter* e = toEditable(f);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->vtable->filterAcceptsAny(ctx, e));
}

TEST_F(FilterTest, OlderVersionWithNarrowOffsetsLoads) {
    GyCharacterFilter* f = loadRaw(smallFilter(true).little(), 0x100);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(accepts(f, "a"));
    EXPECT_TRUE(accepts(f, "b"));
    EXPECT_FALSE(accepts(f, "c"));
    // Narrow offsets are widened on loading, so storing the result gives the current format.
    EXPECT_TRUE(endsWith(store(f, 0), smallFilter(false).little()));
}

// Damages one item of a good filter at a time. Level 1 starting with 32 is followed by 0 in slot
// 2, so it descends; so does level 2 with 64 before the 0 at offset 23. Level 3 position 7 set to
// 0 repeats the bucket already at position 4. Index and offsets starting with 2 are followed by 1.
// The last case has good data and a version above 0x101.
TEST_F(FilterTest, MalformedStoredDataIsInvalidData) {
    auto with = [](auto edit) {
        // Starts from a fresh copy each time, so no edit carries over into another case.
        Items d = smallFilter(false);
        edit(d);
        return d.little();
    };
    // Item positions: 0 mode, 1-16 level 1, 17-48 level 2, 49-112 level 3, 113-115 index,
    // 116-118 offsets, then the pool.
    struct { const char* what; Bytes data; uint16_t version; } cases[] = {
        {"mode 2", with([](Items& d) { d.items[0] = {2}; }), 0x101},
        {"level 1 descending", with([](Items& d) { d.items[1] = {32, 0}; }), 0x101},
        {"level 2 descending", with([](Items& d) { d.items[17] = {64, 0}; }), 0x101},
        {"level 3 repeated", with([](Items& d) { d.items[49 + 7] = {0, 0}; }), 0x101},
        {"index descending", with([](Items& d) { d.items[113] = {2, 0}; }), 0x101},
        {"offsets descending", with([](Items& d) { d.items[116] = {2, 0, 0, 0}; }), 0x101},
        {"newer version", smallFilter(false).little(), 0x102},
    };
    for (const auto& k : cases) {
        uint32_t error = 0;
        EXPECT_EQ(loadRaw(k.data, k.version, &error), nullptr) << k.what;
        EXPECT_EQ(error, GY_ERROR_InvalidData) << k.what;
    }
    // Counts larger than the data: a short read, the stream's own code.
    Bytes shortPool = smallFilter(false).little();
    // The last offset still promises two pool bytes, but one is left.
    shortPool.pop_back();
    EXPECT_EQ(loadRaw(shortPool, 0x101), nullptr);
    // Makes the last offset 0x7FFFFFFF, so the pool claims far more than the data holds.
    Bytes bigPool = with([](Items& d) { d.items[118] = {0xFF, 0xFF, 0xFF, 0x7F}; });
    EXPECT_EQ(loadRaw(bigPool, 0x101), nullptr);
    // The unedited data loads, which shows that the refusals above came from the edits.
    EXPECT_NE(loadRaw(smallFilter(false).little(), 0x101), nullptr);
}

// Makes the first allocation fail, then the second, and so on up to the 59th, for building and
// then for loading. No result is demanded under failure, but the source filter must come through
// intact and the fixture's counter check must still hold.
TEST_F(FilterTest, BuildAndLoadSurviveEveryFailingAllocation) {
    GyCharacterFilter* e = editable();
    ASSERT_TRUE(e->vtable->filterRejectAll(ctx, e));
    for (const char* s : {"a", "b", "c", "dd", "\xC3\xA9"}) ASSERT_TRUE(accept(e, s));
    Bytes stored = store(compile(e), 0);
    auto* m = static_cast<const GyEditableFilterMethods*>(gy::methodsOf(ctx, GY_TYPE_EditableCharacterFilter));
    for (int failAt = 1; failAt < 60; ++failAt) {
        gytest::TestAllocator::failAt(failAt);
        // Calls the method directly instead of using compile, so that the compact filter can be
        // destroyed within the pass and is not on the owned list too.
        GyCharacterFilter* c = m->toCompactFilter(ctx, e);
        GyCharacterFilter* back = c ? toEditable(c) : nullptr;
        bool added = accept(e, "zz");
        gytest::TestAllocator::reset();
        // Whether "zz" got in depends on where the failure fell. It is taken out again so each
        // pass starts from the same five entries, and after the reset so that the removal cannot
        // be hit by the failure.
        if (added) {
            EXPECT_TRUE(reject(e, "zz"));
        }
        if (c) gy::destroyObject(ctx, c);
        (void)back;
    }
    for (int failAt = 1; failAt < 60; ++failAt) {
        gytest::TestAllocator::failAt(failAt);
        gy::MemoryInputStream mem;
        gy::initMemoryInputStream(ctx, &mem, stored.data(), uint32_t(stored.size()));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        // The reader may itself have failed to be created, in which case there is nothing to read
        // with.
        void* o = r ? gy::readObject(ctx, r) : nullptr;
        gytest::TestAllocator::reset();
        if (o) gy::destroyObject(ctx, o);
        // The reader works on the stream, so it is destroyed first.
        if (r) gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);
    }
    // An original entry is still there and the trial entry has left no trace.
    EXPECT_TRUE(accepts(e, "dd"));
    EXPECT_FALSE(accepts(e, "zz"));
}

} // namespace
