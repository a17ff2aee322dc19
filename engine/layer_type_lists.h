// Descriptor lists contributed by the layers above the engine.
//
// Every engine context registers the same type lists in a fixed order, but some of those types
// live in higher layers (documents/, later storage/ and configuration), which the engine may not
// include. Each such layer fills its slots here from a static initialiser in its own archive;
// registerEngineTypeLists reads a slot at its place in the list order and skips an empty one.
// The archives that fill slots are linked whole into the shared library and into gy_core, so
// the initialisers are never dropped by the linker. Slots are filled before main and only read
// afterwards, so they need no lock.
#pragma once

#include <cstdint>

namespace gy {

enum class LayerTypeList : uint32_t {
    Parsing,       // lexer and parser bases, inside the storage and printing list
    Json,          // the JSON list
    Documents,     // the XML, document-model and query list
    Configuration, // the configuration list
    Count,
};

// Sets the null-terminated list of a slot; a later call replaces it. Returns the list so a
// layer can use it as a static initialiser's value.
const void* const* installLayerTypeList(LayerTypeList slot, const void* const* list) noexcept;
// The list in a slot, or null.
const void* const* layerTypeList(LayerTypeList slot) noexcept;

} // namespace gy
