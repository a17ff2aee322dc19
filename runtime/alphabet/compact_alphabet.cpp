// CompactAlphabet: the read-only alphabet over a text pool and a three-level hash index, its
// stored format and its lifecycle.
//
// Where its answers differ from an EditableAlphabet's (kept on purpose, callers rely on them):
//  - isCasedSymbol answers from two id runs, so symbols between cased ones count as cased and
//    a third run does not; with case tables a symbol whose variants are all absent is uncased.
//  - isCjkSymbol and isThaiSymbol answer from one id run each (everything between the lowest
//    and the highest such symbol).
//  - isArabicSymbol is true only for symbols with an Arabic form entry (a presentation form
//    whose base letter is missing answers 0).
//  - hasDiacritic is a bit read; caseVariants is a table read that answers false for symbols
//    without a record and writes the symbol itself into the first empty of lower and upper.
#include <cstring>

#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// The cast holds because base is the first member of CompactAlphabet, so both pointers share one
// address. Callers must already know that the alphabet is a compact one; nothing is checked here.
CompactAlphabet* asCompact(GyAlphabet* a) noexcept { return reinterpret_cast<CompactAlphabet*>(a); }

// Stands in as nextEquivalent while there is no ring: each symbol is then equivalent to itself
// alone, and callers need no null test.
uint16_t identityNext(const CompactAlphabet*, uint16_t id) noexcept { return id; }
// Reads equivalenceRing without a null test, so it may be installed as nextEquivalent only once
// the ring exists. An id at or past symbolCount comes back unchanged instead of reading outside
// the array.
uint16_t ringNext(const CompactAlphabet* c, uint16_t id) noexcept {
    return id < c->symbolCount ? c->equivalenceRing[id] : id;
}

// The item width is not stored as a field; it follows from the record count. With at most 127
// records the highest index is 126, which fits int8_t next to the -1 for "none". Code that reads,
// copies, stores or measures a case table has to ask here with the count that table was built for.
bool wideCaseItems(uint16_t recordCount) noexcept { return recordCount >= 0x80; }

// Gives the record index of a symbol, or -1 for a missing table, an id out of range or a symbol
// without a record. The width comes from caseRecordCount, which describes the tables in memory,
// and not from validCaseRecordCount.
int32_t caseItem(const CompactAlphabet* c, int table, uint16_t id) noexcept {
    const void* t = c->caseTables[table];
    if (!t || id >= c->symbolCount) return -1;
    return wideCaseItems(c->caseRecordCount) ? static_cast<const int16_t*>(t)[id]
                                             : static_cast<const int8_t*>(t)[id];
}

bool anyCaseTable(const CompactAlphabet* c) noexcept {
    return c->caseTables[0] || c->caseTables[1] || c->caseTables[2];
}

// Each array the alphabet owns must be listed here, so a new array field needs an entry too. The
// pointers are left dangling; both callers run resetFields straight afterwards.
void freeArrays(GyRuntimeContext* ctx, CompactAlphabet* c) noexcept {
    void* arrays[] = {c->textPool,       c->textEntries,    c->bucketStarts,  c->hashLevel1,
                      c->hashLevel2,     c->hashLevel3,     c->symbolEntry,   c->diacriticBits,
                      c->caseRecords,    c->caseTables[0],  c->caseTables[1], c->caseTables[2],
                      c->arabicBase,     c->arabicInitial,  c->arabicMedial,  c->arabicFinal,
                      c->equivalenceRing};
    for (void* p : arrays) contextFree(ctx, p);
}

// Clears everything behind the common alphabet part, which keeps its header and special symbol
// ids. It frees nothing, so arrays have to be released first.
void resetFields(CompactAlphabet* c) noexcept {
    GyAlphabet keep = c->base;
    std::memset(reinterpret_cast<uint8_t*>(c) + sizeof(GyAlphabet), 0,
                sizeof(CompactAlphabet) - sizeof(GyAlphabet));
    c->base = keep;
    // compactNextEquivalent calls this pointer without a test, so it must not stay null after the
    // memset.
    c->nextEquivalent = identityNext;
    // Zero would not mean "empty" for a run: 0..0 contains symbol 0. With both ends at 0xFFFF the
    // run lies above the last usable id, 0xFFFE.
    c->casedRun1First = c->casedRun1Last = c->casedRun2First = c->casedRun2Last = kNoSymbol;
    c->cjkFirst = c->cjkLast = c->thaiFirst = c->thaiLast = kNoSymbol;
}

// ---- Lookup ----

