/*
 * Wraps the C heap in callbacks handed out as GyMemoryFunctions tables. Allocation calls first ask
 * shouldFail whether to refuse; new blocks then raise gLive and frees lower it. The counters are
 * process-wide, so concurrent tests would share one countdown.
 */
#include "tests/support/test_allocator.h"

#include <cstdlib>
#include <malloc.h>

namespace gytest {
namespace {
std::atomic<long> gLive{0};
std::atomic<long> gCountdown{0};
std::atomic<long> gSinceArm{0};
std::atomic<bool> gPersistent{false};
std::atomic<bool> gFailing{false};

// After failAt(3), two calls pass and the third sees fetch_sub return 1 and fails; later calls
// pass unless gFailing was latched. Refused calls count in gSinceArm too.
bool shouldFail() {
    gSinceArm.fetch_add(1);
    if (gFailing.load()) return true;
    long n = gCountdown.load();
    if (n <= 0) return false;
    if (gCountdown.fetch_sub(1) == 1) {
        if (gPersistent.load()) gFailing.store(true);
        return true;
    }
    return false;
}
void* tCalloc(size_t c, size_t s) {
    if (shouldFail()) return nullptr;
    void* p = calloc(c ? c : 1, s ? s : 1);
    if (p) gLive.fetch_add(1);
    return p;
}
void* tMalloc(size_t s) {
    if (shouldFail()) return nullptr;
    void* p = malloc(s ? s : 1);
    if (p) gLive.fetch_add(1);
    return p;
}
void* tRealloc(void* b, size_t s) {
    if (shouldFail()) return nullptr;
    // Size 0 becomes 1 because realloc could otherwise free b and return null, leaving gLive too
    // high.
    void* p = realloc(b, s ? s : 1);
    if (p && !b) gLive.fetch_add(1);
    return p;
}
void tFree(void* b) {
    if (!b) return;
    gLive.fetch_sub(1);
    free(b);
}
size_t tMsize(void* b) { return malloc_usable_size(b); }

const GyMemoryFunctions kWith{GY_MEMORY_FUNCTIONS_VERSION, tCalloc, tFree, tMalloc, tRealloc, tMsize};
const GyMemoryFunctions kWithout{GY_MEMORY_FUNCTIONS_VERSION, tCalloc, tFree, tMalloc, tRealloc,
                                 nullptr};
} // namespace

const GyMemoryFunctions* TestAllocator::functions() { return &kWith; }
const GyMemoryFunctions* TestAllocator::functionsWithoutMsize() { return &kWithout; }
long TestAllocator::liveBlocks() { return gLive.load(); }
void TestAllocator::failAt(long n, bool persistent) {
    gFailing.store(false);
    gPersistent.store(persistent);
    gSinceArm.store(0);
    // Stored last, so the countdown starts with the other state already set.
    gCountdown.store(n);
}
long TestAllocator::allocationsSinceArm() { return gSinceArm.load(); }
void TestAllocator::reset() { failAt(0); }

} // namespace gytest
