// Object chunks: tagged, sized, versioned records read in either byte order. The chunk and
// byte-order filter streams, the counting stream, and the object reader and writer.
#pragma once

#include "glyphora/gy_chunks.h"

namespace gy {

// ObjectReader methods.
bool readerBeginChunk(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag, uint16_t* version) noexcept;
bool readerChunkInfo(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag, uint16_t* version,
                     uint32_t* size) noexcept;
bool readerEndChunk(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept;
// Bytes left before the end of the chunk that `stream` reads when it is a chunk reader (such
// as a reader's `current` inside a chunk); UINT32_MAX, no bound known, for any other stream.
// Loaders check counts read from a chunk against it before they allocate.
uint32_t chunkBytesRemaining(GyRuntimeContext* ctx, GyInputStream* stream) noexcept;
// The object of the next object chunk, owned by the caller; null with the code recorded. The
// reader is left after the chunk whenever its header could be read.
void* readObject(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept;
// As readObject for a chunk that must hold an object of `required` or a subtype of it (null:
// any type): another stored type is InvalidData, refused before anything of it is created.
void* readObjectOf(GyRuntimeContext* ctx, GyObjectReader* reader, GyType* required) noexcept;
void readerCloseChunkHere(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept;

// ObjectWriter methods.
bool writerBeginChunk(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t tag, uint16_t version,
                      uint32_t size) noexcept;
bool writerChunkInfo(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t* tag, uint16_t* version) noexcept;
bool writerEndChunk(GyRuntimeContext* ctx, GyObjectWriter* writer) noexcept;
bool writeObject(GyRuntimeContext* ctx, GyObjectWriter* writer, void* object) noexcept;

// Convenience: reader and writer over a stream (null with the code recorded), destroyed with
// destroyObject.
GyObjectReader* createObjectReader(GyRuntimeContext* ctx, GyInputStream* stream) noexcept;
GyObjectWriter* createObjectWriter(GyRuntimeContext* ctx, GyOutputStream* stream, uint32_t flags) noexcept;

// A copy of a Serializable object made by writing it to a memory byte stream and reading it
// back; null with the code of the step that failed.
void* cloneThroughSerialization(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyTypeDescriptorLong kObjectReaderDescriptor;
extern const GyTypeDescriptorLong kObjectWriterDescriptor;
extern const GyTypeDescriptorLong kSerializableDescriptor;
extern const GyTypeDescriptorLong kSwappingInputStreamDescriptor;
extern const GyTypeDescriptorLong kSwappingOutputStreamDescriptor;
extern const GyTypeDescriptorLong kChunkReaderDescriptor;
extern const GyTypeDescriptorLong kChunkWriterDescriptor;
extern const GyTypeDescriptorLong kCountingOutputStreamDescriptor;

} // namespace gy
