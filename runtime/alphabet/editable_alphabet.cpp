// EditableAlphabet: symbols kept in a HashMap whose entries the id array points into.
#include <cstring>

#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/collections/buffer_helpers.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "runtime/unicode/unicode_data.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// The cast is unchecked: it holds only when the alphabet really is an EditableAlphabet and its
// base part sits at the start of the object, since &e->base is handed out as the GyAlphabet
// pointer and turned back here.
EditableAlphabet* asEditable(GyAlphabet* a) noexcept { return reinterpret_cast<EditableAlphabet*>(a); }

// The id is kept in the entry's pointer-sized value field as a plain integer, not as an address,
// so it is read back through this cast and must not be dereferenced.
uint16_t idOf(const HashMapEntry* e) noexcept {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(e->value));
}
void setId(HashMapEntry* e, uint16_t id) noexcept {
    e->value = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

// The four tables go together whenever a symbol is added, because they are sized for the symbol
// count at build time and hold links worked out from the symbols present then. A null arabicBase
// is what makes editableArabicForms build them again.
void dropArabicTables(GyRuntimeContext* ctx, EditableAlphabet* e) noexcept {
    contextFree(ctx, e->arabicBase);
    contextFree(ctx, e->arabicInitial);
    contextFree(ctx, e->arabicMedial);
    contextFree(ctx, e->arabicFinal);
    e->arabicBase = e->arabicInitial = e->arabicMedial = e->arabicFinal = nullptr;
}

// The cluster's bytes as UTF-8: in place when the iterator's text is UTF-8, else converted into
// `scratch`. False on a malformed iterator (InvalidArgument) or allocation failure.
bool clusterBytes(GyRuntimeContext* ctx, const GyClusterIterator* it, GyByteBuffer* scratch,
                  const uint8_t** bytes, uint32_t* length) noexcept {
    // The position checks keep start <= end <= length, so the subtraction and the in-place pointer
    // below stay within the text. Empty text with a null data pointer passes; a null pointer with
    // a nonzero length does not.
    if (!it || !it->bytes || !it->codec || it->clusterStart.position > it->clusterEnd.position ||
        it->clusterEnd.position > it->bytes->length ||
        (it->bytes->length && !it->bytes->data)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (it->codec->id == GY_CODEC_Utf8) {
        *bytes = it->bytes->data + it->clusterStart.position;
        *length = it->clusterEnd.position - it->clusterStart.position;
        return true;
    }
    // Decoding moves a copy, so the caller's iterator stays where it was.
    GyCodecCursor cursor = it->clusterStart;
    while (cursor.position < it->clusterEnd.position) {
        uint32_t before = cursor.position;
        uint32_t cp = static_cast<uint32_t>(it->codec->next(ctx, it->bytes, &cursor));
        if (cursor.position <= before) break; // a codec that cannot move: stop, not spin
        // A codec can answer with a value that is no code point. The windows-1252 byte 0x81 gives
        // -1, which is 0xFFFFFFFF as unsigned and is encoded as U+FFFD.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (!encodeUtf8(ctx, &cp, 1, scratch)) return false;
    }
    *bytes = scratch->data;
    *length = scratch->length;
    return true;
}

// Capacity moves in steps of 16: needed = 17 gives (17 + 15) & ~15 = 32. The adders pass
// symbolCount + 1 computed in 32 bits, so the sum cannot wrap to 0 before the limit is tested.
bool growSymbols(GyRuntimeContext* ctx, EditableAlphabet* e, uint32_t needed) noexcept {
    if (needed <= e->symbolCapacity) return true;
    if (needed > kMaxSymbols) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    uint32_t rounded = (needed + 15) & ~15u;
    // Rounding up may step over the limit even when `needed` does not, so the result is clamped
    // before it is stored in 16 bits.
    if (rounded > kMaxSymbols) rounded = kMaxSymbols;
    auto* grown = static_cast<HashMapEntry**>(contextRealloc(ctx, e->symbols, rounded, sizeof(void*)));
    if (!grown) return false;
    e->symbols = grown;
    e->symbolCapacity = static_cast<uint16_t>(rounded);
    return true;
}

// Adds a symbol by its UTF-8 text, or finds the one already there. The map holds each text once,
// and a new id is the next slot of the id array, so ids run without gaps in the order of adding.
// kNoSymbol means failure.
uint16_t editableAddBytes(GyRuntimeContext* ctx, EditableAlphabet* e, const uint8_t* key,
                          uint32_t length) noexcept {
    bool created = false;
    HashMapEntry* entry = hashMapInsertBytes(ctx, e->symbolMap, key, length, &created);
    if (!entry) return kNoSymbol;
    // A known text keeps its id. No symbol is added, so the Arabic tables stay valid.
    if (!created) return idOf(entry);
    // A new entry that gets no id is taken out again: an entry without a slot in the id array
    // would otherwise be written past the tables when compiling.
    if (!growSymbols(ctx, e, uint32_t(e->symbolCount) + 1)) {
        hashMapRemoveBytes(ctx, e->symbolMap, key, length);
        return kNoSymbol;
    }
    uint16_t id = e->symbolCount++;
    // Both directions are stored: the array leads from id to entry, and the entry's value leads
    // from text to id. They have to agree, or a found id would read back as another text.
    e->symbols[id] = entry;
    setId(entry, id);
    unicode::CodePointBuffer cps{};
    // Only a text of exactly one code point can become one of these special symbols; a line feed
    // joined with another character does not. Text that fails to decode still keeps its new id.
    if (decodeUtf8(ctx, key, length, cps) && cps.length == 1) {
        if (cps.data[0] == 0x0A) e->base.lineFeedSymbol = id;
        else if (cps.data[0] == 0x20) e->base.spaceSymbol = id;
        else if (cps.data[0] == 0xA0) e->base.noBreakSpaceSymbol = id;
    }
    unicode::Allocator alloc = unicodeAllocator(ctx);
    unicode::releaseCodePoints(cps, alloc);
    // The new symbol may itself be a form or a base, and its id lies past the end of tables built
    // earlier.
    dropArabicTables(ctx, e);
    return id;
}

uint16_t editableAddSymbol(GyRuntimeContext* ctx, GyAlphabet* a, const GyClusterIterator* it) noexcept {
    GyByteBuffer scratch{};
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    uint16_t id = kNoSymbol;
    if (clusterBytes(ctx, it, &scratch, &key, &length))
        id = editableAddBytes(ctx, asEditable(a), key, length);
    // `key` may point into `scratch`, so the buffer is released only after the add.
    freeByteBuffer(ctx, &scratch);
    return id;
}

// An empty symbol has no map entry, only a null slot. Each successful call therefore gives a new
// id, and no lookup by text can find it.
uint16_t editableAddEmptySymbol(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    EditableAlphabet* e = asEditable(a);
    if (!growSymbols(ctx, e, uint32_t(e->symbolCount) + 1)) return kNoSymbol;
    uint16_t id = e->symbolCount++;
    e->symbols[id] = nullptr;
    dropArabicTables(ctx, e);
    return id;
}

uint16_t editableFindSymbol(GyRuntimeContext* ctx, GyAlphabet* a, const GyClusterIterator* it) noexcept {
    EditableAlphabet* e = asEditable(a);
    // With addOnFind set, an unknown text is added, so kNoSymbol then means failure and not
    // absence. buildingForms switches this off while the Arabic tables are being filled.
    if (e->addOnFind && !e->buildingForms) return editableAddSymbol(ctx, a, it);
    GyByteBuffer scratch{};
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    uint16_t id = kNoSymbol;
    if (clusterBytes(ctx, it, &scratch, &key, &length)) {
        // A text that is not in the map leaves the id at kNoSymbol, the same answer as for a
        // malformed iterator, but only the iterator case records InvalidArgument.
        const HashMapEntry* entry = hashMapFindBytes(e->symbolMap, key, length);
        if (entry) id = idOf(entry);
    }
    freeByteBuffer(ctx, &scratch);
    return id;
}

uint16_t editableSymbolCount(GyRuntimeContext*, GyAlphabet* a) noexcept {
    return asEditable(a)->symbolCount;
}

// An empty symbol succeeds and appends nothing, while an id past the end is an error.
// editableIsEmpty differs: it calls such an id empty and records nothing.
bool editableAppendText(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id, GyByteBuffer* out) noexcept {
    EditableAlphabet* e = asEditable(a);
    if (!out || id >= e->symbolCount) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const HashMapEntry* entry = e->symbols[id];
    if (!entry) return true;
    return appendBytes(ctx, out, hashEntryKey(entry), entry->length);
}

bool editableIsEmpty(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    EditableAlphabet* e = asEditable(a);
    return id >= e->symbolCount || !e->symbols[id];
}

int32_t editableHasDiacritic(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    if (a->diacriticSymbol == kNoSymbol) return 0;
    return textHasDiacritic(ctx, a, id);
}

// The scan stops at the first nonzero result and hands it on unchanged, so the caller gets what
// textHasDiacritic answered and not a count. An alphabet without symbols gives 0.
int32_t editableHasDiacriticSymbols(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    if (a->diacriticSymbol == kNoSymbol) return 0;
    for (uint32_t id = 0; id < asEditable(a)->symbolCount; ++id) {
        int32_t r = textHasDiacritic(ctx, a, uint16_t(id));
        if (r != 0) return r;
    }
    return 0;
}

int32_t editableHasArabicSymbols(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    for (uint32_t id = 0; id < asEditable(a)->symbolCount; ++id) {
        int32_t r = textIsArabic(ctx, a, uint16_t(id));
        if (r != 0) return r;
    }
    return 0;
}

bool editableCaseVariants(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id, uint32_t mode,
                          uint16_t out[3]) noexcept {
    return computeCaseVariants(ctx, a, asEditable(a)->caseLanguage, id, mode, out);
}

// Builds the four form tables; false when a text cannot be read (the tables stay as built).
bool buildArabicTables(GyRuntimeContext* ctx, EditableAlphabet* e) noexcept {
    // Each table is indexed by symbol id. The first pass files every form under its base; the
    // second copies a base's three forms to the rows of those forms. With U+0628 as symbol 4 and
    // its initial form U+FE91 as symbol 9, pass one sets arabicBase[4] = 4 and arabicInitial[4] =
    // 9, and pass two sets arabicInitial[9] = 9, so either id leads to the initial form.
    uint32_t n = e->symbolCount;
    uint16_t** tables[4] = {&e->arabicBase, &e->arabicInitial, &e->arabicMedial, &e->arabicFinal};
    // At least one element is requested, so an alphabet without symbols does not depend on what a
    // zero-sized allocation returns.
    for (uint16_t** t : tables) {
        *t = static_cast<uint16_t*>(contextAlloc(ctx, n ? n : 1, sizeof(uint16_t)));
        // A partly allocated set must not remain, since a non-null arabicBase counts as built.
        if (!*t) {
            dropArabicTables(ctx, e);
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) (*t)[i] = kNoSymbol;
    }
    GyAlphabet* a = &e->base;
    unicode::Allocator alloc = unicodeAllocator(ctx);
    unicode::CodePointBuffer text{};
    bool ok = true;
    e->buildingForms = 1; // lookups below must never add a symbol (and so drop these tables)
    for (uint32_t i = 0; i < n && ok; ++i) {
        if (!symbolCodePoints(ctx, a, uint16_t(i), text)) {
            ok = false;
            break;
        }
        if (text.length == 0) continue;
        uint32_t c = text.data[0];
        unicode::Decomposition d{};
        if (!unicode::decompositionOf(c, d)) continue;
        // Only initial, medial and final forms have a table. Symbols whose first code point
        // decomposes in another way, such as an isolated form, are skipped.
        uint16_t* form = d.type == unicode::DecompInitial ? e->arabicInitial
                         : d.type == unicode::DecompMedial ? e->arabicMedial
                         : d.type == unicode::DecompFinal  ? e->arabicFinal
                                                           : nullptr;
        if (!form) continue;
        uint32_t base[unicode::kMaxDecompositionLength + 1];
        uint32_t count = d.count;
        for (uint32_t k = 0; k < count; ++k) base[k] = d.codePoints[k];
        // A form followed by U+064B belongs to the base followed by the same mark: U+FE8E U+064B
        // looks up U+0627 U+064B. The extra element of `base` leaves room for it.
        if (text.length == 2 && text.data[1] == 0x064B) base[count++] = 0x064B;
        uint16_t b = findByCodePoints(ctx, a, base, count);
        if (b == kNoSymbol || b >= n) continue;
        // A row that names itself is how the second pass recognises a base. Ids are visited in
        // rising order, so if two symbols give the same form of one base, the higher id stays.
        e->arabicBase[b] = b;
        form[b] = uint16_t(i);
    }
    // Reset before `ok` is tested, so it is cleared after a failure too; otherwise later finds
    // would stop adding symbols even with addOnFind set.
    e->buildingForms = 0;
    unicode::releaseCodePoints(text, alloc);
    if (!ok) return false;
    for (uint32_t b = 0; b < n; ++b) {
        if (e->arabicBase[b] != b) continue;
        uint16_t triple[3] = {e->arabicInitial[b], e->arabicMedial[b], e->arabicFinal[b]};
        for (uint16_t s : triple) {
            if (s == kNoSymbol || s >= n) continue;
            // Rows of forms receive the triple but not arabicBase, which keeps what the first pass
            // left there.
            e->arabicInitial[s] = triple[0];
            e->arabicMedial[s] = triple[1];
            e->arabicFinal[s] = triple[2];
        }
    }
    return true;
}

bool editableArabicForms(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id, uint16_t out[4]) noexcept {
    EditableAlphabet* e = asEditable(a);
    if (id >= e->symbolCount) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    // The tables are built on the first request and kept until a symbol is added. The id test
    // above is needed because each table has just symbolCount usable rows.
    if (!e->arabicBase && !buildArabicTables(ctx, e)) return false;
    out[0] = e->arabicBase[id];
    out[1] = e->arabicInitial[id];
    out[2] = e->arabicMedial[id];
    out[3] = e->arabicFinal[id];
    return true;
}

// Equivalences are worked out only when compiling; here every symbol is its own ring.
uint16_t editableNextEquivalent(GyRuntimeContext*, GyAlphabet*, uint16_t id) noexcept { return id; }

int32_t editableIsCased(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return textIsCased(ctx, a, id);
}

GyType* editableGetType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPE_EditableAlphabet);
}

