// A user object's interface map: the adapter table and the client's implementation per
// interface id, in an AVL tree of nodes allocated through the context.
#pragma once

#include <cstdint>

#include "glyphora/gy_runtime.h"

namespace gy {

struct InterfaceNode {
    InterfaceNode* left;
    InterfaceNode* right;
    int8_t balance;
    int32_t interfaceId; // the key
    const void* adapter;
    const void* implementation;
};

// Stores both for the id, replacing what the id held. False with OutOfMemory when a new node
// cannot be had; the map is then as it was.
bool putInterface(GyRuntimeContext* ctx, InterfaceNode** root, int32_t interfaceId,
                  const void* adapter, const void* implementation) noexcept;
// The node of the id, or null.
const InterfaceNode* findInterface(const InterfaceNode* root, int32_t interfaceId) noexcept;
// Frees every node without recursion, whatever the tree's depth; the map is left empty.
void freeInterfaceMap(GyRuntimeContext* ctx, InterfaceNode** root) noexcept;

} // namespace gy
