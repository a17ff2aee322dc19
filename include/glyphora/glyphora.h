/* The public C API of the Glyphora engine library.
 *
 * Clients work with opaque handles: an engine handle from gyCreateEngine and object handles
 * that the engine hands out. Every call takes the engine handle first. A call that fails
 * answers false, a null handle or pointer, or -1, and leaves an error code (gy_errors.h) in
 * the calling thread's error record of that engine; gyGetError reads it back. Each call into
 * an engine first clears the calling thread's record there.
 *
 * Engine handle 0 names the process-wide root context, and only for gyGetError, gySetError
 * and the engine-level type properties (type id 0); every other call fails with
 * GY_ERROR_InvalidEngine for it. */
#ifndef GLYPHORA_GLYPHORA_H
#define GLYPHORA_GLYPHORA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_errors.h"
#include "gy_memory.h"
#include "gy_type_ids.h"

#if defined(__GNUC__)
#define GY_API __attribute__((visibility("default")))
#else
#define GY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A pointer-sized opaque handle; 0 is no handle. */
typedef struct GyOpaqueHandle *gyHandle;

/* ---- Interface versions accepted by gyCreateEngine ---- */
#define GY_INTERFACE_VERSION_6_0   0x06000000u
#define GY_INTERFACE_VERSION_6_1   0x06010000u
#define GY_INTERFACE_VERSION_6_2   0x06020000u
#define GY_INTERFACE_VERSION_6_3   0x06030000u
#define GY_INTERFACE_VERSION_6_4_0 0x06040000u
#define GY_INTERFACE_VERSION_6_4_1 0x06040001u
#define GY_INTERFACE_VERSION       GY_INTERFACE_VERSION_6_4_1

/* The version of this engine library and the oldest version it is compatible with. */
#define GY_ENGINE_VERSION            0x06040001u
#define GY_ENGINE_COMPATIBLE_VERSION 0x06040001u

/* ---- Engine parameters ----
 * The third argument of gyCreateEngine is null (the C runtime's memory functions), a
 * GyMemoryFunctions record, or this record, told apart by its first word. */
#define GY_ENGINE_PARAMETERS_MAGIC 0xC11E9Du

typedef struct GyEngineParameters {
    uint32_t magic;                   /* GY_ENGINE_PARAMETERS_MAGIC */
    const GyMemoryFunctions *memory;  /* null: the C runtime's memory functions */
} GyEngineParameters;

/* ---- Public type ids (the numbers are those of gy_type_ids.h) ---- */
#define GY_TYPEID_EngineLevel  0  /* type id of the engine-level type properties */
#define GY_TYPEID_Object       ((int32_t)GY_TYPE_Object)
#define GY_TYPEID_SharedObject ((int32_t)GY_TYPE_SharedObject)
#define GY_TYPEID_Engine       ((int32_t)GY_TYPE_Engine)

/* ---- Engine-level type properties (type id 0) ---- */
#define GY_ENGINE_PROPERTY_LiveObjectLimit   0u /* uint32_t; engine handle 0 only */
#define GY_ENGINE_PROPERTY_LiveObjectCount   1u /* uint32_t; engine handle 0 only; read-only */
#define GY_ENGINE_PROPERTY_EngineVersion     2u /* uint32_t; read-only */
#define GY_ENGINE_PROPERTY_CompatibleVersion 3u /* uint32_t; read-only */
#define GY_ENGINE_PROPERTY_MemoryStatistics  4u /* GyMemoryStatistics; read-only */
#define GY_ENGINE_PROPERTY_DefaultCharset    5u /* gyHandle */

/* MemoryStatistics: the context's counters, each modulo 2^32. */
typedef struct GyMemoryStatistics {
    uint32_t bytesInUse;
    uint32_t peakBytesInUse;
    uint32_t liveBlocks;
    uint32_t allocations;
} GyMemoryStatistics;

/* ---- The engine descriptor ----
 * The exported data symbol GlyphoraEngine holds the address of this record. Component
 * libraries receive the same address and reach the engine through its entry points. */
#define GY_ENGINE_DESCRIPTOR_MAGIC 0xAF8B347Au

struct GyRuntimeContext;

typedef bool (*GyRegisterTypeCallback)(struct GyRuntimeContext *ctx, const void *descriptor,
                                       void *argument);

