// ListIteratorApi's current in an engine, where a client cannot reach: a node without an
// object, and an object that can take no further handle.
#include <gtest/gtest.h>

#include "engine/export_frame.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_iterator.h"
#include "glyphora/gy_printer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/list_iterator.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

// Chains of GyListNode built on the test's stack are wrapped in engine iterators and read back
// through the public list table, which gives node states that the exported functions offer no way
// to make. SetUp enters the engine to get the context that the internal calls need, and acquires
// one owner and one item. TearDown releases both before it destroys the engine, then compares the
// allocator's live blocks with the number taken before the engine existed.
class EngineIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        api = static_cast<const GyListIteratorApi*>(
            gyGetInterface(engine, GY_INTERFACEID_ListIteratorApi));
        ASSERT_NE(api, nullptr);
        // The owner and the one object of the list: string printers, as any shared objects.
        owner = gy::acquire(ctx, gy::createStringPrinter(ctx));
        item = gy::acquire(ctx, gy::createStringPrinter(ctx));
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(item, nullptr);
    }
    void TearDown() override {
        gy::release(ctx, item);
        gy::release(ctx, owner);
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }

    // A public handle on a new iterator over the nodes.
    gyHandle iterate(const GyListNode* first) {
        // The nodes live in the calling test, which releases the iterator's handle before they go
        // out of scope.
        GyListIterator* it = gy::createListIterator(ctx, owner, first);
        EXPECT_NE(it, nullptr);
        return gy::publicHandle(gy::makeHandle(ctx, it, GY_HANDLE_Public));
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    const GyListIteratorApi* api = nullptr;
    void* owner = nullptr;
    void* item = nullptr;

private:
    long liveBefore_ = 0;
};

TEST_F(EngineIteratorTest, ANodeWithoutAnObjectGivesNoHandleAndNoError) {
    GyListNode second{item, nullptr};
    // The chain is built back to front because each node takes its successor's address. With no
    // object in the first node, current returns null while the error stays 0, so a null result
    // alone does not mean failure.
    GyListNode first{nullptr, &second};
    gyHandle it = iterate(&first);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(api->current(engine, it), nullptr);
    EXPECT_EQ(gyGetError(engine), 0u);
    ASSERT_TRUE(api->next(engine, it));
    gyHandle h = api->current(engine, it);
    ASSERT_NE(h, nullptr);
    // Looks behind the new handle: it must lead to the very object in the node, not to a copy.
    EXPECT_EQ(gy::handleObject(ctx, gy::handleValue(h)), item);
    EXPECT_TRUE(gyReleaseObject(engine, h));
    EXPECT_TRUE(gyReleaseObject(engine, it));
}

TEST_F(EngineIteratorTest, AnObjectWithoutRoomForAHandleGivesTheTablesCode) {
    GyListNode only{item, nullptr};
    gyHandle it = iterate(&only);
    ASSERT_NE(it, nullptr);
    auto* shared = static_cast<GySharedObject*>(item);
    const uint32_t word = shared->referenceWord;
    // Fills the low 16 bits and keeps the upper ones, so the object has no room for one more
    // handle. The saved word must be put back before anything is released, or the object's counts
    // would be wrong from then on.
    shared->referenceWord = word | 0xFFFFu;
    EXPECT_EQ(api->current(engine, it), nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_LimitReached);
    shared->referenceWord = word;
    // Nothing moved: the item is still current.
    EXPECT_EQ(api->isAtEnd(engine, it), 0);
    EXPECT_TRUE(gyReleaseObject(engine, it));
}

} // namespace
