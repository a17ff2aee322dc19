// EditableCharacterFilter: a mode and a HashMap whose keys are the clusters' NFC forms.
#include "runtime/alphabet/alphabet.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/filter/character_filter.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "runtime/unicode/normalization.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// Keeps a changeable set of clusters and a mode that says how to read it: in mode 1 the set lists
// what is accepted, otherwise what is rejected. Queries and edits both turn the cluster into its
// NFC form in UTF-8 first, so canonically equivalent spellings share one key. Accept and reject
// insert or remove that key depending on the mode, while accept-all and reject-all install an
// empty set and choose the mode. A filter can be created from a compact one by inserting its
// entries again, and toCompactFilter goes the other way.
EditableCharacterFilter* asEditable(GyCharacterFilter* f) noexcept {
    return reinterpret_cast<EditableCharacterFilter*>(f);
}

// The cluster's NFC form in UTF-8, in `key` (emptied first). The key grows with the cluster:
// no cluster is too long to be a key.
bool nfcKey(GyRuntimeContext* ctx, const GyClusterIterator* it, GyByteBuffer* key) noexcept {
    GyByteBuffer scratch{};
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool ok = filterClusterBytes(ctx, it, &scratch, &bytes, &length);
    unicode::Allocator alloc = unicodeAllocator(ctx);
    unicode::CodePointBuffer cps{}, nfc{};
    // Each step runs only if the one before succeeded, while the releases at the end run on every
    // path, which is why the buffers start out empty.
    ok = ok && decodeUtf8(ctx, bytes, length, cps);
    if (ok) {
        unicode::Status s = unicode::normalizeNfcCodePoints(cps.data, cps.length, 1, nfc, alloc);
        if (s != unicode::Status::Ok) {
            setError(ctx, GY_ERROR_OutOfMemory);
            ok = false;
        }
    }
    // Done even after a failure, so the caller never sees an earlier key's bytes.
    key->length = 0;
    ok = ok && encodeUtf8(ctx, nfc.data, nfc.length, key);
    unicode::releaseCodePoints(cps, alloc);
    unicode::releaseCodePoints(nfc, alloc);
    freeByteBuffer(ctx, &scratch);
    return ok;
}

HashMap* newSet(GyRuntimeContext* ctx) noexcept {
    GyType* type = getType(ctx, GY_TYPE_HashMap);
    return type ? static_cast<HashMap*>(createObject(ctx, type)) : nullptr;
}

// The set emptied: a new map replaces the old one only once it exists.
bool resetSet(GyRuntimeContext* ctx, EditableCharacterFilter* e, uint8_t mode) noexcept {
    HashMap* fresh = newSet(ctx);
    if (!fresh) return false;
    if (e->set) destroyObject(ctx, e->set);
    e->set = fresh;
    // Set and mode change together. If no new map can be made, both keep their old values and the
    // filter behaves as before.
    e->mode = mode;
    return true;
}

GyType* editableGetType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPE_EditableCharacterFilter);
}

void destroyEditable(GyRuntimeContext* ctx, void* object) noexcept {
    auto* e = static_cast<EditableCharacterFilter*>(object);
    if (e->set) destroyObject(ctx, e->set);
    e->set = nullptr;
    objectDestroy(ctx, object);
}

// Looks for an actual entry rather than for allocated tables, because removing keys can leave
// empty blocks behind.
bool setIsEmpty(const HashMap* map) noexcept {
    if (!map->root) return true;
    for (const HashMapLevel2* l2 : map->root->tables) {
        if (!l2) continue;
        for (const HashMapLevel3* l3 : l2->tables) {
            if (!l3) continue;
            for (const HashMapEntry* head : l3->heads)
                if (head) return false;
        }
    }
    return true;
}

bool editableAcceptsAny(GyRuntimeContext*, GyCharacterFilter* f) noexcept {
    EditableCharacterFilter* e = asEditable(f);
    // Only an empty list of accepted clusters rules everything out. In mode 0 the set holds
    // exceptions, so the answer is true however many there are.
    return !(e->mode == 1 && setIsEmpty(e->set));
}

bool editableAccepts(GyRuntimeContext* ctx, GyCharacterFilter* f, const GyClusterIterator* it) noexcept {
    EditableCharacterFilter* e = asEditable(f);
    GyByteBuffer key{};
    bool contains = false;
    bool ok = nfcKey(ctx, it, &key);
    // The key is normalized like those in the set, so "e" followed by U+0301 finds an entry made
    // from U+00E9.
    if (ok) contains = hashMapFindBytes(e->set, key.data, key.length) != nullptr;
    freeByteBuffer(ctx, &key);
    // A cluster that cannot be read is accepted by nothing.
    return ok && (e->mode == 1 ? contains : !contains);
}

