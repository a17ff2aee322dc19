/* Component ABI of the Glyphora runtime: the runtime context, its service tables, type
 * descriptors and class information. Component libraries register their types through these
 * structures and reach every service by slot, so field and slot order are frozen. */
#ifndef GLYPHORA_GY_RUNTIME_H
#define GLYPHORA_GY_RUNTIME_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_errors.h"
#include "gy_memory.h"
#include "gy_type_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GyRuntimeContext GyRuntimeContext;

/* A type handle: the registered type's per-context record. Its first word is the type's
 * function or class-method table; the type-static data follows. */
typedef struct GyType GyType;

/* ---- Memory and the runtime context ---- */

/* Storage for one recursive lock of the thread service, used in place. */
typedef struct GyLock {
    uint64_t opaque[5];
} GyLock;

enum {
    GY_SLOT_ContextServices = 0,
    GY_SLOT_TypeRegistry = 1,
    GY_SLOT_Object = 2,
    GY_SLOT_HandleTable = 3,
    GY_SLOT_SharedObject = 4,
    GY_SLOT_ThreadService = 5,
    GY_SLOT_ClockService = 6,
    GY_SLOT_MathService = 7,
    GY_SLOT_TextService = 8,
    GY_SERVICE_SLOT_COUNT = 9
};

/* The fields from reserved0 on are the runtime's own (its type table, flags, context lock and
 * thread-exit hook): they hold the layout and are not for clients or components to touch. */
struct GyRuntimeContext {
    GyRuntimeContext *parent;                      /* null for a top-level context */
    const void *services[GY_SERVICE_SLOT_COUNT];   /* one operation table per core service */
    GyMemoryFunctions memory;                      /* a child holds a copy of its parent's */
    uint32_t bytesInUse;                           /* updated atomically; modulo 2^32 */
    uint32_t peakBytes;
    uint32_t liveBlocks;
    uint32_t allocations;
    void *reserved0;
    uint32_t reserved1;
    uint32_t reserved2;
    GyLock reserved3;
    void (*reserved4)(void);
};

/* ContextServices (internal interface 0): seventeen operations in this slot order. */
typedef struct GyContextServices {
    void *(*contextAlloc)(GyRuntimeContext *ctx, size_t count, size_t elementSize);
    void (*contextFree)(GyRuntimeContext *ctx, void *block);
    void *(*contextRealloc)(GyRuntimeContext *ctx, void *block, size_t count, size_t elementSize);
    void *(*contextAllocZeroed)(GyRuntimeContext *ctx, size_t count, size_t elementSize);
    void (*swapBytes)(GyRuntimeContext *ctx, void *a, void *b, size_t count, size_t elementSize);
    bool (*isReadable)(GyRuntimeContext *ctx, const void *pointer, size_t size);
    bool (*isWritable)(GyRuntimeContext *ctx, void *pointer, size_t size);
    bool (*compareAndSwap32)(GyRuntimeContext *ctx, uint32_t *address, uint32_t expected,
                             uint32_t desired);
    bool (*compareAndSwap64)(GyRuntimeContext *ctx, uint64_t *address, uint64_t expected,
                             uint64_t desired);
    bool (*compareAndSwapPointer)(GyRuntimeContext *ctx, void **address, void *expected,
                                  void *desired);
    double (*nowSeconds)(GyRuntimeContext *ctx);
    void (*clearError)(GyRuntimeContext *ctx);
    void (*setError)(GyRuntimeContext *ctx, uint32_t code);
    uint32_t (*getError)(GyRuntimeContext *ctx);
    uint64_t (*unixTime)(GyRuntimeContext *ctx);
    GyRuntimeContext *(*createChildContext)(GyRuntimeContext *ctx);
    void (*destroyChildContext)(GyRuntimeContext *ctx, GyRuntimeContext *child);
} GyContextServices;

/* ---- Type descriptors ---- */

enum {
    GY_CATEGORY_PublicInterface = 0,
    GY_CATEGORY_InternalInterface = 1,
    GY_CATEGORY_AbstractClass = 2,
    GY_CATEGORY_ConcreteClass = 3
};
#define GY_CATEGORY_CLASS_BIT 2u

