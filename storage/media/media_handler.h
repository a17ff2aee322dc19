// Media handlers (MediaHandler, type 203), the resource-file handler (223) and the registry
// (MediaHandlerRegistry, type 202) with its load and store roads.
#pragma once

#include <cstdint>

#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_storage.h"
#include "runtime/collections/hash_map.h"
#include "runtime/collections/pointer_array.h"
#include "runtime/core/context.h"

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
// The chain of the path's extension in *chain (null when none); false, with the code, when the
// extension could not be taken (out of memory), so that a failure is never read as "none".
bool findChainForFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry,
                      const GyFilePath* path, const GyHandlerNode** chain) noexcept;

// Runs one step with the error record cleared, so that a step that answers "none" or false can
// be told from one that ran out of memory; the caller's earlier code comes back when the step
// sets none.
class StepCode {
public:
    explicit StepCode(GyRuntimeContext* ctx) noexcept : ctx_(ctx), before_(getError(ctx)) {
        if (before_) clearError(ctx);
    }
    ~StepCode() {
        if (before_ && !getError(ctx_)) setError(ctx_, before_);
    }
    StepCode(const StepCode&) = delete;
    StepCode& operator=(const StepCode&) = delete;
    bool outOfMemory() const noexcept { return getError(ctx_) == GY_ERROR_OutOfMemory; }

private:
    GyRuntimeContext* ctx_;
    uint32_t before_;
};

// load_store_roads.cpp
void* loadObjectFromFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry, GyFilePath* path,
                         const char* mediaType, bool* isShared, GyTextPrinter* printer) noexcept;
bool storeObjectToFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* registry, void* object,
                       GyFilePath* path, const char* mediaType, GyTextPrinter* printer) noexcept;

// The plain initialiser every handler class shares.
extern const GyClassLifecycle kMediaHandlerLifecycle;
extern const GyMediaHandlerApi kMediaHandlerApi;
extern const GyMediaHandlerRegistryApi kMediaHandlerRegistryApi;
extern const GyTypeDescriptorLong kMediaHandlerRegistryApiDescriptor;
extern const GyTypeDescriptorLong kMediaHandlerApiDescriptor;
extern const GyTypeDescriptorLong kMediaHandlerDescriptor;
extern const GyTypeDescriptorLong kResourceMediaHandlerDescriptor;
extern const GyTypeDescriptorLong kMediaHandlerRegistryDescriptor;

} // namespace gy
