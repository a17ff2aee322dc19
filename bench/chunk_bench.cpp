// Writing and reading one object chunk with 1 MiB of payload through memory streams, in both
// byte orders, against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"

namespace {

// Times one object going through the object writer and reader over a fixed memory buffer. A small
// class is registered whose store and load callbacks each move its whole word array in a single
// stream call. The fixture owns the payload, the load target and the chunk buffer, while blob
// objects only borrow pointers into them. A load callback has no parameter for a destination, so
// the fixture passes one through the global gTarget. The read benchmark writes one chunk in the
// chosen byte order, then reads that same chunk on every iteration.
constexpr uint32_t kPayloadWords = (1u << 20) / 4;
constexpr int32_t kBlobType = 0x3200;
// The base comes first because the same address is handed to the shared-object functions. words is
// borrowed: the class installs the plain shared-object destroy, which knows nothing of this field.
struct Blob {
    GySharedObject base;
    uint32_t* words;
};
GyType* blobType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kBlobType); }
bool blobInit(GyRuntimeContext* ctx, void* o) noexcept {
    static_cast<Blob*>(o)->words = nullptr;
    return gy::sharedObjectInit(ctx, o);
}
// The payload buffer belongs to the benchmark; load reads into it.
uint32_t* gTarget = nullptr;
// Reads 262,144 elements of 4 bytes, so gTarget must already point at room for the full 1 MiB.
bool blobLoad(GyRuntimeContext* ctx, void* o, GyObjectReader* r, uint16_t) noexcept {
    static_cast<Blob*>(o)->words = gTarget;
    return gy::streamRead(ctx, r->current, gTarget, 4, kPayloadWords);
}
// Writes the full word count whatever the blob holds, so words must be set before the object is
// stored; blobInit leaves it null.
bool blobStore(GyRuntimeContext* ctx, void* o, GyObjectWriter* w) noexcept {
    return gy::streamWrite(ctx, w->current, static_cast<Blob*>(o)->words, 4, kPayloadWords);
}
uint32_t blobFormat(GyRuntimeContext*, void*) noexcept { return 1; }
const GySerializableApi kBlobSerializable{blobLoad, blobFormat, blobStore};
const void* blobQuery(GyRuntimeContext*, int32_t iid) noexcept {
    return iid == GY_TYPE_Serializable ? &kBlobSerializable : nullptr;
}
uint32_t blobSize(GyRuntimeContext*) noexcept { return sizeof(Blob); }
const GyObjectVtable kBlobVtable{gy::sharedObjectDestroy, blobType};
const GyClassLifecycle kBlobLife{blobInit, nullptr, nullptr};
const GyClassInfo kBlobInfo{blobSize, &kBlobVtable, &kBlobLife, {.plain = blobQuery}, nullptr, nullptr};
const GyTypeDescriptorLong kBlob{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                 {GY_CATEGORY_ConcreteClass, kBlobType, GY_TYPE_SharedObject, -1, &kBlobInfo,
                                  nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

struct Fixture {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    // The four bytes of each word differ, so reversing them gives a different value, 0x04030201.
    std::vector<uint32_t> payload = std::vector<uint32_t>(kPayloadWords, 0x01020304u);
    std::vector<uint32_t> target = std::vector<uint32_t>(kPayloadWords);
    // The 64 bytes beyond the payload are room for what the writer adds around it.
    std::vector<uint8_t> buffer = std::vector<uint8_t>((1u << 20) + 64);
    Blob* blob = nullptr;
    Fixture() {
        // The type must be registered before getType can look it up by id on the next line.
        gy::registerType(ctx, &kBlob);
        blob = static_cast<Blob*>(gy::createObject(ctx, gy::getType(ctx, kBlobType)));
        blob->words = payload.data();
        gTarget = target.data();
    }
    ~Fixture() {
        blob->words = nullptr;
        gy::destroyObject(ctx, blob);
        gy::destroyTopLevelContext(ctx);
    }
    uint32_t write(uint32_t flags) {
        gy::MemoryOutputStream out;
        gy::initMemoryOutputStream(ctx, &out, buffer.data(), static_cast<uint32_t>(buffer.size()));
        GyObjectWriter* w = gy::createObjectWriter(ctx, &out.base, flags);
        gy::writeObject(ctx, w, blob);
        gy::destroyObject(ctx, w);
        // Each call starts a new stream at the front of buffer, so this is the length of the whole
        // chunk, and read must be given exactly this value.
        return out.position;
    }
    void read(uint32_t length) {
        gy::MemoryInputStream in;
        gy::initMemoryInputStream(ctx, &in, buffer.data(), length);
        GyObjectReader* r = gy::createObjectReader(ctx, &in.base);
        void* o = gy::readObject(ctx, r);
        static_cast<Blob*>(o)->words = nullptr;
        gy::destroyObject(ctx, o);
        gy::destroyObject(ctx, r);
    }
};

void BM_ChunkWrite(benchmark::State& state) {
    Fixture f;
    // The benchmark argument is passed on unchanged as the writer flags.
    for (auto _ : state) benchmark::DoNotOptimize(f.write(static_cast<uint32_t>(state.range(0))));
    // Counts the payload alone, without the chunk's extra bytes, so the rate compares directly
    // with the memcpy baseline.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ChunkWrite)->Arg(0)->Arg(1)->ArgName("bigEndian");

void BM_ChunkRead(benchmark::State& state) {
    Fixture f;
    uint32_t length = f.write(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        f.read(length);
        benchmark::DoNotOptimize(f.target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ChunkRead)->Arg(0)->Arg(1)->ArgName("bigEndian");

void BM_ChunkMemcpyBaseline(benchmark::State& state) {
    std::vector<uint8_t> a(1u << 20, 1), b(1u << 20);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ChunkMemcpyBaseline);

} // namespace
