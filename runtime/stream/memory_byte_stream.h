// MemoryByteStream (class 51): a ByteStream over a growable table of 4096-byte pages. Written
// bytes never move; bytes between the old end and a position reached by seek read as 0xFF.
#pragma once

#include <cstdint>

#include "glyphora/gy_streams.h"
#include "runtime/collections/pointer_array.h"

namespace gy {

struct MemoryByteStream {
    GyByteStream base;
    PointerArray pages; // every page of the table is allocated and lies below size, rounded up
    uint64_t position;  // never beyond size
    uint64_t size;
};

bool memoryByteStreamInit(GyRuntimeContext* ctx, void* object) noexcept;
void memoryByteStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept;

// A new MemoryByteStream from the registry, or null with the code recorded; destroy it with
// destroyObject (or release it once it is shared).
GyByteStream* createMemoryByteStream(GyRuntimeContext* ctx) noexcept;

extern const GyByteStreamVtable kMemoryByteStreamVtable;
extern const GyTypeDescriptorLong kMemoryByteStreamDescriptor;

} // namespace gy
