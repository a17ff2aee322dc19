// Client-side allocators for tests: one that counts its own live blocks (so a test can prove
// the engine handed everything back) and can be told to fail the N-th allocation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "glyphora/gy_memory.h"

namespace gytest {

struct TestAllocator {
    // Memory functions over the process-wide test allocator (with msize, or without it).
    static const GyMemoryFunctions* functions();
    static const GyMemoryFunctions* functionsWithoutMsize();
    // Live blocks handed out by the test allocator and not yet freed.
    static long liveBlocks();
    // Fail the n-th allocation from now on (1 = the next one); 0 disables. `persistent` keeps
    // failing every allocation after the n-th.
    static void failAt(long n, bool persistent = false);
    // Allocations made since the last failAt/reset.
    static long allocationsSinceArm();
    static void reset();
};

} // namespace gytest
