// An intrusive AVL tree over nodes that begin with {left, right, i8 balance}. Nodes live in
// their owner's memory (fixed arrays, pools); the tree allocates nothing. Key is a functor
// giving a node's key; keys are unique.
#pragma once

#include <cstdint>

namespace gy {

template <typename Node, typename Key>
struct AvlTree {
    // balance = height(right) - height(left)

    static void rotateLeft(Node** node) noexcept {
        Node* p = *node;
        Node* r = p->right;
        p->right = r->left;
        r->left = p;
        *node = r;
    }
    static void rotateRight(Node** node) noexcept {
        Node* p = *node;
        Node* l = p->left;
        p->left = l->right;
        l->right = p;
        *node = l;
    }

    // Restores a node whose balance reached +-2; true when the subtree's height went down.
    static bool rebalance(Node** node) noexcept {
        Node* t = *node;
        if (t->balance == 2) {
            Node* r = t->right;
            if (r->balance >= 0) {
                rotateLeft(node);
                if (r->balance == 0) {
                    t->balance = 1;
                    r->balance = -1;
                    return false;
                }
                t->balance = r->balance = 0;
                return true;
            }
            Node* rl = r->left;
            rotateRight(&t->right);
            rotateLeft(node);
            t->balance = rl->balance == 1 ? -1 : 0;
            r->balance = rl->balance == -1 ? 1 : 0;
            rl->balance = 0;
            return true;
        }
        Node* l = t->left;
        if (l->balance <= 0) {
            rotateRight(node);
            if (l->balance == 0) {
                t->balance = -1;
                l->balance = 1;
                return false;
            }
            t->balance = l->balance = 0;
            return true;
        }
        Node* lr = l->right;
        rotateLeft(&t->left);
        rotateRight(node);
        t->balance = lr->balance == -1 ? 1 : 0;
        l->balance = lr->balance == 1 ? -1 : 0;
        lr->balance = 0;
        return true;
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
        Node* successor;
        bool shorter = removeMin(&t->right, &successor);
        successor->left = t->left;
        successor->right = t->right;
        successor->balance = t->balance;
        *node = successor;
        if (!shorter) return false;
        --successor->balance;
        return settle(node);
    }

    template <typename K>
    static Node* find(Node* t, K key) noexcept {
        while (t && Key{}(t) != key) t = key < Key{}(t) ? t->left : t->right;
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
};

} // namespace gy
