/*
 * Drives an AVL tree with random insertions and removals and mirrors each change in a std::set
 * that serves as the model. After every step one lookup is compared, and at intervals the whole
 * tree is walked to check its order, contents and balance factors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "runtime/util/avl_tree.h"

namespace {

// The tree links these nodes in place; the test owns their storage.
struct Node {
    Node* left;
    Node* right;
    int8_t balance;
    uint64_t key;
};
struct KeyOf {
    uint64_t operator()(const Node* n) const noexcept { return n->key; }
};
using Tree = gy::AvlTree<Node, KeyOf>;

// Height of the subtree; fails the test where a balance factor is wrong or out of range.
int checkedHeight(const Node* n, std::vector<uint64_t>& inOrder) {
    if (!n) return 0;
    // Left, own key, right: a valid search tree therefore fills inOrder in ascending order, ready
    // to compare with the set.
    int l = checkedHeight(n->left, inOrder);
    inOrder.push_back(n->key);
    int r = checkedHeight(n->right, inOrder);
    // The factor is right height minus left height, so a node with only a right child has +1.
    EXPECT_EQ(n->balance, r - l) << "key " << n->key;
    EXPECT_LE(std::abs(r - l), 1) << "key " << n->key;
    return 1 + std::max(l, r);
}

} // namespace

TEST(AvlTree, RandomInsertsAndRemovalsMatchASetAndStayBalanced) {
    constexpr int kNodes = 64;
    // Never resized, since the tree and the free list hold pointers into it.
    std::vector<Node> nodes(kNodes);
    for (int seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        Node* root = nullptr;
        std::set<uint64_t> model;
        std::vector<Node*> free;
        for (auto& n : nodes) free.push_back(&n);
        for (int step = 0; step < 20000; ++step) {
            uint64_t key = rng() % 200;
            bool present = model.count(key) != 0;
            if (!present && !free.empty() && (rng() & 1)) {
                Node* n = free.back();
                free.pop_back();
                // Only the key is set: links and balance may be left over from an earlier tree, so
                // insert has to initialize them.
                n->key = key;
                Tree::insert(&root, n);
                model.insert(key);
            } else {
                // Also reached with absent keys, for which removed must stay null.
                Node* removed = nullptr;
                Tree::remove(&root, key, &removed);
                EXPECT_EQ(removed != nullptr, present);
                if (removed) {
                    EXPECT_EQ(removed->key, key);
                    free.push_back(removed);
                    model.erase(key);
                }
            }
            EXPECT_EQ(Tree::find(root, key) != nullptr, model.count(key) != 0);
            if (step % 50 == 0 || step > 19900) {
                std::vector<uint64_t> inOrder;
                checkedHeight(root, inOrder);
                ASSERT_EQ(inOrder, std::vector<uint64_t>(model.begin(), model.end())) << "step " << step;
            }
        }
    }
}
