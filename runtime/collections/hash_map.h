// HashMap (type 40): string keys hashed into a three-level radix table of sorted chains.
//
// The hash and the table shape are part of stored formats: the compact alphabet and the
// compact character filter lay their own tables out by them, so they must not change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_maps.h"

namespace gy {

// h = 5381, then h = (h * 33) XOR b for every byte, in 32 bits.
constexpr uint32_t hashMapHash(const uint8_t* bytes, size_t length) noexcept {
    uint32_t h = 5381;
    for (size_t i = 0; i < length; ++i) h = (h * 33u) ^ bytes[i];
    return h;
}
// Indexes into the 16-entry first level, the 32-entry second and the 64-entry third; bits
// 11-15 and 20-31 of the hash are not used.
constexpr uint32_t hashMapLevel1(uint32_t h) noexcept { return (h >> 16) & 15; }
constexpr uint32_t hashMapLevel2(uint32_t h) noexcept { return (h >> 6) & 31; }
constexpr uint32_t hashMapLevel3(uint32_t h) noexcept { return h & 63; }

struct HashMapEntry;
struct HashMapLevel3 {
    HashMapEntry* heads[64];
};
struct HashMapLevel2 {
    HashMapLevel3* tables[32];
};
struct HashMapLevel1 {
    HashMapLevel2* tables[16];
};

// One allocation: the fields, then the key bytes (not terminated) at kHashEntryHeader.
struct HashMapEntry {
    HashMapEntry* next;
    void* value;
    uint32_t length;
};
inline constexpr size_t kHashEntryHeader = offsetof(HashMapEntry, length) + sizeof(uint32_t);
inline const uint8_t* hashEntryKey(const HashMapEntry* e) noexcept {
    return reinterpret_cast<const uint8_t*>(e) + kHashEntryHeader;
}

struct HashMap {
    const GyStringMapVtable* vtable;
    HashMapLevel1* root; // null until the first insertion
    const GyCharsetCodec* codec;
};

// The operations behind the vtable, on key bytes already in the map's codec. Insertion
// failure (OutOfMemory) leaves the map exactly as it was, tables included.
HashMapEntry* hashMapInsertBytes(GyRuntimeContext* ctx, HashMap* map, const uint8_t* bytes,
                                 uint32_t length, bool* created) noexcept;
HashMapEntry* hashMapFindBytes(const HashMap* map, const uint8_t* bytes, uint32_t length) noexcept;
bool hashMapRemoveBytes(GyRuntimeContext* ctx, HashMap* map, const uint8_t* bytes,
                        uint32_t length) noexcept;

extern const GyStringMapVtable kHashMapVtable;
extern const GyTypeDescriptorLong kHashMapDescriptor;

} // namespace gy
