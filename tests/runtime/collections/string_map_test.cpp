// String-keyed maps: the hash map's hash and table shape, sorted chains and key conversion; the
// ternary-tree map's walks, prefix lookups, removal and refused keys; both against standard
// containers over a long random run, and under failing allocations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "glyphora/gy_maps.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/collections/hash_map.h"
#include "runtime/collections/ternary_tree_map.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

// Builds string-keyed maps through a runtime context and checks them both by their public calls
// and by casting the handles to the internal structures. A fixture records the objects that the
// tests make, so a test can pass freshly built strings straight into a call and leave their
// destruction to teardown. The helpers rebuild keys from tree nodes or read chains out of the hash
// tables, which lets a test compare the stored shape with expected lists or standard containers.
// The failing allocator is shared by the whole process, so a test that arms it must reset it
// before the next runtime call that is meant to succeed.
const GyCharsetCodec* codec(uint32_t id) { return gy::codecById(nullptr, id); }
// Map values are opaque pointers. The tests store plain numbers in them through this pair of casts
// and never dereference them.
void* valueOf(uintptr_t v) { return reinterpret_cast<void*>(v); }
uintptr_t numberOf(void* p) { return reinterpret_cast<uintptr_t>(p); }

class MapTest : public gytest::ContextTest {
protected:
    // Objects the fixture owns, in order of creation. TearDown destroys them last to first, so key
    // strings made after a map go before that map does.
    std::vector<void*> objects;

    // The allocator is reset first because a failed ASSERT can leave a test while failures are
    // still armed. The counters are compared only after every kept object is gone, and while the
    // context that counts them still exists.
    void TearDown() override {
        gytest::TestAllocator::reset();
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) gy::destroyObject(ctx, *it);
        objects.clear();
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    // Null passes through unrecorded, so a call that may fail can be wrapped directly and its
    // result checked afterwards.
    template <typename T> T* keep(T* object) {
        if (object) objects.push_back(object);
        return object;
    }
    void drop(void* object) {
        std::erase(objects, object);
        gy::destroyObject(ctx, object);
    }

    GyStringMap* newMap(int32_t type) {
        auto* map = static_cast<GyStringMap*>(gy::createObject(ctx, gy::getType(ctx, type)));
        EXPECT_NE(map, nullptr);
        return keep(map);
    }
    GyStringMap* newHashMap(uint32_t codecId) {
        // The block is passed together with its exact size; a block of another size is refused, as
        // HashMapRefusesOtherArgumentBlocks checks.
        GyHashMapArgs args{codec(codecId)};
        auto* map = static_cast<GyStringMap*>(gy::createObjectWithArgs(
            ctx, gy::getType(ctx, GY_TYPE_HashMap), &args, sizeof args));
        EXPECT_NE(map, nullptr);
        return keep(map);
    }
    // A String in the codec holding the text given as UTF-8 (or as raw bytes for UTF-8).
    GyString* str(const std::string& text, uint32_t codecId = GY_CODEC_Utf8) {
        // The string stays alive until TearDown. That is why str(...) can be written inline as a
        // key, and why the tests that compare memory counters build their keys before taking the
        // first reading.
        GyString* s = keep(gy::newString(ctx, codec(codecId)));
        GyByteBuffer view = gy::byteBufferView(text.data(), uint32_t(text.size()));
        EXPECT_TRUE(gy::stringAppendBytes(ctx, s, &view, codec(GY_CODEC_Utf8)));
        return s;
    }
    // Copies the stored bytes by length, not up to a zero, so UTF-16 text with its zero bytes
    // compares correctly.
    std::string bytesOf(const GyString* s) {
        return std::string(reinterpret_cast<const char*>(s->bytes.data), s->bytes.length);
    }
    // Calls that only the ternary-tree map offers, such as raw byte keys and prefix lookup; they
    // live in a separate method table beside the common vtable.
    const GyTernaryTreeMapMethods* tm() {
        return static_cast<const GyTernaryTreeMapMethods*>(
            gy::methodsOf(ctx, GY_TYPE_TernaryTreeMap));
    }
};

// ---- Ternary-tree map helpers (white box) ----

gy::TernaryTreeMap* ternary(GyStringMap* map) { return reinterpret_cast<gy::TernaryTreeMap*>(map); }

// An entry is the end node of its key and carries no key byte itself, so the climb starts at its
// parent. Each parent step leads to the node of the previous byte, not to a left or right
// neighbour. For "ab" the loop collects 'b' then 'a', and the reversal gives "ab"; the empty key's
// entry has no parent and gives "".
std::string ternaryKey(const GyMapEntry* entry) {
    std::string key;
    for (auto* n = reinterpret_cast<const gy::TernaryNode*>(entry)->parent; n; n = n->parent)
        key.push_back(char(n->byte));
    return std::string(key.rbegin(), key.rend());
}

using Contents = std::vector<std::pair<std::string, uintptr_t>>;

struct Walk {
    GyStringMap* map;
    Contents seen;
    // What the callback returns for every entry; forEach adds these answers up.
    int32_t answer = 1;
};
int32_t collect(GyRuntimeContext* ctx, void* user, GyMapEntry* entry) {
    auto* w = static_cast<Walk*>(user);
    w->seen.emplace_back(ternaryKey(entry), numberOf(w->map->vtable->getValue(ctx, w->map, entry)));
    return w->answer;
}
// Works only for maps that have forEach, so not for a hash map, whose vtable holds null there. The
// sum that forEach returns is ignored.
Contents walkOf(GyRuntimeContext* ctx, GyStringMap* map) {
    Walk w{map, {}};
    map->vtable->forEach(ctx, map, collect, &w);
    return w.seen;
}

