/*
 * Checks how objects are written to byte streams as chunks and read back, with attention to
 * damaged input, nested sizes and swapped byte order. Two small classes supply the objects: a note
 * that stores and loads itself, and a plain class without serialization whose initialiser calls
 * are counted. The fixture registers both, resets the globals they use and wraps the stream
 * set-up, so a test can turn an object into bytes, edit them and read them back. Other tests drive
 * the chunk reader, the chunk writer or the swapping filters directly. Streams are set up in place
 * and must outlive the readers, writers and filters on top of them, so teardown runs from the
 * outside in.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/context_fixture.h"

using gytest::ContextTest;
using Bytes = std::vector<uint8_t>;

namespace {

// Note (2300): a serializable shared object holding bytes and, optionally, a nested note.
constexpr int32_t kNoteType = 2300;
// Stored in the note's object header. A chunk carrying a higher number is refused on reading,
// which the failure test checks with 4.
constexpr uint16_t kNoteFormat = 3;
// The base comes first, because the same pointer is passed to sharedObjectInit and
// sharedObjectDestroy as the shared object. A note owns its child, so destroying a parent takes
// down the whole chain below it.
struct Note {
    GySharedObject base;
    uint8_t data[64];
    // Bytes of data in use, 0 to 64; noteInit leaves the contents of data itself unset.
    uint32_t length;
    Note* child;
    uint32_t readLimit; // load reads at most this many data bytes
};
GyType* noteType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kNoteType); }
// The child is read and destroyed while the note is still whole, and the base teardown comes last.
// A null child ends the recursion.
void noteDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    if (static_cast<Note*>(o)->child) gy::destroyObject(ctx, static_cast<Note*>(o)->child);
    gy::sharedObjectDestroy(ctx, o);
}
// Copied into readLimit when a note is initialised, so a change affects only notes made
// afterwards, loaded ones included. At 64, the size of data, it limits nothing.
uint32_t gReadLimit = 64;
// The child must be null from the start, because noteDestroy tests it and noteLoad can return
// before setting it.
bool noteInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::sharedObjectInit(ctx, o)) return false;
    auto* n = static_cast<Note*>(o);
    n->length = 0;
    n->child = nullptr;
    n->readLimit = gReadLimit;
    return true;
}
// Writes a u32 length, a u8 child flag, the data bytes and then the child as a chunk of its own
// inside this one; noteLoad depends on that order. Data goes out as one-byte items, which a
// byte-order swap leaves alone, while the length is a single four-byte item that a big-endian
// writer reverses. The text "in" takes 4 + 1 + 2 = 7 bytes.
bool noteStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* w) noexcept {
    auto* n = static_cast<Note*>(o);
    uint8_t hasChild = n->child != nullptr;
    if (!gy::streamWriteItem(ctx, w->current, n->length) || !gy::streamWriteItem(ctx, w->current, hasChild) ||
        !gy::streamWrite(ctx, w->current, n->data, 1, n->length))
        return false;
    return !n->child || gy::writeObject(ctx, w, n->child);
}
bool noteLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* r, uint16_t) noexcept {
    auto* n = static_cast<Note*>(o);
    uint32_t length;
    uint8_t hasChild;
    // The length comes from the stream, so it is held against the 64 bytes of data before anything
    // is copied there: 65 is refused. The stream is fetched through r->current, which is the one
    // bounded by the chunk open at that moment.
    if (!gy::streamReadItem(ctx, r->current, &length) || !gy::streamReadItem(ctx, r->current, &hasChild) ||
        length > sizeof n->data)
        return false;
    // With a limit of 3 and a stored length of 8, take is 3. Five data bytes stay unread, and so
    // does the child if there is one.
    uint32_t take = length < n->readLimit ? length : n->readLimit;
    if (!gy::streamRead(ctx, r->current, n->data, 1, take)) return false;
    n->length = take;
    if (take < length) return true; // a short load: the reader skips the rest
    if (hasChild) {
        // The child's chunk starts right after the last data byte, so it can be read only once the
        // data was taken in full. A child that fails makes its parent fail too, and child is then
        // null, so noteDestroy has nothing more to free.
        n->child = static_cast<Note*>(gy::readObject(ctx, r));
        if (!n->child) return false;
    }
    return true;
}
uint32_t noteFormat(GyRuntimeContext*, void*) noexcept { return kNoteFormat; }
const GySerializableApi kNoteSerializable{noteLoad, noteFormat, noteStore};
// Answers for Serializable alone; this is the link from the class to noteLoad and noteStore.
const void* noteQuery(GyRuntimeContext*, int32_t iid) noexcept {
    return iid == GY_TYPE_Serializable ? &kNoteSerializable : nullptr;
}
uint32_t noteSize(GyRuntimeContext*) noexcept { return sizeof(Note); }
const GyObjectVtable kNoteVtable{noteDestroy, noteType};
// Only the initialiser is given. The clone test relies on notes having no copy initialiser, so
// that cloneObject has to go through noteStore and noteLoad.
const GyClassLifecycle kNoteLife{noteInit, nullptr, nullptr};
const GyClassInfo kNoteInfo{noteSize, &kNoteVtable, &kNoteLife, {.plain = noteQuery}, nullptr, nullptr};
const GyTypeDescriptorLong kNote{{GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kNoteType, GY_TYPE_SharedObject, -1, &kNoteInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};
// A concrete class without Serializable, whose initialiser must never run from stored bytes.
int gPlainInits = 0;
GyType* plainType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 2301); }
// The count lets the failure test show that no instance was made when the id 2301 turns up in
// stored bytes.
bool plainInit(GyRuntimeContext* ctx, void* o) noexcept { ++gPlainInits; return gy::sharedObjectInit(ctx, o); }
uint32_t plainSize(GyRuntimeContext*) noexcept { return sizeof(GySharedObject); }
const GyObjectVtable kPlainVtable{gy::sharedObjectDestroy, plainType};
const GyClassLifecycle kPlainLife{plainInit, nullptr, nullptr};
// The empty query entry, where kNoteInfo has noteQuery, is what leaves this class without
// Serializable.
const GyClassInfo kPlainInfo{plainSize, &kPlainVtable, &kPlainLife, {}, nullptr, nullptr};
const GyTypeDescriptorShort kPlain{GY_CATEGORY_ConcreteClass, 2301, GY_TYPE_SharedObject, -1, &kPlainInfo, nullptr, nullptr};

class ChunkTest : public ContextTest {
protected:
    // The base fixture runs first because the registrations need its context. The globals outlive
    // a single test, so without the reset the limit of 3 from the short-load test would carry over
    // into later ones.
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(gy::registerType(ctx, &kNote));
        ASSERT_TRUE(gy::registerType(ctx, &kPlain));
        gReadLimit = 64;
        gPlainInits = 0;
    }
    // The text may be at most 64 bytes long and is stored without its terminating zero. The new
    // note takes ownership of child, so callers destroy only the outermost note.
    Note* newNote(const char* text, Note* child = nullptr) {
        auto* n = static_cast<Note*>(gy::createObject(ctx, noteType(ctx)));
        n->length = static_cast<uint32_t>(std::strlen(text));
        std::memcpy(n->data, text, n->length);
        n->child = child;
        return n;
    }
    // Stores the object into a fresh buffer; empty on failure.
    Bytes store(void* object, uint32_t flags) {
        Bytes out(4096);
        gy::MemoryOutputStream mem;
        EXPECT_TRUE(gy::initMemoryOutputStream(ctx, &mem, out.data(), static_cast<uint32_t>(out.size())));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
        bool ok = gy::writeObject(ctx, w, object);
        gy::destroyObject(ctx, w);
        if (!ok) ADD_FAILURE() << "store failed with 0x" << std::hex << gy::getError(ctx);
        // The buffer is cut to what was written, for example from 4096 to 26 bytes for a
        // five-letter note. Shrinking a vector keeps its storage, so the stream's pointer stays
        // good until the stream is destroyed below.
        out.resize(ok ? mem.position : 0);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return out;
    }
    // Reads objects from the bytes until one fails; returns them and the final position.
    struct ReadResult {
        std::vector<void*> objects;
        uint32_t error = 0;
        uint32_t position = 0;
    };
    // Makes max attempts and goes on after a null result, because the failure test wants the
    // object that follows a refused chunk. The list therefore has max entries, nulls included, and
    // error holds the code of the last attempt that failed, or 0.
    ReadResult readAll(const Bytes& bytes, int max = 1) {
        ReadResult r;
        gy::MemoryInputStream mem;
        EXPECT_TRUE(gy::initMemoryInputStream(ctx, &mem, bytes.data(), static_cast<uint32_t>(bytes.size())));
        GyObjectReader* reader = gy::createObjectReader(ctx, &mem.base);
        for (int i = 0; i < max; ++i) {
            // Cleared before the read, so a code recorded below belongs to this attempt and not to
            // an earlier one.
            gy::clearError(ctx);
            void* o = gy::readObject(ctx, reader);
            r.objects.push_back(o);
            if (!o) {
                r.error = gy::getError(ctx);
                if (i + 1 < max) continue;
            }
        }
        // Taken before the reader is destroyed, so it shows where readObject itself left the
        // stream.
        r.position = mem.position;
        gy::destroyObject(ctx, reader);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return r;
    }
    // Hands over null entries from failed reads as well. Children need no call of their own, since
    // they go with their parent.
    void destroyAll(const ReadResult& r) {
        for (void* o : r.objects) gy::destroyObject(ctx, o);
    }
};

// Puts the low byte first: 2300, which is 0x08FC, becomes FC 08 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A chunk header in the host's (little-endian) order.
Bytes header(uint16_t tag, uint16_t version, uint32_t size) {
    return cat({{uint8_t(tag), uint8_t(tag >> 8), uint8_t(version), uint8_t(version >> 8)}, le32(size)});
}

} // namespace

// Pins the exact layout, so any change to the stored format shows up here. The 18 in the size
// field is 8 bytes of type id and format plus 10 of note data; the 8-byte chunk header is not
// counted in it, hence 26 in all.
TEST_F(ChunkTest, GoldenBytesInBothByteOrders) {
    Note* n = newNote("abcde");
    // Data: u32 length, u8 flag, 5 bytes = 10 bytes; chunk size 18; 26 bytes in all.
    Bytes little = store(n, 0);
    Bytes expectLittle = cat({{0x90, 0xFE, 0x01, 0x01}, le32(18), le32(kNoteType), {0, 0, kNoteFormat, 0},
                              le32(5), {0}, {'a', 'b', 'c', 'd', 'e'}});
    EXPECT_EQ(little, expectLittle);
    // Multi-byte numbers are reversed item by item: the tag becomes FE 90, the type id 00 00 08
    // FC. The version 0x0101 reads the same either way, and the text is unchanged because its
    // items are single bytes.
    Bytes big = store(n, GY_OBJECT_WRITER_BIG_ENDIAN);
    Bytes expectBig = {0xFE, 0x90, 0x01, 0x01, 0, 0, 0, 18, 0, 0, 0x08, 0xFC, 0, 0, 0, kNoteFormat,
                       0, 0, 0, 5, 0, 'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(big, expectBig);
    for (const Bytes* b : {&little, &big}) {
        ReadResult r = readAll(*b);
        ASSERT_NE(r.objects[0], nullptr);
        auto* back = static_cast<Note*>(r.objects[0]);
        EXPECT_EQ(Bytes(back->data, back->data + back->length), Bytes({'a', 'b', 'c', 'd', 'e'}));
        EXPECT_EQ(r.position, 26u);
        destroyAll(r);
    }
    gy::destroyObject(ctx, n);
}

TEST_F(ChunkTest, NestedObjectsAddTheirHeadersToTheOuterSize) {
    Note* n = newNote("outer", newNote("in"));
    for (uint32_t flags : {0u, 1u}) {
        Bytes b = store(n, flags);
        // Outer data: 10 bytes + inner chunk (16 + 7).
        ASSERT_EQ(b.size(), 8u + 8 + 10 + 16 + 7);
        // Puts the size together by hand from bytes 4 to 7, highest byte first for the big-endian
        // run and lowest first for the other. It must come to 41, the total of 49 less the outer
        // header's 8.
        uint32_t size = flags ? (uint32_t(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7]) : (b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24);
        EXPECT_EQ(size, 8u + 10 + 16 + 7);
        ReadResult r = readAll(b);
        auto* back = static_cast<Note*>(r.objects[0]);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->child, nullptr);
        EXPECT_EQ(back->child->length, 2u);
        destroyAll(r);
    }
    gy::destroyObject(ctx, n);
}

// A refused chunk must cost the caller only that chunk, so an intact one is placed behind it and
// has to load.
TEST_F(ChunkTest, FailuresLeaveTheReaderAfterTheChunk) {
    Note* n = newNote("xyz");
    Bytes good = store(n, 0);
    Bytes tooNew = good;
    // Offset 14 is the low byte of the format: 8 bytes of chunk header, 4 of type id and 2 zero
    // bytes come before it.
    tooNew[14] = kNoteFormat + 1;
    Bytes otherTag = good;
    // Changes the tag from 0xFE90 to 0xFE81. The high byte stays 0xFE, so the header is still well
    // formed and its size can be used to skip the chunk.
    otherTag[0] = 0x81;
    Bytes unknownType = good;
    // Turns the type id 0x08FC into 0x0877, or 2167, which neither test class uses.
    unknownType[8] = 0x77;
    Bytes notSerializable = good;
    std::memcpy(&notSerializable[8], le32(2301).data(), 4);
    Bytes abstract = good;
    std::memcpy(&abstract[8], le32(GY_TYPE_SharedObject).data(), 4);
    struct Case { const char* name; const Bytes* first; uint32_t error; };
    const Case cases[] = {
        {"newer format version", &tooNew, GY_ERROR_InvalidData},
        {"archive entry tag", &otherTag, GY_ERROR_InvalidData},
        {"unknown type id", &unknownType, GY_ERROR_NoSuchType},
        {"class without Serializable", &notSerializable, GY_ERROR_NotSerializable},
        {"abstract class", &abstract, GY_ERROR_NotConcreteClass},
    };
    for (const Case& c : cases) {
        Bytes both = cat({*c.first, good});
        ReadResult r = readAll(both, 2);
        EXPECT_EQ(r.objects[0], nullptr) << c.name;
        EXPECT_NE(r.objects[1], nullptr) << c.name << ": the reader was left after the first chunk";
        destroyAll(r);
        // Read again on its own, so that the position and the error code can only come from the
        // refused chunk.
        ReadResult one = readAll(*c.first);
        EXPECT_EQ(one.error, c.error) << c.name;
        EXPECT_EQ(one.position, c.first->size()) << c.name;
    }
    EXPECT_EQ(gPlainInits, 0) << "no object is made of a class that cannot load";
    gy::destroyObject(ctx, n);
}

TEST_F(ChunkTest, ShortLoadStillEndsAfterTheChunk) {
    Note* n = newNote("abcdefgh");
    Bytes b = cat({store(n, 0), store(n, 0)});
    // Set after both stores and before reading: loaded notes pick it up in noteInit, while n keeps
    // its limit of 64. The first load leaves five bytes unread, and the second note is found only
    // if the reader skips them.
    gReadLimit = 3;
    ReadResult r = readAll(b, 2);
    ASSERT_NE(r.objects[0], nullptr);
    ASSERT_NE(r.objects[1], nullptr);
    EXPECT_EQ(static_cast<Note*>(r.objects[1])->length, 3u);
    EXPECT_EQ(r.position, b.size());
    destroyAll(r);
    gy::destroyObject(ctx, n);
}

TEST_F(ChunkTest, HostileHeadersFailCleanly) {
    Note* n = newNote("abc");
    Bytes good = store(n, 0);
    Bytes sizeBeyond = good;
    sizeBeyond[4] = 0xF0; // far more than the bytes that remain
    Bytes sizeHuge = good;
    // In 32 bits this size plus the 8 header bytes wraps round to 7, so a bound check that adds
    // before comparing would let it pass.
    std::memcpy(&sizeHuge[4], le32(0xFFFFFFFFu).data(), 4);
    Bytes badHigh = good;
    badHigh[1] = 0xFD;
    // Keeps the tag, the version and half of the size. No parent encloses this chunk, so it is the
    // stream that ends and the code is EndOfData; in the nested test a header cut by its parent
    // gives InvalidData instead.
    Bytes truncated(good.begin(), good.begin() + 6);
    struct Case { const char* name; const Bytes* bytes; uint32_t error; };
    const Case cases[] = {
        {"size beyond the bytes that remain", &sizeBeyond, GY_ERROR_InvalidData},
        {"size near 2^32", &sizeHuge, GY_ERROR_InvalidData},
        {"tag without 0xFE", &badHigh, GY_ERROR_InvalidData},
        {"header cut short", &truncated, GY_ERROR_EndOfData},
    };
    for (const Case& c : cases) {
        ReadResult r = readAll(*c.bytes);
        EXPECT_EQ(r.objects[0], nullptr) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        destroyAll(r);
    }
    gy::destroyObject(ctx, n);
}

// A nested header is checked against its parent, not only against the stream: each case is
// read as a raw chunk inside a raw chunk, and as the child of a note through readObject. The
// outer chunk's size covers only `room` of the nested bytes; the stream goes on after it.
TEST_F(ChunkTest, NestedHostileHeadersFailCleanly) {
    const Bytes filler(8, 0xAA);
    // Gives n padding bytes; n may be at most the 8 that filler holds.
    auto fill = [&](size_t n) { return Bytes(filler.begin(), filler.begin() + long(n)); };
    struct Case {
        const char* name;
        Bytes nested;
        // How many bytes of nested the outer chunk covers, which can be fewer than nested has.
        // With 6, the last two bytes of an 8-byte header lie beyond the parent although the stream
        // still holds them.
        uint32_t room;
        bool flatOuter; // the outer chunk is an object chunk of the flat version
        uint32_t error;
    };
    // A room of 12 holds the nested header and 4 more bytes, so a size of 5 is the smallest that
    // goes too far. The tag 0xFEFE is the same in both byte orders and so cannot tell which one
    // applies. In the flat case the nested chunk would fit, and it is the parent's version that
    // rules it out.
    const Case cases[] = {
        {"size one beyond what the parent has left", cat({header(GY_CHUNK_TAG_OBJECT, 0x0101, 5), fill(4)}), 12, false,
         GY_ERROR_InvalidData},
        {"size near 2^32", cat({header(GY_CHUNK_TAG_OBJECT, 0x0101, 0xFFFFFFFFu), fill(4)}), 12, false,
         GY_ERROR_InvalidData},
        {"byte-swapped size beyond what the parent has left", {0xFE, 0x90, 0x01, 0x01, 0, 0, 0, 5, 1, 2, 3, 4}, 12,
         false, GY_ERROR_InvalidData},
        {"header cut by the parent's end", header(GY_CHUNK_TAG_OBJECT, 0x0101, 0), 6, false, GY_ERROR_InvalidData},
        {"tag cut by the parent's end", header(GY_CHUNK_TAG_OBJECT, 0x0101, 0), 1, false, GY_ERROR_InvalidData},
        {"tag without 0xFE", cat({header(0xFD90, 0x0101, 4), fill(4)}), 12, false, GY_ERROR_InvalidData},
        {"tag 0xFEFE", cat({header(0xFEFE, 0x0101, 4), fill(4)}), 12, false, GY_ERROR_InvalidData},
        {"inside a flat object chunk", cat({header(GY_CHUNK_TAG_OBJECT, 0x0101, 4), fill(4)}), 12, true,
         GY_ERROR_InvalidData},
    };
    for (const Case& c : cases) {
        // Raw: the outer chunk opens, the nested one is refused, and the outer one still ends
        // where its own size says.
        Bytes raw = cat({c.flatOuter ? header(GY_CHUNK_TAG_OBJECT, GY_CHUNK_VERSION_OBJECT_FLAT, c.room)
                                     : header(0xFE80, 1, c.room),
                         c.nested, fill(8)});
        gy::MemoryInputStream mem;
        ASSERT_TRUE(gy::initMemoryInputStream(ctx, &mem, raw.data(), uint32_t(raw.size())));
        GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
        ASSERT_TRUE(gy::readerBeginChunk(ctx, r, nullptr, nullptr)) << c.name;
        gy::clearError(ctx);
        EXPECT_FALSE(gy::readerBeginChunk(ctx, r, nullptr, nullptr)) << c.name;
        EXPECT_EQ(gy::getError(ctx), c.error) << c.name;
        // Asking for the size after the refusal shows that the failed call opened nothing; a
        // nested chunk left open would report its own size here.
        uint32_t outerSize = 0;
        EXPECT_TRUE(gy::readerChunkInfo(ctx, r, nullptr, nullptr, &outerSize)) << c.name;
        EXPECT_EQ(outerSize, c.room) << c.name << ": the outer chunk is still the current one";
        EXPECT_TRUE(gy::readerEndChunk(ctx, r)) << c.name;
        // The outer chunk ends by its own size whatever the nested header claimed: with a room of
        // 12 this is 20, and the 8 filler bytes stay unread.
        EXPECT_EQ(mem.position, 8 + c.room) << c.name;
        gy::destroyObject(ctx, r);
        gy::destroyStreamInPlace(ctx, &mem.base);

        // As the child of a note: the note fails with the child's code and the reader is left
        // after the note's chunk.
        Bytes note = cat({header(GY_CHUNK_TAG_OBJECT, c.flatOuter ? GY_CHUNK_VERSION_OBJECT_FLAT : 0x0101,
                                 GY_CHUNK_HEADER_SIZE + 6 + c.room),
                          le32(kNoteType), {0, 0, kNoteFormat, 0}, le32(1), {1, 'x'}, c.nested, fill(8)});
        // Here noteLoad reads a length of 1, a set child flag and 'x', six bytes in all, and then
        // meets the nested header through readObject. The same refusal has to travel up through
        // noteLoad.
        ReadResult one = readAll(note);
        EXPECT_EQ(one.objects[0], nullptr) << c.name;
        EXPECT_EQ(one.error, c.error) << c.name;
        EXPECT_EQ(one.position, 16 + 6 + c.room) << c.name;
        destroyAll(one);
    }
    gy::clearError(ctx);
}

// A nested chunk may take exactly what its parent has left, and reads stop at each chunk's
// own end even where the parent or the stream holds more.
TEST_F(ChunkTest, ReadsStopAtTheChunkBound) {
    // The outer size of 12 is exactly the inner header and its 4 bytes. The last four bytes belong
    // to neither chunk and are there to show that reads stop although the stream could go on.
    const Bytes bytes = cat({header(0xFE80, 1, 8 + 4), header(0xFEBA, 1, 4), {1, 2, 3, 4}, {5, 6, 7, 8}});
    gy::MemoryInputStream mem;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &mem, bytes.data(), uint32_t(bytes.size())));
    GyObjectReader* r = gy::createObjectReader(ctx, &mem.base);
    uint8_t buf[4] = {};
    // Tries three bytes as three items, as one item and as a skip, in places where fewer than
    // three are left. None may take a part of them, as the unchanged position shows. It fetches
    // r->current on each call because the current stream differs between the inner and the outer
    // chunk.
    auto refused = [&](const char* where) {
        gy::clearError(ctx);
        uint32_t before = mem.position;
        EXPECT_FALSE(gy::streamRead(ctx, r->current, buf, 1, 3)) << where;
        EXPECT_FALSE(gy::streamRead(ctx, r->current, buf, 3, 1)) << where;
        EXPECT_FALSE(gy::streamSkip(ctx, r->current, 1, 3)) << where;
        EXPECT_EQ(gy::getError(ctx), 0u) << where << ": a bound is no error";
        EXPECT_EQ(mem.position, before) << where << ": a refused read moves nothing";
    };
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, nullptr, nullptr));
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, nullptr, nullptr)) << "a nested chunk that fills its parent";
    ASSERT_TRUE(gy::streamRead(ctx, r->current, buf, 1, 2));
    refused("inner chunk, 2 bytes left");
    // Uses up the last two bytes after the refusals; getting 3 and 4 shows that those calls
    // consumed nothing.
    ASSERT_TRUE(gy::streamRead(ctx, r->current, buf, 2, 1));
    EXPECT_EQ(Bytes(buf, buf + 2), Bytes({3, 4}));
    EXPECT_FALSE(gy::streamReadByte(ctx, r->current, buf));
    ASSERT_TRUE(gy::readerEndChunk(ctx, r));
    EXPECT_FALSE(gy::streamReadByte(ctx, r->current, buf)) << "the stream goes on, the outer chunk does not";
    refused("outer chunk at its end");
    ASSERT_TRUE(gy::readerEndChunk(ctx, r));
    EXPECT_EQ(mem.position, 20u);
    gy::destroyObject(ctx, r);
    gy::destroyStreamInPlace(ctx, &mem.base);
}

TEST_F(ChunkTest, DeepNestingIsRefusedWithoutRecursingAway) {
    // 10,000 nested notes, each an object chunk whose data holds the next (21 bytes a level).
    constexpr int kDepth = 10000;
    // Built from the outermost level inwards. A level is 8 bytes of chunk header, 8 of type id and
    // format, 4 of length and 1 flag, with no text.
    Bytes b;
    for (int d = kDepth - 1; d >= 0; --d) {
        // Bytes from this level to the innermost one. For d = 0 that is 21, giving a size of 13
        // and a clear child flag; for d = 9999 it is 210,000.
        uint32_t total = 21u * static_cast<uint32_t>(d + 1);
        Bytes level = cat({{0x90, 0xFE, 0x01, 0x01}, le32(total - 8), le32(kNoteType), {0, 0, kNoteFormat, 0},
                           le32(0), {static_cast<uint8_t>(d > 0)}});
        b.insert(b.end(), level.begin(), level.end());
    }
    // The sizes all agree with one another, so what is being tested is the depth alone. Without a
    // limit, readObject and noteLoad would call each other once per level and could exhaust the
    // stack.
    ReadResult r = readAll(b);
    EXPECT_EQ(r.objects[0], nullptr);
    EXPECT_EQ(r.error, GY_ERROR_InvalidData);
}

TEST_F(ChunkTest, ChunkWriterPadsAndLeafChunksHoldNoChunks) {
    uint8_t buf[64];
    gy::MemoryOutputStream mem;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &mem, buf, sizeof buf));
    GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, 0);
    // Declares 12 bytes up front. Five are written, so 7 remain and the write of 8 is refused;
    // ending the chunk fills those 7.
    ASSERT_TRUE(gy::writerBeginChunk(ctx, w, 0xFEBA, 1, 12));
    uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(gy::streamWrite(ctx, w->current, five, 1, 5));
    EXPECT_FALSE(gy::streamWrite(ctx, w->current, buf, 1, 8)) << "the bound is the declared size";
    ASSERT_TRUE(gy::writerEndChunk(ctx, w));
    ASSERT_TRUE(gy::writerBeginChunk(ctx, w, 0xFE80, 1, 8));
    // The parent has declared 8 bytes, just enough for this chunk's header, which is why an empty
    // chunk still fits.
    ASSERT_TRUE(gy::writerBeginChunk(ctx, w, 0xFE81, 1, 0));
    EXPECT_FALSE(gy::writerBeginChunk(ctx, w, 0xFEFE, 1, 0));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    gy::destroyObject(ctx, w); // closes both open chunks
    // The first chunk takes 8 + 12 = 20 bytes, then come two bare headers of 8 each.
    ASSERT_EQ(mem.position, 20u + 8 + 8);
    // Data starts at offset 8 and five bytes were written, so the padding runs from 13 up to 20.
    EXPECT_EQ(Bytes(buf + 13, buf + 20), Bytes(7, 0xFF));

    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, buf, mem.position));
    GyObjectReader* r = gy::createObjectReader(ctx, &in.base);
    uint16_t tag = 0;
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, &tag, nullptr));
    EXPECT_EQ(tag, 0xFEBA);
    // This tag admits no nested chunk whatever the data holds. After the refusal the leaf can
    // still be ended, and the next header is found in its place.
    EXPECT_FALSE(gy::readerBeginChunk(ctx, r, nullptr, nullptr)) << "a leaf holds no chunks";
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    ASSERT_TRUE(gy::readerEndChunk(ctx, r));
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, &tag, nullptr));
    EXPECT_EQ(tag, 0xFE80);
    ASSERT_TRUE(gy::readerBeginChunk(ctx, r, &tag, nullptr));
    EXPECT_EQ(tag, 0xFE81);
    gy::destroyObject(ctx, r);
    EXPECT_EQ(in.position, mem.position);
    gy::destroyStreamInPlace(ctx, &in.base);
    gy::destroyStreamInPlace(ctx, &mem.base);
    gy::clearError(ctx);
}

TEST_F(ChunkTest, SwappingStreamReversesEachItem) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, bytes, 8));
    GySwappingInputStreamArgs a{&in.base};
    auto* s = static_cast<GyInputStream*>(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_SwappingInputStream), &a, sizeof a));
    ASSERT_NE(s, nullptr);
    uint8_t out[8];
    ASSERT_TRUE(gy::streamRead(ctx, s, out, 4, 2));
    EXPECT_EQ(Bytes(out, out + 8), Bytes({4, 3, 2, 1, 8, 7, 6, 5}));
    gy::destroyObject(ctx, s);
    // The argument size is checked when the filter is made: 4 does not match a structure holding
    // one pointer where pointers take 8 bytes.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_SwappingInputStream), &a, 4), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    gy::destroyStreamInPlace(ctx, &in.base);
    gy::clearError(ctx);
}

// Bulk reads and writes between memory streams reverse each item where it lands; one that does
// not fit fails with EndOfData and leaves the position where it was, and a count-only sink
// still counts.
TEST_F(ChunkTest, SwappingStreamsMoveBulkItemsBetweenMemoryStreams) {
    // 1000 items of four bytes followed by three of two, so that both item sizes pass through one
    // filter.
    Bytes data(4 * 1000 + 6);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    Bytes reversed = data;
    // The expected result is worked out without the filters: groups of four are mirrored up to
    // offset 4000, pairs are swapped from there on.
    for (size_t k = 0; k + 4 <= 4000; k += 4)
        for (size_t b = 0; b < 4; ++b) reversed[k + b] = data[k + 3 - b];
    for (size_t k = 4000; k + 2 <= data.size(); k += 2) std::swap(reversed[k], reversed[k + 1]);

    gy::MemoryInputStream in;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &in, data.data(), static_cast<uint32_t>(data.size())));
    GySwappingInputStreamArgs ia{&in.base};
    auto* si = static_cast<GyInputStream*>(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_SwappingInputStream), &ia, sizeof ia));
    ASSERT_NE(si, nullptr);
    Bytes got(data.size());
    ASSERT_TRUE(gy::streamRead(ctx, si, got.data(), 4, 1000));
    gy::clearError(ctx);
    // Asks for 8 bytes where 6 remain. The position has to stay at 4000, or the read of three
    // items that follows would start in the wrong place.
    EXPECT_FALSE(gy::streamRead(ctx, si, got.data() + 4000, 2, 4));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    EXPECT_EQ(in.position, 4000u);
    ASSERT_TRUE(gy::streamRead(ctx, si, got.data() + 4000, 2, 3));
    EXPECT_EQ(got, reversed);
    gy::destroyObject(ctx, si);
    gy::destroyStreamInPlace(ctx, &in.base);

    // Two bytes shorter than the data, so after the first 4000 bytes only two of the three pairs
    // fit and the write of three must be refused whole.
    Bytes out(data.size() - 2, 0);
    gy::MemoryOutputStream sink;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &sink, out.data(), static_cast<uint32_t>(out.size())));
    GySwappingOutputStreamArgs oa{&sink.base};
    GyType* swapping = gy::getType(ctx, GY_TYPE_SwappingOutputStream);
    auto* so = static_cast<GyOutputStream*>(gy::createObjectWithArgs(ctx, swapping, &oa, sizeof oa));
    ASSERT_NE(so, nullptr);
    ASSERT_TRUE(gy::streamWrite(ctx, so, data.data(), 4, 1000));
    gy::clearError(ctx);
    EXPECT_FALSE(gy::streamWrite(ctx, so, data.data() + 4000, 2, 3));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_EndOfData);
    EXPECT_EQ(sink.position, 4000u);
    ASSERT_TRUE(gy::streamWrite(ctx, so, data.data() + 4000, 2, 2));
    EXPECT_EQ(out, Bytes(reversed.begin(), reversed.end() - 2));
    gy::destroyObject(ctx, so);
    gy::destroyStreamInPlace(ctx, &sink.base);

    gy::MemoryOutputStream counter;
    // A counting stream is given no buffer, so the filter has nowhere to reverse items in place;
    // only the position can be checked.
    ASSERT_TRUE(gy::initCountingMemoryOutputStream(ctx, &counter));
    GySwappingOutputStreamArgs ca{&counter.base};
    auto* sc = static_cast<GyOutputStream*>(gy::createObjectWithArgs(ctx, swapping, &ca, sizeof ca));
    ASSERT_NE(sc, nullptr);
    ASSERT_TRUE(gy::streamWrite(ctx, sc, data.data(), 4, 1000));
    EXPECT_EQ(counter.position, 4000u);
    gy::destroyObject(ctx, sc);
    gy::destroyStreamInPlace(ctx, &counter.base);
    gy::clearError(ctx);
}

// The filters pass whole items on, so they nest: a little-endian chunk inside a big-endian one
// is read through two filters, and two output filters give the bytes back as they were.
TEST_F(ChunkTest, ByteOrderFiltersNest) {
    // The container's size of 12 covers the leaf's 8-byte header and its 4 data bytes, each stored
    // in its own byte order.
    const Bytes bytes = {0xFE, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, // big-endian container
                         0x81, 0xFE, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, // little-endian leaf
                         0x44, 0x33, 0x22, 0x11};
    gy::MemoryInputStream mem;
    ASSERT_TRUE(gy::initMemoryInputStream(ctx, &mem, bytes.data(), static_cast<uint32_t>(bytes.size())));
    GyObjectReader* reader = gy::createObjectReader(ctx, &mem.base);
    ASSERT_NE(reader, nullptr);
    uint16_t tag = 0, version = 0;
    uint32_t size = 0, value = 0;
    ASSERT_TRUE(gy::readerBeginChunk(ctx, reader, &tag, &version));
    EXPECT_EQ(tag, 0xFE80);
    EXPECT_EQ(version, 1);
    ASSERT_TRUE(gy::readerBeginChunk(ctx, reader, &tag, &version));
    ASSERT_TRUE(gy::readerChunkInfo(ctx, reader, nullptr, nullptr, &size));
    EXPECT_EQ(tag, 0xFE81);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(size, 4u);
    // The outer filter reverses the value and the inner one reverses it back, so the stored 44 33
    // 22 11 arrives as a plain little-endian number.
    ASSERT_TRUE(gy::streamReadItem(ctx, reader->current, &value));
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_TRUE(gy::readerEndChunk(ctx, reader));
    EXPECT_TRUE(gy::readerEndChunk(ctx, reader));
    EXPECT_EQ(mem.position, bytes.size());
    gy::destroyObject(ctx, reader);
    gy::destroyStreamInPlace(ctx, &mem.base);

    // Items of every size, the largest beyond any buffer the filter keeps.
    Bytes data(5000 + 8 + 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes out(data.size());
    gy::MemoryOutputStream sink;
    ASSERT_TRUE(gy::initMemoryOutputStream(ctx, &sink, out.data(), static_cast<uint32_t>(out.size())));
    GyType* swapping = gy::getType(ctx, GY_TYPE_SwappingOutputStream);
    GySwappingOutputStreamArgs innerArgs{&sink.base};
    auto* inner = static_cast<GyOutputStream*>(gy::createObjectWithArgs(ctx, swapping, &innerArgs, sizeof innerArgs));
    ASSERT_NE(inner, nullptr);
    // The outer filter writes into the inner one, not into the sink, so an item is reversed twice
    // and must come out as it went in. The outer filter is destroyed first, while the stream it
    // wraps still exists.
    GySwappingOutputStreamArgs outerArgs{inner};
    auto* outer = static_cast<GyOutputStream*>(gy::createObjectWithArgs(ctx, swapping, &outerArgs, sizeof outerArgs));
    ASSERT_NE(outer, nullptr);
    ASSERT_TRUE(gy::streamWrite(ctx, outer, data.data(), 5000, 1));
    ASSERT_TRUE(gy::streamWrite(ctx, outer, data.data() + 5000, 4, 2));
    // A three-byte item checks that the filter handles sizes other than powers of two.
    ASSERT_TRUE(gy::streamWrite(ctx, outer, data.data() + 5008, 3, 1));
    EXPECT_EQ(out, data);
    gy::destroyObject(ctx, outer);
    gy::destroyObject(ctx, inner);
    gy::destroyStreamInPlace(ctx, &sink.base);
}

TEST_F(ChunkTest, ObjectsWithoutCopyInitialiserCloneThroughSerialization) {
    Note* n = newNote("parent", newNote("kid"));
    auto* copy = static_cast<Note*>(gy::cloneObject(ctx, n));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, n);
    EXPECT_EQ(Bytes(copy->data, copy->data + copy->length), Bytes({'p', 'a', 'r', 'e', 'n', 't'}));
    ASSERT_NE(copy->child, nullptr);
    EXPECT_EQ(copy->child->length, 3u);
    gy::destroyObject(ctx, copy);

    // Every allocation of the round trip may fail: each failure is reported and leaks nothing.
    auto before = gy::memoryCounters(ctx);
    // Makes the k-th allocation fail, with k rising until a clone succeeds, which means that k has
    // passed the last allocation the round trip needs. The counters were taken with n alive, so an
    // equal number of live blocks shows that a half-built copy was freed, child included.
    for (long k = 1; k < 200; ++k) {
        gytest::TestAllocator::failAt(k);
        void* c = gy::cloneObject(ctx, n);
        // Switched off before anything else runs, so the injected failure cannot reach the checks
        // or the clean-up.
        gytest::TestAllocator::reset();
        if (c) {
            gy::destroyObject(ctx, c);
            break;
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << k;
        EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks) << k;
    }
    gy::destroyObject(ctx, n);
}
