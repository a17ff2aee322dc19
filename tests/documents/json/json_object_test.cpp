// JSON objects: insertion order, key-order hashing, printing, key and value policies, the
// iterator, and the tree checked against std::map over random puts and removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/iterator.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/services/text_service.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using gy::JsonMember;
using gy::JsonObject;
using gy::JsonValue;

// Adds the printer, iterator and JSON types to the base fixture's context, and keeps a list of
// references that are dropped after each test. Once they are gone, the memory counters must be
// back where they were after registration, so each test also checks for leaks.
class JsonObjectTest : public gytest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        const void* descriptors[] = {
            &gy::kTextPrinterDescriptor,       &gy::kStringPrinterDescriptor,
            &gy::kPrintableDescriptor,         &gy::kIteratorDescriptor,
            &gy::kJsonValueDescriptor,         &gy::kJsonScalarDescriptor,
            &gy::kJsonArrayDescriptor,         &gy::kJsonObjectDescriptor,
            &gy::kJsonObjectIteratorDescriptor};
        for (const void* d : descriptors) ASSERT_TRUE(gy::registerType(ctx, d));
        // Looks the types up once before the counters are read, so that anything a first lookup
        // keeps allocated counts towards the baseline.
        for (int32_t id : {205, 206, 8, 3000, 3001, 3004, 3005, 3006})
            ASSERT_NE(gy::getType(ctx, id), nullptr);
        registered_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        // The references go first, then the counters are compared, and the base class comes last
        // because both steps need the context.
        for (void* v : held_) gy::release(ctx, v);
        held_.clear();
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, registered_.bytesInUse) << "bytes leaked in the context";
        ContextTest::TearDown();
    }
    // Takes one reference and leaves its release to TearDown. For a value that goes into a
    // container this is not needed, as the container frees it. Null fails the test but is still
    // returned, so callers that go on must check it.
    template <typename T> T* hold(T* v) {
        EXPECT_NE(v, nullptr);
        if (v && gy::acquire(ctx, v)) held_.push_back(v);
        return v;
    }
    JsonObject* newObject() {
        return hold(static_cast<JsonObject*>(
            gy::createObject(ctx, gy::getType(ctx, gy::kJsonObjectTypeId))));
    }
    // The new scalar has no holder yet: put it into a container or pass it to hold, or it shows up
    // as a leak.
    JsonValue* integer(int32_t n) { return reinterpret_cast<JsonValue*>(gy::newJsonInt32(ctx, n)); }
    // With flags of 0 the key stays with the caller, so a temporary string will do. Without old,
    // the replaced value is let go inside the call.
    bool put(JsonObject* o, const char* key, JsonValue* v, JsonValue** old = nullptr) {
        return gy::jsonObjectPut(ctx, o, const_cast<char*>(key), v, 0, old);
    }
    std::string print(void* value) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        gy::printJson(ctx, static_cast<JsonValue*>(value), p);
        // Copied before the printer is destroyed, since the text belongs to the printer.
        std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, p));
        gy::destroyObject(ctx, p);
        return text;
    }
    std::vector<void*> held_;
    gy::MemoryCounters registered_{};
};

TEST_F(JsonObjectTest, InsertionOrderForPrintingKeyOrderForHashing) {
    JsonObject* bac = newObject();
    JsonObject* abc = newObject();
    // Each value is the character code of its key, so "b" has 98, "a" 97 and "c" 99 in the
    // expected texts.
    for (const char* k : {"b", "a", "c"}) ASSERT_TRUE(put(bac, k, integer(k[0])));
    for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(put(abc, k, integer(k[0])));
    EXPECT_EQ(print(bac), "{\n \"b\": 98,\n \"a\": 97,\n \"c\": 99\n}");
    // Two objects with the same members must hash alike however they were filled, although they
    // print differently.
    EXPECT_EQ(gy::jsonHash(ctx, &bac->base), gy::jsonHash(ctx, &abc->base));
    // A JSON object reports the common value type here, not kJsonObjectTypeId, so this id cannot
    // tell objects from arrays or scalars.
    EXPECT_EQ(gy::typeIdOf(ctx, bac), gy::kJsonValueTypeId);
    // The printer's object conversion reaches the same text through Printable.
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    gy::printerPrintf(ctx, p, "%vp", static_cast<void*>(abc));
    EXPECT_STREQ(static_cast<const char*>(gy::stringPrinterGetString(ctx, p)),
                 "{\n \"a\": 97,\n \"b\": 98,\n \"c\": 99\n}");
    gy::destroyObject(ctx, p);

    // Replacing keeps the place and lets the old value go; with a pointer it is handed out.
    ASSERT_TRUE(put(bac, "b", integer(1)));
    JsonValue* two = integer(2);
    JsonValue* old = nullptr;
    ASSERT_TRUE(put(bac, "b", two, &old));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(print(old), "1");
    // A value handed out through old comes with a reference that the caller must release; left
    // alone, it would be a leak in TearDown.
    gy::release(ctx, old);
    EXPECT_EQ(print(bac), "{\n \"b\": 2,\n \"a\": 97,\n \"c\": 99\n}");
    EXPECT_EQ(gy::jsonObjectGet(ctx, bac, "b"), two);
    EXPECT_EQ(gy::jsonObjectGet(ctx, bac, "z"), nullptr);
    // Removing and putting again moves the key to the end.
    gy::jsonObjectRemove(ctx, bac, "b", nullptr);
    // Removing a key that is not there does nothing; the text below shows the other members
    // untouched.
    gy::jsonObjectRemove(ctx, bac, "absent", nullptr);
    ASSERT_TRUE(put(bac, "b", integer(3)));
    EXPECT_EQ(print(bac), "{\n \"a\": 97,\n \"c\": 99,\n \"b\": 3\n}");
}

