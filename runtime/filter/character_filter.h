// Character filters: the abstract CharacterFilter and its class methods, the editable filter
// over a HashMap of NFC keys, and the compact filter compiled into the map's own table shape.
#pragma once

#include <cstdint>

#include "glyphora/gy_char_filter.h"
#include "glyphora/gy_codecs.h"
#include "runtime/collections/hash_map.h"

namespace gy {

struct EditableCharacterFilter {
    GyCharacterFilter base;
    uint8_t mode;
    HashMap* set;
};

// Block starts of levels 1 and 2 and bucket numbers of level 3 are u16 with 0xFFFF for
// "empty"; the entry numbers in the index are u16 too, which bounds a filter's entries.
inline constexpr uint16_t kFilterEmpty = 0xFFFF;
inline constexpr uint32_t kMaxFilterEntries = 0xFFFF;

struct CompactCharacterFilter {
    GyCharacterFilter base;
    uint8_t mode;
    uint8_t* pool;
    uint32_t* offsets; // entryCount + 1
    uint16_t* index;   // bucketCount + 1
    uint16_t* level1;  // 16
    uint16_t* level2;  // level2Length
    uint16_t* level3;  // level3Length
    uint32_t poolSize;
    uint32_t entryCount;
    uint32_t bucketCount;
    uint32_t level2Length;
    uint32_t level3Length;
};

// The cluster as UTF-8 bytes: in place when its text is UTF-8, else converted into `scratch`.
// False (InvalidArgument) for an iterator that does not describe a range of its buffer, or on
// allocation failure.
bool filterClusterBytes(GyRuntimeContext* ctx, const GyClusterIterator* it, GyByteBuffer* scratch,
                        const uint8_t** bytes, uint32_t* length) noexcept;

// Whether the UTF-8 key is one of the compact filter's entries.
bool compactFilterContains(const CompactCharacterFilter* f, const uint8_t* key,
                           uint32_t length) noexcept;

bool isEditableFilter(const GyCharacterFilter* f) noexcept;
bool isCompactFilter(const GyCharacterFilter* f) noexcept;

extern const GyCharacterFilterMethods kCharacterFilterMethods;
extern const GyCharacterFilterVtable kEditableFilterVtable;
extern const GyCharacterFilterVtable kCompactFilterVtable;
extern const GyTypeDescriptorLong kCharacterFilterDescriptor;
extern const GyTypeDescriptorLong kEditableCharacterFilterDescriptor;
extern const GyTypeDescriptorLong kCompactCharacterFilterDescriptor;

} // namespace gy
