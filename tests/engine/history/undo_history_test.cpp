// UndoHistory through a subclass over a vector of integers: branching, transactions and their
// notifications, trimming with hysteresis, the barrier, truncation, refusing actions, locks,
// initialisers and allocation failures.
#include <cmath>
#include <limits>

#include "tests/engine/history/history_test_support.h"
#include "tests/support/test_allocator.h"

namespace gytest {
namespace {

using gy::canRedo;
using gy::canUndo;
using gy::redo;
using gy::undo;

// Base of the suites below. Histories made through newInt and watched are held by HistoryTest,
// whose teardown compares the context's block and byte counts with those taken before the test. An
// action that never got recorded is outside that care and has to be freed by whoever made it.
class UndoHistoryTest : public HistoryTest {
protected:
    // Records an action the caller has performed itself.
    bool noteDone(GyUndoHistory* h, int32_t value) {
        // Built before the document is touched, so a failed allocation has nothing to revert.
        // Unlike perform, which applies the values through intRedo, recordAction takes the change
        // as already made; hence the push below. When recording fails, the action is still ours:
        // the value is popped and the action freed.
        GyHistoryAction* a = makeAction(ctx, h, {value});
        if (!a) return false;
        intOf(h)->doc.push_back(value);
        if (gy::recordAction(ctx, h, a)) return true;
        intOf(h)->doc.pop_back();
        gy::freeActionGroup(ctx, h, a);
        return false;
    }
    // The node reached from the root by following first children `steps` times.
    static GyHistoryNode* down(GyUndoHistory* h, int steps) {
        GyHistoryNode* n = &h->root;
        while (steps-- > 0 && n) n = n->firstChild;
        // Null when the chain of first children is shorter than `steps`; 0 steps give the root
        // itself.
        return n;
    }
    // A history holding a recorder that notes the history's state on every notification.
    GyUndoHistory* watched(detail::Recorder** recorder) {
        GyUndoHistory* h = newInt();
        *recorder = newRecorder();
        (*recorder)->watched = h;
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return the history. With `watched` set, note() adds the state to a word whenever it is
        // not 0, which is how "beforeTrim" becomes "beforeTrim:3" in the log.
        EXPECT_TRUE(gy::setHistoryObserver(ctx, h, *recorder));
        return h;
    }
    // Counts occurrences as substrings, not whole words. The search resumes one character past the
    // last match, so it always moves on.
    static size_t count(const std::string& log, const std::string& word) {
        size_t n = 0;
        for (size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++n;
        return n;
    }
};

TEST_F(UndoHistoryTest, ClassTablesSitInTheirSlots) {
    EXPECT_EQ(gy::methodsOf(ctx, GY_TYPEID_UndoHistory), &gy::kUndoHistoryMethods);
    // Sizes are given in pointers, so a slot added to or removed from one of these tables fails
    // here.
    EXPECT_EQ(sizeof(GyUndoHistoryMethods), 28 * sizeof(void*));
    EXPECT_EQ(sizeof(GyUndoHistoryVtable), 8 * sizeof(void*));
    EXPECT_EQ(sizeof(GyHistoryParentVtable), 15 * sizeof(void*));
    EXPECT_EQ(sizeof(GyUndoHistoryApi), 13 * sizeof(void*));
    EXPECT_EQ(sizeof(GyHistoryProviderApi), 3 * sizeof(void*));
    EXPECT_EQ(sizeof(GyHistoryObserverImpl), 9 * sizeof(void*));
    const GyUndoHistoryMethods& m = gy::kUndoHistoryMethods;
    // Reads the table as a plain array of pointers: index 0 must be the first named slot and index
    // 27 the last of the 28 counted above.
    EXPECT_EQ(reinterpret_cast<const void* const*>(&m)[0],
              reinterpret_cast<const void*>(m.setParentHistory));
    EXPECT_EQ(reinterpret_cast<const void* const*>(&m)[27],
              reinterpret_cast<const void*>(m.setHistoryObserver));
    // The base answers the client interface for itself and its subclasses, and nothing else.
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPEID_UndoHistory, GY_TYPEID_UndoHistoryApi),
              &gy::kUndoHistoryApiTable);
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPEID_HistoryGroup, GY_TYPEID_UndoHistoryApi),
              &gy::kUndoHistoryApiTable);
    EXPECT_EQ(gy::queryInterfaceOf(ctx, GY_TYPEID_UndoHistory, GY_TYPEID_HistoryProviderApi),
              nullptr);
    auto* base = static_cast<const GyUndoHistoryVtable*>(gy::vtableOf(ctx, GY_TYPEID_UndoHistory));
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->destroy, nullptr);
    // The base leaves undoing to its subclasses, as intUndo does it for IntHistory; the abstract
    // category checked next goes with that.
    EXPECT_EQ(base->undoAction, nullptr);
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPEID_UndoHistory)->category,
              uint32_t{GY_CATEGORY_AbstractClass});
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPEID_UndoHistory), 0x01000000u);
}

