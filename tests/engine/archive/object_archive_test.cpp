// Object archives: golden bytes of new, one-entry and removed-entry archives, reopening with
// and without repair after a simulated crash, archives of the older format and refused
// entries, initialiser and argument errors, the strong reference to the stream, the archive
// stored and loaded in both byte orders, and failing allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/archive/object_archive.h"
#include "engine/ink/stored_input.h"
#include "engine/registration_lists.h"
#include "glyphora/gy_archive.h"
#include "glyphora/gy_chunks.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/swapping_streams.h"
#include "runtime/stream/counting_stream.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;
using Bytes = std::vector<uint8_t>;

namespace {

// The tests drive archives through this method table, so append, get, remove, count and
// commitIndex are exercised as the table publishes them.
const GyObjectArchiveMethods& A = gy::kObjectArchiveMethods;

// Little-endian fields of hand-built archives.
void put(Bytes& out, uint64_t v, unsigned width) {
    // The lowest byte goes first: put(b, 0xFE80, 2) appends 80 FE. The width must not exceed 8,
    // since a shift by 64 bits or more is undefined for v.
    for (unsigned i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The fields take 2 + 2 + 4 + 8 = 16 bytes, so an entry at index offset 0 begins at byte 16 of the
// archive. dataLength is written as given, without being checked against the data that follows,
// which lets the damaged cases state a false length.
Bytes header(uint16_t version, uint64_t dataLength, uint16_t tag = 0xFE80) {
    Bytes b;
    put(b, tag, 2);
    put(b, version, 2);
    put(b, 0, 4);
    put(b, dataLength, 8);
    return b;
}
// The stored form of a stored input with no ink and a payload of n (1 to 255) bytes of v.
Bytes entryData(uint8_t n, uint8_t v) {
    // The length takes a single byte, which is why n stops at 255. The result is n + 3 bytes long:
    // a payload of 7 is stored in 10.
    Bytes b{0x10, 0x00, n};
    b.insert(b.end(), n, v);
    return b;
}
// The length field counts the data alone, not the 8 bytes of tag, version and length before it.
// entry(0xFE81, entryData(7, 0xAB)) states 10 and occupies 18 bytes.
Bytes entry(uint16_t tag, const Bytes& data) {
    Bytes b;
    put(b, tag, 2);
    put(b, 0x100, 2);
    put(b, data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fixture that owns the objects of a test: helpers put each adopted object into held_, and
// TearDown releases them and compares the context's memory counters with those taken after SetUp.
// An object that a test creates without holding must be destroyed or released by the test itself,
// or the comparison fails.
class ObjectArchiveTest : public gytest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(gy::registerPublicTypes(ctx, gy::registerTypeCallback, nullptr));
        // Types initialise lazily; their first use must not count as a leak.
        for (int32_t id : std::initializer_list<int32_t>{
                 GY_TYPE_ObjectArchive, GY_TYPE_StoredInput, GY_TYPE_MemoryByteStream,
                 GY_TYPE_ByteStream, GY_TYPE_CountingOutputStream, GY_TYPE_ObjectReader,
                 GY_TYPE_ObjectWriter, GY_TYPE_ChunkReader, GY_TYPE_ChunkWriter,
                 GY_TYPE_SwappingInputStream, GY_TYPE_SwappingOutputStream, GY_TYPE_ShortInk,
                 GY_TYPE_Input})
            ASSERT_NE(gy::getType(ctx, id), nullptr) << id;
        // The baseline must come after the type lookups above, so that memory the types keep is
        // part of both readings.
        ready_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        // Reverse order lets an archive go before the stream it was opened over, as the stream was
        // held first.
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) gy::release(ctx, *it);
        held_.clear();
        // The counters are read while the context still exists, so this has to come before the
        // base class TearDown.
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, ready_.liveBlocks) << "blocks leaked";
        EXPECT_EQ(now.bytesInUse, ready_.bytesInUse) << "bytes leaked";
        ContextTest::TearDown();
    }

    // A memory byte stream holding bytes, positioned at its start; held by the test.
    GyByteStream* stream(const Bytes& bytes = {}) {
        GyByteStream* s = gy::createMemoryByteStream(ctx);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        held_.push_back(gy::adopt(ctx, s));
        // An empty archive stream is left unwritten; byteStreamWrite is not called with the data
        // pointer of an empty vector, which may be null.
        if (!bytes.empty()) {
            EXPECT_EQ(gy::byteStreamWrite(ctx, s, bytes.data(), uint32_t(bytes.size())),
                      bytes.size());
        }
        // Writing leaves the position at the end of the bytes, whereas an archive begins where the
        // stream stands.
        EXPECT_TRUE(gy::byteStreamSeek(ctx, s, 0, GY_BYTE_STREAM_SEEK_SET));
        return s;
    }
    Bytes contents(GyByteStream* s) {
        // The position is saved here and restored at the end, so the bytes can be inspected while
        // an archive is still open over the stream.
        uint64_t at = gy::byteStreamTell(ctx, s);
        Bytes out;
        EXPECT_TRUE(gy::byteStreamSeek(ctx, s, 0, GY_BYTE_STREAM_SEEK_SET));
        uint8_t piece[256];
        while (uint32_t n = gy::byteStreamRead(ctx, s, piece, sizeof piece))
            out.insert(out.end(), piece, piece + n);
        // The read that returns 0 and ends the loop may leave an error code. Clearing it also
        // drops an earlier code, so a test must look at error() before it calls contents.
        gy::clearError(ctx);
        EXPECT_TRUE(gy::byteStreamSeek(ctx, s, int64_t(at), GY_BYTE_STREAM_SEEK_SET));
        return out;
    }
    // A new archive over the stream from its start, or from where it stands (null with the
    // code left), not held by the test.
    void* create(GyByteStream* s, bool repair = false, uint32_t version = 1,
                 bool fromStart = true) {
        // A null stream skips the seek, so that the initialiser itself gets to refuse it.
        if (s && fromStart) {
            EXPECT_TRUE(gy::byteStreamSeek(ctx, s, 0, GY_BYTE_STREAM_SEEK_SET));
        }
        GyObjectArchiveArgs args{version, s, uint8_t(repair ? 1 : 0)};
        // Cleared after the seek, so a code found once create has returned null comes from the
        // creation.
        gy::clearError(ctx);
        return gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_ObjectArchive), &args,
                                        sizeof args);
    }
    // As create, held by the test.
    void* open(GyByteStream* s, bool repair = false, bool fromStart = true) {
        // The format version argument is fixed at 1 here; tests of other versions call create
        // directly.
        void* a = create(s, repair, 1, fromStart);
        EXPECT_NE(a, nullptr) << std::hex << gy::getError(ctx);
        if (a) held_.push_back(gy::adopt(ctx, a));
        return a;
    }
    // Releases the test's reference before TearDown would, which is how the tests trigger the
    // index being written on closing. The archive must have come from open, or it is not found in
    // held_ and the calling test records a failure.
    void close(void* archive) {
        auto it = std::find(held_.begin(), held_.end(), archive);
        ASSERT_NE(it, held_.end());
        // Taken out of the list first, otherwise TearDown would release the same reference a
        // second time.
        held_.erase(it);
        gy::release(ctx, archive);
    }
    // The null ink argument matches the bytes that entryData builds, so golden archives can be
    // compared with appended ones.
    void* storedInput(uint8_t n, uint8_t v) {
        Bytes payload(n, v);
        void* s = gy::kStoredInputMethods.createStoredInput(ctx, nullptr, payload.data(), n, false);
        EXPECT_NE(s, nullptr);
        if (s) held_.push_back(gy::adopt(ctx, s));
        return s;
    }
    // The stored input stays held until TearDown, even after the archive has written it.
    bool append(void* archive, uint8_t n, uint8_t v) {
        return A.append(ctx, archive, storedInput(n, v));
    }
    // The payload of entry i, as {length, first byte}; {-1, error} when get fails.
    std::pair<int, uint32_t> payloadOf(void* archive, uint64_t i) {
        // get can return null without setting a code, as it does for refused entries, so a code
        // left by an earlier call must not be taken for its result.
        gy::clearError(ctx);
        auto* s = static_cast<gy::StoredInputObject*>(A.get(ctx, archive, i));
        if (!s) return {-1, gy::getError(ctx)};
        // An empty payload reports 0 as its first byte instead of reading payload[0].
        std::pair<int, uint32_t> r{s->payloadLength, s->payloadLength ? s->payload[0] : 0};
        // get hands over a new object that nobody has adopted, so it is destroyed here rather than
        // released.
        gy::destroyObject(ctx, s);
        return r;
    }
    uint32_t error() { return gy::getError(ctx); }

    // Objects on which the test has one adopted reference each, in the order they were obtained.
    std::vector<void*> held_;
    gy::MemoryCounters ready_{};
};