// Puts the cluster into the set (mode given) or takes it out.
bool editChange(GyRuntimeContext* ctx, GyCharacterFilter* f, const GyClusterIterator* it,
                bool insert) noexcept {
    EditableCharacterFilter* e = asEditable(f);
    GyByteBuffer key{};
    bool ok = nfcKey(ctx, it, &key);
    if (ok) {
        if (insert) {
            bool created = false;
            // Inserting a key that is already there also succeeds, so created is not looked at.
            ok = hashMapInsertBytes(ctx, e->set, key.data, key.length, &created) != nullptr;
        } else {
            // Removing a key that is not in the set is no error: ok stays true, because the filter
            // already gives the wanted answer.
            hashMapRemoveBytes(ctx, e->set, key.data, key.length);
        }
    }
    freeByteBuffer(ctx, &key);
    return ok;
}

// Mode 0 with an empty set: there are no exceptions, so each readable cluster is accepted.
bool editableAcceptAll(GyRuntimeContext* ctx, GyCharacterFilter* f) noexcept {
    return resetSet(ctx, asEditable(f), 0);
}
// Mode 1 with an empty set: nothing is listed as accepted until editableAccept adds it.
bool editableRejectAll(GyRuntimeContext* ctx, GyCharacterFilter* f) noexcept {
    return resetSet(ctx, asEditable(f), 1);
}
// In mode 1 accepting adds the cluster to the accepted list. In mode 0 it takes the cluster off
// the rejected list, so accepting "a" after rejecting it leaves the set as it was before.
bool editableAccept(GyRuntimeContext* ctx, GyCharacterFilter* f, const GyClusterIterator* it) noexcept {
    return editChange(ctx, f, it, asEditable(f)->mode == 1);
}
// The mirror of editableAccept: in mode 0 the cluster joins the rejected list, in mode 1 it leaves
// the accepted one.
bool editableReject(GyRuntimeContext* ctx, GyCharacterFilter* f, const GyClusterIterator* it) noexcept {
    return editChange(ctx, f, it, asEditable(f)->mode != 1);
}

bool editableInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* e = static_cast<EditableCharacterFilter*>(object);
    e->mode = 0;
    e->set = newSet(ctx);
    return e->set != nullptr;
}

bool editableInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GyEditableFilterArgs>(ctx, args, size);
    if (!a) return false;
    // Also refuses null. It must precede the cast, since the code below reads the compact filter's
    // arrays directly.
    if (!isCompactFilter(a->compact)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    const auto* c = reinterpret_cast<const CompactCharacterFilter*>(a->compact);
    if (!editableInit(ctx, object)) return false;
    auto* e = static_cast<EditableCharacterFilter*>(object);
    // The mode is copied along with the keys, because the same keys mean the opposite in the other
    // mode.
    e->mode = c->mode;
    bool ok = true;
    // Entry i is the pool bytes from offsets[i] up to offsets[i + 1]. A compact filter without a
    // table has null offsets and yields an empty set. The bytes are inserted as they are, without
    // going through nfcKey.
    for (uint32_t i = 0; ok && c->offsets && i < c->entryCount; ++i) {
        bool created = false;
        ok = hashMapInsertBytes(ctx, e->set, c->pool + c->offsets[i], c->offsets[i + 1] - c->offsets[i],
                                &created) != nullptr;
    }
    // Destroys the partly filled set along with the object, so a failed conversion leaves nothing
    // behind.
    if (!ok) destroyEditable(ctx, e);
    return ok;
}

GyCharacterFilter* toCompactFilter(GyRuntimeContext* ctx, GyCharacterFilter* f) noexcept {
    GyType* type = getType(ctx, GY_TYPE_CompactCharacterFilter);
    if (!type) return nullptr;
    GyCompactFilterArgs args{};
    // compactInitWithArgs checks the class of f and copies the set, so later edits to this filter
    // do not reach the compact one.
    args.editable = f;
    return static_cast<GyCharacterFilter*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

const GyEditableFilterMethods kEditableMethods{.toCompactFilter = toCompactFilter};

const GyClassLifecycle kEditableLifecycle{
    .init = editableInit,
    .copyInit = nullptr,
    .initWithArgs = editableInitWithArgs,
};
const GyClassInfo kEditableInfo{
    .instanceSize = instanceSize<EditableCharacterFilter>,
    .vtable = &kEditableFilterVtable,
    .lifecycle = &kEditableLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// isEditableFilter recognizes the class by this table's address.
const GyCharacterFilterVtable kEditableFilterVtable{
    .destroy = destroyEditable,
    .getType = editableGetType,
    .filterAcceptsAny = editableAcceptsAny,
    .filterAccepts = editableAccepts,
    .filterAcceptAll = editableAcceptAll,
    .filterAccept = editableAccept,
    .filterRejectAll = editableRejectAll,
    .filterReject = editableReject,
};

const GyTypeDescriptorLong kEditableCharacterFilterDescriptor = concreteClass(
    {.id = GY_TYPE_EditableCharacterFilter, .base = GY_TYPE_CharacterFilter,
     .version = GY_VERSION(1, 1, 0), .info = &kEditableInfo, .methods = &kEditableMethods});

bool isEditableFilter(const GyCharacterFilter* f) noexcept {
    return f && f->vtable == &kEditableFilterVtable;
}

} // namespace gy
