// White-box tests of gyLoadObject and gyStoreObject: the bytes handed to the client are the
// chunk the object writer makes, in every byte order and across block boundaries; failing
// allocations leave the engine as it was; an object that cannot hold a handle is not leaked.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "glyphora/glyphora.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;
using Bytes = std::vector<uint8_t>;

namespace {

// Record (0x3300): serializable, with a 32- and a 64-bit value and a payload of any length.
constexpr int32_t kRecordType = 0x3300;
// It has its own id because dataOf picks the struct layout by type id, and its descriptor names
// GY_TYPE_Object as parent where the record names GY_TYPE_SharedObject.
constexpr int32_t kLooseType = 0x3301; // the same data on a plain Object: no public handle
constexpr uint32_t kPayloadCapacity = 9000;
// The payload is held inline at full capacity, so an object has the same size whatever length
// says. There are no pointers inside, which lets the init functions clear it with memset. length
// must stay at or below kPayloadCapacity, since the store and load functions use it as the byte
// count for payload.
struct RecordData {
    uint32_t word;
    uint64_t wide;
    uint32_t length;
    uint8_t payload[kPayloadCapacity];
};
// base has to stay the first member: the same address is passed to gy::sharedObjectInit as the
// shared object and cast to Record here.
struct Record {
    GySharedObject base;
    RecordData data;
};
struct Loose {
    const void* vtable; // a plain Object is its table word only
    RecordData data;
};

// Lets both types share one set of serialization functions. The data sits at a different offset in
// each struct, so the type id must be checked before the cast. Anything that is not kLooseType is
// taken to be a Record.
RecordData* dataOf(GyRuntimeContext* ctx, void* object) noexcept {
    if (gy::typeIdOf(ctx, object) == kLooseType) return &static_cast<Loose*>(object)->data;
    return &static_cast<Record*>(object)->data;
}
// The chain stops at the first write that fails and reports false. length goes out before the
// payload because recordLoad must know the count before it can read the bytes. The body is 4 + 8 +
// 4 = 16 bytes plus the payload, a sum the size check in the first test relies on.
bool recordStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* w) noexcept {
    const RecordData* d = dataOf(ctx, o);
    return gy::streamWriteItem(ctx, w->current, d->word) && gy::streamWriteItem(ctx, w->current, d->wide) &&
           gy::streamWriteItem(ctx, w->current, d->length) &&
           gy::streamWrite(ctx, w->current, d->payload, 1, d->length);
}
// Reads the fields in the order recordStore wrote them. The length comes from the stream, so it is
// compared with kPayloadCapacity before it is used as a read count; a larger value would run past
// the end of payload. A length of exactly 9000 is accepted.
bool recordLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* r, uint16_t) noexcept {
    RecordData* d = dataOf(ctx, o);
    if (!gy::streamReadItem(ctx, r->current, &d->word) || !gy::streamReadItem(ctx, r->current, &d->wide) ||
        !gy::streamReadItem(ctx, r->current, &d->length) || d->length > kPayloadCapacity)
        return false;
    return gy::streamRead(ctx, r->current, d->payload, 1, d->length);
}
uint32_t recordFormat(GyRuntimeContext*, void*) noexcept { return 1; }
const GySerializableApi kRecordSerializable{recordLoad, recordFormat, recordStore};
// Both classes use this query, so a Loose can be written and read like a Record and differs in its
// base type rather than in its serialization.
const void* recordQuery(GyRuntimeContext*, int32_t iid) noexcept {
    return iid == GY_TYPE_Serializable ? &kRecordSerializable : nullptr;
}

