// JSON scalars and arrays: construction, conversions, array editing, hashing and printing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents/json/json_value.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

// Exercises JSON scalars and arrays directly, without the parser: values are made with the
// constructors, edited through the array's method table and checked by their printed text. The
// fixture owns the lifetimes: hold() takes one strong reference and lists the value, and TearDown
// releases the list before comparing the memory counters with those taken after type registration.
// Values made by integer() are not listed, so they belong to the array that accepts them, or to
// the test when it refuses them.
class JsonValueTest : public gytest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        const void* descriptors[] = {&gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor,
                                     &gy::kPrintableDescriptor,   &gy::kJsonValueDescriptor,
                                     &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor};
        for (const void* d : descriptors) ASSERT_TRUE(gy::registerType(ctx, d));
        for (int32_t id :
             {205, 206, gy::kJsonValueTypeId, gy::kJsonScalarTypeId, gy::kJsonArrayTypeId})
            ASSERT_NE(gy::getType(ctx, id), nullptr);
        registered_ = gy::memoryCounters(ctx);
    }
    // Counters back to what they were once the types were registered.
    void expectNothingLeft() const {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, registered_.bytesInUse) << "bytes leaked in the context";
    }
    void TearDown() override {
        // Must come before the count. A value may be both listed here and a member of a listed
        // array; each side has its own reference, so the order of release does not matter.
        for (gy::JsonValue* v : held_) gy::release(ctx, v);
        held_.clear();
        expectNothingLeft();
        ContextTest::TearDown();
    }
    // Values the test keeps one strong reference to until its end.
    template <typename T> T* hold(T* v) {
        // A null value is reported but still returned, since a helper that returns a value cannot
        // use ASSERT. Tests that go on to use the pointer need their own check.
        EXPECT_NE(v, nullptr);
        if (v && gy::acquire(ctx, v)) held_.push_back(reinterpret_cast<gy::JsonValue*>(v));
        return v;
    }
    gy::JsonArray* newArray() {
        return hold(static_cast<gy::JsonArray*>(
            gy::createObject(ctx, gy::getType(ctx, gy::kJsonArrayTypeId))));
    }
    // Returns a scalar without a reference. It must go into a container, or be destroyed by the
    // caller if the container refuses it.
    gy::JsonValue* integer(int32_t n) {
        return reinterpret_cast<gy::JsonValue*>(gy::newJsonInt32(ctx, n));
    }
    gy::JsonArray* arrayOf(std::vector<int32_t> numbers) {
        gy::JsonArray* a = newArray();
        for (int32_t n : numbers) {
            gy::JsonValue* v = integer(n);
            EXPECT_TRUE(gy::jsonArrayVtable(a)->append(ctx, a, &v, 1));
        }
        return a;
    }
    std::string print(void* value) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        EXPECT_NE(p, nullptr);
        gy::printJson(ctx, static_cast<gy::JsonValue*>(value), p);
        std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, p));
        // Asked before the printer is destroyed. The nesting test reads it to see that printing
        // stopped early, which the text alone would not show.
        ok_ = gy::printerIsOk(ctx, p);
        gy::destroyObject(ctx, p);
        return text;
    }
    std::vector<gy::JsonValue*> held_;
    gy::MemoryCounters registered_{};
    bool ok_ = true;
};

