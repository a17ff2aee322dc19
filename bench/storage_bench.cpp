// Sequential write and read of a 64 MiB file through a HandleStream opened by the file system,
// against fwrite and fread on a FILE with the same 64 KiB buffer size. The file lives in the
// temporary directory and is removed at the end of each run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "glyphora/glyphora.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/byte_stream.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"

namespace {

// An exact multiple of kChunk: 1,024 chunks of 64 KiB. The write loops step by whole chunks and
// would overshoot a size that is not a multiple.
constexpr size_t kFileSize = size_t(64) << 20;
constexpr uint32_t kChunk = 64 * 1024;

// State shared by all benchmarks here. The engine is created once and stays alive until the
// process ends.
struct Storage {
    gyHandle engine;
    GyRuntimeContext* ctx;
    GyFileSystem* fs;
    std::string file;
};

Storage& storage() {
    static Storage s = [] {
        Storage st{};
        st.engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, nullptr);
        // The gy functions below take the runtime context, not the engine handle, so it is
        // obtained once here and kept.
        st.ctx = GlyphoraEngine->enterEngine(st.engine, false);
        st.fs = gy::newFileSystem(st.ctx);
        // The random number in the name keeps two runs at the same time from using one file.
        st.file = (std::filesystem::temp_directory_path() /
                   ("gy-storage-bench-" + std::to_string(std::random_device()()) + ".bin"))
                      .string();
        return st;
    }();
    return s;
}

std::vector<char>& chunk() {
    static std::vector<char> c(kChunk, 'x');
    return c;
}

// The path object is needed only for the openFile call and is destroyed straight after it. The
// stream passes to the caller, who must destroy it.
GyByteStream* open(Storage& s, uint32_t access) {
    GyFilePath* path = gy::newFilePathFromText(s.ctx, GY_PATH_STYLE_Posix, s.file.c_str(), nullptr);
    GyByteStream* stream = gy::fileSystemVtable(s.fs)->openFile(s.ctx, s.fs, path, access);
    gy::destroyObject(s.ctx, path);
    return stream;
}

void HandleStreamWrite(benchmark::State& state) {
    Storage& s = storage();
    for (auto _ : state) {
        GyByteStream* out = open(s, GY_STREAM_ACCESS_Write);
        for (size_t done = 0; done < kFileSize; done += kChunk)
            benchmark::DoNotOptimize(gy::byteStreamWrite(s.ctx, out, chunk().data(), kChunk));
        // Flushing and destroying the stream are inside the timed loop, as fflush and fclose are
        // in StdioWrite, so buffered bytes are paid for on both sides.
        gy::byteStreamFlush(s.ctx, out);
        gy::destroyObject(s.ctx, out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void StdioWrite(benchmark::State& state) {
    Storage& s = storage();
    for (auto _ : state) {
        FILE* out = std::fopen(s.file.c_str(), "wb");
        for (size_t done = 0; done < kFileSize; done += kChunk)
            benchmark::DoNotOptimize(std::fwrite(chunk().data(), 1, kChunk, out));
        // fflush hands stdio's buffer to the operating system but does not wait for the disk, so
        // this does not measure the speed of the device.
        std::fflush(out);
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void HandleStreamRead(benchmark::State& state) {
    Storage& s = storage();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        GyByteStream* in = open(s, GY_STREAM_ACCESS_Read);
        // Stops at the first read shorter than a chunk. With the full file that is the read after
        // 1,024 complete ones, so the end of the file is found by one extra call.
        while (gy::byteStreamRead(s.ctx, in, buffer.data(), kChunk) == kChunk) {
        }
        benchmark::DoNotOptimize(buffer.data());
        gy::destroyObject(s.ctx, in);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// Like HandleStreamRead, this needs the file that a write benchmark has left, so at least one
// writer must run before it.
void StdioRead(benchmark::State& state) {
    Storage& s = storage();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        FILE* in = std::fopen(s.file.c_str(), "rb");
        while (std::fread(buffer.data(), 1, kChunk, in) == kChunk) {
        }
        benchmark::DoNotOptimize(buffer.data());
        std::fclose(in);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// Writes first (each leaves the full file for the reads), then reads, then removal.
BENCHMARK(HandleStreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(StdioWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(HandleStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(StdioRead)->Unit(benchmark::kMillisecond);

void RemoveFile(benchmark::State& state) {
    // The loop is empty because the library expects each benchmark to run through its state; the
    // removal itself comes after it and is not timed.
    for (auto _ : state) {
    }
    std::filesystem::remove(storage().file);
}
// A fixed count of one stops the library from calling the function again to find a suitable number
// of iterations. Registered last, it runs after the reads.
BENCHMARK(RemoveFile)->Iterations(1);

} // namespace
