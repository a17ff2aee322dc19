#include "runtime/services/thread_service.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/util/atomic.h"
#include "runtime/util/checked.h"
#include "runtime/util/lock_guard.h"

namespace gy {

static_assert(sizeof(GyLock) == platform::kLockSize && alignof(GyLock) >= platform::kLockAlign);
static_assert(sizeof(QueueHeader::dataReady) == platform::kConditionSize &&
              alignof(QueueHeader) >= platform::kConditionAlign);
static_assert(sizeof(QueueHeader) % alignof(QueueHeader) == 0, "item slots follow aligned");

namespace {

// Bound of one wait step: a waiter re-checks its queue at least this often.
constexpr uint32_t kWaitStepMs = 1000;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// What the started thread needs, in a block of its own: the caller may close the thread and
// free its record while the thread is still starting.
struct StartBlock {
    GyRuntimeContext* context;
    GyThreadFn function;
    void* argument;
};

void* threadTrampoline(void* start) noexcept {
    StartBlock block = *static_cast<StartBlock*>(start);
    contextFree(block.context, start);
    block.function(block.context, block.argument);
    if (void (*hook)() = atomicLoad(&threadExitHook(block.context))) hook();
    // Gives back the thread's slot in the context's per-thread table.
    clearError(block.context);
    return nullptr;
}

// ---- threads ----

size_t threadRecordSize() noexcept { return sizeof(ThreadRecord); }

// False when the thread could not be started (the record then holds no handle); a start
// block that cannot be allocated leaves OutOfMemory in the caller's error record.
bool createThread(GyRuntimeContext* ctx, void* record, GyThreadFn function, void* argument) noexcept {
    if (!ctx || !record) return false;
    auto* r = static_cast<ThreadRecord*>(record);
    *r = ThreadRecord{ctx, 0, function, argument, 0};
    if (!function) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    auto* start = static_cast<StartBlock*>(contextAlloc(ctx, 1, sizeof(StartBlock)));
    if (!start) return false;
    *start = StartBlock{ctx, function, argument};
    uint64_t handle = 0;
    if (!platform::threadStart(threadTrampoline, start, &handle)) {
        contextFree(ctx, start);
        return false;
    }
    r->handle = handle;
    return true;
}

// A thread that was joined is already gone; closing only forgets its handle.
bool closeThread(void* record) noexcept {
    auto* r = static_cast<ThreadRecord*>(record);
    if (!r || r->handle == 0) return false;
    if (!r->joined && !platform::threadDetach(r->handle)) return false;
    r->handle = 0;
    r->joined = 0;
    return true;
}

// Joining an already joined thread succeeds at once; a closed record cannot be joined.
bool joinThread(void* record) noexcept {
    auto* r = static_cast<ThreadRecord*>(record);
    if (!r || r->handle == 0) return false;
    if (r->joined) return true;
    if (!platform::threadJoin(r->handle)) return false;
    r->joined = 1;
    return true;
}

void yieldThread() noexcept { platform::sleepMs(0); }

void sleepMs(uint32_t milliseconds) noexcept { platform::sleepMs(milliseconds); }

size_t threadIdSize() noexcept { return sizeof(uint32_t); }

void currentThreadId(void* id) noexcept {
    if (!id) return;
    uint32_t value = platform::currentThreadId();
    std::memcpy(id, &value, sizeof value);
}

bool sameThreadId(const void* a, const void* b) noexcept {
    if (!a || !b) return false;
    return std::memcmp(a, b, sizeof(uint32_t)) == 0;
}

// ---- locks ----

size_t lockSize() noexcept { return sizeof(GyLock); }

bool initLock(void* lock) noexcept { return lock && platform::lockInit(lock); }

void destroyLock(void* lock) noexcept {
    if (lock) platform::lockDestroy(lock);
}

void enterLock(void* lock) noexcept {
    if (lock) platform::lockEnter(lock);
}

void leaveLock(void* lock) noexcept {
    if (lock) platform::lockLeave(lock);
}

// ---- bounded queues ----
// Waiters sleep on a condition under the queue's lock (entered exactly once, as the
// condition requires) and re-check the queue after every wake-up, so a signal cannot be lost
// between the check and the wait.

unsigned char* slotAt(QueueHeader* q, uint32_t index) noexcept {
    return reinterpret_cast<unsigned char*>(q + 1) + static_cast<size_t>(index) * q->itemSize;
}

// Indexes run modulo capacity + 1, computed wide so that the largest capacity cannot wrap.
uint32_t nextIndex(const QueueHeader* q, uint32_t index) noexcept {
    return static_cast<uint32_t>((static_cast<uint64_t>(index) + 1) %
                                 (static_cast<uint64_t>(q->capacity) + 1));
}
bool isEmpty(const QueueHeader* q) noexcept { return q->writeIndex == q->readIndex; }
bool isFull(const QueueHeader* q) noexcept { return nextIndex(q, q->writeIndex) == q->readIndex; }
LockGuard queueLock(QueueHeader* q) noexcept {
    return LockGuard(platform::lockEnter, platform::lockLeave, &q->lock);
}

size_t queueSize(uint32_t capacity, uint32_t itemSize) noexcept {
    size_t slots, total;
    if (!checkedMul(static_cast<size_t>(capacity) + 1, itemSize, &slots) ||
        !checkedAdd(slots, sizeof(QueueHeader), &total))
        return 0;
    return total;
}

// A queue that can hold nothing, or items of no size, is refused.
bool initQueue(void* queue, uint32_t capacity, uint32_t itemSize) noexcept {
    if (!queue || capacity == 0 || itemSize == 0) return false;
    auto* q = static_cast<QueueHeader*>(queue);
    if (!platform::lockInit(&q->lock)) return false;
    if (!platform::conditionInit(q->dataReady)) {
        platform::lockDestroy(&q->lock);
        return false;
    }
    if (!platform::conditionInit(q->spaceFree)) {
        platform::conditionDestroy(q->dataReady);
        platform::lockDestroy(&q->lock);
        return false;
    }
    q->capacity = capacity;
    q->itemSize = itemSize;
    q->writeIndex = 0;
    q->readIndex = 0;
    return true;
}

void destroyQueue(void* queue) noexcept {
    if (!queue) return;
    auto* q = static_cast<QueueHeader*>(queue);
    platform::conditionDestroy(q->spaceFree);
    platform::conditionDestroy(q->dataReady);
    platform::lockDestroy(&q->lock);
}

void queuePush(void* queue, const void* item) noexcept {
    if (!queue || !item) return;
    auto* q = static_cast<QueueHeader*>(queue);
    LockGuard lock = queueLock(q);
    while (isFull(q)) platform::conditionWait(q->spaceFree, &q->lock, kWaitStepMs);
    std::memcpy(slotAt(q, q->writeIndex), item, q->itemSize);
    q->writeIndex = nextIndex(q, q->writeIndex);
    platform::conditionSignal(q->dataReady);
    // A wake-up meant for another pusher may have been taken by this one: pass it on.
    if (!isFull(q)) platform::conditionSignal(q->spaceFree);
}

// Moves up to maxItems into out; called with the lock held. Wakes the pushers that the freed
// slots let through, and another popper when items remain.
uint32_t takeItems(QueueHeader* q, unsigned char* out, uint32_t maxItems) noexcept {
    uint32_t taken = 0;
    while (taken < maxItems && !isEmpty(q)) {
        std::memcpy(out + static_cast<size_t>(taken) * q->itemSize, slotAt(q, q->readIndex),
                    q->itemSize);
        q->readIndex = nextIndex(q, q->readIndex);
        ++taken;
    }
    if (taken == 1)
        platform::conditionSignal(q->spaceFree);
    else if (taken > 1)
        platform::conditionBroadcast(q->spaceFree);
    if (taken > 0 && !isEmpty(q)) platform::conditionSignal(q->dataReady);
    return taken;
}

// Asking for no items, or giving nowhere to put them, answers 0 at once (never waits).
uint32_t queuePop(void* queue, void* out, uint32_t maxItems, bool wait) noexcept {
    if (!queue || !out || maxItems == 0) return 0;
    auto* q = static_cast<QueueHeader*>(queue);
    auto* dst = static_cast<unsigned char*>(out);
    LockGuard lock = queueLock(q);
    uint32_t taken;
    while ((taken = takeItems(q, dst, maxItems)) == 0 && wait)
        platform::conditionWait(q->dataReady, &q->lock, kWaitStepMs);
    return taken;
}

// A finite timeout is a deadline: spurious wake-ups do not extend it, and the queue is
// checked once more when it has passed, so an item queued in time is never missed.
uint32_t queuePopTimeout(void* queue, void* out, uint32_t maxItems, uint32_t timeoutMs) noexcept {
    if (!queue || !out || maxItems == 0) return 0;
    auto* q = static_cast<QueueHeader*>(queue);
    auto* dst = static_cast<unsigned char*>(out);
    const uint64_t deadline = platform::monotonicMicros() + static_cast<uint64_t>(timeoutMs) * 1000;
    LockGuard lock = queueLock(q);
    uint32_t taken;
    while ((taken = takeItems(q, dst, maxItems)) == 0 && timeoutMs != 0) {
        uint32_t step = kWaitStepMs;
        if (timeoutMs != kWaitForever) {
            uint64_t now = platform::monotonicMicros();
            if (now >= deadline) break;
            uint64_t remainingMs = (deadline - now + 999) / 1000;
            if (remainingMs < step) step = static_cast<uint32_t>(remainingMs);
        }
        platform::conditionWait(q->dataReady, &q->lock, step);
    }
    return taken;
}

} // namespace

const GyThreadServiceApi kThreadService{
    .threadRecordSize = threadRecordSize,
    .createThread = createThread,
    .closeThread = closeThread,
    .joinThread = joinThread,
    .yieldThread = yieldThread,
    .sleepMs = sleepMs,
    .threadIdSize = threadIdSize,
    .currentThreadId = currentThreadId,
    .sameThreadId = sameThreadId,
    .lockSize = lockSize,
    .initLock = initLock,
    .destroyLock = destroyLock,
    .enterLock = enterLock,
    .leaveLock = leaveLock,
    .queueSize = queueSize,
    .initQueue = initQueue,
    .destroyQueue = destroyQueue,
    .queuePush = queuePush,
    .queuePop = queuePop,
    .queuePopTimeout = queuePopTimeout,
};

const GyTypeDescriptorLong kThreadServiceDescriptor =
    internalInterface({.id = GY_TYPE_ThreadService, .functions = &kThreadService});

} // namespace gy