uint16_t lookUpBytes(const CompactAlphabet* c, const uint8_t* key, uint32_t length) noexcept {
    // An alphabet without texts has no index at all, and the levels below must not be touched.
    if (!c->hashLevel1) return kNoSymbol;
    // The hash is split into three parts. Each level holds the start of a block in the next one,
    // and the next part of the hash selects the item inside that block; the third level gives the
    // bucket number. 0xFFFF at any level means that no text has this hash prefix.
    uint32_t h = hashMapHash(key, length);
    uint16_t p1 = c->hashLevel1[hashMapLevel1(h)];
    if (p1 == kNoSymbol) return kNoSymbol;
    uint16_t p2 = c->hashLevel2[p1 + hashMapLevel2(h)];
    if (p2 == kNoSymbol) return kNoSymbol;
    uint16_t b = c->hashLevel3[p2 + hashMapLevel3(h)];
    if (b == kNoSymbol) return kNoSymbol;
    // The extra item at the end of bucketStarts closes the last bucket, so b + 1 is valid for the
    // highest bucket too.
    for (uint32_t e = c->bucketStarts[b]; e < c->bucketStarts[b + 1]; ++e) {
        const TextEntry& entry = c->textEntries[e];
        // Lengths are not stored: a text ends where the next entry begins. The extra entry behind
        // the last one supplies the end of the last text.
        uint32_t textLength = c->textEntries[e + 1].offset - entry.offset;
        const uint8_t* text = c->textPool + entry.offset;
        uint32_t common = length < textLength ? length : textLength;
        int order = common ? std::memcmp(key, text, common) : 0;
        // When the common part is equal, the shorter text sorts first. For key "ab" against entry
        // "abc" the order is -1, and the search stops because later entries are greater still.
        if (order == 0) order = length < textLength ? -1 : length > textLength ? 1 : 0;
        if (order == 0) return entry.symbol;
        if (order < 0) return kNoSymbol; // entries of a bucket are ascending
    }
    return kNoSymbol;
}

uint16_t compactFind(GyRuntimeContext* ctx, GyAlphabet* a, const GyClusterIterator* it) noexcept {
    const CompactAlphabet* c = asCompact(a);
    // The cluster must be a forward range inside the buffer, since the UTF-8 path below turns its
    // two positions directly into a pointer and a length.
    if (!it || !it->bytes || !it->codec || it->clusterStart.position > it->clusterEnd.position ||
        it->clusterEnd.position > it->bytes->length || (it->bytes->length && !it->bytes->data)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return kNoSymbol;
    }
    if (!c->hashLevel1) return kNoSymbol;
    // The pool holds UTF-8, so the bytes of the cluster can be compared in place without a copy.
    if (it->codec->id == GY_CODEC_Utf8)
        return lookUpBytes(c, it->bytes->data + it->clusterStart.position,
                           it->clusterEnd.position - it->clusterStart.position);
    // Other codecs are converted one code point at a time into a temporary UTF-8 buffer, which is
    // then looked up like a native key.
    GyByteBuffer utf8{};
    GyCodecCursor cursor = it->clusterStart;
    bool ok = true;
    while (ok && cursor.position < it->clusterEnd.position) {
        uint32_t before = cursor.position;
        uint32_t cp = static_cast<uint32_t>(it->codec->next(ctx, it->bytes, &cursor));
        // A codec that does not move the cursor would loop here forever; the lookup then uses what
        // was gathered so far.
        if (cursor.position <= before) break;
        // The cast to unsigned also brings negative results above 0x10FFFF, so they become U+FFFD
        // like other values outside Unicode.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        ok = encodeUtf8(ctx, &cp, 1, &utf8);
    }
    // A failed conversion must not be looked up, because a truncated key could match a different,
    // shorter text.
    uint16_t id = ok ? lookUpBytes(c, utf8.data, utf8.length) : kNoSymbol;
    freeByteBuffer(ctx, &utf8);
    return id;
}

// ---- Queries ----

uint16_t compactSymbolCount(GyRuntimeContext*, GyAlphabet* a) noexcept { return asCompact(a)->symbolCount; }

// The tables are sized for a fixed set of symbols, so even a symbol without text cannot be added.
uint16_t compactAddEmpty(GyRuntimeContext* ctx, GyAlphabet*) noexcept {
    setError(ctx, GY_ERROR_Unsupported);
    return kNoSymbol;
}

bool compactAppendText(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id, GyByteBuffer* out) noexcept {
    const CompactAlphabet* c = asCompact(a);
    if (!out || id >= c->symbolCount) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    uint16_t e = c->symbolEntry[id];
    // A symbol without text succeeds and appends nothing; only an id out of range or a missing
    // buffer is an error.
    if (e == kNoSymbol) return true;
    uint32_t start = c->textEntries[e].offset;
    return appendBytes(ctx, out, c->textPool + start, c->textEntries[e + 1].offset - start);
}

bool compactIsEmpty(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    // An id out of range counts as empty here, whereas compactAppendText reports it as an error.
    return id >= c->symbolCount || c->symbolEntry[id] == kNoSymbol;
}

int32_t compactHasDiacritic(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    if (!c->diacriticBits || id >= c->symbolCount) return 0;
    // One bit per symbol, lowest bit first: id 13 is bit 5 of byte 1. The array is absent when the
    // alphabet has no diacritic data, and the test above then answers 0.
    return (c->diacriticBits[id >> 3] >> (id & 7)) & 1;
}

