// Cost of the thread service's recursive lock and of the handle tables' light lock against a
// plain standard mutex, uncontended and shared by the benchmark's threads.
#include <benchmark/benchmark.h>

#include <mutex>

#include "platform/light_lock.h"
#include "runtime/services/thread_service.h"

namespace {

const GyThreadServiceApi& ts = gy::kThreadService;

GyLock gSharedLock;
std::mutex gSharedMutex;

void BM_ServiceLockEnterLeave(benchmark::State& state) {
    // Thread 0 alone sets up the shared lock. The library holds all threads at the start of the
    // loop until each has arrived, and again at its end, so no thread enters before this call or
    // is still inside when the lock is destroyed.
    if (state.thread_index() == 0) ts.initLock(&gSharedLock);
    for (auto _ : state) {
        ts.enterLock(&gSharedLock);
        benchmark::ClobberMemory();
        ts.leaveLock(&gSharedLock);
    }
    if (state.thread_index() == 0) ts.destroyLock(&gSharedLock);
}
// Runs with 1, 2 and 4 threads. Wall time is used because a thread waiting for a lock may use
// little processor time.
BENCHMARK(BM_ServiceLockEnterLeave)->ThreadRange(1, 4)->UseRealTime();

void BM_ServiceLockNested(benchmark::State& state) {
    GyLock lock;
    ts.initLock(&lock);
    for (auto _ : state) {
        ts.enterLock(&lock);
        // The second enter comes from the thread that already holds the lock and needs its own
        // leave.
        ts.enterLock(&lock);
        benchmark::ClobberMemory();
        ts.leaveLock(&lock);
        ts.leaveLock(&lock);
    }
    ts.destroyLock(&lock);
}
BENCHMARK(BM_ServiceLockNested);

gy::platform::LightLock gSharedLightLock{}; // all zero: free

void BM_LightLockEnterLeave(benchmark::State& state) {
    for (auto _ : state) {
        gy::platform::lightLockEnter(&gSharedLightLock);
        benchmark::ClobberMemory();
        gy::platform::lightLockLeave(&gSharedLightLock);
    }
}
BENCHMARK(BM_LightLockEnterLeave)->ThreadRange(1, 4)->UseRealTime();

void BM_LightLockNested(benchmark::State& state) {
    gy::platform::LightLock lock;
    // A local lock has no defined content, unlike the zeroed global one, so it is initialised
    // first.
    gy::platform::lightLockInit(&lock);
    for (auto _ : state) {
        gy::platform::lightLockEnter(&lock);
        gy::platform::lightLockEnter(&lock);
        benchmark::ClobberMemory();
        gy::platform::lightLockLeave(&lock);
        gy::platform::lightLockLeave(&lock);
    }
}
BENCHMARK(BM_LightLockNested);

// The baseline has no nested version, since std::mutex may not be locked twice by one thread.
void BM_StdMutexLockUnlock(benchmark::State& state) {
    for (auto _ : state) {
        gSharedMutex.lock();
        benchmark::ClobberMemory();
        gSharedMutex.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock)->ThreadRange(1, 4)->UseRealTime();

} // namespace
