// WeightedCharacterList (type 111): alternative characters for one position of ink, each one
// grapheme cluster with a weight. Clients fill it through WeightedCharacterListApi (166) and
// hand it to a structured input, which copies the entries into a candidates item.
#pragma once

#include "engine/ink/stroke_store.h"
#include "glyphora/gy_ink.h"

namespace gy {

struct WeightedCharacterListObject {
    GySharedObject shared;
    WeightedCharacterArray entries; // each text owned by the list
};

// Whether the object is an instance of WeightedCharacterList.
bool isWeightedCharacterList(GyRuntimeContext* ctx, void* object) noexcept;

// Frees every entry's text; the array is kept for reuse.
void clearWeightedCharacterList(GyRuntimeContext* ctx, void* list) noexcept;
// Takes over the entry: InvalidArgument unless its text is exactly one grapheme cluster;
// InvalidState for a text that is only a space, a newline or the byte 0xA0 once the list holds
// an entry; OutOfMemory when the array cannot grow by one. On success the entry's text and
// length are set to null and 0 (the list owns the text); on failure nothing changes.
bool addWeightedCharacter(GyRuntimeContext* ctx, void* list, GyWeightedCharacter* entry) noexcept;

extern const GyTypeDescriptorLong kWeightedCharacterListDescriptor;

} // namespace gy
