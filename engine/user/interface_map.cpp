#include "engine/user/interface_map.h"

#include "runtime/core/context.h"
#include "runtime/util/avl_tree.h"

namespace gy {

namespace {

struct ById {
    int32_t operator()(const InterfaceNode* n) const noexcept { return n->interfaceId; }
};
using InterfaceTree = AvlTree<InterfaceNode, ById>;

} // namespace

bool putInterface(GyRuntimeContext* ctx, InterfaceNode** root, int32_t interfaceId,
                  const void* adapter, const void* implementation) noexcept {
    InterfaceNode* node = InterfaceTree::find(*root, interfaceId);
    if (!node) {
        node = allocArray<InterfaceNode>(ctx, 1);
        if (!node) return false;
        node->interfaceId = interfaceId;
        InterfaceTree::insert(root, node);
    }
    node->adapter = adapter;
    node->implementation = implementation;
    return true;
}

const InterfaceNode* findInterface(const InterfaceNode* root, int32_t interfaceId) noexcept {
    return InterfaceTree::find(const_cast<InterfaceNode*>(root), interfaceId);
}

// Each step either frees a node that has no left child or rotates the left child up, which
// moves one node for good from the left spine to a right one: linear, in constant space.
void freeInterfaceMap(GyRuntimeContext* ctx, InterfaceNode** root) noexcept {
    InterfaceNode* n = *root;
    *root = nullptr;
    while (n) {
        if (InterfaceNode* l = n->left) {
            n->left = l->right;
            l->right = n;
            n = l;
        } else {
            InterfaceNode* next = n->right;
            contextFree(ctx, n);
            n = next;
        }
    }
}

} // namespace gy
