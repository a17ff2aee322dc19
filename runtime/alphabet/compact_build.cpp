// Building a CompactAlphabet: compiling an EditableAlphabet, and the tables derived from the
// symbols after every compile and load.
#include <cstring>

#include "runtime/alphabet/alphabet.h"
#include "runtime/core/context.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "runtime/unicode/normalization.h"
#include "runtime/unicode/unicode_data.h"

namespace gy {

namespace {

using unicode::CodePointBuffer;

// Every slot starts as kNoSymbol, so callers fill in just the ids they know. A count of zero still
// asks for one element, which lets callers treat a null result as a failed allocation.
uint16_t* newIdTable(GyRuntimeContext* ctx, uint32_t n) noexcept {
    auto* t = static_cast<uint16_t*>(contextAlloc(ctx, n ? n : 1, sizeof(uint16_t)));
    if (t)
        for (uint32_t i = 0; i < n; ++i) t[i] = kNoSymbol;
    return t;
}

// Scratch buffers for one derivation, released on every return path by the destructor. Copying is
// deleted because two holders would release the same memory twice.
struct Codepoints {
    GyRuntimeContext* ctx;
    unicode::Allocator alloc;
    CodePointBuffer text{}, work{}, other{};
    explicit Codepoints(GyRuntimeContext* c) noexcept : ctx(c), alloc(unicodeAllocator(c)) {}
    ~Codepoints() {
        unicode::releaseCodePoints(text, alloc);
        unicode::releaseCodePoints(work, alloc);
        unicode::releaseCodePoints(other, alloc);
    }
    Codepoints(const Codepoints&) = delete;
    Codepoints& operator=(const Codepoints&) = delete;
};

// Fills four tables indexed by symbol id: the base letter, and the initial, medial and final form
// belonging to it. Nothing is allocated when no symbol tests as Arabic, so null tables with a true
// result are a normal outcome. On failure, tables already allocated stay attached to c.
bool deriveArabic(GyRuntimeContext* ctx, CompactAlphabet* c) noexcept {
    GyAlphabet* a = &c->base;
    uint32_t n = c->symbolCount;
    uint32_t first = 0;
    for (; first < n; ++first) {
        int32_t r = textIsArabic(ctx, a, uint16_t(first));
        if (r < 0) return false;
        if (r > 0) break;
    }
    if (first == n) return true;
    c->arabicBase = newIdTable(ctx, n);
    c->arabicInitial = newIdTable(ctx, n);
    c->arabicMedial = newIdTable(ctx, n);
    c->arabicFinal = newIdTable(ctx, n);
    if (!c->arabicBase || !c->arabicInitial || !c->arabicMedial || !c->arabicFinal) return false;
    uint16_t* tb = c->arabicBase;
    Codepoints s(ctx);
    for (uint32_t id = first; id < n; ++id) {
        int32_t r = textIsArabic(ctx, a, uint16_t(id));
        if (r < 0) return false;
        if (r == 0) continue;
        if (!symbolCodePoints(ctx, a, uint16_t(id), s.text)) return false;
        // The first code point alone decides which positional form the symbol is, and its
        // decomposition supplies the letter to look for.
        uint32_t cp = s.text.data[0];
        unicode::Decomposition d{};
        uint16_t* form = nullptr;
        if (unicode::decompositionOf(cp, d))
            form = d.type == unicode::DecompInitial  ? c->arabicInitial
                   : d.type == unicode::DecompMedial ? c->arabicMedial
                   : d.type == unicode::DecompFinal  ? c->arabicFinal
                                                     : nullptr;
        // Without an initial, medial or final decomposition the symbol is its own base. Its form
        // slots are not touched here, because a form symbol with a lower id may already have
        // filled them.
        if (!form) {
            tb[id] = uint16_t(id);
            continue;
        }
        // The extra slot is for the U+064B that may be appended to a decomposition of full length.
        uint32_t baseText[unicode::kMaxDecompositionLength + 1];
        uint32_t count = d.count;
        for (uint32_t k = 0; k < count; ++k) baseText[k] = d.codePoints[k];
        // A trailing U+064B is carried over to the base text, so that U+FE8E U+064B looks for the
        // symbol U+0627 U+064B and not for the bare letter.
        if (s.text.length == 2 && s.text.data[1] == 0x064B) baseText[count++] = 0x064B;
        uint16_t base = findByCodePoints(ctx, a, baseText, count);
        // Anything outside the alphabet is folded into kNoSymbol, since the value is used as an
        // index into tables of n elements.
        if (base >= n) base = kNoSymbol;
        // The base is marked as its own base at once, whatever its place in the id order, so the
        // pass below finds it and the form recorded under it.
        if (base != kNoSymbol) {
            tb[base] = base;
            form[base] = uint16_t(id);
        }
        // A form whose base letter is not in the alphabet gets kNoSymbol here and keeps just the
        // entry for itself. The pass below skips it.
        tb[id] = base;
        form[id] = uint16_t(id);
    }
    // Copies each base's three forms to the rows of those forms, so any member leads to the
    // others. With base 5 and forms 8, 9 and 10, rows 8, 9 and 10 all end up holding 8, 9, 10.
    // This needs a pass of its own because forms and bases can come in any id order.
    for (uint32_t b = 0; b < n; ++b) {
        if (tb[b] != b) continue;
        uint16_t triple[3] = {c->arabicInitial[b], c->arabicMedial[b], c->arabicFinal[b]};
        for (uint16_t f : triple) {
            if (f == kNoSymbol) continue;
            c->arabicInitial[f] = triple[0];
            c->arabicMedial[f] = triple[1];
            c->arabicFinal[f] = triple[2];
        }
    }
    return true;
}

// Links symbols that differ only in certain combining marks into cycles. The first loop maps each
// symbol to the symbol left when its marks are dropped (m), and the later loops turn that map into
// a successor table. If no symbol loses a mark, c gets no ring and the result is still true.
bool deriveRing(GyRuntimeContext* ctx, CompactAlphabet* c) noexcept {
    GyAlphabet* a = &c->base;
    uint32_t n = c->symbolCount;
    uint16_t* m = nullptr;
    Codepoints s(ctx);
    GyByteBuffer utf8{};
    bool ok = true;
    for (uint32_t id = 0; ok && id < n; ++id) {
        if (!symbolCodePoints(ctx, a, uint16_t(id), s.text)) {
            ok = false;
            break;
        }
        // The output buffers are reused for each symbol, so their lengths are reset before every
        // call.
        s.work.length = 0;
        if (unicode::decomposeCodePoints(s.text.data, s.text.length, unicode::kMaskNfd, s.work,
                                         s.alloc) != unicode::Status::Ok) {
            ok = false;
            break;
        }
        // Compacts the buffer in place, which works because kept never runs ahead of i. Marks with
        // combining class 200 to 234 are dropped: U+0301 (class 230) goes, while U+064B (class 27)
        // stays.
        size_t kept = 0;
        for (size_t i = 0; i < s.work.length; ++i) {
            int32_t cc = unicode::combiningClassOf(s.work.data[i]);
            if (cc < 200 || cc > 234) s.work.data[kept++] = s.work.data[i];
        }
        bool removed = kept != s.work.length;
        s.work.length = kept;
        // The map is created at the first symbol that loses a mark. Symbols before that one are
        // not looked up and keep kNoSymbol in it.
        if (removed && !m) {
            m = newIdTable(ctx, n);
            if (!m) {
                ok = false;
                break;
            }
        }
        if (!m) continue;
        // The remaining text is composed again before the lookup. A Hangul syllable, for instance,
        // decomposes into jamo that the filter keeps, and needs composing to be found as the
        // syllable it was.
        s.other.length = 0;
        if (unicode::normalizeNfcCodePoints(s.work.data, s.work.length, unicode::kMaskNfd, s.other,
                                            s.alloc) != unicode::Status::Ok) {
            ok = false;
            break;
        }
        utf8.length = 0;
        if (!encodeUtf8(ctx, s.other.data, s.other.length, &utf8)) {
            ok = false;
            break;
        }
        uint16_t found = findByBytes(ctx, a, utf8.data, utf8.length);
        // A symbol that finds itself, or finds nothing in the alphabet, has no separate base.
        m[id] = found == id || found >= n ? kNoSymbol : found;
    }
    freeByteBuffer(ctx, &utf8);
    // Reached with ok still true and no map when nothing was removed, so this exit covers success
    // without a ring as well as failure.
    if (!ok || !m) {
        contextFree(ctx, m);
        return ok;
    }
    uint16_t* ring = newIdTable(ctx, n);
    if (!ring) {
        contextFree(ctx, m);
        return false;
    }
    // Symbols without a base start as cycles of one. Pointing a base at itself overrides any base
    // of its own, so chains are flattened. A base that comes after its first member is then seen
    // here with an entry and gets kNoSymbol in ring, while an earlier one already holds itself;
    // the next loop accepts both.
    for (uint32_t id = 0; id < n; ++id) {
        if (m[id] == kNoSymbol) {
            ring[id] = uint16_t(id);
        } else {
            m[m[id]] = m[id];
            ring[id] = kNoSymbol;
        }
    }
    // Inserts each member right after its base. With base 2 and members 5 and 7, symbol 5 gives
    // 2→5→2, then 7 gives 2→7→5→2.
    for (uint32_t v = 0; v < n; ++v) {
        uint16_t base = m[v];
        if (base == kNoSymbol || base == v) continue;
        uint16_t t = ring[base] == kNoSymbol ? base : ring[base];
        ring[v] = t;
        ring[base] = uint16_t(v);
    }
    // A symbol left outside every cycle is its own.
    for (uint32_t id = 0; id < n; ++id)
        if (ring[id] == kNoSymbol) ring[id] = uint16_t(id);
    contextFree(ctx, m);
    // c takes ownership of the ring. The table and the function that steps through it are set
    // together, after the last point that can fail.
    c->equivalenceRing = ring;
    c->nextEquivalent = compactRingNext;
    return true;
}

// Prefers the case tables, where any item other than -1 means the symbol has a case record. With
// no tables at all it falls back to testing the symbol's text, so the answer depends on whether
// buildCaseTables ran first.
int32_t casedOf(GyRuntimeContext* ctx, CompactAlphabet* c, uint16_t id) noexcept {
    if (c->caseTables[0] || c->caseTables[1] || c->caseTables[2]) {
        for (int t = 0; t < 3; ++t) {
            // A mode without a table of its own shares the table of mode 0.
            const void* table = c->caseTables[t] ? c->caseTables[t] : c->caseTables[0];
            if (!table) continue;
            // The item width follows the record count, with the same 0x80 threshold that
            // buildCaseTables uses when writing. The two must change together.
            int32_t item = c->caseRecordCount >= 0x80 ? static_cast<const int16_t*>(table)[id]
                                                      : static_cast<const int8_t*>(table)[id];
            if (item != -1) return 1;
        }
        return 0;
    }
    return textIsCased(ctx, &c->base, id);
}

// Finds the first two runs of cased symbols. For flags 0 1 1 0 0 1 1 0 the runs are 1..2 and 5..6.
// A bound that is not found keeps its old value, so the tests between the searches rely on the
// four fields holding kNoSymbol on entry.
void deriveCasedRuns(GyRuntimeContext* ctx, CompactAlphabet* c) noexcept {
    uint32_t n = c->symbolCount;
    uint32_t i = 0;
    // All searches share i, so each one resumes at the symbol where the previous one stopped. With
    // before set, the bound is the last symbol ahead of the change and not the change itself.
    auto seek = [&](int32_t wanted, uint16_t* bound, bool before) {
        for (; i < n; ++i) {
            int32_t r = casedOf(ctx, c, uint16_t(i));
            if (r == wanted) {
                *bound = uint16_t(before ? i - 1 : i);
                return;
            }
        }
    };
    seek(1, &c->casedRun1First, false);
    if (c->casedRun1First != kNoSymbol) seek(0, &c->casedRun1Last, true);
    if (c->casedRun1Last != kNoSymbol) seek(1, &c->casedRun2First, false);
    if (c->casedRun2First != kNoSymbol) seek(0, &c->casedRun2Last, true);
    // A missing end of the second run becomes n, one past the last id. This also applies when
    // there is no second run, or no cased symbol at all.
    if (c->casedRun2Last == kNoSymbol) c->casedRun2Last = uint16_t(n);
}

// Records the lowest and highest id that pass the test, not a gapless run: matches at 3, 4 and 9
// give 3..9. With no match in a non-empty alphabet, first is n and last is 0, so first > last
// marks the range as empty. A negative test result aborts.
bool deriveRun(GyRuntimeContext* ctx, CompactAlphabet* c, int32_t (*test)(GyRuntimeContext*, GyAlphabet*, uint16_t),
               uint16_t* first, uint16_t* last) noexcept {
    uint32_t n = c->symbolCount;
    *first = uint16_t(n);
    *last = 0;
    bool any = false;
    for (uint32_t id = 0; id < n; ++id) {
        int32_t r = test(ctx, &c->base, uint16_t(id));
        if (r < 0) return false;
        if (r == 0) continue;
        if (!any) *first = uint16_t(id);
        *last = uint16_t(id);
        any = true;
    }
    return true;
}

// ---- Compile ----

bool chainHasEntries(const HashMapEntry* e) noexcept { return e != nullptr; }
// A table counts as used only if some chain below it has an entry; a null table counts as unused.
// buildIndex applies these same tests when counting and when filling, which keeps the allocated
// sizes and the filled slots in step.
bool level3HasEntries(const HashMapLevel3* t) noexcept {
    if (!t) return false;
    for (const HashMapEntry* e : t->heads)
        if (chainHasEntries(e)) return true;
    return false;
}
bool level2HasEntries(const HashMapLevel2* t) noexcept {
    if (!t) return false;
    for (const HashMapLevel3* l3 : t->tables)
        if (level3HasEntries(l3)) return true;
    return false;
}

// Flattens the linked three-level hash map into arrays: one walk counts tables, chains, entries
// and bytes, then a second walk in the same order fills them. Entries of one chain end up next to
// each other, so a bucket ends where the next one starts. An empty map succeeds without
// allocating, leaving hashLevel1 as it was.
bool buildIndex(GyRuntimeContext* ctx, CompactAlphabet* c, const HashMap* map) noexcept {
    const HashMapLevel1* root = map->root;
    uint32_t l1Used = 0, l2Used = 0, chains = 0, entries = 0;
    uint64_t bytes = 0;
    if (root) {
        for (const HashMapLevel2* l2 : root->tables) {
            if (!level2HasEntries(l2)) continue;
            ++l1Used;
            for (const HashMapLevel3* l3 : l2->tables) {
                if (!level3HasEntries(l3)) continue;
                ++l2Used;
                for (const HashMapEntry* e : l3->heads) {
                    if (!e) continue;
                    ++chains;
                    for (; e; e = e->next) {
                        ++entries;
                        bytes += e->length;
                    }
                }
            }
        }
    }
    if (entries == 0) return true;
    // Text offsets are stored in 32 bits and entry numbers in 16, so both totals are checked
    // before anything is narrowed.
    if (bytes > UINT32_MAX || entries > kMaxSymbols) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    c->textPool = static_cast<uint8_t*>(contextAlloc(ctx, bytes ? bytes : 1, 1));
    // The entry after the last one holds just the end offset, so an entry's length can be had as
    // the difference to its successor.
    c->textEntries = static_cast<TextEntry*>(contextAllocZeroed(ctx, entries + 1, sizeof(TextEntry)));
    c->bucketStarts = newIdTable(ctx, chains + 1);
    c->hashLevel1 = newIdTable(ctx, 16);
    // Only used tables get a block. There can be at most 16 × 32 blocks of 64 on the third level,
    // so block offsets stay below 32768 and fit in 16 bits.
    c->hashLevel2 = newIdTable(ctx, 32 * l1Used);
    c->hashLevel3 = newIdTable(ctx, 64 * l2Used);
    if (!c->textPool || !c->textEntries || !c->bucketStarts || !c->hashLevel1 || !c->hashLevel2 ||
        !c->hashLevel3)
        return false;
    c->level2Length = 32 * l1Used;
    c->level3Length = 64 * l2Used;
    c->bucketCount = chains;
    c->entryCount = entries;
    uint32_t next2 = 0, next3 = 0, bucket = 0, entry = 0, offset = 0;
    for (uint32_t i1 = 0; i1 < 16; ++i1) {
        const HashMapLevel2* l2 = root->tables[i1];
        if (!level2HasEntries(l2)) continue;
        uint32_t base2 = next2;
        // Stores the block's offset, not its number: the first used table gets 0, the second 32.
        // Adding the next index to it gives the slot directly, and unused branches keep kNoSymbol.
        c->hashLevel1[i1] = uint16_t(base2);
        next2 += 32;
        for (uint32_t i2 = 0; i2 < 32; ++i2) {
            const HashMapLevel3* l3 = l2->tables[i2];
            if (!level3HasEntries(l3)) continue;
            uint32_t base3 = next3;
            c->hashLevel2[base2 + i2] = uint16_t(base3);
            next3 += 64;
            for (uint32_t i3 = 0; i3 < 64; ++i3) {
                const HashMapEntry* e = l3->heads[i3];
                if (!e) continue;
                c->hashLevel3[base3 + i3] = uint16_t(bucket);
                c->bucketStarts[bucket++] = uint16_t(entry);
                for (; e; e = e->next) {
                    // The map keeps the symbol id in the value pointer itself, so nothing is
                    // dereferenced here.
                    uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(e->value));
                    // The id is about to index symbolEntry, which has symbolCount elements.
                    if (id >= c->symbolCount) {
                        setError(ctx, GY_ERROR_InvalidData);
                        return false;
                    }
                    // An empty key copies nothing but still gets an entry, whose offset equals
                    // that of the next one.
                    if (e->length) std::memcpy(c->textPool + offset, hashEntryKey(e), e->length);
                    c->textEntries[entry] = TextEntry{offset, uint16_t(id), 0};
                    // The reverse direction, from symbol id to its text entry.
                    c->symbolEntry[id] = uint16_t(entry);
                    offset += e->length;
                    ++entry;
                }
            }
        }
    }
    // Closes the last bucket and the last text. Two texts of 1 and 3 bytes give offsets 0 and 1,
    // then 4 here.
    c->bucketStarts[bucket] = uint16_t(entry);
    c->textEntries[entry] = TextEntry{offset, kNoSymbol, 0};
    c->poolSize = offset;
    return true;
}

bool sameTriple(const CaseRecord& r, const uint16_t t[3]) noexcept {
    return r.lower == t[0] && r.upper == t[1] && r.unaccentedUpper == t[2];
}

// Turns the case variants into shared records plus one index table per mode. The input has nine
// ids per symbol: three modes, each with lower, upper and unaccented upper. If no symbol has a
// variant other than itself, neither records nor tables are attached to c.
bool buildCaseTables(GyRuntimeContext* ctx, CompactAlphabet* c, const uint16_t* triples) noexcept {
    uint32_t n = c->symbolCount;
    // Symbol 2 in mode 1 starts at element (2 × 3 + 1) × 3 = 21.
    auto triple = [&](uint32_t id, int mode) { return triples + (size_t(id) * 3 + mode) * 3; };
    // A symbol whose variants are all itself or missing needs no record and gets -1 in the tables.
    auto interesting = [&](uint32_t id) {
        for (int mode = 0; mode < 3; ++mode)
            for (int k = 0; k < 3; ++k) {
                uint16_t v = triple(id, mode)[k];
                if (v != kNoSymbol && v != id) return true;
            }
        return false;
    };
    // Mode 0 always gets a table once there are records. The other modes get one only if some
    // symbol's triple differs from mode 0; a null table stands for "same as mode 0".
    bool need[3] = {true, false, false};
    for (uint32_t id = 0; id < n; ++id) {
        if (!interesting(id)) continue;
        for (int mode = 1; mode < 3; ++mode)
            if (std::memcmp(triple(id, mode), triple(id, 0), 6) != 0) need[mode] = true;
    }
    // Indices per symbol and mode first; the width is known only once all records are in.
    auto* index = static_cast<int32_t*>(contextAlloc(ctx, size_t(n) * 3 + 1, sizeof(int32_t)));
    if (!index) return false;
    CaseRecord* records = nullptr;
    uint32_t count = 0, capacity = 0;
    bool ok = true;
    for (uint32_t id = 0; ok && id < n; ++id) {
        bool used = interesting(id);
        for (int mode = 0; mode < 3; ++mode) {
            index[id * 3 + mode] = -1;
            if (!used || !need[mode]) continue;
            const uint16_t* t = triple(id, mode);
            // Equal triples share a record, so a lower and an upper letter that name the same
            // three ids use one index.
            uint32_t k = 0;
            while (k < count && !sameTriple(records[k], t)) ++k;
            if (k == count) {
                if (count == 0x7FFF) { // items are signed 16-bit
                    setError(ctx, GY_ERROR_LimitReached);
                    ok = false;
                    break;
                }
                if (count == capacity) {
                    // The capacity grows 4, 6, 9, 13 and so on.
                    uint32_t grown = capacity < 4 ? 4 : capacity + capacity / 2;
                    auto* r = static_cast<CaseRecord*>(contextRealloc(ctx, records, grown, sizeof(CaseRecord)));
                    if (!r) {
                        ok = false;
                        break;
                    }
                    records = r;
                    capacity = grown;
                }
                records[count++] = CaseRecord{t[0], t[1], t[2]};
            }
            index[id * 3 + mode] = int32_t(k);
        }
    }
    if (ok && count > 0) {
        // c now owns the records. Clearing the local pointer keeps the release at the end from
        // freeing them, and a later failure leaves them to c.
        c->caseRecords = records;
        records = nullptr;
        c->caseRecordCount = c->validCaseRecordCount = uint16_t(count);
        // Up to 127 records the highest index is 126, which fits a signed byte beside the -1
        // marker.
        bool wide = count >= 0x80;
        for (int mode = 0; ok && mode < 3; ++mode) {
            if (!need[mode]) continue;
            void* table = contextAlloc(ctx, n ? n : 1, wide ? 2 : 1);
            if (!table) {
                ok = false;
                break;
            }
            c->caseTables[mode] = table;
            for (uint32_t id = 0; id < n; ++id) {
                int32_t v = index[id * 3 + mode];
                if (wide) static_cast<int16_t*>(table)[id] = int16_t(v);
                else static_cast<int8_t*>(table)[id] = int8_t(v);
            }
        }
    }
    contextFree(ctx, records);
    contextFree(ctx, index);
    return ok;
}

} // namespace

