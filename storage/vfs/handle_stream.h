// HandleStream (type 201): the ByteStream over an opaque handle and a table of stdio-like
// functions that every opened file is. The stream owns the handle and closes it once, when it is
// destroyed. StreamApi (211) is its public table.
#pragma once

#include <cstdint>

#include "glyphora/gy_storage.h"

namespace gy {

struct HandleStream {
    GyByteStream base;
    void* pathCopy; // owned; a clone of the object given at creation
    uint32_t access;
    void* handle;
    const GyStreamFunctions* functions;
};

// A new stream over an opened handle, or null with the code recorded (the handle is then still
// the caller's to close).
GyByteStream* newHandleStream(GyRuntimeContext* ctx, void* path, uint32_t access, void* handle,
                              const GyStreamFunctions* functions) noexcept;
// Whether the object is a HandleStream or of a type derived from it (false for null).
bool isHandleStream(GyRuntimeContext* ctx, void* object) noexcept;

// Flushes and closes the handle now, answering whether both worked; the stream stays until it is
// destroyed but reads and writes nothing more.
bool closeHandleStream(GyRuntimeContext* ctx, GyByteStream* stream) noexcept;

extern const GyStreamApi kStreamApi;
extern const GyTypeDescriptorLong kHandleStreamDescriptor;
extern const GyTypeDescriptorLong kStreamApiDescriptor;

} // namespace gy
