// InternTable (type 62): one stable copy of each distinct byte string, found by XXH32 (seed 0)
// in a power-of-two bucket array of chains. Entries and copies of up to 500 bytes come from
// record pools; longer copies are blocks of their own. Nothing is removed before the table is
// destroyed, so a copy's address stays valid for the table's whole life.
#pragma once

#include <cstdint>

#include "glyphora/gy_intern_table.h"
#include "runtime/collections/record_pool.h"

namespace gy {

struct InternEntry {
    InternEntry* next; // in the same chain
    const char* copy;  // length bytes, then a zero byte
    uint32_t length;
    uint32_t hash; // kept so that growth and chain walks need not hash again
};
static_assert(sizeof(InternEntry) <= InternEntryPool::kRecordSize);

inline constexpr uint32_t kInternFirstBuckets = 64;
inline constexpr uint32_t kInternPooledCopyLimit = 500; // longer copies are blocks of their own

struct InternState {
    InternEntry** buckets; // null until the first insertion
    uint32_t bucketCount;  // a power of two once buckets exist
    uint32_t entryCount;
    uint32_t growThreshold; // bucketCount * 3 / 4
    InternEntryPool entries;
    StringUnitPool strings;
};

inline InternState* internState(GyInternTable* table) noexcept {
    return static_cast<InternState*>(table->state);
}

// The operations behind the vtable, on a checked text of `length` bytes.
const char* internBytes(GyRuntimeContext* ctx, GyInternTable* table, const char* text,
                        uint32_t length, bool* created) noexcept;
const char* findInterned(GyInternTable* table, const char* text, uint32_t length) noexcept;

// Plain initialiser, copy initialiser and destroy, for subclasses to chain to.
bool internTableInit(GyRuntimeContext* ctx, void* object) noexcept;
bool internTableCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept;
void destroyInternTable(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyInternTableVtable kInternTableVtable;
extern const GyTypeDescriptorLong kInternTableDescriptor;

} // namespace gy