TEST_F(UndoHistoryTest, NewHistoryStandsAtTheEmptyRoot) {
    GyUndoHistory* h = newInt();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gy::historyDepth(ctx, h), 0);
    EXPECT_EQ(gy::currentTransactionId(ctx, h), 0u);
    EXPECT_FALSE(canUndo(ctx, h));
    EXPECT_FALSE(canRedo(ctx, h));
    EXPECT_FALSE(undo(ctx, h));
    EXPECT_FALSE(redo(ctx, h));
    EXPECT_EQ(gy::getError(ctx), 0u); // nothing to undo is not an error
    EXPECT_EQ(gy::getMaxLevels(ctx, h), 50);
    EXPECT_EQ(gy::getHysteresis(ctx, h), 1.5f);
    // 50 levels times 1.5.
    EXPECT_EQ(h->trimThreshold, 75);
    EXPECT_EQ(gy::historyState(ctx, h), GY_HISTORY_Idle);
    // Id 0 belongs to the root, as currentTransactionId shows above, so the first transaction gets
    // 1.
    EXPECT_EQ(h->nextId, 1u);
    EXPECT_NE(h->lock, nullptr);
}

TEST_F(UndoHistoryTest, NewBranchesGoInFrontAndRedoFollowsThem) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(perform(ctx, h, {1}));
    ASSERT_TRUE(noteDone(h, 2));
    EXPECT_EQ(gy::currentTransactionId(ctx, h), 2u);
    ASSERT_TRUE(undo(ctx, h));
    EXPECT_EQ(gy::currentTransactionId(ctx, h), 1u);
    EXPECT_TRUE(canRedo(ctx, h));
    ASSERT_TRUE(perform(ctx, h, {3}));
    // The tree is now root, then 1, with 3 and 2 as its children. Value 2 was undone but its node
    // stays as a second branch.
    GyHistoryNode* one = down(h, 1);
    ASSERT_EQ(one->id, 1u);
    ASSERT_NE(one->firstChild, nullptr);
    EXPECT_EQ(one->firstChild->id, 3u); // the new branch first
    ASSERT_NE(one->firstChild->nextSibling, nullptr);
    EXPECT_EQ(one->firstChild->nextSibling->id, 2u);
    // Goes back from 3 to 1; the redo then takes the first child, 3, and leaves 2 alone, so the
    // document ends as {1, 3}.
    ASSERT_TRUE(undo(ctx, h));
    ASSERT_TRUE(redo(ctx, h));
    EXPECT_EQ(gy::currentTransactionId(ctx, h), 3u);
    EXPECT_EQ(intOf(h)->doc, (std::vector<int32_t>{1, 3}));
    // intUndo and intRedo copy the state while they run, so this tells what a subclass sees during
    // the call, not the state afterwards.
    EXPECT_EQ(intOf(h)->stateInUndo, GY_HISTORY_Undoing);
    EXPECT_EQ(intOf(h)->stateInRedo, GY_HISTORY_Redoing);
    expectConsistent(h);
}

// One script per row: b begin, c commit, a abort, p perform the next value outside or inside
// a transaction, r record a value done by the caller, u undo, R redo, m set the mark. The
// row's expectations hold after its last step.
struct Script {
    // Becomes the last part of the test's name, so it must be unique within the list and made of
    // letters, digits or underscores.
    const char* name;
    const char* steps;
    // The answer of the last step alone; lastError belongs to that step too, because the runner
    // clears the error before each one.
    bool lastAnswer;
    uint32_t lastError;
    int32_t depth;
    // Counts the whole tree below the root, undone branches included: after "puu" the depth is 0
    // and this is 1.
    size_t nodes;
    // Shows how many ids were used, linked or not. An outer begin takes one, and so does an action
    // outside a transaction; nested begins and actions inside take none. "bcp" uses 1 for the
    // empty transaction and 2 for the value, which leaves 3 with a single node in the tree.
    uint64_t nextId;
    const char* log;
    // Values are numbered from 1 in the order of the p and r steps.
    std::vector<int32_t> doc;
};

class TransactionScripts : public UndoHistoryTest, public ::testing::WithParamInterface<Script> {};

TEST_P(TransactionScripts, EndAsExpected) {
    const Script& s = GetParam();
    detail::Recorder* rec = nullptr;
    GyUndoHistory* h = watched(&rec);
    rec->watched = nullptr; // states are the trim tests' concern
    int32_t next = 1;
    bool answer = false;
    for (const char* c = s.steps; *c; ++c) {
        // Without this, an error from an earlier step would still stand when lastError is
        // compared.
        gy::clearError(ctx);
        switch (*c) {
        case 'b': answer = gy::beginTransaction(ctx, h); break;
        case 'c': answer = gy::commitTransaction(ctx, h); break;
        case 'a': answer = gy::abortTransaction(ctx, h); break;
        // `next` moves on even if the step fails, so a value is never used twice in a script.
        case 'p': answer = perform(ctx, h, {next++}); break;
        case 'r': answer = noteDone(h, next++); break;
        case 'u': answer = undo(ctx, h); break;
        case 'R': answer = redo(ctx, h); break;
        case 'm':
            // The mark has no result to test, so the step counts as answered with true.
            gy::setHistoryMark(ctx, h);
            answer = true;
            break;
        // FAIL returns from the test body, so a mistyped script stops here and its expectations
        // are not compared with a half-run history.
        default: FAIL() << "unknown step " << *c;
        }
    }
    EXPECT_EQ(answer, s.lastAnswer);
    EXPECT_EQ(gy::getError(ctx), s.lastError);
    EXPECT_EQ(gy::historyDepth(ctx, h), s.depth);
    EXPECT_EQ(nodeCount(h), s.nodes);
    EXPECT_EQ(h->nextId, s.nextId);
    EXPECT_EQ(rec->log, s.log);
    EXPECT_EQ(intOf(h)->doc, s.doc);
    // Also holds for rows that end inside a transaction. After "bbpc" the document is {1} while
    // the path is empty; the check asks that the document end with the path's values, and here
    // there are none.
    expectConsistent(h);
}

