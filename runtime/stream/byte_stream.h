// ByteStream (abstract class 33, base SharedObject): the seekable byte stream, and its input and
// output views, which let it serve wherever an InputStream or OutputStream is expected.
#pragma once

#include <cstdint>

#include "glyphora/gy_streams.h"

namespace gy {

// Runs SharedObject's initialiser, then sets up the two views; subclasses chain to it.
bool byteStreamInit(GyRuntimeContext* ctx, void* object) noexcept;
// Chains to SharedObject's destroy; subclasses run it last.
void byteStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyByteStreamVtable kByteStreamVtable;
extern const GyInputStreamVtable kByteStreamInputViewVtable;
extern const GyOutputStreamVtable kByteStreamOutputViewVtable;
extern const GyTypeDescriptorLong kByteStreamDescriptor;

// The views. They record no code for a short read or write (the byte stream's own code stays),
// with two exceptions: a result larger than asked records InvalidData, and skipping past the end
// of the stream records EndOfData instead of extending it.
inline GyInputStream* byteStreamInput(GyByteStream* stream) noexcept { return &stream->inputView; }
inline GyOutputStream* byteStreamOutput(GyByteStream* stream) noexcept {
    return &stream->outputView;
}

// ---- Calls through the byte stream's table ----

inline const GyByteStreamVtable* byteStreamVtable(GyByteStream* stream) noexcept {
    return static_cast<const GyByteStreamVtable*>(stream->shared.vtable);
}
inline uint64_t byteStreamTell(GyRuntimeContext* ctx, GyByteStream* stream) noexcept {
    return byteStreamVtable(stream)->tell(ctx, stream);
}
inline bool byteStreamSeek(GyRuntimeContext* ctx, GyByteStream* stream, int64_t offset,
                           uint32_t whence) noexcept {
    return byteStreamVtable(stream)->seek(ctx, stream, offset, whence);
}
inline uint32_t byteStreamRead(GyRuntimeContext* ctx, GyByteStream* stream, void* buffer,
                               uint32_t n) noexcept {
    return byteStreamVtable(stream)->read(ctx, stream, buffer, n);
}
inline uint32_t byteStreamWrite(GyRuntimeContext* ctx, GyByteStream* stream, const void* buffer,
                                uint32_t n) noexcept {
    return byteStreamVtable(stream)->write(ctx, stream, buffer, n);
}
inline bool byteStreamFlush(GyRuntimeContext* ctx, GyByteStream* stream) noexcept {
    return byteStreamVtable(stream)->flush(ctx, stream);
}

} // namespace gy
