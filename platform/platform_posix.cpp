/*
 * Wraps pthreads, the system clocks, getrandom, the C allocator, the dynamic loader and directory
 * streams behind plain functions. Locks and condition variables are built inside storage the
 * caller supplies, while a thread handle is the pthread_t value itself widened to 64 bits. Timed
 * waits depend on two functions agreeing: conditionInit selects the monotonic clock and
 * conditionWait computes its deadline from that same clock. Failures that are reported come back
 * as false or null, and out parameters are written only once the call behind them has succeeded.
 */
#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace gy::platform {

// The storage sizes callers reserve are fixed numbers, so a C library with larger or more strictly
// aligned pthread types must stop the build here rather than overrun their memory.
static_assert(sizeof(pthread_mutex_t) <= kLockSize && alignof(pthread_mutex_t) <= kLockAlign);
static_assert(sizeof(pthread_cond_t) <= kConditionSize &&
              alignof(pthread_cond_t) <= kConditionAlign);

// A thread may enter a lock it already holds, and must leave it as many times as it entered. The
// attribute object matters only during pthread_mutex_init, so it is destroyed on either outcome.
bool lockInit(void* lock) noexcept {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(static_cast<pthread_mutex_t*>(lock), &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}
void lockDestroy(void* lock) noexcept { pthread_mutex_destroy(static_cast<pthread_mutex_t*>(lock)); }
void lockEnter(void* lock) noexcept { pthread_mutex_lock(static_cast<pthread_mutex_t*>(lock)); }
void lockLeave(void* lock) noexcept { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock)); }

bool conditionInit(void* cond) noexcept {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    // Without this setting the condition would use the realtime clock, and a monotonic deadline
    // would normally lie far in its past, ending each timed wait at once.
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
              pthread_cond_init(static_cast<pthread_cond_t*>(cond), &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}
void conditionDestroy(void* cond) noexcept { pthread_cond_destroy(static_cast<pthread_cond_t*>(cond)); }

bool conditionWait(void* cond, void* lock, uint32_t timeoutMs) noexcept {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // pthread_cond_timedwait wants an absolute time, so the timeout is added to the present: 2500
    // ms adds 2 s and 500000000 ns.
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // A nanosecond field of a full second or more is refused as invalid. Both addends are below
    // one second, so a single carry is enough: 700000000 + 500000000 becomes 1 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The wait gives up one level of the recursive lock. A thread that had entered it twice would
    // keep the others out while it sleeps.
    int rc = pthread_cond_timedwait(static_cast<pthread_cond_t*>(cond),
                                    static_cast<pthread_mutex_t*>(lock), &deadline);
    // Whatever is not a timeout counts as a wake-up, so callers must test their own condition
    // again after true.
    return rc != ETIMEDOUT;
}
void conditionWaitForever(void* cond, void* lock) noexcept {
    pthread_cond_wait(static_cast<pthread_cond_t*>(cond), static_cast<pthread_mutex_t*>(lock));
}
void conditionSignal(void* cond) noexcept { pthread_cond_signal(static_cast<pthread_cond_t*>(cond)); }
void conditionBroadcast(void* cond) noexcept {
    pthread_cond_broadcast(static_cast<pthread_cond_t*>(cond));
}

bool threadStart(ThreadEntry entry, void* argument, uint64_t* handle) noexcept {
    pthread_t thread;
    // The new thread may already be running before the handle is stored below, so its entry
    // function must not rely on the caller's handle variable.
    if (pthread_create(&thread, nullptr, entry, argument) != 0) return false;
    static_assert(sizeof(pthread_t) <= sizeof(uint64_t));
    *handle = static_cast<uint64_t>(thread);
    return true;
}
bool threadJoin(uint64_t handle) noexcept {
    return pthread_join(static_cast<pthread_t>(handle), nullptr) == 0;
}
bool threadDetach(uint64_t handle) noexcept {
    return pthread_detach(static_cast<pthread_t>(handle)) == 0;
}
uint32_t currentThreadId() noexcept {
    static thread_local uint32_t cached = 0;
    // Zero can mean "not fetched yet" because no thread has kernel id 0; later calls on the thread
    // skip the system call.
    if (cached == 0) cached = static_cast<uint32_t>(syscall(SYS_gettid));
    return cached;
}
void sleepMs(uint32_t milliseconds) noexcept {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back into ts, so a signal makes the loop sleep only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
void yieldThread() noexcept { sched_yield(); }

uint64_t counterTicks() noexcept {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Ticks are nanoseconds; counterFrequency must change together with this unit.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
uint64_t counterFrequency() noexcept { return 1000000000u; }

uint64_t monotonicMicros() noexcept {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
int64_t realtimeMicros() noexcept {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
uint64_t unixSeconds() noexcept {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
    return ts.tv_sec < 0 ? 0 : static_cast<uint64_t>(ts.tv_sec);
}

bool utcFromSeconds(int64_t seconds, CivilTime* out) noexcept {
    time_t t = static_cast<time_t>(seconds);
    struct tm tmv;
    if (!gmtime_r(&t, &tmv)) return false;
    *out = {tmv.tm_year, tmv.tm_mon, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
    return true;
}
int64_t secondsFromUtc(const CivilTime& in) noexcept {
    struct tm tmv{};
    tmv.tm_year = in.year;
    tmv.tm_mon = in.month;
    tmv.tm_mday = in.day;
    tmv.tm_hour = in.hour;
    tmv.tm_min = in.minute;
    tmv.tm_sec = in.second;
    // timegm normalises fields out of range, so month 12 becomes January of the next year. Its
    // error value -1 is also the valid second just before 1970.
    return static_cast<int64_t>(timegm(&tmv));
}

bool randomBytes(void* buffer, size_t size) noexcept {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // advances by what arrived. After false the buffer may be partly filled.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t mallocUsableSize(void* block) noexcept { return block ? malloc_usable_size(block) : 0; }

void* crtCalloc(size_t count, size_t size) noexcept { return calloc(count, size); }
void crtFree(void* block) noexcept { free(block); }
void* crtMalloc(size_t size) noexcept { return malloc(size); }
void* crtRealloc(void* block, size_t size) noexcept { return realloc(block, size); }

void* moduleOpen(const char* path) noexcept { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* moduleSymbol(void* module, const char* name) noexcept { return dlsym(module, name); }
void moduleClose(void* module) noexcept {
    if (module) dlclose(module);
}
bool moduleDirectoryOf(const void* address, char* buffer, size_t capacity) noexcept {
    Dl_info info;
    if (dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return false;
    // realpath resolves links and relative names and allocates its result, which is freed below on
    // both outcomes.
    char* real = realpath(info.dli_fname, nullptr);
    if (!real) return false;
    char* slash = strrchr(real, '/');
    bool ok = false;
    if (slash) {
        // "/opt/lib/x.so" gives length 8 and copies "/opt/lib"; the comparison with capacity is
        // strict because the NUL needs a ninth byte.
        size_t length = static_cast<size_t>(slash - real);
        if (length == 0) length = 1; // the file lies in "/"
        if (length < capacity) {
            memcpy(buffer, real, length);
            buffer[length] = '\0';
            ok = true;
        }
    }
    free(real);
    return ok;
}
// The entries "." and ".." are visited too, in no particular order. A name belongs to the
// directory stream, so visit must copy it if it is needed later.
bool listDirectory(const char* path, void (*visit)(const char* name, void* argument),
                   void* argument) noexcept {
    DIR* dir = opendir(path);
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) visit(entry->d_name, argument);
    closedir(dir);
    return true;
}

} // namespace gy::platform
