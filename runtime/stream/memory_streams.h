// MemoryInputStream (20) and MemoryOutputStream (21): streams over caller memory. Neither owns
// its data. Every failure leaves the position where it was.
#pragma once

#include <cstdint>

#include "glyphora/gy_streams.h"

namespace gy {

struct MemoryInputStream {
    GyInputStream base;
    const uint8_t* data;
    uint32_t size; // GY_MEMORY_STREAM_UNBOUNDED: read whatever the caller has there
    uint32_t position;
};

struct MemoryOutputStream {
    GyOutputStream base;
    uint8_t* data; // null: count only
    uint32_t capacity;
    uint32_t position;
};

// Initialisers with arguments: the record must be the Gy*Args block of its exact size, else
// InvalidInitArguments; memory that fails the context's readability or writability test, and
// null data for an unbounded input or with a non-zero input size, is InvalidPointer.
bool memoryInputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                   uint32_t size) noexcept;
bool memoryOutputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                    uint32_t size) noexcept;

// Builds the stream in place; false with the code recorded. End it with destroyStreamInPlace.
bool initMemoryInputStream(GyRuntimeContext* ctx, MemoryInputStream* stream, const void* data,
                           uint32_t size) noexcept;
bool initMemoryOutputStream(GyRuntimeContext* ctx, MemoryOutputStream* stream, void* data,
                            uint32_t capacity) noexcept;
// A count-only stream (null data, capacity GY_MEMORY_STREAM_UNBOUNDED) built in place: the
// internal way into that mode for whoever needs a byte count; the initialiser never makes one.
bool initCountingMemoryOutputStream(GyRuntimeContext* ctx, MemoryOutputStream* stream) noexcept;

// Switches a stream to count-only mode: later bytes are counted from the current position and
// not stored (the text writer does so when its buffer is full).
inline void switchToCountOnly(MemoryOutputStream* stream) noexcept {
    stream->data = nullptr;
    stream->capacity = GY_MEMORY_STREAM_UNBOUNDED;
}

extern const GyInputStreamVtable kMemoryInputStreamVtable;
extern const GyOutputStreamVtable kMemoryOutputStreamVtable;
extern const GyTypeDescriptorLong kMemoryInputStreamDescriptor;
extern const GyTypeDescriptorLong kMemoryOutputStreamDescriptor;

} // namespace gy