// Works on c itself, looking up symbols and testing their texts, so the symbol index must be
// complete. The case tables, if wanted, must exist too, because the cased runs are read from them.
bool deriveCompactTables(GyRuntimeContext* ctx, CompactAlphabet* c) noexcept {
    if (!deriveArabic(ctx, c) || !deriveRing(ctx, c)) return false;
    deriveCasedRuns(ctx, c);
    return deriveRun(ctx, c, textIsCjk, &c->cjkFirst, &c->cjkLast) &&
           deriveRun(ctx, c, textIsThai, &c->thaiFirst, &c->thaiLast);
}

// Compiles s into c in a fixed order: case variants read from the source, symbol index, optional
// property tables, derived tables. On failure, whatever has been built stays in c; only the
// temporary variants are released here.
bool compileInto(GyRuntimeContext* ctx, CompactAlphabet* c, EditableAlphabet* s, bool withProperties) noexcept {
    copyAlphabetIds(&c->base, &s->base);
    uint32_t n = s->symbolCount;
    c->symbolCount = uint16_t(n);
    // An empty alphabet succeeds with no tables, and the derivations are skipped as well.
    if (n == 0) return true;
    // buildIndex writes to this table and checks ids against symbolCount, so both are set before
    // it runs.
    c->symbolEntry = newIdTable(ctx, n);
    if (!c->symbolEntry) return false;
    GyAlphabet* src = &s->base;
    auto* triples = static_cast<uint16_t*>(contextAlloc(ctx, size_t(n) * 9, sizeof(uint16_t)));
    if (!triples) return false;
    bool ok = true;
    for (uint32_t id = 0; ok && id < n; ++id)
        for (uint32_t mode = 0; ok && mode < 3; ++mode)
            ok = vt(src)->caseVariants(ctx, src, uint16_t(id), mode, triples + (size_t(id) * 3 + mode) * 3);
    ok = ok && buildIndex(ctx, c, s->symbolMap);
    // With an empty symbol map there is no hashLevel1, and the property tables are left out.
    if (ok && withProperties && c->hashLevel1) {
        int32_t any = vt(src)->hasDiacriticSymbols(ctx, src);
        // Any non-zero answer, negative included, leads to asking symbol by symbol.
        if (any != 0) {
            // One bit per symbol, rounded up to bytes: 10 symbols take 2 bytes, and symbol 9 is
            // bit 1 of byte 1.
            c->diacriticBits = static_cast<uint8_t*>(contextAllocZeroed(ctx, (n + 7) / 8, 1));
            if (!c->diacriticBits) ok = false;
            for (uint32_t id = 0; ok && id < n; ++id)
                if (vt(src)->hasDiacritic(ctx, src, uint16_t(id)) != 0)
                    c->diacriticBits[id >> 3] |= uint8_t(1u << (id & 7));
        }
        ok = ok && buildCaseTables(ctx, c, triples);
    }
    contextFree(ctx, triples);
    return ok && deriveCompactTables(ctx, c);
}

} // namespace gy
