// Writing and reading one 64 MiB deflated zip entry held in memory, against zlib's own deflate
// (level 4, raw) and inflate on the same bytes: the container's cost over the codec. And
// 10,000 small stored entries written and read, against zlib's CRC-32 and a copy of the same
// bytes (what any container must do for them) and python3's zipfile as an outside reference.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "glyphora/glyphora.h"
#include "runtime/object/shared_object.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_archive.h"

namespace {

// A whole number of chunks, 1,024 of them. The write loops and the end test in ZlibDeflate depend
// on this.
constexpr size_t kEntrySize = size_t(64) << 20;
constexpr size_t kChunk = 64 * 1024;

// A file in memory: the bytes and one position shared by reads and writes. The functions below
// receive it as their void* handle.
struct Memory {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};
int memClose(void*) { return 0; }
// The element size is ignored and n counts bytes, so callers must pass 1 as the size. A read is
// cut at the end of the data: with 100 bytes and position 90, asking for 64 returns 10 and the
// next call returns 0.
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
    const auto* p = static_cast<const uint8_t*>(b);
    if (m->position == m->bytes.size()) { // appending: no zero fill first
        m->bytes.insert(m->bytes.end(), p, p + n);
    } else {
        // Reached when the position is not at the end. With 10 bytes, position 8 and 4 to write,
        // the data grows to 12 and the last two old bytes are overwritten. A position beyond the
        // end leaves a gap of zeros.
        if (m->bytes.size() < m->position + n) m->bytes.resize(m->position + n);
        std::memcpy(m->bytes.data() + m->position, b, n);
    }
    m->position += n;
    return n;
}
int64_t memTell(void* h) { return int64_t(static_cast<Memory*>(h)->position); }
int memSeek(void* h, int64_t o, int w) {
    auto* m = static_cast<Memory*>(h);
    // 0, 1 and anything else stand for start, current position and end, like SEEK_SET, SEEK_CUR
    // and SEEK_END. Seeking changes only the position, never the size.
    int64_t base = w == 0 ? 0 : w == 1 ? int64_t(m->position) : int64_t(m->bytes.size());
    m->position = size_t(base + o);
    return 0;
}
const GyStreamFunctions kMemory{1, memClose, memRead, memWrite, nullptr, memTell, memSeek};

// Shared by the benchmarks: the engine and its context, the raw bytes of the big entry, and the
// archive that writeEntry rebuilds.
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
        // A fixed seed gives the same data in each run. The multiplication wraps at 32 bits, which
        // is well defined for unsigned numbers.
        uint32_t x = 12345;
        for (size_t i = 0; i < kEntrySize; ++i) { // text-like: runs of a small alphabet
            x = x * 1103515245u + 12345u;
            // Uses the upper half of x because the low bits of such a generator repeat after short
            // periods. The remainder gives the letters a to l; twelve equally likely letters hold
            // about 3.6 bits each, so deflate can bring the data down to a little under half.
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
    // The stream's local reference is given up once the archive stands on it, so callers release
    // only the archive.
    gy::release(b.ctx, s);
    return a;
}