GyType* recordType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kRecordType); }
uint32_t recordSize(GyRuntimeContext*) noexcept { return sizeof(Record); }
// Clears the data but not base, which is left to gy::sharedObjectInit. A fresh record therefore
// has length 0 and can be stored as it is.
bool recordInit(GyRuntimeContext* ctx, void* o) noexcept {
    std::memset(&static_cast<Record*>(o)->data, 0, sizeof(RecordData));
    return gy::sharedObjectInit(ctx, o);
}
const GyObjectVtable kRecordVtable{gy::sharedObjectDestroy, recordType};
const GyClassLifecycle kRecordLife{recordInit, nullptr, nullptr};
const GyClassInfo kRecordInfo{recordSize, &kRecordVtable, &kRecordLife, {.plain = recordQuery}, nullptr, nullptr};
const GyTypeDescriptorLong kRecord{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                   {GY_CATEGORY_ConcreteClass, kRecordType, GY_TYPE_SharedObject, -1, &kRecordInfo,
                                    nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

GyType* looseType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kLooseType); }
uint32_t looseSize(GyRuntimeContext*) noexcept { return sizeof(Loose); }
// Goes through gy::objectInit, the counterpart of gy::objectDestroy in the vtable below. The pair
// must match the parent type named in the descriptor.
bool looseInit(GyRuntimeContext* ctx, void* o) noexcept {
    std::memset(&static_cast<Loose*>(o)->data, 0, sizeof(RecordData));
    return gy::objectInit(ctx, o);
}
const GyObjectVtable kLooseVtable{gy::objectDestroy, looseType};
const GyClassLifecycle kLooseLife{looseInit, nullptr, nullptr};
const GyClassInfo kLooseInfo{looseSize, &kLooseVtable, &kLooseLife, {.plain = recordQuery}, nullptr, nullptr};
const GyTypeDescriptorLong kLoose{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                  {GY_CATEGORY_ConcreteClass, kLooseType, GY_TYPE_Object, -1, &kLooseInfo,
                                   nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

// The client's side.
struct Sink {
    Bytes bytes;
    uint32_t calls = 0;
    uint32_t largest = 0;
};
// Returning the full size tells the engine that the whole block was taken. The call count and
// largest block are kept so that a test can check how the output was split, not just what it
// contained.
uint32_t sinkWrite(const void* buffer, uint32_t size, void* user) {
    auto* s = static_cast<Sink*>(user);
    ++s->calls;
    s->largest = std::max(s->largest, size);
    const auto* b = static_cast<const uint8_t*>(buffer);
    s->bytes.insert(s->bytes.end(), b, b + size);
    return size;
}
// Borrows the byte vector, which must outlive the source and stay unchanged while it is read.
struct Source {
    explicit Source(const Bytes* b) : bytes(b) {}
    const Bytes* bytes;
    size_t position = 0;
    std::vector<uint32_t> asks;
};
// Records the size asked for before cutting it down to what is left, so asks shows the engine's
// requests and not the amounts delivered. position never passes the end, which keeps the
// subtraction from wrapping. With 5032 bytes and requests of 4096, it returns 4096, then 936, then
// 0 if asked again.
uint32_t sourceRead(void* buffer, uint32_t size, void* user) {
    auto* s = static_cast<Source*>(user);
    s->asks.push_back(size);
    size_t n = std::min<size_t>(size, s->bytes->size() - s->position);
    std::memcpy(buffer, s->bytes->data() + s->position, n);
    s->position += n;
    return static_cast<uint32_t>(n);
}

// Leaves by an exception instead of a count. It never touches the user pointer, so callers may
// pass null.
uint32_t throwingWrite(const void*, uint32_t, void*) { throw std::runtime_error("client"); }

class LoadStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        // Counted before the engine exists and compared after it is destroyed, so the engine's own
        // blocks have to be given back as well as those of the objects.
        liveBefore_ = TestAllocator::liveBlocks();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_TRUE(gy::registerType(ctx, &kRecord));
        ASSERT_TRUE(gy::registerType(ctx, &kLoose));
    }
    void TearDown() override {
        TestAllocator::reset();
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    // The caller owns the returned handle and must release it. length must not exceed
    // kPayloadCapacity, as the fill loop does not check it. The bytes within word and within wide
    // all differ, so a wrong byte order shows up. The payload runs 3, 34, 65 and so on modulo 256,
    // which makes a shifted byte visible.
    gyHandle newRecord(uint32_t length) {
        gyHandle h = gyCreateObject(engine, kRecordType);
        RecordData* d = dataOf(ctx, gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)));
        d->word = 0xA1B2C3D4u;
        d->wide = 0x1122334455667788ull;
        d->length = length;
        for (uint32_t i = 0; i < length; ++i) d->payload[i] = static_cast<uint8_t>(i * 31 + 3);
        return h;
    }
    RecordData* dataOfHandle(gyHandle h) {
        return dataOf(ctx, gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)));
    }
    // What the object writer makes of the object over a memory stream.
    Bytes writerBytes(void* object, uint32_t flags) {
        // The 64 spare bytes leave room for what surrounds the payload: the largest chunk the
        // tests expect is 9000 + 32 = 9032 bytes, and the buffer holds 9064.
        Bytes out(kPayloadCapacity + 64);
        gy::MemoryOutputStream mem;
        // EXPECT is used here because the ASSERT macros return without a value and so do not
        // compile in a function that returns Bytes.
        EXPECT_TRUE(gy::initMemoryOutputStream(ctx, &mem, out.data(), static_cast<uint32_t>(out.size())));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &mem.base, flags);
        EXPECT_TRUE(w && gy::writeObject(ctx, w, object));
        // The writer was created over mem, so it is destroyed while the stream still exists. The
        // position is then read before the stream is torn down, and trims the buffer to what was
        // written.
        if (w) gy::destroyObject(ctx, w);
        out.resize(mem.position);
        gy::destroyStreamInPlace(ctx, &mem.base);
        return out;
    }
    // Block count and byte total must both match. Callers take the earlier counters themselves,
    // and any object created since then must be released before the comparison.
    bool sameUse(const gy::MemoryCounters& a) const {
        gy::MemoryCounters now = gy::memoryCounters(ctx);
        return now.liveBlocks == a.liveBlocks && now.bytesInUse == a.bytesInUse;
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;

private:
    long liveBefore_ = 0;
};