const uint32_t kInvalidState = GY_ERROR_InvalidState;

// In "bbppac" the abort reverts both values and closes both levels, so the final commit finds no
// transaction and fails with InvalidState. In "pubR" the redo is refused because a transaction is
// open; node 1 stays on the redo path, giving depth 0 with one node. In "ppmu" the mark sits on
// node 2, and stopping there is a plain false without an error. In "ppumR" the mark is set on node
// 1 after the undo, and the redo still moves on to 2.
INSTANTIATE_TEST_SUITE_P(
    Transactions, TransactionScripts,
    ::testing::Values(
        Script{"NestedLevelsLinkOneNodeAtTheOuterCommit",
               "bbpcc",
               true,
               0,
               1,
               1,
               2,
               "begin commit",
               {1}},
        Script{"AnInnerCommitOnlyClosesItsLevel", "bbpc", true, 0, 0, 0, 2, "begin", {1}},
        Script{"AnEmptyCommitConsumesAnId", "bcp", true, 0, 1, 1, 3, "begin commit", {1}},
        Script{"ANestedAbortEndsEveryLevel",
               "bbppac",
               false,
               kInvalidState,
               0,
               0,
               2,
               "begin abort",
               {}},
        Script{"AbortWithoutATransaction", "a", false, 0, 0, 0, 1, "", {}},
        Script{"CommitWithoutATransaction", "c", false, kInvalidState, 0, 0, 1, "", {}},
        Script{"OutsideATransactionEachActionIsANode", "pr", true, 0, 2, 2, 3, "", {1, 2}},
        Script{
            "TwoTransactions", "bpcbprc", true, 0, 2, 2, 3, "begin commit begin commit", {1, 2, 3}},
        Script{"UndoInsideATransaction", "pbu", false, kInvalidState, 1, 1, 3, "begin", {1}},
        Script{"RedoInsideATransaction",
               "pubR",
               false,
               kInvalidState,
               0,
               1,
               3,
               "beforeUndo afterUndo begin",
               {}},
        Script{"UndoStopsAtTheBarrier", "ppmu", false, 0, 2, 2, 3, "", {1, 2}},
        Script{"TheBarrierDoesNotLimitRedo",
               "ppumR",
               true,
               0,
               2,
               2,
               3,
               "beforeUndo afterUndo beforeRedo afterRedo",
               {1, 2}},
        Script{"UndoPastTheRoot", "puu", false, 0, 0, 1, 2, "beforeUndo afterUndo", {}},
        Script{"RedoWithoutABranch", "pR", false, 0, 1, 1, 2, "", {1}}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

// Trimming: after each link, when the depth passes maxLevels * hysteresis, the history is cut
// back to maxLevels.
struct TrimCase {
    const char* name;
    int32_t maxLevels;
    float hysteresis;
    // Number of actions performed one by one, with values 1 up to this.
    int links;
    int32_t depth;
    // How many cuts take place over the whole run, not just at the last link.
    size_t trims;
};

class Trimming : public UndoHistoryTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(Trimming, CutsBackToMaxLevels) {
    const TrimCase& t = GetParam();
    detail::Recorder* rec = nullptr;
    GyUndoHistory* h = watched(&rec);
    // Both limits are set while the history is empty, so neither setter has anything to cut and
    // the counted trims come from the links alone.
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, t.maxLevels));
    ASSERT_TRUE(gy::setHysteresis(ctx, h, t.hysteresis));
    for (int i = 1; i <= t.links; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    EXPECT_EQ(gy::historyDepth(ctx, h), t.depth);
    EXPECT_EQ(count(rec->log, "beforeTrim:3"), t.trims); // the state reads trimming meanwhile
    EXPECT_EQ(count(rec->log, "afterTrim:3"), t.trims);
    // Each action took one id and trimming renumbers nothing, so the last id equals the number of
    // links even after cuts.
    EXPECT_EQ(gy::currentTransactionId(ctx, h), static_cast<uint64_t>(t.links));
    expectConsistent(h);
    // What is left can be undone to the new root, and only that.
    for (int32_t i = 0; i < t.depth; ++i) ASSERT_TRUE(undo(ctx, h));
    EXPECT_FALSE(canUndo(ctx, h));
    // Values folded into the root stay in the document for good: 76 links cut to 50 leave 26
    // values that undo can no longer reach.
    EXPECT_EQ(intOf(h)->doc.size(), static_cast<size_t>(t.links - t.depth));
}

// With 50 levels and 1.5 the threshold is 75. Link 75 only reaches it; link 76 passes it and the
// depth drops to 50. Another 25 links bring it back to 75 at link 101, and link 102 causes the
// second cut. With hysteresis 1 there is no slack: for 10 levels, links 11 and 12 each cut back to
// 10, so 12 links give two trims.
INSTANTIATE_TEST_SUITE_P(
    Levels, Trimming,
    ::testing::Values(TrimCase{"DefaultsHold75", 50, 1.5f, 75, 75, 0},
                      TrimCase{"The76thLinkCutsTo50", 50, 1.5f, 76, 50, 1},
                      TrimCase{"GrowsAgainTo75", 50, 1.5f, 101, 75, 1},
                      TrimCase{"AndIsCutAgain", 50, 1.5f, 102, 50, 2},
                      TrimCase{"MaxLevelsZeroNeverTrims", 0, 1.5f, 500, 500, 0},
                      TrimCase{"HysteresisOneTrimsAtEveryLinkPastMax", 10, 1.0f, 12, 10, 2},
                      TrimCase{"OneLevel", 1, 1.0f, 3, 1, 2},
                      TrimCase{"HysteresisTwo", 50, 2.0f, 101, 50, 1}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

struct HysteresisCase {
    const char* name;
    float value;
    bool accepted;
    // For a refused value this is the default 1.5, since a refusal must leave the old setting in
    // place.
    float stored; // what getHysteresis answers afterwards
};

class HysteresisValues : public UndoHistoryTest,
                         public ::testing::WithParamInterface<HysteresisCase> {};

TEST_P(HysteresisValues, AreRoundedToAQuarterOfAHundredthOrRefused) {
    const HysteresisCase& c = GetParam();
    GyUndoHistory* h = newInt();
    // An accepted value is expected to leave the error at 0, so the error has to be 0 beforehand.
    gy::clearError(ctx);
    EXPECT_EQ(gy::setHysteresis(ctx, h, c.value), c.accepted);
    EXPECT_EQ(gy::getError(ctx), c.accepted ? 0u : GY_ERROR_InvalidArgument);
    EXPECT_EQ(gy::getHysteresis(ctx, h), c.stored);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Values are kept in steps of 1/256, and the lower limit of 1 applies after rounding. 0.998 * 256
// is 255.488, which rounds to 255 and is refused; 0.999 * 256 is 255.744, which rounds to 256 and
// is stored as 1.0. Likewise 1.001 gives 256.256 and falls to 1.0, while 1.003 gives 256.768 and
// becomes 257/256.
INSTANTIATE_TEST_SUITE_P(
    Values, HysteresisValues,
    ::testing::Values(HysteresisCase{"JustBelowOneRoundsBelow", 0.998f, false, 1.5f},
                      HysteresisCase{"JustBelowOneRoundsToOne", 0.999f, true, 1.0f},
                      HysteresisCase{"One", 1.0f, true, 1.0f},
                      HysteresisCase{"RoundsDown", 1.001f, true, 1.0f},
                      HysteresisCase{"RoundsUp", 1.003f, true, 257.0f / 256.0f},
                      HysteresisCase{"Two", 2.0f, true, 2.0f},
                      HysteresisCase{"Zero", 0.0f, false, 1.5f},
                      HysteresisCase{"Negative", -3.0f, false, 1.5f},
                      HysteresisCase{"NaN", std::numeric_limits<float>::quiet_NaN(), false, 1.5f},
                      HysteresisCase{"Infinite", kInf, false, 1.5f},
                      HysteresisCase{"MinusInfinite", -kInf, false, 1.5f},
                      HysteresisCase{"TooLargeForTheStoredWord", 1e10f, false, 1.5f}),
    [](const ::testing::TestParamInfo<HysteresisCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(UndoHistoryTest, ThresholdFollowsLevelsAndHysteresisWithoutOverflow) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(gy::setHysteresis(ctx, h, 1.0f));
    EXPECT_EQ(h->trimThreshold, 50); // hysteresis 1.0: the threshold is max levels
    // Refused as an invalid argument, and the 50 levels set before remain.
    EXPECT_FALSE(gy::setMaxLevels(ctx, h, -1));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_EQ(gy::getMaxLevels(ctx, h), 50);
    ASSERT_TRUE(gy::setHysteresis(ctx, h, 1.5f));
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 1 << 30));
    // 2^30 * 1.5 still fits in 32 signed bits, whose maximum is 2147483647. INT32_MAX * 1.5, tried
    // next, is about 3.2 billion and does not.
    EXPECT_EQ(h->trimThreshold, 1610612736);
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, INT32_MAX)); // the product leaves 32 bits: capped
    EXPECT_EQ(h->trimThreshold, GY_HISTORY_NO_TRIM);
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 0));
    // Zero levels means no limit; a threshold computed as 0 * 1.5 would instead cut at every link.
    EXPECT_EQ(h->trimThreshold, GY_HISTORY_NO_TRIM);
}