TEST_F(JsonObjectTest, NestedLayoutsAndEmptyObjects) {
    JsonObject* outer = newObject();
    EXPECT_EQ(print(outer), "{ }");
    auto* array =
        static_cast<gy::JsonArray*>(gy::createObject(ctx, gy::getType(ctx, gy::kJsonArrayTypeId)));
    JsonObject* inner =
        static_cast<JsonObject*>(gy::createObject(ctx, gy::getType(ctx, gy::kJsonObjectTypeId)));
    ASSERT_TRUE(put(inner, "k\"ey", integer(1)));
    JsonObject* empty =
        static_cast<JsonObject*>(gy::createObject(ctx, gy::getType(ctx, gy::kJsonObjectTypeId)));
    JsonValue* items[] = {&inner->base, &empty->base};
    ASSERT_TRUE(gy::jsonArrayVtable(array)->append(ctx, array, items, 2));
    ASSERT_TRUE(put(outer, "list", &array->base));
    // Each level of nesting indents by one space. The outer member stands at 1; the array is one
    // level down and the object in it another, so "k\"ey" stands at 3 and its closing brace at 2.
    // An empty object stays on one line.
    EXPECT_EQ(print(outer), "{\n \"list\": [ {\n   \"k\\\"ey\": 1\n  }, { } ]\n}");
    // No container inside itself, even through members.
    EXPECT_FALSE(put(outer, "self", &outer->base));
    // outer already holds the array, which holds inner, so this put would close a circle two
    // levels down. Such a circle would keep its own references alive and give printing no end.
    EXPECT_FALSE(put(inner, "up", &outer->base));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    gy::JsonValue* up = &outer->base;
    EXPECT_FALSE(gy::jsonArrayVtable(array)->append(ctx, array, &up, 1));
}

TEST_F(JsonObjectTest, KeyAndValuePolicies) {
    GyType* type = gy::getType(ctx, gy::kJsonObjectTypeId);
    // This kind of key is compared by address and not by text, and borrowed values get no
    // reference from the object. That is why the value below is held by the fixture.
    gy::JsonObjectArgs borrowed{GY_KIND_StringRef, gy::kJsonBorrowedValues};
    auto* o = hold(
        static_cast<JsonObject*>(gy::createObjectWithArgs(ctx, type, &borrowed, sizeof borrowed)));
    ASSERT_NE(o, nullptr);
    char first[] = "same", second[] = "same";
    JsonValue* v = hold(integer(5));
    ASSERT_TRUE(gy::jsonObjectPut(ctx, o, first, v, 0, nullptr));
    ASSERT_TRUE(gy::jsonObjectPut(ctx, o, second, v, 0, nullptr));
    EXPECT_EQ(print(o), "{\n \"same\": 5,\n \"same\": 5\n}") << "two addresses, two keys";
    EXPECT_EQ(gy::jsonObjectGet(ctx, o, second), v);

    gy::JsonObjectArgs badKind{GY_KIND_Int32, gy::kJsonHeldValues};
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &badKind, sizeof badKind), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // The same bad kind now comes with too small a size and gives a different error, which shows
    // that the size is checked before the fields are read.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &badKind, 4), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);

    // Handed-over keys are stored as given, and freed when the key already exists.
    JsonObject* owned = newObject();
    char* key = gy::textDuplicate(ctx, "k", nullptr);
    ASSERT_TRUE(gy::jsonObjectPut(ctx, owned, key, integer(1), 3, nullptr));
    EXPECT_EQ(owned->first->key, key);
    // The key exists already, so the put replaces the value, frees this second copy and keeps the
    // first one. If it did not free it, TearDown would count the block.
    char* again = gy::textDuplicate(ctx, "k", nullptr);
    ASSERT_TRUE(gy::jsonObjectPut(ctx, owned, again, integer(2), 3, nullptr));
    EXPECT_EQ(owned->first->key, key);
}

