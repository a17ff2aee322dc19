#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/services/thread_service.h"
#include "runtime/core/thread_slot_table.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

const GyThreadServiceApi& ts = gy::kThreadService;

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A queue in test-owned memory, initialised and destroyed around the test.
class Queue {
public:
    Queue(uint32_t capacity, uint32_t itemSize)
        : memory_(ts.queueSize(capacity, itemSize) / sizeof(std::max_align_t) + 1) {
        ok_ = ts.initQueue(get(), capacity, itemSize);
    }
    ~Queue() {
        if (ok_) ts.destroyQueue(get());
    }
    void* get() { return memory_.data(); }
    bool ok() const { return ok_; }
    void push(uint32_t value) { ts.queuePush(get(), &value); }

private:
    std::vector<std::max_align_t> memory_;
    bool ok_ = false;
};

TEST(ThreadServiceSizes, ReportedSizesFitTheirObjects) {
    EXPECT_EQ(ts.lockSize(), sizeof(GyLock));
    EXPECT_EQ(ts.lockSize(), 40u);
    EXPECT_EQ(ts.threadIdSize(), 4u);
    EXPECT_GE(ts.threadRecordSize(), sizeof(gy::ThreadRecord));
    // One slot more than the capacity, on top of a fixed part.
    EXPECT_EQ(ts.queueSize(4, 8) - ts.queueSize(3, 8), 8u);
    EXPECT_EQ(ts.queueSize(4, 8), 5 * 8 + sizeof(gy::QueueHeader));
    // The largest capacity must not wrap to a tiny block.
    EXPECT_GT(ts.queueSize(0xFFFFFFFFu, 2), 0x1FFFFFFFFull);
}

TEST(ThreadServiceQueue, InitRefusesUnusableShapes) {
    alignas(16) unsigned char memory[512];
    EXPECT_FALSE(ts.initQueue(memory, 0, 4));
    EXPECT_FALSE(ts.initQueue(memory, 4, 0));
    EXPECT_FALSE(ts.initQueue(nullptr, 4, 4));
    Queue q(2, 4);
    EXPECT_TRUE(q.ok());
}

TEST(ThreadServiceQueue, PopTakesAtMostMaxAndLeavesTheRest) {
    Queue q(8, sizeof(uint32_t));
    ASSERT_TRUE(q.ok());
    for (uint32_t i = 0; i < 5; ++i) q.push(i);
    uint32_t out[8] = {};
    ASSERT_EQ(ts.queuePop(q.get(), out, 3, false), 3u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 2u);
    ASSERT_EQ(ts.queuePop(q.get(), out, 8, false), 2u);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 4u);
    // Empty and not asked to wait: answers at once.
    EXPECT_EQ(ts.queuePop(q.get(), out, 8, false), 0u);
    // Asking for nothing never waits, whatever the flag.
    EXPECT_EQ(ts.queuePop(q.get(), out, 0, true), 0u);
    EXPECT_EQ(ts.queuePopTimeout(q.get(), out, 0, 0xFFFFFFFFu), 0u);
}

TEST(ThreadServiceQueue, PopTimeoutZeroAndFinite) {
    Queue q(4, sizeof(uint32_t));
    ASSERT_TRUE(q.ok());
    uint32_t out = 0;
    EXPECT_EQ(ts.queuePopTimeout(q.get(), &out, 1, 0), 0u);
    auto start = Clock::now();
    EXPECT_EQ(ts.queuePopTimeout(q.get(), &out, 1, 50), 0u);
    EXPECT_GE(msSince(start), 40);
    q.push(7);
    EXPECT_EQ(ts.queuePopTimeout(q.get(), &out, 1, 0), 1u);
    EXPECT_EQ(out, 7u);
}

