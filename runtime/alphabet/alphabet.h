// Alphabets: the common Alphabet part, the editable and compact classes, and the helpers the
// three share (symbol texts as code points, the text tests, case variants, derived tables).
#pragma once

#include <cstdint>

#include "glyphora/gy_alphabet.h"
#include "runtime/collections/hash_map.h"
#include "runtime/unicode/unicode_alloc.h"

namespace gy {

inline constexpr uint16_t kNoSymbol = 0xFFFF;
inline constexpr uint32_t kMaxSymbols = 0xFFFF; // ids 0..0xFFFE; 0xFFFF is "none"

struct EditableAlphabet {
    GyAlphabet base;
    uint32_t caseLanguage;
    HashMap* symbolMap;
    HashMapEntry** symbols;
    uint16_t symbolCount;
    uint16_t symbolCapacity;
    uint8_t addOnFind;
    uint8_t buildingForms; // set while arabicForms builds: lookups must not add
    uint16_t* arabicBase;
    uint16_t* arabicInitial;
    uint16_t* arabicMedial;
    uint16_t* arabicFinal;
};

struct TextEntry {
    uint32_t offset;
    uint16_t symbol;
    uint16_t reserved;
};
static_assert(sizeof(TextEntry) == 8);

struct CaseRecord {
    uint16_t lower;
    uint16_t upper;
    uint16_t unaccentedUpper;
};
static_assert(sizeof(CaseRecord) == 6);

struct CompactAlphabet;
using NextEquivalentFn = uint16_t (*)(const CompactAlphabet* alphabet, uint16_t id);

struct CompactAlphabet {
    GyAlphabet base;
    uint16_t symbolCount;
    uint8_t* textPool;
    uint32_t poolSize;
    TextEntry* textEntries; // entryCount + 1
    uint32_t entryCount;
    uint16_t* bucketStarts; // bucketCount + 1
    uint32_t bucketCount;
    uint16_t* hashLevel1; // 16
    uint16_t* hashLevel2;
    uint32_t level2Length;
    uint16_t* hashLevel3;
    uint32_t level3Length;
    uint16_t* symbolEntry;
    uint8_t* diacriticBits;
    CaseRecord* caseRecords;
    uint16_t caseRecordCount;
    uint16_t validCaseRecordCount;
    void* caseTables[3]; // int8_t items when caseRecordCount < 0x80, else int16_t
    uint16_t* arabicBase;
    uint16_t* arabicInitial;
    uint16_t* arabicMedial;
    uint16_t* arabicFinal;
    uint16_t* equivalenceRing;
    NextEquivalentFn nextEquivalent;
    uint16_t casedRun1First, casedRun1Last, casedRun2First, casedRun2Last;
    uint16_t cjkFirst, cjkLast;
    uint16_t thaiFirst, thaiLast;
};

// ---- Shared helpers (alphabet.cpp) ----

inline const GyAlphabetVtable* vt(const GyAlphabet* a) noexcept { return a->vtable; }

void initAlphabetPart(GyAlphabet* a) noexcept;
void copyAlphabetIds(GyAlphabet* to, const GyAlphabet* from) noexcept;

// Decodes UTF-8 leniently (a malformed sequence gives U+FFFD and moves one byte) into `out`,
// appending. False only on allocation failure.
bool decodeUtf8(GyRuntimeContext* ctx, const uint8_t* bytes, uint32_t length,
                unicode::CodePointBuffer& out) noexcept;
// Appends the UTF-8 encoding of the code points; false with the buffer unchanged on failure.
bool encodeUtf8(GyRuntimeContext* ctx, const uint32_t* cps, size_t n, GyByteBuffer* out) noexcept;
uint32_t utf8Length(uint32_t cp) noexcept;

// The symbol's text decoded into `out` (emptied first); false when it cannot be read.
bool symbolCodePoints(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id,
                      unicode::CodePointBuffer& out) noexcept;
// findSymbol of the UTF-8 text of the code points; 0xFFFF when absent or on failure.
uint16_t findByCodePoints(GyRuntimeContext* ctx, GyAlphabet* a, const uint32_t* cps,
                          size_t n) noexcept;
// findSymbol of UTF-8 bytes.
uint16_t findByBytes(GyRuntimeContext* ctx, GyAlphabet* a, const uint8_t* bytes,
                     uint32_t length) noexcept;

// Text tests, tri-state, through the alphabet's appendSymbolText.
int32_t textIsArabic(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept;
int32_t textIsCased(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept;
int32_t textIsCjk(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept;
int32_t textIsThai(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept;
int32_t textHasDiacritic(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept;
int32_t textHasCasedSymbols(GyRuntimeContext* ctx, GyAlphabet* a) noexcept;
bool isCjkCodePoint(uint32_t cp) noexcept;

// The case-variant triple computed from the text (the editable alphabet's answer).
bool computeCaseVariants(GyRuntimeContext* ctx, GyAlphabet* a, uint32_t language, uint16_t id,
                         uint32_t mode, uint16_t out[3]) noexcept;

uint16_t compactRingNext(const CompactAlphabet* c, uint16_t id) noexcept;

// Derived tables of a compact alphabet, in order; false on the first failure.
bool deriveCompactTables(GyRuntimeContext* ctx, CompactAlphabet* c) noexcept;

// The compile of the type-43 initialiser.
bool compileInto(GyRuntimeContext* ctx, CompactAlphabet* c, EditableAlphabet* s,
                 bool withProperties) noexcept;

// Export form (compact_export.cpp).
bool compactExportedSize(GyRuntimeContext* ctx, GyAlphabet* a, const void*, uint32_t* total) noexcept;
bool compactExport(GyRuntimeContext* ctx, GyAlphabet* a, GyObjectWriter* writer) noexcept;
GyAlphabet* compactImport(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept;

bool isEditableAlphabet(GyRuntimeContext* ctx, const GyAlphabet* a) noexcept;
bool isCompactAlphabet(GyRuntimeContext* ctx, const GyAlphabet* a) noexcept;

extern const GyAlphabetMethods kAlphabetMethods;
extern const GyAlphabetVtable kEditableAlphabetVtable;
extern const GyAlphabetVtable kCompactAlphabetVtable;
extern const GyTypeDescriptorLong kAlphabetDescriptor;
extern const GyTypeDescriptorLong kEditableAlphabetDescriptor;
extern const GyTypeDescriptorLong kCompactAlphabetDescriptor;

} // namespace gy