TEST_F(JsonObjectTest, IteratorFollowsInsertionOrderAndSurvivesRemovals) {
    GyType* type = gy::getType(ctx, gy::kJsonObjectIteratorTypeId);
    JsonObject* o = newObject();
    // The argument is the pointer to the object, passed by its address, hence the size of a
    // pointer.
    auto* it =
        static_cast<gy::JsonObjectIterator*>(gy::createObjectWithArgs(ctx, type, &o, sizeof o));
    ASSERT_NE(it, nullptr);
    const auto* vt = &gy::kJsonObjectIteratorVtable;
    EXPECT_TRUE(vt->isAtEnd(ctx, it)) << "an empty object";
    gy::destroyObject(ctx, it);

    for (const char* k : {"x", "y", "z"}) ASSERT_TRUE(put(o, k, integer(k[0])));
    it = static_cast<gy::JsonObjectIterator*>(gy::createObjectWithArgs(ctx, type, &o, sizeof o));
    ASSERT_NE(it, nullptr);
    EXPECT_STREQ(vt->key(ctx, it), "x");
    // Removes the very member the iterator stands on. Its position has to move to "y" at once, or
    // it would point to freed memory.
    gy::jsonObjectRemove(ctx, o, "x", nullptr);
    EXPECT_STREQ(vt->key(ctx, it), "y") << "moved on from the removed member";
    EXPECT_TRUE(vt->next(ctx, it));
    EXPECT_STREQ(vt->key(ctx, it), "z");
    // 122 is the code of 'z'.
    EXPECT_EQ(print(vt->value(ctx, it)), "122");
    gy::jsonObjectRemove(ctx, o, "z", nullptr);
    EXPECT_TRUE(vt->isAtEnd(ctx, it));
    EXPECT_NE(gy::queryInterface(ctx, it, gy::kJsonObjectIteratorApiTypeId), nullptr);
    // The iterator keeps the object alive.
    gy::release(ctx, o);
    // The fixture's reference was released just above, so the entry must go too, or TearDown would
    // release it a second time. From here on only the iterator keeps the object alive, and
    // destroying it frees both.
    held_.erase(std::find(held_.begin(), held_.end(), static_cast<void*>(o)));
    gy::destroyObject(ctx, it);
}

// Height of a subtree, checking the ordering and the balance factors on the way.
int checkTree(GyRuntimeContext* ctx, const JsonMember* m, const char* low, const char* high) {
    // An absent child has height 0, so a leaf has height 1 and balance 0.
    if (!m) return 0;
    // low and high are the nearest keys that bound this subtree, both exclusive; null leaves a
    // side open. Passing them down checks a key against all its ancestors, not just its parent.
    if (low) {
        EXPECT_GT(gy::textCompare(ctx, m->key, low), 0);
    }
    if (high) {
        EXPECT_LT(gy::textCompare(ctx, m->key, high), 0);
    }
    int l = checkTree(ctx, m->left, low, m->key);
    int r = checkTree(ctx, m->right, m->key, high);
    // The stored balance is right height minus left height: a member with a single leaf on its
    // right has 1, with one on its left -1.
    EXPECT_EQ(m->balance, r - l) << m->key;
    EXPECT_LE(std::abs(r - l), 1);
    return 1 + std::max(l, r);
}

TEST_F(JsonObjectTest, TreeMatchesAMapOverRandomPutsAndRemoves) {
    // The fixed seed makes each run take the same steps, so a failure can be repeated.
    std::mt19937 random(31);
    JsonObject* o = newObject();
    std::map<std::string, int32_t> model;
    std::vector<std::string> order;
    for (int step = 0; step < 6000; ++step) {
        // With 700 possible keys over 6000 steps, many puts meet an existing key and many removes
        // find one. Two steps in three are puts, so the object still fills up.
        std::string key = "k" + std::to_string(random() % 700);
        if (random() % 3) {
            int32_t n = int32_t(random() % 1000);
            ASSERT_TRUE(put(o, key.c_str(), integer(n)));
            // Must come before the assignment below, which would itself create the key. A replaced
            // value keeps its place, so only new keys are added to the order.
            if (!model.count(key)) order.push_back(key);
            model[key] = n;
        } else {
            gy::jsonObjectRemove(ctx, o, key.c_str(), nullptr);
            if (model.erase(key)) order.erase(std::find(order.begin(), order.end(), key));
        }
        if (step % 500 == 0) checkTree(ctx, o->root, nullptr, nullptr);
    }
    int height = checkTree(ctx, o->root, nullptr, nullptr);
    // A balanced tree of height 14 has at least 986 members. With no more than 700 keys the height
    // can reach 13, so the bound leaves one level to spare.
    EXPECT_LE(height, 14);
    for (const auto& [key, n] : model) {
        JsonValue* v = gy::jsonObjectGet(ctx, o, key.c_str());
        ASSERT_NE(v, nullptr) << key;
        EXPECT_EQ(gy::jsonScalarAsInt32(ctx, reinterpret_cast<gy::JsonScalar*>(v)), n);
    }
    std::vector<std::string> walked;
    // Carries the position from one call to the next, so it must start out zeroed and be used for
    // one walk only.
    gy::JsonMemberWalk walk{};
    for (JsonMember* m = gy::jsonObjectFirstMember(ctx, o, &walk); m;
         m = gy::jsonObjectNextMember(ctx, o, &walk))
        walked.push_back(gy::jsonMemberKey(ctx, o, m));
    EXPECT_EQ(walked, order);
}

// Built top-down, a tree can grow deeper than any walk follows; letting it go must still not
// recurse once per level.
TEST_F(JsonObjectTest, ADeepTreeIsDestroyedWithoutDeepRecursion) {
    auto* top =
        static_cast<gy::JsonArray*>(gy::createObject(ctx, gy::getType(ctx, gy::kJsonArrayTypeId)));
    // The only reference to the top. Its release at the end has to bring down the whole chain.
    ASSERT_TRUE(gy::acquire(ctx, top));
    JsonValue* at = &top->base;
    // Arrays and objects alternate, so both kinds of container have to free their children without
    // one stack frame per level. Each new container is handed to its parent at once and needs no
    // release of its own.
    for (int i = 0; i < 200000; ++i) {
        JsonValue* down = static_cast<JsonValue*>(gy::createObject(
            ctx, gy::getType(ctx, i % 2 ? gy::kJsonArrayTypeId : gy::kJsonObjectTypeId)));
        ASSERT_NE(down, nullptr);
        if (gy::isJsonArray(ctx, at)) {
            auto* a = reinterpret_cast<gy::JsonArray*>(at);
            ASSERT_TRUE(gy::jsonArrayVtable(a)->append(ctx, a, &down, 1));
        } else {
            ASSERT_TRUE(put(reinterpret_cast<JsonObject*>(at), "k", down));
        }
        at = down;
    }
    gy::release(ctx, top);
}

TEST_F(JsonObjectTest, FailingAllocationsLeaveTheObjectAsItWasAndLeakNothing) {
    for (long n = 1; n < 400; ++n) {
        // Armed before the object is created, so the first values of n hit its creation and later
        // ones the scalars and members.
        gytest::TestAllocator::failAt(n);
        auto* o = static_cast<JsonObject*>(
            gy::createObject(ctx, gy::getType(ctx, gy::kJsonObjectTypeId)));
        if (o && gy::acquire(ctx, o)) {
            int added = 0;
            for (int i = 0; i < 12; ++i) {
                JsonValue* v = integer(i);
                if (!v) break;
                std::string key = "key" + std::to_string(i);
                // The flag 2 makes the put dispose of the value when it fails: the loop breaks off
                // without destroying v, and the block count below must still match.
                if (!gy::jsonObjectPut(ctx, o, const_cast<char*>(key.c_str()), v, 2, nullptr))
                    break;
                ++added;
            }
            int counted = 0;
            // Counts along the insertion list. A failed put must not leave a half-made member
            // linked in, so the count has to equal the successful puts.
            for (JsonMember* m = o->first; m; m = m->next) ++counted;
            EXPECT_EQ(counted, added);
            gy::release(ctx, o);
        } else if (o) {
            gy::destroyObject(ctx, o);
        }
        // Fewer allocations than n means that nothing was refused in this round, so higher values
        // of n would only repeat it.
        bool done = gytest::TestAllocator::allocationsSinceArm() < n;
        gytest::TestAllocator::failAt(0);
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, registered_.liveBlocks) << n;
        if (done) break;
    }
}

} // namespace
