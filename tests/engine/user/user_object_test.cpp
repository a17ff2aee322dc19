// White-box tests of user objects: the interface map's shape, the class methods, the wrapper
// made from an object, live counting by the real class, and the failure paths of creation and
// destruction under a failing allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/user/interface_map.h"
#include "engine/user/user_object.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

using gytest::ContextTest;
using gytest::TestAllocator;

namespace {

// ---- The interface map ----

// Height of the subtree; fails the test on a broken order or balance.
int checkedHeight(const gy::InterfaceNode* n, int64_t low, int64_t high, size_t* count) {
    // An empty subtree has height 0 and adds nothing to the count, which ends the recursion.
    if (!n) return 0;
    // Both bounds are exclusive, so an id repeated below its equal fails as well as one on the
    // wrong side. The bounds are 64 bits wide so that the starting pair lies outside the whole
    // range of a 32-bit id.
    EXPECT_GT(n->interfaceId, low);
    EXPECT_LT(n->interfaceId, high);
    ++*count;
    int l = checkedHeight(n->left, low, n->interfaceId, count);
    int r = checkedHeight(n->right, n->interfaceId, high, count);
    // The stored balance is the right height minus the left: subtrees of height 2 and 3 must give
    // 1. It is compared with heights measured here, so a balance left stale by a rotation shows up
    // even where the tree itself is level.
    EXPECT_EQ(n->balance, r - l) << "at id " << n->interfaceId;
    EXPECT_LE(std::abs(r - l), 1) << "at id " << n->interfaceId;
    return 1 + std::max(l, r);
}

struct MapShape {
    int height;
    size_t count;
};
// Walks the whole tree, so a call both measures it and checks order and balance at every node; a
// fault fails the running test without stopping it.
MapShape shapeOf(const gy::InterfaceNode* root) {
    MapShape s{0, 0};
    s.height = checkedHeight(root, INT64_MIN, INT64_MAX, &s.count);
    return s;
}

// Makes marks to compare, not addresses to follow. Id 3 gives 49 here and 50 from implFor, so a
// swapped pair or another id's pair is noticed. The added 1 or 2 keeps id 0 from giving null.
const void* adapterFor(int32_t id) { return reinterpret_cast<const void*>(uintptr_t(id) * 16 + 1); }
const void* implFor(int32_t id) { return reinterpret_cast<const void*>(uintptr_t(id) * 16 + 2); }

using InterfaceMapTest = ContextTest;

TEST_F(InterfaceMapTest, StaysAnAvlTreeOverAThousandShuffledInserts) {
    std::vector<int32_t> ids(1000);
    // The ids run from -300 to 699.
    std::iota(ids.begin(), ids.end(), -300); // negative ids order like any others
    // The seed is fixed, so a failing order comes back on the next run of the same build.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(25));
    gy::InterfaceNode* root = nullptr;
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(gy::putInterface(ctx, &root, ids[i], adapterFor(ids[i]), implFor(ids[i])));
        // A full walk after every insert would be slow, so the shape is checked at i = 0, 97, 194
        // and so on to 970, and once more after the last insert: 12 walks.
        if (i % 97 == 0 || i + 1 == ids.size()) {
            MapShape s = shapeOf(root);
            ASSERT_EQ(s.count, i + 1);
            // The checks in checkedHeight only record a failure and go on. This stops the test at
            // the first bad shape and names the insert it was found after.
            ASSERT_FALSE(::testing::Test::HasFailure()) << "after insert " << i;
        }
    }
    MapShape s = shapeOf(root);
    // An AVL tree of height 14 needs at least 986 nodes and one of height 15 at least 1596, so
    // 1000 nodes cannot reach 15.
    EXPECT_LE(s.height, 14) << "an AVL tree of 1000 nodes is at most 14 high";
    for (int32_t id : ids) {
        const gy::InterfaceNode* n = gy::findInterface(root, id);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->adapter, adapterFor(id));
        EXPECT_EQ(n->implementation, implFor(id));
    }
    // One above the highest id put in, so the search runs down the right edge and off the tree.
    EXPECT_EQ(gy::findInterface(root, 700), nullptr);
    // A second put replaces both and adds no node.
    uint32_t blocks = gy::memoryCounters(ctx).liveBlocks;
    ASSERT_TRUE(gy::putInterface(ctx, &root, ids[500], nullptr, implFor(1)));
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, blocks);
    // The null adapter is stored as given; it does not mean that the old one should stay.
    EXPECT_EQ(gy::findInterface(root, ids[500])->adapter, nullptr);
    EXPECT_EQ(gy::findInterface(root, ids[500])->implementation, implFor(1));
    EXPECT_EQ(shapeOf(root).count, ids.size());
    // Takes the address of the root because it also sets it to null, leaving no pointer to freed
    // nodes.
    gy::freeInterfaceMap(ctx, &root);
    EXPECT_EQ(root, nullptr);
    expectCountersAtBaseline();
}

