// White-box tests of the engine: failing-allocator sweeps through the public calls, the root
// context's shape, and an engine destroyed while another call still holds it.
#include <gtest/gtest.h>

#include "engine/export_frame.h"
#include "engine/root_context.h"
#include "glyphora/glyphora.h"
#include "runtime/core/context.h"
#include "runtime/object/shared_object.h"
#include "runtime/core/type_registry.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

// A minimal public class for the sweeps.
struct Box {
    // Has to stay the first member: the callbacks below get one void pointer and use it both as a
    // Box and as the argument of the gy::sharedObject calls.
    GySharedObject base;
    int32_t value;
};
constexpr int32_t kBoxType = 0x3100;
// Looks the type up in the given context, so kBox must be registered there before a Box is
// created.
GyType* boxType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kBoxType); }
void boxDestroy(GyRuntimeContext* ctx, void* o) noexcept { gy::sharedObjectDestroy(ctx, o); }
bool boxInit(GyRuntimeContext* ctx, void* o) noexcept {
    static_cast<Box*>(o)->value = 1;
    return gy::sharedObjectInit(ctx, o);
}
// Copies only the field Box adds; the base part is left to sharedObjectCopyInit, whose result
// decides whether the copy succeeded.
bool boxCopy(GyRuntimeContext* ctx, void* o, const void* s) noexcept {
    static_cast<Box*>(o)->value = static_cast<const Box*>(s)->value;
    return gy::sharedObjectCopyInit(ctx, o, s);
}
uint32_t boxSize(GyRuntimeContext*) noexcept { return sizeof(Box); }
const GyObjectVtable kBoxVtable{boxDestroy, boxType};
const GyClassLifecycle kBoxLife{boxInit, boxCopy, nullptr};
const GyClassInfo kBoxInfo{boxSize, &kBoxVtable, &kBoxLife, {}, nullptr, nullptr};
const GyTypeDescriptorLong kBox{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                {GY_CATEGORY_ConcreteClass, kBoxType, GY_TYPE_SharedObject, -1,
                                 &kBoxInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

GyRuntimeContext* contextOf(gyHandle engine) { return GlyphoraEngine->enterEngine(engine, false); }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
    }
    // A test that stops at a failed ASSERT before gyDestroyEngine is reported here as well, since
    // its engine still holds client blocks.
    void TearDown() override {
        TestAllocator::reset();
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    long liveBefore_ = 0;
};

// Fails the first allocation, then the second, and so on until creation gets through. If creation
// needs five allocations, n = 1 to 5 must each fail cleanly and n = 6 returns the engine and ends
// the loop.
TEST_F(EngineTest, CreationUnderFailingAllocatorReportsOutOfMemoryAndLeaksNothing) {
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        // Disarmed before any other call, so that the failure can only hit the creation itself and
        // not the destroy or the error query.
        TestAllocator::failAt(0);
        if (e) {
            // Success at n = 1 would mean that creation never used the client allocator and the
            // sweep had tested nothing.
            EXPECT_GT(n, 1);
            EXPECT_TRUE(gyDestroyEngine(e));
            break;
        }
        // No engine came back to ask, so the error is read with a null handle.
        EXPECT_EQ(gyGetError(nullptr), GY_ERROR_OutOfMemory) << "failing allocation " << n;
        ASSERT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "failing allocation " << n;
        // Ends the loop if creation never succeeds, however large n grows.
        ASSERT_LT(n, 10000);
    }
}

TEST_F(EngineTest, ObjectCallsUnderFailingAllocatorLeaveTheEngineAsItWas) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    GyRuntimeContext* ctx = contextOf(e);
    ASSERT_TRUE(gy::registerType(ctx, &kBox));
    gyHandle first = gyCreateObject(e, kBoxType); // the handle pool exists from here on
    ASSERT_NE(first, nullptr);
    // Taken after the first object, or a pool built during a failing call would look like a leak.
    // The snapshot serves all three sweeps and is not renewed between them.
    gy::MemoryCounters base = gy::memoryCounters(ctx);
    // Each call either fails with OutOfMemory and leaves the counters, or succeeds.
    auto sweep = [&](const char* what, auto call) {
        for (long n = 1;; ++n) {
            TestAllocator::failAt(n);
            gyHandle h = call();
            TestAllocator::failAt(0);
            if (h) {
                // Brings the counters back to the snapshot; a block left behind by this success
                // would show at the next sweep's first failing call.
                EXPECT_TRUE(gyReleaseObject(e, h)) << what;
                break;
            }
            EXPECT_EQ(gyGetError(e), GY_ERROR_OutOfMemory) << what << " at " << n;
            gy::MemoryCounters now = gy::memoryCounters(ctx);
            ASSERT_EQ(now.liveBlocks, base.liveBlocks) << what << " at " << n;
            ASSERT_EQ(now.bytesInUse, base.bytesInUse) << what << " at " << n;
            // Inside the lambda a failed ASSERT leaves only this sweep; the test goes on with the
            // next one.
            ASSERT_LT(n, 1000);
        }
    };
    // A call that allocates nothing succeeds at n = 1 and is accepted, unlike in the engine
    // creation sweep.
    sweep("create", [&] { return gyCreateObject(e, kBoxType); });
    sweep("clone", [&] { return gyCloneObject(e, first); });
    sweep("acquire", [&] { return gyAcquireObject(e, first); });
    // The source of the clones and acquired handles must still resolve after all the failed calls.
    EXPECT_EQ(gyGetType(e, first), kBoxType);
    // The first object is deliberately still open: destroying the engine has to free it too, which
    // TearDown checks.
    EXPECT_TRUE(gyDestroyEngine(e));
}

