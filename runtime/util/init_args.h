// Argument blocks of initialisers with arguments: each class accepts exactly one record type,
// and a block of any other size is refused.
#pragma once

#include <cstdint>

#include "runtime/core/context.h"

namespace gy {

// The block as a T when it is exactly one; else null with InvalidInitArguments recorded.
template <typename T>
inline const T* initArgs(GyRuntimeContext* ctx, const void* args, uint32_t size) noexcept {
    if (!args || size != sizeof(T)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return nullptr;
    }
    return static_cast<const T*>(args);
}

} // namespace gy
