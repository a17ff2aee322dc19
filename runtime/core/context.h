// The runtime context: allocator with counters, the per-thread error code, the service slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_clock_service.h"
#include "glyphora/gy_math.h"
#include "glyphora/gy_runtime.h"
#include "glyphora/gy_text_service.h"

namespace gy {

inline const GyContextServices* contextServices(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyContextServices*>(ctx->services[GY_SLOT_ContextServices]);
}
inline const GyTypeRegistryApi* registry(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyTypeRegistryApi*>(ctx->services[GY_SLOT_TypeRegistry]);
}
inline const GyObjectServices* objectServices(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyObjectServices*>(ctx->services[GY_SLOT_Object]);
}
inline const GyHandleTableApi* handleTable(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyHandleTableApi*>(ctx->services[GY_SLOT_HandleTable]);
}
inline const GyReferenceServices* referenceServices(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyReferenceServices*>(ctx->services[GY_SLOT_SharedObject]);
}
inline const GyThreadServiceApi* threads(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyThreadServiceApi*>(ctx->services[GY_SLOT_ThreadService]);
}
inline const GyClockServiceApi* clocks(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyClockServiceApi*>(ctx->services[GY_SLOT_ClockService]);
}
inline const GyMathServiceApi* mathService(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyMathServiceApi*>(ctx->services[GY_SLOT_MathService]);
}
inline const GyTextServiceApi* texts(GyRuntimeContext* ctx) noexcept {
    return static_cast<const GyTextServiceApi*>(ctx->services[GY_SLOT_TextService]);
}
inline const void* serviceTable(GyRuntimeContext* ctx, int slot) noexcept { return ctx->services[slot]; }

// ---- The context's own fields, reserved in the public layout ----
// Flag bit of the process-wide root context: handle teardown frees records without running
// their close actions.
inline constexpr uint32_t kContextFlagRoot = 4u;

// Root of the type table (the registry's), or null.
inline void*& typeTableOf(GyRuntimeContext* ctx) noexcept { return ctx->reserved0; }
inline uint32_t& contextFlags(GyRuntimeContext* ctx) noexcept { return ctx->reserved1; }
// 1 once the error record may be used; read with acquire, written with release.
inline uint32_t& contextReady(GyRuntimeContext* ctx) noexcept { return ctx->reserved2; }
// Serialises lazy type initialisation.
inline GyLock* contextLock(GyRuntimeContext* ctx) noexcept { return &ctx->reserved3; }
// Run by the thread service's threads after their function returns, when set (Java bridge).
using ThreadExitHook = void (*)();
inline ThreadExitHook& threadExitHook(GyRuntimeContext* ctx) noexcept { return ctx->reserved4; }

// ---- ContextServices operations (also reachable through the table) ----
// Allocation failure (including a count * size that does not fit) records OutOfMemory and
// answers null; a failed reallocation leaves the old block valid and counted.
void* contextAlloc(GyRuntimeContext* ctx, size_t count, size_t elementSize) noexcept;
void contextFree(GyRuntimeContext* ctx, void* block) noexcept;
void* contextRealloc(GyRuntimeContext* ctx, void* block, size_t count, size_t elementSize) noexcept;
void* contextAllocZeroed(GyRuntimeContext* ctx, size_t count, size_t elementSize) noexcept;
void swapBytes(GyRuntimeContext* ctx, void* a, void* b, size_t count, size_t elementSize) noexcept;
bool isReadable(GyRuntimeContext* ctx, const void* pointer, size_t size) noexcept;
bool isWritable(GyRuntimeContext* ctx, void* pointer, size_t size) noexcept;
double nowSeconds(GyRuntimeContext* ctx) noexcept;
void clearError(GyRuntimeContext* ctx) noexcept;
void setError(GyRuntimeContext* ctx, uint32_t code) noexcept;
uint32_t getError(GyRuntimeContext* ctx) noexcept;
uint64_t unixTime(GyRuntimeContext* ctx) noexcept;
GyRuntimeContext* createChildContext(GyRuntimeContext* ctx) noexcept;
void destroyChildContext(GyRuntimeContext* ctx, GyRuntimeContext* child) noexcept;

// Typed helpers over contextAlloc.
template <typename T> inline T* allocArray(GyRuntimeContext* ctx, size_t count) noexcept {
    return static_cast<T*>(contextAlloc(ctx, count, sizeof(T)));
}
template <typename T> inline T* allocZeroedArray(GyRuntimeContext* ctx, size_t count) noexcept {
    return static_cast<T*>(contextAllocZeroed(ctx, count, sizeof(T)));
}

// ---- Context life ----
// The C runtime's memory functions, with malloc_usable_size as msize.
const GyMemoryFunctions* defaultMemoryFunctions() noexcept;
// An uninitialised context block, or null.
GyRuntimeContext* allocateContext(const GyMemoryFunctions* memory, GyRuntimeContext* parent) noexcept;
// A ready top-level context, or null (nothing left behind).
GyRuntimeContext* createTopLevelContext(const GyMemoryFunctions* memory) noexcept;
// Registers and initialises the core types; on failure everything registered is unregistered.
bool initContextServices(GyRuntimeContext* ctx) noexcept;
void destroyTopLevelContext(GyRuntimeContext* ctx) noexcept;
void finishContext(GyRuntimeContext* ctx) noexcept;
void freeContext(GyRuntimeContext* ctx, GyRuntimeContext* parent) noexcept;

// The context's memory counters, read atomically.
struct MemoryCounters {
    uint32_t bytesInUse, peakBytes, liveBlocks, allocations;
};
MemoryCounters memoryCounters(const GyRuntimeContext* ctx) noexcept;

// Unique for the process among all contexts ever created (a new context at the address of a
// destroyed one has another serial).
// The serial is the first word of the block's private tail.
inline uint64_t contextSerial(const GyRuntimeContext* ctx) noexcept {
    return *reinterpret_cast<const uint64_t*>(ctx + 1);
}
// The handle table's type-static data, the word after the serial: set by the table's type
// initialiser and cleared by its finaliser, so that handle calls skip the type lookup.
inline void** handleTableSlot(GyRuntimeContext* ctx) noexcept {
    return reinterpret_cast<void**>(reinterpret_cast<uint64_t*>(ctx + 1) + 1);
}

extern const GyContextServices kContextServices;
extern const GyTypeDescriptorLong kContextServicesDescriptor;
extern const GyTypeDescriptorLong kMarkerInterfaceDescriptor;

} // namespace gy
