// Writing and reading one 64 MiB deflated zip entry held in memory, against zlib's own deflate
// (level 4, raw) and inflate on the same bytes: the container's cost over the codec.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "glyphora/glyphora.h"
#include "runtime/object/shared_object.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_archive.h"

namespace {

constexpr size_t kEntrySize = size_t(64) << 20;
constexpr size_t kChunk = 64 * 1024;

struct Memory {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};
int memClose(void*) { return 0; }
size_t memRead(void* b, size_t, size_t n, void* h) {
    auto* m = static_cast<Memory*>(h);
    size_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
    if (n > left) n = left;
    std::memcpy(b, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}
size_t memWrite(const void* b, size_t, size_t n, void* h) {
    auto* m = static_cast<Memory*>(h);
    if (m->bytes.size() < m->position + n) m->bytes.resize(m->position + n);
    std::memcpy(m->bytes.data() + m->position, b, n);
    m->position += n;
    return n;
}
int64_t memTell(void* h) { return int64_t(static_cast<Memory*>(h)->position); }
int memSeek(void* h, int64_t o, int w) {
    auto* m = static_cast<Memory*>(h);
    int64_t base = w == 0 ? 0 : w == 1 ? int64_t(m->position) : int64_t(m->bytes.size());
    m->position = size_t(base + o);
    return 0;
}
const GyStreamFunctions kMemory{1, memClose, memRead, memWrite, nullptr, memTell, memSeek};

struct Bench {
    gyHandle engine;
    GyRuntimeContext* ctx;
    std::vector<uint8_t> data;
    Memory archive;
};

Bench& bench() {
    static Bench b = [] {
        Bench s{};
        s.engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, nullptr);
        s.ctx = GlyphoraEngine->enterEngine(s.engine, false);
        s.data.resize(kEntrySize);
        uint32_t x = 12345;
        for (size_t i = 0; i < kEntrySize; ++i) { // text-like: runs of a small alphabet
            x = x * 1103515245u + 12345u;
            s.data[i] = uint8_t('a' + ((x >> 16) % 12));
        }
        return s;
    }();
    return b;
}

gy::ZipArchive* open(Bench& b, Memory* m, uint32_t access) {
    auto* s = static_cast<GyByteStream*>(
        gy::adopt(b.ctx, gy::newHandleStream(b.ctx, nullptr, access, m, &kMemory)));
    auto* a = static_cast<gy::ZipArchive*>(gy::adopt(b.ctx, gy::newZipArchive(b.ctx, s)));
    gy::release(b.ctx, s);
    return a;
}

void writeEntry(Bench& b) {
    b.archive = Memory{};
    b.archive.bytes.reserve(kEntrySize);
    gy::ZipArchive* a = open(b, &b.archive, GY_STREAM_ACCESS_Write);
    gy::ZipEntryWriteState* st = gy::newZipWriteState(b.ctx, a);
    const GyStreamFunctions* fn = nullptr;
    gy::beginZipEntryWrite(b.ctx, a, "big", st, 8, &fn);
    for (size_t at = 0; at < kEntrySize; at += kChunk) fn->write(b.data.data() + at, 1, kChunk, st);
    fn->close(st);
    gy::finalizeZipArchive(b.ctx, a);
    gy::release(b.ctx, a);
}

void ZipWriteDeflated(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) writeEntry(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void ZlibDeflate(benchmark::State& state) {
    Bench& b = bench();
    std::vector<uint8_t> out(compressBound(kEntrySize));
    for (auto _ : state) {
        z_stream z{};
        deflateInit2(&z, 4, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        for (size_t at = 0; at < kEntrySize; at += kChunk) {
            z.next_in = b.data.data() + at;
            z.avail_in = kChunk;
            deflate(&z, at + kChunk == kEntrySize ? Z_FINISH : Z_NO_FLUSH);
        }
        benchmark::DoNotOptimize(z.total_out);
        deflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void ZipReadDeflated(benchmark::State& state) {
    Bench& b = bench();
    writeEntry(b);
    std::vector<uint8_t> buffer(kChunk);
    for (auto _ : state) {
        b.archive.position = 0;
        gy::ZipArchive* a = open(b, &b.archive, GY_STREAM_ACCESS_Read);
        gy::ZipEntryReadState* st = gy::newZipReadState(b.ctx, a);
        const GyStreamFunctions* fn = nullptr;
        gy::openZipEntryForReading(b.ctx, a, 0, nullptr, st, &fn);
        size_t total = 0;
        while (size_t n = fn->read(buffer.data(), 1, kChunk, st)) total += n;
        fn->close(st);
        gy::release(b.ctx, a);
        if (total != kEntrySize) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void ZlibInflate(benchmark::State& state) {
    Bench& b = bench();
    writeEntry(b);
    // The raw deflate data sits after the 30-byte header and the 3-byte name.
    const uint8_t* packed = b.archive.bytes.data() + 33;
    size_t packedSize = b.archive.bytes.size() - 33;
    std::vector<uint8_t> buffer(kChunk);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<uint8_t*>(packed);
        z.avail_in = uInt(packedSize);
        uint32_t crc = 0;
        int r = Z_OK;
        while (r == Z_OK) {
            z.next_out = buffer.data();
            z.avail_out = kChunk;
            r = inflate(&z, Z_NO_FLUSH);
            crc = uint32_t(crc32(crc, buffer.data(), uInt(kChunk - z.avail_out)));
        }
        benchmark::DoNotOptimize(crc);
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

} // namespace

BENCHMARK(ZipWriteDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(ZipReadDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);
