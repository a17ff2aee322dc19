// Scoped hold of a recursive lock, released on every path out of the scope: a thread-service
// lock of a context, or any lock entered and left through a pair of functions (the platform's
// own locks, the loader lock).
#pragma once

#include "glyphora/gy_runtime.h"
#include "runtime/core/context.h"

namespace gy {

class LockGuard {
public:
    using LockFn = void (*)(void* lock);

    LockGuard(GyRuntimeContext* ctx, void* lock) noexcept
        : LockGuard(threads(ctx)->enterLock, threads(ctx)->leaveLock, lock) {}
    LockGuard(LockFn enter, LockFn leave, void* lock) noexcept : leave_(leave), lock_(lock) {
        enter(lock_);
    }
    // Takes the lock only when `lock` is not null (objects whose lock is optional).
    static LockGuard optional(GyRuntimeContext* ctx, void* lock) noexcept { return LockGuard(ctx, lock, 0); }
    LockGuard(LockGuard&& other) noexcept : leave_(other.leave_), lock_(other.lock_) {
        other.lock_ = nullptr;
    }
    ~LockGuard() {
        if (lock_) leave_(lock_);
    }
    // Leaves the lock before the end of the scope.
    void unlock() noexcept {
        if (lock_) leave_(lock_);
        lock_ = nullptr;
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    LockGuard& operator=(LockGuard&&) = delete;

private:
    LockGuard(GyRuntimeContext* ctx, void* lock, int) noexcept
        : leave_(threads(ctx)->leaveLock), lock_(lock) {
        if (lock_) threads(ctx)->enterLock(lock_);
    }
    LockFn leave_;
    void* lock_;
};

} // namespace gy