// Rebuilds the archive from nothing: a write state, the entry "big", its data in chunks, close,
// then finalize. The entry must be closed before the archive is finalized, and the archive
// released last.
void writeEntry(Bench& b) {
    b.archive = Memory{};
    // Room for the unpacked size is more than the packed entry needs, so the vector does not have
    // to grow and copy during the write.
    b.archive.bytes.reserve(kEntrySize);
    gy::ZipArchive* a = open(b, &b.archive, GY_STREAM_ACCESS_Write);
    gy::ZipEntryWriteState* st = gy::newZipWriteState(b.ctx, a);
    const GyStreamFunctions* fn = nullptr;
    // 8 is the zip format's number for deflate. The call fills in fn, and the entry's data then
    // goes through that table with the write state as its handle.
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
    // Large enough for the whole output, so deflate never stops for lack of space and each call
    // uses up its chunk of input.
    std::vector<uint8_t> out(compressBound(kEntrySize));
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw deflate, the form kept in zip entries, without zlib's
        // header and checksum.
        deflateInit2(&z, 4, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        for (size_t at = 0; at < kEntrySize; at += kChunk) {
            z.next_in = b.data.data() + at;
            z.avail_in = kChunk;
            // Only the last chunk, at offset 67,043,328, asks deflate to finish the stream. The
            // comparison is met because the chunks divide the size exactly.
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
        // Back to the start, as writing the archive and each earlier pass have moved the position.
        b.archive.position = 0;
        gy::ZipArchive* a = open(b, &b.archive, GY_STREAM_ACCESS_Read);
        gy::ZipEntryReadState* st = gy::newZipReadState(b.ctx, a);
        const GyStreamFunctions* fn = nullptr;
        gy::openZipEntryForReading(b.ctx, a, 0, nullptr, st, &fn);
        // Summing the bytes shows whether the entry came back in full; a read that ends early
        // would otherwise look like a fast one.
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
    // This count also takes in whatever follows the packed data, such as the zip directory. That
    // does no harm, because inflate recognises the end of the deflate stream and stops there.
    size_t packedSize = b.archive.bytes.size() - 33;
    std::vector<uint8_t> buffer(kChunk);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<uint8_t*>(packed);
        z.avail_in = uInt(packedSize);
        uint32_t crc = 0;
        int r = Z_OK;
        // Each pass unpacks up to one chunk. inflate returns Z_STREAM_END after the last byte,
        // which ends the loop; an error ends it too.
        while (r == Z_OK) {
            z.next_out = buffer.data();
            z.avail_out = kChunk;
            r = inflate(&z, Z_NO_FLUSH);
            // Raw deflate data carries no checksum, so the CRC-32 that goes with a zip entry is
            // added by hand. The last pass may produce no bytes, which leaves the value unchanged.
            crc = uint32_t(crc32(crc, buffer.data(), uInt(kChunk - z.avail_out)));
        }
        benchmark::DoNotOptimize(crc);
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

// ---- 10,000 small stored entries ----

constexpr uint32_t kSmallCount = 10000;

// The vectors run in parallel: entry i is sizes[i] bytes of bytes from offsets[i] on, under
// names[i]. Offsets are used instead of pointers because bytes moves while it grows.
struct SmallSet {
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets;
    std::vector<size_t> sizes;
    std::vector<std::string> names;
    Memory archive;
};

// Entries of 512 to 2,047 bytes (about 12.7 MiB in all), named "entries/eNNNNN.bin".
size_t smallSize(uint32_t i) { return 512 + (i * 7919u) % 1536; }

SmallSet& small() {
    static SmallSet s = [] {
        SmallSet set;
        uint32_t x = 777;
        for (uint32_t i = 0; i < kSmallCount; ++i) {
            set.offsets.push_back(set.bytes.size());
            // The size follows from the index alone: entry 0 has 512 bytes, and entry 1 has 512 +
            // 7919 % 1536 = 751.
            set.sizes.push_back(smallSize(i));
            for (size_t k = 0; k < smallSize(i); ++k) {
                x = x * 1103515245u + 12345u;
                set.bytes.push_back(uint8_t(x >> 16));
            }
            char name[32];
            // Five digits cover all indexes, so each name has 18 characters: entry 42 is
            // "entries/e00042.bin".
            std::snprintf(name, sizeof name, "entries/e%05u.bin", i);
            set.names.push_back(name);
        }
        return set;
    }();
    return s;
}

void writeSmall(Bench& b, SmallSet& s) {
    s.archive = Memory{};
    // A plain local header and directory record with an 18-character name take 48 and 64 bytes, so
    // 128 per entry leaves some room and spares the vector from growing.
    s.archive.bytes.reserve(s.bytes.size() + kSmallCount * 128);
    gy::ZipArchive* a = open(b, &s.archive, GY_STREAM_ACCESS_Write);
    for (uint32_t i = 0; i < kSmallCount; ++i) {
        gy::ZipEntryWriteState* st = gy::newZipWriteState(b.ctx, a);
        const GyStreamFunctions* fn = nullptr;
        // Method 0 stores the bytes as they are. Each entry has its own write state and is closed
        // before the next one begins.
        gy::beginZipEntryWrite(b.ctx, a, s.names[i].c_str(), st, 0, &fn);
        fn->write(s.bytes.data() + s.offsets[i], 1, s.sizes[i], st);
        fn->close(st);
    }
    gy::finalizeZipArchive(b.ctx, a);
    gy::release(b.ctx, a);
}

void ZipWriteSmallStored(benchmark::State& state) {
    Bench& b = bench();
    SmallSet& s = small();
    for (auto _ : state) writeSmall(b, s);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

// The codec's share of the same work: each entry's CRC-32 and its bytes copied out.
void ZlibCrcCopySmall(benchmark::State& state) {
    SmallSet& s = small();
    std::vector<uint8_t> out(s.bytes.size());
    for (auto _ : state) {
        uint32_t all = 0;
        for (uint32_t i = 0; i < kSmallCount; ++i) {
            const uint8_t* p = s.bytes.data() + s.offsets[i];
            std::memcpy(out.data() + s.offsets[i], p, s.sizes[i]);
            // The XOR has no meaning as a checksum; it only makes the result depend on every
            // entry's CRC-32, so that none can be left out by the compiler.
            all ^= uint32_t(crc32(0, p, uInt(s.sizes[i])));
        }
        benchmark::DoNotOptimize(all);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

// Every entry read back by index through one read state (each is opened into it in turn), its
// CRC-32 checked at its end.
void ZipReadSmallStored(benchmark::State& state) {
    Bench& b = bench();
    SmallSet& s = small();
    writeSmall(b, s);
    // Larger than the biggest entry of 2,047 bytes, so one call has room for a whole entry.
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        s.archive.position = 0;
        gy::ZipArchive* a = open(b, &s.archive, GY_STREAM_ACCESS_Read);
        gy::ZipEntryReadState* st = gy::newZipReadState(b.ctx, a);
        size_t total = 0;
        for (uint32_t i = 0; i < kSmallCount; ++i) {
            const GyStreamFunctions* fn = nullptr;
            gy::openZipEntryForReading(b.ctx, a, i, nullptr, st, &fn);
            while (size_t n = fn->read(out.data(), 1, out.size(), st)) total += n;
        }
        // The one state is freed after the last entry and before the archive it was made for.
        gy::freeZipReadState(b.ctx, a, st);
        gy::release(b.ctx, a);
        if (total != s.bytes.size()) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

// python3's zipfile on the same entries in memory, timed inside the subprocess: "write read"
// seconds on one line.
bool pythonSmall(double* write, double* read) {
    // The count, the size formula and the names repeat kSmallCount, smallSize and small(), and
    // must change together with them. The contents come from Python's own generator and differ,
    // which matters little as nothing is compressed. A failed assert gives a non-zero exit status,
    // which the caller checks.
    static const char* script =
        "import io, time, zipfile, random\n"
        "sizes = [512 + (i * 7919) % 1536 for i in range(10000)]\n"
        "rnd = random.Random(777)\n"
        "data = [rnd.randbytes(n) for n in sizes]\n"
        "names = ['entries/e%05d.bin' % i for i in range(10000)]\n"
        "t0 = time.perf_counter()\n"
        "b = io.BytesIO()\n"
        "with zipfile.ZipFile(b, 'w', zipfile.ZIP_STORED) as z:\n"
        "    for n, d in zip(names, data): z.writestr(n, d)\n"
        "t1 = time.perf_counter()\n"
        "total = 0\n"
        "with zipfile.ZipFile(b) as z:\n"
        "    for i in z.infolist(): total += len(z.read(i))\n"
        "t2 = time.perf_counter()\n"
        "assert total == sum(sizes)\n"
        "print(t1 - t0, t2 - t1)\n";
    std::string file = "/tmp/gy_zip_bench_" + std::to_string(getpid()) + ".py";
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) return false;
    std::fputs(script, f);
    std::fclose(f);
    FILE* p = popen(("python3 " + file).c_str(), "r");
    int got = p ? std::fscanf(p, "%lf %lf", write, read) : 0;
    // The order counts: pclose runs whenever the pipe was opened, even if the two numbers did not
    // arrive, so the child process is always waited for. Success needs a zero exit status and both
    // numbers.
    bool ok = p && pclose(p) == 0 && got == 2;
    // The script is deleted only now, when python3 has finished with it.
    std::remove(file.c_str());
    return ok;
}

void PythonZipfileWriteSmall(benchmark::State& state) {
    SmallSet& s = small();
    for (auto _ : state) {
        double w = 0, r = 0;
        if (!pythonSmall(&w, &r)) {
            state.SkipWithError("python3 failed");
            break;
        }
        // Reports the time measured by the script, which leaves out starting the interpreter and
        // making the data.
        state.SetIterationTime(w);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void PythonZipfileReadSmall(benchmark::State& state) {
    SmallSet& s = small();
    for (auto _ : state) {
        double w = 0, r = 0;
        // Runs the whole script again, writing included, and keeps only the second number.
        if (!pythonSmall(&w, &r)) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

} // namespace

BENCHMARK(ZipWriteSmallStored)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrcCopySmall)->Unit(benchmark::kMillisecond);
BENCHMARK(ZipReadSmallStored)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library take the value from SetIterationTime. One iteration means a
// single python3 process for this result.
BENCHMARK(PythonZipfileWriteSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PythonZipfileReadSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(ZipWriteDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(ZipReadDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);
