// StringMap (abstract type 38): the vtable every string-keyed map begins with (gy_maps.h), and
// what its classes share: the key bytes of a String in a map's own character set.
#pragma once

#include <cstdint>

#include "glyphora/gy_maps.h"

namespace gy {

// The bytes of a key in a map's character set: the String's own bytes when it is already in
// that codec, else a converted copy that releaseKeyBytes frees.
struct KeyBytes {
    const uint8_t* data;
    uint32_t length;
    GyByteBuffer copy;
};

// False with the code recorded: InvalidPointer for a null key, or the String code of a
// conversion that failed. Nothing to release then.
bool convertKeyBytes(GyRuntimeContext* ctx, const GyString* key, const GyCharsetCodec* codec,
                     KeyBytes* out) noexcept;
inline bool keyBytesIn(GyRuntimeContext* ctx, const GyString* key, const GyCharsetCodec* codec,
                       KeyBytes* out) noexcept {
    if (key && key->codec == codec) { // the common case, kept inline: no copy
        out->data = key->bytes.data;
        out->length = key->bytes.length;
        out->copy.data = nullptr;
        return true;
    }
    return convertKeyBytes(ctx, key, codec, out);
}
void freeKeyCopy(GyRuntimeContext* ctx, KeyBytes* key) noexcept;
inline void releaseKeyBytes(GyRuntimeContext* ctx, KeyBytes* key) noexcept {
    if (key->copy.data) freeKeyCopy(ctx, key);
}

// A new String in `codec` holding the bytes (already in that codec), or null with the code
// recorded.
GyString* newKeyString(GyRuntimeContext* ctx, const GyCharsetCodec* codec, const uint8_t* bytes,
                       uint32_t length) noexcept;

// Adds a visit's answer to a walk's sum, which wraps modulo 2^32.
inline int32_t addVisit(int32_t sum, int32_t answer) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(answer));
}

extern const GyTypeDescriptorLong kStringMapDescriptor;

} // namespace gy