int32_t compactIsCased(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    return (id >= c->casedRun1First && id <= c->casedRun1Last) ||
                   (id >= c->casedRun2First && id <= c->casedRun2Last)
               ? 1
               : 0;
}

int32_t compactHasDiacriticSymbols(GyRuntimeContext*, GyAlphabet* a) noexcept {
    return asCompact(a)->diacriticBits ? 1 : 0;
}

int32_t compactHasCasedSymbols(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    // Without a case table the answer comes from the symbol texts, which the helper reads back
    // through this alphabet's appendSymbolText.
    if (anyCaseTable(asCompact(a))) return 1;
    return textHasCasedSymbols(ctx, a);
}

// Modes other than 1 and 2 read table 0.
bool compactCaseVariants(GyRuntimeContext*, GyAlphabet* a, uint16_t id, uint32_t mode,
                         uint16_t out[3]) noexcept {
    const CompactAlphabet* c = asCompact(a);
    // A mode whose own table is absent falls back to table 0. If that is missing as well, caseItem
    // gives -1 and the call answers false.
    int table = (mode == 1 && c->caseTables[1]) ? 1 : (mode == 2 && c->caseTables[2]) ? 2 : 0;
    int32_t item = caseItem(c, table, id);
    // Records past the well-formed ones (files before 0x103) are never answered.
    if (item < 0 || item >= c->validCaseRecordCount) {
        out[0] = out[1] = out[2] = kNoSymbol;
        return false;
    }
    const CaseRecord& r = c->caseRecords[item];
    out[0] = r.lower;
    out[1] = r.upper;
    out[2] = r.unaccentedUpper;
    // A record need not name the symbol that was asked for. With id 7 and a record of lower 0xFFFF
    // and upper 9, the answer becomes lower 7, upper 9. If lower and upper are both taken, the
    // record is returned as it stands.
    if (id != out[0] && id != out[1] && id != out[2]) {
        if (out[0] == kNoSymbol) out[0] = id;
        else if (out[1] == kNoSymbol) out[1] = id;
    }
    return true;
}

int32_t compactHasArabic(GyRuntimeContext*, GyAlphabet* a) noexcept {
    return asCompact(a)->arabicBase ? 1 : 0;
}

bool compactArabicForms(GyRuntimeContext*, GyAlphabet* a, uint16_t id, uint16_t out[4]) noexcept {
    const CompactAlphabet* c = asCompact(a);
    // Having no forms is a normal answer and not a failure: the four outputs are set to "none" and
    // the call still returns true.
    if (!c->arabicBase || id >= c->symbolCount) {
        out[0] = out[1] = out[2] = out[3] = kNoSymbol;
        return true;
    }
    // Only arabicBase was tested, so the four arrays must be created and dropped together, each
    // with symbolCount items.
    out[0] = c->arabicBase[id];
    out[1] = c->arabicInitial[id];
    out[2] = c->arabicMedial[id];
    out[3] = c->arabicFinal[id];
    return true;
}

uint16_t compactNextEquivalent(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    return c->nextEquivalent(c, id);
}

int32_t compactIsArabic(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    return c->arabicBase && id < c->symbolCount && c->arabicBase[id] != kNoSymbol ? 1 : 0;
}

int32_t compactIsCjk(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    return id >= c->cjkFirst && id <= c->cjkLast ? 1 : 0;
}

int32_t compactIsThai(GyRuntimeContext*, GyAlphabet* a, uint16_t id) noexcept {
    const CompactAlphabet* c = asCompact(a);
    return id >= c->thaiFirst && id <= c->thaiLast ? 1 : 0;
}

GyType* compactGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_CompactAlphabet); }

// Also used to undo a half-finished copy or compile. That works because resetFields or explicit
// clearing has set the arrays not yet made to null, so only arrays owned by this object are
// released.
void destroyCompact(GyRuntimeContext* ctx, void* object) noexcept {
    auto* c = static_cast<CompactAlphabet*>(object);
    freeArrays(ctx, c);
    resetFields(c);
    objectDestroy(ctx, object);
}

// ---- Lifecycle ----

bool compactInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* c = static_cast<CompactAlphabet*>(object);
    // The common part has to be set up before resetFields, which saves and restores it. The result
    // is a valid alphabet with no symbols and no index.
    initAlphabetPart(&c->base);
    resetFields(c);
    return true;
}

// Copies one array into memory of its own. The target is set to null first, so a failure leaves
// nothing stale behind.
template <typename T> bool copyArray(GyRuntimeContext* ctx, T** to, const T* from, size_t count) noexcept {
    *to = nullptr;
    // A null source stays null and counts as success, because absence carries meaning: a null
    // diacriticBits or arabicBase says that the alphabet has no such data.
    if (!from) return true;
    *to = static_cast<T*>(contextAlloc(ctx, count ? count : 1, sizeof(T)));
    if (!*to) return false;
    // With a count of 0 one item is still allocated, so an existing but empty array stays non-null
    // and null can only mean failure.
    if (count) std::memcpy(*to, from, count * sizeof(T));
    return true;
}

