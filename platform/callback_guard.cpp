// Built with -fexceptions, unlike the rest of the library: this is the one place where an
// exception from a client is caught. The guarded bodies themselves live in -fno-exceptions
// units; an exception passes through their frames by the unwind tables alone, which is why a
// body must hold nothing that needs destroying.
#include "platform/callback_guard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cxxabi.h>

namespace gy::platform {

namespace {

// One guarded call in progress on this thread; calls nest when a client calls back into the
// engine, which calls another client.
struct Frame {
    sigjmp_buf resume;
    Frame* outer;
};

// Read by the signal handler: initial-exec, so that the first access from a handler never
// allocates, and trivially initialised, so there is no wrapper call.
__attribute__((tls_model("initial-exec"))) constinit thread_local Frame* tInnermost = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct sigaction gPrevious[kSignalCount];
pthread_once_t gInstallOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> gInstalled{false};
std::atomic<bool> gSignalsOff{false};

int slotOf(int signal) noexcept {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) return i;
    return -1;
}

// Hands the signal to whoever had it before us. A default or ignored disposition is put back
// so that the fault, raised again when the instruction re-executes, ends the process as it
// would have without us; a sent signal is re-sent for the default action.
void passOn(int signal, siginfo_t* info, void* context) noexcept {
    int slot = slotOf(signal);
    if (slot < 0) return;
    const struct sigaction& previous = gPrevious[slot];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
        return;
    }
    bool sent = info && info->si_code <= 0;
    if (previous.sa_handler == SIG_IGN) {
        if (!sent) sigaction(signal, &previous, nullptr);
        return;
    }
    if (previous.sa_handler == SIG_DFL) {
        sigaction(signal, &previous, nullptr);
        if (sent) raise(signal); // pending until this handler returns
        return;
    }
    previous.sa_handler(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
    Frame* frame = tInnermost;
    // si_code > 0: raised by the kernel for this thread's own instruction, not sent.
    if (frame && info && info->si_code > 0 && !gSignalsOff.load(std::memory_order_relaxed))
        siglongjmp(frame->resume, 1); // also restores the mask the handler was entered with
    passOn(signal, info, context);
}

void installHandlers() noexcept {
    if (gSignalsOff.load(std::memory_order_acquire)) return;
    struct sigaction ours{};
    ours.sa_sigaction = onFault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        // The previous disposition is stored before ours can run.
        sigaction(kSignals[i], nullptr, &gPrevious[i]);
        sigaction(kSignals[i], &ours, nullptr);
    }
    gInstalled.store(true, std::memory_order_release);
}

// When the library is unloaded, a handler of ours that is still in place would point into
// unmapped code: give each signal back to its previous owner.
__attribute__((destructor)) void uninstallHandlers() {
    if (!gInstalled.load(std::memory_order_acquire)) return;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current{};
        if (sigaction(kSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
            current.sa_sigaction == onFault)
            sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
}

// The cancellation "exception" is no C++ object: the runtime binds the handler's reference to
// null, which the null check of the undefined-behaviour sanitizer would report.
__attribute__((no_sanitize("null"))) bool callCatching(GuardedBody body, void* argument,
                                                       Frame* outer) {
    try {
        body(argument);
        return true;
    } catch (abi::__forced_unwind&) {
        tInnermost = outer; // the thread is being cancelled: leave no frame of a dead stack
        throw;
    } catch (...) {
        return false;
    }
}

} // namespace

bool runGuarded(GuardedBody body, void* argument) {
    if (gSignalsOff.load(std::memory_order_acquire)) return callCatching(body, argument, tInnermost);
    pthread_once(&gInstallOnce, installHandlers);
    Frame frame;
    frame.outer = tInnermost;
    // With the signal mask: whatever the handler's entry blocked (the signal itself, and all
    // signals under sanitizers that wrap handlers) must be unblocked again for the next fault.
    // It costs one system call per client call, which is called per 4 KB block or per report.
    if (sigsetjmp(frame.resume, 1) != 0) {
        tInnermost = frame.outer;
        return false;
    }
    tInnermost = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    bool returned = callCatching(body, argument, frame.outer);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tInnermost = frame.outer;
    return returned;
}

void disableCallbackGuard() noexcept { gSignalsOff.store(true, std::memory_order_release); }

bool callbackGuardInstalled() noexcept { return gInstalled.load(std::memory_order_acquire); }

} // namespace gy::platform