TEST_F(InterfaceMapTest, AscendingInsertsStayBalancedAndAFailedInsertChangesNothing) {
    gy::InterfaceNode* root = nullptr;
    // Rising ids always go to the right edge, and without rotations they would form a chain 255
    // high. As 255 is 2^8 - 1, a full tree of them has height 8.
    for (int32_t id = 0; id < 255; ++id)
        ASSERT_TRUE(gy::putInterface(ctx, &root, id, nullptr, nullptr));
    EXPECT_EQ(shapeOf(root).height, 8); // perfectly full
    uint32_t blocks = gy::memoryCounters(ctx).liveBlocks;
    // Makes the next allocation fail, which is the one for the new node. The allocator is reset
    // before the checks so that nothing after the put is affected.
    TestAllocator::failAt(1);
    EXPECT_FALSE(gy::putInterface(ctx, &root, 1000, nullptr, nullptr));
    TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, blocks);
    // The walk also checks order and balance again, so a put that had begun to relink nodes before
    // failing would be caught, not just one that added a node.
    EXPECT_EQ(shapeOf(root).count, 255u);
    EXPECT_EQ(gy::findInterface(root, 1000), nullptr);
    gy::freeInterfaceMap(ctx, &root);
    expectCountersAtBaseline();
}

// ---- User objects in a plain context (no engine) ----

class PlainContextTest : public ContextTest {
protected:
    void SetUp() override {
        // The base fixture must go first, since the registrations below need its context.
        ContextTest::SetUp();
        ASSERT_TRUE(gy::registerType(ctx, &gy::kUserObjectDescriptor));
        ASSERT_TRUE(gy::registerType(ctx, &gy::kUserObjectApiDescriptor));
        // Looked up before the snapshot, so that whatever memory the types take belongs to the
        // baseline and is not reported as a leak by a test.
        ASSERT_NE(gy::getType(ctx, GY_TYPEID_UserObject), nullptr);
        ready_ = gy::memoryCounters(ctx);
    }
    void expectNoLeaks() const {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, ready_.liveBlocks);
        EXPECT_EQ(now.bytesInUse, ready_.bytesInUse);
    }
    gy::MemoryCounters ready_{};
};

TEST_F(PlainContextTest, TheClientFormNeedsAnEngine) {
    // The value 1 is only a mark and is not followed here. With no release callback and valid
    // arguments, the lack of an engine is what the creation fails on.
    GyUserObjectClientArgs args{reinterpret_cast<void*>(1), nullptr};
    EXPECT_EQ(
        gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPEID_UserObject), &args, sizeof args),
        nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidState);
    expectNoLeaks();
}

// ---- User objects in an engine ----

int gReleases = 0;
// The counter is a plain int, so this callback belongs in single-threaded tests; the concurrent
// test passes none.
void countingRelease(gyHandle, gyHandle) { ++gReleases; }

// A public interface with an adapter table, as a component would declare it.
constexpr int32_t kProbeApiId = 0x3900;
struct ProbeImpl {
    int32_t (*answer)(GyRuntimeContext* ctx, void* object);
};
// The adapter holds no implementation of its own. It looks up the one stored on the object at each
// call and reads it as an int32_t, so replacing the implementation changes the answer through the
// same table. An object without one answers -1.
int32_t adapterAnswer(GyRuntimeContext* ctx, void* object) noexcept {
    const void* impl = gy::findInterfaceImpl(ctx, object, kProbeApiId);
    return impl ? *static_cast<const int32_t*>(impl) : -1;
}
const ProbeImpl kProbeAdapter{adapterAnswer};
const int32_t kProbeDispatch = 0; // never called: the tests use the adapter directly
const GyTypeDescriptorShort kProbeApi{
    GY_CATEGORY_PublicInterface, kProbeApiId, -1, -1, &kProbeDispatch, &kProbeAdapter, nullptr};

class UserObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        // Taken before the engine exists, so TearDown can demand that destroying the engine gives
        // back every block it took from the client's allocator.
        liveBefore_ = TestAllocator::liveBlocks();
        gReleases = 0;
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(gy::registerType(ctx, &kProbeApi));
        api = static_cast<const GyUserObjectApi*>(gyGetInterface(engine, GY_TYPEID_UserObjectApi));
        ASSERT_NE(api, nullptr);
        // Warm the handle pool and the types so that the counters below see only the tests'.
        gyHandle warm = newClient(nullptr);
        ASSERT_NE(warm, nullptr);
        ASSERT_TRUE(gyReleaseObject(engine, warm));
        gReleases = 0;
        // Has to stay the last step: anything allocated in SetUp after this would look like a leak
        // in each test that calls expectNoLeaks.
        ready_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        // Null when a test has destroyed the engine itself, or when creating it failed.
        if (engine) {
            EXPECT_TRUE(gyDestroyEngine(engine));
        }
        TestAllocator::reset();
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    void expectNoLeaks() const {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, ready_.liveBlocks) << "blocks leaked in the engine";
        EXPECT_EQ(now.bytesInUse, ready_.bytesInUse) << "bytes leaked in the engine";
    }
    // Answers null when the creation fails, which the limit and allocator tests rely on. The
    // caller owns the handle and must release it.
    gyHandle newClient(GyUserReleaseCallback release, void* value = nullptr) {
        GyUserObjectClientArgs args{value, release};
        return gyCreateObjectEx(engine, GY_TYPEID_UserObject, &args, sizeof args);
    }
    // Gives a plain pointer and adds no strong reference, so it is good only while something else
    // keeps the object alive.
    gy::UserObject* objectOf(gyHandle h) {
        return static_cast<gy::UserObject*>(
            gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)));
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    const GyUserObjectApi* api = nullptr;
    // Two baselines work together: this one is the engine's own count, compared while the engine
    // lives, and liveBefore_ is the client allocator's, compared after it is gone.
    gy::MemoryCounters ready_{};
    long liveBefore_ = 0;
};

TEST_F(UserObjectTest, ClassMethodsAnswerByForm) {
    gyHandle client = newClient(countingRelease, reinterpret_cast<void*>(9));
    gy::UserObject* c = objectOf(client);
    ASSERT_NE(c, nullptr);
    const GyUserRecord* record = nullptr;
    gyHandle self = gy::userRecord(ctx, c, &record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(self, record->self);
    EXPECT_EQ(record->engine, engine);
    EXPECT_EQ(record->userValue, reinterpret_cast<void*>(9));
    EXPECT_EQ(record->release, &countingRelease);
    EXPECT_EQ(gy::handleKind(ctx, reinterpret_cast<GyHandleValue>(self)), GY_HANDLE_Borrowed);
    // Starts at a non-null mark, so that the null found afterwards proves the call wrote it.
    const GyUserWrapperPair* pair = reinterpret_cast<const GyUserWrapperPair*>(1);
    EXPECT_EQ(gy::wrappedObject(ctx, c, &pair), nullptr);
    EXPECT_EQ(pair, nullptr);

    void* w = gy::newUserWrapper(ctx, 1001, c);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gy::wrappedObject(ctx, w, &pair), c);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->reportedType, 1001);
    // Here record still points at the client's record from above, so the null shows that the call
    // cleared it for a wrapper.
    EXPECT_EQ(gy::userRecord(ctx, w, &record), nullptr);
    EXPECT_EQ(record, nullptr);
    // The strong count is the upper 16 bits of the reference word. The client's handle is not
    // counted there, so the 1 comes from the wrapper alone.
    EXPECT_EQ(gy::referenceWordOf(ctx, c) >> 16, 1u) << "the wrapper holds its object";
    EXPECT_EQ(gy::methodsOf(ctx, GY_TYPEID_UserObject), &gy::kUserObjectMethods);

    // Any other object is refused by its class.
    gyHandle charset = gyCreateObject(engine, GY_TYPEID_Charset);
    void* other = gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(charset));
    EXPECT_EQ(gy::wrappedObject(ctx, other, &pair), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(gy::userRecord(ctx, other, nullptr), nullptr);
    EXPECT_FALSE(gy::addInterfaceImpl(ctx, other, kProbeApiId, &kProbeAdapter, &kProbeDispatch));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    EXPECT_FALSE(gy::setUserVtable(ctx, other, &kProbeAdapter, 16));
    EXPECT_TRUE(gyReleaseObject(engine, charset));

    gy::destroyObject(ctx, w); // drops the wrapper's reference
    // Back to 0, yet the object lives on through the client's handle; only the release of that
    // handle runs the callback.
    EXPECT_EQ(gy::referenceWordOf(ctx, c) >> 16, 0u);
    EXPECT_TRUE(gyReleaseObject(engine, client));
    EXPECT_EQ(gReleases, 1);
    expectNoLeaks();
}

