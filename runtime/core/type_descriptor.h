// Builders of type descriptors: each puts the tables it is given in the words their category
// assigns them (the table at GyTypeDescriptor in gy_runtime.h). Every descriptor built here is
// in the long form (header, version, dependencies).
#pragma once

#include <cstdint>

#include "glyphora/gy_runtime.h"
#include "runtime/core/type_registry.h"

namespace gy {

// The header of a long-form descriptor, or null for a short-form one (whose first word is its
// category, never the header tag).
inline const GyTypeDescriptorHeader* descriptorHeader(const void* descriptor) noexcept {
    if (*static_cast<const uint32_t*>(descriptor) != GY_DESCRIPTOR_HEADER_TAG) return nullptr;
    return &static_cast<const GyTypeDescriptorLong*>(descriptor)->header;
}
// The descriptor core of a descriptor in either form.
inline const GyTypeDescriptor* descriptorCore(const void* descriptor) noexcept {
    if (!descriptorHeader(descriptor)) return static_cast<const GyTypeDescriptor*>(descriptor);
    return &static_cast<const GyTypeDescriptorLong*>(descriptor)->core;
}

// The instance-size entry of a class whose instances are exactly a T.
template <typename T> uint32_t instanceSize(GyRuntimeContext*) noexcept {
    static_assert(sizeof(T) <= UINT32_MAX);
    return static_cast<uint32_t>(sizeof(T));
}

// The dataSize entry of type hooks whose type handle is exactly a T (table word included).
template <typename T>
inline constexpr uint32_t (*typeDataSize)(GyRuntimeContext*) noexcept = instanceSize<T>;

// The type handle of type `Id` in this context (initialised on first use), or null with the
// registry's code recorded.
template <int32_t Id> GyType* typeOf(GyRuntimeContext* ctx) noexcept { return getType(ctx, Id); }

struct ClassSpec {
    int32_t id;
    int32_t base = -1;
    uint32_t version = GY_VERSION(1, 0, 0);
    const GyClassInfo* info = nullptr;
    const void* methods = nullptr;
    const GyTypeHooks* hooks = nullptr;
    const GyTypeDependency* dependencies = nullptr;
    int32_t alias = -1;
    uint32_t flags = 0; // header flags (GY_DESCRIPTOR_FLAG_*)
};

struct InterfaceSpec {
    int32_t id;
    int32_t base = -1;
    uint32_t version = GY_VERSION(1, 0, 0);
    const void* functions = nullptr;
    const GyTypeHooks* hooks = nullptr; // internal interfaces only
    const GyTypeDependency* dependencies = nullptr;
};

namespace detail {
constexpr GyTypeDescriptorLong classDescriptor(uint32_t category, const ClassSpec& s) noexcept {
    return GyTypeDescriptorLong{
        .header = {.tag = GY_DESCRIPTOR_HEADER_TAG, .flags = s.flags},
        .core = {.category = category, .typeId = s.id, .baseTypeId = s.base, .aliasId = s.alias,
                 .a = s.info, .b = s.methods, .c = s.hooks, .version = s.version,
                 .dependencies = s.dependencies}};
}
} // namespace detail

constexpr GyTypeDescriptorLong concreteClass(const ClassSpec& s) noexcept {
    return detail::classDescriptor(GY_CATEGORY_ConcreteClass, s);
}
constexpr GyTypeDescriptorLong abstractClass(const ClassSpec& s) noexcept {
    return detail::classDescriptor(GY_CATEGORY_AbstractClass, s);
}
constexpr GyTypeDescriptorLong publicInterface(const InterfaceSpec& s) noexcept {
    return GyTypeDescriptorLong{
        .header = {.tag = GY_DESCRIPTOR_HEADER_TAG, .flags = 0},
        .core = {.category = GY_CATEGORY_PublicInterface, .typeId = s.id, .baseTypeId = s.base,
                 .aliasId = -1, .a = s.functions, .b = nullptr, .c = nullptr,
                 .version = s.version, .dependencies = s.dependencies}};
}
constexpr GyTypeDescriptorLong internalInterface(const InterfaceSpec& s) noexcept {
    return GyTypeDescriptorLong{
        .header = {.tag = GY_DESCRIPTOR_HEADER_TAG, .flags = 0},
        .core = {.category = GY_CATEGORY_InternalInterface, .typeId = s.id,
                 .baseTypeId = s.base, .aliasId = -1, .a = s.functions, .b = s.hooks,
                 .c = nullptr, .version = s.version, .dependencies = s.dependencies}};
}

} // namespace gy
