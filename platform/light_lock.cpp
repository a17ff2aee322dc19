#include "platform/light_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gy::platform {

namespace light_lock_detail {
__attribute__((tls_model("initial-exec"))) constinit thread_local unsigned char tKey = 0;
}


namespace {

// Spins this many times before sleeping: a table holder leaves within a few hundred cycles.
constexpr int kSpins = 100;

void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

} // namespace

// Entered when the first compare-and-swap failed. The state goes to 2 whenever a thread may
// sleep, so the owner's exit wakes one; a woken thread takes the lock with state 2, because
// others may still sleep.
void lightLockWait(LightLock* lock) noexcept {
    for (int i = 0; i < kSpins; ++i) {
        cpuRelax();
        uint32_t expected = 0;
        if (__atomic_load_n(&lock->state, __ATOMIC_RELAXED) == 0 &&
            __atomic_compare_exchange_n(&lock->state, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return;
    }
    while (__atomic_exchange_n(&lock->state, 2u, __ATOMIC_ACQUIRE) != 0)
        syscall(SYS_futex, &lock->state, FUTEX_WAIT_PRIVATE, 2u, nullptr, nullptr, 0);
}

void lightLockWake(LightLock* lock) noexcept {
    syscall(SYS_futex, &lock->state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace gy::platform