bool compactCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    auto* c = static_cast<CompactAlphabet*>(object);
    const auto* s = static_cast<const CompactAlphabet*>(source);
    if (!compactInit(ctx, object)) return false;
    *c = *s; // scalars; every array is replaced by a copy below
    // After the struct assignment the pointers still refer to the source's arrays. They must all
    // be cleared before the first copy, or a failure halfway would make destroyCompact free memory
    // that the source owns.
    c->textPool = nullptr;
    c->textEntries = nullptr;
    c->bucketStarts = c->hashLevel1 = c->hashLevel2 = c->hashLevel3 = c->symbolEntry = nullptr;
    c->diacriticBits = nullptr;
    c->caseRecords = nullptr;
    c->caseTables[0] = c->caseTables[1] = c->caseTables[2] = nullptr;
    c->arabicBase = c->arabicInitial = c->arabicMedial = c->arabicFinal = nullptr;
    c->equivalenceRing = nullptr;
    uint32_t n = s->symbolCount;
    // The width is taken from the source's full record count, which is the count its tables were
    // built for.
    size_t itemSize = wideCaseItems(s->caseRecordCount) ? 2 : 1;
    // The counts must match the allocated lengths, including the closing item of textEntries and
    // of bucketStarts. The chain stops at the first failure, and the arrays after it stay null.
    bool ok = copyArray(ctx, &c->textPool, s->textPool, s->poolSize) &&
              copyArray(ctx, &c->textEntries, s->textEntries, size_t(s->entryCount) + 1) &&
              copyArray(ctx, &c->bucketStarts, s->bucketStarts, size_t(s->bucketCount) + 1) &&
              copyArray(ctx, &c->hashLevel1, s->hashLevel1, 16) &&
              copyArray(ctx, &c->hashLevel2, s->hashLevel2, s->level2Length) &&
              copyArray(ctx, &c->hashLevel3, s->hashLevel3, s->level3Length) &&
              copyArray(ctx, &c->symbolEntry, s->symbolEntry, n) &&
              copyArray(ctx, &c->diacriticBits, s->diacriticBits, (n + 7) / 8) &&
              copyArray(ctx, &c->caseRecords, s->caseRecords, s->caseRecordCount) &&
              copyArray(ctx, &c->arabicBase, s->arabicBase, n) &&
              copyArray(ctx, &c->arabicInitial, s->arabicInitial, n) &&
              copyArray(ctx, &c->arabicMedial, s->arabicMedial, n) &&
              copyArray(ctx, &c->arabicFinal, s->arabicFinal, n) &&
              copyArray(ctx, &c->equivalenceRing, s->equivalenceRing, n);
    // The tables are copied as bytes, since their item type varies: 300 symbols with 200 records
    // take 600 bytes per table, with 100 records 300 bytes.
    for (int t = 0; ok && t < 3; ++t)
        ok = copyArray(ctx, reinterpret_cast<uint8_t**>(&c->caseTables[t]),
                       static_cast<const uint8_t*>(s->caseTables[t]), n * itemSize);
    if (!ok) destroyCompact(ctx, c);
    return ok;
}

bool compactInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GyAlphabetCompileArgs>(ctx, args, size);
    if (!a) return false;
    // Compiling freezes the source's own map, so only an editable alphabet can be compiled.
    if (!isEditableAlphabet(ctx, a->source)) {
        // The source is tested before compactInit runs, so a refused source leaves nothing to
        // undo.
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!compactInit(ctx, object)) return false;
    auto* c = static_cast<CompactAlphabet*>(object);
    if (compileInto(ctx, c, reinterpret_cast<EditableAlphabet*>(a->source), a->withProperties != 0))
        return true;
    // compileInto may stop with some arrays already made; they are released together with the
    // object's state.
    destroyCompact(ctx, c);
    return false;
}

// ---- Stored format ----

bool fail(GyRuntimeContext* ctx) noexcept {
    // For stored content that contradicts the format. Failed reads and allocations return a plain
    // false without setting this error.
    setError(ctx, GY_ERROR_InvalidData);
    return false;
}

// At least one item is requested, so a null result can be read as failure even for an alphabet
// with no symbols.
template <typename T> T* allocItems(GyRuntimeContext* ctx, size_t count) noexcept {
    return static_cast<T*>(contextAlloc(ctx, count ? count : 1, sizeof(T)));
}

// A count of zero succeeds without touching the stream.
bool readU16s(GyRuntimeContext* ctx, GyInputStream* in, uint16_t* items, uint32_t count) noexcept {
    return count == 0 || streamRead(ctx, in, items, 2, count);
}

// The length of the level after `items`: the last used block start plus the block size, or
// the same length when every item is empty. Every used start must leave room for its block.
bool nextLevelLength(const uint16_t* items, uint32_t count, uint32_t block, uint32_t* next) noexcept {
    // 0xFFFF is free to mean "nothing found", because an item with that value is empty and is
    // skipped.
    uint32_t last = kNoSymbol;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] != kNoSymbol) last = items[i];
    *next = last == kNoSymbol ? count : last + block;
    // The length is taken from the last used item in position, not from the largest. If level 1
    // ends with start 64 and the block is 32, level 2 has 96 items; an earlier start of 80 would
    // need 112 and is refused. Lookups can therefore add a hash part to a start without a bounds
    // test.
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] != kNoSymbol && uint32_t(items[i]) + block > *next) return false;
    return true;
}