TEST(ThreadServiceQueue, CapacityOneBlocksSecondPushUntilPop) {
    Queue q(1, sizeof(uint32_t));
    ASSERT_TRUE(q.ok());
    q.push(1);
    std::atomic<bool> pushed{false};
    std::thread pusher([&] {
        q.push(2);
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(pushed.load());
    uint32_t out = 0;
    ASSERT_EQ(ts.queuePop(q.get(), &out, 1, false), 1u);
    EXPECT_EQ(out, 1u);
    pusher.join(); // must be woken well before the test's time limit
    EXPECT_TRUE(pushed.load());
    ASSERT_EQ(ts.queuePop(q.get(), &out, 1, false), 1u);
    EXPECT_EQ(out, 2u);
}

TEST(ThreadServiceQueue, WaitingPopsWakeForALatePush) {
    Queue q(4, sizeof(uint32_t));
    ASSERT_TRUE(q.ok());
    uint32_t a = 0, b = 0;
    std::thread waiter([&] { EXPECT_EQ(ts.queuePop(q.get(), &a, 1, true), 1u); });
    std::thread timed([&] { EXPECT_EQ(ts.queuePopTimeout(q.get(), &b, 1, 60000), 1u); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.push(10);
    q.push(20);
    waiter.join();
    timed.join();
    EXPECT_EQ(a + b, 30u);
}

// A timed pop that answers 0 has missed an item when that item's push had returned before the
// pop's deadline (its call time plus the timeout, on the clock the queue itself reads). Pushes
// are aimed from the pop's call to just past its deadline; one that lands after the deadline
// may go unseen and is taken by the next call, and is no miss.
TEST(ThreadServiceQueue, TimedPopNeverMissesARacingPush) {
    Queue q(1, sizeof(uint32_t));
    ASSERT_TRUE(q.ok());
    constexpr uint32_t kRounds = 300;
    constexpr uint32_t kTimeoutMs = 4;
    constexpr uint64_t kTimeoutUs = kTimeoutMs * 1000;
    std::atomic<uint64_t> deadline{0};
    std::atomic<uint32_t> waitingFor{UINT32_MAX};
    std::vector<std::atomic<uint64_t>> pushedBy(kRounds); // the clock once the push returned
    std::thread pusher([&] {
        for (uint32_t i = 0; i < kRounds; ++i) {
            while (waitingFor.load() != i) std::this_thread::yield();
            uint64_t target = deadline.load() - kTimeoutUs + (i % 9) * (kTimeoutUs / 8 + 50);
            while (gy::platform::monotonicMicros() < target) std::this_thread::yield();
            q.push(i);
            pushedBy[i].store(gy::platform::monotonicMicros());
        }
    });
    uint32_t misses = 0, late = 0;
    for (uint32_t i = 0; i < kRounds; ++i) {
        for (;;) {
            uint64_t due = gy::platform::monotonicMicros() + kTimeoutUs; // no later than the queue's own
            deadline.store(due);
            waitingFor.store(i);
            uint32_t out = UINT32_MAX;
            if (ts.queuePopTimeout(q.get(), &out, 1, kTimeoutMs) == 1) {
                ASSERT_EQ(out, i);
                break;
            }
            // Judged at the deadline, so a pop that gave up early is caught too.
            while (gy::platform::monotonicMicros() < due) std::this_thread::yield();
            uint64_t pushed = pushedBy[i].load();
            if (pushed != 0 && pushed < due)
                ++misses;
            else
                ++late;
        }
    }
    pusher.join();
    EXPECT_EQ(misses, 0u) << late << " pops timed out before their push";
}

struct WrapCase {
    uint32_t capacity;
    uint32_t itemSize;
};
void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "capacity " << c.capacity << ", item size " << c.itemSize;
}
class ThreadServiceQueueWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(ThreadServiceQueueWrap, ItemsComeOutInPushOrderAcrossTheWrap) {
    const WrapCase c = GetParam();
    Queue q(c.capacity, c.itemSize);
    ASSERT_TRUE(q.ok());
    std::vector<unsigned char> item(c.itemSize), out(static_cast<size_t>(c.itemSize) * c.capacity);
    auto fill = [&](unsigned char* p, uint32_t seq) {
        for (uint32_t k = 0; k < c.itemSize; ++k) p[k] = static_cast<unsigned char>(seq * 7 + k);
    };
    uint32_t pushed = 0, popped = 0;
    for (uint32_t round = 0; round < 200; ++round) {
        // Vary the batch sizes so that both indexes pass the end at every offset.
        uint32_t pushes = 1 + (round * 5) % c.capacity;
        for (uint32_t i = 0; i < pushes && pushed - popped < c.capacity; ++i) {
            fill(item.data(), pushed++);
            ts.queuePush(q.get(), item.data());
        }
        uint32_t max = 1 + (round * 3) % c.capacity;
        uint32_t got = ts.queuePop(q.get(), out.data(), max, false);
        ASSERT_EQ(got, std::min(max, pushed - popped));
        for (uint32_t i = 0; i < got; ++i) {
            fill(item.data(), popped++);
            ASSERT_EQ(std::memcmp(out.data() + static_cast<size_t>(i) * c.itemSize, item.data(),
                                  c.itemSize),
                      0)
                << "item " << popped - 1;
        }
    }
    EXPECT_GT(popped, 3 * (c.capacity + 1)) << "the indexes never wrapped";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadServiceQueueWrap,
                         ::testing::Values(WrapCase{1, 4}, WrapCase{3, 1}, WrapCase{5, 3},
                                           WrapCase{7, 16}));

TEST(ThreadServiceQueue, ManyProducersAndConsumersSeeEachItemOnce) {
    constexpr uint32_t kProducers = 4, kConsumers = 4, kPerProducer = 5000;
    constexpr uint32_t kStop = 0xFFFFFFFFu;
    Queue q(8, sizeof(uint32_t));
    ASSERT_TRUE(q.ok());
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::vector<std::thread> threads;
    for (uint32_t c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            uint32_t buffer[3];
            for (;;) {
                uint32_t n = c % 2 ? ts.queuePop(q.get(), buffer, 3, true)
                                   : ts.queuePopTimeout(q.get(), buffer, 3, 5);
                uint32_t stops = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    if (buffer[i] == kStop)
                        ++stops;
                    else
                        seen[buffer[i]].fetch_add(1);
                }
                if (stops == 0) continue;
                // Markers beyond the first belong to other consumers: hand them back.
                for (uint32_t i = 1; i < stops; ++i) ts.queuePush(q.get(), &kStop);
                return;
            }
        });
    }
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kPerProducer; ++i) {
                uint32_t v = p * kPerProducer + i;
                ts.queuePush(q.get(), &v);
            }
        });
    for (auto& t : producers) t.join();
    for (uint32_t c = 0; c < kConsumers; ++c) ts.queuePush(q.get(), &kStop);
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
    uint32_t rest;
    EXPECT_EQ(ts.queuePop(q.get(), &rest, 1, false), 0u);
}