// A class that is no shared object, to wrap.
struct Plain {
    // There is nothing here but the table pointer, so no reference word exists for a wrapper to
    // count in.
    const void* vtable;
};
constexpr int32_t kPlainType = 0x3901;
GyType* plainType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kPlainType); }
void plainDestroy(GyRuntimeContext*, void*) noexcept {}
bool plainInit(GyRuntimeContext*, void*) noexcept { return true; }
uint32_t plainSize(GyRuntimeContext*) noexcept { return sizeof(Plain); }
const GyObjectVtable kPlainVtable{plainDestroy, plainType};
const GyClassLifecycle kPlainLife{plainInit, nullptr, nullptr};
const GyClassInfo kPlainInfo{plainSize, &kPlainVtable, &kPlainLife, {}, nullptr, nullptr};
const GyTypeDescriptorShort kPlain{
    GY_CATEGORY_ConcreteClass, kPlainType, GY_TYPE_Object, -1, &kPlainInfo, nullptr, nullptr};

TEST_F(UserObjectTest, AWrapperMadeFromAnObjectHoldsOnlySharedObjects) {
    ASSERT_TRUE(gy::registerType(ctx, &kPlain));
    void* plain = gy::createObject(ctx, gy::getType(ctx, kPlainType));
    ASSERT_NE(plain, nullptr);
    // Taken with the plain object already alive, which is why that object is destroyed only after
    // the comparison at the end.
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    EXPECT_EQ(gy::newUserWrapper(ctx, 5, plain), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(gy::newUserWrapper(ctx, 5, nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    gyHandle h = newClient(nullptr);
    gy::UserObject* target = objectOf(h);
    // The target is good this time, so the negative type id alone causes the refusal, and with a
    // different error.
    EXPECT_EQ(gy::newUserWrapper(ctx, -1, target), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    // A target whose strong count is full cannot be wrapped, and is left as it was.
    uint32_t word = target->base.referenceWord;
    // Sets the strong count to 65535 and leaves the lower 16 bits alone: 0x00000001 would become
    // 0xFFFF0001. One more reference would carry out of the word and wrap the count to 0.
    target->base.referenceWord = word | 0xFFFF0000u;
    EXPECT_EQ(gy::newUserWrapper(ctx, 5, target), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    // Must be restored before the release below, which would otherwise find 65535 references that
    // nobody holds.
    target->base.referenceWord = word;
    EXPECT_TRUE(gyReleaseObject(engine, h));
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks);
    gy::destroyObject(ctx, plain);
}

// The wrapper reports an id that is not even registered; counting goes by its class.
TEST_F(UserObjectTest, LiveObjectsAreCountedByTheClassNotTheReportedType) {
    gyHandle target = newClient(nullptr);
    // Taken with the target alive, so it includes the target; that is why the last count is one
    // less.
    uint32_t count = gy::liveObjectCount(ctx);
    GyUserObjectWrapperArgs args{1001, target, 0};
    gyHandle w = gyCreateObjectEx(engine, GY_TYPEID_UserObject, &args, sizeof args);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gyGetType(engine, w), 1001);
    EXPECT_EQ(gy::liveObjectCount(ctx), count + 1);
    // A second acquire refers to the same wrapper, and objects are counted, not the handles to
    // them.
    gyHandle again = gyAcquireObject(engine, w);
    EXPECT_EQ(gy::liveObjectCount(ctx), count + 1);
    EXPECT_TRUE(gyReleaseObject(engine, again));
    EXPECT_TRUE(gyReleaseObject(engine, w));
    EXPECT_EQ(gy::liveObjectCount(ctx), count);
    EXPECT_TRUE(gyReleaseObject(engine, target));
    EXPECT_EQ(gy::liveObjectCount(ctx), count - 1);
    expectNoLeaks();
}

// The first two slots match the class's table in order and type; the third is the client's
// addition.
struct ThreeSlots {
    void (*destroy)(GyRuntimeContext*, void*);
    GyType* (*getType)(GyRuntimeContext*);
    int (*extra)();
};
struct FourSlots {
    ThreeSlots three;
    int (*more)();
};
int extraSlot() { return 3; }

TEST_F(UserObjectTest, SetUserVtableCopiesTheTableAndKeepsTheClassSlots) {
    gyHandle h = newClient(countingRelease);
    gy::UserObject* u = objectOf(h);
    const auto* classTable = static_cast<const GyObjectVtable*>(u->base.vtable);
    // The first two slots are null on purpose: if they were copied as given, the type query and
    // the release below would call null.
    ThreeSlots given{nullptr, nullptr, extraSlot};
    gy::MemoryCounters before = gy::memoryCounters(ctx);

    // One byte short of the two class slots, 15 bytes where pointers take 8.
    EXPECT_FALSE(gy::setUserVtable(ctx, u, &given, 2 * sizeof(void*) - 1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(gy::setUserVtable(ctx, u, &given, 0));
    EXPECT_FALSE(gy::setUserVtable(ctx, u, nullptr, sizeof given));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    TestAllocator::failAt(1);
    EXPECT_FALSE(gy::setUserVtable(ctx, u, &given, sizeof given));
    TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    // The failed calls must leave the object on the class's table, since a half-made change would
    // break its next virtual call.
    EXPECT_EQ(u->base.vtable, classTable);
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks);

    ASSERT_TRUE(gy::setUserVtable(ctx, u, &given, sizeof given));
    const auto* own = static_cast<const ThreeSlots*>(u->base.vtable);
    EXPECT_NE(static_cast<const void*>(own), static_cast<const void*>(&given));
    EXPECT_EQ(own->destroy, classTable->destroy);
    EXPECT_EQ(own->getType, classTable->getType);
    EXPECT_EQ(own->extra, &extraSlot);
    EXPECT_EQ(gyGetType(engine, h), GY_TYPEID_UserObject);
    EXPECT_TRUE(gy::isUserObject(ctx, u));

    // From its own table, asking for more: what lies beyond the old copy reads as null.
    ASSERT_TRUE(gy::setUserVtable(ctx, u, u->base.vtable, sizeof(FourSlots)));
    const auto* four = static_cast<const FourSlots*>(u->base.vtable);
    EXPECT_EQ(four->three.extra, &extraSlot);
    EXPECT_EQ(four->more, nullptr);
    // From the class's own table: only its two slots are read.
    ASSERT_TRUE(gy::setUserVtable(ctx, u, classTable, sizeof(FourSlots)));
    four = static_cast<const FourSlots*>(u->base.vtable);
    // The slot does not carry over from the replaced copy: a new table is built from its source
    // alone.
    EXPECT_EQ(four->three.extra, nullptr);
    EXPECT_EQ(four->three.destroy, classTable->destroy);

    // The copy goes with the object; the class's table is back in place for its last steps.
    EXPECT_TRUE(gyReleaseObject(engine, h));
    EXPECT_EQ(gReleases, 1);
    expectNoLeaks();
}

// A creation that fails leaves the value with the client: its callback is never called.
TEST_F(UserObjectTest, AFailedCreationNeverCallsTheReleaseCallback) {
    uint32_t limit = 16;
    ASSERT_TRUE(gy::setLiveObjectLimit(ctx, &limit));
    std::vector<gyHandle> held;
    // Asks for the live count instead of counting to 16, because objects the engine already holds
    // use up part of the limit. The assert in the loop matters: a failed creation would not raise
    // the count, and the loop would never end.
    while (gy::liveObjectCount(ctx) < limit) {
        held.push_back(newClient(countingRelease));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_EQ(newClient(countingRelease), nullptr);
    EXPECT_EQ(gyGetError(engine), GY_ERROR_LimitReached);
    EXPECT_EQ(gReleases, 0);
    for (gyHandle h : held) EXPECT_TRUE(gyReleaseObject(engine, h));
    EXPECT_EQ(gReleases, static_cast<int>(held.size()));
    ASSERT_TRUE(gy::setLiveObjectLimit(ctx, nullptr));

    // Fails the first allocation, then the second, and so on, until a creation needs fewer than n
    // and succeeds. If it takes 3 allocations, n = 1 to 3 fail and n = 4 ends the loop.
    for (long n = 1;; ++n) {
        gReleases = 0;
        TestAllocator::failAt(n);
        gyHandle h = newClient(countingRelease);
        TestAllocator::reset();
        if (h) {
            EXPECT_TRUE(gyReleaseObject(engine, h));
            EXPECT_EQ(gReleases, 1);
            break;
        }
        EXPECT_EQ(gyGetError(engine), GY_ERROR_OutOfMemory) << "failing allocation " << n;
        EXPECT_EQ(gReleases, 0) << "failing allocation " << n;
        // Ends the test if creation keeps failing for some reason other than the chosen
        // allocation.
        ASSERT_LT(n, 100);
    }
    expectNoLeaks();
}

TEST_F(UserObjectTest, AddImplementationUnderAFailingAllocatorChangesNothing) {
    const int32_t first = 11, second = 22;
    gyHandle h = newClient(nullptr);
    gy::UserObject* u = objectOf(h);
    // The same object goes through every failed try, so anything left by one would be seen by the
    // checks that follow it or by the next try.
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        bool added = api->addImplementation(engine, h, kProbeApiId, &first);
        TestAllocator::reset();
        if (added) break;
        EXPECT_EQ(gyGetError(engine), GY_ERROR_OutOfMemory);
        EXPECT_EQ(gy::findInterfaceImpl(ctx, u, kProbeApiId), nullptr);
        // Both lookups must stay empty, so that no interface is offered without an implementation
        // behind it.
        EXPECT_EQ(gy::queryInterface(ctx, u, kProbeApiId), nullptr);
        ASSERT_LT(n, 100);
    }
    // The object answers the adapter table, which reaches the implementation.
    const auto* impl = static_cast<const ProbeImpl*>(gy::queryInterface(ctx, u, kProbeApiId));
    ASSERT_EQ(impl, &kProbeAdapter);
    EXPECT_EQ(impl->answer(ctx, u), 11);
    TestAllocator::failAt(1, true); // a replacement needs no memory
    EXPECT_TRUE(api->addImplementation(engine, h, kProbeApiId, &second));
    TestAllocator::reset();
    // The table fetched before the replacement is used again without a new query, so a client may
    // keep it across a change of implementation.
    EXPECT_EQ(impl->answer(ctx, u), 22);
    EXPECT_EQ(gy::queryInterface(ctx, u, GY_TYPEID_UserObjectApi), nullptr)
        << "an object offers exactly the interfaces added to it";
    EXPECT_TRUE(gyReleaseObject(engine, h));
    expectNoLeaks();
}

// At teardown the engine may free the object's own handle before it destroys the object (a
// strong handle keeps it until the second pass): the callback still runs once.
TEST_F(UserObjectTest, TheCallbackRunsOnceWhenTeardownFreedTheOwnHandleFirst) {
    gyHandle h = newClient(countingRelease);
    // The handle is not kept, as only the engine's teardown is meant to free it.
    ASSERT_NE(gy::makeHandle(ctx, objectOf(h), GY_HANDLE_Strong), nullptr);
    EXPECT_TRUE(gyReleaseObject(engine, h));
    EXPECT_EQ(gReleases, 0);
    EXPECT_TRUE(gyDestroyEngine(engine));
    // Keeps TearDown from destroying the engine a second time. The context went with it, so
    // expectNoLeaks cannot be used here; the client allocator check in TearDown still applies.
    engine = nullptr;
    EXPECT_EQ(gReleases, 1);
}

// Eight threads exchange the value of one object: each previous value is seen exactly once.
TEST_F(UserObjectTest, ConcurrentExchangesEachSeeADistinctPreviousValue) {
    constexpr int kThreads = 8, kRounds = 2000;
    gyHandle h = newClient(nullptr, nullptr);
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own inner one.
    std::vector<std::vector<uintptr_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // are running.
        threads.emplace_back([&, t] {
            for (int r = 1; r <= kRounds; ++r) {
                // Rounds start at 1, so thread 0 stores 1 to 2000 and thread 7 stores 14001 to
                // 16000. No value is stored twice, and 0 is left for the initial null.
                auto mine = static_cast<uintptr_t>(t * kRounds + r);
                seen[t].push_back(reinterpret_cast<uintptr_t>(
                    api->exchangeUserValue(engine, h, reinterpret_cast<void*>(mine))));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // The last value stored is still in the object and was returned by no exchange. It is read
    // here, after the joins, to complete the set: 16000 previous values and this one make 16001.
    std::vector<uintptr_t> all{reinterpret_cast<uintptr_t>(api->getUserValue(engine, h))};
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kRounds + 1));
    // After sorting, each value must equal its index. If two exchanges had both seen 5, the second
    // 5 would stand at index 6 and fail there.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i) << "value 0 and every one stored, once";
    EXPECT_TRUE(gyReleaseObject(engine, h));
    expectNoLeaks();
}

} // namespace