TEST_F(JsonValueTest, ScalarsReportTheValueTypeAndPrintAsStrictJson) {
    struct Case {
        gy::JsonScalar* scalar;
        const char* text;
    } cases[] = {
        {gy::newJsonBool(ctx, 1), "true"},
        {gy::newJsonBool(ctx, 0), "false"},
        {gy::newJsonInt32(ctx, -7), "-7"},
        {gy::newJsonUint32(ctx, 4000000000u), "4000000000"},
        {gy::newJsonInt64(ctx, INT64_MIN), "-9223372036854775808"},
        {gy::newJsonDouble(ctx, 3.14159265), "3.14159265"},
        {gy::newJsonDouble(ctx, 0.1), "0.1"},
        {gy::newJsonDouble(ctx, 2.0), "2.0"},
        {gy::newJsonDouble(ctx, 1e300), "1e+300"},
        {gy::newJsonFloat(ctx, 0.5f), "0.5"},
        {gy::newJsonString(ctx, "a\"b\\c\n\t\x01\x7f\xc3\xa9"),
         "\"a\\\"b\\\\c\\n\\t\\u0001\x7f\xc3\xa9\""},
        {gy::newJsonString(ctx, "\a\v"), "\"\\u0007\\u000b\""},
        {gy::newJsonStringN(ctx, "abc", 2), "\"ab\""},
    };
    for (const Case& c : cases) {
        hold(c.scalar);
        EXPECT_EQ(print(c.scalar), c.text);
        // Scalars report the id of the general value type, not kJsonScalarTypeId, under which they
        // were created.
        EXPECT_EQ(gy::typeIdOf(ctx, c.scalar), gy::kJsonValueTypeId);
        EXPECT_NE(gy::queryInterface(ctx, c.scalar, GY_INTERFACEID_Printable), nullptr);
    }
    // Doubles print with the shortest text that reads back exactly.
    for (double d : {0.1 + 0.2, 1.0 / 3, 5e-324, 1.7976931348623157e308, -0.0}) {
        gy::JsonScalar* s = hold(gy::newJsonDouble(ctx, d));
        std::string text = print(s);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
        // Needed for -0.0, which compares equal to 0.0 above.
        EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(d));
    }
    // A scalar created without arguments is a JSON null.
    gy::JsonScalar* null = hold(static_cast<gy::JsonScalar*>(
        gy::createObject(ctx, gy::getType(ctx, gy::kJsonScalarTypeId))));
    EXPECT_EQ(print(null), "null");
}

TEST_F(JsonValueTest, ScalarConversionsAndInitialisers) {
    gy::JsonScalar* digits = hold(gy::newJsonString(ctx, "42"));
    EXPECT_EQ(gy::jsonScalarAsInt32(ctx, digits), 42);
    gy::JsonScalar* letter = hold(gy::newJsonString(ctx, "x"));
    // A failed conversion returns 0, which is also a valid result, so only the error tells them
    // apart. It is cleared first so that an older error cannot satisfy the check.
    gy::setError(ctx, 0);
    EXPECT_EQ(gy::jsonScalarAsInt32(ctx, letter), 0);
    EXPECT_NE(gy::getError(ctx), 0u);
    EXPECT_STREQ(gy::jsonScalarString(ctx, digits), "42");
    EXPECT_EQ(gy::jsonScalarString(ctx, hold(gy::newJsonInt32(ctx, 1))), nullptr);
    EXPECT_DOUBLE_EQ(gy::jsonScalarAsDouble(ctx, hold(gy::newJsonInt64(ctx, 1LL << 40))),
                     double(1LL << 40));

    GyType* type = gy::getType(ctx, gy::kJsonScalarTypeId);
    // Four bytes are not the size of the scalar's argument block, so the initialiser must refuse
    // them and creation must give null.
    uint32_t wrong = 0;
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &wrong, sizeof wrong), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    // A copy owns its own text.
    auto* copy = hold(static_cast<gy::JsonScalar*>(gy::cloneObject(ctx, digits)));
    ASSERT_NE(copy, nullptr);
    // Different pointers show that the text was duplicated, so either scalar can go first without
    // taking the other's text along.
    EXPECT_NE(gy::jsonScalarString(ctx, copy), gy::jsonScalarString(ctx, digits));
    EXPECT_EQ(print(copy), "\"42\"");
}

