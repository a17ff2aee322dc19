// HistoryGroup over IntHistory children: the order of group undo, a child's own undo and redo
// moving the group, joint transactions, trimming of group and children, children leaving or
// being destroyed, the parent checks and nested groups.
#include "tests/engine/history/history_test_support.h"
#include "tests/support/test_allocator.h"

namespace gytest {
namespace {

using gy::canRedo;
using gy::canUndo;
using gy::redo;
using gy::undo;
using Journal = std::vector<std::string>;

class HistoryGroupTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        g = newGroup();
        a = child("a");
        b = child("b");
        ASSERT_NE(g, nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }
    GyUndoHistory* child(const char* name, GyUndoHistory* parent = nullptr) {
        GyUndoHistory* h = newInt(name);
        if (!h) return nullptr;
        intOf(h)->journal = &journal;
        EXPECT_TRUE(gy::setParentHistory(ctx, h, parent ? parent : g));
        return h;
    }
    // The child and child node of a group step's only commit (null when it has none).
    static GyUndoHistory* childOf(GyHistoryNode* step) {
        if (!step || !step->firstAction || !step->firstAction->firstEntry) return nullptr;
        return reinterpret_cast<gy::ChildCommitEntry*>(step->firstAction->firstEntry)->child;
    }
    static size_t actionsOf(GyHistoryNode* step) {
        size_t n = 0;
        for (GyHistoryAction* x = step->firstAction; x; x = x->next) ++n;
        return n;
    }
    Journal take() {
        Journal j;
        j.swap(journal);
        return j;
    }

