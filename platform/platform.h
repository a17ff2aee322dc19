// The operating-system layer. Everything the runtime needs of the OS goes through here; no other
// folder includes POSIX headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gy::platform {

// Recursive lock stored in caller memory of kLockSize bytes, aligned to kLockAlign.
inline constexpr size_t kLockSize = 40;
inline constexpr size_t kLockAlign = 8;
bool lockInit(void* lock) noexcept;
void lockDestroy(void* lock) noexcept;
void lockEnter(void* lock) noexcept;
void lockLeave(void* lock) noexcept;

// Condition variable on the monotonic clock, used with a lock above entered exactly once.
inline constexpr size_t kConditionSize = 48;
inline constexpr size_t kConditionAlign = 8;
bool conditionInit(void* cond) noexcept;
void conditionDestroy(void* cond) noexcept;
// Waits at most timeoutMs; false when the time ran out. Spurious wake-ups return true.
bool conditionWait(void* cond, void* lock, uint32_t timeoutMs) noexcept;
void conditionWaitForever(void* cond, void* lock) noexcept;
void conditionSignal(void* cond) noexcept;
void conditionBroadcast(void* cond) noexcept;

// Threads. The handle is opaque and non-zero for a started thread.
using ThreadEntry = void* (*)(void* argument); // runs with the argument given to threadStart
bool threadStart(ThreadEntry entry, void* argument, uint64_t* handle) noexcept;
bool threadJoin(uint64_t handle) noexcept;
bool threadDetach(uint64_t handle) noexcept;
uint32_t currentThreadId() noexcept; // kernel thread id
void sleepMs(uint32_t milliseconds) noexcept;
void yieldThread() noexcept;

// Clocks.
// The high-resolution monotonic counter, in ticks of counterFrequency() per second.
uint64_t counterTicks() noexcept;
uint64_t counterFrequency() noexcept;
uint64_t monotonicMicros() noexcept;
int64_t realtimeMicros() noexcept; // microseconds since 1970-01-01 UTC
uint64_t unixSeconds() noexcept;

// Calendar conversion in UTC. Fields as in struct tm (year since 1900, month 0-11).
struct CivilTime {
    int year, month, day, hour, minute, second;
};
bool utcFromSeconds(int64_t seconds, CivilTime* out) noexcept;
int64_t secondsFromUtc(const CivilTime& in) noexcept;

// Fills the buffer from the system's random source (getrandom); false when it cannot.
bool randomBytes(void* buffer, size_t size) noexcept;

// Usable size of a block from the C runtime's allocator.
size_t mallocUsableSize(void* block) noexcept;

// The C runtime's allocator, for default memory functions.
void* crtCalloc(size_t count, size_t size) noexcept;
void crtFree(void* block) noexcept;
void* crtMalloc(size_t size) noexcept;
void* crtRealloc(void* block, size_t size) noexcept;

// Modules.
void* moduleOpen(const char* path) noexcept;       // RTLD_NOW | RTLD_LOCAL; null on failure
void* moduleSymbol(void* module, const char* name) noexcept;
void moduleClose(void* module) noexcept;
// Directory (real path, UTF-8, no trailing slash) of the module holding the address; false when
// unknown or when it does not fit in capacity bytes with its NUL.
bool moduleDirectoryOf(const void* address, char* buffer, size_t capacity) noexcept;
// Calls visit(name, argument) for every entry name in a directory; false when it cannot be read.
bool listDirectory(const char* path, void (*visit)(const char* name, void* argument),
                   void* argument) noexcept;

} // namespace gy::platform