#define GY_DESCRIPTOR_HEADER_TAG 4u
/* Header flag: the class's queryInterface takes the extended argument list. */
#define GY_DESCRIPTOR_FLAG_EXTENDED_QUERY 4u

#define GY_VERSION(major, minor, patch) \
    ((uint32_t)(((uint32_t)(major) << 24) | ((uint32_t)(minor) << 16) | (uint32_t)(patch)))

typedef struct GyTypeDependency {
    int32_t typeId;
    uint32_t version; /* skipped when greater than the dependent's own version */
    const struct GyTypeDependency *next;
} GyTypeDependency;

typedef struct GyTypeDescriptorHeader {
    uint32_t tag; /* GY_DESCRIPTOR_HEADER_TAG */
    uint32_t flags;
} GyTypeDescriptorHeader;

/* The descriptor core. A short-form descriptor is this core up to and including `c`; the
 * last two fields exist only behind a header (long form). The three table words mean, by
 * category (null where unused):
 *   public interface:          a = function table   b = unused                c = unused
 *   internal interface:        a = function table   b = GyTypeHooks           c = unused
 *   abstract/concrete class:   a = GyClassInfo      b = class-method table    c = GyTypeHooks */
typedef struct GyTypeDescriptor {
    uint32_t category;
    int32_t typeId;
    int32_t baseTypeId; /* -1 for none */
    int32_t aliasId;    /* -1 for none; reported as the instances' type id */
    const void *a;
    const void *b;
    const void *c;
    uint32_t version;   /* long form only */
    const GyTypeDependency *dependencies; /* long form only */
} GyTypeDescriptor;

typedef struct GyTypeDescriptorShort {
    uint32_t category;
    int32_t typeId;
    int32_t baseTypeId;
    int32_t aliasId;
    const void *a;
    const void *b;
    const void *c;
} GyTypeDescriptorShort;

typedef struct GyTypeDescriptorLong {
    GyTypeDescriptorHeader header;
    GyTypeDescriptor core;
} GyTypeDescriptorLong;

/* ---- Objects ---- */

typedef struct GyPropertyRecord {
    uint32_t id;   /* (declaring type id << 16) | n */
    uint32_t size; /* value size in bytes */
    bool (*get)(GyRuntimeContext *ctx, void *target, void *value);
    bool (*set)(GyRuntimeContext *ctx, void *target, const void *value); /* null: read-only */
    uint8_t settableWhileShared; /* 0: refused while the object has strong references */
} GyPropertyRecord;

/* Every class's vtable begins with these two slots; a class's own slots follow. */
typedef struct GyObjectVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *object);
    GyType *(*getType)(GyRuntimeContext *ctx);
} GyObjectVtable;

typedef struct GyClassLifecycle {
    bool (*init)(GyRuntimeContext *ctx, void *object);
    bool (*copyInit)(GyRuntimeContext *ctx, void *object, const void *source);
    bool (*initWithArgs)(GyRuntimeContext *ctx, void *object, const void *args, uint32_t size);
} GyClassLifecycle;

typedef const void *(*GyQueryInterfaceFn)(GyRuntimeContext *ctx, int32_t interfaceId);
typedef const void *(*GyQueryInterfaceExFn)(GyRuntimeContext *ctx, int32_t interfaceId,
                                            void *object, void **implementer);

typedef struct GyClassInfo {
    uint32_t (*instanceSize)(GyRuntimeContext *ctx);
    const void *vtable; /* begins with GyObjectVtable */
    const GyClassLifecycle *lifecycle;
    union {
        GyQueryInterfaceFn plain;      /* short form */
        GyQueryInterfaceExFn extended; /* when the header has GY_DESCRIPTOR_FLAG_EXTENDED_QUERY */
    } queryInterface;
    bool (*findProperty)(GyRuntimeContext *ctx, void *object, uint32_t propertyId,
                         const GyPropertyRecord **record, void **target);
    int32_t (*instanceTypeId)(GyRuntimeContext *ctx, void *object);
} GyClassInfo;

typedef struct GyTypeAllocator {
    void *(*allocBlock)(GyRuntimeContext *ctx, GyType *owner, uint32_t size);
    void (*freeBlock)(GyRuntimeContext *ctx, GyType *owner, void *object);
    uint64_t *(*liveCounter)(GyRuntimeContext *ctx, GyType *type); /* {u32 limit, u32 count} */
} GyTypeAllocator;

