// The core type list: the descriptors every runtime context registers at creation.
#pragma once

#include "glyphora/gy_runtime.h"

namespace gy {

// Stores the operation table of each core service in its context slot.
void fillServiceSlots(GyRuntimeContext* ctx) noexcept;

using CoreTypeVisit = bool (*)(GyRuntimeContext* ctx, const GyTypeDescriptor* core) noexcept;
// Visits the core list in order; false at the first visit that answers false.
bool forEachCoreType(GyRuntimeContext* ctx, CoreTypeVisit visit) noexcept;

// The descriptor core of a (possibly long-form) descriptor, and its header or null.
inline const GyTypeDescriptor* descriptorCore(const void* descriptor) noexcept {
    auto* words = static_cast<const uint32_t*>(descriptor);
    if (*words == GY_DESCRIPTOR_HEADER_TAG)
        return &static_cast<const GyTypeDescriptorLong*>(descriptor)->core;
    return static_cast<const GyTypeDescriptor*>(descriptor);
}

} // namespace gy