// The smallest archive is the 16-byte header with a data length of 0, followed by an 8-byte count
// of 0 and no index offsets.
TEST_F(ObjectArchiveTest, NewArchiveIsTwentyFourBytes) {
    GyByteStream* s = stream();
    void* a = open(s);
    EXPECT_EQ(A.count(ctx, a), 0u);
    close(a);
    EXPECT_EQ(contents(s), cat({header(0x0103, 0), Bytes(8, 0)}));
}

TEST_F(ObjectArchiveTest, OneEntryGoldenBytesAndLookup) {
    GyByteStream* s = stream();
    void* a = open(s);
    ASSERT_TRUE(append(a, 7, 0xAB)); // stores 10 bytes
    EXPECT_EQ(A.count(ctx, a), 1u);
    ASSERT_TRUE(A.commitIndex(ctx, a));
    // The layout is header, entries, count, then one 8-byte offset per live entry, relative to the
    // end of the header. Here that is 16 + 18 + 8 + 8 = 50 bytes, and the only offset is 0.
    Bytes golden = cat({header(0x0103, 18),
                        entry(0xFE81, entryData(7, 0xAB)),
                        {1, 0, 0, 0, 0, 0, 0, 0},
                        Bytes(8, 0)});
    ASSERT_EQ(golden.size(), 50u);
    EXPECT_EQ(contents(s), golden);
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(7, 0xABu));
    EXPECT_EQ(payloadOf(a, 1), std::make_pair(-1, GY_ERROR_IndexOutOfRange));
    EXPECT_FALSE(A.remove(ctx, a, 5));
    EXPECT_EQ(error(), GY_ERROR_IndexOutOfRange);
    close(a);
    EXPECT_EQ(contents(s), golden) << "a current index is not written again";
}

