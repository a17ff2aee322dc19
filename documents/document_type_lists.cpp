// The document layer's part of the engine's type lists (see engine/layer_type_lists.h).
#include "documents/json/json_api.h"
#include "documents/json/json_lexer.h"
#include "documents/json/json_media_handler.h"
#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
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

// 3000-3009.
const void* const kJsonTypes[] = {
    &kJsonValueDescriptor,          // 3000
    &kJsonObjectIteratorDescriptor, // 3001
    &kJsonApiDescriptor,            // 3002
    &kJsonObjectIteratorApiDescriptor, // 3003
    &kJsonScalarDescriptor,         // 3004
    &kJsonObjectDescriptor,         // 3005
    &kJsonArrayDescriptor,          // 3006
    &kJsonLexerDescriptor,          // 3007
    &kJsonParserDescriptor,         // 3008
    &kJsonMediaHandlerDescriptor,   // 3009
    nullptr,
};

// Nothing reads this constant; it gives the install call an initializer to run in, so the list is
// registered when the program's statics are initialized, before any explicit call could do it.
[[maybe_unused]] const void* const* const kParsingInstalled =
    installLayerTypeList(LayerTypeList::Parsing, kParsingTypes);
// Only the array is passed, with no length, so the closing nullptr is what marks its end. A new
// descriptor has to go in front of it.
[[maybe_unused]] const void* const* const kJsonInstalled =
    installLayerTypeList(LayerTypeList::Json, kJsonTypes);

} // namespace

} // namespace gy
