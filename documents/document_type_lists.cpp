// The document layer's part of the engine's type lists (see engine/layer_type_lists.h).
#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "engine/layer_type_lists.h"

namespace gy {

namespace {

// 221, 222.
const void* const kParsingTypes[] = {
    &kLexerDescriptor,
    &kLalrParserDescriptor,
    nullptr,
};

[[maybe_unused]] const void* const* const kParsingInstalled =
    installLayerTypeList(LayerTypeList::Parsing, kParsingTypes);

} // namespace

} // namespace gy