TEST_F(UndoHistoryTest, SettingLevelsTrimsAtOnce) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 0));
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    // The threshold becomes 15, and a depth of 100 is cut to 10 without waiting for another link.
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 10));
    EXPECT_EQ(gy::historyDepth(ctx, h), 10);
    // Lifts the limit so that 20 more links can take the depth from 10 to 30.
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 0));
    for (int i = 101; i <= 120; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    ASSERT_TRUE(gy::setHysteresis(ctx, h, 3.0f));
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 10)); // threshold 30, depth 30: no trim
    EXPECT_EQ(gy::historyDepth(ctx, h), 30);
    // The threshold falls from 30 to 20, the depth of 30 is now past it, and changing the
    // hysteresis alone causes the cut to 10.
    ASSERT_TRUE(gy::setHysteresis(ctx, h, 2.0f));
    EXPECT_EQ(gy::historyDepth(ctx, h), 10);
    expectConsistent(h);
}

TEST_F(UndoHistoryTest, SuspendedTrimmingWaitsForTheMatchingResume) {
    GyUndoHistory* h = newInt();
    gy::suspendTrimming(ctx, h);
    gy::suspendTrimming(ctx, h);
    for (int i = 1; i <= 200; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    EXPECT_EQ(gy::historyDepth(ctx, h), 200);
    // One of the two suspensions is still in force, so link 201 is not cut either.
    gy::resumeTrimming(ctx, h);
    ASSERT_TRUE(perform(ctx, h, {201}));
    EXPECT_EQ(gy::historyDepth(ctx, h), 201);
    gy::resumeTrimming(ctx, h);
    EXPECT_EQ(gy::historyDepth(ctx, h), 201); // resuming does not trim by itself
    // The first link after the last resume finds a depth of 202 against a threshold of 75 and cuts
    // down to 50 in one go.
    ASSERT_TRUE(perform(ctx, h, {202}));
    EXPECT_EQ(gy::historyDepth(ctx, h), 50);
    gy::resumeTrimming(ctx, h); // unmatched: ignored, trimming stays on
    EXPECT_EQ(h->trimSuspension, 0);
    EXPECT_EQ(h->trimThreshold, 75);
    expectConsistent(h);
}

TEST_F(UndoHistoryTest, TrimmingKeepsABarrierOnlyWhileItIsBelowTheNewRoot) {
    GyUndoHistory* h = newInt();
    // With hysteresis 1 the threshold is 3, so the fourth link and those after it each fold the
    // oldest node into the root.
    ASSERT_TRUE(gy::setMaxLevels(ctx, h, 3));
    ASSERT_TRUE(gy::setHysteresis(ctx, h, 1.0f));
    ASSERT_TRUE(perform(ctx, h, {1}));
    ASSERT_TRUE(perform(ctx, h, {2}));
    gy::setHistoryMark(ctx, h);
    GyHistoryNode* mark = h->current;
    ASSERT_TRUE(perform(ctx, h, {3}));
    ASSERT_TRUE(perform(ctx, h, {4})); // cut at node 1: the mark is below it
    EXPECT_EQ(h->barrier, mark);
    ASSERT_TRUE(perform(ctx, h, {5})); // cut at the mark itself
    // Nodes 2 to 5 made the depth 4 again, so node 2, the marked one, was folded into the root. A
    // barrier still pointing at it would refer to a node that is no longer in the tree, so it is
    // cleared.
    EXPECT_EQ(h->barrier, nullptr);
    // Undoes 5, 4 and 3 right down to the root, which shows that no barrier holds them back any
    // more.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(undo(ctx, h));
    EXPECT_FALSE(canUndo(ctx, h));
    expectConsistent(h);
}

TEST_F(UndoHistoryTest, TruncatingAtTheCurrentNodeEmptiesTheHistory) {
    GyUndoHistory* h = newInt();
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    ASSERT_TRUE(undo(ctx, h));
    ASSERT_TRUE(undo(ctx, h)); // at node 2; 3 and 4 on the redo path
    // Removes both sides: nodes 1 and 2 are folded into the root, and 3 and 4 are dropped from the
    // redo path.
    gy::truncateHistory(ctx, h, h->current);
    EXPECT_EQ(h->current, &h->root);
    EXPECT_EQ(gy::historyDepth(ctx, h), 0);
    EXPECT_EQ(nodeCount(h), 0u);
    EXPECT_EQ(gy::currentTransactionId(ctx, h), 4u); // the end of the redo path
    EXPECT_FALSE(canUndo(ctx, h));
    EXPECT_FALSE(canRedo(ctx, h));
    ASSERT_TRUE(perform(ctx, h, {9}));
    EXPECT_EQ(gy::currentTransactionId(ctx, h), 5u); // ids never repeat
}

TEST_F(UndoHistoryTest, TruncatingAtAnAncestorKeepsWhatFollowsIt) {
    GyUndoHistory* h = newInt();
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    // Node 2 is an ancestor of the current node 4, so 1 and 2 are folded into the root while 3 and
    // 4 stay undoable.
    gy::truncateHistory(ctx, h, down(h, 2));
    EXPECT_EQ(gy::historyDepth(ctx, h), 2);
    EXPECT_EQ(h->root.id, 0u); // the root keeps its id: it stands for the state after node 2
    EXPECT_EQ(h->root.firstChild->id, 3u);
    expectConsistent(h);
    ASSERT_TRUE(undo(ctx, h));
    ASSERT_TRUE(undo(ctx, h));
    EXPECT_FALSE(undo(ctx, h));
    // Undoing 4 and 3 ends at the root, which now stands for the document {1, 2}.
    EXPECT_EQ(intOf(h)->doc, (std::vector<int32_t>{1, 2}));
    ASSERT_TRUE(redo(ctx, h));
    gy::truncateHistory(ctx, h, &h->root); // the root with the current node below: no change
    EXPECT_EQ(nodeCount(h), 2u);
    EXPECT_EQ(gy::historyDepth(ctx, h), 1);
}

TEST_F(UndoHistoryTest, TruncatingAwayABranchTheHistoryStandsOnLeavesOnlyTheRoot) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(perform(ctx, h, {1}));
    ASSERT_TRUE(perform(ctx, h, {2}));
    ASSERT_TRUE(undo(ctx, h));
    ASSERT_TRUE(undo(ctx, h));
    ASSERT_TRUE(perform(ctx, h, {3})); // current on the branch of 3; 1, 2 on the other
    // The newest branch comes first, so the root's children are 3 and then 1, and 2 is the first
    // child of 1.
    GyHistoryNode* two = h->root.firstChild->nextSibling->firstChild;
    ASSERT_EQ(two->id, 2u);
    // Nothing follows node 2, and the current node 3 is not below it, so no part of the tree can
    // be kept and the history goes back to the root.
    gy::truncateHistory(ctx, h, two);
    EXPECT_EQ(h->current, &h->root);
    EXPECT_EQ(nodeCount(h), 0u);
    EXPECT_EQ(gy::historyDepth(ctx, h), 0);
}

