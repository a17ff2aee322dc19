// The core type list: the descriptors every runtime context registers at creation.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

// Stores the operation table of each core service in its context slot.
void fillServiceSlots(GyRuntimeContext* ctx) noexcept;

using CoreTypeVisit = bool (*)(GyRuntimeContext* ctx, const GyTypeDescriptor* core) noexcept;
// Visits the core list in order; false at the first visit that answers false.
bool forEachCoreType(GyRuntimeContext* ctx, CoreTypeVisit visit) noexcept;

using RegisterTypeFn = bool (*)(GyRuntimeContext* ctx, const void* descriptor, void* argument);
// Calls callback for each descriptor of the core type list in order, stopping at the first false.
bool registerCoreTypes(GyRuntimeContext* ctx, RegisterTypeFn callback, void* argument) noexcept;

} // namespace gy