// Follows left and right only, so it measures the tree of one key position and not the trees of
// later bytes below it. No node counts 0 and a single node counts 1.
int treeHeight(const gy::TernaryNode* t) {
    if (!t) return 0;
    return 1 + std::max(treeHeight(t->left), treeHeight(t->right));
}
bool allBalanced(const gy::TernaryNode* t) {
    return !t || (t->balance == 0 && allBalanced(t->left) && allBalanced(t->right));
}

// ---- Hash map helpers (white box) ----

gy::HashMap* hashed(GyStringMap* map) { return reinterpret_cast<gy::HashMap*>(map); }

// Walks the three table levels by the parts of the hash. A table that was never made reads as an
// empty chain. Keys come back as raw bytes in the map's own codec, with their length kept, so zero
// bytes survive.
std::vector<std::string> chainOf(GyStringMap* map, uint32_t h) {
    std::vector<std::string> keys;
    auto* root = hashed(map)->root;
    auto* l2 = root ? root->tables[gy::hashMapLevel1(h)] : nullptr;
    auto* l3 = l2 ? l2->tables[gy::hashMapLevel2(h)] : nullptr;
    for (auto* e = l3 ? l3->heads[gy::hashMapLevel3(h)] : nullptr; e; e = e->next)
        keys.emplace_back(reinterpret_cast<const char*>(gy::hashEntryKey(e)), e->length);
    return keys;
}
uint32_t hashOf(const std::string& key) {
    return gy::hashMapHash(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}
// Every chain ascending, every entry in the chain of its own hash.
bool chainsSorted(GyStringMap* map) {
    auto* root = hashed(map)->root;
    if (!root) return true;
    // The bounds are the table widths of the three levels: 16 * 32 * 64 = 32768 chains, with
    // absent tables skipped.
    for (uint32_t i = 0; i < 16; ++i) {
        if (!root->tables[i]) continue;
        for (uint32_t j = 0; j < 32; ++j) {
            if (!root->tables[i]->tables[j]) continue;
            for (uint32_t k = 0; k < 64; ++k) {
                std::string previous;
                // The flag is needed because the empty key is valid. Without it, a chain starting
                // with "" would be compared with the initial empty `previous` and wrongly reported
                // as unsorted.
                bool first = true;
                for (auto* e = root->tables[i]->tables[j]->heads[k]; e; e = e->next) {
                    std::string key(reinterpret_cast<const char*>(gy::hashEntryKey(e)), e->length);
                    uint32_t h = hashOf(key);
                    if (gy::hashMapLevel1(h) != i || gy::hashMapLevel2(h) != j ||
                        gy::hashMapLevel3(h) != k)
                        return false;
                    // The comparison is strict, so the same key held twice in a chain fails here
                    // too.
                    if (!first && !(previous < key)) return false; // unsigned, prefix first
                    previous = key;
                    first = false;
                }
            }
        }
    }
    return true;
}

// ================================ HashMap ================================

TEST(HashMapHash, IsTheStoredFormsHashAndSlot) {
    // Values the compact alphabet and filter files were laid out with.
    struct Case {
        // The expected hashes follow h = h * 33 xor byte, starting from 0x1505. For "a", 0x1505 *
        // 33 = 0x2B5A5, and xor 0x61 gives 0x2B5C4; one more step with 0x62 gives 0x596E26 for
        // "ab".
        const char* key;
        // The slots are bit fields of the hash: bits 16 to 19, bits 6 to 10 and bits 0 to 5. For
        // "hello", 0xA9CEDE7 gives 0xC = 12, then 23, then 0x27 = 39. Files depend on these
        // numbers, so a change of hash or split is a change of format.
        uint32_t hash, l1, l2, l3;
    } cases[] = {
        {"", 0x1505, 0, 20, 5},
        {"a", 0x2B5C4, 2, 23, 4},
        {"ab", 0x596E26, 9, 24, 38},
        {"abc", 0xB873285, 7, 10, 5},
        {"hello", 0xA9CEDE7, 12, 23, 39},
        {"Glyphora engine", 0x1ABB1CFD, 11, 19, 61},
    };
    for (const Case& c : cases) {
        uint32_t h = hashOf(c.key);
        EXPECT_EQ(h, c.hash) << c.key;
        EXPECT_EQ(gy::hashMapLevel1(h), c.l1) << c.key;
        EXPECT_EQ(gy::hashMapLevel2(h), c.l2) << c.key;
        EXPECT_EQ(gy::hashMapLevel3(h), c.l3) << c.key;
    }
    // A signed char would be sign-extended to all ones and flip the upper bits in every xor,
    // giving another hash. Forty bytes also carry the value far past 32 bits, so the wrap is
    // covered as well.
    std::string high(40, '\xFF'); // bytes are unsigned
    EXPECT_EQ(hashOf(high), 0xF7E64285u);
}

TEST_F(MapTest, HashMapInsertsOnceAndSharesTheEntry) {
    GyStringMap* map = newMap(GY_TYPE_HashMap);
    const GyStringMapVtable* v = map->vtable;
    EXPECT_TRUE(v->isEmpty(ctx, map));
    EXPECT_EQ(v->forEach, nullptr); // a hash map cannot be walked
    EXPECT_EQ(v->forEachUntil, nullptr);
    // 9 is neither answer the map gives, so a check for 0 or 1 also proves that the call wrote the
    // flag.
    uint8_t created = 9;
    GyMapEntry* first = v->insert(ctx, map, str("key"), &created);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(v->getValue(ctx, map, first), nullptr); // a new entry holds 0
    v->setValue(ctx, map, first, valueOf(42));
    // A second String object with the same text: keys match by content, not by identity, and the
    // existing entry keeps its value.
    GyMapEntry* second = v->insert(ctx, map, str("key"), &created);
    EXPECT_EQ(second, first);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(numberOf(v->getValue(ctx, map, second)), 42u);
    EXPECT_EQ(v->find(ctx, map, str("key")), first);
    EXPECT_EQ(v->find(ctx, map, str("kez")), nullptr);
    // The created flag is optional, and the empty string is an ordinary key.
    GyMapEntry* empty = v->insert(ctx, map, str(""), nullptr);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(v->find(ctx, map, str("")), empty);
    EXPECT_FALSE(v->isEmpty(ctx, map));
    GyString* key = keep(v->keyOf(ctx, map, first));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->codec, codec(GY_CODEC_Utf8));
    EXPECT_EQ(bytesOf(key), "key");
}