TEST_F(UndoHistoryTest, ARefusingUndoPutsBackWhatItRevertedAndStays) {
    detail::Recorder* rec = nullptr;
    GyUndoHistory* h = watched(&rec);
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    // Drops "begin commit", so that the log compared below holds the undo's words alone.
    rec->log.clear();
    intOf(h)->failUndoOf = 2;
    EXPECT_FALSE(undo(ctx, h)); // 3 reverted, 2 refuses: 3 is applied again
    EXPECT_EQ(intOf(h)->doc, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(gy::historyDepth(ctx, h), 1);
    EXPECT_EQ(gy::historyState(ctx, h), GY_HISTORY_Idle);
    // "afterUndo" is sent for a refused undo too, so an observer that prepared itself on
    // "beforeUndo" is always told the end.
    EXPECT_EQ(rec->log, "beforeUndo afterUndo");
    expectConsistent(h);
    intOf(h)->failUndoOf = INT32_MIN;
    ASSERT_TRUE(undo(ctx, h));
    EXPECT_TRUE(intOf(h)->doc.empty());
    intOf(h)->failRedoOf = 2;
    EXPECT_FALSE(redo(ctx, h)); // 1 applied, 2 refuses: 1 is reverted again
    // The failed redo leaves the document as it was before the call, and the current node stays at
    // the root.
    EXPECT_TRUE(intOf(h)->doc.empty());
    EXPECT_EQ(h->current, &h->root);
    intOf(h)->failRedoOf = INT32_MIN;
    ASSERT_TRUE(redo(ctx, h));
    EXPECT_EQ(intOf(h)->doc, (std::vector<int32_t>{1, 2, 3}));
    expectConsistent(h);
}

TEST_F(UndoHistoryTest, ARefusingAbortEndsTheTransactionAndKeepsWhatIsStillApplied) {
    detail::Recorder* rec = nullptr;
    GyUndoHistory* h = watched(&rec);
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(perform(ctx, h, {i}));
    intOf(h)->failUndoOf = 2;
    EXPECT_FALSE(gy::abortTransaction(ctx, h)); // 4 and 3 reverted, 2 refuses
    EXPECT_EQ(intOf(h)->doc, (std::vector<int32_t>{1, 2}));
    // A refused abort still closes both levels and gives back the lock. Otherwise other threads
    // would wait on a transaction that nobody can finish.
    EXPECT_EQ(h->openTransaction, nullptr);
    EXPECT_EQ(h->nesting, 0);
    EXPECT_TRUE(lockIsFree(ctx, h));
    EXPECT_FALSE(gy::abortTransaction(ctx, h)); // nothing is reverted twice
    EXPECT_EQ(intOf(h)->doc, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(gy::commitTransaction(ctx, h));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidState);
    // Values 1 and 2 could not be taken out of the document, so they are linked as a node; the
    // undo below removes them once 2 no longer refuses.
    EXPECT_EQ(gy::historyDepth(ctx, h), 1); // what stayed applied can still be undone
    expectConsistent(h);
    intOf(h)->failUndoOf = INT32_MIN;
    ASSERT_TRUE(undo(ctx, h));
    EXPECT_TRUE(intOf(h)->doc.empty());
    // The second abort and the commit found no transaction and added nothing to the log.
    EXPECT_EQ(rec->log, "begin abort beforeUndo afterUndo");
}

TEST_F(UndoHistoryTest, RefusedQuestionsAnswerNo) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(perform(ctx, h, {1}));
    ASSERT_TRUE(perform(ctx, h, {2}));
    // intCanUndo and intCanRedo test the same value. canUndo asks about the current node's action,
    // and after the undo canRedo asks about the same action on the redo path.
    intOf(h)->refuseOf = 2;
    EXPECT_FALSE(canUndo(ctx, h));
    ASSERT_TRUE(undo(ctx, h)); // undo itself does not ask
    EXPECT_FALSE(canRedo(ctx, h));
    intOf(h)->refuseOf = INT32_MIN;
    EXPECT_TRUE(canRedo(ctx, h));
}