TEST_F(ObjectArchiveTest, RemoveRetagsTheEntryAndEmptiesTheIndex) {
    GyByteStream* s = stream();
    void* a = open(s);
    ASSERT_TRUE(append(a, 7, 0xAB));
    ASSERT_TRUE(A.remove(ctx, a, 0));
    EXPECT_EQ(A.count(ctx, a), 0u);
    ASSERT_TRUE(A.commitIndex(ctx, a));
    Bytes bytes = contents(s);
    // Header, retagged entry and zero count make 16 + 18 + 8 = 42 bytes. The entry keeps its place
    // and its length, only its tag changes from 0xFE81 to 0xFE82, so dataLength stays 18. Bytes
    // behind the count are not compared.
    ASSERT_GE(bytes.size(), 42u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 42),
              cat({header(0x0103, 18), entry(0xFE82, entryData(7, 0xAB)), Bytes(8, 0)}));
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(-1, GY_ERROR_IndexOutOfRange));
    close(a);
    a = open(s);
    EXPECT_EQ(A.count(ctx, a), 0u);
    // The removed entry still lies in the data area but takes no index, so the new entry becomes
    // number 0.
    ASSERT_TRUE(append(a, 3, 0x11));
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(3, 0x11u));
}

TEST_F(ObjectArchiveTest, ReopenedArchiveKeepsItsEntries) {
    GyByteStream* s = stream();
    void* a = open(s);
    for (uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(append(a, i, uint8_t(0x10 * i)));
    // Removing closes the gap in the numbering: entries 1, 2, 3, 4 become 1, 3, 4, and the next
    // remove of index 2 therefore hits the fourth.
    ASSERT_TRUE(A.remove(ctx, a, 1));
    ASSERT_TRUE(A.remove(ctx, a, 2)); // the fourth entry, now third
    close(a);
    a = open(s);
    ASSERT_EQ(A.count(ctx, a), 2u);
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(1, 0x10u));
    EXPECT_EQ(payloadOf(a, 1), std::make_pair(3, 0x30u));
}

