/*
 * Serves XXH32 hashing through a function table, either in one call over a whole block or in steps
 * over a state the caller owns. The stepwise path must begin with hashStateInit, as update and
 * digest work on whatever the state holds. Pieces fed in order then give the same value as one
 * call over the joined bytes.
 */
#include "runtime/services/hash_service.h"

#define XXH_STATIC_LINKING_ONLY // the state's layout, for the size check below
#include <xxhash.h>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"

namespace gy {

// The caller's storage is used in place, so a size mismatch could let the library write past its
// end.
static_assert(sizeof(XXH32_state_t) == sizeof(GyHashState), "GyHashState is the XXH32 state");
static_assert(alignof(XXH32_state_t) <= alignof(GyHashState));

namespace {

constexpr uint32_t kSeed = 0;
const unsigned char kNoBytes[1] = {0}; // what a null pointer of length 0 hashes as

XXH32_state_t* stateOf(GyHashState* s) noexcept { return reinterpret_cast<XXH32_state_t*>(s); }
const XXH32_state_t* stateOf(const GyHashState* s) noexcept {
    return reinterpret_cast<const XXH32_state_t*>(s);
}

// The bytes to hand to the library, or null (InvalidPointer recorded) for null data that
// claims a length.
const void* bytesOf(GyRuntimeContext* ctx, const void* data, size_t length) noexcept {
    if (data) return data;
    if (length == 0) return kNoBytes;
    setError(ctx, GY_ERROR_InvalidPointer);
    return nullptr;
}

void hashStateInit(GyRuntimeContext* ctx, uint32_t algorithm, GyHashState* state) noexcept {
    // An unknown algorithm returns before the null check: no error is recorded and the state stays
    // untouched.
    if (algorithm != GY_HASH_XXH32) return;
    if (!state) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return;
    }
    XXH32_reset(stateOf(state), kSeed);
}

void hashStateUpdate(GyRuntimeContext* ctx, uint32_t algorithm, GyHashState* state,
                     const void* data, size_t length) noexcept {
    if (algorithm != GY_HASH_XXH32) return;
    if (!state) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return;
    }
    // Null data with length 5 records InvalidPointer and leaves the state as it was; with length 0
    // it adds nothing.
    if (const void* bytes = bytesOf(ctx, data, length)) XXH32_update(stateOf(state), bytes, length);
}

uint32_t hashStateDigest(GyRuntimeContext* ctx, uint32_t algorithm,
                         const GyHashState* state) noexcept {
    if (algorithm != GY_HASH_XXH32) return 0;
    if (!state) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return 0;
    }
    // Digesting only reads the state, so further updates may follow.
    return XXH32_digest(stateOf(state));
}

} // namespace

uint32_t hashBytes(GyRuntimeContext* ctx, uint32_t algorithm, const void* data,
                   size_t length) noexcept {
    if (algorithm != GY_HASH_XXH32) return 0;
    const void* bytes = bytesOf(ctx, data, length);
    // Null data of length 0 still yields the hash of empty input, not this 0.
    return bytes ? XXH32(bytes, length, kSeed) : 0;
}

const GyHashServiceApi kHashService{
    .hashBytes = hashBytes,
    .hashStateInit = hashStateInit,
    .hashStateUpdate = hashStateUpdate,
    .hashStateDigest = hashStateDigest,
};

const GyTypeDescriptorLong kHashServiceDescriptor = internalInterface(
    {.id = GY_TYPE_HashService, .version = GY_HASH_SERVICE_VERSION, .functions = &kHashService});

} // namespace gy
