// SharedObject (type 4): the reference word (public handles low, strong references high)
// and the per-context limit of objects holding public handles.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

inline constexpr uint32_t kDefaultLiveObjectLimit = 128;

bool addHandleRef(GyRuntimeContext* ctx, void* object) noexcept;
// The same, for a caller that already has the object's class (or null to have it looked up).
bool addHandleRef(GyRuntimeContext* ctx, void* object, GyType* type) noexcept;
void dropHandleRef(GyRuntimeContext* ctx, void* object) noexcept;
bool addStrongRef(GyRuntimeContext* ctx, void* object) noexcept;
void dropStrongRef(GyRuntimeContext* ctx, void* object) noexcept;
// Take back a reference that the caller has just added and that nobody else can have used
// (a handle that was never handed out): like the drops, but the object is never destroyed,
// so it is left as it was before the reference was added.
void withdrawHandleRef(GyRuntimeContext* ctx, void* object) noexcept;
void withdrawStrongRef(GyRuntimeContext* ctx, void* object) noexcept;
void* acquire(GyRuntimeContext* ctx, void* object) noexcept;
// Takes over a new object: adds a strong reference, or destroys it and answers null.
void* adopt(GyRuntimeContext* ctx, void* object) noexcept;
void release(GyRuntimeContext* ctx, void* object) noexcept;
uint32_t referenceWordOf(GyRuntimeContext* ctx, void* object) noexcept;

bool countLiveObject(GyRuntimeContext* ctx, GyType* type) noexcept;
void uncountLiveObject(GyRuntimeContext* ctx, GyType* type) noexcept;

// SharedObject's lifecycle and destroy, for subclasses to chain to.
bool sharedObjectInit(GyRuntimeContext* ctx, void* object) noexcept;
void sharedObjectDestroy(GyRuntimeContext* ctx, void* object) noexcept;
// Copy initialiser for subclasses: a copy starts unreferenced.
bool sharedObjectCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept;
// Whether the object is a SharedObject.
bool isSharedObject(GyRuntimeContext* ctx, void* object) noexcept;

// The context's {limit, count} (type 4's static data).
uint32_t liveObjectLimit(GyRuntimeContext* ctx) noexcept;
uint32_t liveObjectCount(GyRuntimeContext* ctx) noexcept;
// Type property 0: null restores the default; the value is rounded up to a multiple of 16
// (clamped so that it never wraps to 0, which means no limit).
bool setLiveObjectLimit(GyRuntimeContext* ctx, const uint32_t* value) noexcept;

extern const GyReferenceServices kReferenceServices;
extern const GyTypeDescriptorLong kSharedObjectDescriptor;

} // namespace gy