TEST_F(JsonValueTest, ArraysPrintEightItemsALineIndentedByNesting) {
    EXPECT_EQ(print(arrayOf({})), "[  ]");
    // The line breaks after the eighth item, and the next line is indented by one space per
    // nesting level: one here, two for the inner array below.
    EXPECT_EQ(print(arrayOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
              "[ 1, 2, 3, 4, 5, 6, 7, 8,\n 9, 10 ]");
    gy::JsonArray* outer = newArray();
    // The null pointer makes an empty slot, which prints as null.
    gy::JsonValue* items[] = {
        integer(0), reinterpret_cast<gy::JsonValue*>(arrayOf({1, 2, 3, 4, 5, 6, 7, 8, 9})),
        nullptr};
    ASSERT_TRUE(gy::jsonArrayVtable(outer)->append(ctx, outer, items, 3));
    EXPECT_EQ(print(outer), "[ 0, [ 1, 2, 3, 4, 5, 6, 7, 8,\n  9 ], null ]");
}

TEST_F(JsonValueTest, SpliceInsertAndRemoveAsATable) {
    // Each row starts from [ 1, 2, 3 ]. Index and removal count are cut to the array: index 9
    // becomes the end, where nothing is left to remove, and removing 100 from index 2 removes one
    // item.
    struct Case {
        const char* name;
        uint32_t index, removeCount;
        std::vector<int32_t> added;
        const char* text;
    } cases[] = {
        {"beyond the count appends", 9, 2, {7}, "[ 1, 2, 3, 7 ]"},
        {"no removal inserts", 1, 0, {7, 8}, "[ 1, 7, 8, 2, 3 ]"},
        {"no values removes", 0, 2, {}, "[ 3 ]"},
        {"fewer values than removed", 0, 2, {9}, "[ 9, 3 ]"},
        {"more values than removed", 1, 1, {7, 8}, "[ 1, 7, 8, 3 ]"},
        {"removal cut at the end", 2, 100, {5}, "[ 1, 2, 5 ]"},
    };
    for (const Case& c : cases) {
        gy::JsonArray* a = arrayOf({1, 2, 3});
        std::vector<gy::JsonValue*> values;
        for (int32_t n : c.added) values.push_back(integer(n));
        EXPECT_TRUE(gy::jsonArrayVtable(a)->splice(ctx, a, c.index, c.removeCount, values.data(),
                                                   uint32_t(values.size())))
            << c.name;
        EXPECT_EQ(print(a), c.text) << c.name;
    }
    gy::JsonArray* a = arrayOf({1, 2, 3, 4});
    const gy::JsonArrayVtable* vt = gy::jsonArrayVtable(a);
    vt->remove(ctx, a, 2, 50);
    EXPECT_EQ(print(a), "[ 1, 2 ]");
    vt->remove(ctx, a, 5, 1);
    EXPECT_EQ(a->count, 2u);
    gy::JsonValue* v = integer(5);
    // Unlike splice, insert refuses an index beyond the count. The refused value still belongs to
    // the test, hence the destroy that follows.
    EXPECT_FALSE(vt->insert(ctx, a, 3, &v, 1)) << "index beyond the count";
    gy::destroyObject(ctx, v);
    EXPECT_TRUE(vt->insert(ctx, a, 0, nullptr, 2)) << "empty slots";
    EXPECT_EQ(print(a), "[ null, null, 1, 2 ]");
    // The item 1 is referenced only by this array. assign must take its new references before it
    // drops the old ones, or the value would be gone before it is stored again.
    gy::JsonValue* again[] = {a->items[2], a->items[2]};
    EXPECT_TRUE(vt->assign(ctx, a, again, 2)) << "assigning the array's own items";
    EXPECT_EQ(print(a), "[ 1, 1 ]");
    vt->clear(ctx, a);
    EXPECT_EQ(print(a), "[  ]");
}

// An array inside itself would form a cycle of references that never drops to zero, and walking it
// would not end. The check must therefore also look inside the added value: inner already sits in
// outer, so adding outer to inner closes the loop one level down.
TEST_F(JsonValueTest, AContainerCannotHoldItself) {
    gy::JsonArray* outer = newArray();
    gy::JsonArray* inner = newArray();
    const gy::JsonArrayVtable* vt = gy::jsonArrayVtable(outer);
    gy::JsonValue* self = &outer->base;
    EXPECT_FALSE(vt->append(ctx, outer, &self, 1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    gy::JsonValue* in = &inner->base;
    ASSERT_TRUE(vt->append(ctx, outer, &in, 1));
    EXPECT_FALSE(vt->append(ctx, inner, &self, 1)) << "through a member";
    EXPECT_FALSE(vt->splice(ctx, inner, 0, 0, &self, 1));
    // The refused calls must have left both arrays unchanged: outer with one member, inner empty.
    EXPECT_EQ(print(outer), "[ [  ] ]");
}

TEST_F(JsonValueTest, DeepNestingIsRefusedInsteadOfRecursingWithoutBound) {
    // Built bottom-up: each level must still be walkable when it is inserted.
    gy::JsonValue* chain = &newArray()->base;
    uint32_t depth = 1;
    // depth counts the levels in chain. If no append were refused, the loop would end at
    // kJsonMaxDepth + 10 and fail the bound checked after it.
    for (; depth < gy::kJsonMaxDepth + 10; ++depth) {
        gy::JsonArray* up = newArray();
        if (!gy::jsonArrayVtable(up)->append(ctx, up, &chain, 1)) break;
        chain = &up->base;
    }
    EXPECT_LE(depth, gy::kJsonMaxDepth + 1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // Built top-down the check cannot see the depth; printing and hashing stop at the limit.
    gy::JsonArray* top = newArray();
    gy::JsonArray* at = top;
    for (uint32_t i = 0; i < gy::kJsonMaxDepth + 5; ++i) {
        gy::JsonArray* down = newArray();
        gy::JsonValue* v = &down->base;
        // down is still empty when it goes in, so the added value is only one level deep and is
        // accepted however far down at already is.
        ASSERT_TRUE(gy::jsonArrayVtable(at)->append(ctx, at, &v, 1));
        at = down;
    }
    print(top);
    EXPECT_FALSE(ok_);
    // The refused append above left an error behind; clearing it makes sure the one checked below
    // comes from jsonHash.
    gy::setError(ctx, 0);
    gy::jsonHash(ctx, &top->base);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
}

TEST_F(JsonValueTest, HashesFollowKindAndIntegerValue) {
    auto h = [&](void* v) { return gy::jsonHash(ctx, static_cast<gy::JsonValue*>(v)); };
    // Only the integer part of a double enters the hash, so 2.4 and 2.0 collide. Equal hashes
    // therefore do not prove equal values, while the kind keeps 2.0 apart from the integer 2.
    EXPECT_EQ(h(hold(gy::newJsonDouble(ctx, 2.4))), h(hold(gy::newJsonDouble(ctx, 2.0))));
    EXPECT_NE(h(hold(gy::newJsonDouble(ctx, 2.0))), h(hold(gy::newJsonInt32(ctx, 2))));
    EXPECT_EQ(h(hold(gy::newJsonString(ctx, "ab"))), h(hold(gy::newJsonString(ctx, "ab"))));
    EXPECT_NE(h(hold(gy::newJsonString(ctx, "ab"))), h(hold(gy::newJsonString(ctx, "ba"))));
    EXPECT_EQ(h(arrayOf({1, 2})), h(arrayOf({1, 2})));
    EXPECT_NE(h(arrayOf({1, 2})), h(arrayOf({2, 1})));
    // Through the class table as well.
    gy::JsonArray* a = arrayOf({3});
    // The method table entry and the free function must agree on equal content.
    EXPECT_EQ(gy::jsonArrayVtable(a)->value.hash(ctx, &a->base), h(arrayOf({3})));
}

TEST_F(JsonValueTest, FailingAllocationsLeaveArraysAsTheyWereAndLeakNothing) {
    for (long n = 1; n < 400; ++n) {
        // The n-th allocation from here fails, so successive rounds interrupt creation, the
        // scalars and the array's growth in turn.
        gytest::TestAllocator::failAt(n);
        auto* a = static_cast<gy::JsonArray*>(
            gy::createObject(ctx, gy::getType(ctx, gy::kJsonArrayTypeId)));
        uint32_t added = 0;
        if (a && gy::acquire(ctx, a)) {
            for (int i = 0; i < 20; ++i) {
                gy::JsonValue* v = reinterpret_cast<gy::JsonValue*>(gy::newJsonString(ctx, "s"));
                if (!v) break;
                // Inserting in the middle makes the array shift items as well as grow. After a
                // refusal the value is still the test's to destroy, and the count must equal the
                // successful inserts.
                if (!gy::jsonArrayVtable(a)->insert(ctx, a, a->count / 2, &v, 1)) {
                    gy::destroyObject(ctx, v);
                    break;
                }
                ++added;
            }
            EXPECT_EQ(a->count, added);
            gy::release(ctx, a);
        } else if (a) {
            // Reached when the array exists but could not be acquired: there is no reference to
            // release, so it is destroyed directly.
            gy::destroyObject(ctx, a);
        }
        // With fewer than n allocations the failure never struck, so all points have been covered
        // and the loop can end after the leak check.
        bool done = gytest::TestAllocator::allocationsSinceArm() < n;
        gytest::TestAllocator::failAt(0);
        expectNothingLeft();
        if (done) break;
    }
}

} // namespace