TEST_F(EngineTest, EngineTypeLivesOnlyInTheFlaggedRootContext) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    GyRuntimeContext* root = gy::existingRootContext();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(gy::contextFlags(root) & gy::kContextFlagRoot);
    EXPECT_NE(gy::descriptorOf(root, GY_TYPE_Engine), nullptr);
    GyRuntimeContext* ctx = contextOf(e);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx, root);
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPE_Engine), nullptr);
    EXPECT_FALSE(gy::contextFlags(ctx) & gy::kContextFlagRoot);
    // The engine context allocates through the client's functions, the Engine object not.
    EXPECT_EQ(ctx->memory.malloc_fn, TestAllocator::functions()->malloc_fn);
    // Blocks of the root context therefore never show in TestAllocator::liveBlocks, and the leak
    // checks of this fixture cover what the engine contexts allocate.
    EXPECT_NE(root->memory.malloc_fn, TestAllocator::functions()->malloc_fn);
    EXPECT_TRUE(gyDestroyEngine(e));
}

// The lexer and parser bases and the JSON values live in the document layer, which fills the
// engine's list slots.
TEST_F(EngineTest, EngineContextRegistersTheDocumentLayersTypes) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    GyRuntimeContext* ctx = contextOf(e);
    ASSERT_NE(ctx, nullptr);
    // EXPECT with the id streamed in, so one run names every missing type and not just the first.
    for (int32_t id : {221, 222, 3000, 3001, 3004, 3005, 3006, 3007, 3008}) EXPECT_NE(gy::descriptorOf(ctx, id), nullptr) << id;
    EXPECT_TRUE(gyDestroyEngine(e));
}

TEST_F(EngineTest, DestroyWhileACallHoldsTheEngineFinishesWhenTheCallLeaves) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    long live = TestAllocator::liveBlocks();
    {
        gy::ExportFrame inside(e); // another thread's call in progress
        ASSERT_NE(inside.context(), nullptr);
        // Reports success at once although the frame above still holds the engine; the teardown
        // itself waits.
        EXPECT_TRUE(gyDestroyEngine(e));
        // The handle is gone for new calls, but the running call's context is intact.
        EXPECT_EQ(gyGetError(e), GY_ERROR_InvalidEngine);
        gy::MemoryCounters m = gy::memoryCounters(inside.context());
        EXPECT_GT(m.liveBlocks, 0u);
        // The same count as before the destroy shows that nothing of the engine has been freed
        // yet.
        EXPECT_EQ(TestAllocator::liveBlocks(), live);
    }
    // The frame's destructor ran at the closing brace and dropped the last hold, so the engine's
    // blocks must be back by now.
    EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_);
}

} // namespace

namespace {

TEST_F(EngineTest, TheExportFrameAllocatesNothing) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    GyRuntimeContext* ctx = contextOf(e);
    ASSERT_TRUE(gy::registerType(ctx, &kBox));
    gyHandle h = gyCreateObject(e, kBoxType);
    ASSERT_NE(h, nullptr);
    GyRuntimeContext* root = gy::existingRootContext();
    // Both contexts are watched, because a call resolves the engine handle through the root and
    // the object handle through the engine. The snapshots follow the setup, whose own allocations
    // must not count.
    uint32_t rootBefore = gy::memoryCounters(root).allocations;
    uint32_t engineBefore = gy::memoryCounters(ctx).allocations;
    // Repeated so that an allocation made only now and then, such as a table growing, would also
    // show.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(gyGetType(e, h), kBoxType);
        ASSERT_EQ(gyIsSame(e, h, h), 1);
        ASSERT_EQ(gyGetError(e), 0u);
    }
    EXPECT_EQ(gy::memoryCounters(root).allocations, rootBefore);
    EXPECT_EQ(gy::memoryCounters(ctx).allocations, engineBefore);
    EXPECT_TRUE(gyDestroyEngine(e));
}

} // namespace
