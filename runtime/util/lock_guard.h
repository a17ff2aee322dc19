// Scoped hold of a thread-service lock (recursive), released on every path out of the scope.
#pragma once

#include "glyphora/gy_runtime.h"
#include "runtime/core/context.h"

namespace gy {

class LockGuard {
public:
    LockGuard(GyRuntimeContext* ctx, void* lock) noexcept : api_(threads(ctx)), lock_(lock) {
        api_->enterLock(lock_);
    }
    // Takes the lock only when `lock` is not null (objects whose lock is optional).
    static LockGuard optional(GyRuntimeContext* ctx, void* lock) noexcept { return LockGuard(ctx, lock, 0); }
    LockGuard(LockGuard&& other) noexcept : api_(other.api_), lock_(other.lock_) { other.lock_ = nullptr; }
    ~LockGuard() {
        if (lock_) api_->leaveLock(lock_);
    }
    // Leaves the lock before the end of the scope.
    void unlock() noexcept {
        if (lock_) api_->leaveLock(lock_);
        lock_ = nullptr;
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    LockGuard& operator=(LockGuard&&) = delete;

private:
    LockGuard(GyRuntimeContext* ctx, void* lock, int) noexcept : api_(threads(ctx)), lock_(lock) {
        if (lock_) api_->enterLock(lock_);
    }
    const GyThreadServiceApi* api_;
    void* lock_;
};

} // namespace gy