typedef struct GyTypeHooks {
    uint32_t (*dataSize)(GyRuntimeContext *ctx); /* size of the type handle, table word included */
    bool (*init)(GyRuntimeContext *ctx, GyType *type);
    void (*fini)(GyRuntimeContext *ctx, GyType *type);
    const GyPropertyRecord *(*findTypeProperty)(GyRuntimeContext *ctx, GyType *type,
                                                uint32_t propertyId);
    const GyTypeAllocator *allocator;
} GyTypeHooks;

/* ---- TypeRegistry (internal interface 1): 25 operations in this slot order ---- */

typedef bool (*GyTypeVisitFn)(GyRuntimeContext *ctx, GyType *type, void *argument);

typedef struct GyTypeRegistryApi {
    bool (*registerType)(GyRuntimeContext *ctx, const void *descriptor);
    void (*unregisterType)(GyRuntimeContext *ctx, const void *descriptor);
    GyType *(*getType)(GyRuntimeContext *ctx, int32_t id);
    const GyTypeDescriptor *(*descriptorOf)(GyRuntimeContext *ctx, int32_t id);
    const GyClassLifecycle *(*lifecycleOf)(GyRuntimeContext *ctx, int32_t id);
    const void *(*vtableOf)(GyRuntimeContext *ctx, int32_t id);
    const void *(*methodsOf)(GyRuntimeContext *ctx, int32_t id);
    const void *(*queryInterfaceOf)(GyRuntimeContext *ctx, int32_t typeId, int32_t interfaceId);
    const GyTypeDescriptor *(*typeDescriptor)(GyRuntimeContext *ctx, GyType *type);
    const GyClassLifecycle *(*typeLifecycle)(GyRuntimeContext *ctx, GyType *type);
    const void *(*typeVtable)(GyRuntimeContext *ctx, GyType *type);
    const void *(*typeMethods)(GyRuntimeContext *ctx, GyType *type);
    const void *(*queryTypeInterface)(GyRuntimeContext *ctx, GyType *type, int32_t interfaceId,
                                      void *object, void **implementer);
    GyType *(*baseType)(GyRuntimeContext *ctx, GyType *type);
    bool (*isSubtype)(GyRuntimeContext *ctx, GyType *type, GyType *other);
    void *(*allocateInstance)(GyRuntimeContext *ctx, GyType *type);
    void (*freeInstance)(GyRuntimeContext *ctx, void *object);
    void *(*createObject)(GyRuntimeContext *ctx, GyType *type);
    void (*destroyObject)(GyRuntimeContext *ctx, void *object);
    uint32_t (*versionOf)(GyRuntimeContext *ctx, int32_t id);
    const GyTypeDescriptorHeader *(*headerOf)(GyRuntimeContext *ctx, int32_t id);
    const GyTypeDescriptorHeader *(*typeHeader)(GyRuntimeContext *ctx, GyType *type);
    void *(*createObjectWithArgs)(GyRuntimeContext *ctx, GyType *type, const void *args,
                                  uint32_t size);
    bool (*enumerateSubtypes)(GyRuntimeContext *ctx, int32_t baseId, GyTypeVisitFn callback,
                              void *argument);
    bool (*enumerateImplementers)(GyRuntimeContext *ctx, int32_t interfaceId,
                                  GyTypeVisitFn callback, void *argument);
} GyTypeRegistryApi;

/* ---- ThreadService (internal interface 56): 20 operations in this slot order ---- */

typedef void (*GyThreadFn)(GyRuntimeContext *ctx, void *argument);

typedef struct GyThreadServiceApi {
    size_t (*threadRecordSize)(void);
    bool (*createThread)(GyRuntimeContext *ctx, void *record, GyThreadFn function, void *argument);
    bool (*closeThread)(void *record);
    bool (*joinThread)(void *record);
    void (*yieldThread)(void);
    void (*sleepMs)(uint32_t milliseconds);
    size_t (*threadIdSize)(void);
    void (*currentThreadId)(void *id);
    bool (*sameThreadId)(const void *a, const void *b);
    size_t (*lockSize)(void);
    bool (*initLock)(void *lock);
    void (*destroyLock)(void *lock);
    void (*enterLock)(void *lock);
    void (*leaveLock)(void *lock);
    size_t (*queueSize)(uint32_t capacity, uint32_t itemSize);
    bool (*initQueue)(void *queue, uint32_t capacity, uint32_t itemSize);
    void (*destroyQueue)(void *queue);
    void (*queuePush)(void *queue, const void *item);
    uint32_t (*queuePop)(void *queue, void *out, uint32_t maxItems, bool wait);
    uint32_t (*queuePopTimeout)(void *queue, void *out, uint32_t maxItems, uint32_t timeoutMs);
} GyThreadServiceApi;