TEST_F(ObjectArchiveTest, ArchiveStartsWhereTheStreamStands) {
    GyByteStream* s = stream({9, 9, 9, 9, 9});
    ASSERT_TRUE(gy::byteStreamSeek(ctx, s, 0, GY_BYTE_STREAM_SEEK_END));
    void* a = open(s, false, false);
    ASSERT_TRUE(append(a, 2, 0x22));
    close(a);
    // Reopening needs the same start position of 5, since the archive's offsets count from there
    // and not from the start of the stream.
    ASSERT_TRUE(gy::byteStreamSeek(ctx, s, 5, GY_BYTE_STREAM_SEEK_SET));
    a = open(s, false, false);
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(2, 0x22u));
    Bytes bytes = contents(s);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), (Bytes{9, 9, 9, 9, 9, 0x80, 0xFE}));
}

TEST_F(ObjectArchiveTest, CrashAfterAnAppendNeedsRepair) {
    GyByteStream* s = stream();
    void* a = open(s);
    for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(append(a, i, uint8_t(i)));
    ASSERT_TRUE(A.commitIndex(ctx, a));
    ASSERT_TRUE(A.remove(ctx, a, 1));
    // The index lies directly behind the data, so this fourth entry is written where the committed
    // index was. The copy taken next has no index that describes its entries.
    ASSERT_TRUE(append(a, 4, 4));
    Bytes crashed = contents(s);

    EXPECT_EQ(create(stream(crashed)), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidData);

    // This stream is kept in a variable because it is opened twice: once with repair, and once
    // without to show that closing wrote a valid index.
    GyByteStream* copy = stream(crashed);
    void* repaired = open(copy, true);
    ASSERT_EQ(A.count(ctx, repaired), 3u);
    EXPECT_EQ(payloadOf(repaired, 0), std::make_pair(1, 1u));
    EXPECT_EQ(payloadOf(repaired, 1), std::make_pair(3, 3u));
    EXPECT_EQ(payloadOf(repaired, 2), std::make_pair(4, 4u));
    close(repaired);
    EXPECT_NE(open(copy), nullptr) << "the repaired index is written back";
}

TEST_F(ObjectArchiveTest, StaleIndexThatStillFitsIsRefused) {
    // A remove that was never committed: count and index fit the stream but name a removed entry.
    GyByteStream* s = stream();
    void* a = open(s);
    ASSERT_TRUE(append(a, 1, 1));
    ASSERT_TRUE(append(a, 2, 2));
    ASSERT_TRUE(A.commitIndex(ctx, a));
    ASSERT_TRUE(A.remove(ctx, a, 0));
    // Each entry is 8 + 4 = 12 bytes, so the committed index reads count 2, offsets 0 and 12. Both
    // still lie inside the data, but offset 0 now leads to the tag 0xFE82, so range checks alone
    // would accept it.
    Bytes crashed = contents(s);

    EXPECT_EQ(create(stream(crashed)), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidData);
    void* repaired = open(stream(crashed), true);
    ASSERT_EQ(A.count(ctx, repaired), 1u);
    EXPECT_EQ(payloadOf(repaired, 0), std::make_pair(2, 2u));
}

