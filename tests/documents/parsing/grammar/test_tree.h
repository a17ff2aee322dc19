// The test lexer and parser of the parsing bases: a scanner (test_scanner.l) and a grammar
// (test_grammar.y) of statements such as `a = (1, 2.5, "x\u00e9");`, whose reduce actions build
// a tree of TestNode records from the context allocator. Tests, fuzzers and the benchmark use
// them to drive every path of the Lexer and LalrParser bases.
#pragma once

#include <cstdint>
#include <string>

#include "glyphora/gy_parsing.h"

namespace gytest {

constexpr int32_t kTestLexerType = 0x3420;
constexpr int32_t kTestParserType = 0x3421;
extern const GyTypeDescriptorLong kTestLexerDescriptor;
extern const GyTypeDescriptorLong kTestParserDescriptor;

// Registers what the test lexer and parser need in a bare context: the printers, Lexer,
// LalrParser, the two test classes and the chunked test stream. False when any registration fails.
bool registerTestGrammar(GyRuntimeContext* ctx);

enum NodeKind : int32_t { kNodeName, kNodeNumber, kNodeString, kNodeList, kNodeAssign };

struct TestNode {
    int32_t kind;
    uint32_t valueKind; // of a number: GY_TOKEN_KIND_Int32 or GY_TOKEN_KIND_Double
    GyTokenValue value;
    char* text; // a name, a number's source text or a string's value; NUL-terminated
    uint32_t length;
    TestNode* child; // a list's items, an assignment's value
    TestNode* next;  // the next sibling
    TestNode* last;  // the last node of the chain this node begins
};

// Each answers null on an allocation failure, after releasing the token and freeing the nodes
// it was given.
TestNode* makeLeaf(GyRuntimeContext* ctx, int32_t kind, GyToken* token);
TestNode* makeList(GyRuntimeContext* ctx, TestNode* items);
TestNode* makeAssignment(GyRuntimeContext* ctx, GyToken* name, TestNode* value);
// Appends the chain `item` to the chain `list`; either may be null.
TestNode* appendSibling(TestNode* list, TestNode* item);
// Frees a chain and everything below it, without recursion.
void freeTestTree(GyRuntimeContext* ctx, TestNode* node);

// The parser target of the tests: it counts the statements reduced.
struct TestTarget {
    int32_t statements = 0;
};
void countStatement(void* target);

// A chain of statements as text: `a=(1, 2.5, "x")` joined by "; "; strings with \xNN for
// bytes outside printable ASCII.
std::string printTree(const TestNode* node);

} // namespace gytest