TEST_F(MapTest, HashMapChainsAreSortedAndStopEarly) {
    // All five keys share chain (7, 18, 1); "q0e" is a prefix of "q0e ".
    GyStringMap* map = newMap(GY_TYPE_HashMap);
    const GyStringMapVtable* v = map->vtable;
    // Inserted out of order on purpose, so the sorted chain below must come from the insertion
    // itself.
    for (const char* k : {"q0e ", "m8q", "q0e", "ap5"}) ASSERT_NE(v->insert(ctx, map, str(k), nullptr), nullptr);
    uint32_t h = hashOf("q0e");
    EXPECT_EQ(chainOf(map, h), (std::vector<std::string>{"ap5", "m8q", "q0e", "q0e "}));
    // "e67" sorts between "ap5" and "m8q", so a search of the sorted chain can end at "m8q"
    // without reaching the tail.
    EXPECT_EQ(v->find(ctx, map, str("e67")), nullptr); // same chain, absent
    uint8_t removed = 9;
    EXPECT_TRUE(v->remove(ctx, map, str("q0e"), &removed));
    EXPECT_EQ(removed, 1);
    // "q0e " stood directly behind the removed entry; finding it shows that the chain was joined
    // up again.
    EXPECT_NE(v->find(ctx, map, str("q0e ")), nullptr);
    EXPECT_EQ(v->find(ctx, map, str("q0e")), nullptr);
    // The return value reports failure and `removed` reports whether a key went; an absent key
    // gives true and 0.
    EXPECT_TRUE(v->remove(ctx, map, str("q0e"), &removed)); // absent is no failure
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(chainOf(map, h), (std::vector<std::string>{"ap5", "m8q", "q0e "}));
    for (const char* k : {"q0e ", "m8q", "ap5"}) EXPECT_TRUE(v->remove(ctx, map, str(k), nullptr));
    EXPECT_TRUE(v->isEmpty(ctx, map)); // the tables stay, empty
    EXPECT_NE(hashed(map)->root, nullptr);
    EXPECT_TRUE(v->remove(ctx, map, str("never"), &removed)); // no table on the way
    EXPECT_EQ(removed, 0);
}

TEST_F(MapTest, HashMapInAnotherCodecConvertsItsKeys) {
    GyStringMap* map = newHashMap(GY_CODEC_Utf16LE);
    const GyStringMapVtable* v = map->vtable;
    GyMapEntry* e = v->insert(ctx, map, str("h\xC3\xA9llo"), nullptr); // UTF-8 key
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(v->find(ctx, map, str("h\xC3\xA9llo", GY_CODEC_Utf16LE)), e);
    // Big-endian and little-endian bytes differ, so this lookup succeeds only if the key is
    // converted to the map's codec before it is hashed and compared.
    EXPECT_EQ(v->find(ctx, map, str("h\xC3\xA9llo", GY_CODEC_Utf16BE)), e);
    // Hashed over its UTF-16LE bytes: chain (6, 11, 43).
    const std::string utf16("h\0\xE9\0l\0l\0o\0", 10);
    uint32_t h = hashOf(utf16);
    EXPECT_EQ(h, 0x6C3622EBu);
    // Five characters take ten bytes in UTF-16LE, and \xC3\xA9 in UTF-8 becomes E9 00. The chain
    // must hold exactly these converted bytes, not the UTF-8 bytes that were passed in.
    EXPECT_EQ(chainOf(map, h), std::vector<std::string>{utf16});
    GyString* key = keep(v->keyOf(ctx, map, e));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->codec, codec(GY_CODEC_Utf16LE));
    EXPECT_EQ(bytesOf(key), utf16);
}

TEST_F(MapTest, HashMapRefusesOtherArgumentBlocks) {
    GyType* type = gy::getType(ctx, GY_TYPE_HashMap);
    GyHashMapArgs args{codec(GY_CODEC_Utf8)};
    GyHashMapArgs none{nullptr};
    struct {
        const void* block;
        // In turn: a size too small, a size too large, no block at the right size, and a
        // well-sized block whose codec is null.
        uint32_t size;
    } cases[] = {{&args, 4}, {&args, sizeof args + 1}, {nullptr, sizeof args}, {&none, sizeof none}};
    for (auto& c : cases) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::createObjectWithArgs(ctx, type, c.block, c.size), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    }
}

