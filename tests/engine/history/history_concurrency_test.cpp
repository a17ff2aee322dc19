// Eight threads recording into one history inside transactions, and into eight children of one
// group (whose lock then serves them all), with undo and redo between lockHistory and
// unlockHistory now and then. The transaction lock is the only lock: afterwards every
// transaction is whole, in one place of the tree, and undoes cleanly.
#include <thread>

#include "tests/engine/history/history_test_support.h"

namespace gytest {
namespace {

// Stresses the transaction lock with threads that record pairs of opposite numbers, either into
// one history or into one child each of a common group. While the threads run, failures are only
// counted; structure and documents are examined after the joins, when nothing else touches them.
// Undoing everything at the end shows that the recorded steps still match the documents.
constexpr int kThreads = 8;
constexpr int kRounds = 200;

class HistoryConcurrency : public HistoryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HistoryConcurrency, TransactionsFromEightThreadsStayWhole) {
    const bool grouped = GetParam();
    GyUndoHistory* top = grouped ? newGroup() : newInt("s");
    ASSERT_NE(top, nullptr);
    // Zero levels means no trimming here: the checks below expect all 8 * 200 = 1600 steps to
    // remain.
    ASSERT_TRUE(gy::setMaxLevels(ctx, top, 0));
    std::vector<GyUndoHistory*> targets(kThreads, top);
    if (grouped) {
        for (GyUndoHistory*& t : targets) {
            t = newInt("c");
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(gy::setParentHistory(ctx, t, top));
        }
    }
    // Atomic because every thread may add to it.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            GyUndoHistory* h = targets[t];
            for (int r = 1; r <= kRounds; ++r) {
                // Rounds stay below 1000, so values never repeat between threads: thread 3, round
                // 7 gives 3007.
                int32_t v = t * 1000 + r;
                if (!gy::beginTransaction(ctx, h)) {
                    ++failures;
                    continue;
                }
                bool ok = perform(ctx, h, {v}) && perform(ctx, h, {-v});
                if (!gy::commitTransaction(ctx, h) || !ok) ++failures;
                if (r % 16 == 0) {
                    // Holding the lock keeps other threads from committing between the undo and
                    // its redo, so the redo restores the very step just undone.
                    gy::lockHistory(ctx, h);
                    if (!gy::undo(ctx, h) || !gy::redo(ctx, h)) ++failures;
                    gy::unlockHistory(ctx, h);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(gy::historyDepth(ctx, top), kThreads * kRounds);
    EXPECT_EQ(nodeCount(top), static_cast<size_t>(kThreads * kRounds));
    EXPECT_EQ(top->nesting, 0);
    EXPECT_TRUE(lockIsFree(ctx, top));
    std::vector<GyUndoHistory*> documents = grouped ? targets : std::vector<GyUndoHistory*>{top};
    for (GyUndoHistory* d : documents) {
        expectConsistent(d);
        const std::vector<int32_t>& doc = intOf(d)->doc;
        // A whole transaction leaves v and then -v side by side; another thread's value between
        // them would break a pair.
        ASSERT_EQ(doc.size() % 2, 0u);
        for (size_t i = 0; i < doc.size(); i += 2)
            ASSERT_EQ(doc[i], -doc[i + 1]) << "split at " << i;
    }
    int undone = 0;
    while (gy::undo(ctx, top)) ++undone;
    EXPECT_EQ(undone, kThreads * kRounds);
    for (GyUndoHistory* d : documents) {
        EXPECT_TRUE(intOf(d)->doc.empty());
        EXPECT_EQ(intOf(d)->mismatches, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HistoryConcurrency, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "EightChildrenOfOneGroup"
                                                           : "OneHistory");
                         });

} // namespace
} // namespace gytest
