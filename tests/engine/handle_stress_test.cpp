// Stress of handle values shared between threads through the exported calls: handles are
// created, released and reused while other threads still call with the old values. A stale
// value must either be refused or name a live object; it must never reach a freed one.
// Bounded by an iteration count and a soft deadline; nothing here measures time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "glyphora/glyphora.h"
#include "engine/export_frame.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/shared_object.h"
#include "tests/support/test_allocator.h"

using gytest::TestAllocator;

namespace {

std::atomic<long> gBoxesMade{0};
std::atomic<long> gBoxesDestroyed{0};

struct Box {
    GySharedObject base;
    uint32_t value;
};
constexpr int32_t kBoxType = 0x3110;
GyType* boxType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kBoxType); }
void boxDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    static_cast<Box*>(o)->value = 0xDEADu;
    gBoxesDestroyed.fetch_add(1, std::memory_order_relaxed);
    gy::sharedObjectDestroy(ctx, o);
}
bool boxInit(GyRuntimeContext* ctx, void* o) noexcept {
    static_cast<Box*>(o)->value = 7;
    gBoxesMade.fetch_add(1, std::memory_order_relaxed);
    return gy::sharedObjectInit(ctx, o);
}
bool boxCopy(GyRuntimeContext* ctx, void* o, const void* s) noexcept {
    static_cast<Box*>(o)->value = static_cast<const Box*>(s)->value;
    gBoxesMade.fetch_add(1, std::memory_order_relaxed);
    return gy::sharedObjectCopyInit(ctx, o, s);
}
uint32_t boxSize(GyRuntimeContext*) noexcept { return sizeof(Box); }
const GyObjectVtable kBoxVtable{boxDestroy, boxType};
const GyClassLifecycle kBoxLife{boxInit, boxCopy, nullptr};
const GyClassInfo kBoxInfo{boxSize, &kBoxVtable, &kBoxLife, {}, nullptr, nullptr};
const GyTypeDescriptorLong kBox{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                {GY_CATEGORY_ConcreteClass, kBoxType, GY_TYPE_SharedObject, -1,
                                 &kBoxInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

constexpr int kThreads = 8;
constexpr int kSlots = 16;
constexpr long kIterations = 20000;
// A soft stop so that slow (sanitized) builds stay short; it is never asserted.
constexpr auto kBudget = std::chrono::seconds(3);

// A small per-thread generator: the interleavings differ from run to run anyway.
struct Rng {
    uint32_t s;
    uint32_t next() noexcept {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

class HandleStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
        gBoxesMade = 0;
        gBoxesDestroyed = 0;
    }
    void TearDown() override {
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }
    long liveBefore_ = 0;
};

// Each slot owns one public handle. A thread that swaps a slot owns the value it took out and
// releases it; every thread also calls with whatever value it last saw in any slot, which by
// then may be closed, or closed and handed out again for another object.
TEST_F(HandleStressTest, StaleObjectHandlesAreRefusedOrNameALiveObject) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(gy::registerType(GlyphoraEngine->enterEngine(e, false), &kBox));
    uint32_t unlimited = 0;
    ASSERT_TRUE(gySetTypeProperty(e, GY_TYPEID_SharedObject, 0, &unlimited, sizeof unlimited));

    std::atomic<gyHandle> slots[kSlots];
    for (auto& s : slots) s = nullptr;
    std::atomic<bool> go{false};
    std::atomic<long> wrongAnswers{0};
    auto deadline = std::chrono::steady_clock::now() + kBudget;

    auto worker = [&](uint32_t seed) {
        Rng rng{seed};
        while (!go.load()) std::this_thread::yield();
        for (long i = 0; i < kIterations; ++i) {
            if ((i & 255) == 0 && std::chrono::steady_clock::now() > deadline) break;
            std::atomic<gyHandle>& slot = slots[rng.next() % kSlots];
            gyHandle seen = slot.load();
            switch (rng.next() % 8) {
            case 0:
            case 1: { // replace: the old handle is released right away, its record freed
                gyHandle fresh = (rng.next() & 1) || !seen ? gyCreateObject(e, kBoxType)
                                                           : gyCloneObject(e, seen);
                gyHandle old = slot.exchange(fresh);
                if (old) gyReleaseObject(e, old);
                break;
            }
            case 2: { // a handle of our own on whatever the value names now, then let go
                gyHandle mine = seen ? gyAcquireObject(e, seen) : nullptr;
                if (mine) {
                    if (gyGetType(e, mine) != kBoxType) wrongAnswers.fetch_add(1);
                    gyReleaseObject(e, mine);
                }
                break;
            }
            case 3: { // the call's own pin is a strong reference while it reads
                uint32_t strong = 0;
                if (seen && gyGetProperty(e, seen, 0x40001, &strong, sizeof strong) && strong == 0)
                    wrongAnswers.fetch_add(1);
                break;
            }
            case 4: {
                int32_t same = gyIsSame(e, seen, slots[rng.next() % kSlots].load());
                if (same != -1 && same != 0 && same != 1) wrongAnswers.fetch_add(1);
                break;
            }
            default: { // the reading calls race the swaps above
                int32_t type = gyGetType(e, seen);
                if (type != -1 && type != kBoxType) wrongAnswers.fetch_add(1);
                break;
            }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) pool.emplace_back(worker, 0x9E3779B9u * (t + 1));
    go = true;
    for (auto& th : pool) th.join();

    EXPECT_EQ(wrongAnswers.load(), 0);
    for (auto& s : slots) {
        if (gyHandle h = s.exchange(nullptr)) {
            EXPECT_TRUE(gyReleaseObject(e, h));
        }
    }
    // With the last handles closed every object is gone before the engine goes.
    EXPECT_EQ(gBoxesDestroyed.load(), gBoxesMade.load());
    EXPECT_TRUE(gyDestroyEngine(e));
}

// The close that drops the last handle runs while another thread still holds the object by a
// strong reference and lets go as soon as it sees the handle gone: the object is destroyed by
// that thread, so the closing thread must be done with it by the time its handle goes.
TEST_F(HandleStressTest, LastHandleClosedWhileAnotherThreadHoldsTheObject) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    ASSERT_NE(e, nullptr);
    GyRuntimeContext* ctx = GlyphoraEngine->enterEngine(e, false);
    ASSERT_TRUE(gy::registerType(ctx, &kBox));
    for (int round = 0; round < 200; ++round) {
        gyHandle h = gyCreateObject(e, kBoxType);
        ASSERT_NE(h, nullptr);
        void* held = gy::pinHandleObject(ctx, gy::handleValue(h)); // as a running call holds it
        ASSERT_NE(held, nullptr);
        std::thread holder([&] {
            while (gy::referenceWordOf(ctx, held) & 0xFFFFu) std::this_thread::yield();
            gy::unpinObject(ctx, held); // the last reference: the object goes here
        });
        EXPECT_TRUE(gyReleaseObject(e, h));
        holder.join();
    }
    EXPECT_EQ(gBoxesDestroyed.load(), gBoxesMade.load());
    EXPECT_TRUE(gyDestroyEngine(e));
}

// Engine handles live in the root context's table: engines are created and destroyed while
// other threads call with engine handle values seen earlier.
TEST_F(HandleStressTest, StaleEngineHandlesAreRefusedOrNameALiveEngine) {
    constexpr int kEngineSlots = 4;
    constexpr long kEngineIterations = 400;
    std::atomic<gyHandle> slots[kEngineSlots];
    for (auto& s : slots) s = nullptr;
    std::atomic<bool> go{false};
    std::atomic<long> wrongAnswers{0};
    auto deadline = std::chrono::steady_clock::now() + kBudget;

    auto worker = [&](uint32_t seed) {
        Rng rng{seed};
        while (!go.load()) std::this_thread::yield();
        for (long i = 0; i < kEngineIterations; ++i) {
            if ((i & 15) == 0 && std::chrono::steady_clock::now() > deadline) break;
            std::atomic<gyHandle>& slot = slots[rng.next() % kEngineSlots];
            gyHandle seen = slot.load();
            if (rng.next() % 4 == 0) {
                gyHandle fresh =
                    gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
                gyHandle old = slot.exchange(fresh);
                if (old && !gyDestroyEngine(old)) wrongAnswers.fetch_add(1);
                continue;
            }
            // An object made in an engine that is destroyed meanwhile goes with the engine;
            // when the value names a newer engine by then, the object's handle is not its.
            gyHandle object = gyCreateObject(seen, GY_TYPE_MemoryByteStream);
            if (!object) continue;
            int32_t type = gyGetType(seen, object);
            if (type != GY_TYPE_MemoryByteStream && type != -1) wrongAnswers.fetch_add(1);
            gyReleaseObject(seen, object);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) pool.emplace_back(worker, 0x85EBCA6Bu * (t + 1));
    go = true;
    for (auto& th : pool) th.join();

    EXPECT_EQ(wrongAnswers.load(), 0);
    for (auto& s : slots) {
        if (gyHandle e = s.exchange(nullptr)) {
            EXPECT_TRUE(gyDestroyEngine(e));
        }
    }
}

} // namespace
