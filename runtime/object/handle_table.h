// HandleTable (type 5): per-context handles, each the address of a pooled {kind, object}
// record; any other value is refused with InvalidHandle without being dereferenced.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

using HandleVisitFn = bool (*)(GyRuntimeContext* ctx, GyHandleRecord* record, void* argument);

GyHandleValue makeHandle(GyRuntimeContext* ctx, void* object, uint32_t kind) noexcept;
GyHandleValue duplicateHandle(GyRuntimeContext* ctx, GyHandleValue handle, uint32_t kind) noexcept;
bool closeHandle(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
void* handleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
GyHandleValue findHandle(GyRuntimeContext* ctx, HandleVisitFn callback, void* argument) noexcept;

// Validates the handle and, when its object is a SharedObject, takes a strong reference in
// the same critical section, so a concurrent close cannot free the object under the caller.
// Null with InvalidHandle when the handle is not live (kind-3 handles hold contexts and are
// refused), or LimitReached when the strong count is full. Release with unpinObject.
void* pinHandleObject(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
void unpinObject(GyRuntimeContext* ctx, void* object) noexcept;

// Kind of a live handle, or -1 (InvalidHandle recorded).
int32_t handleKind(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;

extern const GyHandleTableApi kHandleTableApi;
extern const GyTypeDescriptorLong kHandleTableDescriptor;

} // namespace gy
