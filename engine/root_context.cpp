#include "engine/root_context.h"

#include <atomic>

#include "engine/component_loader.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

alignas(platform::kLockAlign) unsigned char gLoaderLock[platform::kLockSize];
std::atomic<bool> gLoaderLockReady{false};
std::atomic<GyRuntimeContext*> gRoot{nullptr};

// Process attach: the loader lock must exist before any thread can race for the root.
__attribute__((constructor)) void attachLibrary() {
    if (platform::lockInit(gLoaderLock)) gLoaderLockReady.store(true, std::memory_order_release);
}

// Process detach: the root goes without running handle close actions (the flag), so engines
// still open are not torn down here.
__attribute__((destructor)) void detachLibrary() {
    if (!gLoaderLockReady.load(std::memory_order_acquire)) return;
    GyRuntimeContext* root;
    {
        LockGuard lock = holdLoaderLock();
        root = gRoot.exchange(nullptr, std::memory_order_acq_rel);
    }
    destroyTopLevelContext(root);
    // The engines left open still point into component code, but the root's teardown does not
    // destroy them, so the libraries can go now.
    releaseComponents();
    gLoaderLockReady.store(false, std::memory_order_release);
    platform::lockDestroy(gLoaderLock);
}

} // namespace

namespace {
void enterLoaderLock(void* lock) noexcept {
    if (gLoaderLockReady.load(std::memory_order_acquire)) platform::lockEnter(lock);
}
void leaveLoaderLock(void* lock) noexcept {
    if (gLoaderLockReady.load(std::memory_order_acquire)) platform::lockLeave(lock);
}
} // namespace

LockGuard holdLoaderLock() noexcept {
    return LockGuard(enterLoaderLock, leaveLoaderLock, gLoaderLock);
}

GyRuntimeContext* existingRootContext() noexcept { return gRoot.load(std::memory_order_acquire); }

GyRuntimeContext* ensureRootContext() noexcept {
    GyRuntimeContext* root = gRoot.load(std::memory_order_acquire);
    if (root) return root;
    if (!gLoaderLockReady.load(std::memory_order_acquire)) return nullptr;
    LockGuard lock = holdLoaderLock();
    root = gRoot.load(std::memory_order_acquire);
    if (!root) {
        root = createTopLevelContext(nullptr);
        if (root) {
            contextFlags(root) |= kContextFlagRoot;
            if (registerType(root, &kEngineTypeDescriptor)) {
                gRoot.store(root, std::memory_order_release);
            } else {
                destroyTopLevelContext(root);
                root = nullptr;
            }
        }
    }
    return root;
}

} // namespace gy
