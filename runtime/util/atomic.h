// Atomic access to plain fields of C structs (the ABI keeps them plain words).
#pragma once

#include <cstdint>

namespace gy {

template <typename T> inline T atomicLoad(const T* p) noexcept {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <typename T> inline T atomicLoadRelaxed(const T* p) noexcept {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <typename T> inline void atomicStore(T* p, T v) noexcept {
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}
template <typename T> inline T atomicAdd(T* p, T v) noexcept {
    return __atomic_add_fetch(p, v, __ATOMIC_RELAXED);
}
template <typename T> inline T atomicSub(T* p, T v) noexcept {
    return __atomic_sub_fetch(p, v, __ATOMIC_RELAXED);
}
// One compare-and-swap step; on failure `expected` receives the current value.
template <typename T> inline bool atomicCas(T* p, T* expected, T desired) noexcept {
    return __atomic_compare_exchange_n(p, expected, desired, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}
template <typename T> inline void atomicMax(T* p, T v) noexcept {
    T cur = __atomic_load_n(p, __ATOMIC_RELAXED);
    while (cur < v && !__atomic_compare_exchange_n(p, &cur, v, true, __ATOMIC_RELAXED,
                                                   __ATOMIC_RELAXED)) {
    }
}

} // namespace gy
