#pragma once

#include <cstddef>
#include <cstdint>

namespace gy::unicode {

// Break decision state of the cluster being walked. A caller that decodes
// its own text (the String cluster iterator) starts a cluster with
// clusterBegin and offers each following code point to clusterJoins, keeping
// the code point that broke the cluster as the next cluster's first.
struct ClusterState {
    uint32_t previous;
    int32_t previousClass;
    uint32_t beforePrevious;
    bool hasBeforePrevious;
};

void clusterBegin(ClusterState& state, uint32_t cp, int32_t breakClass) noexcept;

// True when `next` (of break class nextClass) belongs to the current cluster;
// the state then moves on to it. False leaves the state as it was.
bool clusterJoins(ClusterState& state, uint32_t next, int32_t nextClass) noexcept;

// Number of code points of the cluster that starts at cps[0] (0 when n is 0).
size_t clusterLength(const uint32_t* cps, size_t n) noexcept;

// Number of clusters of cps[0..n).
size_t clusterCount(const uint32_t* cps, size_t n) noexcept;

}  // namespace gy::unicode