TEST(ThreadServiceLock, RecursiveAndHeldUntilLeftAsOftenAsEntered) {
    GyLock lock;
    ASSERT_TRUE(ts.initLock(&lock));
    ts.enterLock(&lock);
    ts.enterLock(&lock); // the same thread does not block on itself
    ts.leaveLock(&lock);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        ts.enterLock(&lock);
        entered = true;
        ts.leaveLock(&lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "lock released after one of two leaves";
    ts.leaveLock(&lock);
    other.join();
    EXPECT_TRUE(entered.load());
    ts.destroyLock(&lock);
}

TEST(ThreadServiceLock, ExcludesOtherThreads) {
    GyLock lock;
    ASSERT_TRUE(ts.initLock(&lock));
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                ts.enterLock(&lock);
                long v = counter;
                counter = v + 1;
                ts.leaveLock(&lock);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 200000);
    ts.destroyLock(&lock);
}

TEST(ThreadServiceIds, SameThreadOnlyWithinOneThread) {
    uint32_t a = 0, b = 0, c = 0;
    ts.currentThreadId(&a);
    ts.currentThreadId(&b);
    std::thread([&] { ts.currentThreadId(&c); }).join();
    EXPECT_NE(a, 0u);
    EXPECT_TRUE(ts.sameThreadId(&a, &b));
    EXPECT_FALSE(ts.sameThreadId(&a, &c));
    EXPECT_FALSE(ts.sameThreadId(&a, nullptr));
}

// ---- threads started by the service ----

std::atomic<int> gHookCalls{0};
std::atomic<int> gHookAfterFunction{0};
std::atomic<int> gFunctionDone{0};
void countingHook() {
    gHookCalls.fetch_add(1);
    if (gFunctionDone.load()) gHookAfterFunction.fetch_add(1);
}

struct Seen {
    GyRuntimeContext* context = nullptr;
    void* argument = nullptr;
    uint32_t id = 0;
    uint32_t errorInThread = 0;
};

class ThreadServiceThreads : public gytest::ContextTest {
protected:
    void SetUp() override {
        gytest::ContextTest::SetUp();
        gHookCalls = 0;
        gHookAfterFunction = 0;
        gFunctionDone = 0;
    }
    std::vector<std::max_align_t> record =
        std::vector<std::max_align_t>(ts.threadRecordSize() / sizeof(std::max_align_t) + 1);
    void* rec() { return record.data(); }
    gy::ThreadRecord* view() { return static_cast<gy::ThreadRecord*>(rec()); }
};

