// Insert and find of 10k, 100k and 1M short keys (8 to 24 bytes of [a-z0-9_]) in the hash map
// against std::unordered_map, in the ternary-tree map against std::map, and interning against
// std::unordered_set. Keys are prebuilt on both sides (Strings for the maps, std::string for
// the peers), so the figures are the containers' own; destruction is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_maps.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/collections/hash_map.h"
#include "runtime/collections/intern_table.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"

namespace {

// Builds one key set per size, caches it, and runs each container and its standard peer over that
// same set. The gy strings, maps and intern tables all live in one context made on first use, so a
// map and the keys put into it share their context. An insert benchmark builds a new container in
// each iteration and stops the clock to destroy it; a find benchmark fills one container before
// the loop, then looks up the keys it holds in the order they went in. The caches take no lock
// once constructed, and the benchmarks are registered without threads.
struct Keys {
    std::vector<std::string> text;
    // strings[i] holds the bytes of text[i]. They belong to context(), which is never destroyed
    // here, so the pointers serve every later benchmark of that size.
    std::vector<GyString*> strings;
};

GyRuntimeContext* context() {
    static GyRuntimeContext* ctx = [] {
        GyRuntimeContext* c = gy::createTopLevelContext(nullptr);
        // Must come before the first newTable(), which asks this context for the intern table's
        // type.
        gy::registerType(c, &gy::kInternTableDescriptor);
        return c;
    }();
    return ctx;
}

// The same keys for every benchmark of a size: distinct, in random order.
const Keys& keys(size_t n) {
    // std::map nodes do not move when another size is added, so references handed out earlier stay
    // valid.
    static std::map<size_t, Keys> made;
    Keys& k = made[n];
    if (!k.text.empty()) return k;
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    // Seeding with the size gives the same keys in every run, so figures from separate runs
    // compare.
    std::mt19937_64 rng(n);
    std::unordered_set<std::string> seen;
    while (k.text.size() < n) {
        // rng() % 17 is 0 to 16, so lengths run from 8 to 24.
        std::string s(8 + rng() % 17, ' ');
        // sizeof counts the closing NUL: 38 - 1 = 37 characters, indices 0 to 36.
        for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
        // A repeated key is dropped and the loop draws again until there are n. Pushing to the
        // vector keeps the order of drawing rather than the set's own order.
        if (seen.insert(s).second) k.text.push_back(s);
    }
    GyRuntimeContext* ctx = context();
    for (const std::string& s : k.text) {
        GyString* str = gy::newString(ctx, gy::codecById(ctx, GY_CODEC_Utf8));
        GyByteBuffer view = gy::byteBufferView(s.data(), uint32_t(s.size()));
        gy::stringAppendBytes(ctx, str, &view, nullptr);
        k.strings.push_back(str);
    }
    return k;
}

// The type must be one whose objects can be used as a GyStringMap; the callers pass the hash map
// and the ternary tree, which then run through the same vtable calls.
GyStringMap* newMap(int32_t type) {
    GyRuntimeContext* ctx = context();
    return static_cast<GyStringMap*>(gy::createObject(ctx, gy::getType(ctx, type)));
}

// Every key maps to null. The caller destroys the map.
GyStringMap* filledMap(int32_t type, const Keys& k) {
    GyStringMap* map = newMap(type);
    for (GyString* s : k.strings) map->vtable->insert(context(), map, s, nullptr);
    return map;
}

// ---- Maps ----

void mapInsert(benchmark::State& state, int32_t type) {
    // Fetched before the loop, so building the keys is never timed.
    const Keys& k = keys(size_t(state.range(0)));
    GyRuntimeContext* ctx = context();
    for (auto _ : state) {
        // Creating the map is timed, as the peer's new is in stdInsert.
        GyStringMap* map = newMap(type);
        for (GyString* s : k.strings) benchmark::DoNotOptimize(map->vtable->insert(ctx, map, s, nullptr));
        state.PauseTiming();
        gy::destroyObject(ctx, map);
        state.ResumeTiming();
    }
    // Makes the rate per key: 3 iterations over 10000 keys count as 30000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void mapFind(benchmark::State& state, int32_t type) {
    const Keys& k = keys(size_t(state.range(0)));
    GyRuntimeContext* ctx = context();
    // The lookups below pass the very String objects inserted here, so they measure hits only.
    GyStringMap* map = filledMap(type, k);
    for (auto _ : state)
        for (GyString* s : k.strings) benchmark::DoNotOptimize(map->vtable->find(ctx, map, s));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    // Chain statistics are gathered after the timed loop and only for the hash map, since the cast
    // below fits no other type.
    if (type == GY_TYPE_HashMap) {
        // The table shape is fixed: 32768 chains, whatever the count.
        auto* root = reinterpret_cast<gy::HashMap*>(map)->root;
        size_t used = 0, longest = 0;
        for (auto* l2 : root->tables) {
            // Subtables may be null at both levels; their chains are empty and add nothing to the
            // counts.
            if (!l2) continue;
            for (auto* l3 : l2->tables) {
                if (!l3) continue;
                for (auto* e : l3->heads) {
                    size_t length = 0;
                    for (; e; e = e->next) ++length;
                    used += length != 0;
                    longest = std::max(longest, length);
                }
            }
        }
        // The mean is over non-empty chains only. With 1000000 keys and at most 32768 chains in
        // use it is at least 30.5.
        state.counters["meanChain"] = double(k.strings.size()) / double(used);
        state.counters["longestChain"] = double(longest);
    }
    gy::destroyObject(ctx, map);
}

void BM_HashMapInsert(benchmark::State& state) { mapInsert(state, GY_TYPE_HashMap); }
void BM_HashMapFind(benchmark::State& state) { mapFind(state, GY_TYPE_HashMap); }
void BM_TernaryMapInsert(benchmark::State& state) { mapInsert(state, GY_TYPE_TernaryTreeMap); }
void BM_TernaryMapFind(benchmark::State& state) { mapFind(state, GY_TYPE_TernaryTreeMap); }

template <typename Map> void stdInsert(benchmark::State& state) {
    const Keys& k = keys(size_t(state.range(0)));
    for (auto _ : state) {
        // On the heap so that the delete falls inside the pause; a local map would be destroyed at
        // the end of the body, after the clock resumes.
        auto* map = new Map;
        // operator[] copies the key and adds a null value, matching the null passed to the gy
        // maps.
        for (const std::string& s : k.text) benchmark::DoNotOptimize(&(*map)[s]);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <typename Map> void stdFind(benchmark::State& state) {
    const Keys& k = keys(size_t(state.range(0)));
    Map map;
    for (const std::string& s : k.text) map[s] = nullptr;
    for (auto _ : state)
        for (const std::string& s : k.text) benchmark::DoNotOptimize(map.find(s));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

using StdHash = std::unordered_map<std::string, void*>;
using StdTree = std::map<std::string, void*>;
void BM_StdUnorderedMapInsert(benchmark::State& state) { stdInsert<StdHash>(state); }
void BM_StdUnorderedMapFind(benchmark::State& state) { stdFind<StdHash>(state); }
void BM_StdMapInsert(benchmark::State& state) { stdInsert<StdTree>(state); }
void BM_StdMapFind(benchmark::State& state) { stdFind<StdTree>(state); }

// ---- Interning ----

GyInternTable* newTable() {
    GyRuntimeContext* ctx = context();
    return static_cast<GyInternTable*>(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_InternTable)));
}

void BM_InternInsert(benchmark::State& state) {
    const Keys& k = keys(size_t(state.range(0)));
    GyRuntimeContext* ctx = context();
    for (auto _ : state) {
        GyInternTable* t = newTable();
        // intern takes the key as a begin and end pointer, so no String is built for it.
        for (const std::string& s : k.text)
            benchmark::DoNotOptimize(t->vtable->intern(ctx, t, s.data(), s.data() + s.size(), nullptr));
        state.PauseTiming();
        gy::destroyObject(ctx, t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_InternFind(benchmark::State& state) {
    const Keys& k = keys(size_t(state.range(0)));
    GyRuntimeContext* ctx = context();
    GyInternTable* t = newTable();
    for (const std::string& s : k.text) t->vtable->intern(ctx, t, s.data(), s.data() + s.size(), nullptr);
    for (auto _ : state)
        for (const std::string& s : k.text)
            benchmark::DoNotOptimize(t->vtable->find(ctx, t, s.data(), s.data() + s.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    gy::destroyObject(ctx, t);
}

void BM_StdUnorderedSetInsert(benchmark::State& state) {
    const Keys& k = keys(size_t(state.range(0)));
    for (auto _ : state) {
        auto* set = new std::unordered_set<std::string>;
        for (const std::string& s : k.text) benchmark::DoNotOptimize(set->insert(s));
        state.PauseTiming();
        delete set;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_StdUnorderedSetFind(benchmark::State& state) {
    const Keys& k = keys(size_t(state.range(0)));
    std::unordered_set<std::string> set(k.text.begin(), k.text.end());
    for (auto _ : state)
        for (const std::string& s : k.text) benchmark::DoNotOptimize(set.find(s));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// Begins with an arrow because it continues the expression BENCHMARK() leaves open; the semicolon
// comes from each use. Milliseconds suit an iteration that covers a whole key set.
#define GY_MAP_SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

// Each benchmark is followed by its standard peer, so the two figures stand together in the
// report.
BENCHMARK(BM_HashMapInsert) GY_MAP_SIZES;
BENCHMARK(BM_StdUnorderedMapInsert) GY_MAP_SIZES;
BENCHMARK(BM_HashMapFind) GY_MAP_SIZES;
BENCHMARK(BM_StdUnorderedMapFind) GY_MAP_SIZES;
BENCHMARK(BM_TernaryMapInsert) GY_MAP_SIZES;
BENCHMARK(BM_StdMapInsert) GY_MAP_SIZES;
BENCHMARK(BM_TernaryMapFind) GY_MAP_SIZES;
BENCHMARK(BM_StdMapFind) GY_MAP_SIZES;
BENCHMARK(BM_InternInsert) GY_MAP_SIZES;
BENCHMARK(BM_StdUnorderedSetInsert) GY_MAP_SIZES;
BENCHMARK(BM_InternFind) GY_MAP_SIZES;
BENCHMARK(BM_StdUnorderedSetFind) GY_MAP_SIZES;

} // namespace
