/*
 * Builds, joins, prints and frees the trees of the test grammar. The make functions take over the
 * token and the nodes passed to them, on success and on failure alike, so a caller has nothing to
 * clean up. Nodes copy their text and thus outlive the tokens. Siblings form a chain through
 * `next`, whose first node also knows the last one, and freeTestTree returns a whole chain to the
 * context it was allocated from.
 */
#include "tests/documents/parsing/grammar/test_tree.h"

#include "tests/documents/parsing/grammar/chunked_stream.h"

#include <cstdio>
#include <cstring>

#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"

namespace gytest {

bool registerTestGrammar(GyRuntimeContext* ctx) {
    // Lexer and LalrParser stand before the test classes built on them. The loop stops at the
    // first failure and leaves the types before it registered.
    const void* descriptors[] = {&gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor,
                                 &gy::kPrintableDescriptor,   &gy::kLexerDescriptor,
                                 &gy::kLalrParserDescriptor,  &kTestLexerDescriptor,
                                 &kTestParserDescriptor,      &kChunkedStreamDescriptor};
    for (const void* d : descriptors)
        if (!gy::registerType(ctx, d)) return false;
    return true;
}

namespace {

// Makes a chain of one node: the zeroed memory gives null links, and `last` points to the node
// itself, as appendSibling requires. A null text leaves the node without any, while an empty one
// still gets its terminator.
TestNode* newNode(GyRuntimeContext* ctx, int32_t kind, const char* text, uint32_t length) {
    auto* node = gy::allocZeroedArray<TestNode>(ctx, 1);
    if (!node) return nullptr;
    node->kind = kind;
    node->last = node;
    if (text) {
        node->text = gy::allocArray<char>(ctx, size_t(length) + 1);
        if (!node->text) {
            gy::contextFree(ctx, node);
            return nullptr;
        }
        std::memcpy(node->text, text, length);
        node->text[length] = 0;
        node->length = length;
    }
    return node;
}

} // namespace

TestNode* makeLeaf(GyRuntimeContext* ctx, int32_t kind, GyToken* token) {
    TestNode* node = nullptr;
    if (kind == kNodeNumber) {
        node = newNode(ctx, kind, token->text, token->textLength);
        // A number keeps its source text as well as its value; the kind says which member of the
        // value is valid.
        if (node) {
            node->valueKind = token->valueKind;
            node->value = token->value;
        }
    } else {
        // Names and strings carry their text as the token's string value.
        node = newNode(ctx, kind, token->value.string, token->valueLength);
    }
    // Released after newNode has copied from it, since a released token can be reused; this also
    // runs when the node could not be made.
    gy::releaseToken(ctx, token);
    return node;
}

TestNode* makeList(GyRuntimeContext* ctx, TestNode* items) {
    TestNode* node = newNode(ctx, kNodeList, nullptr, 0);
    if (!node) {
        freeTestTree(ctx, items);
        return nullptr;
    }
    node->child = items;
    return node;
}

TestNode* makeAssignment(GyRuntimeContext* ctx, GyToken* name, TestNode* value) {
    TestNode* node = newNode(ctx, kNodeAssign, name->value.string, name->valueLength);
    // The name is copied by now, so the token can go whether or not there is a node.
    gy::releaseToken(ctx, name);
    if (!node) {
        freeTestTree(ctx, value);
        return nullptr;
    }
    node->child = value;
    return node;
}

// Joins in constant time. Just the head's `last` is kept up to date: after adding c to a, b the
// head a points to c, while b still points to itself. So `list` and `item` have to be the first
// nodes of their chains.
TestNode* appendSibling(TestNode* list, TestNode* item) {
    if (!list) return item;
    if (!item) return list;
    list->last->next = item;
    list->last = item->last;
    return list;
}

void freeTestTree(GyRuntimeContext* ctx, TestNode* node) {
    while (node) {
        // A child chain moves in front of the node's siblings, so the walk stays flat.
        if (TestNode* child = node->child) {
            node->child = nullptr;
            // For a list (b, c) followed by d, c is linked to d, and the walk continues with b, c,
            // d. Deep nesting therefore takes no call stack.
            TestNode* end = child;
            while (end->next) end = end->next;
            end->next = node->next;
            node->next = child;
        }
        // Read after the splice, so that the children come next, and before the node is freed.
        TestNode* next = node->next;
        gy::contextFree(ctx, node->text);
        gy::contextFree(ctx, node);
        node = next;
    }
}

void countStatement(void* target) {
    if (target) ++static_cast<TestTarget*>(target)->statements;
}

namespace {

void printNode(const TestNode* node, std::string& out);

void printChain(const TestNode* node, const char* separator, std::string& out) {
    for (const TestNode* n = node; n; n = n->next) {
        if (n != node) out += separator;
        printNode(n, out);
    }
}

// Calls itself for lists and assignments, so the call depth follows the nesting of the tree.
void printNode(const TestNode* node, std::string& out) {
    char buffer[64];
    switch (node->kind) {
    case kNodeName:
        out += node->text;
        break;
    case kNodeNumber:
        // Printed from the value, not the source text: `+3.5` comes out as 3.5.
        if (node->valueKind == GY_TOKEN_KIND_Int32)
            std::snprintf(buffer, sizeof buffer, "%d", node->value.i32);
        else
            std::snprintf(buffer, sizeof buffer, "%g", node->value.f64);
        out += buffer;
        break;
    case kNodeString:
        out += '"';
        for (uint32_t i = 0; i < node->length; ++i) {
            unsigned char c = static_cast<unsigned char>(node->text[i]);
            // Quotes and backslashes are escaped too, which keeps the end of a string clear in the
            // output. Going by length shows zero bytes as \x00.
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                out += char(c);
            } else {
                std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                out += buffer;
            }
        }
        out += '"';
        break;
    case kNodeList:
        out += '(';
        printChain(node->child, ", ", out);
        out += ')';
        break;
    case kNodeAssign:
        out += node->text;
        out += '=';
        // The one value, without its siblings.
        printNode(node->child, out);
        break;
    }
}

} // namespace

// A null node gives an empty string.
std::string printTree(const TestNode* node) {
    std::string out;
    printChain(node, "; ", out);
    return out;
}

} // namespace gytest
