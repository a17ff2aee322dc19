// PackedIntArray (internal interface 58): unsigned integers of 1 to 32 bits packed into 32-bit
// words, and their stored form.
#pragma once

#include <cstddef>

#include "glyphora/gy_packed_array.h"

namespace gy {

GyPackedArray* newPackedArray(GyRuntimeContext* ctx, uint32_t bits, uint32_t count) noexcept;
void freePackedArray(GyRuntimeContext* ctx, GyPackedArray* array) noexcept;
uint64_t packedDataWords(GyRuntimeContext* ctx, const GyPackedArray* array) noexcept;
GyPackedArray* readPackedArray(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept;
bool writePackedArray(GyRuntimeContext* ctx, const GyPackedArray* array,
                      GyObjectWriter* writer) noexcept;
void setPackedRange(GyRuntimeContext* ctx, GyPackedArray* array, uint32_t first,
                    const uint32_t* values, uint32_t n) noexcept;
void getPackedRange(GyRuntimeContext* ctx, const GyPackedArray* array, uint32_t first,
                    uint32_t* out, uint32_t n) noexcept;
void setPackedValue(GyRuntimeContext* ctx, GyPackedArray* array, uint32_t index,
                    uint32_t value) noexcept;
uint32_t getPackedValue(GyRuntimeContext* ctx, const GyPackedArray* array, uint32_t index) noexcept;
void getPackedPair(GyRuntimeContext* ctx, const GyPackedArray* array, uint32_t index,
                   uint32_t* out) noexcept;

// The data words of an array (packedDataWords of them), reached from the block's address so that
// no access goes through the one-element array of the declaration.
inline uint32_t* packedWords(GyPackedArray* array) noexcept {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(array) +
                                       offsetof(GyPackedArray, data));
}
inline const uint32_t* packedWords(const GyPackedArray* array) noexcept {
    return packedWords(const_cast<GyPackedArray*>(array));
}

extern const GyPackedIntArrayApi kPackedIntArray;
extern const GyTypeDescriptorLong kPackedIntArrayDescriptor;

} // namespace gy
