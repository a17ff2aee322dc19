// Media handlers (MediaHandler, type 203), the resource-file handler (223) and the registry
// (MediaHandlerRegistry, type 202) with its load and store roads.
#pragma once

#include <cstdint>

#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_storage.h"
#include "runtime/collections/hash_map.h"
#include "runtime/collections/pointer_array.h"

struct GyMediaHandlerRegistry {
    GySharedObject base;
    GyFileSystem* fileSystem;  // strong reference
    gy::PointerArray handlers; // registration order, one strong reference per entry
    GyInternTable* names;      // owned: the lower-cased media types and extensions
    gy::HashMap* typeMap;      // 4-byte type id -> first GyHandlerNode
    gy::HashMap* nameMap;      // address of an interned name -> first GyHandlerNode
    gy::PointerArray nodes;    // every chain node, in the order they were made
    uint32_t longestSignature;
};

namespace gy {

// Names of 100 bytes or more cannot be filed or found.
inline constexpr uint32_t kMediaNameLimit = 100;
// The most that sniffing reads; no signature may be longer.
inline constexpr uint32_t kSniffBytes = 12;

inline const GyMediaHandlerVtable* handlerVtable(const GyMediaHandler* handler) noexcept {
    return static_cast<const GyMediaHandlerVtable*>(handler->base.vtable);
}
bool handlerCanLoad(const GyMediaHandler* handler) noexcept;
bool handlerCanStore(const GyMediaHandler* handler) noexcept;
bool isMediaRegistry(GyRuntimeContext* ctx, void* object) noexcept;

GyMediaHandlerRegistry* getMediaRegistry(GyRuntimeContext* ctx) noexcept;
bool registerMediaHandler(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry,
                          GyMediaHandler* handler) noexcept;
const GyHandlerNode* findHandlersForType(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry,
                                         int32_t type) noexcept;
const GyHandlerNode* findHandlerForMediaType(GyRuntimeContext* ctx,
                                             GyMediaHandlerRegistry* registry,
                                             const char* mediaType) noexcept;
const GyHandlerNode* findHandlerForFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry,
                                        const GyFilePath* path) noexcept;

// load_store_roads.cpp
void* loadObjectFromFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry, GyFilePath* path,
                         const char* mediaType, bool* isShared, GyTextPrinter* printer) noexcept;
bool storeObjectToFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry, void* object,
                       GyFilePath* path, const char* mediaType, GyTextPrinter* printer) noexcept;

extern const GyMediaHandlerApi kMediaHandlerApi;
extern const GyMediaHandlerRegistryApi kMediaHandlerRegistryApi;
extern const GyTypeDescriptorLong kMediaHandlerRegistryApiDescriptor;
extern const GyTypeDescriptorLong kMediaHandlerApiDescriptor;
extern const GyTypeDescriptorLong kMediaHandlerDescriptor;
extern const GyTypeDescriptorLong kResourceMediaHandlerDescriptor;
extern const GyTypeDescriptorLong kMediaHandlerRegistryDescriptor;

} // namespace gy
