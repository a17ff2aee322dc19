// ChunkReader (24) and ChunkWriter (25): streams bounded by one chunk of the object chunk
// format (u16 tag, u16 version, u32 size, then size bytes), read in either byte order.
#pragma once

#include <cstdint>

#include "glyphora/gy_chunks.h"

namespace gy {

struct ChunkReader {
    GyInputStream base;
    GyInputStream* source; // the parent, or a swapping filter over it
    GyInputStream* parent;
    GyInputStream* swapper;
    uint16_t tag, version;
    uint32_t size, position;
    uint32_t depth;
};

struct ChunkWriter {
    GyOutputStream base;
    GyOutputStream* target;
    uint16_t tag, version;
    uint32_t size, written;
};

bool isChunkReader(GyRuntimeContext* ctx, const GyInputStream* stream) noexcept;
bool isChunkWriter(GyRuntimeContext* ctx, const GyOutputStream* stream) noexcept;

// Bytes left before the end of the chunk that `stream` reads when it is a chunk reader (such
// as a reader's `current` inside a chunk); UINT32_MAX, no bound known, for any other stream.
// Loaders check counts read from a chunk against it before they allocate.
uint32_t chunkBytesRemaining(GyRuntimeContext* ctx, GyInputStream* stream) noexcept;

// Pads the unwritten rest of the chunk with 0xFF; false when the padding could not be written.
bool finishChunk(GyRuntimeContext* ctx, ChunkWriter* writer) noexcept;

extern const GyTypeDescriptorLong kChunkReaderDescriptor;
extern const GyTypeDescriptorLong kChunkWriterDescriptor;

} // namespace gy
