/* Object chunks: the Serializable interface, the chunk reader and writer classes and their
 * initialiser argument blocks. */
#ifndef GLYPHORA_GY_CHUNKS_H
#define GLYPHORA_GY_CHUNKS_H

#include "gy_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_CHUNK_TAG_OBJECT 0xFE90u
#define GY_CHUNK_VERSION_OBJECT 0x0101u
#define GY_CHUNK_VERSION_OBJECT_FLAT 0x0100u /* an older object chunk that holds no chunks */
#define GY_CHUNK_HEADER_SIZE 8u
#define GY_CHUNK_MAX_DEPTH 256u              /* chunks nested deeper are refused */
#define GY_OBJECT_WRITER_BIG_ENDIAN 1u

typedef struct GyObjectReader GyObjectReader;
typedef struct GyObjectWriter GyObjectWriter;

/* Serializable (public interface 17). */
typedef struct GySerializableApi {
    bool (*load)(GyRuntimeContext *ctx, void *object, GyObjectReader *reader,
                 uint16_t storedVersion);
    uint32_t (*formatVersion)(GyRuntimeContext *ctx, void *object); /* low 16 bits count */
    bool (*store)(GyRuntimeContext *ctx, void *object, GyObjectWriter *writer);
} GySerializableApi;

/* Class methods of ObjectReader (15). */
typedef struct GyObjectReaderMethods {
    bool (*beginChunk)(GyRuntimeContext *ctx, GyObjectReader *reader, uint16_t *tag,
                       uint16_t *version);
    bool (*chunkInfo)(GyRuntimeContext *ctx, GyObjectReader *reader, uint16_t *tag,
                      uint16_t *version, uint32_t *size);
    bool (*endChunk)(GyRuntimeContext *ctx, GyObjectReader *reader);
    void *(*readObject)(GyRuntimeContext *ctx, GyObjectReader *reader);
    void (*closeChunkHere)(GyRuntimeContext *ctx, GyObjectReader *reader);
} GyObjectReaderMethods;

/* Class methods of ObjectWriter (16). */
typedef struct GyObjectWriterMethods {
    bool (*beginChunk)(GyRuntimeContext *ctx, GyObjectWriter *writer, uint16_t tag,
                       uint16_t version, uint32_t size);
    bool (*chunkInfo)(GyRuntimeContext *ctx, GyObjectWriter *writer, uint16_t *tag,
                      uint16_t *version);
    bool (*endChunk)(GyRuntimeContext *ctx, GyObjectWriter *writer);
    bool (*writeObject)(GyRuntimeContext *ctx, GyObjectWriter *writer, void *object);
} GyObjectWriterMethods;

/* The objects themselves: readers and writers read and write through `current`. */
struct GyObjectReader {
    const void *vtable;
    GyInputStream *base;
    GyInputStream *current;
};
struct GyObjectWriter {
    const void *vtable;
    GyOutputStream *base;
    GyOutputStream *current;
    uint32_t flags;
};

/* Initialiser argument blocks. */
typedef struct GyObjectReaderArgs {
    GyInputStream *stream;
} GyObjectReaderArgs;
typedef struct GyObjectWriterArgs {
    GyOutputStream *stream;
    uint32_t flags; /* bit 0: big-endian */
} GyObjectWriterArgs;
/* The byte-order filters (SwappingInputStream 22, SwappingOutputStream 23) hand each read or
 * write to the inner stream as the same whole items, reversing the bytes of each item on the
 * way; they never split an item into single bytes. So filters can nest: a little-endian chunk
 * inside a big-endian one is read through two filters and comes out right. */
typedef struct GySwappingInputStreamArgs {
    GyInputStream *inner;
} GySwappingInputStreamArgs;
typedef struct GySwappingOutputStreamArgs {
    GyOutputStream *inner;
} GySwappingOutputStreamArgs;
typedef struct GyChunkReaderArgs {
    GyInputStream *parent;
    uint16_t *tag; /* outs, each may be null */
    uint16_t *version;
    uint32_t *size;
} GyChunkReaderArgs;
typedef struct GyChunkWriterArgs {
    GyOutputStream *parent;
    uint16_t tag;
    uint16_t version;
    uint32_t size;
} GyChunkWriterArgs;

#ifdef __cplusplus
}
#endif

#endif
