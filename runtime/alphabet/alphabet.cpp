/*
 * Translates between text and 16-bit symbol ids and answers character questions about single ids,
 * on top of whatever storage a concrete alphabet class provides. Most queries run one way: the
 * vtable's appendSymbolText yields UTF-8, symbolCodePoints decodes it, and the code points are
 * tested against ranges or Unicode data. Lookups run the other way, encoding code points to UTF-8
 * and passing them to the vtable's findSymbol as one cluster. Case variants use both directions,
 * with normalisation between them. kNoSymbol stands for the absence of an id, and the int32_t
 * queries built on symbol text answer 1, 0, or -1 when the text cannot be obtained.
 */
#include "runtime/alphabet/alphabet.h"

#include <cstring>

#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/cluster_iterator.h"
#include "runtime/text/string.h"
#include "runtime/unicode/case_mapping.h"
#include "runtime/unicode/grapheme_cluster.h"
#include "runtime/unicode/normalization.h"
#include "runtime/unicode/unicode_data.h"

namespace gy {

using unicode::CodePointBuffer;

namespace {

// Owns the scratch of one query; every path frees it.
struct Scratch {
    GyRuntimeContext* ctx;
    unicode::Allocator alloc;
    GyByteBuffer bytes{};
    CodePointBuffer a{}, b{}, c{}, d{};
    explicit Scratch(GyRuntimeContext* c0) noexcept : ctx(c0), alloc(unicodeAllocator(c0)) {}
    ~Scratch() {
        freeByteBuffer(ctx, &bytes);
        unicode::releaseCodePoints(a, alloc);
        unicode::releaseCodePoints(b, alloc);
        unicode::releaseCodePoints(c, alloc);
        unicode::releaseCodePoints(d, alloc);
    }
    // A copy would release the same buffers a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// False has two meanings, told apart by status: -1 when the text could not be obtained, 0 when it
// holds no code point or more than one. The code point is written only on true.
bool singleCodePoint(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id, uint32_t* cp,
                     int32_t* status) noexcept {
    Scratch s(ctx);
    if (!symbolCodePoints(ctx, a, id, s.a)) {
        *status = -1;
        return false;
    }
    *status = 0;
    if (s.a.length != 1) return false;
    *cp = s.a.data[0];
    return true;
}

// Both ends of a range are included: with kDigitRange, 0x39 gives 1 and 0x3A gives 0. A symbol of
// several code points gives 0 even if each of them lies in a range.
int32_t singleInRanges(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id,
                       const uint32_t (*ranges)[2], size_t count) noexcept {
    uint32_t cp = 0;
    int32_t status = 0;
    if (!singleCodePoint(ctx, a, id, &cp, &status)) return status;
    for (size_t i = 0; i < count; ++i)
        if (cp >= ranges[i][0] && cp <= ranges[i][1]) return 1;
    return 0;
}

// Read by both textIsCjk and isCjkCodePoint, so a change affects both. The block FF00-FFEF brings
// in fullwidth Latin letters such as U+FF21, while U+3000 to U+303F, with the ideographic space,
// is left out.
constexpr uint32_t kCjkRanges[][2] = {
    {0x1100, 0x11FF},   {0x2E80, 0x2FDF},   {0x3040, 0x318F},   {0x31C0, 0x31FF},
    {0x3400, 0x4DB5},   {0x4E00, 0x9FCF},   {0xA960, 0xA97F},   {0xAC00, 0xD7FF},
    {0xF900, 0xFAD9},   {0xFF00, 0xFFEF},   {0x1B000, 0x1B0FF}, {0x20000, 0x2B81D},
    {0x2F800, 0x2F9D4},
};
constexpr uint32_t kThaiRange[][2] = {{0x0E00, 0x0E7F}};
constexpr uint32_t kDigitRange[][2] = {{0x30, 0x39}};
// isArabicDigitSymbol passes the number of pairs as a literal 2, which must grow with this table.
constexpr uint32_t kArabicDigitRanges[][2] = {{0x0660, 0x0669}, {0x06F0, 0x06F9}};
constexpr uint32_t kThaiDigitRange[][2] = {{0x0E50, 0x0E59}};

// The length is tested first because an empty text has no cluster to measure.
bool oneCluster(const CodePointBuffer& t) noexcept {
    return t.length > 0 && unicode::clusterLength(t.data, t.length) == t.length;
}

// The id of the NFC form of a one-cluster text, or 0xFFFF.
bool lookUpCluster(GyRuntimeContext* ctx, GyAlphabet* a, const CodePointBuffer& text,
                   const unicode::Allocator& alloc, uint16_t* out) noexcept {
    *out = kNoSymbol;
    // Empty text or text of several clusters is a normal outcome, not a failure: "SS" leaves
    // kNoSymbol and returns true. False is kept for a failed normalisation.
    if (!oneCluster(text)) return true;
    CodePointBuffer nfc{};
    if (unicode::normalizeNfcCodePoints(text.data, text.length, unicode::kMaskNfd, nfc, alloc) !=
        unicode::Status::Ok) {
        unicode::releaseCodePoints(nfc, alloc);
        return false;
    }
    // The composed text is tested again because findByCodePoints presents all it is given as a
    // single cluster.
    if (oneCluster(nfc)) *out = findByCodePoints(ctx, a, nfc.data, nfc.length);
    unicode::releaseCodePoints(nfc, alloc);
    return true;
}

// ---- Class methods ----
// The abstract class fills only the first two slots.

bool growIds(GyRuntimeContext* ctx, GyU16Array* out) noexcept {
    // Makes room for one more id, with capacity rounded up to a multiple of 16: a full array of 16
    // needs 17 and grows to 32. The sum is done in 64 bits so that a count near UINT32_MAX reaches
    // the limit test instead of wrapping to a small size.
    if (out->count < out->capacity) return true;
    uint64_t needed = uint64_t(out->count) + 1;
    uint64_t rounded = (needed + 15) & ~uint64_t(15);
    if (rounded > UINT32_MAX) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    // The array's fields change only after the allocation succeeds, so a failure leaves the old
    // pointer and capacity paired.
    auto* items = static_cast<uint16_t*>(contextRealloc(ctx, out->items, rounded, 2));
    if (!items) return false;
    out->items = items;
    out->capacity = static_cast<uint32_t>(rounded);
    return true;
}

// Appends one id for each cluster read, after the ids already in the array. Without addMissing an
// unknown cluster is stored as kNoSymbol, which keeps ids and clusters in step; with it, kNoSymbol
// means the symbol could not be added and ends the call. Ids appended before a failure stay in the
// array.
bool encodeString(GyRuntimeContext* ctx, GyAlphabet* a, const GyString* text, uint8_t addMissing,
                  GyU16Array* out) noexcept {
    if (!a || !text || !out || !checkSourceBuffer(ctx, &text->bytes) || !text->codec ||
        out->count > out->capacity) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    GyClusterIterator it = clusterIteratorAt(ctx, &text->bytes, text->codec);
    while (!clusterIteratorAtEnd(&it)) {
        if (nextCluster(ctx, &it, nullptr, 0) == 0) break;
        // Both slots take their cluster from the iterator, so nextCluster has to run first.
        uint16_t id = addMissing ? vt(a)->addSymbol(ctx, a, &it) : vt(a)->findSymbol(ctx, a, &it);
        if (addMissing && id == kNoSymbol) return false;
        if (!growIds(ctx, out)) return false;
        out->items[out->count++] = id;
    }
    return true;
}

// Replaces the text in out, unlike encodeString, which appends. A count of zero is valid even with
// null items and gives empty text. If an id fails, the text of the ids before it remains.
bool decodeSymbols(GyRuntimeContext* ctx, GyAlphabet* a, const GyU16Span* ids,
                   GyByteBuffer* out) noexcept {
    if (!a || !ids || !out || (ids->count && !ids->items)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    out->length = 0;
    for (uint32_t i = 0; i < ids->count; ++i)
        if (!vt(a)->appendSymbolText(ctx, a, ids->items[i], out)) return false;
    return true;
}

int32_t symbolIsCased(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return vt(a)->isCasedSymbol(ctx, a, id);
}
int32_t isDigitSymbol(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return singleInRanges(ctx, a, id, kDigitRange, 1);
}
int32_t isArabicDigitSymbol(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return singleInRanges(ctx, a, id, kArabicDigitRanges, 2);
}
int32_t isThaiDigitSymbol(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return singleInRanges(ctx, a, id, kThaiDigitRange, 1);
}

GyType* alphabetGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_Alphabet); }

// The base object is set up first. The named ids then need an explicit kNoSymbol, since 0 is an
// ordinary id and zeroed memory would name a real symbol.
bool alphabetInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    initAlphabetPart(static_cast<GyAlphabet*>(object));
    return true;
}

// The functions here call slots without testing them for null, so a concrete class must fill those
// they use before its objects reach them.
const GyAlphabetVtable kAlphabetVtable{
    .destroy = objectDestroy,
    .getType = alphabetGetType,
    .symbolCount = nullptr,
    .addSymbol = nullptr,
    .addEmptySymbol = nullptr,
    .findSymbol = nullptr,
    .appendSymbolText = nullptr,
    .isEmptySymbol = nullptr,
    .hasDiacritic = nullptr,
    .isCasedSymbol = nullptr,
    .hasDiacriticSymbols = nullptr,
    .hasCasedSymbols = nullptr,
    .caseVariants = nullptr,
    .hasArabicSymbols = nullptr,
    .arabicForms = nullptr,
    .nextEquivalentSymbol = nullptr,
    .isArabicSymbol = nullptr,
    .isCjkSymbol = nullptr,
    .isThaiSymbol = nullptr,
};
const GyClassLifecycle kAlphabetLifecycle{.init = alphabetInit, .copyInit = nullptr,
                                          .initWithArgs = nullptr};
const GyClassInfo kAlphabetInfo{
    .instanceSize = instanceSize<GyAlphabet>,
    .vtable = &kAlphabetVtable,
    .lifecycle = &kAlphabetLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// The cased query goes through the object's vtable, but the Arabic and digit queries read the
// symbol's text directly. A class that supplies its own isArabicSymbol therefore does not alter
// symbolIsArabic.
const GyAlphabetMethods kAlphabetMethods{
    .encodeString = encodeString,
    .decodeSymbols = decodeSymbols,
    .symbolIsCased = symbolIsCased,
    .symbolIsArabic = textIsArabic,
    .isDigitSymbol = isDigitSymbol,
    .isArabicDigitSymbol = isArabicDigitSymbol,
    .isThaiDigitSymbol = isThaiDigitSymbol,
};

const GyTypeDescriptorLong kAlphabetDescriptor = abstractClass(
    {.id = GY_TYPE_Alphabet, .base = GY_TYPE_Object, .version = GY_VERSION(1, 0, 2),
     .info = &kAlphabetInfo, .methods = &kAlphabetMethods});

void initAlphabetPart(GyAlphabet* a) noexcept {
    a->specialSymbol0 = a->specialSymbol1 = a->specialSymbol2 = kNoSymbol;
    a->diacriticSymbol = a->lineFeedSymbol = a->spaceSymbol = a->noBreakSpaceSymbol = kNoSymbol;
}

// Copies the named ids alone, not the symbols they refer to, so they make sense only if both
// alphabets number their symbols alike. A named id added to the structure belongs here and in
// initAlphabetPart.
void copyAlphabetIds(GyAlphabet* to, const GyAlphabet* from) noexcept {
    to->specialSymbol0 = from->specialSymbol0;
    to->specialSymbol1 = from->specialSymbol1;
    to->specialSymbol2 = from->specialSymbol2;
    to->diacriticSymbol = from->diacriticSymbol;
    to->lineFeedSymbol = from->lineFeedSymbol;
    to->spaceSymbol = from->spaceSymbol;
    to->noBreakSpaceSymbol = from->noBreakSpaceSymbol;
}

// The limits must match the branches of encodeUtf8, which reserves its space from these lengths
// and then writes without further checks.
uint32_t utf8Length(uint32_t cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Appends to out. Malformed input does not fail: each bad byte becomes U+FFFD and decoding resumes
// at the next byte. False means the space could not be reserved.
bool decodeUtf8(GyRuntimeContext* ctx, const uint8_t* p, uint32_t length,
                CodePointBuffer& out) noexcept {
    unicode::Allocator alloc = unicodeAllocator(ctx);
    // A code point takes at least one byte, so one slot per input byte is enough and the loop can
    // store unchecked.
    if (!unicode::reserveCodePoints(out, out.length + length, alloc)) return false;
    uint32_t i = 0;
    while (i < length) {
        uint32_t b0 = p[i];
        // Counts the continuation bytes that must follow. The value 4 marks a byte that cannot
        // start a sequence: 0x80 to 0xBF, or 0xF8 and above.
        uint32_t need = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2
                        : (b0 & 0xF8) == 0xF0 ? 3 : 4;
        uint32_t cp = need == 0 ? b0 : need == 1 ? (b0 & 0x1F) : need == 2 ? (b0 & 0x0F) : (b0 & 7);
        // The last byte needed is at i + need and must lie inside the input: E2 82 alone has
        // length 2, and 0 + 2 < 2 fails.
        bool ok = need < 4 && uint64_t(i) + need < length;
        for (uint32_t k = 1; ok && k <= need; ++k) {
            // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then
            // 0x20AC.
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok) {
            static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
            // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0,
            // below the two-byte minimum of 0x80.
            if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
        }
        if (!ok) {
            cp = 0xFFFD;
            // Only the first byte is consumed, so C0 80 yields two U+FFFD, one for each byte.
            need = 0;
        }
        out.data[out.length++] = cp;
        i += need + 1;
    }
    return true;
}

// Appends in two passes: the first adds up the exact size, the second writes into space reserved
// once. On failure the length of out is unchanged.
bool encodeUtf8(GyRuntimeContext* ctx, const uint32_t* cps, size_t n, GyByteBuffer* out) noexcept {
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += utf8Length(cps[i]);
    // The buffer's length has 32 bits, so the joined size is checked before anything is reserved.
    if (total > UINT32_MAX - out->length) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    if (!reserveBytes(ctx, 1, out, out->length + total)) return false;
    // Taken only after the reservation, which may have moved the data.
    uint8_t* q = out->data + out->length;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = cps[i];
        // The lead byte carries the top bits and each later byte six more: U+20AC takes the third
        // branch and writes E2 82 AC.
        if (c < 0x80) {
            *q++ = uint8_t(c);
        } else if (c < 0x800) {
            *q++ = uint8_t(0xC0 | (c >> 6));
            *q++ = uint8_t(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *q++ = uint8_t(0xE0 | (c >> 12));
            *q++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
            *q++ = uint8_t(0x80 | (c & 0x3F));
        } else {
            *q++ = uint8_t(0xF0 | (c >> 18));
            *q++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
            *q++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
            *q++ = uint8_t(0x80 | (c & 0x3F));
        }
    }
    out->length += static_cast<uint32_t>(total);
    return true;
}

bool symbolCodePoints(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id,
                      CodePointBuffer& out) noexcept {
    // decodeUtf8 appends, so the length is cleared to let callers reuse a buffer for one symbol
    // after another.
    out.length = 0;
    GyByteBuffer text{};
    bool ok = vt(a)->appendSymbolText(ctx, a, id, &text) &&
              decodeUtf8(ctx, text.data, text.length, out);
    freeByteBuffer(ctx, &text);
    return ok;
}

// Sets up an iterator as if it had just read all the bytes as one cluster, from 0 to length.
// Nothing here verifies that, so the caller must pass exactly one cluster.
uint16_t findByBytes(GyRuntimeContext* ctx, GyAlphabet* a, const uint8_t* bytes,
                     uint32_t length) noexcept {
    GyByteBuffer view = byteBufferView(bytes, length);
    GyClusterIterator it{};
    it.bytes = &view;
    it.codec = codecById(ctx, GY_CODEC_Utf8);
    it.clusterStart.position = 0;
    it.clusterEnd.position = length;
    lookAheadClass(&it) = -1;
    if (!it.codec) return kNoSymbol;
    return vt(a)->findSymbol(ctx, a, &it);
}

// kNoSymbol covers both an unknown cluster and a failure to encode the text.
uint16_t findByCodePoints(GyRuntimeContext* ctx, GyAlphabet* a, const uint32_t* cps,
                          size_t n) noexcept {
    GyByteBuffer text{};
    uint16_t id = kNoSymbol;
    if (encodeUtf8(ctx, cps, n, &text)) id = findByBytes(ctx, a, text.data, text.length);
    freeByteBuffer(ctx, &text);
    return id;
}

// Judges a bare code point, where textIsCjk first requires the symbol to consist of exactly one.
bool isCjkCodePoint(uint32_t cp) noexcept {
    for (const auto& r : kCjkRanges)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

// The first code point must have script value 2; the later ones may have 2 or 1. The values 2, 1
// thus give 1, while 1, 2 gives 0, as does empty text.
int32_t textIsArabic(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    Scratch s(ctx);
    if (!symbolCodePoints(ctx, a, id, s.a)) return -1;
    if (s.a.length == 0 || unicode::scriptOf(s.a.data[0]) != 2) return 0;
    for (size_t i = 1; i < s.a.length; ++i) {
        int32_t script = unicode::scriptOf(s.a.data[i]);
        if (script != 2 && script != 1) return 0;
    }
    return 1;
}

int32_t textIsCjk(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return singleInRanges(ctx, a, id, kCjkRanges, sizeof kCjkRanges / sizeof kCjkRanges[0]);
}
int32_t textIsThai(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return singleInRanges(ctx, a, id, kThaiRange, 1);
}

// One code point with a casing record is enough. An empty symbol is answered before its text is
// asked for.
int32_t textIsCased(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    if (vt(a)->isEmptySymbol(ctx, a, id)) return 0;
    Scratch s(ctx);
    if (!symbolCodePoints(ctx, a, id, s.a)) return -1;
    for (size_t i = 0; i < s.a.length; ++i)
        if (unicode::casingRecords(s.a.data[i], nullptr, 0) > 0) return 1;
    return 0;
}

// Stops at the first result other than 0, so a failure ahead of any cased symbol is returned as
// -1. With no cased symbol it decodes the text of each id.
int32_t textHasCasedSymbols(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    uint16_t n = vt(a)->symbolCount(ctx, a);
    for (uint32_t id = 0; id < n; ++id) {
        int32_t r = textIsCased(ctx, a, uint16_t(id));
        if (r != 0) return r;
    }
    return 0;
}

// Judges the decomposed text: U+00E9 becomes 0x65 0x301, whose mark has class 230, and gives 1.
// Text that starts with a combining mark gives 0.
int32_t textHasDiacritic(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    Scratch s(ctx);
    if (!symbolCodePoints(ctx, a, id, s.a)) return -1;
    if (unicode::decomposeCodePoints(s.a.data, s.a.length, unicode::kMaskNfd, s.b, s.alloc) !=
        unicode::Status::Ok)
        return -1;
    if (s.b.length == 0) return 0;
    uint32_t first = s.b.data[0];
    if (unicode::combiningClassOf(first) != 0) return 0;
    // The letters i, j and t answer 1 even when no mark follows.
    if (first == 0x69 || first == 0x6A || first == 0x74) return 1;
    if (s.b.length > 1) {
        // Only the code point right after the base is looked at. Class 9, a virama, falls below
        // the range and gives 0.
        int32_t cc = unicode::combiningClassOf(s.b.data[1]);
        if (cc >= 10 && cc <= 234) return 1;
    }
    return 0;
}

// Fills out with the lower, the upper and the unaccented upper symbol, each kNoSymbol when the
// alphabet has no matching single cluster. After false, some entries may already be written.
bool computeCaseVariants(GyRuntimeContext* ctx, GyAlphabet* a, uint32_t, uint16_t id,
                         uint32_t mode, uint16_t out[3]) noexcept {
    // Only a definite 0 takes this shortcut. On -1 the work goes on, so that symbolCodePoints can
    // report the failure instead of the symbol passing for uncased.
    if (vt(a)->isEmptySymbol(ctx, a, id) || textIsCased(ctx, a, id) == 0) {
        out[0] = out[1] = out[2] = kNoSymbol;
        return true;
    }
    Scratch s(ctx);
    if (!symbolCodePoints(ctx, a, id, s.a)) return false;
    CodePointBuffer& lower = s.b;
    CodePointBuffer& upper = s.c;
    for (size_t i = 0; i < s.a.length; ++i) {
        uint32_t c = s.a.data[i];
        unicode::CasingRecord recs[unicode::kMaxCasingRecords];
        size_t n = unicode::casingRecords(c, recs, unicode::kMaxCasingRecords);
        // The count returned may exceed the array, and only the entries inside it can be read.
        if (n > unicode::kMaxCasingRecords) n = unicode::kMaxCasingRecords;
        const unicode::CasingRecord* pick = nullptr;
        for (size_t k = 0; k < n && !pick; ++k) {
            if (recs[k].language != 0) continue;
            uint32_t cond = recs[k].condition;
            // Condition 0 holds in any mode, 1 when mode bit 0 is clear, 2 when mode bit 1 is set:
            // mode 0 accepts 1 and refuses 2, mode 3 the reverse. The first record that holds
            // wins, so their order matters.
            bool holds = cond == 0 || (cond == 1 && !(mode & 1)) || (cond == 2 && (mode & 2));
            if (holds) pick = &recs[k];
        }
        // A code point without a usable record is copied to both texts, so that accents stay with
        // their letter.
        bool ok = pick ? unicode::appendCodePoints(lower, pick->lower.codePoints,
                                                   pick->lower.count, s.alloc) &&
                             unicode::appendCodePoints(upper, pick->upper.codePoints,
                                                       pick->upper.count, s.alloc)
                       : unicode::appendCodePoints(lower, &c, 1, s.alloc) &&
                             unicode::appendCodePoints(upper, &c, 1, s.alloc);
        if (!ok) return false;
    }
    if (!lookUpCluster(ctx, a, lower, s.alloc, &out[0])) return false;
    if (!lookUpCluster(ctx, a, upper, s.alloc, &out[1])) return false;
    // Unaccented upper: drop the attached and non-spacing marks of the decomposed upper text.
    if (unicode::decomposeCodePoints(upper.data, upper.length, unicode::kMaskNfd, s.d, s.alloc) !=
        unicode::Status::Ok)
        return false;
    // Compacts in place, which works because kept does not pass i. 0x45 0x301 keeps only 0x45,
    // since class 230 is dropped; classes below 200 and above 234 stay.
    size_t kept = 0;
    for (size_t i = 0; i < s.d.length; ++i) {
        int32_t cc = unicode::combiningClassOf(s.d.data[i]);
        if (cc < 200 || cc > 234) s.d.data[kept++] = s.d.data[i];
    }
    s.d.length = kept;
    // If nothing but marks was there, the text is now empty and the entry becomes kNoSymbol.
    if (!lookUpCluster(ctx, a, s.d, s.alloc, &out[2])) return false;
    return true;
}

} // namespace gy