// ============================= TernaryTreeMap =============================

TEST_F(MapTest, TernaryMapWalksInByteOrderAndFindsLongestPrefixes) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    const auto* m = tm();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(map->vtable->isEmpty(ctx, map));
    // A length of -1 means that the bytes run to their zero terminator; otherwise the count is
    // explicit, as for "ab".
    GyMapEntry* a = m->insertKeyBytes(ctx, map, "a", -1, nullptr);
    GyMapEntry* ab = m->insertKeyBytes(ctx, map, "ab", 2, nullptr);
    GyMapEntry* b = m->insertKeyBytes(ctx, map, "b", -1, nullptr);
    GyMapEntry* high = m->insertKeyBytes(ctx, map, "\x80", -1, nullptr); // bytes are unsigned
    ASSERT_TRUE(a && ab && b && high);
    // A key comes before its longer extensions, and "\x80" comes last because it counts as 128 and
    // not as a negative number.
    EXPECT_EQ(walkOf(ctx, map), (Contents{{"a", 0}, {"ab", 0}, {"b", 0}, {"\x80", 0}}));
    struct Case {
        const char* bytes;
        GyMapEntry* expected;
    } cases[] = {{"abc", ab}, {"ab", ab}, {"a", a}, {"ba", b}, {"c", nullptr}, {"", nullptr},
                 {"\x80\x80", high}};
    for (const Case& c : cases)
        EXPECT_EQ(m->findLongestPrefix(ctx, map, c.bytes, -1), c.expected) << c.bytes;
    GyMapEntry* empty = m->insertKeyBytes(ctx, map, "", 0, nullptr);
    // The empty key is a prefix of everything, so once it is present a lookup that gave null falls
    // back to it, while "abc" still prefers the longer "ab".
    EXPECT_EQ(m->findLongestPrefix(ctx, map, "c", -1), empty);
    EXPECT_EQ(m->findLongestPrefix(ctx, map, "abc", 3), ab);
    EXPECT_EQ(walkOf(ctx, map).front().first, "");

    GyString* key = keep(map->vtable->keyOf(ctx, map, ab));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->codec, codec(GY_CODEC_Utf8));
    EXPECT_EQ(bytesOf(key), "ab");
    GyString* none = keep(map->vtable->keyOf(ctx, map, empty));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->bytes.length, 0u);
    EXPECT_TRUE(gy::ternaryMapIsConsistent(ternary(map)));
}

TEST_F(MapTest, TernaryMapRemovalKeepsTheOtherKeysAndThePaths) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    const GyStringMapVtable* v = map->vtable;
    const auto* m = tm();
    for (const char* k : {"a", "ab", "b"}) ASSERT_NE(v->insert(ctx, map, str(k), nullptr), nullptr);
    uint8_t removed = 9;
    EXPECT_TRUE(v->remove(ctx, map, str("ab"), &removed));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(v->find(ctx, map, str("ab")), nullptr);
    EXPECT_NE(v->find(ctx, map, str("a")), nullptr);
    EXPECT_NE(m->findKeyBytes(ctx, map, "b", 1), nullptr);
    EXPECT_TRUE(v->remove(ctx, map, str("ab"), &removed));
    EXPECT_EQ(removed, 0);
    // The nodes spelling "ab" are still there, but they no longer end in a key, so the search
    // falls back to "a".
    EXPECT_EQ(m->findLongestPrefix(ctx, map, "abc", -1), v->find(ctx, map, str("a")));

    // removeEntry: only an entry its tree still holds.
    GyMapEntry* b = m->findKeyBytes(ctx, map, "b", 1);
    EXPECT_FALSE(m->removeEntry(ctx, map, nullptr));
    EXPECT_TRUE(m->removeEntry(ctx, map, b));
    // The entry pointer may be offered again after its removal: the record stays in the map's
    // pool, and the call answers false.
    EXPECT_FALSE(m->removeEntry(ctx, map, b));
    EXPECT_TRUE(v->remove(ctx, map, str("a"), nullptr));
    EXPECT_EQ(walkOf(ctx, map), Contents{});
    // For this map, isEmpty tells whether any node exists and not whether any key does. A hash map
    // whose last key was removed does report empty.
    EXPECT_FALSE(v->isEmpty(ctx, map)); // the path nodes stay until the map goes
    EXPECT_TRUE(gy::ternaryMapIsConsistent(ternary(map)));

    // Removed end nodes are reused rather than taking new records.
    uint32_t blocks = ternary(map)->pool.blocks.count;
    // The pool takes a record by raising a block's top or by adding a block. With both unchanged
    // after three insertions, the three removed end nodes must have served again.
    int16_t top = ternary(map)->pool.blocks.entries[0].top;
    for (const char* k : {"a", "b", "ab"}) ASSERT_NE(m->insertKeyBytes(ctx, map, k, -1, nullptr), nullptr);
    EXPECT_EQ(ternary(map)->pool.blocks.count, blocks);
    EXPECT_EQ(ternary(map)->pool.blocks.entries[0].top, top);
    EXPECT_EQ(walkOf(ctx, map), (Contents{{"a", 0}, {"ab", 0}, {"b", 0}}));
}