typedef struct GyEngineDescriptor {
    uint32_t magic;             /* GY_ENGINE_DESCRIPTOR_MAGIC */
    const char *name;           /* "Engine" */
    uint32_t version;           /* GY_ENGINE_VERSION */
    uint32_t compatibleVersion; /* GY_ENGINE_COMPATIBLE_VERSION */
    /* Hands the engine's own public type descriptors to the callback, stopping at the first
     * false. */
    bool (*registerPublicTypes)(struct GyRuntimeContext *ctx, GyRegisterTypeCallback callback,
                                void *argument);
    gyHandle (*createEngine)(uint32_t interfaceVersion, void *reserved, const void *memory);
    bool (*destroyEngine)(gyHandle engine);
    /* The engine's runtime context (handle 0: the root context, when allowRoot), with the
     * calling thread's error records cleared; null with GY_ERROR_InvalidEngine otherwise. */
    struct GyRuntimeContext *(*enterEngine)(gyHandle engine, bool allowRoot);
    /* The descriptor of the component that declares the type. */
    const void *(*findComponentType)(gyHandle engine, int32_t typeId, uint32_t flag);
    void (*setEngineError)(gyHandle engine, uint32_t code);
    uint32_t (*getEngineError)(gyHandle engine);
} GyEngineDescriptor;

GY_API extern const GyEngineDescriptor *const GlyphoraEngine;

/* ---- Engine life ---- */

/* A new engine for one of the accepted interface versions, or 0 (code in gyGetError(0)).
 * `reserved` is not used. */
GY_API gyHandle gyCreateEngine(uint32_t interfaceVersion, void *reserved, const void *memory);
/* Closes the engine: every handle still open in it and every type it registered. */
GY_API bool gyDestroyEngine(gyHandle engine);

/* ---- Errors ---- */

/* The calling thread's code in the engine (0: the root context); 0 when none. */
GY_API uint32_t gyGetError(gyHandle engine);
/* Stores a code of the client's own in the calling thread's record; 0 clears it. */
GY_API void gySetError(gyHandle engine, uint32_t code);

/* ---- Types and interfaces ---- */

/* The function table of a public interface, or null. */
GY_API const void *gyGetInterface(gyHandle engine, int32_t interfaceId);
/* 1 when the type or one of its base classes implements the interface, 0 when not, -1. */
GY_API int32_t gyImplements(gyHandle engine, int32_t typeId, int32_t interfaceId);
/* 1 when the type is the base type or derives from it, 0 when not, -1. */
GY_API int32_t gyIsCompatible(gyHandle engine, int32_t typeId, int32_t baseTypeId);
/* Reads a type property into value; size must be the property's size. */
GY_API bool gyGetTypeProperty(gyHandle engine, int32_t typeId, uint32_t propertyId, void *value,
                              uint32_t size);
/* Sets a type property; a null value (size 0 or the property's) resets it. */
GY_API bool gySetTypeProperty(gyHandle engine, int32_t typeId, uint32_t propertyId,
                              const void *value, uint32_t size);

/* The name of the component library that declares the type ("Engine" for the engine's own
 * types), or null: GY_ERROR_InvalidEngine for a bad or zero engine handle, GY_ERROR_NoSuchType
 * for a type not registered in the engine. Unlike the other calls it does not clear the
 * calling thread's error record first. The text lives as long as the library. */
GY_API const char *gyTypeToServiceName(gyHandle engine, int32_t typeId);

/* ---- Objects ---- */

/* A new object of a concrete class, or 0. */
GY_API gyHandle gyCreateObject(gyHandle engine, int32_t typeId);
/* A new object built from an argument block whose shape the class defines; size 0 is
 * gyCreateObject. */
GY_API gyHandle gyCreateObjectEx(gyHandle engine, int32_t typeId, const void *arguments,
                                 uint32_t size);
/* A further handle on the same object. */
GY_API gyHandle gyAcquireObject(gyHandle engine, gyHandle object);
/* A handle on a copy of the object. */
GY_API gyHandle gyCloneObject(gyHandle engine, gyHandle object);
/* Closes the handle; the object goes with its last handle unless the engine still holds it. */
GY_API bool gyReleaseObject(gyHandle engine, gyHandle object);
/* The object's type id, or -1. */
GY_API int32_t gyGetType(gyHandle engine, gyHandle object);
/* 1 when both handles name one object, 0 when not, -1. */
GY_API int32_t gyIsSame(gyHandle engine, gyHandle object, gyHandle other);
GY_API bool gyGetProperty(gyHandle engine, gyHandle object, uint32_t propertyId, void *value,
                          uint32_t size);