TEST_F(UndoHistoryTest, AFailedActionStaysTheCallersAndConsumesItsId) {
    GyUndoHistory* h = newInt();
    // doAndRecordAction applies the values through intRedo, so this makes performing 5 fail.
    intOf(h)->failRedoOf = 5;
    GyHistoryAction* a = makeAction(ctx, h, {5});
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(gy::doAndRecordAction(ctx, h, a));
    EXPECT_EQ(h->nextId, 2u);
    EXPECT_EQ(nodeCount(h), 0u);
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    // The same action can be offered again because the first failure did not free it. The
    // transaction then holds nothing, and its commit links no node.
    EXPECT_FALSE(gy::doAndRecordAction(ctx, h, a));
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    EXPECT_EQ(nodeCount(h), 0u);
    gy::freeActionGroup(ctx, h, a);
    EXPECT_FALSE(gy::recordAction(ctx, h, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
}

TEST_F(UndoHistoryTest, LongTransactionsUndoInReverseOrder) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    // Each action holds two entries, and intUndo accepts an action only if its values are exactly
    // the document's tail. Undoing out of order, or splitting a pair, therefore shows up in
    // `mismatches`.
    for (int i = 1; i <= 300; ++i) ASSERT_TRUE(perform(ctx, h, {i, -i}));
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    ASSERT_TRUE(undo(ctx, h));
    EXPECT_TRUE(intOf(h)->doc.empty());
    ASSERT_TRUE(redo(ctx, h));
    // Without memory for the order array the walk falls back to searching, and leaves no code.
    TestAllocator::failAt(1, true);
    gy::clearError(ctx);
    // EXPECT, since ASSERT would leave the test at once and skip the reset that turns the failing
    // allocations off.
    EXPECT_TRUE(undo(ctx, h));
    TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), 0u);
    EXPECT_TRUE(intOf(h)->doc.empty());
    EXPECT_EQ(intOf(h)->mismatches, 0);
}

