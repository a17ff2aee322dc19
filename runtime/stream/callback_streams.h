// CallbackInputStream (18) and CallbackOutputStream (19): streams over a client's read or write
// callback through a 4096-byte buffer held inside the object, so that the load and store entry
// points can build them on the stack without an allocation.
#pragma once

#include <cstdint>

#include "glyphora/gy_streams.h"

namespace gy {

struct CallbackInputStream {
    GyInputStream base;
    GyStreamReadCallback callback;
    void* user;
    uint8_t buffer[GY_CALLBACK_STREAM_BUFFER_SIZE];
    uint32_t readPosition; // next unread byte of the buffer
    uint32_t buffered;     // bytes the last refill delivered
    uint32_t consumed;     // total bytes consumed (modulo 2^32); paddingTo works on it
};

struct CallbackOutputStream {
    GyOutputStream base;
    GyStreamWriteCallback callback;
    void* user;
    uint8_t buffer[GY_CALLBACK_STREAM_BUFFER_SIZE];
    uint32_t buffered;
    uint32_t total; // every byte accepted, flushed or not (modulo 2^32)
};

// Initialisers with arguments: the record must be the Gy*Args block of its exact size, else
// InvalidInitArguments; a null callback is InvalidCallback.
bool callbackInputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                     uint32_t size) noexcept;
bool callbackOutputStreamInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                                      uint32_t size) noexcept;

// Builds the stream in place (table word and initialiser); false with the code recorded. End it
// with destroyStreamInPlace, or, for output, closeStreamInPlace, which reports the final flush.
bool initCallbackInputStream(GyRuntimeContext* ctx, CallbackInputStream* stream,
                             GyStreamReadCallback callback, void* user) noexcept;
bool initCallbackOutputStream(GyRuntimeContext* ctx, CallbackOutputStream* stream,
                              GyStreamWriteCallback callback, void* user) noexcept;

// Destroy flushes what is buffered but cannot report a failure (the code is recorded all the
// same): a store path flushes through streamFlush first and reports that result.
void callbackOutputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyInputStreamVtable kCallbackInputStreamVtable;
extern const GyOutputStreamVtable kCallbackOutputStreamVtable;
extern const GyTypeDescriptorLong kCallbackInputStreamDescriptor;
extern const GyTypeDescriptorLong kCallbackOutputStreamDescriptor;

} // namespace gy
