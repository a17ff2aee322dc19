// Replay: sending a stroke store's guides and a range of its items into another ink input
// through that input's implementation table, with the source's transform applied and every
// value converted to the target's coordinate type (coordinates.h). No argument checks of the
// public interface apply: the target's own operations decide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ink/stroke_store.h"

namespace gy {

// Sends the store's box guide, its line guide (the three-measure line setter when the target
// has it, else the one-measure one, else none) and the items first..last (-1: the last item)
// to `target` through `table`, its implementation table of interface `tableId`: one of the
// flat tables 156, 157, 158 or the structured tables 160, 161, 162. Strokes go to addStroke
// (a tagged one to addStrokeEx of a structured target that has it); labels and candidates go
// to structured targets only, candidates as the heaviest entry's label when the target has no
// addCandidates. A null slot is skipped. The first false of the target ends the replay with
// false and the target's code; what was sent before stays sent. Other failures: OutOfMemory
// for the scratch points, InvalidObjectType for a tableId outside the six. Instantiated for
// float, int32_t and int16_t sources.
template <typename T>
bool replayItems(GyRuntimeContext* ctx, const StrokeStore<T>* store, void* target, int32_t tableId,
                 const void* table, const GyInputGeometry* geometry, int16_t first,
                 int16_t last) noexcept;

// The table of the first of ids[0..n) that target answers, with its id in *found; null (no
// code recorded) when it answers none of them.
const void* findInkTarget(GyRuntimeContext* ctx, void* target, const int32_t* ids, size_t n,
                          int32_t* found) noexcept;

// Orders in which flat and structured sources look for a target's table.
inline constexpr int32_t kFlatTargetOrder[] = {
    GY_TYPE_FloatInkApi,           GY_TYPE_IntInkApi,
    GY_TYPE_ShortInkApi,           GY_TYPE_FloatStructuredInputApi,
    GY_TYPE_IntStructuredInputApi, GY_TYPE_ShortStructuredInputApi};
inline constexpr int32_t kStructuredTargetOrder[] = {GY_TYPE_FloatStructuredInputApi,
                                                     GY_TYPE_IntStructuredInputApi,
                                                     GY_TYPE_ShortStructuredInputApi};

} // namespace gy
