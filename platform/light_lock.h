// A recursive lock of one word of state, for tables that are held briefly and that no condition
// waits on. Entering and leaving it uncontended costs one compare-and-swap and one exchange; a
// waiter sleeps on the word (futex) until the leaving owner wakes it.
//
// The owner field lets the holding thread enter again; only the owner ever writes its own key
// there and it clears the field before the lock is released, so a thread reading its own key
// knows it holds the lock. The depth is touched only by the holder. Ordering comes from the
// acquire on entry and the release on exit, which thread sanitizers follow as they are.
#pragma once

#include <cstdint>

namespace gy::platform {

struct LightLock {
    uint32_t state; // 0 free, 1 held, 2 held with sleepers
    uint32_t depth; // entries of the owner
    uintptr_t owner; // the owner's key while held, else 0
};

[[gnu::noinline]] void lightLockWait(LightLock* lock) noexcept;
[[gnu::noinline]] void lightLockWake(LightLock* lock) noexcept;

namespace light_lock_detail {
// Initial-exec: the library sits in the static TLS block, so this is a single register-relative
// address, not a call.
__attribute__((tls_model("initial-exec"))) extern thread_local unsigned char tKey;
}

inline uintptr_t lightLockKey() noexcept {
    return reinterpret_cast<uintptr_t>(&light_lock_detail::tKey);
}

inline void lightLockInit(LightLock* lock) noexcept { *lock = LightLock{0, 0, 0}; }

inline void lightLockEnter(LightLock* lock) noexcept {
    uintptr_t self = lightLockKey();
    if (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) == self) {
        ++lock->depth;
        return;
    }
    uint32_t expected = 0;
    if (!__atomic_compare_exchange_n(&lock->state, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED))
        lightLockWait(lock);
    __atomic_store_n(&lock->owner, self, __ATOMIC_RELAXED);
    lock->depth = 1;
}

// Only the holder may leave; each enter is matched by one leave.
inline void lightLockLeave(LightLock* lock) noexcept {
    if (--lock->depth != 0) return;
    __atomic_store_n(&lock->owner, uintptr_t{0}, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&lock->state, 0u, __ATOMIC_RELEASE) == 2u) lightLockWake(lock);
}

// True when the calling thread holds the lock.
inline bool lightLockHeld(const LightLock* lock) noexcept {
    return __atomic_load_n(&lock->owner, __ATOMIC_RELAXED) == lightLockKey();
}

// Holds a LightLock for a scope.
class LightLockGuard {
public:
    explicit LightLockGuard(LightLock* lock) noexcept : lock_(lock) { lightLockEnter(lock_); }
    ~LightLockGuard() { lightLockLeave(lock_); }
    LightLockGuard(const LightLockGuard&) = delete;
    LightLockGuard& operator=(const LightLockGuard&) = delete;

private:
    LightLock* lock_;
};

} // namespace gy::platform
