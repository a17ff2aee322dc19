// An intrusive AVL tree over nodes that begin with {left, right, i8 balance}. Nodes live in
// their owner's memory (fixed arrays, pools); the tree allocates nothing. Key is a functor
// giving a node's key; keys are unique. Each owner instantiates the template over its own
// standard-layout node type, so no node is ever reached through a pointer to another struct.
//
// Recursion is as deep as the tree is high (about 1.44 log2 of the node count), never deeper.
#pragma once

#include <cstdint>

namespace gy {

template <typename Node, typename Key>
struct AvlTree {
    // balance = height(right) - height(left)

    // Rebalances a subtree whose root leans by two to the side given by the sign of its
    // balance; answers the new subtree root. Only relinks and sets balances.
    static Node* rotateAvlNode(Node* node) noexcept {
        if (node->balance <= 0) {
            Node* l = node->left;
            if (l->balance <= 0) {
                node->left = l->right;
                l->right = node;
                if (l->balance == 0) {
                    l->balance = 1;
                    node->balance = -1;
                } else {
                    l->balance = node->balance = 0;
                }
                return l;
            }
            Node* m = l->right;
            l->right = m->left;
            node->left = m->right;
            m->left = l;
            m->right = node;
            node->balance = m->balance == -1 ? 1 : 0;
            l->balance = m->balance == 1 ? -1 : 0;
            m->balance = 0;
            return m;
        }
        Node* r = node->right;
        if (r->balance >= 0) {
            node->right = r->left;
            r->left = node;
            if (r->balance == 0) {
                r->balance = -1;
                node->balance = 1;
            } else {
                r->balance = node->balance = 0;
            }
            return r;
        }
        Node* m = r->left;
        r->left = m->right;
        node->right = m->left;
        m->right = r;
        m->left = node;
        node->balance = m->balance == 1 ? -1 : 0;
        r->balance = m->balance == -1 ? 1 : 0;
        m->balance = 0;
        return m;
    }

    // Restores a node whose balance reached +-2; true when the subtree's height went down
    // (every case but a single rotation over a child of balance 0).
    static bool rebalance(Node** node) noexcept {
        Node* t = *node;
        Node* child = t->balance < 0 ? t->left : t->right;
        bool shorter = child->balance != 0;
        *node = rotateAvlNode(t);
        return shorter;
    }

    // Inserts a node whose key is not in the tree; true when the subtree grew taller.
    static bool insert(Node** node, Node* n) noexcept {
        Node* t = *node;
        if (!t) {
            n->left = n->right = nullptr;
            n->balance = 0;
            *node = n;
            return true;
        }
        if (Key{}(n) < Key{}(t)) {
            if (!insert(&t->left, n)) return false;
            --t->balance;
        } else {
            if (!insert(&t->right, n)) return false;
            ++t->balance;
        }
        if (t->balance == 0) return false;
        if (t->balance == 1 || t->balance == -1) return true;
        rebalance(node);
        return false;
    }

    // Removes the node with the key, if any, into *removed; true when the subtree got shorter.
    // A node with two children is replaced by its in-order predecessor when it leans left and
    // by its successor otherwise, taking the neighbour from the taller side.
    template <typename K>
    static bool remove(Node** node, K key, Node** removed) noexcept {
        Node* t = *node;
        if (!t) return false;
        if (key < Key{}(t)) {
            if (!remove(&t->left, key, removed)) return false;
            ++t->balance;
            return settle(node);
        }
        if (Key{}(t) < key) {
            if (!remove(&t->right, key, removed)) return false;
            --t->balance;
            return settle(node);
        }
        *removed = t;
        if (!t->left) {
            *node = t->right;
            return true;
        }
        if (!t->right) {
            *node = t->left;
            return true;
        }
        Node* neighbour;
        bool fromLeft = t->balance < 0;
        bool shorter = fromLeft ? removeMax(&t->left, &neighbour) : removeMin(&t->right, &neighbour);
        neighbour->left = t->left;
        neighbour->right = t->right;
        neighbour->balance = t->balance;
        *node = neighbour;
        if (!shorter) return false;
        neighbour->balance = static_cast<int8_t>(neighbour->balance + (fromLeft ? 1 : -1));
        return settle(node);
    }

    template <typename K>
    static Node* find(Node* t, K key) noexcept {
        while (t && Key{}(t) != key) t = key < Key{}(t) ? t->left : t->right;
        return t;
    }

    // The node with the smallest key above `key`, or null.
    template <typename K>
    static Node* above(Node* t, K key) noexcept {
        Node* best = nullptr;
        while (t) {
            if (key < Key{}(t)) {
                best = t;
                t = t->left;
            } else {
                t = t->right;
            }
        }
        return best;
    }

    static Node* first(Node* t) noexcept {
        if (t)
            while (t->left) t = t->left;
        return t;
    }

private:
    // After one side of *node lost height (balance adjusted): true when *node did too.
    static bool settle(Node** node) noexcept {
        int8_t b = (*node)->balance;
        if (b == 1 || b == -1) return false;
        if (b == 0) return true;
        return rebalance(node);
    }

    static bool removeMin(Node** node, Node** out) noexcept {
        Node* t = *node;
        if (!t->left) {
            *out = t;
            *node = t->right;
            return true;
        }
        if (!removeMin(&t->left, out)) return false;
        ++t->balance;
        return settle(node);
    }

    static bool removeMax(Node** node, Node** out) noexcept {
        Node* t = *node;
        if (!t->right) {
            *out = t;
            *node = t->left;
            return true;
        }
        if (!removeMax(&t->right, out)) return false;
        --t->balance;
        return settle(node);
    }
};

} // namespace gy
