/* Stream classes of the Glyphora runtime: the input and output stream interfaces every reader and
 * writer uses, the seekable byte stream with its two views, and the argument blocks of the
 * concrete streams. Component libraries subclass these classes and call them by slot, so field
 * and slot order are frozen.
 *
 * Every operation takes the context and the stream first. A read or write names an item size and
 * a count; byte-order filters reverse each item, sources and sinks move itemSize * count bytes. */
#ifndef GLYPHORA_GY_STREAMS_H
#define GLYPHORA_GY_STREAMS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GyInputStream GyInputStream;
typedef struct GyOutputStream GyOutputStream;
typedef struct GyByteStream GyByteStream;

/* InputStream (abstract class 13). Slots 1 and 2 are those of GyObjectVtable. */
typedef struct GyInputStreamVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *stream);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* The stream this one reads through, or null for a source. */
    GyInputStream *(*parent)(GyRuntimeContext *ctx, GyInputStream *stream);
    bool (*readByte)(GyRuntimeContext *ctx, GyInputStream *stream, uint8_t *byte);
    /* True only when all itemSize * count bytes were delivered. */
    bool (*read)(GyRuntimeContext *ctx, GyInputStream *stream, void *buffer, uint32_t itemSize,
                 uint32_t count);
    /* Bytes from the position to the next multiple of n (0 when aligned, and for n == 0). */
    uint32_t (*paddingTo)(GyRuntimeContext *ctx, GyInputStream *stream, uint32_t n);
    bool (*skip)(GyRuntimeContext *ctx, GyInputStream *stream, uint32_t itemSize, uint32_t count);
    /* The next itemSize * count bytes in place, not consumed; null when the stream cannot. */
    const void *(*map)(GyRuntimeContext *ctx, GyInputStream *stream, uint32_t itemSize,
                       uint32_t count);
} GyInputStreamVtable;

struct GyInputStream {
    const GyInputStreamVtable *vtable;
};

/* OutputStream (abstract class 14). */
typedef struct GyOutputStreamVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *stream);
    GyType *(*getType)(GyRuntimeContext *ctx);
    GyOutputStream *(*parent)(GyRuntimeContext *ctx, GyOutputStream *stream);
    bool (*writeByte)(GyRuntimeContext *ctx, GyOutputStream *stream, uint8_t byte);
    /* True only when all itemSize * count bytes were accepted. */
    bool (*write)(GyRuntimeContext *ctx, GyOutputStream *stream, const void *buffer,
                  uint32_t itemSize, uint32_t count);
    uint32_t (*paddingTo)(GyRuntimeContext *ctx, GyOutputStream *stream, uint32_t n);
    /* Writes itemSize * count bytes of 0xFF. */
    bool (*fill)(GyRuntimeContext *ctx, GyOutputStream *stream, uint32_t itemSize,
                 uint32_t count);
    bool (*flush)(GyRuntimeContext *ctx, GyOutputStream *stream);
    uint32_t (*bytesWritten)(GyRuntimeContext *ctx, GyOutputStream *stream);
} GyOutputStreamVtable;

struct GyOutputStream {
    const GyOutputStreamVtable *vtable;
};

/* ByteStream (abstract class 33, base SharedObject 4). Slots 3 to 7 are filled by subclasses. */
typedef struct GyByteStreamVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *stream);
    GyType *(*getType)(GyRuntimeContext *ctx);
    uint64_t (*tell)(GyRuntimeContext *ctx, GyByteStream *stream);
    /* whence 0: offset; 1: position + offset; 2: size - offset. */
    bool (*seek)(GyRuntimeContext *ctx, GyByteStream *stream, int64_t offset, uint32_t whence);
    /* Bytes read, 0 at the end; a result above n is treated as a failure by every caller. */
    uint32_t (*read)(GyRuntimeContext *ctx, GyByteStream *stream, void *buffer, uint32_t n);
    uint32_t (*write)(GyRuntimeContext *ctx, GyByteStream *stream, const void *buffer,
                      uint32_t n);
    bool (*flush)(GyRuntimeContext *ctx, GyByteStream *stream);
} GyByteStreamVtable;

/* The views live inside their byte stream and find it at a fixed offset from their own
 * address; their destroy does nothing. */
struct GyByteStream {
    GySharedObject shared; /* vtable: GyByteStreamVtable */
    GyInputStream inputView;
    GyOutputStream outputView;
};

#define GY_BYTE_STREAM_SEEK_SET 0u
#define GY_BYTE_STREAM_SEEK_CURRENT 1u
#define GY_BYTE_STREAM_SEEK_END 2u

/* ---- Concrete streams: argument blocks of the initialisers with arguments ---- */

/* count = callback(buffer, capacity, user): bytes placed in the buffer, 0 at the end. */
typedef uint32_t (*GyStreamReadCallback)(void *buffer, uint32_t capacity, void *user);
/* count = callback(buffer, n, user): bytes taken. */
typedef uint32_t (*GyStreamWriteCallback)(const void *buffer, uint32_t n, void *user);

#define GY_CALLBACK_STREAM_BUFFER_SIZE 4096u

/* CallbackInputStream (18). */
typedef struct GyCallbackInputStreamArgs {
    GyStreamReadCallback read;
    void *user;
} GyCallbackInputStreamArgs;

/* CallbackOutputStream (19). */
typedef struct GyCallbackOutputStreamArgs {
    GyStreamWriteCallback write;
    void *user;
} GyCallbackOutputStreamArgs;

/* MemoryInputStream (20). A size of GY_MEMORY_STREAM_UNBOUNDED reads whatever the caller has
 * there: for trusted in-process data only. */
typedef struct GyMemoryInputStreamArgs {
    const void *data;
    uint32_t size;
} GyMemoryInputStreamArgs;

/* MemoryOutputStream (21). Null data gives capacity 0, whatever capacity is asked: counting
 * without storing is a mode of the library's own that no argument block selects. */
typedef struct GyMemoryOutputStreamArgs {
    void *data;
    uint32_t capacity;
} GyMemoryOutputStreamArgs;

#define GY_MEMORY_STREAM_UNBOUNDED 0xFFFFFFFFu

#define GY_MEMORY_BYTE_STREAM_PAGE_SIZE 4096u

#ifdef __cplusplus
}
#endif

#endif