TEST_F(LoadStoreTest, StoredBytesAreTheWritersChunkInEveryOrderAndLoadBack) {
    struct Order {
        uint32_t byteOrder;
        uint32_t writerFlags;
    };
    // Native and little-endian are both compared with a writer given no flags, so the native case
    // expects the host to be little-endian.
    const Order orders[] = {{GY_BYTE_ORDER_NATIVE, 0},
                            {GY_BYTE_ORDER_BIG_ENDIAN, GY_OBJECT_WRITER_BIG_ENDIAN},
                            {GY_BYTE_ORDER_LITTLE_ENDIAN, 0}};
    // Empty, small, a chunk that fills the buffer exactly, one byte more, and several blocks.
    const uint32_t payloads[] = {0, 1, 4096 - 32, 4096 - 31, kPayloadCapacity};
    for (uint32_t length : payloads) {
        gyHandle h = newRecord(length);
        ASSERT_NE(h, nullptr);
        for (const Order& o : orders) {
            SCOPED_TRACE(testing::Message() << "payload " << length << ", order " << o.byteOrder);
            Sink sink;
            ASSERT_TRUE(gyStoreObject(engine, h, sinkWrite, &sink, o.byteOrder));
            EXPECT_EQ(gyGetError(engine), 0u);
            Bytes expected = writerBytes(gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)), o.writerFlags);
            EXPECT_EQ(sink.bytes, expected);
            // 16 bytes around the body, 16 for the three fixed fields, then the payload. This is
            // where the payload sizes above come from: 4096 - 32 gives a chunk of exactly 4096
            // bytes, and 4096 - 31 gives 4097.
            EXPECT_EQ(sink.bytes.size(), 16u + 16u + length);
            EXPECT_EQ(sink.bytes[0], o.writerFlags ? 0xFE : 0x90);
            EXPECT_LE(sink.largest, GY_CALLBACK_STREAM_BUFFER_SIZE);
            // Rounds up to whole 4096-byte blocks: 32 and 4096 bytes need one call, 4097 need two,
            // and 9032 need three. A chunk that fills the buffer exactly must not cause an extra
            // empty call.
            EXPECT_EQ(sink.calls, (sink.bytes.size() + 4095) / 4096);

            Source source{&sink.bytes};
            gyHandle back = gyLoadObject(engine, sourceRead, &source);
            ASSERT_NE(back, nullptr);
            const RecordData* a = dataOfHandle(h);
            const RecordData* b = dataOfHandle(back);
            EXPECT_EQ(b->word, a->word);
            EXPECT_EQ(b->wide, a->wide);
            // Fatal on mismatch, because the comparison below uses this length for both payloads.
            ASSERT_EQ(b->length, a->length);
            EXPECT_EQ(std::memcmp(b->payload, a->payload, a->length), 0);
            // The engine asks for a full buffer each time, even when less remains; the end of the
            // data is signalled by the short count that sourceRead returns.
            for (uint32_t ask : source.asks) EXPECT_EQ(ask, GY_CALLBACK_STREAM_BUFFER_SIZE);
            EXPECT_TRUE(gyReleaseObject(engine, back));
        }
        EXPECT_TRUE(gyReleaseObject(engine, h));
    }
}

