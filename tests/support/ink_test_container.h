// Ink containers for tests, benchmarks and fuzzers, built on the stroke store and the ink
// format: a flat one (one store, the ten-slot flat table, sendRange into any ink table) and a
// structured one (unit records, stored and loaded; tests fill its units directly). Both are
// Inputs (102) and Serializable in the stored ink format. No GoogleTest here: the fuzzers and
// benchmarks link it too.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/ink/input.h"
#include "engine/ink/stroke_store.h"
#include "engine/ink/unit_records.h"

namespace gytest {

constexpr int32_t kTestFloatInk = 0x3400;
constexpr int32_t kTestIntInk = 0x3401;
constexpr int32_t kTestShortInk = 0x3402;
constexpr int32_t kTestFloatUnits = 0x3410;
constexpr int32_t kTestIntUnits = 0x3411;
constexpr int32_t kTestShortUnits = 0x3412;

template <typename T> struct TestInk {
    gy::InputObject input;
    gy::StrokeStore<T> store;
};
template <typename T> struct TestUnits {
    gy::InputObject input;
    gy::UnitState state;
    gy::UnitList<T> units;
};

template <typename T> constexpr int32_t testInkType();
template <> constexpr int32_t testInkType<float>() { return kTestFloatInk; }
template <> constexpr int32_t testInkType<int32_t>() { return kTestIntInk; }
template <> constexpr int32_t testInkType<int16_t>() { return kTestShortInk; }
template <typename T> constexpr int32_t testUnitsType();
template <> constexpr int32_t testUnitsType<float>() { return kTestFloatUnits; }
template <> constexpr int32_t testUnitsType<int32_t>() { return kTestIntUnits; }
template <> constexpr int32_t testUnitsType<int16_t>() { return kTestShortUnits; }
// The flat table id a TestInk<T> answers (156, 157, 158).
template <typename T> constexpr int32_t flatTableId() {
    return std::is_same_v<T, float>     ? GY_TYPE_FloatInkApi
           : std::is_same_v<T, int32_t> ? GY_TYPE_IntInkApi
                                        : GY_TYPE_ShortInkApi;
}

// Registers Input (102) unless the context has it, then the six test classes.
bool registerInkTestTypes(GyRuntimeContext* ctx);

// New containers (destroy with gy::destroyObject), null with the code recorded.
template <typename T> TestInk<T>* newTestInk(GyRuntimeContext* ctx);
template <typename T> TestUnits<T>* newTestUnits(GyRuntimeContext* ctx);
// Appends a unit record of that kind with an empty store; false with OutOfMemory.
template <typename T> bool appendTestUnit(GyRuntimeContext* ctx, TestUnits<T>* ink, uint32_t kind);

// The flat implementation table of TestInk<T> (GyFloatInkTable, GyIntInkTable, GyShortInkTable).
template <typename T> const void* testInkTable();

} // namespace gytest