/* ---- Object services (class methods of Object, type 3) ---- */
typedef struct GyObjectServices {
    bool (*isInstance)(GyRuntimeContext *ctx, void *object, GyType *type);
    bool (*getProperty)(GyRuntimeContext *ctx, void *object, uint32_t propertyId, void *value,
                        uint32_t size);
    bool (*setProperty)(GyRuntimeContext *ctx, void *object, uint32_t propertyId,
                        const void *value, uint32_t size);
    void *(*cloneObject)(GyRuntimeContext *ctx, void *object);
    int32_t (*typeIdOf)(GyRuntimeContext *ctx, void *object);
    bool (*findProperty)(GyRuntimeContext *ctx, void *object, uint32_t propertyId,
                         const GyPropertyRecord **record, void **target);
    const void *(*queryInterface)(GyRuntimeContext *ctx, void *object, int32_t interfaceId);
    const void *(*queryInterfaceEx)(GyRuntimeContext *ctx, void *object, int32_t interfaceId,
                                    void **implementer);
} GyObjectServices;

/* ---- Reference services (class methods of SharedObject, type 4) ---- */

/* Every shared object begins with this header. Low 16 bits of the word count public handles,
 * high 16 bits strong references. */
typedef struct GySharedObject {
    const void *vtable;
    uint32_t referenceWord;
} GySharedObject;

typedef struct GyReferenceServices {
    bool (*addHandleRef)(GyRuntimeContext *ctx, void *object);
    void (*dropHandleRef)(GyRuntimeContext *ctx, void *object);
    bool (*addStrongRef)(GyRuntimeContext *ctx, void *object);
    void (*dropStrongRef)(GyRuntimeContext *ctx, void *object);
    void *(*acquire)(GyRuntimeContext *ctx, void *object);
    void *(*adopt)(GyRuntimeContext *ctx, void *object);
    void (*release)(GyRuntimeContext *ctx, void *object);
    uint32_t (*referenceWordOf)(GyRuntimeContext *ctx, void *object);
} GyReferenceServices;

/* ---- HandleTable (internal interface 5) ---- */
enum {
    GY_HANDLE_Public = 0,
    GY_HANDLE_Strong = 1,
    GY_HANDLE_OwnedObject = 2,
    GY_HANDLE_OwnedContext = 3,
    GY_HANDLE_Borrowed = 4
};

typedef struct GyHandleRecord {
    uint32_t kind;
    void *object; /* for kind 3, a runtime context */
} GyHandleRecord;

typedef void *GyHandleValue; /* the address of a live handle record */

typedef struct GyHandleTableApi {
    GyHandleValue (*makeHandle)(GyRuntimeContext *ctx, void *object, uint32_t kind);
    GyHandleValue (*duplicateHandle)(GyRuntimeContext *ctx, GyHandleValue handle, uint32_t kind);
    bool (*closeHandle)(GyRuntimeContext *ctx, GyHandleValue handle);
    void *(*handleObject)(GyRuntimeContext *ctx, GyHandleValue handle);
    GyHandleValue (*findHandle)(GyRuntimeContext *ctx,
                                bool (*callback)(GyRuntimeContext *ctx, GyHandleRecord *record,
                                                 void *argument),
                                void *argument);
} GyHandleTableApi;

/* ---- ThreadSlotTable (internal interface 32) ---- */
typedef struct GyThreadSlotTableApi {
    uintptr_t *(*threadSlot)(GyRuntimeContext *ctx);
    void (*releaseThreadSlot)(GyRuntimeContext *ctx);
} GyThreadSlotTableApi;

#ifdef __cplusplus
}
#endif

#endif