    GyUndoHistory* g = nullptr;
    GyUndoHistory* a = nullptr;
    GyUndoHistory* b = nullptr;
    Journal journal;
};

TEST_F(HistoryGroupTest, ChildrenJoinWithTheGroupsLockAndWithoutTrimmingOfTheirOwn) {
    EXPECT_EQ(a->parent, g);
    EXPECT_EQ(a->lock, nullptr);
    EXPECT_EQ(a->trimSuspension, 1);
    EXPECT_EQ(a->trimThreshold, GY_HISTORY_NO_TRIM);
    EXPECT_EQ(gy::referenceWordOf(ctx, g) >> 16, 3u); // the test and two children
    EXPECT_TRUE(gy::setParentHistory(ctx, a, g));     // the same parent again changes nothing
    EXPECT_EQ(a->trimSuspension, 1);
    ASSERT_TRUE(gy::setParentHistory(ctx, a, nullptr));
    EXPECT_EQ(a->trimSuspension, 0);
    EXPECT_NE(a->lock, nullptr);
    EXPECT_EQ(gy::referenceWordOf(ctx, g) >> 16, 2u);
}

TEST_F(HistoryGroupTest, GroupUndoRevertsTheChildrenInTheOrderTheyCommitted) {
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(perform(ctx, a, {2}));
    ASSERT_TRUE(perform(ctx, b, {1}));
    EXPECT_EQ(gy::historyDepth(ctx, g), 3);
    EXPECT_EQ(nodeCount(g), 3u);
    take();
    EXPECT_TRUE(canUndo(ctx, g));
    while (undo(ctx, g)) {}
    EXPECT_EQ(take(), (Journal{"undo b1", "undo a2", "undo a1"}));
    EXPECT_EQ(gy::historyDepth(ctx, g), 0);
    while (redo(ctx, g)) {}
    EXPECT_EQ(take(), (Journal{"redo a1", "redo a2", "redo b1"}));
    expectConsistent(a);
    expectConsistent(b);
}

TEST_F(HistoryGroupTest, AChildUndoingItsLoneLatestCommitMovesThatStepOntoTheRedoPath) {
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(perform(ctx, a, {2}));
    ASSERT_TRUE(perform(ctx, b, {1}));
    GyHistoryNode* a2 = a->current;
    EXPECT_TRUE(canUndo(ctx, a));
    EXPECT_TRUE(canUndo(ctx, b));
    ASSERT_TRUE(undo(ctx, a));
    // The group's path now reads a1, then b1; the step of a2 follows as the redo path.
    EXPECT_EQ(gy::historyDepth(ctx, g), 2);
    EXPECT_EQ(childOf(g->current), b);
    EXPECT_EQ(childOf(g->current->parent), a);
    ASSERT_NE(g->current->firstChild, nullptr);
    EXPECT_EQ(childOf(g->current->firstChild), a);
    EXPECT_TRUE(canUndo(ctx, a)); // a1 is now its latest commit, alone in its step
    EXPECT_TRUE(canRedo(ctx, a));
    ASSERT_TRUE(redo(ctx, a));
    EXPECT_EQ(gy::historyDepth(ctx, g), 3);
    EXPECT_EQ(a->current, a2);
    take();
    while (undo(ctx, g)) {}
    EXPECT_EQ(take(), (Journal{"undo a2", "undo b1", "undo a1"}));
    expectConsistent(a);
    expectConsistent(b);
}

TEST_F(HistoryGroupTest, AJointTransactionCanOnlyBeUndoneByTheGroup) {
    ASSERT_TRUE(gy::beginTransaction(ctx, g));
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(gy::beginTransaction(ctx, b)); // a child's own transaction nests in the group's
    ASSERT_TRUE(perform(ctx, b, {1}));
    ASSERT_TRUE(perform(ctx, b, {2}));
    ASSERT_TRUE(gy::commitTransaction(ctx, b));
    ASSERT_TRUE(gy::commitTransaction(ctx, g));
    EXPECT_EQ(gy::historyDepth(ctx, g), 1);
    EXPECT_EQ(actionsOf(g->current), 2u); // one action per child commit, in commit order
    EXPECT_EQ(childOf(g->current), a);
    EXPECT_FALSE(canUndo(ctx, a));
    EXPECT_FALSE(canUndo(ctx, b));
    EXPECT_TRUE(canUndo(ctx, g));
    take();
    ASSERT_TRUE(undo(ctx, g));
    EXPECT_EQ(take(), (Journal{"undo b2", "undo b1", "undo a1"}));
    EXPECT_FALSE(canRedo(ctx, a));
    ASSERT_TRUE(redo(ctx, g));
    EXPECT_EQ(take(), (Journal{"redo a1", "redo b1", "redo b2"}));
    expectConsistent(a);
    expectConsistent(b);
}

TEST_F(HistoryGroupTest, AChildAbortAbortsTheGroupTransactionItRunsIn) {
    ASSERT_TRUE(gy::beginTransaction(ctx, a));
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(gy::beginTransaction(ctx, b));
    ASSERT_TRUE(perform(ctx, b, {1}));
    ASSERT_TRUE(gy::commitTransaction(ctx, b)); // recorded in the group's open transaction
    ASSERT_TRUE(gy::abortTransaction(ctx, a));
    EXPECT_TRUE(intOf(a)->doc.empty());
    EXPECT_TRUE(intOf(b)->doc.empty()); // the group undid b's commit with its own
    EXPECT_EQ(g->nesting, 0);
    EXPECT_EQ(g->openTransaction, nullptr);
    EXPECT_EQ(gy::historyDepth(ctx, g), 0);
    EXPECT_TRUE(lockIsFree(ctx, g));
}

TEST_F(HistoryGroupTest, TrimmingTheGroupCutsEachChildAtItsNewestCommitThatGoes) {
    GyUndoHistory* c = child("c");
    ASSERT_TRUE(gy::setMaxLevels(ctx, g, 2)); // threshold 3 with the default hysteresis
    ASSERT_TRUE(perform(ctx, c, {1}));
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(perform(ctx, b, {1}));
    EXPECT_EQ(gy::historyDepth(ctx, g), 3);
    ASSERT_TRUE(perform(ctx, a, {2})); // the fourth step: the group keeps b1 and a2
    EXPECT_EQ(gy::historyDepth(ctx, g), 2);
    EXPECT_EQ(nodeCount(g), 2u);
    EXPECT_EQ(gy::historyDepth(ctx, a), 1); // cut at a1: a2 remains
    EXPECT_EQ(nodeCount(a), 1u);
    EXPECT_EQ(gy::historyDepth(ctx, b), 1); // b1 is in a step that stays: not cut
    EXPECT_EQ(nodeCount(b), 1u);
    EXPECT_EQ(gy::historyDepth(ctx, c), 0); // cut at c1, its latest: nothing remains
    EXPECT_EQ(nodeCount(c), 0u);
    ASSERT_TRUE(perform(ctx, b, {2}));
    EXPECT_EQ(gy::historyDepth(ctx, g), 3);
    take();
    while (undo(ctx, g)) {}
    EXPECT_EQ(take(), (Journal{"undo b2", "undo a2", "undo b1"}));
    EXPECT_EQ(intOf(a)->doc, (std::vector<int32_t>{1}));
    EXPECT_FALSE(canUndo(ctx, a));
    EXPECT_FALSE(canUndo(ctx, b));
    expectConsistent(a);
    expectConsistent(b);
}

TEST_F(HistoryGroupTest, ADestroyedChildLeavesNothingForTheGroupToTouch) {
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(perform(ctx, b, {1}));
    ASSERT_TRUE(perform(ctx, a, {2}));
    drop(b); // b goes: its only reference was the test's
    EXPECT_EQ(gy::referenceWordOf(ctx, g) >> 16, 2u);
    take();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(undo(ctx, g)) << i; // b's step is an empty one
    EXPECT_FALSE(undo(ctx, g));
    EXPECT_EQ(take(), (Journal{"undo a2", "undo a1"}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(redo(ctx, g)) << i;
    EXPECT_EQ(take(), (Journal{"redo a1", "redo a2"}));
    // Trimming walks every step again.
    ASSERT_TRUE(gy::setMaxLevels(ctx, g, 1));
    EXPECT_EQ(gy::historyDepth(ctx, g), 1);
    expectConsistent(a);
}

TEST_F(HistoryGroupTest, ADetachedChildKeepsItsOwnHistoryAndTheGroupForgetsIt) {
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(perform(ctx, b, {1}));
    ASSERT_TRUE(perform(ctx, b, {2}));
    ASSERT_TRUE(gy::setParentHistory(ctx, b, nullptr));
    take();
    while (undo(ctx, g)) {}
    EXPECT_EQ(take(), (Journal{"undo a1"}));
    EXPECT_EQ(intOf(b)->doc, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(gy::historyDepth(ctx, b), 2);
    EXPECT_TRUE(undo(ctx, b));
    EXPECT_EQ(b->trimThreshold, 75); // its own trimming is back
}

TEST_F(HistoryGroupTest, AChildDestroyedInsideATransactionClosesItsLevelOfTheGroup) {
    ASSERT_TRUE(gy::beginTransaction(ctx, g));
    ASSERT_TRUE(perform(ctx, b, {1}));
    ASSERT_TRUE(gy::beginTransaction(ctx, a));
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(gy::commitTransaction(ctx, a));
    ASSERT_TRUE(gy::beginTransaction(ctx, a));
    ASSERT_TRUE(perform(ctx, a, {2}));
    EXPECT_EQ(g->nesting, 2);
    drop(a); // its commit and its open level leave the group's transaction
    EXPECT_EQ(g->nesting, 1);
    EXPECT_EQ(actionsOf(g->openTransaction), 1u);
    ASSERT_TRUE(gy::commitTransaction(ctx, g));
    EXPECT_TRUE(lockIsFree(ctx, g));
    take();
    ASSERT_TRUE(undo(ctx, g));
    EXPECT_EQ(take(), (Journal{"undo b1"}));
}

TEST_F(HistoryGroupTest, ParentChangesAreChecked) {
    ASSERT_TRUE(gy::beginTransaction(ctx, a));
    EXPECT_FALSE(gy::setParentHistory(ctx, a, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidState);
    ASSERT_TRUE(gy::commitTransaction(ctx, a));
    EXPECT_FALSE(gy::setParentHistory(ctx, g, g));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    GyUndoHistory* outer = newGroup();
    ASSERT_TRUE(gy::setParentHistory(ctx, g, outer));
    EXPECT_FALSE(gy::setParentHistory(ctx, outer, a)); // a is below outer: a cycle
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_EQ(outer->parent, nullptr);
    EXPECT_FALSE(gy::setParentHistory(ctx, a, reinterpret_cast<GyUndoHistory*>(newRecorder())));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_EQ(a->parent, g);
    // A failed lock for leaving a parent leaves the parent in place.
    TestAllocator::failAt(1);
    EXPECT_FALSE(gy::setParentHistory(ctx, a, nullptr));
    TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(a->parent, g);
    EXPECT_EQ(a->lock, nullptr);
    ASSERT_TRUE(gy::setParentHistory(ctx, g, nullptr));
}

TEST_F(HistoryGroupTest, NestedGroupsPassChildStepsUpTheChain) {
    GyUndoHistory* outer = newGroup();
    ASSERT_TRUE(gy::setParentHistory(ctx, g, outer));
    EXPECT_EQ(g->lock, nullptr);
    ASSERT_TRUE(perform(ctx, a, {1}));
    ASSERT_TRUE(perform(ctx, b, {1}));
    EXPECT_EQ(gy::historyDepth(ctx, outer), 2);
    EXPECT_EQ(childOf(outer->current), g);
    EXPECT_TRUE(canUndo(ctx, b));
    ASSERT_TRUE(undo(ctx, b)); // b's lone step: the inner group steps back, and the outer one
    EXPECT_EQ(gy::historyDepth(ctx, g), 1);
    EXPECT_EQ(gy::historyDepth(ctx, outer), 1);
    take();
    ASSERT_TRUE(undo(ctx, outer));
    EXPECT_EQ(take(), (Journal{"undo a1"}));
    ASSERT_TRUE(redo(ctx, outer));
    ASSERT_TRUE(redo(ctx, outer));
    EXPECT_EQ(take(), (Journal{"redo a1", "redo b1"}));
    // A transaction of a child locks the topmost group only.
    ASSERT_TRUE(gy::beginTransaction(ctx, a));
    EXPECT_EQ(outer->nesting, 1);
    ASSERT_TRUE(gy::abortTransaction(ctx, a));
    EXPECT_EQ(outer->nesting, 0);
    ASSERT_TRUE(gy::setParentHistory(ctx, g, nullptr));
}

// Each allocation of the group's bookkeeping fails in turn: the children's own histories stay
// whole and nothing leaks; what the group missed it simply cannot undo.
TEST_F(HistoryGroupTest, AllocationFailuresInTheGroupLeaveTheChildrenWhole) {
    for (long n = 1;; ++n) {
        GyUndoHistory* p = newGroup();
        GyUndoHistory* x = child("x", p);
        GyUndoHistory* y = child("y", p);
        ASSERT_TRUE(p && x && y);
        TestAllocator::failAt(n);
        if (gy::beginTransaction(ctx, p)) {
            perform(ctx, x, {1});
            perform(ctx, y, {1});
            gy::commitTransaction(ctx, p);
        }
        for (int i = 2; i < 6; ++i) perform(ctx, i % 2 ? x : y, {i});
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        expectConsistent(x);
        expectConsistent(y);
        while (undo(ctx, p)) {}
        expectConsistent(x);
        expectConsistent(y);
        EXPECT_EQ(intOf(x)->mismatches + intOf(y)->mismatches, 0);
        drop(y);
        drop(x);
        drop(p);
        if (made < n) break;
    }
}

} // namespace
} // namespace gytest
