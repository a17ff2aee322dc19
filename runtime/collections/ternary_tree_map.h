// TernaryTreeMap (type 39): UTF-8 keys in a ternary search tree of bytes. Each key position
// has its own AVL tree ordered by byte; a node's middle is the tree of the next position, and a
// key ends in an end node (byte 0) whose middle holds the value. An entry is its end node.
//
// Nodes come from a record pool without a free operation. A removed key's end node is kept
// for reuse by later insertions; the nodes of its path stay in their trees until the map is
// destroyed (so a map whose keys were all removed is not empty). Keys never hold a zero byte:
// it would read an end node's value as a tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_maps.h"
#include "runtime/collections/record_pool.h"

namespace gy {

struct TernaryNode {
    TernaryNode* left;  // smaller byte at the same key position
    TernaryNode* right; // larger byte at the same key position
    int8_t balance;     // height(right) - height(left)
    uint8_t byte;       // 0: the end of a key
    union {
        TernaryNode* next; // byte != 0: root of the next position's tree
        void* value;       // end node: the entry's value
    } middle;
    TernaryNode* parent; // node of the previous key position; null at the first
};
static_assert(sizeof(TernaryNode) <= kTernaryNodeRecordBytes);

struct TernaryTreeMap {
    const GyStringMapVtable* vtable;
    TernaryNode* root; // the first position's tree, null while the map is empty
    TernaryNodePool pool;
    TernaryNode* spare; // nodes from the pool that are in no tree, linked through left
    size_t spareCount;
};

// Checks the map's whole structure: every tree ordered and AVL-balanced with right balance
// factors, parent links naming the node above each tree, end nodes only where trees may hold
// them. For tests.
bool ternaryMapIsConsistent(const TernaryTreeMap* map) noexcept;

extern const GyStringMapVtable kTernaryTreeMapVtable;
extern const GyTernaryTreeMapMethods kTernaryTreeMapMethods;
extern const GyTypeDescriptorLong kTernaryTreeMapDescriptor;

} // namespace gy
