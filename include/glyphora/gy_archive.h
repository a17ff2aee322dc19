/* Object archives: stored inputs appended to, read from and removed from an indexed archive
 * held in one seekable byte stream. An archive is reached by component libraries through the
 * type registry (class methods of type 53); it has no public interface of its own. */
#ifndef GLYPHORA_GY_ARCHIVE_H
#define GLYPHORA_GY_ARCHIVE_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_runtime.h"
#include "gy_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { GY_TYPE_ObjectArchive = 53 };

#define GY_OBJECT_ARCHIVE_ARGS_VERSION 1u
#define GY_OBJECT_ARCHIVE_FORMAT_VERSION 0x100u /* of the archive stored as an object */

/* Initialiser argument block of ObjectArchive (createObjectWithArgs, sizeof this record). The
 * archive starts at the stream's position and holds a strong reference to the stream, so the
 * caller may release its own. A nonzero repair rebuilds a missing or broken index on opening
 * by walking the entries. */
typedef struct GyObjectArchiveArgs {
    uint32_t version; /* GY_OBJECT_ARCHIVE_ARGS_VERSION */
    GyByteStream *stream;
    uint8_t repair;
} GyObjectArchiveArgs;

/* Class methods of ObjectArchive (registry methodsOf(53)).
 *   count: the live entries.
 *   append: a StoredInput (else InvalidObjectType) stored as a new live entry; NotImplemented
 *     for an archive of a format older than the one this library writes.
 *   get: a new StoredInput owned by the caller; IndexOutOfRange for index >= count; null with
 *     no code for an entry of a kind this library does not read.
 *   remove: marks the entry removed; its bytes stay.
 *   commitIndex: writes the count and the index when they are out of date. */
typedef struct GyObjectArchiveMethods {
    uint64_t (*count)(GyRuntimeContext *ctx, void *archive);
    bool (*append)(GyRuntimeContext *ctx, void *archive, void *object);
    void *(*get)(GyRuntimeContext *ctx, void *archive, uint64_t index);
    bool (*remove)(GyRuntimeContext *ctx, void *archive, uint64_t index);
    bool (*commitIndex)(GyRuntimeContext *ctx, void *archive);
} GyObjectArchiveMethods;

#ifdef __cplusplus
}
#endif

#endif
