// Per-thread values of a context (the error record): at most 32 threads per context, the
// oldest-created record evicted for a 33rd.
#pragma once

#include <cstdint>

#include "glyphora/gy_runtime.h"

namespace gy {

inline constexpr int kThreadSlotCount = 32;

// Address of the calling thread's value, creating its record; null when none can be had.
// Another thread may evict the record at any time: the error record uses the locked
// operations below instead.
uintptr_t* threadSlot(GyRuntimeContext* ctx) noexcept;
void releaseThreadSlot(GyRuntimeContext* ctx) noexcept;

// The calling thread's value: stored and read (creating the record) through a per-thread
// cache of its record, checked against the record's stamp so that a record evicted or given
// to another thread is never written; otherwise lookup and access in one critical section.
void storeThreadValue(GyRuntimeContext* ctx, uintptr_t value) noexcept;
uintptr_t loadThreadValue(GyRuntimeContext* ctx) noexcept;
// releaseThreadSlot, skipped when the thread is known to have no record.
void clearThreadValue(GyRuntimeContext* ctx) noexcept;

// Records in use in this context (for tests and diagnostics).
int threadSlotsInUse(GyRuntimeContext* ctx) noexcept;

extern const GyThreadSlotTableApi kThreadSlotTableApi;
extern const GyTypeDescriptorLong kThreadSlotTableDescriptor;

} // namespace gy
