/*
 * Maps string keys to caller-owned value pointers through three levels of tables that are created
 * on demand, ending in sorted chains. The vtable functions first bring a key into the map's codec,
 * then call the byte-level insert, find or remove, and release the converted key. Those three
 * share the hash, which picks the chain, and lowerBound, which finds the place in it. Removal
 * frees the entry but keeps the tables, which go only when the map is destroyed.
 */
#include "runtime/collections/hash_map.h"

#include <cstring>

#include "runtime/charset/charset_registry.h"
#include "runtime/collections/string_map.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/util/checked.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// Swapping makes the first byte the most significant, so comparing two words as integers orders
// them by their first differing byte.
uint64_t bigEndianWord(const uint8_t* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}

// Chains are ascending: by the first differing byte (unsigned), a prefix before its
// extensions. The sign of key - entry. Short keys are the rule, so eight bytes are compared
// at a time here rather than through a call.
int compareKey(const uint8_t* bytes, uint32_t length, const HashMapEntry* e) noexcept {
    // The swap in bigEndianWord gives that order only on a little-endian machine.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    const uint8_t* other = hashEntryKey(e);
    uint32_t common = length < e->length ? length : e->length;
    uint32_t i = 0;
    for (; i + 8 <= common; i += 8) {
        uint64_t a = bigEndianWord(bytes + i), b = bigEndianWord(other + i);
        if (a != b) return a < b ? -1 : 1;
    }
    // Compares the last zero to seven shared bytes; reading a whole word here could run past the
    // shorter key.
    for (; i < common; ++i)
        if (bytes[i] != other[i]) return bytes[i] < other[i] ? -1 : 1;
    // All shared bytes are equal, so length decides: "ab" sorts before "abc", and equal lengths
    // mean the same key.
    return length < e->length ? -1 : length > e->length ? 1 : 0;
}

// The chain head of the key's slot, or null when a table on the way is missing.
HashMapEntry** chainOf(const HashMap* map, uint32_t h) noexcept {
    if (!map->root) return nullptr;
    HashMapLevel2* l2 = map->root->tables[hashMapLevel1(h)];
    if (!l2) return nullptr;
    HashMapLevel3* l3 = l2->tables[hashMapLevel2(h)];
    return l3 ? &l3->heads[hashMapLevel3(h)] : nullptr;
}

// The link that holds the first entry not below the key (the end of the chain included).
HashMapEntry** lowerBound(HashMapEntry** link, const uint8_t* bytes, uint32_t length,
                          int* order) noexcept {
    *order = 1;
    while (*link && (*order = compareKey(bytes, length, *link)) > 0) link = &(*link)->next;
    // Returning the link rather than the entry lets callers insert or unlink without tracking a
    // predecessor. At the end of a chain *order is 1, so an order of 0 always means that *link is
    // the key's entry.
    return link;
}

HashMap* asHashMap(GyStringMap* map) noexcept { return reinterpret_cast<HashMap*>(map); }
// The public handle is the entry's own address. Entries are relinked but never moved, so it stays
// valid until its key is removed or the map is destroyed.
GyMapEntry* asEntry(HashMapEntry* e) noexcept { return reinterpret_cast<GyMapEntry*>(e); }
HashMapEntry* fromEntry(GyMapEntry* e) noexcept { return reinterpret_cast<HashMapEntry*>(e); }
const HashMapEntry* fromEntry(const GyMapEntry* e) noexcept {
    return reinterpret_cast<const HashMapEntry*>(e);
}

} // namespace

