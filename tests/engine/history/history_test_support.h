// Test histories: IntHistory, whose document is a vector of integers and whose actions append
// values to it, and Recorder, an observer that writes what it hears to a log. The fixture
// registers them with the engine's public types and ends every test by releasing what the
// test held and checking that the context got every block back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/history/history_group.h"
#include "engine/history/undo_history.h"
#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "tests/support/context_fixture.h"

namespace gytest {

constexpr int32_t kIntHistoryType = 0x3200;
constexpr int32_t kRecorderType = 0x3201;

// One appended value.
struct IntEntry {
    GyHistoryChangeEntry header;
    int32_t value;
};

struct IntHistory {
    GyUndoHistory base;
    std::vector<int32_t> doc;
    // Values whose actions fail to undo or redo, or whose canUndo/canRedo answer false.
    int32_t failUndoOf = INT32_MIN;
    int32_t failRedoOf = INT32_MIN;
    int32_t refuseOf = INT32_MIN;
    // State seen by the last undoAction and redoAction, and tail mismatches (wrong order).
    int32_t stateInUndo = -1;
    int32_t stateInRedo = -1;
    int32_t mismatches = 0;
    std::vector<std::string>* journal = nullptr; // shared across histories: "name-value"
    std::string name;
};

inline IntHistory* intOf(GyUndoHistory* h) { return reinterpret_cast<IntHistory*>(h); }
inline IntEntry* entryOf(GyHistoryChangeEntry* e) { return reinterpret_cast<IntEntry*>(e); }

inline std::vector<int32_t> valuesOf(GyHistoryAction* a) {
    std::vector<int32_t> v;
    for (GyHistoryChangeEntry* e = a->firstEntry; e; e = e->next) v.push_back(entryOf(e)->value);
    return v;
}
inline bool holds(GyHistoryAction* a, int32_t value) {
    for (int32_t v : valuesOf(a))
        if (v == value) return true;
    return false;
}

namespace detail {

inline GyType* intHistoryType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, kIntHistoryType);
}

inline void intDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    gy::undoHistoryDestroy(ctx, object); // frees the entries through intFreeEntry
    auto* h = static_cast<IntHistory*>(object);
    h->doc.~vector();
    h->name.~basic_string();
}
inline void intFreeEntry(GyRuntimeContext* ctx, GyUndoHistory*, GyHistoryChangeEntry* e) noexcept {
    gy::contextFree(ctx, e);
}
inline bool intCanUndo(GyRuntimeContext*, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    return !holds(a, intOf(h)->refuseOf);
}
inline bool intCanRedo(GyRuntimeContext*, GyUndoHistory* h, GyHistoryAction* a) noexcept {
    return !holds(a, intOf(h)->refuseOf);
}
// Reverts all of the action or nothing: its values must be the document's tail.
inline bool intUndo(GyRuntimeContext*, GyUndoHistory* u, GyHistoryAction* a) noexcept {
    IntHistory* h = intOf(u);
    h->stateInUndo = u->state;
    std::vector<int32_t> v = valuesOf(a);
    if (holds(a, h->failUndoOf)) return false;
    if (v.size() > h->doc.size() ||
        !std::equal(v.begin(), v.end(), h->doc.end() - static_cast<std::ptrdiff_t>(v.size()))) {
        ++h->mismatches;
        return false;
    }
    h->doc.resize(h->doc.size() - v.size());
    if (h->journal)
        for (int32_t x : v) h->journal->push_back("undo " + h->name + std::to_string(x));
    return true;
}
inline bool intRedo(GyRuntimeContext*, GyUndoHistory* u, GyHistoryAction* a) noexcept {
    IntHistory* h = intOf(u);
    h->stateInRedo = u->state;
    if (holds(a, h->failRedoOf)) return false;
    for (int32_t x : valuesOf(a)) {
        h->doc.push_back(x);
        if (h->journal) h->journal->push_back("redo " + h->name + std::to_string(x));
    }
    return true;
}
inline bool intInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                            uint32_t size) noexcept {
    if (!gy::undoHistoryInitWithArgs(ctx, object, args, size)) return false;
    auto* h = static_cast<IntHistory*>(object);
    new (&h->doc) std::vector<int32_t>();
    new (&h->name) std::string();
    h->failUndoOf = h->failRedoOf = h->refuseOf = INT32_MIN;
    h->stateInUndo = h->stateInRedo = -1;
    h->mismatches = 0;
    h->journal = nullptr;
    return true;
}
inline bool intInit(GyRuntimeContext* ctx, void* object) noexcept {
    const GyHistoryInitArguments args{1};
    return intInitWithArgs(ctx, object, &args, sizeof args);
}
inline uint32_t intSize(GyRuntimeContext*) noexcept { return sizeof(IntHistory); }

inline const GyUndoHistoryVtable kIntVtable{intDestroy, intHistoryType, intFreeEntry, intCanUndo,
                                            intUndo,    intCanRedo,     intRedo,      nullptr};