TEST_F(MapTest, TernaryMapOfTheBytes1To255IsPerfectlyBalanced) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    // Ascending insertion is the worst case for a tree that does not rebalance, which would become
    // 255 levels deep. 255 = 2^8 - 1 nodes fill exactly 8 levels, so every node must have balance
    // 0. Byte 0 is left out because keys may not contain it.
    for (int b = 1; b <= 255; ++b) {
        char key = char(b);
        ASSERT_NE(tm()->insertKeyBytes(ctx, map, &key, 1, nullptr), nullptr);
    }
    const gy::TernaryNode* root = ternary(map)->root;
    EXPECT_EQ(treeHeight(root), 8);
    EXPECT_TRUE(allBalanced(root));
    EXPECT_TRUE(gy::ternaryMapIsConsistent(ternary(map)));
    Contents walk = walkOf(ctx, map);
    ASSERT_EQ(walk.size(), 255u);
    EXPECT_EQ(walk.front().first, "\x01");
    EXPECT_EQ(walk.back().first, "\xFF");
}

TEST_F(MapTest, TernaryMapRefusesZeroBytesAndBadLengths) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    const auto* m = tm();
    // With "a" present, a lookup that stopped at the zero byte in "a\0b" would find it, so a null
    // result shows that the key was refused and not cut short.
    ASSERT_NE(m->insertKeyBytes(ctx, map, "a", 1, nullptr), nullptr);
    struct Case {
        const void* bytes;
        int32_t length;
        uint32_t code;
    } cases[] = {{"a\0b", 3, GY_ERROR_InvalidArgument}, {"a\0", 2, GY_ERROR_InvalidArgument},
                 {"a", -2, GY_ERROR_InvalidArgument}, {nullptr, 1, GY_ERROR_InvalidPointer},
                 {nullptr, -1, GY_ERROR_InvalidPointer}};
    for (const Case& c : cases) {
        for (int op = 0; op < 3; ++op) {
            gy::clearError(ctx);
            uint8_t created = 9;
            GyMapEntry* e = op == 0 ? m->insertKeyBytes(ctx, map, c.bytes, c.length, &created)
                          : op == 1 ? m->findKeyBytes(ctx, map, c.bytes, c.length)
                                    : m->findLongestPrefix(ctx, map, c.bytes, c.length);
            EXPECT_EQ(e, nullptr) << op;
            EXPECT_EQ(gy::getError(ctx), c.code) << op;
            // Only insertion has a created flag; a refused insertion still writes it, turning 9
            // into 0.
            if (op == 0) {
                EXPECT_EQ(created, 0);
            }
        }
    }
    // A String key with a zero byte is refused as well; a null bytes pointer of length 0 is
    // the empty key.
    gy::clearError(ctx);
    EXPECT_EQ(map->vtable->insert(ctx, map, str(std::string("x\0y", 3)), nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // A refused key makes remove return false, unlike an absent key, for which it returns true.
    EXPECT_FALSE(map->vtable->remove(ctx, map, str(std::string("a\0", 2)), nullptr));
    EXPECT_EQ(walkOf(ctx, map), (Contents{{"a", 0}}));
    EXPECT_NE(m->insertKeyBytes(ctx, map, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(walkOf(ctx, map), (Contents{{"", 0}, {"a", 0}}));
}

TEST_F(MapTest, TernaryMapConvertsKeysToUtf8) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    GyMapEntry* e = map->vtable->insert(ctx, map, str("\xC3\xA9t\xC3\xA9", GY_CODEC_Utf16LE), nullptr);
    ASSERT_NE(e, nullptr);
    // Looking up the raw UTF-8 bytes finds the entry inserted from UTF-16LE, so the nodes hold
    // UTF-8 whatever codec the key came in.
    EXPECT_EQ(tm()->findKeyBytes(ctx, map, "\xC3\xA9t\xC3\xA9", -1), e);
    EXPECT_EQ(map->vtable->find(ctx, map, str("\xC3\xA9t\xC3\xA9", GY_CODEC_Utf32BE)), e);
}

struct Counting {
    int calls = 0;
    int32_t answer = 1;
    // The count is raised before it is compared, so the first call is number 1 and the default -1
    // matches no call.
    int32_t stopOnCall = -1; // answer 100 on this call
};
int32_t count(GyRuntimeContext*, void* user, GyMapEntry*) {
    auto* c = static_cast<Counting*>(user);
    return ++c->calls == c->stopOnCall ? 100 : c->answer;
}

TEST_F(MapTest, TernaryWalkUntilStopsOnAnswersAndOnDeeperSums) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    for (const char* k : {"x1", "x2", "y"}) ASSERT_NE(tm()->insertKeyBytes(ctx, map, k, -1, nullptr), nullptr);
    const GyStringMapVtable* v = map->vtable;
    // The walk ends when a callback's answer equals the stop value, or when the sum of a deeper
    // tree does, and it then returns that value. In the second case the answers are 1 and 100 and
    // the result is 100, not their sum 101.
    struct Case {
        int32_t stop, stopOnCall, answer, calls;
    } cases[] = {
        {5, -1, 3, 3},   // never met: the sum of all three
        {100, 2, 100, 2}, // the second callback answers the stop value
        {2, -1, 2, 2},   // the keys below "x" sum to 2: y is never visited
        {1, -1, 1, 1},   // the first answer is the stop value
    };
    for (const Case& c : cases) {
        Counting counting;
        counting.stopOnCall = c.stopOnCall;
        EXPECT_EQ(v->forEachUntil(ctx, map, count, &counting, c.stop), c.answer) << c.stop;
        EXPECT_EQ(counting.calls, c.calls) << c.stop;
    }
    // A path left empty by a removal is no deeper tree: with stop 0 it does not end the walk.
    ASSERT_TRUE(tm()->removeEntry(ctx, map, tm()->findKeyBytes(ctx, map, "x1", -1)));
    Counting rest;
    // The empty path of "x1" would sum to 0, the stop value itself, yet "x2" and "y" are still
    // visited and answer 1 each.
    EXPECT_EQ(v->forEachUntil(ctx, map, count, &rest, 0), 2);
    EXPECT_EQ(rest.calls, 2);
    ASSERT_NE(tm()->insertKeyBytes(ctx, map, "x1", -1, nullptr), nullptr);

    Counting all;
    all.answer = INT32_MAX; // the sum wraps instead of overflowing
    // Three entries answer 2147483647 each; the sum modulo 2^32 is 2147483645. The expected value
    // is computed unsigned because signed overflow is undefined in C++.
    EXPECT_EQ(v->forEach(ctx, map, count, &all), int32_t(uint32_t(INT32_MAX) * 3u));
    gy::clearError(ctx);
    EXPECT_EQ(v->forEach(ctx, map, nullptr, nullptr), 0);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidCallback);
}

