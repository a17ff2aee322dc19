/* Included ahead of the flex-built peer scanner of the benchmark: the token codes, and its
 * actions as the .l file writes them after each rule's name. */
#include "test_grammar.h"
#define GY_RULE(name, ...) __VA_ARGS__