TEST_F(ThreadServiceThreads, RunsFunctionThenExitHookThenClearsErrorRecord) {
    gy::threadExitHook(ctx) = countingHook;
    Seen seen;
    auto fn = [](GyRuntimeContext* c, void* arg) {
        auto* s = static_cast<Seen*>(arg);
        s->context = c;
        s->argument = arg;
        ts.currentThreadId(&s->id);
        gy::setError(c, GY_ERROR_InvalidData);
        s->errorInThread = gy::getError(c);
        gFunctionDone = 1;
    };
    ASSERT_TRUE(ts.createThread(ctx, rec(), fn, &seen));
    EXPECT_EQ(view()->context, ctx);
    EXPECT_NE(view()->handle, 0u);
    ASSERT_TRUE(ts.joinThread(rec()));
    EXPECT_TRUE(ts.joinThread(rec())) << "a joined thread stays joined";
    EXPECT_EQ(seen.context, ctx);
    EXPECT_EQ(seen.argument, &seen);
    uint32_t self = 0;
    ts.currentThreadId(&self);
    EXPECT_FALSE(ts.sameThreadId(&seen.id, &self));
    EXPECT_EQ(seen.errorInThread, GY_ERROR_InvalidData);
    EXPECT_EQ(gHookCalls.load(), 1);
    EXPECT_EQ(gHookAfterFunction.load(), 1);
    // The thread's code went with it: no slot is left in the context.
    EXPECT_EQ(gy::threadSlotsInUse(ctx), 0);
    // Closing after a join only forgets the handle; the record is then closed.
    EXPECT_TRUE(ts.closeThread(rec()));
    EXPECT_EQ(view()->handle, 0u);
    EXPECT_FALSE(ts.closeThread(rec()));
    EXPECT_FALSE(ts.joinThread(rec()));
    gy::threadExitHook(ctx) = nullptr;
}

// Started threads that leave codes behind would fill the table and evict the oldest record;
// the main thread's record, created first, survives only if every thread gave its slot back.
TEST_F(ThreadServiceThreads, ManyThreadsDoNotEvictTheStartersCode) {
    gy::setError(ctx, GY_ERROR_LimitReached);
    for (int i = 0; i < 2 * gy::kThreadSlotCount; ++i) {
        ASSERT_TRUE(ts.createThread(
            ctx, rec(), [](GyRuntimeContext* c, void*) { gy::setError(c, GY_ERROR_InvalidState); },
            nullptr));
        ASSERT_TRUE(ts.joinThread(rec()));
        ASSERT_TRUE(ts.closeThread(rec()));
    }
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_EQ(gy::threadSlotsInUse(ctx), 1);
    gy::clearError(ctx);
}

// A closed (detached) thread runs on even when its record is gone.
TEST_F(ThreadServiceThreads, ClosedThreadDoesNotNeedItsRecord) {
    struct Shared {
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        void* argument = nullptr;
    } shared;
    auto heapRecord = std::make_unique<unsigned char[]>(ts.threadRecordSize());
    ASSERT_TRUE(ts.createThread(
        ctx, heapRecord.get(),
        [](GyRuntimeContext* c, void* arg) {
            auto* s = static_cast<Shared*>(arg);
            while (!s->go.load()) std::this_thread::yield();
            s->argument = arg;
            gy::setError(c, GY_ERROR_InvalidState); // a slot for the trampoline to give back
            s->done = true;
        },
        &shared));
    ASSERT_TRUE(ts.closeThread(heapRecord.get()));
    EXPECT_FALSE(ts.joinThread(heapRecord.get()));
    heapRecord.reset();
    shared.go = true;
    while (!shared.done.load()) std::this_thread::yield();
    EXPECT_EQ(shared.argument, &shared);
    // Releasing the slot is the trampoline's last use of the context; seeing it gone (under
    // the table lock) makes destroying the context safe.
    while (gy::threadSlotsInUse(ctx) != 0) std::this_thread::yield();
}

TEST_F(ThreadServiceThreads, RefusedStartsLeaveNoHandle) {
    EXPECT_FALSE(ts.createThread(ctx, rec(), nullptr, nullptr));
    EXPECT_EQ(view()->handle, 0u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    gy::clearError(ctx);

    gytest::TestAllocator::failAt(1);
    EXPECT_FALSE(ts.createThread(ctx, rec(), [](GyRuntimeContext*, void*) {}, nullptr));
    gytest::TestAllocator::failAt(0);
    EXPECT_EQ(view()->handle, 0u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    gy::clearError(ctx);
    EXPECT_FALSE(ts.closeThread(rec()));
    EXPECT_FALSE(ts.joinThread(rec()));
}

} // namespace