TEST_F(MapTest, TernaryMapHandlesKeysLongerThanAnyStack) {
    // Walks and key rebuilding take no recursion and no fixed stack per key position.
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    std::string longKey(100000, 'k');
    // Both keys share 50000 nodes and part at the next byte, where 'k' sorts before 'z'; so the
    // longer key comes first in the walk.
    std::string other = longKey.substr(0, 50000) + "z";
    ASSERT_NE(tm()->insertKeyBytes(ctx, map, longKey.data(), int32_t(longKey.size()), nullptr), nullptr);
    GyMapEntry* e = tm()->insertKeyBytes(ctx, map, other.data(), int32_t(other.size()), nullptr);
    ASSERT_NE(e, nullptr);
    // c_str() matters here, since a length of -1 relies on the terminator.
    EXPECT_EQ(tm()->findLongestPrefix(ctx, map, (longKey + "more").c_str(), -1),
              tm()->findKeyBytes(ctx, map, longKey.c_str(), -1));
    Contents walk = walkOf(ctx, map);
    ASSERT_EQ(walk.size(), 2u);
    EXPECT_EQ(walk[0].first, longKey);
    EXPECT_EQ(walk[1].first, other);
    GyString* key = keep(map->vtable->keyOf(ctx, map, e));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(bytesOf(key), other);
    Counting counting;
    EXPECT_EQ(map->vtable->forEachUntil(ctx, map, count, &counting, 7), 2);
    EXPECT_TRUE(gy::ternaryMapIsConsistent(ternary(map)));

    // Below 64 positions the walk needs no memory; deeper, a failure ends it with the stop.
    gytest::TestAllocator::failAt(1, true);
    gy::clearError(ctx);
    Counting starved;
    // Running out of memory gives the same result as a real stop, so a caller has to look at the
    // error code to tell them apart. No callback has run at this point.
    EXPECT_EQ(map->vtable->forEachUntil(ctx, map, count, &starved, 7), 7);
    gytest::TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(starved.calls, 0);
}

// ============================ Both, at length ============================

// Keys of a small universe, so that every step can check the whole of both maps: 17 first
// bytes (low, ASCII, high, the empty key's tree too) and up to three more from {a, \xC3}.
std::vector<std::string> keyUniverse() {
    std::vector<std::string> keys{""};
    // The literal is split after "\x01" because a hex escape takes in every hex digit that
    // follows, and "abcdef" are all hex digits. There are 17 first bytes.
    const char firsts[] = "\x01" "abcdefghijklm\x7F\x80\xFE";
    std::vector<std::string> tails{""};
    for (int n = 0; n < 3; ++n) {
        // New tails are gathered apart, since adding to `tails` while looping over it could
        // invalidate the loop's iterators. Each pass extends only the tails of length n, giving 1
        // + 2 + 4 + 8 = 15 in all, and so 1 + 17 * 15 = 256 keys.
        std::vector<std::string> longer;
        for (const std::string& t : tails)
            if (t.size() == size_t(n))
                for (char c : {'a', '\xC3'}) longer.push_back(t + c);
        tails.insert(tails.end(), longer.begin(), longer.end());
    }
    for (const char* f = firsts; *f; ++f)
        for (const std::string& t : tails) keys.push_back(std::string(1, *f) + t);
    return keys;
}