TEST_F(UndoHistoryTest, ObserversHearEachChangeAndCanBeReplaced) {
    detail::Recorder* rec = nullptr;
    GyUndoHistory* h = watched(&rec);
    rec->watched = nullptr;
    ASSERT_TRUE(perform(ctx, h, {1})); // recording outside a transaction is silent
    ASSERT_TRUE(undo(ctx, h));
    ASSERT_TRUE(redo(ctx, h));
    // Cuts nothing, because the current node is below the root, yet both trim notifications are
    // sent.
    gy::truncateHistory(ctx, h, &h->root);
    EXPECT_EQ(rec->log, "beforeUndo afterUndo beforeRedo afterRedo beforeTrim afterTrim");
    // An object that is not a SharedObject cannot be held.
    static const GyObjectVtable kPlainVtable{
        nullptr, [](GyRuntimeContext* c) noexcept { return gy::getType(c, GY_TYPE_Object); }};
    // Lives on the stack and has nothing but a vtable, so refusing it must not touch a reference
    // count.
    struct {
        const GyObjectVtable* vtable = &kPlainVtable;
    } plain;
    EXPECT_FALSE(gy::setHistoryObserver(ctx, h, &plain));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // The refusal leaves the previous observer in place.
    EXPECT_EQ(h->observer, rec);
    // An object without the interface is held, and skipped.
    GyUndoHistory* other = newInt();
    EXPECT_TRUE(gy::setHistoryObserver(ctx, h, other));
    // The count is read from the bits above the low 16. Replacing the observer gave up the
    // history's reference to the recorder.
    EXPECT_EQ(gy::referenceWordOf(ctx, rec) >> 16, 1u); // only the test's reference is left
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    // Clearing the observer answers false although it takes effect, as the next line shows; false
    // here does not mean failure.
    EXPECT_FALSE(gy::setHistoryObserver(ctx, h, nullptr));
    EXPECT_EQ(h->observer, nullptr);
    // Setting again the observer that only the history holds keeps it alive.
    void* only = gy::createObject(ctx, gy::getType(ctx, kRecorderType));
    // Deliberately not passed to hold(), so the history's reference is the one that keeps the
    // recorder alive.
    ASSERT_TRUE(gy::setHistoryObserver(ctx, h, only));
    // The new reference must be taken before the old one is released, or the recorder would be
    // destroyed in between.
    EXPECT_TRUE(gy::setHistoryObserver(ctx, h, only));
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    // Has to be read before the next call, after which `only` points to a destroyed object.
    EXPECT_EQ(static_cast<detail::Recorder*>(only)->log, "begin commit");
    EXPECT_FALSE(gy::setHistoryObserver(ctx, h, nullptr)); // its last reference: it goes
}