// The pool is read in steps so that a size claimed by a short stream is never allocated whole.
bool readPool(GyRuntimeContext* ctx, GyInputStream* in, CompactAlphabet* c, uint32_t size) noexcept {
    constexpr uint32_t kStep = 1u << 16;
    uint32_t done = 0;
    // A size of 0 still gives a non-null pool.
    c->textPool = allocItems<uint8_t>(ctx, size < kStep ? size : kStep);
    if (!c->textPool) return false;
    while (done < size) {
        uint32_t take = size - done < kStep ? size - done : kStep;
        if (done) {
            // The old block stays in textPool until the new one is known to exist, so a failed
            // growth leaves it owned by the alphabet. A pool of 150000 bytes arrives as 65536,
            // 65536 and 18928.
            auto* grown = static_cast<uint8_t*>(contextRealloc(ctx, c->textPool, size_t(done) + take, 1));
            if (!grown) return false;
            c->textPool = grown;
        }
        if (!streamRead(ctx, in, c->textPool + done, 1, take)) return false;
        done += take;
    }
    // Set only once the whole pool has arrived, so poolSize does not cover bytes that were never
    // read.
    c->poolSize = size;
    return true;
}

bool loadIndex(GyRuntimeContext* ctx, GyInputStream* in, CompactAlphabet* c, uint16_t version) noexcept {
    // The stream gives no lengths for the lower levels. Each one is computed from the items of the
    // level above, so the levels must be read and checked strictly in this order.
    c->hashLevel1 = allocItems<uint16_t>(ctx, 16);
    if (!c->hashLevel1 || !readU16s(ctx, in, c->hashLevel1, 16)) return false;
    uint32_t l2 = 0, l3 = 0, buckets = 0;
    if (!nextLevelLength(c->hashLevel1, 16, 32, &l2)) return fail(ctx);
    c->hashLevel2 = allocItems<uint16_t>(ctx, l2);
    // Kept because copying, storing and measuring need the length and the array itself does not
    // carry it.
    c->level2Length = l2;
    if (!c->hashLevel2 || !readU16s(ctx, in, c->hashLevel2, l2)) return false;
    if (!nextLevelLength(c->hashLevel2, l2, 64, &l3)) return fail(ctx);
    c->hashLevel3 = allocItems<uint16_t>(ctx, l3);
    c->level3Length = l3;
    if (!c->hashLevel3 || !readU16s(ctx, in, c->hashLevel3, l3)) return false;
    // bucketStarts holds B + 1 items, B being the last used bucket + 1 (or L3 items when no
    // bucket is used).
    if (!nextLevelLength(c->hashLevel3, l3, 1, &buckets)) return fail(ctx);
    bool anyBucket = false;
    for (uint32_t i = 0; i < l3; ++i) anyBucket |= c->hashLevel3[i] != kNoSymbol;
    // With a block of 1 the helper returns the last used bucket plus 1. One more item is needed to
    // close that bucket: if the last bucket is 4, six starts are read and bucketCount becomes 5.
    if (anyBucket) ++buckets;
    if (buckets == 0) return fail(ctx);
    c->bucketCount = buckets - 1;
    for (uint32_t i = 0; i < l3; ++i)
        if (c->hashLevel3[i] != kNoSymbol && c->hashLevel3[i] >= c->bucketCount) return fail(ctx);
    c->bucketStarts = allocItems<uint16_t>(ctx, buckets);
    if (!c->bucketStarts || !readU16s(ctx, in, c->bucketStarts, buckets)) return false;
    // Starts may repeat, which makes an empty bucket, but may not go down. The last one is then
    // the highest and gives the number of entries.
    for (uint32_t i = 0; i + 1 < buckets; ++i)
        if (c->bucketStarts[i] > c->bucketStarts[i + 1]) return fail(ctx);
    uint32_t entries = c->bucketStarts[buckets - 1];
    c->entryCount = entries;
    // The extra entry names no text; its offset marks the end of the pool.
    c->textEntries = allocItems<TextEntry>(ctx, size_t(entries) + 1);
    if (!c->textEntries) return false;
    // From 0x102 on the entries are stored as they lie in memory. Older files hold two 16-bit
    // values, offset and symbol, so 300 and 7 are widened to offset 300, symbol 7, reserved 0.
    if (version >= 0x102) {
        if (!streamRead(ctx, in, c->textEntries, sizeof(TextEntry), entries + 1)) return false;
    } else {
        for (uint32_t e = 0; e <= entries; ++e) {
            uint16_t pair[2];
            if (!streamRead(ctx, in, pair, 2, 2)) return false;
            c->textEntries[e] = TextEntry{pair[0], pair[1], 0};
        }
    }
    // Offsets that do not go down keep each text length from wrapping below zero. As the pool is
    // read to the size of the last offset, the texts also lie inside it. The symbol of the closing
    // entry is not tested.
    for (uint32_t e = 0; e < entries; ++e)
        if (c->textEntries[e].offset > c->textEntries[e + 1].offset ||
            c->textEntries[e].symbol >= c->symbolCount)
            return fail(ctx);
    return readPool(ctx, in, c, c->textEntries[entries].offset);
}

