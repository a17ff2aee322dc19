// A byte stream over caller memory that delivers at most `chunk` bytes per read and fails every
// read from `failAt` on: the inputs that test refills of the lexer base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_streams.h"

namespace gytest {

constexpr int32_t kChunkedStreamType = 0x3422;
extern const GyTypeDescriptorLong kChunkedStreamDescriptor;

struct ChunkedStream {
    GyByteStream base;
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t chunk;  // bytes per read at most
    size_t failAt; // a read at or past this position fails with Unsupported (SIZE_MAX: never)
};

// A new stream (destroy it with destroyObject), or null; the bytes stay the caller's.
ChunkedStream* createChunkedStream(GyRuntimeContext* ctx, const void* data, size_t size,
                                   size_t chunk, size_t failAt = SIZE_MAX);

} // namespace gytest
