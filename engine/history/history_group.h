// HistoryGroup (concrete class 61): an undo history whose actions are the commits of its
// child histories, so that undoing the group undoes the children's transactions in the order
// in which they happened. A child joins with setParentHistory on itself.
#pragma once

#include <cstdint>

#include "glyphora/gy_history.h"
#include "runtime/collections/record_pool.h"

namespace gy {

inline constexpr uint32_t kChildCommitKind = 0;

// One child commit: the only kind of change entry of a group.
struct ChildCommitEntry {
    GyHistoryChangeEntry header; // kind kChildCommitKind, next entry of the same action
    GyUndoHistory* child;
    GyHistoryNode* node;    // the child's node that the commit linked
    ChildCommitEntry* seen; // chains the entries already handled while trimming
};

using ChildCommitPool = RecordPool<sizeof(ChildCommitEntry), 4080, true, false>;

struct HistoryGroup {
    GyUndoHistory base;
    // 0 while the group itself reverts or applies an action: its children's reports of that
    // work are not news to it.
    uint8_t followChildren;
    // 0 while the group asks its children whether they can undo or redo: their questions back
    // to the group are then answered yes.
    uint8_t checkChildren;
    GyHistoryAction* building;      // action under construction, or null
    ChildCommitEntry* buildingLast; // its last entry
    ChildCommitPool entries;
};

extern const GyTypeDescriptorLong kHistoryGroupDescriptor;

} // namespace gy