bool loadCaseData(GyRuntimeContext* ctx, GyInputStream* in, CompactAlphabet* c, uint16_t version) noexcept {
    uint32_t n = c->symbolCount;
    uint8_t flag = 0;
    if (!streamReadItem(ctx, in, &flag)) return false;
    if (flag > 1) return fail(ctx);
    // A flag of 0 leaves diacriticBits null, which the queries read as "no symbol has a
    // diacritic".
    if (flag) {
        c->diacriticBits = allocItems<uint8_t>(ctx, (n + 7) / 8);
        if (!c->diacriticBits || ((n + 7) / 8 && !streamRead(ctx, in, c->diacriticBits, 1, (n + 7) / 8)))
            return false;
    }
    uint16_t r = 0;
    if (!streamReadItem(ctx, in, &r)) return false;
    c->caseRecordCount = r;
    // Without records the section ends here: neither a flags word nor tables follow, as in
    // compactStore.
    if (r == 0) return true;
    c->caseRecords = allocItems<CaseRecord>(ctx, r);
    if (!c->caseRecords || !streamRead(ctx, in, c->caseRecords, sizeof(CaseRecord), r)) return false;
    // For the older formats: a record of three zeros, or one naming a symbol that does not exist,
    // marks the end of the usable records.
    auto wellFormed = [&](const CaseRecord& rec) {
        bool zero = rec.lower == 0 && rec.upper == 0 && rec.unaccentedUpper == 0;
        auto ok = [&](uint16_t id) { return id == kNoSymbol || id < n; };
        return !zero && ok(rec.lower) && ok(rec.upper) && ok(rec.unaccentedUpper);
    };
    // From 0x103 on a bad id makes the whole file invalid. Older files keep the good records in
    // front of the first bad one: with 10 records and record 6 all zero, validCaseRecordCount is 6
    // and items 6 to 9 are answered as "none".
    if (version >= 0x103) {
        for (uint32_t i = 0; i < r; ++i) {
            const CaseRecord& rec = c->caseRecords[i];
            auto ok = [&](uint16_t id) { return id == kNoSymbol || id < n; };
            if (!ok(rec.lower) || !ok(rec.upper) || !ok(rec.unaccentedUpper)) return fail(ctx);
        }
        c->validCaseRecordCount = r;
    } else {
        uint16_t valid = 0;
        while (valid < r && wellFormed(c->caseRecords[valid])) ++valid;
        c->validCaseRecordCount = valid;
    }
    // Files before 0x101 have no flags word and hold table 0 alone.
    uint32_t flags = 1;
    if (version >= 0x101 && !streamReadItem(ctx, in, &flags)) return false;
    if (flags & ~7u) return fail(ctx);
    // The width follows the number of records in the file, not the number found usable, because
    // the tables were written for that count.
    bool wide = wideCaseItems(r);
    for (int t = 0; t < 3; ++t) {
        if (!(flags & (1u << t))) continue;
        if (wide) {
            auto* items = allocItems<int16_t>(ctx, n);
            // Stored in the alphabet before the read, so that a failure below leaves the table
            // where freeArrays finds it.
            c->caseTables[t] = items;
            if (!items || (n && !streamRead(ctx, in, items, 2, n))) return false;
            // Items may be -1 or a record index. After this test compactCaseVariants can index
            // caseRecords without checking the array's end.
            for (uint32_t i = 0; i < n; ++i)
                if (items[i] < -1 || items[i] >= int32_t(r)) return fail(ctx);
        } else {
            auto* items = allocItems<int8_t>(ctx, n);
            c->caseTables[t] = items;
            if (!items || (n && !streamRead(ctx, in, items, 1, n))) return false;
            for (uint32_t i = 0; i < n; ++i)
                if (items[i] < -1 || items[i] >= int32_t(r)) return fail(ctx);
        }
    }
    return true;
}

