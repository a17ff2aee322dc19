// HandleTable (type 5): per-context handles, each naming a {kind, object} record by its slot in
// a directly indexed table, with the slot's generation and the table's tag; any other value is
// refused with InvalidHandle without being dereferenced.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

using HandleVisitFn = bool (*)(GyRuntimeContext* ctx, GyHandleRecord* record, void* argument);

// A new handle of the kind on the object; its reference is taken and its record filled before
// the value can be validated by anyone. Null with InvalidArgument (kind out of range, null
// object), InvalidObjectType (a public handle on an object that is not shared), the make
// action's code (LimitReached) or OutOfMemory; the object is then as it was.
GyHandleValue makeHandle(GyRuntimeContext* ctx, void* object, uint32_t kind) noexcept;
// A new handle of the kind on the object of a live handle, taking only what that kind takes.
// Null with InvalidHandle when the handle is not live, InvalidObjectType when a context handle
// (kind 3) is asked for as an object handle (kinds 0 to 2), else as makeHandle.
GyHandleValue duplicateHandle(GyRuntimeContext* ctx, GyHandleValue handle, uint32_t kind) noexcept;
bool closeHandle(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
// Closes the handle only when it is live, of the kind and (unless object is null) on that
// object, checked and taken out in one hold of the lock, so that a record closed and reused by
// another thread in between is never closed in its place. False with InvalidHandle otherwise.
bool closeHandleOfKind(GyRuntimeContext* ctx, GyHandleValue handle, uint32_t kind,
                       const void* object) noexcept;
void* handleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
GyHandleValue findHandle(GyRuntimeContext* ctx, HandleVisitFn callback, void* argument) noexcept;

// Validates the handle and, when its object is a SharedObject, takes a strong reference in
// the same critical section, so a concurrent close cannot free the object under the caller.
// Null with InvalidHandle when the handle is not live (kind-3 handles hold contexts and are
// refused), or LimitReached when the strong count is full. Release with unpinObject.
void* pinHandleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
void unpinObject(GyRuntimeContext* ctx, void* object) noexcept;
// As pinHandleObject, telling whether a strong reference was taken (the object is shared):
// the caller then drops exactly that reference, without testing the class again.
void* pinHandleObject(GyRuntimeContext* ctx, GyHandleValue handle, bool* referenced) noexcept;

// The type id the object of a live handle reports (typeIdOf), or -1 with InvalidHandle
// recorded as pinHandleObject would. The object is pinned only while a class's own
// instanceTypeId runs.
int32_t handleTypeId(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;

// Kind of a live handle, or -1 (InvalidHandle recorded).
int32_t handleKind(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;

extern const GyHandleTableApi kHandleTableApi;
extern const GyTypeDescriptorLong kHandleTableDescriptor;

} // namespace gy
