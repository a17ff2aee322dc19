// ObjectReader (15), ObjectWriter (16) and the Serializable interface (17): objects read and
// written as object chunks, with the chunks of their own data nested inside.
#pragma once

#include "glyphora/gy_chunks.h"

namespace gy {

// ObjectReader methods.
bool readerBeginChunk(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag,
                      uint16_t* version) noexcept;
bool readerChunkInfo(GyRuntimeContext* ctx, GyObjectReader* reader, uint16_t* tag,
                     uint16_t* version, uint32_t* size) noexcept;
bool readerEndChunk(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept;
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
bool writerChunkInfo(GyRuntimeContext* ctx, GyObjectWriter* writer, uint16_t* tag,
                     uint16_t* version) noexcept;
bool writerEndChunk(GyRuntimeContext* ctx, GyObjectWriter* writer) noexcept;
bool writeObject(GyRuntimeContext* ctx, GyObjectWriter* writer, void* object) noexcept;

// Convenience: reader and writer over a stream (null with the code recorded), destroyed with
// destroyObject.
GyObjectReader* createObjectReader(GyRuntimeContext* ctx, GyInputStream* stream) noexcept;
GyObjectWriter* createObjectWriter(GyRuntimeContext* ctx, GyOutputStream* stream,
                                   uint32_t flags) noexcept;

// A copy of a Serializable object made by writing it to a memory byte stream and reading it
// back; null with the code of the step that failed.
void* cloneThroughSerialization(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyTypeDescriptorLong kObjectReaderDescriptor;
extern const GyTypeDescriptorLong kObjectWriterDescriptor;
extern const GyTypeDescriptorLong kSerializableDescriptor;

} // namespace gy