bool compactLoad(GyRuntimeContext* ctx, void* object, GyObjectReader* reader, uint16_t version) noexcept {
    auto* c = static_cast<CompactAlphabet*>(object);
    GyInputStream* in = reader->current;
    // A reused object starts over.
    freeArrays(ctx, c);
    // On a later failure the object is left partly filled, but each pointer is either null or
    // owned, so it can still be destroyed or loaded again.
    resetFields(c);
    // Seven special symbol ids, the symbol count and the length of the first hash level.
    uint16_t head[9];
    if (!readU16s(ctx, in, head, 9)) return false;
    GyAlphabet& b = c->base;
    b.specialSymbol0 = head[0];
    b.specialSymbol1 = head[1];
    b.specialSymbol2 = head[2];
    b.diacriticSymbol = head[3];
    b.lineFeedSymbol = head[4];
    b.spaceSymbol = head[5];
    b.noBreakSpaceSymbol = head[6];
    c->symbolCount = head[7];
    uint16_t l1 = head[8];
    // The first level is stored whole or not at all; 0 means an alphabet in which no symbol has a
    // text.
    if (l1 != 0 && l1 != 16) return fail(ctx);
    if (c->symbolCount == kNoSymbol) return fail(ctx);
    // symbolCount must be set by now, because loadIndex checks the symbol of each entry against
    // it.
    if (l1 && !loadIndex(ctx, in, c, version)) return false;
    uint32_t n = c->symbolCount;
    c->symbolEntry = allocItems<uint16_t>(ctx, n);
    if (!c->symbolEntry || !readU16s(ctx, in, c->symbolEntry, n)) return false;
    // symbolEntry and textEntries have to agree in both directions: the entry named by a symbol
    // must name that symbol. Without an index each symbol must be empty.
    for (uint32_t s = 0; s < n; ++s) {
        uint16_t e = c->symbolEntry[s];
        if (e == kNoSymbol) continue;
        if (!l1 || e >= c->entryCount || c->textEntries[e].symbol != s) return fail(ctx);
    }
    if (l1 && !loadCaseData(ctx, in, c, version)) return false;
    // Comes last because it builds on the loaded data. The Arabic forms, the equivalence ring and
    // the id runs are not part of the stored format.
    return deriveCompactTables(ctx, c);
}

uint32_t compactFormat(GyRuntimeContext*, void*) noexcept { return GY_COMPACT_ALPHABET_FORMAT; }

bool writeU16s(GyRuntimeContext* ctx, GyOutputStream* out, const uint16_t* items, uint32_t count) noexcept {
    return count == 0 || streamWrite(ctx, out, items, 2, count);
}

// Writes the parts in the order in which compactLoad reads them. The lengths of the hash levels,
// the entries and the pool are left out because the loader works them out, so any change here
// needs its counterpart there.
bool compactStore(GyRuntimeContext* ctx, void* object, GyObjectWriter* writer) noexcept {
    const auto* c = static_cast<const CompactAlphabet*>(object);
    GyOutputStream* out = writer->current;
    const GyAlphabet& b = c->base;
    uint16_t l1 = c->hashLevel1 ? 16 : 0;
    uint16_t head[9] = {b.specialSymbol0, b.specialSymbol1, b.specialSymbol2, b.diacriticSymbol,
                        b.lineFeedSymbol, b.spaceSymbol,    b.noBreakSpaceSymbol, c->symbolCount, l1};
    if (!writeU16s(ctx, out, head, 9)) return false;
    uint32_t n = c->symbolCount;
    if (l1) {
        if (!writeU16s(ctx, out, c->hashLevel1, 16) ||
            !writeU16s(ctx, out, c->hashLevel2, c->level2Length) ||
            !writeU16s(ctx, out, c->hashLevel3, c->level3Length) ||
            !writeU16s(ctx, out, c->bucketStarts, c->bucketCount + 1) ||
            !streamWrite(ctx, out, c->textEntries, sizeof(TextEntry), c->entryCount + 1) ||
            (c->poolSize && !streamWrite(ctx, out, c->textPool, 1, c->poolSize)))
            return false;
    }
    if (!writeU16s(ctx, out, c->symbolEntry, n)) return false;
    // Without an index the case section is omitted entirely, and the loader skips it under the
    // same condition.
    if (!l1) return true;
    uint8_t flag = c->diacriticBits ? 1 : 0;
    if (!streamWriteItem(ctx, out, flag)) return false;
    if (flag && (n + 7) / 8 && !streamWrite(ctx, out, c->diacriticBits, 1, (n + 7) / 8)) return false;
    // Only the well-formed records are stored, and the tables at the width that count implies,
    // with items that named a dropped record written as "none".
    uint16_t r = c->validCaseRecordCount;
    if (!streamWriteItem(ctx, out, r)) return false;
    if (r == 0) return true;
    if (!streamWrite(ctx, out, c->caseRecords, sizeof(CaseRecord), r)) return false;
    uint32_t flags = 0;
    // Bit t says that table t follows, so with tables 0 and 2 the value is 5.
    for (int t = 0; t < 3; ++t)
        if (c->caseTables[t]) flags |= 1u << t;
    if (!streamWriteItem(ctx, out, flags)) return false;
    // Two widths can be in play: caseItem reads memory by caseRecordCount, while the output
    // follows r. With 200 loaded records of which 100 are usable, int16_t items are read and
    // int8_t items are written.
    bool wide = wideCaseItems(r);
    for (int t = 0; t < 3; ++t) {
        if (!c->caseTables[t]) continue;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t item = caseItem(c, t, uint16_t(i));
            // Must come before the narrowing below: item 150 in the example would not fit int8_t,
            // and the loader would refuse an index past the stored records.
            if (item >= r) item = -1;
            bool ok = wide ? streamWriteItem(ctx, out, int16_t(item)) : streamWriteItem(ctx, out, int8_t(item));
            if (!ok) return false;
        }
    }
    return true;
}

