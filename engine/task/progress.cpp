#include "engine/task/progress.h"

#include "runtime/core/client_callback.h"
#include "runtime/core/context.h"

namespace gy {

namespace {

// Records the report and asks the client; false when it says stop or has faulted (now or
// earlier in the call).
bool askClient(ProgressState* s, uint32_t done, uint32_t total) noexcept {
    s->lastDone = done;
    s->lastTotal = total;
    if (s->faulted) return false;
    bool answer = false;
    if (!callClient(s->ctx, [&] { answer = s->callback(done, total, s->user); })) {
        s->faulted = true; // InvalidCallback is recorded
        return false;
    }
    return answer;
}

} // namespace

bool progressAdapter(uint32_t done, uint32_t total, void* state) noexcept {
    auto* s = static_cast<ProgressState*>(state);
    if (askClient(s, done, total)) return true;
    if (!s->faulted) setError(s->ctx, GY_ERROR_Cancelled);
    return false;
}

bool guardedProgressAdapter(uint32_t done, uint32_t total, void* state) noexcept {
    return askClient(static_cast<ProgressState*>(state), done, total);
}

bool runWithProgress(GyRuntimeContext* ctx, void* object, ProgressOperation operation,
                     GyProgressFunction adapter, GyProgressCallback callback, void* user) noexcept {
    if (!callback) return operation(ctx, object, nullptr, nullptr);
    ProgressState s{.ctx = ctx,
                    .callback = callback,
                    .user = user,
                    .lastDone = 0,
                    .lastTotal = 1,
                    .faulted = false};
    if (!adapter(0, 1, &s)) {
        // A client that faulted keeps InvalidCallback: the cause, not a refusal.
        if (!s.faulted) setError(ctx, GY_ERROR_Cancelled);
        return false;
    }
    bool ok = operation(ctx, object, adapter, &s);
    if (ok && !s.faulted && s.lastDone < s.lastTotal) {
        // The last report's answer is ignored, and so is the code a refusal would record.
        uint32_t code = getError(ctx);
        adapter(s.lastTotal, s.lastTotal, &s);
        if (!s.faulted) setError(ctx, code);
    }
    if (s.faulted) {
        // Whatever the operation recorded after the fault, the fault is why the call failed.
        setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    return ok;
}

} // namespace gy
