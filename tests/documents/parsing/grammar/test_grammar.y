// The test grammar of the parser base: statements of names, numbers, strings and nested lists.
// Its reduce actions build a small tree (test_tree.h) so that every value kind, destructor and
// failing action of the base is exercised.
%include {
#include "tests/documents/parsing/grammar/test_tree.h"
#define GY_LALR_NAMESPACE gytest::grammar
#define GY_LALR_TYPE_ID gytest::kTestParserType
#define GY_LALR_DESCRIPTOR gytest::kTestParserDescriptor
using gytest::TestNode;
}

%token_prefix TK_
%token_type {GyToken*}
%token_destructor { gy::releaseToken(ctx, $$); }
%default_type {TestNode*}
%default_destructor { gytest::freeTestTree(ctx, $$); }
%type error {int}
%stack_size 1000

%token NAME NUMBER STRING LPAREN RPAREN COMMA EQUALS SEMI.
%start_symbol document

document(A) ::= statements(B). { A = B; }
statements(A) ::= statement(B). { A = B; }
statements(A) ::= statements(B) statement(C). { A = gytest::appendSibling(B, C); }
statement(A) ::= NAME(N) EQUALS value(V) SEMI. {
    A = gytest::makeAssignment(ctx, N, V);
    if (!A) yyfailed = true;
    gytest::countStatement(yypParser->target);
}
statement(A) ::= value(V) SEMI. {
    A = V;
    gytest::countStatement(yypParser->target);
}
value(A) ::= NAME(T). { A = gytest::makeLeaf(ctx, gytest::kNodeName, T); if (!A) yyfailed = true; }
value(A) ::= NUMBER(T). { A = gytest::makeLeaf(ctx, gytest::kNodeNumber, T); if (!A) yyfailed = true; }
value(A) ::= STRING(T). { A = gytest::makeLeaf(ctx, gytest::kNodeString, T); if (!A) yyfailed = true; }
value(A) ::= LPAREN opt_list(L) RPAREN. { A = gytest::makeList(ctx, L); if (!A) yyfailed = true; }
opt_list(A) ::= . { A = nullptr; }
opt_list(A) ::= list(B). { A = B; }
list(A) ::= value(B). { A = B; }
list(A) ::= list(B) COMMA value(C). { A = gytest::appendSibling(B, C); }