inline const GyClassLifecycle kIntLife{intInit, nullptr, intInitWithArgs};
inline const GyClassInfo kIntInfo{intSize, &kIntVtable, &kIntLife, {nullptr}, nullptr, nullptr};
inline const GyTypeDescriptorLong kIntHistoryDescriptor{
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kIntHistoryType, GY_TYPEID_UndoHistory, -1, &kIntInfo, nullptr,
     nullptr, GY_VERSION(1, 0, 0), nullptr}};

// ---- Recorder: an observer ----

struct Recorder {
    GySharedObject base;
    std::string log;
    GyUndoHistory* watched; // its state is noted for the trim notifications
};

inline GyType* recorderType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, kRecorderType);
}
inline void recorderDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    static_cast<Recorder*>(object)->log.~basic_string();
    gy::sharedObjectDestroy(ctx, object);
}
inline bool recorderInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!gy::sharedObjectInit(ctx, object)) return false;
    new (&static_cast<Recorder*>(object)->log) std::string();
    static_cast<Recorder*>(object)->watched = nullptr;
    return true;
}
inline uint32_t recorderSize(GyRuntimeContext*) noexcept { return sizeof(Recorder); }
inline void note(void* o, const char* word) {
    auto* r = static_cast<Recorder*>(o);
    if (!r->log.empty()) r->log += ' ';
    r->log += word;
    if (r->watched && r->watched->state != 0) r->log += ":" + std::to_string(r->watched->state);
}
inline const GyHistoryObserverImpl kRecorderImpl{
    [](GyRuntimeContext*, void* o) { note(o, "begin"); },
    [](GyRuntimeContext*, void* o) { note(o, "commit"); },
    [](GyRuntimeContext*, void* o) { note(o, "abort"); },
    [](GyRuntimeContext*, void* o) { note(o, "beforeUndo"); },
    [](GyRuntimeContext*, void* o) { note(o, "afterUndo"); },
    [](GyRuntimeContext*, void* o) { note(o, "beforeRedo"); },
    [](GyRuntimeContext*, void* o) { note(o, "afterRedo"); },
    [](GyRuntimeContext*, void* o) { note(o, "beforeTrim"); },
    [](GyRuntimeContext*, void* o) { note(o, "afterTrim"); },
};
inline const void* recorderQuery(GyRuntimeContext*, int32_t id) noexcept {
    return id == GY_TYPEID_HistoryObserver ? &kRecorderImpl : nullptr;
}
inline const GyObjectVtable kRecorderVtable{recorderDestroy, recorderType};
inline const GyClassLifecycle kRecorderLife{recorderInit, nullptr, nullptr};
inline const GyClassInfo kRecorderInfo{recorderSize,    &kRecorderVtable, &kRecorderLife,
                                       {recorderQuery}, nullptr,          nullptr};
inline const GyTypeDescriptorLong kRecorderDescriptor{
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, kRecorderType, GY_TYPE_SharedObject, -1, &kRecorderInfo, nullptr,
     nullptr, GY_VERSION(1, 0, 0), nullptr}};

} // namespace detail

// ---- Building actions ----

// A new action appending the values, or null (OutOfMemory).
inline GyHistoryAction* makeAction(GyRuntimeContext* ctx, GyUndoHistory* h,
                                   std::initializer_list<int32_t> values) {
    GyHistoryAction* a = gy::newHistoryAction(ctx, h, 7);
    if (!a) return nullptr;
    GyHistoryChangeEntry** tail = &a->firstEntry;
    for (int32_t v : values) {
        auto* e = static_cast<IntEntry*>(gy::contextAlloc(ctx, 1, sizeof(IntEntry)));
        if (!e) {
            gy::freeActionGroup(ctx, h, a);
            return nullptr;
        }
        *e = IntEntry{{0, nullptr}, v};
        *tail = &e->header;
        tail = &e->header.next;
    }
    return a;
}

// Performs and records an action of the values; on failure nothing is left behind.
inline bool perform(GyRuntimeContext* ctx, GyUndoHistory* h,
                    std::initializer_list<int32_t> values) {
    GyHistoryAction* a = makeAction(ctx, h, values);
    if (!a) return false;
    if (gy::doAndRecordAction(ctx, h, a)) return true;
    gy::freeActionGroup(ctx, h, a);
    return false;
}

// Preorder successor of n in the tree below the root, or null.
inline GyHistoryNode* nextNode(GyUndoHistory* u, GyHistoryNode* n) {
    if (n->firstChild) return n->firstChild;
    for (; n && n != &u->root; n = n->parent)
        if (n->nextSibling) return n->nextSibling;
    return nullptr;
}

inline size_t nodeCount(GyUndoHistory* u) {
    size_t count = 0;
    for (GyHistoryNode* n = nextNode(u, &u->root); n; n = nextNode(u, n)) ++count;
    return count;
}