// Also cleans up after a failed copy. The entries belong to the map, so the id array is freed
// without following its slots. The object's own parts go first and objectDestroy comes last.
void destroyEditable(GyRuntimeContext* ctx, void* object) noexcept {
    auto* e = static_cast<EditableAlphabet*>(object);
    if (e->symbolMap) destroyObject(ctx, e->symbolMap);
    e->symbolMap = nullptr;
    contextFree(ctx, e->symbols);
    e->symbols = nullptr;
    e->symbolCount = e->symbolCapacity = 0;
    dropArabicTables(ctx, e);
    objectDestroy(ctx, object);
}

bool editableInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* e = static_cast<EditableAlphabet*>(object);
    initAlphabetPart(&e->base);
    e->caseLanguage = 0;
    e->symbols = nullptr;
    e->symbolCount = e->symbolCapacity = 0;
    e->addOnFind = 0;
    e->buildingForms = 0;
    e->arabicBase = e->arabicInitial = e->arabicMedial = e->arabicFinal = nullptr;
    // The map is made after the other fields have their values. If its type or the object cannot
    // be had, symbolMap is null and init fails.
    GyType* mapType = getType(ctx, GY_TYPE_HashMap);
    e->symbolMap = mapType ? static_cast<HashMap*>(createObject(ctx, mapType)) : nullptr;
    return e->symbolMap != nullptr;
}

