// The guard around every call into a client's code (stream, progress, release and printer
// callbacks): a C++ exception that escapes the client, or a synchronous fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL) raised on this thread while the client runs, ends the call with a failure
// instead of unwinding through the engine or taking the process down.
//
// The signal half installs its handlers lazily, once per process, on the first guarded call.
// A fault on a thread that is not inside a guarded call, and a signal sent by kill or raise,
// goes to the handler that was installed before ours, or to the default action. A faulting
// client is abandoned by siglongjmp, not unwound: whatever it held (its own locks, a
// half-updated heap) stays as it was, which is the price of keeping the process alive.
//
// A stack overflow inside the client is caught only when the thread has an alternate signal
// stack (the handlers run with SA_ONSTACK); without one the process ends as it would unguarded.
#pragma once

#include <type_traits>

namespace gy::platform {

using GuardedBody = void (*)(void* argument);

// Runs body(argument). True when it returned; false when an exception escaped it or it
// faulted. Thread cancellation (abi::__forced_unwind) is not swallowed and continues to
// unwind through the caller. Not noexcept on purpose, for that reason only.
bool runGuarded(GuardedBody body, void* argument);

template <typename F> void guardedThunk(void* body) { (*static_cast<F*>(body))(); }

// Runs a callable under the guard. The callable should do no more than call the client and
// store its answer: after a fault nothing in it is unwound, and its stores may be lost.
template <typename F> bool guardedCall(F&& body) {
    using Body = std::remove_reference_t<F>;
    return runGuarded(&guardedThunk<Body>, const_cast<void*>(static_cast<const void*>(&body)));
}

// Switches the signal half off for the rest of the process, for a host that owns the fault
// signals itself (a Java VM). Exceptions are still caught. Handlers already installed stay
// but pass every signal on.
void disableCallbackGuard() noexcept;

// Whether the signal handlers have been installed (for tests).
bool callbackGuardInstalled() noexcept;

} // namespace gy::platform
