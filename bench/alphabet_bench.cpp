// findSymbol of a 5,000-symbol compact alphabet against std::unordered_map<std::string,
// uint16_t> holding the same clusters (UTF-8, one to three code points of Latin, Greek,
// Cyrillic and CJK). Keys and iterators are prebuilt; each iteration looks up every key once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/text/byte_buffer.h"

namespace {

// Both benchmarks share one fixture, which adds the same random clusters to an editable alphabet
// and to the map, then compiles the editable alphabet into the compact one that is searched. The
// fixture is a static local, built by whichever benchmark calls fixture() first and before that
// benchmark's timed loop. Each loop sums the ids it finds, so no lookup's result goes unused.
constexpr size_t kSymbols = 5000;

// Encodes one code point in one to three bytes: U+0301 becomes 0xC0 | 0x0C = 0xCC, then 0x80 |
// 0x01 = 0x81. There is no four-byte form, so c must stay below 0x10000; the largest value drawn
// here is 0x4E00 + 2999 = 0x59B7.
std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

struct Fixture {
    GyRuntimeContext* ctx = nullptr;
    GyAlphabet* compact = nullptr;
    std::vector<std::string> keys;
    std::vector<GyByteBuffer> views;
    std::unordered_map<std::string, uint16_t> peer;

    Fixture() {
        ctx = gy::createTopLevelContext(nullptr);
        auto* e = static_cast<GyAlphabet*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_EditableAlphabet)));
        std::mt19937 rng(5000);
        const uint32_t starts[] = {0x61, 0x3B1, 0x430, 0x4E00};
        const uint32_t marks[] = {0x301, 0x300, 0x308, 0x302};
        while (keys.size() < kSymbols) {
            uint32_t start = starts[rng() % 4];
            std::string s = utf8(start + rng() % (start == 0x4E00 ? 3000 : 26));
            for (uint32_t k = rng() % 3; k > 0; --k) s += utf8(marks[rng() % 4]);
            // A repeated cluster is drawn again, so peer and keys both end with kSymbols distinct
            // entries.
            if (peer.count(s)) continue;
            GyByteBuffer view = gy::byteBufferView(s.data(), uint32_t(s.size()));
            GyClusterIterator it{};
            it.bytes = &view;
            it.codec = gy::codecById(ctx, GY_CODEC_Utf8);
            it.clusterEnd.position = view.length;
            uint16_t id = e->vtable->addSymbol(ctx, e, &it);
            peer.emplace(s, id);
            keys.push_back(s);
        }
        auto* m = static_cast<const GyEditableAlphabetMethods*>(gy::methodsOf(ctx, GY_TYPE_EditableAlphabet));
        compact = m->compile(ctx, e, 0);
        gy::destroyObject(ctx, e);
        std::shuffle(keys.begin(), keys.end(), rng);
        // Pointers are taken only after the shuffle, because swapping strings moves their
        // characters and an earlier pointer could end up naming another key.
        for (const auto& k : keys) views.push_back(gy::byteBufferView(k.data(), uint32_t(k.size())));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_CompactFindSymbol(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<GyClusterIterator> its(f.views.size());
    for (size_t i = 0; i < its.size(); ++i) {
        // The iterator points at the element inside f.views, so that vector must not grow while
        // the iterators are in use.
        its[i].bytes = &f.views[i];
        its[i].codec = gy::codecById(f.ctx, GY_CODEC_Utf8);
        its[i].clusterEnd.position = f.views[i].length;
    }
    GyAlphabet* a = f.compact;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const auto& it : its) sum += a->vtable->findSymbol(f.ctx, a, &it);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(its.size()));
}
BENCHMARK(BM_CompactFindSymbol);

void BM_UnorderedMapFind(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        uint32_t sum = 0;
        // The result is dereferenced without a test because the fixture put every key into peer.
        for (const auto& k : f.keys) sum += f.peer.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.keys.size()));
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace
