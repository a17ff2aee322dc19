// Iterator and ListIterator inside a runtime context: the core type and its tables, the walk,
// the owner's reference, the refused initialiser records and allocation failures.
#include <gtest/gtest.h>

#include "glyphora/gy_iterator.h"
#include "runtime/core/core_types.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/iterator.h"
#include "runtime/object/list_iterator.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "tests/support/context_fixture.h"

using gytest::TestAllocator;

namespace {

// An item of a list: a shared object with a number.
struct Item {
    // The header stays first, so the pointer that gy::createObject returns serves both as the
    // object and as the Item.
    GySharedObject base;
    int32_t value;
};
// A list owner: three chained nodes over items it holds by strong references.
struct Shelf {
    GySharedObject base;
    // The nodes live inside the shelf and end with it. An iterator standing on one of them
    // therefore needs the shelf itself to stay alive.
    GyListNode nodes[3];
};
constexpr int32_t kItemType = 0x3430;
constexpr int32_t kShelfType = 0x3431;
constexpr int32_t kPlainType = 0x3432;

// The vtables below name these functions. They look the type up in the context they are given,
// since SetUp registers the test types per context.
GyType* itemType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kItemType); }
GyType* shelfType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kShelfType); }
GyType* plainType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kPlainType); }

bool shelfInit(GyRuntimeContext* ctx, void* object) noexcept {
    auto* s = static_cast<Shelf*>(object);
    // Chains node 0 to 1 and 1 to 2, and ends node 2 with null. The object slots start as null, so
    // shelfDestroy meets a defined pointer even if newShelf could not create an item.
    for (int i = 0; i < 3; ++i) s->nodes[i] = {nullptr, i < 2 ? &s->nodes[i + 1] : nullptr};
    return gy::sharedObjectInit(ctx, object);
}
// Gives back the items while the nodes can still be read, and ends with the base's destroy. A slot
// may be null here: ANodeWithoutAnObjectIsAnItem destroys a shelf whose middle slot is empty.
void shelfDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    for (GyListNode& n : static_cast<Shelf*>(object)->nodes) gy::release(ctx, n.object);
    gy::sharedObjectDestroy(ctx, object);
}

const GyObjectVtable kItemVtable{gy::sharedObjectDestroy, itemType};
const GyObjectVtable kShelfVtable{shelfDestroy, shelfType};
// Plain objects use the base object's destroy and init and carry no reference counts. They serve
// as the owner that a ListIterator has to refuse.
const GyObjectVtable kPlainVtable{gy::objectDestroy, plainType};
const GyClassLifecycle kItemLife{gy::sharedObjectInit, nullptr, nullptr};
const GyClassLifecycle kShelfLife{shelfInit, nullptr, nullptr};
const GyClassLifecycle kPlainLife{gy::objectInit, nullptr, nullptr};
const GyClassInfo kItemInfo{
    gy::instanceSize<Item>, &kItemVtable, &kItemLife, {nullptr}, nullptr, nullptr};
const GyClassInfo kShelfInfo{
    gy::instanceSize<Shelf>, &kShelfVtable, &kShelfLife, {nullptr}, nullptr, nullptr};
const GyClassInfo kPlainInfo{
    gy::instanceSize<Item>, &kPlainVtable, &kPlainLife, {nullptr}, nullptr, nullptr};
const GyTypeDescriptorLong kItem =
    gy::concreteClass({.id = kItemType, .base = GY_TYPE_SharedObject, .info = &kItemInfo});
const GyTypeDescriptorLong kShelf =
    gy::concreteClass({.id = kShelfType, .base = GY_TYPE_SharedObject, .info = &kShelfInfo});
const GyTypeDescriptorLong kPlain =
    gy::concreteClass({.id = kPlainType, .base = GY_TYPE_Object, .info = &kPlainInfo});

class IteratorTest : public gytest::ContextTest {
protected:
    // Looks each type up right after registering it, so that blocks a first lookup may take are
    // already part of the baseline read below and do not count as a leak of the test.
    void SetUp() override {
        ContextTest::SetUp();
        for (const void* d : {(const void*)&gy::kListIteratorDescriptor, (const void*)&kItem,
                              (const void*)&kShelf, (const void*)&kPlain}) {
            ASSERT_TRUE(gy::registerType(ctx, d));
            ASSERT_NE(gy::getType(ctx, gy::descriptorCore(d)->typeId), nullptr);
        }
        base_ = gy::memoryCounters(ctx);
    }
    // Compares the counters while the context still exists, then lets the base tear it down. Each
    // test must therefore have given back its shelf, items and iterators by its last line.
    void TearDown() override {
        gy::MemoryCounters now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        ContextTest::TearDown();
    }

    // A shelf of three items valued 10, 20 and 30, held by the caller's one strong reference.
    Shelf* newShelf() {
        // A created object starts with no references, and adopt makes it the caller's one strong
        // reference. A single gy::release on the returned shelf is then enough to end it.
        auto* s = static_cast<Shelf*>(gy::adopt(ctx, gy::createObject(ctx, shelfType(ctx))));
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        for (int i = 0; i < 3; ++i) {
            auto* item = static_cast<Item*>(gy::adopt(ctx, gy::createObject(ctx, itemType(ctx))));
            EXPECT_NE(item, nullptr);
            if (item) item->value = 10 * (i + 1);
            // The item's only reference moves into the node without another count, and
            // shelfDestroy gives it back.
            s->nodes[i].object = item;
        }
        return s;
    }
    // The strong count is the upper half of the reference word, and the lower half counts handles:
    // 0x00020000 gives 2.
    uint32_t strongRefs(void* object) { return gy::referenceWordOf(ctx, object) >> 16; }
    // Returns -1 when there is no current object, a value that cannot be mistaken for 10, 20 or
    // 30.
    int32_t valueAt(void* iterator) {
        auto* item = static_cast<Item*>(gy::listIteratorCurrent(ctx, iterator));
        return item ? item->value : -1;
    }
    // Creates the iterator from a raw record and a size given separately, so a test can pair a
    // valid record with a wrong size.
    GyListIterator* withArgs(const void* args, uint32_t size) {
        return static_cast<GyListIterator*>(
            gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPEID_ListIterator), args, size));
    }

private:
    gy::MemoryCounters base_{};
};

TEST_F(IteratorTest, IteratorIsACoreAbstractClassAnsweringItsInterface) {
    const GyTypeDescriptor* d = gy::descriptorOf(ctx, GY_TYPEID_Iterator);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->category, uint32_t(GY_CATEGORY_AbstractClass));
    EXPECT_EQ(d->baseTypeId, GY_TYPE_SharedObject);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPEID_Iterator), 0x01000000u);
    EXPECT_EQ(gy::methodsOf(ctx, GY_TYPEID_Iterator), &gy::kIteratorMethods);
    // An abstract class has a type that can be looked up but gives no instances.
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, GY_TYPEID_Iterator)), nullptr);

    // A ListIterator answers 214 itself and 150 through its base.
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPEID_ListIterator, GY_INTERFACEID_IteratorApi),
              &gy::kIteratorMethods);
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPEID_ListIterator, GY_INTERFACEID_ListIteratorApi),
              &gy::kListIteratorVtable);
    // The query climbs from a class to its base and not down to subclasses, so the base does not
    // answer for the list's own interface.
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPEID_Iterator, GY_INTERFACEID_ListIteratorApi),
              nullptr);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPEID_ListIterator), 0x01000000u);
}

TEST_F(IteratorTest, AnEmptyIterationHoldsNothing) {
    Shelf* shelf = newShelf();
    ASSERT_NE(shelf, nullptr);
    // No first node: no reference on the owner, even when one is named.
    GyListIterator* it = gy::createListIterator(ctx, shelf, nullptr);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(strongRefs(shelf), 1u);
    // With no owner stored there is nothing to give back, which is why the shelf still counts 1
    // after the iterator is destroyed.
    EXPECT_EQ(it->owner, nullptr);
    EXPECT_TRUE(gy::iteratorIsAtEnd(ctx, it));
    EXPECT_EQ(gy::listIteratorCurrent(ctx, it), nullptr);
    // Clearing first makes sure that the error read below was set by iteratorNext and not by an
    // earlier call.
    gy::clearError(ctx);
    EXPECT_FALSE(gy::iteratorNext(ctx, it));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NoSuchItem);
    gy::destroyObject(ctx, it);
    EXPECT_EQ(strongRefs(shelf), 1u);
    gy::release(ctx, shelf);

    GyListIterator* bare = gy::createListIterator(ctx, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(gy::iteratorIsAtEnd(ctx, bare));
    gy::destroyObject(ctx, bare);
}

TEST_F(IteratorTest, AWalkOverThreeNodesKeepsTheOwnerAlive) {
    Shelf* shelf = newShelf();
    ASSERT_NE(shelf, nullptr);
    GyListIterator* it = gy::createListIterator(ctx, shelf, &shelf->nodes[0]);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(strongRefs(shelf), 2u);
    // The caller lets go: the iterator's reference keeps the shelf and its nodes.
    gy::release(ctx, shelf);
    // The count went from 1 to 2 when the iterator was created and is back at 1. From here on the
    // shelf pointer is valid only because of the iterator.
    EXPECT_EQ(strongRefs(shelf), 1u);

    for (int32_t expected : {10, 20, 30}) {
        ASSERT_FALSE(gy::iteratorIsAtEnd(ctx, it));
        EXPECT_EQ(valueAt(it), expected);
        // The current object is lent, not referenced.
        EXPECT_EQ(strongRefs(gy::listIteratorCurrent(ctx, it)), 1u);
        // Stepping off the last node still succeeds: at value 30 the call returns true and leaves
        // the iterator at its end. The next call, made when already at the end, returns false.
        EXPECT_TRUE(gy::iteratorNext(ctx, it));
    }
    EXPECT_TRUE(gy::iteratorIsAtEnd(ctx, it));
    EXPECT_EQ(gy::listIteratorCurrent(ctx, it), nullptr);
    EXPECT_FALSE(gy::iteratorNext(ctx, it));

    // The class table and the base's dispatch agree.
    const auto* vt = static_cast<const GyListIteratorVtable*>(it->base.vtable);
    EXPECT_EQ(vt, &gy::kListIteratorVtable);
    EXPECT_TRUE(gy::isIterator(ctx, it));
    EXPECT_TRUE(gy::isListIterator(ctx, it));
    EXPECT_FALSE(gy::isIterator(ctx, shelf));
    EXPECT_FALSE(gy::isListIterator(ctx, nullptr));

    // Destroying the iterator gives back the last reference: shelf and items go (the fixture
    // checks that nothing stays behind).
    gy::destroyObject(ctx, it);
}

// Runs each bad record through creation and checks the error and the shelf's count, then shows
// that the same good record works once the count has room.
TEST_F(IteratorTest, InitialiserRecordsOtherThanTheOneAreRefused) {
    Shelf* shelf = newShelf();
    ASSERT_NE(shelf, nullptr);
    // Starts at the middle node, so the accepted walk at the end of the test must begin with value
    // 20.
    const GyListIteratorArgs good{shelf, &shelf->nodes[1]};
    struct Refusal {
        const char* name;
        const void* args;
        uint32_t size;
        uint32_t error;
    };
    const GyListIteratorArgs noOwner{nullptr, &shelf->nodes[0]};
    Item* plain = static_cast<Item*>(gy::createObject(ctx, plainType(ctx)));
    ASSERT_NE(plain, nullptr);
    // The plain object has an Item's size but derives from Object, so it is the type check that
    // has to refuse it.
    const GyListIteratorArgs plainOwner{plain, &shelf->nodes[0]};
    const Refusal refusals[] = {
        {"4-byte record", &good, 4, GY_ERROR_InvalidInitArguments},
        {"8-byte record", &good, 8, GY_ERROR_InvalidInitArguments},
        {"a longer record", &good, sizeof good + 8, GY_ERROR_InvalidInitArguments},
        {"no record", nullptr, sizeof good, GY_ERROR_InvalidInitArguments},
        {"nodes without an owner", &noOwner, sizeof noOwner, GY_ERROR_InvalidArgument},
        {"an owner that is not shared", &plainOwner, sizeof plainOwner, GY_ERROR_InvalidObjectType},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        gy::clearError(ctx);
        EXPECT_EQ(withArgs(r.args, r.size), nullptr);
        EXPECT_EQ(gy::getError(ctx), r.error);
        // A refused creation keeps no reference, including for the records that name the shelf as
        // owner.
        EXPECT_EQ(strongRefs(shelf), 1u);
    }
    // Creating the class without any record is refused too.
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, GY_TYPEID_ListIterator)), nullptr);

    // An owner whose strong count is full cannot be held.
    const uint32_t word = shelf->base.referenceWord;
    // 0xFFFF0000 is a strong count of 65535. One more would carry out of the 32-bit word and leave
    // 0, so the reference is refused and the word stays as it was.
    shelf->base.referenceWord = 0xFFFF0000u;
    gy::clearError(ctx);
    EXPECT_EQ(withArgs(&good, sizeof good), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_EQ(shelf->base.referenceWord, 0xFFFF0000u);
    // The real count must be back before the shelf is used again, or the release at the end would
    // not be the last one.
    shelf->base.referenceWord = word;

    // The record itself starts a walk wherever its first node is.
    GyListIterator* it = withArgs(&good, sizeof good);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(valueAt(it), 20);
    gy::destroyObject(ctx, it);
    gy::destroyObject(ctx, plain);
    gy::release(ctx, shelf);
}

TEST_F(IteratorTest, ANodeWithoutAnObjectIsAnItem) {
    Shelf* shelf = newShelf();
    ASSERT_NE(shelf, nullptr);
    gy::release(ctx, shelf->nodes[1].object);
    shelf->nodes[1].object = nullptr;
    GyListIterator* it = gy::createListIterator(ctx, shelf, &shelf->nodes[0]);
    ASSERT_NE(it, nullptr);
    gy::release(ctx, shelf);
    int items = 0;
    // The end is decided by the node chain and not by the object. The middle node gives a null
    // current object, just as the end does, so a loop that stopped on null would count 1 instead
    // of 3.
    for (; !gy::iteratorIsAtEnd(ctx, it); gy::iteratorNext(ctx, it)) ++items;
    EXPECT_EQ(items, 3);
    gy::destroyObject(ctx, it);
}

// A subclass of Iterator that leaves its slots empty fails through the base's dispatch.
TEST_F(IteratorTest, ASubclassWithoutItsSlotsIsNotImplemented) {
    // A bare header on the stack is enough, because the calls only dispatch through its vtable. It
    // is not created by the context and must not be destroyed through it.
    GySharedObject fake{&gy::kIteratorVtable, 0};
    gy::clearError(ctx);
    // A failing isAtEnd answers true, so a loop that runs until the end stops instead of spinning
    // on a class without slots.
    EXPECT_TRUE(gy::kIteratorMethods.isAtEnd(ctx, &fake));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    gy::clearError(ctx);
    EXPECT_FALSE(gy::kIteratorMethods.next(ctx, &fake));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
}

TEST_F(IteratorTest, FailedAllocationsLeaveTheOwnerAsItWas) {
    Shelf* shelf = newShelf();
    ASSERT_NE(shelf, nullptr);
    // Lets the first allocation fail, then the second and so on, until creation gets through
    // because it needs fewer than n. The bound of 100 stops the loop if creation never succeeds.
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 100);
        gy::clearError(ctx);
        TestAllocator::failAt(n);
        GyListIterator* it = gy::createListIterator(ctx, shelf, &shelf->nodes[0]);
        // Disarmed before anything else runs, so the checks and the destroy below are not hit by
        // the planned failure.
        TestAllocator::failAt(0);
        if (it) {
            EXPECT_EQ(strongRefs(shelf), 2u);
            gy::destroyObject(ctx, it);
            break;
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
        EXPECT_EQ(strongRefs(shelf), 1u);
    }
    gy::release(ctx, shelf);
}

} // namespace