// Ids survive because symbols are added in the source's order.
bool copyFrom(GyRuntimeContext* ctx, EditableAlphabet* e, GyAlphabet* source) noexcept {
    if (!editableInit(ctx, e)) return false;
    copyAlphabetIds(&e->base, source);
    GyAlphabet* self = &e->base;
    uint16_t n = vt(source)->symbolCount(ctx, source);
    // Reserving all n slots at once avoids stepwise growth and meets the symbol limit before
    // anything is copied.
    bool ok = growSymbols(ctx, e, n);
    GyByteBuffer text{};
    for (uint32_t id = 0; ok && id < n; ++id) {
        if (vt(source)->isEmptySymbol(ctx, source, uint16_t(id))) {
            // Empty symbols have to be copied as well: leaving one out would shift every later id
            // down by one.
            ok = editableAddEmptySymbol(ctx, self) != kNoSymbol;
            continue;
        }
        // appendSymbolText adds to the buffer, so without this reset the text of earlier symbols
        // would be part of the next key.
        text.length = 0;
        // Comparing the id also catches a repeated text: if source symbols 2 and 5 read the same,
        // the second add returns 2 instead of 5 and the copy fails.
        ok = vt(source)->appendSymbolText(ctx, source, uint16_t(id), &text) &&
             editableAddBytes(ctx, e, text.data, text.length) == id;
    }
    freeByteBuffer(ctx, &text);
    if (!ok) destroyEditable(ctx, e);
    return ok;
}