TEST_F(ObjectArchiveTest, RepairStopsAtATornEntry) {
    Bytes e1 = entry(0xFE81, entryData(5, 5)), e2 = entry(0xFE81, entryData(6, 6));
    Bytes torn = cat({header(0x0103, 0), e1, e2});
    // The entries are 16 and 17 bytes long, and the cut takes the last 3 bytes of the second.
    // Repair has to walk the entries themselves, as the header claims a data length of 0, and it
    // keeps just the first.
    torn.resize(torn.size() - 3);
    EXPECT_EQ(create(stream(torn)), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidData);
    GyByteStream* s = stream(torn);
    void* a = open(s, true);
    ASSERT_EQ(A.count(ctx, a), 1u);
    ASSERT_TRUE(append(a, 7, 7)); // over the torn bytes
    EXPECT_EQ(payloadOf(a, 1), std::make_pair(7, 7u));
}

TEST_F(ObjectArchiveTest, UnreadableStreamsAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes one = entry(0xFE81, entryData(1, 1));
    // The cases are picked by position further down, so their order matters. In the wrapping case,
    // 2^64 - 5 plus the 16 header bytes gives 11 in 64 bits, which would look like a position
    // inside the stream. The count of 3 needs 24 bytes of offsets where 16 follow, and the offset
    // 2 points into the middle of an entry's header.
    const Case cases[] = {
        {"not a chunk", Bytes(24, 0x41)},
        {"another chunk tag", cat({header(0x0103, 0, 0xFE90), Bytes(8, 0)})},
        {"format too old", cat({header(0x0101, 0), Bytes(8, 0)})},
        {"no data length", {0x80, 0xFE, 0x03, 0x01, 0, 0, 0, 0, 0}},
        {"data length past the end", cat({header(0x0103, 1u << 20), Bytes(8, 0)})},
        {"data length wraps", cat({header(0x0103, ~uint64_t(0) - 4), Bytes(8, 0)})},
        {"count past the end", cat({header(0x0103, 0), {3, 0, 0, 0, 0, 0, 0, 0}, Bytes(16, 0)})},
        {"huge count", cat({header(0x0103, 0), Bytes(8, 0xFF)})},
        {"index names no entry", cat({header(0x0103, one.size()),
                                      one,
                                      {1, 0, 0, 0, 0, 0, 0, 0},
                                      {2, 0, 0, 0, 0, 0, 0, 0}})},
        {"entry overruns the area", cat({header(0x0103, one.size() - 1), one, Bytes(8, 0)})},
    };
    for (const Case& c : cases) {
        // The exact code is left open because the cases fail at different stages; what matters is
        // that creation returns null and sets some code.
        EXPECT_EQ(create(stream(c.bytes)), nullptr) << c.what;
        EXPECT_NE(error(), 0u) << c.what;
    }
    // A broken header is not repaired; a broken index is.
    EXPECT_EQ(create(stream(cases[0].bytes), true), nullptr);
    // Repair rebuilds the index from the entries, which requires a header of a known format to
    // begin with.
    EXPECT_EQ(create(stream(cases[2].bytes), true), nullptr);
    void* a = open(stream(cases[8].bytes), true);
    EXPECT_EQ(A.count(ctx, a), 1u);
}

TEST_F(ObjectArchiveTest, OlderFormatIsReadButNotAppendedTo) {
    // The older archive differs from the current layout in its tag, 0xFEBA, and its version,
    // 0x0102; entry, count and index have the same form.
    Bytes e = entry(0xFE81, entryData(4, 0x44));
    GyByteStream* s =
        stream(cat({header(0x0102, e.size(), 0xFEBA), e, {1, 0, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)}));
    void* a = open(s);
    ASSERT_EQ(A.count(ctx, a), 1u);
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(4, 0x44u));
    EXPECT_FALSE(append(a, 1, 1));
    EXPECT_EQ(error(), GY_ERROR_NotImplemented);
    EXPECT_EQ(A.count(ctx, a), 1u);
    // Removing is still allowed in the older format, unlike appending.
    EXPECT_TRUE(A.remove(ctx, a, 0));
}

