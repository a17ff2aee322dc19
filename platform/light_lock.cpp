#include "platform/light_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gy::platform {

namespace light_lock_detail {
__attribute__((tls_model("initial-exec"))) constinit thread_local unsigned char tKey = 0;
}

// Entered when the first compare-and-swap failed. The state goes to 2 whenever a thread may
// sleep, so the owner's exit wakes one; a woken thread takes the lock with state 2, because
// others may still sleep. No spinning first: with holds as short as the tables', a waiter that
// sleeps at once lets the lock change hands faster than one that spins.
void lightLockWait(LightLock* lock) noexcept {
    while (__atomic_exchange_n(&lock->state, 2u, __ATOMIC_ACQUIRE) != 0)
        syscall(SYS_futex, &lock->state, FUTEX_WAIT_PRIVATE, 2u, nullptr, nullptr, 0);
}

void lightLockWake(LightLock* lock) noexcept {
    syscall(SYS_futex, &lock->state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace gy::platform
