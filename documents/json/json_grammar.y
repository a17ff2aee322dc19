// The JSON grammar: its reduce actions build the value tree (json_value.h, json_object.h).
%include {
#include "documents/json/json_parser.h"
#include "documents/json/json_grammar_support.h"
#define GY_LALR_NAMESPACE gy::json_grammar
#define GY_LALR_TYPE_ID gy::kJsonParserTypeId
#define GY_LALR_DESCRIPTOR gy::kJsonParserDescriptor
using gy::JsonValue;
using gy::JsonPair;
// The arena that the parse this parser runs for carves its values from, or null.
#define ARENA gy::parseArena(ctx, yypParser)
}

%token_prefix JSON_TK_
%token_type {GyToken*}
%token_destructor { gy::releaseToken(ctx, $$); }
%default_type {JsonValue*}
%default_destructor { gy::destroyJsonValue(ctx, $$); }
%type error {int}
%type key {char*}
%destructor key { gy::freeParsedKey(ctx, $$); }
// The pair lies in the stack entry itself.
%type assoc {JsonPair}
%destructor assoc { gy::freeJsonPair(ctx, &$$); }
// About two entries a nesting level: deeper texts fail with the stack diagnostic, before the
// depth that printing and hashing follow.
%stack_size 2000

%token STRING BOOLEAN NUMBER NULL COLON L_BRACE R_BRACE L_SQBRK R_SQBRK COMMA.
%start_symbol json

json(A) ::= value(B). { A = B; }
value(A) ::= STRING(T). { A = gy::jsonScalarFromToken(ctx, ARENA, T); if (!A) yyfailed = true; }
value(A) ::= BOOLEAN(T). { A = gy::jsonScalarFromToken(ctx, ARENA, T); if (!A) yyfailed = true; }
value(A) ::= NUMBER(T). { A = gy::jsonScalarFromToken(ctx, ARENA, T); if (!A) yyfailed = true; }
value(A) ::= NULL(T). { A = gy::jsonScalarFromToken(ctx, ARENA, T); if (!A) yyfailed = true; }
value(A) ::= object(B). { A = B; }
value(A) ::= array(B). { A = B; }
assoc(A) ::= key(K) COLON(T) value(V). {
    gy::releaseToken(ctx, T);
    A = JsonPair{K, V};
}
key(A) ::= STRING(T). { A = gy::jsonKeyFromToken(ctx, ARENA, T); if (!A) yyfailed = true; }
object(A) ::= L_BRACE(L) opt_assoc_list(B) R_BRACE(R). {
    gy::releaseToken(ctx, L);
    gy::releaseToken(ctx, R);
    A = B;
}
opt_assoc_list(A) ::= . { A = gy::newJsonContainer(ctx, ARENA, gy::kJsonObjectTypeId); if (!A) yyfailed = true; }
opt_assoc_list(A) ::= assoc_list(B). { A = B; }
array(A) ::= L_SQBRK(L) opt_value_list(B) R_SQBRK(R). {
    gy::releaseToken(ctx, L);
    gy::releaseToken(ctx, R);
    A = B;
}
opt_value_list(A) ::= . { A = gy::newJsonContainer(ctx, ARENA, gy::kJsonArrayTypeId); if (!A) yyfailed = true; }
opt_value_list(A) ::= value_list(B). { A = B; }
value_list(A) ::= value_list(B) COMMA(T) value(V). {
    gy::releaseToken(ctx, T);
    A = gy::appendJsonItem(ctx, ARENA, B, V);
    if (!A) yyfailed = true;
}
value_list(A) ::= value(V). { A = gy::appendJsonItem(ctx, ARENA, nullptr, V); if (!A) yyfailed = true; }
assoc_list(A) ::= assoc_list(B) COMMA(T) assoc(P). {
    gy::releaseToken(ctx, T);
    A = gy::putJsonPair(ctx, ARENA, B, P);
    if (!A) yyfailed = true;
}
assoc_list(A) ::= assoc(P). { A = gy::putJsonPair(ctx, ARENA, nullptr, P); if (!A) yyfailed = true; }