TEST_F(ObjectArchiveTest, RefusedEntriesAreCountedButNotRead) {
    Bytes refused = entry(0xFEBB, {1, 2, 3}), live = entry(0xFE81, entryData(2, 0x55));
    Bytes index = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The refused entry is 8 + 3 = 11 bytes long, so the live one has offset 11. The index vector
    // already holds the count of 2 and the first offset, 0.
    put(index, refused.size(), 8);
    GyByteStream* s =
        stream(cat({header(0x0103, refused.size() + live.size()), refused, live, index}));
    void* a = open(s);
    ASSERT_EQ(A.count(ctx, a), 2u);
    // Null with no error code means that the entry exists but is of a refused kind, which a caller
    // can tell apart from damage.
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(-1, 0u));
    EXPECT_EQ(payloadOf(a, 1), std::make_pair(2, 0x55u));

    // Bytes changed under the archive: the index now points at a removed entry.
    ASSERT_TRUE(gy::byteStreamSeek(ctx, s, 16 + int64_t(refused.size()), GY_BYTE_STREAM_SEEK_SET));
    const uint8_t removed[] = {0x82, 0xFE};
    ASSERT_EQ(gy::byteStreamWrite(ctx, s, removed, 2), 2u);
    // The same get succeeded a moment ago, so the archive must look at the entry's tag in the
    // stream on each read and not rely on what it found when opening.
    EXPECT_EQ(payloadOf(a, 1), std::make_pair(-1, GY_ERROR_InvalidData));
}

TEST_F(ObjectArchiveTest, OnlyStoredInputsAreAppended) {
    void* a = open(stream());
    void* ink = gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, GY_TYPE_ShortInk)));
    ASSERT_NE(ink, nullptr);
    held_.push_back(ink);
    gy::clearError(ctx);
    EXPECT_FALSE(A.append(ctx, a, ink));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    // A null object gives the same code as an object of the wrong type.
    EXPECT_FALSE(A.append(ctx, a, nullptr));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(A.count(ctx, a), 0u);
}

TEST_F(ObjectArchiveTest, InitialiserArguments) {
    GyByteStream* s = stream();
    GyObjectArchiveArgs args{1, s, 0};
    GyType* type = gy::getType(ctx, GY_TYPE_ObjectArchive);
    // The argument block is one byte short, so it is refused for its size before any field could
    // be trusted to be complete.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &args, sizeof args - 1), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidInitArguments);
    EXPECT_EQ(create(s, false, 2), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidInitArguments);
    EXPECT_EQ(create(nullptr), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidInitArguments);
    void* notAStream = storedInput(1, 1);
    // fromStart is false because create would otherwise seek on an object that is not a stream.
    EXPECT_EQ(create(static_cast<GyByteStream*>(notAStream), false, 1, false), nullptr);
    EXPECT_EQ(error(), GY_ERROR_InvalidInitArguments);
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObject(ctx, type), nullptr) << "an archive needs its stream";
    // A failed open leaves the stream's references as they were.
    GyByteStream* bad = stream(Bytes(30, 0x41));
    // The whole reference word is compared, which catches a reference taken before the header was
    // found to be broken and not given back.
    uint32_t word = gy::referenceWordOf(ctx, bad);
    EXPECT_EQ(create(bad, true), nullptr);
    EXPECT_EQ(gy::referenceWordOf(ctx, bad), word);
    EXPECT_EQ(contents(bad), Bytes(30, 0x41)) << "opening writes nothing to an existing stream";
}

TEST_F(ObjectArchiveTest, ArchiveKeepsItsStreamAlive) {
    // Not made with the stream helper, which would hold a reference until TearDown and keep the
    // stream alive whatever the archive did.
    GyByteStream* s = gy::createMemoryByteStream(ctx);
    ASSERT_NE(s, nullptr);
    gy::adopt(ctx, s);
    void* a = open(s);
    gy::release(ctx, s); // the client lets go of its own reference
    // From here on the archive's reference is the only one, so both append and get depend on it.
    ASSERT_TRUE(append(a, 3, 3));
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(3, 3u));
}

// ---- The archive stored as an object ----