// For a key already present, returns its entry with the value untouched and *created false. Null
// means an allocation failed.
HashMapEntry* hashMapInsertBytes(GyRuntimeContext* ctx, HashMap* map, const uint8_t* bytes,
                                 uint32_t length, bool* created) noexcept {
    *created = false;
    // The one-byte key "a" hashes to (5381 * 33) ^ 0x61 = 0x2B5C4, which selects table 2, then
    // table 23, then chain 4.
    uint32_t h = hashMapHash(bytes, length);
    // Missing tables are made first but hooked in only once the entry exists, so that a
    // failure frees exactly what this call made and leaves the map as it was.
    HashMapLevel1* l1 = map->root;
    // The new pointers remember which tables this call made, as only those may be freed on
    // failure. A fresh table is zeroed, so its lookup below yields null and the next level is made
    // too.
    HashMapLevel1* newL1 = nullptr;
    if (!l1 && !(l1 = newL1 = allocZeroedArray<HashMapLevel1>(ctx, 1))) return nullptr;
    HashMapLevel2* l2 = l1->tables[hashMapLevel1(h)];
    HashMapLevel2* newL2 = nullptr;
    if (!l2 && !(l2 = newL2 = allocZeroedArray<HashMapLevel2>(ctx, 1))) {
        contextFree(ctx, newL1);
        return nullptr;
    }
    HashMapLevel3* l3 = l2->tables[hashMapLevel2(h)];
    HashMapLevel3* newL3 = nullptr;
    if (!l3 && !(l3 = newL3 = allocZeroedArray<HashMapLevel3>(ctx, 1))) {
        contextFree(ctx, newL2);
        contextFree(ctx, newL1);
        return nullptr;
    }
    int order;
    HashMapEntry** link = lowerBound(&l3->heads[hashMapLevel3(h)], bytes, length, &order);
    if (order == 0) return *link; // an existing chain: no table was made

    size_t size = 0;
    // An overflowing sum becomes SIZE_MAX, which cannot be allocated, rather than wrapping to a
    // small block.
    if (!checkedAdd(kHashEntryHeader, length, &size)) size = SIZE_MAX;
    // On 64-bit targets the key starts at offset 20, inside the struct's tail padding. A 3-byte
    // key would need only 23 bytes, so the size is raised to the struct's full 24; a 10-byte key
    // takes 30.
    if (size < sizeof(HashMapEntry)) size = sizeof(HashMapEntry);
    auto* e = static_cast<HashMapEntry*>(contextAlloc(ctx, size, 1));
    if (!e) {
        contextFree(ctx, newL3);
        contextFree(ctx, newL2);
        contextFree(ctx, newL1);
        return nullptr;
    }
    e->next = *link;
    e->value = nullptr;
    e->length = length;
    if (length) std::memcpy(reinterpret_cast<uint8_t*>(e) + kHashEntryHeader, bytes, length);
    *link = e;
    // Hooked in from the bottom up, so the map's existing tables are changed only once everything
    // beneath the new link is complete.
    if (newL3) l2->tables[hashMapLevel2(h)] = newL3;
    if (newL2) l1->tables[hashMapLevel1(h)] = newL2;
    if (newL1) map->root = newL1;
    *created = true;
    return e;
}

HashMapEntry* hashMapFindBytes(const HashMap* map, const uint8_t* bytes, uint32_t length) noexcept {
    HashMapEntry** head = chainOf(map, hashMapHash(bytes, length));
    if (!head) return nullptr;
    int order;
    HashMapEntry** link = lowerBound(head, bytes, length, &order);
    return order == 0 ? *link : nullptr;
}

// Frees the entry but not what its value points to. False means that the key was not there.
bool hashMapRemoveBytes(GyRuntimeContext* ctx, HashMap* map, const uint8_t* bytes,
                        uint32_t length) noexcept {
    HashMapEntry** head = chainOf(map, hashMapHash(bytes, length));
    if (!head) return false;
    int order;
    HashMapEntry** link = lowerBound(head, bytes, length, &order);
    if (order != 0) return false;
    HashMapEntry* e = *link;
    *link = e->next;
    contextFree(ctx, e);
    return true;
}