bool editableCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    return copyFrom(ctx, static_cast<EditableAlphabet*>(object),
                    const_cast<GyAlphabet*>(static_cast<const GyAlphabet*>(source)));
}

bool editableInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GyAlphabetCopyArgs>(ctx, args, size);
    if (!a) return false;
    GyType* alphabetType = getType(ctx, GY_TYPE_Alphabet);
    // Any kind of alphabet is accepted as a source, not just an editable one, because copyFrom
    // reads the symbols through the source's own vtable.
    if (!a->source || !alphabetType || !isInstance(ctx, a->source, alphabetType)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    return copyFrom(ctx, static_cast<EditableAlphabet*>(object), a->source);
}

// Compiling creates a separate CompactAlphabet with this alphabet as its source argument. The
// result is null when the type or the new object cannot be had.
GyAlphabet* editableCompile(GyRuntimeContext* ctx, GyAlphabet* a, uint8_t withProperties) noexcept {
    GyType* type = getType(ctx, GY_TYPE_CompactAlphabet);
    if (!type) return nullptr;
    GyAlphabetCompileArgs args{};
    args.source = a;
    args.withProperties = withProperties;
    return static_cast<GyAlphabet*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

const GyEditableAlphabetMethods kEditableMethods{.compile = editableCompile};

// A plain create gives an empty alphabet; the other two routes both fill it through copyFrom.
const GyClassLifecycle kEditableLifecycle{
    .init = editableInit,
    .copyInit = editableCopyInit,
    .initWithArgs = editableInitWithArgs,
};
const GyClassInfo kEditableInfo{
    .instanceSize = instanceSize<EditableAlphabet>,
    .vtable = &kEditableAlphabetVtable,
    .lifecycle = &kEditableLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// The address of this table doubles as the type mark that isEditableAlphabet compares.
const GyAlphabetVtable kEditableAlphabetVtable{
    .destroy = destroyEditable,
    .getType = editableGetType,
    .symbolCount = editableSymbolCount,
    .addSymbol = editableAddSymbol,
    .addEmptySymbol = editableAddEmptySymbol,
    .findSymbol = editableFindSymbol,
    .appendSymbolText = editableAppendText,
    .isEmptySymbol = editableIsEmpty,
    .hasDiacritic = editableHasDiacritic,
    .isCasedSymbol = editableIsCased,
    .hasDiacriticSymbols = editableHasDiacriticSymbols,
    .hasCasedSymbols = textHasCasedSymbols,
    .caseVariants = editableCaseVariants,
    .hasArabicSymbols = editableHasArabicSymbols,
    .arabicForms = editableArabicForms,
    .nextEquivalentSymbol = editableNextEquivalent,
    .isArabicSymbol = textIsArabic,
    .isCjkSymbol = textIsCjk,
    .isThaiSymbol = textIsThai,
};

const GyTypeDescriptorLong kEditableAlphabetDescriptor = concreteClass(
    {.id = GY_TYPE_EditableAlphabet, .base = GY_TYPE_Alphabet, .version = GY_VERSION(1, 2, 0),
     .info = &kEditableInfo, .methods = &kEditableMethods});

// Null, or an alphabet with any other vtable, gives false. A true answer is what the cast in
// asEditable relies on.
bool isEditableAlphabet(GyRuntimeContext*, const GyAlphabet* a) noexcept {
    return a && a->vtable == &kEditableAlphabetVtable;
}

} // namespace gy