class ArchiveStoreTest : public ObjectArchiveTest, public ::testing::WithParamInterface<bool> {
protected:
    // Writes the archive as an object chunk through an object writer, in big-endian order if big
    // is set, and returns the bytes written.
    Bytes storeArchive(void* a, bool big) {
        GyByteStream* out = stream();
        GyObjectWriter* w = gy::createObjectWriter(ctx, gy::byteStreamOutput(out),
                                                   big ? GY_OBJECT_WRITER_BIG_ENDIAN : 0);
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(gy::writeObject(ctx, w, a));
        gy::destroyObject(ctx, w);
        return contents(out);
    }
    // Loads an object chunk holding an archive into a new archive over an empty stream.
    bool loadArchive(const Bytes& stored, void* into) {
        GyByteStream* in = stream(stored);
        GyObjectReader* r = gy::createObjectReader(ctx, gy::byteStreamInput(in));
        // The fields ahead of the archive's own data are read by hand, in the order in which they
        // are stored: type id, a 16-bit field, then the version that load expects as an argument.
        uint16_t tag = 0, zero = 0, version = 0;
        uint32_t typeId = 0;
        bool ok = gy::readerBeginChunk(ctx, r, &tag, nullptr) &&
                  gy::streamReadItem(ctx, r->current, &typeId) &&
                  gy::streamReadItem(ctx, r->current, &zero) &&
                  gy::streamReadItem(ctx, r->current, &version);
        EXPECT_TRUE(ok);
        EXPECT_EQ(typeId, uint32_t(GY_TYPE_ObjectArchive));
        EXPECT_EQ(version, GY_OBJECT_ARCHIVE_FORMAT_VERSION);
        const auto* api = static_cast<const GySerializableApi*>(
            gy::queryInterface(ctx, into, GY_TYPE_Serializable));
        // Cleared just before load, so that a code found after a failure belongs to it.
        gy::clearError(ctx);
        // load is called directly on the given object rather than letting the reader create one,
        // because an archive cannot be created without its stream.
        ok = ok && api && api->load(ctx, into, r, version);
        gy::destroyObject(ctx, r);
        return ok;
    }
};

TEST_P(ArchiveStoreTest, StoredArchiveLoadsBackToTheSameBytes) {
    bool big = GetParam();
    GyByteStream* s = stream();
    void* a = open(s);
    for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(append(a, uint8_t(40 * i), i));
    ASSERT_TRUE(A.remove(ctx, a, 1));
    Bytes stored = storeArchive(a, big);
    Bytes original = contents(s);
    // Payloads of 40, 80 and 120 bytes are stored in 43, 83 and 123, each behind an 8-byte entry
    // header. The removed entry still counts, while the index has only two offsets: 16 + 51 + 91 +
    // 131 + 8 + 16 = 313 bytes.
    size_t used = 16 + (8 + 43) + (8 + 83) + (8 + 123) + 8 + 16;
    ASSERT_GE(original.size(), used);
    original.resize(used); // the old, longer index stays behind it

    // The header fields, dataLength and count follow the writer's byte order.
    ASSERT_GT(stored.size(), 40u);
    // The archive's tag and version start at byte 16, after the 8-byte header of the object chunk
    // and its type id, 16-bit field and version, 4 + 2 + 2 bytes.
    Bytes head(stored.begin() + 16, stored.begin() + 20);
    EXPECT_EQ(head, big ? (Bytes{0xFE, 0x80, 0x01, 0x03}) : (Bytes{0x80, 0xFE, 0x03, 0x01}));

    GyByteStream* copy = stream();
    void* loaded = open(copy);
    ASSERT_TRUE(loadArchive(stored, loaded)) << std::hex << error();
    EXPECT_EQ(A.count(ctx, loaded), 2u);
    // Equality covers the removed entry too: loading copies the data area as it is instead of
    // compacting it, and writes the index without a separate commit.
    EXPECT_EQ(contents(copy), original);
    EXPECT_EQ(payloadOf(loaded, 1), std::make_pair(120, 3u));
    ASSERT_TRUE(append(loaded, 9, 9));
    EXPECT_EQ(payloadOf(loaded, 2), std::make_pair(9, 9u));
}