GY_API bool gySetProperty(gyHandle engine, gyHandle object, uint32_t propertyId,
                          const void *value, uint32_t size);

/* ---- Loading and storing over the client's callbacks ----
 * An object travels as one object chunk, the engine's binary object format. The engine calls
 * the client's callback with blocks of up to 4096 bytes, not once per value.
 *
 * A callback that throws a C++ exception or faults (a bad pointer, a division by zero) ends
 * the call with GY_ERROR_InvalidCallback, and the client's callback is not called again in
 * that call. Whatever the callback had half done when it faulted stays half done: the engine
 * abandons its frames rather than unwinding them. Inside a Java VM faults are left to the VM. */

/* Places up to `size` bytes in the buffer and answers how many. Only an answer of 0 ends the
 * data: a shorter answer than asked is taken as what is there so far, and the engine asks
 * again for the rest (so a pipe or a socket may deliver what it has). Answering more than
 * size is GY_ERROR_InvalidData. */
typedef uint32_t (*GyReadCallback)(void *buffer, uint32_t size, void *user);
/* Takes the `size` bytes of the buffer and answers how many it took; any answer other than
 * size is a failed write. */
typedef uint32_t (*GyWriteCallback)(const void *buffer, uint32_t size, void *user);

/* Byte orders of gyStoreObject. 0 and 2 both write the machine's own order, which is
 * little-endian on every platform served; 1 writes big-endian. Loading accepts either. */
#define GY_BYTE_ORDER_NATIVE        0u
#define GY_BYTE_ORDER_BIG_ENDIAN    1u
#define GY_BYTE_ORDER_LITTLE_ENDIAN 2u

/* Reads one object chunk through the callback and answers a handle on the object, or 0:
 * GY_ERROR_InvalidCallback for a null or failing callback, GY_ERROR_InvalidData for a
 * malformed chunk or a callback that answered more than asked, GY_ERROR_EndOfData (or
 * InvalidData, by where it ends) when the data ends inside the chunk, GY_ERROR_NoSuchType,
 * GY_ERROR_NotConcreteClass or GY_ERROR_NotSerializable for a type that cannot be loaded,
 * GY_ERROR_InvalidObjectType for one whose objects cannot be handed out (not shared objects).
 * Nothing is left behind on failure. */
GY_API gyHandle gyLoadObject(gyHandle engine, GyReadCallback read, void *user);
/* Writes the object as one object chunk through the callback. True only when every byte was
 * taken, the last block included; GY_ERROR_InvalidOption for a byte order of 3 or more (the
 * callback is then never called), GY_ERROR_NotSerializable for an object that cannot be
 * stored. After a failure the client may have received part of the chunk. */
GY_API bool gyStoreObject(gyHandle engine, gyHandle object, GyWriteCallback write, void *user,
                          uint32_t byteOrder);


struct GyClientText; /* gy_string.h */

/* Loads one object from a file, choosing the media handler by the media type (null: by the
 * path's extension, else by the file's first bytes), and answers a handle on it, or 0:
 * GY_ERROR_InvalidPointer for a null path, GY_ERROR_NotFound for a file that does not exist,
 * GY_ERROR_NoSuchType when no handler can load it, the handler's code (GY_ERROR_InvalidData when
 * it gives none) when loading fails. Texts are in the Charset (0: the engine's default). */
GY_API gyHandle gyLoadObjectFromFile(gyHandle engine, gyHandle charset,
                                     const struct GyClientText *path,
                                     const struct GyClientText *mediaType);
/* Stores the object to a file through the handler of the media type, else of the path's
 * extension, else of the object's type or its nearest base type with one. Resource files are
 * written in the machine's byte order. GY_ERROR_InvalidPointer for a null path,
 * GY_ERROR_NotSerializable when no handler takes the object, GY_ERROR_InvalidData (or the
 * handler's code) when the file cannot be opened or written out. */
GY_API bool gyStoreObjectToFile(gyHandle engine, gyHandle object, gyHandle charset,
                                const struct GyClientText *path,
                                const struct GyClientText *mediaType);

#ifdef __cplusplus
}
#endif

#endif
