// CountingOutputStream (59): counts the bytes written to it and stores none. The object writer
// learns a chunk's size by running the store pass through one built in place.
#pragma once

#include <cstdint>

#include "glyphora/gy_streams.h"

namespace gy {

struct CountingOutputStream {
    GyOutputStream base;
    uint32_t count; // a write that would take it past 2^32 - 1 fails
};

extern const GyOutputStreamVtable kCountingOutputStreamVtable;
extern const GyTypeDescriptorLong kCountingOutputStreamDescriptor;

// A counting stream built in place whose count starts at `start`; it needs no destroy.
inline CountingOutputStream countingStreamFrom(uint32_t start) noexcept {
    return CountingOutputStream{{&kCountingOutputStreamVtable}, start};
}

} // namespace gy