TEST_P(ArchiveStoreTest, DamagedStoredArchiveLeavesAnEmptyArchive) {
    void* a = open(stream());
    ASSERT_TRUE(append(a, 5, 5));
    Bytes stored = storeArchive(a, GetParam());
    // The cuts drop the last byte, then more than one whole 8-byte offset, and finally leave 40
    // bytes, of which the first 16 belong to the object chunk's header and fields.
    for (size_t cut : {stored.size() - 1, stored.size() - 9, size_t(40)}) {
        Bytes damaged(stored.begin(), stored.begin() + long(cut));
        GyByteStream* copy = stream();
        void* loaded = open(copy);
        EXPECT_FALSE(loadArchive(damaged, loaded)) << cut;
        EXPECT_NE(error(), 0u);
        EXPECT_EQ(A.count(ctx, loaded), 0u);
        // Appending, closing and reopening show that the partial data of the failed load has no
        // effect on later use.
        ASSERT_TRUE(append(loaded, 1, 1));
        close(loaded);
        EXPECT_EQ(A.count(ctx, open(copy)), 1u) << "the failed load left a usable archive";
    }
    // Loading would replace what an archive holds: refused.
    EXPECT_FALSE(loadArchive(stored, a));
    EXPECT_EQ(error(), GY_ERROR_InvalidState);
    EXPECT_EQ(payloadOf(a, 0), std::make_pair(5, 5u));
}

// Runs each parameterised test twice: false stores in little-endian order, true in big-endian.
INSTANTIATE_TEST_SUITE_P(ByteOrders, ArchiveStoreTest, ::testing::Bool());

TEST_F(ObjectArchiveTest, FailingAllocationsLoseNothing) {
    GyByteStream* s = stream();
    void* a = open(s);
    ASSERT_TRUE(append(a, 2, 2));
    ASSERT_TRUE(A.commitIndex(ctx, a));
    // Created before the loop, so that its own allocations are not among those made to fail.
    void* next = storedInput(3, 3);
    // Fails the first allocation made by append, then the second, and so on. The loop ends once n
    // exceeds the number of allocations the call makes, so every one of them has been tried.
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        bool appended = A.append(ctx, a, next);
        // Normal allocation must be back before the checks, since payloadOf allocates as well.
        TestAllocator::reset();
        if (appended) break;
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << n;
        // A failed attempt must not leave a half-added entry; if it did, the final success would
        // give the new entry an index other than 1.
        EXPECT_EQ(A.count(ctx, a), 1u);
        EXPECT_EQ(payloadOf(a, 0), std::make_pair(2, 2u)) << n;
    }
    EXPECT_EQ(payloadOf(a, 1), std::make_pair(3, 3u));
    for (long n = 1;; ++n) {
        gy::clearError(ctx);
        auto* got = static_cast<gy::StoredInputObject*>(nullptr);
        TestAllocator::failAt(n);
        got = static_cast<gy::StoredInputObject*>(A.get(ctx, a, 1));
        TestAllocator::reset();
        if (got) {
            EXPECT_EQ(got->payloadLength, 3);
            gy::destroyObject(ctx, got);
            break;
        }
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << n;
    }
    for (long n = 1;; ++n) {
        // Each attempt gets its own stream, made before the failure is armed, so nothing a failed
        // attempt wrote can affect the next.
        GyByteStream* empty = stream();
        TestAllocator::failAt(n);
        void* fresh = create(empty);
        TestAllocator::reset();
        if (fresh) {
            // The archive was not adopted, so it is destroyed directly, and TearDown's leak check
            // covers it.
            gy::destroyObject(ctx, fresh);
            break;
        }
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << n;
        // The count sits in the upper 16 bits of the reference word. A value of 1 is the test's
        // own reference, so the failed archive has kept none.
        EXPECT_EQ(gy::referenceWordOf(ctx, empty) >> 16, 1u);
    }
}

} // namespace
