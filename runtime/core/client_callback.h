// Calling a client's callback: every adapter between the engine and client code (stream,
// progress, user-object release and printer callbacks) goes through callClient, so that a
// client that throws or faults ends as InvalidCallback in the calling thread's record.
#pragma once

#include "glyphora/gy_errors.h"
#include "platform/callback_guard.h"
#include "runtime/core/context.h"

namespace gy {

// Runs body, which calls the client and stores its answer and nothing else. False with
// InvalidCallback recorded in ctx when the client threw or faulted; what body was to store is
// then undefined. Not noexcept: a thread cancelled inside the client must keep unwinding.
template <typename F> bool callClient(GyRuntimeContext* ctx, F&& body) {
    if (platform::guardedCall(body)) return true;
    setError(ctx, GY_ERROR_InvalidCallback);
    return false;
}

} // namespace gy
