// Support for the tests of the concrete ink inputs: a context with the public engine types
// registered and initialised, objects made and released by the test, the implementation
// tables, a text rendering of an input's whole content for comparisons, and storing and
// loading through memory streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "glyphora/gy_ink.h"
#include "tests/support/context_fixture.h"

namespace gytest {

using Bytes = std::vector<uint8_t>;

// The structured and flat class and table ids of coordinate type T.
template <typename T> constexpr int32_t structuredClass() {
    return std::is_same_v<T, float>     ? GY_TYPE_FloatStructuredInput
           : std::is_same_v<T, int32_t> ? GY_TYPE_IntStructuredInput
                                        : GY_TYPE_ShortStructuredInput;
}
template <typename T> constexpr int32_t flatClass() {
    return std::is_same_v<T, float>     ? GY_TYPE_FloatInk
           : std::is_same_v<T, int32_t> ? GY_TYPE_IntInk
                                        : GY_TYPE_ShortInk;
}
template <typename T>
using StructuredTable =
    std::conditional_t<std::is_same_v<T, float>, GyFloatStructuredInputTable,
                       std::conditional_t<std::is_same_v<T, int32_t>, GyIntStructuredInputTable,
                                          GyShortStructuredInputTable>>;
template <typename T>
using FlatTable = std::conditional_t<
    std::is_same_v<T, float>, GyFloatInkTable,
    std::conditional_t<std::is_same_v<T, int32_t>, GyIntInkTable, GyShortInkTable>>;

// A probe object (class kProbeType): it answers InputContentSink (30), recording the content
// flags it is told and naming `writeTarget` as the object to write into when `namesTarget` is
// set, and InputApi (154), counting clears.
constexpr int32_t kProbeType = 0x3600;
struct Probe {
    GySharedObject shared;
    uint32_t flags[16];
    uint32_t flagCount;
    bool namesTarget;
    void* writeTarget;
    uint32_t clears;
    bool lastKeepMemory;
};

// A consumer subclass (class kTestConsumerType, base InputConsumer): it accepts an ink input
// while `accepts` is set, works on data of type `inputTypeId` (0: none), and counts the
// clears of its own content.
constexpr int32_t kTestConsumerType = 0x3601;
struct TestConsumer {
    GyInputConsumer base;
    bool accepts;
    int32_t inputTypeId;
    uint32_t ownClears;
    bool lastKeepMemory;
};

// Every test builds on this: the public engine types are ready before the baseline, and the
// context's counters must be back at it when the test ends.
class InkInputsTest : public ContextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object of the class, released at the end of the test (null fails the test).
    void* make(int32_t typeId);
    // Gives up the test's reference early.
    void drop(void* object);
    // The object's implementation table of the interface (null when it answers none).
    template <typename Table> const Table* table(void* object, int32_t interfaceId) {
        return static_cast<const Table*>(query(object, interfaceId));
    }
    template <typename T> const StructuredTable<T>* structured(void* input) {
        return table<StructuredTable<T>>(input, structuredInterface<T>());
    }
    template <typename T> const FlatTable<T>* flat(void* input) {
        return table<FlatTable<T>>(input, flatInterface<T>());
    }
    template <typename T> static constexpr int32_t structuredInterface() {
        return structuredClass<T>() - GY_TYPE_FloatStructuredInput +
               GY_TYPE_FloatStructuredInputApi;
    }
    template <typename T> static constexpr int32_t flatInterface() {
        return flatClass<T>() - GY_TYPE_FloatInk + GY_TYPE_FloatInkApi;
    }
    const void* query(void* object, int32_t interfaceId);
    const GyStructuredInputVtable* vtable(void* structuredInput) {
        return *static_cast<const GyStructuredInputVtable* const*>(structuredInput);
    }
    const GyInputVtable* inputVtable(void* input) {
        return *static_cast<const GyInputVtable* const*>(input);
    }
    const void* methods(int32_t typeId);

    // Stored as one object chunk in either byte order (empty on failure), and loaded back
    // (the caller owns what it gets; null with the code left).
    Bytes store(void* object, bool big);
    void* load(const Bytes& bytes);
    // The loaded object, owned by the test.
    void* keep(void* object);

    void expectNoLeaks();
    // The calling thread's error code in the context.
    uint32_t error();

private:
    std::vector<void*> held_;
    gy::MemoryCounters ready_{};
};

// The whole content of a flat or structured input of this library as text: unit state and
// records, guides, items (strokes with their points and tags, labels, candidates with their
// boxes) and the stored part of the geometry. Two inputs with the same rendering hold the same
// content; "?" for any other object. Tags are left out on request (the stored form drops them).
std::string render(GyRuntimeContext* ctx, void* input, bool withTags = true);

} // namespace gytest
