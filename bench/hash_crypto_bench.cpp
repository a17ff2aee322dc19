// The hash and cryptography services on 1 MiB against direct calls of the libraries beneath
// them: hashBytes against XXH32, computeDigest SHA-256 against LibTomCrypt's hash_memory.
#include <benchmark/benchmark.h>

#include <vector>

#include <tomcrypt.h>
#include <xxhash.h>

#include "glyphora/gy_crypto.h"
#include "glyphora/gy_hash.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace {

// All four benchmarks read the same 1 MiB buffer, which is generated once. The service versions
// create a context and fetch the service's method table before timing, so the loop holds just the
// call through the table. The direct versions call the library functions on the same bytes.
constexpr size_t kBytes = 1u << 20;

const std::vector<uint8_t>& payload() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kBytes);
        // The first term alone would repeat every 256 bytes; the second adds one for every 512
        // bytes. For i = 512 the product is 67,072, whose low byte is 0, and i >> 9 makes the
        // stored byte 1, where i = 0 stored 0.
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
        return b;
    }();
    return bytes;
}

void BM_HashBytes_Xxh32(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    auto* api = static_cast<const GyHashServiceApi*>(gy::methodsOf(ctx, GY_TYPE_HashService));
    const auto& data = payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(api->hashBytes(ctx, GY_HASH_XXH32, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBytes));
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_HashBytes_Xxh32);

void BM_Direct_Xxh32(benchmark::State& state) {
    const auto& data = payload();
    for (auto _ : state) benchmark::DoNotOptimize(XXH32(data.data(), data.size(), 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_Direct_Xxh32);

void BM_ComputeDigest_Sha256(benchmark::State& state) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    auto* api = static_cast<const GyCryptoServiceApi*>(gy::methodsOf(ctx, GY_TYPE_CryptoService));
    const auto& data = payload();
    // A SHA-256 digest is 256 bits, which is 32 bytes.
    uint8_t out[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            api->computeDigest(ctx, GY_DIGEST_Sha256, data.data(), data.size(), out, sizeof out));
        // Makes the digest written to out count as used, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBytes));
    gy::destroyTopLevelContext(ctx);
}
BENCHMARK(BM_ComputeDigest_Sha256);

void BM_Direct_HashMemory_Sha256(benchmark::State& state) {
    // The service registers the hashes; one call makes sure that has happened.
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    auto* api = static_cast<const GyCryptoServiceApi*>(gy::methodsOf(ctx, GY_TYPE_CryptoService));
    uint8_t out[32];
    api->computeDigest(ctx, GY_DIGEST_Sha256, "", 0, out, sizeof out);
    // The context can go before the lookup below because LibTomCrypt keeps its registered hashes
    // in a global table.
    gy::destroyTopLevelContext(ctx);
    // find_hash gives the table index that hash_memory expects, or -1 for a name that is not
    // registered, which is why the digest call has to come first.
    const int index = find_hash("sha256");
    const auto& data = payload();
    for (auto _ : state) {
        // hash_memory reads n as the capacity of out and overwrites it with the digest length, so
        // it is set again on each pass.
        unsigned long n = sizeof out;
        benchmark::DoNotOptimize(hash_memory(index, data.data(), data.size(), out, &n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_Direct_HashMemory_Sha256);

} // namespace