// Another thread that takes the history's lock once and gives it back.
class LockProbe {
public:
    LockProbe(GyRuntimeContext* ctx, GyUndoHistory* h)
        : done_(std::make_shared<std::atomic<bool>>(false)) {
        auto done = done_;
        thread_ = std::thread([ctx, h, done] {
            gy::lockHistory(ctx, h);
            gy::unlockHistory(ctx, h);
            *done = true;
        });
    }
    ~LockProbe() {
        if (thread_.joinable()) thread_.detach(); // stuck behind a lock never given back
    }
    // Whether the probe got through within the time.
    bool finishes(int milliseconds) {
        for (int waited = 0; waited < milliseconds && !*done_; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (*done_) thread_.join();
        return *done_;
    }

private:
    std::shared_ptr<std::atomic<bool>> done_;
    std::thread thread_;
};

// Whether another thread can take the history's lock now.
inline bool lockIsFree(GyRuntimeContext* ctx, GyUndoHistory* h) {
    return LockProbe(ctx, h).finishes(5000);
}

// The document is the values of the actions on the path from the root to the current node
// (after whatever trimming folded into the root: a prefix), the depth is that path's length,
// every link of the tree agrees with its reverse, and no id repeats.
inline void expectConsistent(GyUndoHistory* u) {
    std::vector<GyHistoryNode*> path;
    for (GyHistoryNode* n = u->current; n != &u->root; n = n->parent) {
        ASSERT_NE(n, nullptr) << "current is not below the root";
        path.insert(path.begin(), n);
    }
    EXPECT_EQ(u->depth, static_cast<int32_t>(path.size()));
    for (GyHistoryNode* n : path)
        EXPECT_EQ(n->parent->firstChild, n) << "path leaves first children";
    std::set<uint64_t> ids;
    for (GyHistoryNode* n = nextNode(u, &u->root); n; n = nextNode(u, n)) {
        EXPECT_TRUE(ids.insert(n->id).second) << "id " << n->id << " twice";
        EXPECT_NE(n->firstAction, nullptr) << "a linked node without actions";
        for (GyHistoryNode* c = n->firstChild; c; c = c->nextSibling) EXPECT_EQ(c->parent, n);
    }
    for (GyHistoryNode* c = u->root.firstChild; c; c = c->nextSibling)
        EXPECT_EQ(c->parent, &u->root);
    std::vector<int32_t> tail;
    for (GyHistoryNode* n : path)
        for (GyHistoryAction* a = n->firstAction; a; a = a->next)
            for (int32_t v : valuesOf(a)) tail.push_back(v);
    const std::vector<int32_t>& doc = intOf(u)->doc;
    ASSERT_GE(doc.size(), tail.size());
    EXPECT_TRUE(
        std::equal(tail.begin(), tail.end(), doc.end() - static_cast<std::ptrdiff_t>(tail.size())))
        << "the document does not end with the path's actions";
    EXPECT_EQ(intOf(u)->mismatches, 0);
}

// ---- Fixture ----

class HistoryTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(gy::registerPublicTypes(ctx, gy::registerTypeCallback, nullptr));
        ASSERT_TRUE(gy::registerType(ctx, &detail::kIntHistoryDescriptor));
        ASSERT_TRUE(gy::registerType(ctx, &detail::kRecorderDescriptor));
        for (int32_t id : {GY_TYPEID_UndoHistory, GY_TYPEID_HistoryGroup, GY_TYPEID_UndoHistoryApi,
                           GY_TYPEID_HistoryProviderApi, GY_TYPEID_HistoryObserver, kIntHistoryType,
                           kRecorderType})
            ASSERT_NE(gy::getType(ctx, id), nullptr) << id;
        typesReady_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        releaseAll();
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, typesReady_.liveBlocks) << "history blocks leaked";
        EXPECT_EQ(now.bytesInUse, typesReady_.bytesInUse);
        ContextTest::TearDown();
    }

    // Strong references the test holds, newest first at the end.
    void releaseAll() {
        while (!held_.empty()) {
            void* o = held_.back();
            held_.pop_back();
            gy::release(ctx, o);
        }
    }
    // Gives up the test's reference early (the object goes when nothing else holds it).
    void drop(void* object) {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (*it == object) {
                held_.erase(it);
                gy::release(ctx, object);
                return;
            }
        }
        ADD_FAILURE() << "not held";
    }
    void* hold(void* object) {
        void* o = gy::adopt(ctx, object);
        if (o) held_.push_back(o);
        return o;
    }

    GyUndoHistory* newInt(const char* name = "", bool withLock = true) {
        const GyHistoryInitArguments args{static_cast<uint8_t>(withLock ? 1 : 0)};
        void* o =
            gy::createObjectWithArgs(ctx, gy::getType(ctx, kIntHistoryType), &args, sizeof args);
        if (!o) return nullptr;
        intOf(static_cast<GyUndoHistory*>(o))->name = name;
        return static_cast<GyUndoHistory*>(hold(o));
    }
    GyUndoHistory* newGroup() {
        void* o = gy::createObject(ctx, gy::getType(ctx, GY_TYPEID_HistoryGroup));
        return o ? static_cast<GyUndoHistory*>(hold(o)) : nullptr;
    }
    detail::Recorder* newRecorder() {
        void* o = gy::createObject(ctx, gy::getType(ctx, kRecorderType));
        return o ? static_cast<detail::Recorder*>(hold(o)) : nullptr;
    }

private:
    gy::MemoryCounters typesReady_{};
    std::vector<void*> held_;
};

} // namespace gytest