TEST_F(LoadStoreTest, FailingAllocationsReportOutOfMemoryAndLeaveTheEngineAsItWas) {
    gyHandle h = newRecord(5000);
    ASSERT_NE(h, nullptr);
    for (uint32_t order : {GY_BYTE_ORDER_NATIVE, GY_BYTE_ORDER_BIG_ENDIAN}) {
        Sink good;
        ASSERT_TRUE(gyStoreObject(engine, h, sinkWrite, &good, order));
        // Taken after one successful store, so anything a first store leaves in place is already
        // counted, and taken again for the second byte order.
        gy::MemoryCounters base = gy::memoryCounters(ctx);
        // Moves the failure one allocation further on each pass until a store succeeds, which
        // means that n is beyond the last allocation a store makes. The 5000-byte payload gives a
        // 5032-byte chunk, so the sweep also covers output of more than one block.
        for (long n = 1;; ++n) {
            Sink sink;
            TestAllocator::failAt(n);
            bool stored = gyStoreObject(engine, h, sinkWrite, &sink, order);
            TestAllocator::failAt(0);
            // Checked on success and on failure alike, since a store leaves no new object behind.
            ASSERT_TRUE(sameUse(base)) << "store, allocation " << n;
            if (stored) {
                EXPECT_GT(n, 1) << "a store that allocates nothing sweeps nothing";
                EXPECT_EQ(sink.bytes, good.bytes);
                break;
            }
            EXPECT_EQ(gyGetError(engine), GY_ERROR_OutOfMemory) << "store, allocation " << n;
            // Ends the test if stores keep failing; without a bound the loop would never finish.
            ASSERT_LT(n, 1000);
        }
        for (long n = 1;; ++n) {
            Source source{&good.bytes};
            TestAllocator::failAt(n);
            gyHandle back = gyLoadObject(engine, sourceRead, &source);
            TestAllocator::failAt(0);
            if (back) {
                EXPECT_GT(n, 1);
                EXPECT_EQ(dataOfHandle(back)->length, 5000u);
                EXPECT_TRUE(gyReleaseObject(engine, back));
                // Compared only after the release, because a successful load leaves a live object
                // that would count as extra use.
                ASSERT_TRUE(sameUse(base));
                break;
            }
            EXPECT_EQ(gyGetError(engine), GY_ERROR_OutOfMemory) << "load, allocation " << n;
            ASSERT_TRUE(sameUse(base)) << "load, allocation " << n;
            ASSERT_LT(n, 1000);
        }
    }
    EXPECT_TRUE(gyReleaseObject(engine, h));
}

TEST_F(LoadStoreTest, AnObjectThatCannotHoldAPublicHandleIsDestroyed) {
    // Created through gy::createObject rather than gyCreateObject, since this type has no public
    // handle. The test therefore owns the raw pointer and destroys it itself.
    auto* loose = static_cast<Loose*>(gy::createObject(ctx, looseType(ctx)));
    ASSERT_NE(loose, nullptr);
    loose->data.length = 3;
    Bytes bytes = writerBytes(loose, 0);
    gy::destroyObject(ctx, loose);
    // Taken once the first object is gone, so a loaded object that was not destroyed would show up
    // as extra blocks and bytes.
    gy::MemoryCounters base = gy::memoryCounters(ctx);
    Source source{&bytes};
    EXPECT_EQ(gyLoadObject(engine, sourceRead, &source), nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_InvalidObjectType);
    EXPECT_TRUE(sameUse(base));
}

// Each call's state is its own thread's: stores and loads of one object from several threads,
// with failing callbacks among them, each see their own results and codes.
TEST_F(LoadStoreTest, ConcurrentCallsOnOneEngineKeepTheirOwnResultsAndCodes) {
    gyHandle h = newRecord(6000);
    ASSERT_NE(h, nullptr);
    Sink reference;
    ASSERT_TRUE(gyStoreObject(engine, h, sinkWrite, &reference, GY_BYTE_ORDER_BIG_ENDIAN));
    gy::MemoryCounters base = gy::memoryCounters(ctx);
    constexpr int kThreads = 4, kRounds = 50;
    // One slot per thread, written by that thread alone and read after the joins, so no lock is
    // needed.
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The offset t staggers the failing rounds: thread 0 fails in rounds 0, 3, 6,
                // thread 1 in rounds 2, 5, 8, and thread 2 in rounds 1, 4, 7. Failing and
                // succeeding calls can thus overlap, and on each thread a good store follows a
                // failed one and must read error 0 again.
                if ((i + t) % 3 == 0) {
                    if (gyStoreObject(engine, h, throwingWrite, nullptr, 0) ||
                        gyGetError(engine) != GY_ERROR_InvalidCallback)
                        ++failures[t];
                    continue;
                }
                Sink sink;
                if (!gyStoreObject(engine, h, sinkWrite, &sink, GY_BYTE_ORDER_BIG_ENDIAN) ||
                    sink.bytes != reference.bytes || gyGetError(engine) != 0) {
                    ++failures[t];
                    continue;
                }
                Source source(&sink.bytes);
                gyHandle back = gyLoadObject(engine, sourceRead, &source);
                if (!back || gyGetError(engine) != 0 || !gyReleaseObject(engine, back)) ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Meaningful only after all threads are joined, when no store or load is still holding memory.
    EXPECT_TRUE(sameUse(base));
    EXPECT_TRUE(gyReleaseObject(engine, h));
}

} // namespace