TEST_F(UndoHistoryTest, InitialiserTakesExactlyOneByte) {
    GyType* type = gy::getType(ctx, kIntHistoryType);
    // Both bytes are valid lock flags, so in the loop it is the size alone that is wrong.
    const uint8_t two[2] = {1, 1};
    for (uint32_t size : {0u, 2u}) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::createObjectWithArgs(ctx, type, two, size), nullptr) << size;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments) << size;
    }
    // Here the size is right and the pointer is null, which is refused with the same error.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, nullptr, 1), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    // Without a lock the history is for one thread; its lock operations do nothing.
    GyUndoHistory* bare = newInt("", false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->lock, nullptr);
    EXPECT_TRUE(gy::lockHistory(ctx, bare));
    ASSERT_TRUE(gy::beginTransaction(ctx, bare));
    ASSERT_TRUE(perform(ctx, bare, {1}));
    ASSERT_TRUE(gy::commitTransaction(ctx, bare));
    EXPECT_TRUE(gy::unlockHistory(ctx, bare));
    EXPECT_EQ(gy::historyDepth(ctx, bare), 1);
    // Leaving a parent it never had gives it a lock of its own.
    EXPECT_TRUE(gy::setParentHistory(ctx, bare, nullptr));
    EXPECT_NE(bare->lock, nullptr);
}

TEST_F(UndoHistoryTest, ATransactionHoldsTheLockUntilItsOuterCommit) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    // Needs another thread: the one holding the lock can take it again, as the nested begins above
    // do.
    LockProbe probe(ctx, h);
    EXPECT_FALSE(probe.finishes(50)); // still inside the outer level
    ASSERT_TRUE(gy::commitTransaction(ctx, h));
    // The same probe, still waiting since the failed check. finishes() joins its thread only on
    // success, so it may be asked again.
    EXPECT_TRUE(probe.finishes(5000));
    // Mixes a lock taken by hand with a transaction. The abort may give back its own level only,
    // and the lock is free after the matching unlock.
    ASSERT_TRUE(gy::lockHistory(ctx, h));
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::abortTransaction(ctx, h));
    ASSERT_TRUE(gy::unlockHistory(ctx, h));
    EXPECT_TRUE(lockIsFree(ctx, h));
}

TEST_F(UndoHistoryTest, ABeginWithoutMemoryGivesBackTheLock) {
    GyUndoHistory* h = newInt();
    TestAllocator::failAt(1, true); // the node pool's first block
    // EXPECT lets the test reach the reset below even if the begin succeeds.
    EXPECT_FALSE(gy::beginTransaction(ctx, h));
    TestAllocator::reset();
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
    EXPECT_EQ(h->nesting, 0);
    // A begin that fails uses up no id and, as the line above shows, opens no level.
    EXPECT_EQ(h->nextId, 1u);
    EXPECT_TRUE(lockIsFree(ctx, h));
    EXPECT_TRUE(gy::beginTransaction(ctx, h));
    EXPECT_TRUE(gy::commitTransaction(ctx, h));
}

TEST_F(UndoHistoryTest, DestroyingWithAnOpenTransactionGivesBackItsLevels) {
    GyUndoHistory* h = newInt();
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    ASSERT_TRUE(gy::beginTransaction(ctx, h));
    // Recorded in the open transaction and not yet linked into the tree, so destruction has to
    // free it separately from the tree's nodes.
    ASSERT_TRUE(perform(ctx, h, {1}));
    drop(h); // the fixture's teardown proves that nothing leaked
}

// Every allocation of a scenario fails in turn: each failure answers false with OutOfMemory,
// leaks nothing, and leaves a history whose document matches its tree.
TEST_F(UndoHistoryTest, AllocationFailuresLeaveAConsistentHistory) {
    for (long n = 1;; ++n) {
        // Made before the allocator is armed, so n counts the scenario's own allocations and not
        // those of the history's creation.
        GyUndoHistory* h = newInt();
        ASSERT_NE(h, nullptr);
        // Two levels times 1.5 give a threshold of 3, so the long run of actions below trims again
        // and again while allocations may fail.
        ASSERT_TRUE(gy::setMaxLevels(ctx, h, 2));
        TestAllocator::failAt(n);
        bool completed = true;
        // Stops the scenario at its first failure and checks that the cause was memory. It passes
        // the answer on so that the begin can guard what follows.
        auto step = [&](bool ok) {
            if (!ok) {
                EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << "allocation " << n;
                completed = false;
            }
            return ok;
        };
        gy::clearError(ctx);
        if (step(gy::beginTransaction(ctx, h))) {
            for (int i = 0; i < 3 && completed; ++i) step(perform(ctx, h, {i}));
            // After a failed perform the transaction is still open, and the abort has to close it,
            // or the nesting check below would fail.
            if (completed) step(gy::commitTransaction(ctx, h));
            else gy::abortTransaction(ctx, h);
        }
        for (int i = 10; i < 400 && completed; ++i) step(perform(ctx, h, {i}));
        // If the undo fails the redo is not tried, so the error that is checked belongs to the
        // undo.
        if (completed) step(undo(ctx, h) && redo(ctx, h));
        // Read before the reset, while the count for this round still stands.
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        expectConsistent(h);
        EXPECT_EQ(h->nesting, 0);
        drop(h);
        // Completing is not enough to stop: a failure may have been absorbed, as when undo does
        // without its order array, and later allocations would then go untested. The loop ends
        // when fewer than n allocations were made, so that nothing failed in this round.
        if (completed && made < n) break; // the scenario ran through without reaching n
    }
}

} // namespace
} // namespace gytest
