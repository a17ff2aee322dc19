/*
 * Holds a list of weighted character candidates and checks each entry before taking it in. The
 * list owns the texts: a successful add empties the caller's entry, and clearing or destroying the
 * list frees them. The same add and clear functions serve direct callers and the virtual table.
 */
#include "engine/ink/weighted_character_list.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"

namespace gy {

namespace {

WeightedCharacterListObject* self(void* o) noexcept {
    return static_cast<WeightedCharacterListObject*>(o);
}

// The entry array and its capacity stay, so a cleared list can be filled again; listDestroy frees
// the array afterwards.
void freeTexts(GyRuntimeContext* ctx, WeightedCharacterArray* a) noexcept {
    for (uint32_t i = 0; i < a->count; ++i) contextFree(ctx, a->entries[i].text);
    a->count = 0;
}

void listDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    WeightedCharacterArray* a = &self(o)->entries;
    freeTexts(ctx, a);
    contextFree(ctx, a->entries);
    a->entries = nullptr;
    a->capacity = 0;
    sharedObjectDestroy(ctx, o);
}

bool listInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!sharedObjectInit(ctx, o)) return false;
    self(o)->entries = {};
    return true;
}

// A blank may stand for a gap as the first candidate, never beside real characters.
bool isBlank(const GyWeightedCharacter* e) noexcept {
    // Matches only when the whole text is one of these bytes: a space, a no-break space or a line
    // feed.
    return equalsOneByte(e->text, e->length, 0x20) == 0 ||
           equalsOneByte(e->text, e->length, 0xA0) == 0 ||
           equalsOneByte(e->text, e->length, 0x0A) == 0;
}

const GyWeightedCharacterListVtable kListVtable{
    .destroy = listDestroy,
    .getType = typeOf<GY_TYPE_WeightedCharacterList>,
    .clear = clearWeightedCharacterList,
    .add = addWeightedCharacter,
};

// The dispatchers recognise a list by its type; the query states the interface with the
// list's own operations.
const void* listQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_WeightedCharacterListApi ? &kListVtable : nullptr;
}

const GyClassLifecycle kListLifecycle{
    .init = listInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kListInfo{
    .instanceSize = instanceSize<WeightedCharacterListObject>,
    .vtable = &kListVtable,
    .lifecycle = &kListLifecycle,
    .queryInterface = {.plain = listQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isWeightedCharacterList(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = typeOf<GY_TYPE_WeightedCharacterList>(ctx);
    return object && type && isInstance(ctx, object, type);
}

void clearWeightedCharacterList(GyRuntimeContext* ctx, void* list) noexcept {
    freeTexts(ctx, &self(list)->entries);
}

bool addWeightedCharacter(GyRuntimeContext* ctx, void* list, GyWeightedCharacter* entry) noexcept {
    if (!entry || (!entry->text && entry->length != 0)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // Empty text and text of several clusters are both refused, since each entry stands for one
    // character.
    if (countClusters(ctx, entry->text, entry->length) != 1) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    WeightedCharacterArray* a = &self(list)->entries;
    // A space followed by "a" is accepted, while "a" followed by a space is not. A second blank is
    // refused too.
    if (a->count > 0 && isBlank(entry)) {
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    if (!appendWeightedCharacter(ctx, a, entry)) return false;
    // Done only after the append succeeded: the list now frees the text, and the caller must not.
    // After any failure the entry is unchanged and its text still belongs to the caller.
    entry->text = nullptr;
    entry->length = 0;
    return true;
}

const GyTypeDescriptorLong kWeightedCharacterListDescriptor = concreteClass({
    .id = GY_TYPE_WeightedCharacterList,
    .base = GY_TYPE_SharedObject,
    .info = &kListInfo,
});

} // namespace gy