const GySerializableApi kCompactSerializable{
    .load = compactLoad,
    .formatVersion = compactFormat,
    .store = compactStore,
};

// Saving and loading is the only extra interface offered; other ids get null.
const void* compactQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_Serializable ? &kCompactSerializable : nullptr;
}

// ---- MemorySize ----

uint32_t memorySize(const CompactAlphabet* c) noexcept {
    // Summed in 64 bits so that large tables cannot wrap; the result is capped at UINT32_MAX on
    // return.
    uint64_t n = c->symbolCount;
    uint64_t size = 2 * n;
    if (c->hashLevel1) {
        size += 32 + 2ull * c->level2Length + 2ull * c->level3Length + 2ull * (c->bucketCount + 1) +
                8ull * (c->entryCount + 1) + c->poolSize;
        if (c->diacriticBits) size += (n + 7) / 8;
        // Case data counts only if at least one record is usable, but then with the full record
        // count, since that is what the arrays hold.
        if (c->validCaseRecordCount) {
            size += 6ull * c->caseRecordCount;
            for (const void* t : c->caseTables)
                if (t) size += wideCaseItems(c->caseRecordCount) ? 2 * n : n;
        }
    }
    // Added whether or not the optional tables exist. Ten symbols without an index give 20 + 80 +
    // 116 = 216.
    size += 8 * n + 116;
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

bool getMemorySize(GyRuntimeContext*, void* target, void* value) noexcept {
    uint32_t v = memorySize(static_cast<const CompactAlphabet*>(target));
    // Copied bytewise, so value need not be aligned for a uint32_t.
    std::memcpy(value, &v, sizeof v);
    return true;
}

const GyPropertyRecord kCompactProperties[] = {
    {0x40002, 4, getMemorySize, nullptr, 0},
};


// ---- Class methods ----

GyAlphabet* toEditable(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    // The new object is built by the editable type's own initialiser, with this alphabet as its
    // source. Null means that the type or the object could not be obtained.
    GyType* type = getType(ctx, GY_TYPE_EditableAlphabet);
    if (!type) return nullptr;
    GyAlphabetCopyArgs args{};
    args.source = a;
    return static_cast<GyAlphabet*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

const GyCompactAlphabetMethods kCompactMethods{
    .exportedSize = compactExportedSize,
    .exportAlphabet = compactExport,
    .importAlphabet = compactImport,
    .toEditableAlphabet = toEditable,
};

const GyClassLifecycle kCompactLifecycle{
    .init = compactInit,
    .copyInit = compactCopyInit,
    .initWithArgs = compactInitWithArgs,
};
const GyClassInfo kCompactInfo{
    .instanceSize = instanceSize<CompactAlphabet>,
    .vtable = &kCompactAlphabetVtable,
    .lifecycle = &kCompactLifecycle,
    .queryInterface = {.plain = compactQueryInterface},
    .findProperty = findOwnProperty<kCompactProperties>,
    .instanceTypeId = nullptr,
};

} // namespace

// addSymbol is the lookup: a compact alphabet never grows.
const GyAlphabetVtable kCompactAlphabetVtable{
    .destroy = destroyCompact,
    .getType = compactGetType,
    .symbolCount = compactSymbolCount,
    .addSymbol = compactFind,
    .addEmptySymbol = compactAddEmpty,
    .findSymbol = compactFind,
    .appendSymbolText = compactAppendText,
    .isEmptySymbol = compactIsEmpty,
    .hasDiacritic = compactHasDiacritic,
    .isCasedSymbol = compactIsCased,
    .hasDiacriticSymbols = compactHasDiacriticSymbols,
    .hasCasedSymbols = compactHasCasedSymbols,
    .caseVariants = compactCaseVariants,
    .hasArabicSymbols = compactHasArabic,
    .arabicForms = compactArabicForms,
    .nextEquivalentSymbol = compactNextEquivalent,
    .isArabicSymbol = compactIsArabic,
    .isCjkSymbol = compactIsCjk,
    .isThaiSymbol = compactIsThai,
};

const GyTypeDescriptorLong kCompactAlphabetDescriptor = concreteClass(
    {.id = GY_TYPE_CompactAlphabet, .base = GY_TYPE_Alphabet, .version = GY_VERSION(1, 2, 0),
     .info = &kCompactInfo, .methods = &kCompactMethods});

bool isCompactAlphabet(GyRuntimeContext*, const GyAlphabet* a) noexcept {
    // The vtable address identifies the class, so the test needs no type lookup, and null answers
    // false.
    return a && a->vtable == &kCompactAlphabetVtable;
}

// Makes the file-local ring step available to the code that shares alphabet.h. The same condition
// applies: the ring must already exist.
uint16_t compactRingNext(const CompactAlphabet* c, uint16_t id) noexcept { return ringNext(c, id); }

} // namespace gy