// Compares a walk with the model as it goes, without building the keys as strings.
struct ModelWalk {
    GyStringMap* map;
    // Moves on by one model entry per callback. This works because std::map orders std::string
    // keys by unsigned bytes with a prefix first, the same order as the tree walk.
    std::map<std::string, uintptr_t>::const_iterator at, end;
    bool same = true;
};
int32_t compareWithModel(GyRuntimeContext* ctx, void* user, GyMapEntry* entry) {
    auto* w = static_cast<ModelWalk*>(user);
    // Once something differs, the remaining callbacks do nothing. An entry beyond the model's end
    // is a difference; a walk that ends too early is seen by the caller, which checks that `at`
    // reached `end`.
    if (!w->same || w->at == w->end) return w->same = false, 0;
    // Keys of the universe have at most 4 bytes. The n < 8 limit guards the buffer if a damaged
    // tree has a longer path, and the size comparison then fails.
    char key[8];
    size_t n = 0;
    for (auto* p = reinterpret_cast<const gy::TernaryNode*>(entry)->parent; p && n < 8; p = p->parent)
        key[n++] = char(p->byte);
    const std::string& expected = w->at->first;
    bool equal = n == expected.size() && numberOf(w->map->vtable->getValue(ctx, w->map, entry)) ==
                                             w->at->second;
    // The bytes were collected from last to first, so they are read backwards.
    for (size_t i = 0; equal && i < n; ++i) equal = key[n - 1 - i] == expected[i];
    w->same = equal;
    ++w->at;
    return 0;
}

TEST_F(MapTest, RandomRunMatchesStandardContainersAtEveryStep) {
    GyStringMap* tree = newMap(GY_TYPE_TernaryTreeMap);
    GyStringMap* hash = newMap(GY_TYPE_HashMap);
    const auto* m = tm();
    std::map<std::string, uintptr_t> treeModel;
    std::unordered_map<std::string, uintptr_t> hashModel;
    const std::vector<std::string> keys = keyUniverse();
    std::vector<GyString*> keyStrings;
    // Made once for the whole run: the fixture keeps each string until teardown, so building them
    // per step would pile up hundreds of thousands.
    for (const std::string& k : keys) keyStrings.push_back(str(k));
    // The seed is fixed and the raw generator output is used without a distribution, so a failing
    // step number can be reproduced.
    std::mt19937 rng(18);
    for (int step = 0; step < 100000; ++step) {
        size_t i = rng() % keys.size();
        const std::string& key = keys[i];
        uintptr_t value = rng();
        unsigned op = rng() % 100;
        bool viaBytes = rng() & 1;
        // Out of 100 steps, about 40 insert, 30 remove and 30 look up prefixes, so keys keep
        // coming and going and the maps neither fill up nor stay empty.
        if (op < 40) {
            uint8_t created = 9;
            GyMapEntry* e = viaBytes
                ? m->insertKeyBytes(ctx, tree, key.data(), int32_t(key.size()), &created)
                : tree->vtable->insert(ctx, tree, keyStrings[i], &created);
            ASSERT_NE(e, nullptr);
            // The model is asked before it is updated, since treeModel[key] would make the key
            // present and spoil the comparison.
            ASSERT_EQ(created != 0, treeModel.count(key) == 0) << step;
            tree->vtable->setValue(ctx, tree, e, valueOf(value));
            treeModel[key] = value;
            e = hash->vtable->insert(ctx, hash, keyStrings[i], &created);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(created != 0, hashModel.count(key) == 0) << step;
            hash->vtable->setValue(ctx, hash, e, valueOf(value));
            hashModel[key] = value;
        } else if (op < 70) {
            uint8_t removed = 9;
            if (viaBytes) {
                GyMapEntry* e = m->findKeyBytes(ctx, tree, key.data(), int32_t(key.size()));
                // For an absent key the entry is null, and removeEntry must answer false for null,
                // so one comparison covers both cases.
                ASSERT_EQ(m->removeEntry(ctx, tree, e), e != nullptr);
                removed = e != nullptr;
            } else {
                ASSERT_TRUE(tree->vtable->remove(ctx, tree, keyStrings[i], &removed));
            }
            ASSERT_EQ(removed != 0, treeModel.erase(key) == 1) << step;
            ASSERT_TRUE(hash->vtable->remove(ctx, hash, keyStrings[i], &removed));
            ASSERT_EQ(removed != 0, hashModel.erase(key) == 1) << step;
        } else {
            GyMapEntry* e = m->findLongestPrefix(ctx, tree, key.data(), int32_t(key.size()));
            auto best = treeModel.end();
            // Prefixes are tried from the empty one to the whole key, so the last hit kept in
            // `best` is the longest.
            for (size_t n = 0; n <= key.size(); ++n)
                if (auto it = treeModel.find(key.substr(0, n)); it != treeModel.end()) best = it;
            ASSERT_EQ(e ? ternaryKey(e) : "<none>",
                      best == treeModel.end() ? "<none>" : best->first) << step;
        }
        // The whole of both maps after every step.
        ASSERT_TRUE(gy::ternaryMapIsConsistent(ternary(tree))) << step;
        ModelWalk w{tree, treeModel.begin(), treeModel.end()};
        tree->vtable->forEach(ctx, tree, compareWithModel, &w);
        ASSERT_TRUE(w.same && w.at == w.end) << step;
        // A hash map has no walk, so every key of the universe is looked up instead, which also
        // shows that absent keys stay absent.
        for (size_t k = 0; k < keys.size(); ++k) {
            GyMapEntry* e = hash->vtable->find(ctx, hash, keyStrings[k]);
            auto it = hashModel.find(keys[k]);
            ASSERT_EQ(e != nullptr, it != hashModel.end()) << step << " " << k;
            if (e) {
                ASSERT_EQ(numberOf(hash->vtable->getValue(ctx, hash, e)), it->second);
            }
        }
        // Visiting every chain and rehashing its keys is costly, so it is done once in 1000 steps
        // and again at the end.
        if (step % 1000 == 0) {
            ASSERT_TRUE(chainsSorted(hash)) << step;
        }
    }
    EXPECT_TRUE(chainsSorted(hash));
    EXPECT_EQ(hash->vtable->isEmpty(ctx, hash), hashModel.empty());
}

