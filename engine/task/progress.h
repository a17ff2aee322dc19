// Progress reporting between a long operation and the client's callback, for RunnableApi and
// TaskApi. The state lives on the stack of the dispatching call.
#pragma once

#include "glyphora/gy_tasks.h"

namespace gy {

struct ProgressState {
    GyRuntimeContext* ctx;
    GyProgressCallback callback;
    void* user;
    uint32_t lastDone;
    uint32_t lastTotal;
    bool faulted; // the client threw or faulted: it is not called again in this call
};

// RunnableApi's progress function: records Cancelled when the client answers false.
bool progressAdapter(uint32_t done, uint32_t total, void* state) noexcept;
// TaskApi's: a false answer is passed on with no code; the task records what it will.
bool guardedProgressAdapter(uint32_t done, uint32_t total, void* state) noexcept;

using ProgressOperation = bool (*)(GyRuntimeContext* ctx, void* object, GyProgressFunction progress,
                                   void* state);

// Runs the operation with the client's progress through `adapter`, or with none when the
// client gave no callback: the report (0, 1) first (false: Cancelled, nothing runs), the
// operation, then (total, total) after a success that did not report it. A fault in the
// client at any report fails the call with InvalidCallback.
bool runWithProgress(GyRuntimeContext* ctx, void* object, ProgressOperation operation,
                     GyProgressFunction adapter, GyProgressCallback callback, void* user) noexcept;

} // namespace gy