namespace {

// ---- The vtable ----

void destroyHashMap(GyRuntimeContext* ctx, void* object) noexcept {
    auto* map = static_cast<HashMap*>(object);
    if (HashMapLevel1* l1 = map->root) {
        for (HashMapLevel2* l2 : l1->tables) {
            if (!l2) continue;
            for (HashMapLevel3* l3 : l2->tables) {
                if (!l3) continue;
                for (HashMapEntry* e : l3->heads) {
                    while (e) {
                        // Read before the entry is freed, since the link lives inside it.
                        HashMapEntry* next = e->next;
                        contextFree(ctx, e);
                        e = next;
                    }
                }
                contextFree(ctx, l3);
            }
            contextFree(ctx, l2);
        }
        contextFree(ctx, l1);
    }
    map->root = nullptr;
    // Comes last, after the tables hanging from the object are gone. The values are left to their
    // owner.
    objectDestroy(ctx, object);
}

// Tables emptied by removals count as empty.
bool hashMapIsEmpty(GyRuntimeContext*, GyStringMap* object) noexcept {
    // There is no entry count, so a map emptied by removals is scanned through all its tables, at
    // most 16 * 32 * 64 = 32768 chain heads.
    const HashMapLevel1* l1 = asHashMap(object)->root;
    if (!l1) return true;
    for (const HashMapLevel2* l2 : l1->tables) {
        if (!l2) continue;
        for (const HashMapLevel3* l3 : l2->tables) {
            if (!l3) continue;
            for (const HashMapEntry* e : l3->heads)
                if (e) return false;
        }
    }
    return true;
}

GyMapEntry* hashMapInsert(GyRuntimeContext* ctx, GyStringMap* object, const GyString* key,
                          uint8_t* created) noexcept {
    HashMap* map = asHashMap(object);
    if (created) *created = 0;
    KeyBytes k;
    if (!keyBytesIn(ctx, key, map->codec, &k)) return nullptr;
    bool made = false;
    HashMapEntry* e = hashMapInsertBytes(ctx, map, k.data, k.length, &made);
    // The converted key can go at once, because a new entry holds its own copy of the bytes.
    releaseKeyBytes(ctx, &k);
    if (created) *created = made ? 1 : 0;
    return asEntry(e);
}

// An absent key still counts as success and is reported only through *removed. False means that
// the key could not be brought into the map's codec.
bool hashMapRemove(GyRuntimeContext* ctx, GyStringMap* object, const GyString* key,
                   uint8_t* removed) noexcept {
    HashMap* map = asHashMap(object);
    if (removed) *removed = 0;
    KeyBytes k;
    if (!keyBytesIn(ctx, key, map->codec, &k)) return false;
    bool gone = hashMapRemoveBytes(ctx, map, k.data, k.length);
    releaseKeyBytes(ctx, &k);
    if (removed) *removed = gone ? 1 : 0;
    return true;
}

// Null stands both for an absent key and for a failed key conversion.
GyMapEntry* hashMapFind(GyRuntimeContext* ctx, GyStringMap* object, const GyString* key) noexcept {
    HashMap* map = asHashMap(object);
    KeyBytes k;
    if (!keyBytesIn(ctx, key, map->codec, &k)) return nullptr;
    HashMapEntry* e = hashMapFindBytes(map, k.data, k.length);
    releaseKeyBytes(ctx, &k);
    return asEntry(e);
}

GyString* hashMapKeyOf(GyRuntimeContext* ctx, GyStringMap* object,
                       const GyMapEntry* entry) noexcept {
    // A null entry is recorded as an error here, whereas hashMapSetValue and hashMapGetValue pass
    // over it silently.
    if (!entry) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    const HashMapEntry* e = fromEntry(entry);
    return newKeyString(ctx, asHashMap(object)->codec, hashEntryKey(e), e->length);
}

void hashMapSetValue(GyRuntimeContext*, GyStringMap*, GyMapEntry* entry, void* value) noexcept {
    if (entry) fromEntry(entry)->value = value;
}

void* hashMapGetValue(GyRuntimeContext*, GyStringMap*, const GyMapEntry* entry) noexcept {
    return entry ? fromEntry(entry)->value : nullptr;
}

// ---- Type ----

bool hashMapInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* map = static_cast<HashMap*>(object);
    map->root = nullptr;
    map->codec = codecById(ctx, GY_CODEC_Utf8);
    return true;
}

// A null codec is refused: every key would be hashed and converted through it.
bool hashMapInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                         uint32_t size) noexcept {
    const auto* a = initArgs<GyHashMapArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->codec) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    // The arguments are checked before the object is touched, so a refused call leaves it
    // uninitialized.
    if (!objectInit(ctx, object)) return false;
    auto* map = static_cast<HashMap*>(object);
    map->root = nullptr;
    // Only the pointer is kept, so the codec must outlive the map.
    map->codec = a->codec;
    return true;
}

const GyClassLifecycle kHashMapLifecycle{
    .init = hashMapInit,
    .copyInit = nullptr,
    .initWithArgs = hashMapInitWithArgs,
};

const GyClassInfo kHashMapInfo{
    .instanceSize = instanceSize<HashMap>,
    .vtable = &kHashMapVtable,
    .lifecycle = &kHashMapLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// A HashMap cannot be walked: slots 10 and 11 stay empty.
const GyStringMapVtable kHashMapVtable{
    .destroy = destroyHashMap,
    .getType = typeOf<GY_TYPE_HashMap>,
    .isEmpty = hashMapIsEmpty,
    .insert = hashMapInsert,
    .remove = hashMapRemove,
    .find = hashMapFind,
    .keyOf = hashMapKeyOf,
    .setValue = hashMapSetValue,
    .getValue = hashMapGetValue,
    .forEach = nullptr,
    .forEachUntil = nullptr,
};

// Two 8-byte pointers and the 4-byte length give 20; the check is skipped where pointers have
// another size.
static_assert(sizeof(void*) != 8 || kHashEntryHeader == 20, "entry header {next, value, u32}");

const GyTypeDescriptorLong kHashMapDescriptor = concreteClass(
    {.id = GY_TYPE_HashMap, .base = GY_TYPE_StringMap, .version = GY_VERSION(1, 0, 0),
     .info = &kHashMapInfo});

} // namespace gy