// ====================== Inserts under failing allocations ======================

// Inserts `key` with the n-th allocation failing, for n = 1, 2, ... until it succeeds; every
// failure must record OutOfMemory and leave `unchanged` true.
template <typename Insert, typename Check>
void sweepInsert(GyRuntimeContext* ctx, Insert insert, Check unchanged) {
    bool done = false;
    // If an insertion makes 4 allocations, n = 1 to 4 fail one after another and n = 5 succeeds.
    // The limit ends the loop should insertion never succeed, and `done` then reports it.
    for (long n = 1; n < 200 && !done; ++n) {
        gy::clearError(ctx);
        gytest::TestAllocator::failAt(n);
        GyMapEntry* e = insert();
        // Reset before the checks, because `unchanged` walks or searches the map and may itself
        // allocate.
        gytest::TestAllocator::reset();
        if (e) {
            done = true;
        } else {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
            EXPECT_TRUE(unchanged()) << n;
        }
    }
    EXPECT_TRUE(done);
}

TEST_F(MapTest, FailedHashInsertsLeaveTheMapExactlyAsItWas) {
    for (uint32_t codecId : {GY_CODEC_Utf8, GY_CODEC_Utf16LE}) {
        GyStringMap* map = newHashMap(codecId);
        const GyStringMapVtable* v = map->vtable;
        // First into the empty map (every table is new), then beside a neighbour; a UTF-8 key
        // is converted first when the map is UTF-16LE.
        for (GyString* key : {str("fresh"), str("another one")}) {
            // Read after the map and both keys exist, so any difference later comes from the
            // insertion alone.
            auto before = gy::memoryCounters(ctx);
            bool wasEmpty = v->isEmpty(ctx, map);
            sweepInsert(
                ctx, [&] { return v->insert(ctx, map, key, nullptr); },
                [&] {
                    auto now = gy::memoryCounters(ctx);
                    // Blocks and bytes must both match, so a table or converted key left behind by
                    // a failed insertion is caught, even though the map would still look the same
                    // to a lookup.
                    return now.liveBlocks == before.liveBlocks &&
                           now.bytesInUse == before.bytesInUse &&
                           v->isEmpty(ctx, map) == wasEmpty && !v->find(ctx, map, key);
                });
            EXPECT_NE(v->find(ctx, map, key), nullptr);
            EXPECT_TRUE(chainsSorted(map));
        }
    }
}

TEST_F(MapTest, FailedTernaryInsertsLeaveTheTreesAsTheyWere) {
    GyStringMap* map = newMap(GY_TYPE_TernaryTreeMap);
    const GyStringMapVtable* v = map->vtable;
    // A key needing more nodes than a pool block holds, converted from UTF-16LE first.
    std::string longText(600, 'q');
    GyString* longKey = str(longText, GY_CODEC_Utf16LE);
    GyString* shortKey = str("qr");
    for (GyString* key : {shortKey, longKey}) {
        Contents before = walkOf(ctx, map);
        bool wasEmpty = v->isEmpty(ctx, map);
        sweepInsert(
            ctx, [&] { return v->insert(ctx, map, key, nullptr); },
            [&] {
                // Memory counters are not compared here, because nodes obtained by a failed
                // attempt stay with the map as spares. Only the visible keys, the emptiness and
                // the tree structure must be unchanged.
                return gy::ternaryMapIsConsistent(ternary(map)) && walkOf(ctx, map) == before &&
                       v->isEmpty(ctx, map) == wasEmpty && !v->find(ctx, map, key);
            });
    }
    // The keys part at their second byte, where 'q' sorts before 'r', so the long key comes first
    // although it was inserted last.
    EXPECT_EQ(walkOf(ctx, map), (Contents{{longText, 0}, {"qr", 0}}));
    EXPECT_GE(ternary(map)->pool.blocks.count, 2u);
    // Nodes taken before a failure waited for the insertion that succeeded.
    EXPECT_EQ(ternary(map)->spareCount, 0u);
}

TEST_F(MapTest, MapsAreCoreTypesOfEveryContext) {
    for (int32_t id : {GY_TYPE_StringMap, GY_TYPE_TernaryTreeMap, GY_TYPE_HashMap}) {
        GyType* type = gy::getType(ctx, id);
        ASSERT_NE(type, nullptr) << id;
        EXPECT_EQ(gy::versionOf(ctx, id), GY_VERSION(1, 0, 0));
        EXPECT_TRUE(gy::isSubtype(ctx, type, gy::getType(ctx, GY_TYPE_Object)));
    }
    gy::clearError(ctx);
    // StringMap is the abstract base that the two concrete maps share, so creating one directly
    // must fail.
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, GY_TYPE_StringMap)), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotConcreteClass);
    GyHashMapArgs args{codec(GY_CODEC_Utf8)};
    // The block is valid for a hash map, so the refusal comes from the ternary-tree map taking no
    // arguments and not from the block's contents.
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_TernaryTreeMap), &args,
                                       sizeof args),
              nullptr); // plain initialiser only
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    // The hash map offers nothing beyond the common vtable, so it has no method table of its own.
    EXPECT_EQ(gy::methodsOf(ctx, GY_TYPE_HashMap), nullptr);
}

} // namespace
