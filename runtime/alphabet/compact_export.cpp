// The export form of a CompactAlphabet: the symbol texts in the shortest of three codecs, the
// owner's ids and one flag. Importing rebuilds an EditableAlphabet and compiles it.
#include <cstring>

#include "runtime/text/cluster_iterator.h"
#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"

namespace gy {

namespace {

// Written as the first byte; compactImport rejects a greater value.
constexpr uint8_t kExportVersion = 1;

// What one pass over the symbols learns about the export. The byte sums are 64 bits wide so that
// they can be checked against the 32-bit limit before total is set. The latin sum grows even for
// text that does not fit and has meaning only while latinFits holds.
struct ExportPlan {
    uint32_t maxCount = 0; // K
    uint32_t empties = 0;
    uint64_t utf8 = 0, utf16 = 0, latin = 0;
    bool latinFits = true;
    uint32_t codec = GY_CODEC_Utf16LE;
    uint32_t total = 0;
};

// Encodes the code point and reads it back. It must take exactly one byte and return unchanged, so
// a substituted character does not count as a fit.
bool survivesWindows1252(GyRuntimeContext* ctx, const GyCharsetCodec* codec, uint32_t cp) noexcept {
    uint8_t room[8];
    GyByteBuffer buf = byteBufferFixed(room, sizeof room);
    GyCodecCursor start{0, 0, 0x1A};
    GyCodecCursor end = start;
    int32_t c = int32_t(cp);
    if (!codec->replace(ctx, &buf, &start, &end, &c, 1) || buf.length != 1) return false;
    GyCodecCursor read{0, 0, 0x1A};
    return codec->next(ctx, &buf, &read) == c;
}

// Measures all texts in the three codecs and settles on one. compactExportedSize and compactExport
// both start here, which keeps the announced size and the written form in agreement.
bool planExport(GyRuntimeContext* ctx, GyAlphabet* a, ExportPlan* plan) noexcept {
    const GyCharsetCodec* latin = codecById(ctx, GY_CODEC_Windows1252);
    if (!latin) return false;
    unicode::Allocator alloc = unicodeAllocator(ctx);
    unicode::CodePointBuffer cps{};
    uint32_t n = vt(a)->symbolCount(ctx, a);
    bool ok = true;
    for (uint32_t id = 0; ok && id < n; ++id) {
        // Empty symbols are counted and add nothing to the text sums.
        if (vt(a)->isEmptySymbol(ctx, a, uint16_t(id))) {
            ++plan->empties;
            continue;
        }
        if (!symbolCodePoints(ctx, a, uint16_t(id), cps)) {
            ok = false;
            break;
        }
        if (cps.length > plan->maxCount) plan->maxCount = uint32_t(cps.length);
        for (size_t i = 0; i < cps.length; ++i) {
            uint32_t cp = cps.data[i];
            plan->utf8 += utf8Length(cp);
            // Code points above U+FFFF take a surrogate pair in UTF-16, hence four bytes.
            plan->utf16 += cp > 0xFFFF ? 4 : 2;
            plan->latin += 1;
            // Once one code point fails, the round trip is not tried again.
            if (plan->latinFits && !survivesWindows1252(ctx, latin, cp)) plan->latinFits = false;
        }
    }
    unicode::releaseCodePoints(cps, alloc);
    if (!ok) return false;
    // The longest length is written as a 16-bit field, as are the single lengths when they need
    // more than a byte.
    if (plan->maxCount > 0xFFFF) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    uint64_t chosen;
    // The one-byte codec must be strictly shorter to win, and UTF-16 wins a tie with UTF-8. The
    // text "abc" measures 3, 6 and 3 bytes and goes out as UTF-8; a lone U+00E9 measures 2, 2 and
    // 1 and goes out as Windows-1252.
    if (plan->utf8 < plan->utf16) {
        bool l = plan->latinFits && plan->latin < plan->utf8;
        plan->codec = l ? GY_CODEC_Windows1252 : GY_CODEC_Utf8;
        chosen = l ? plan->latin : plan->utf8;
    } else {
        bool l = plan->latinFits && plan->latin < plan->utf16;
        plan->codec = l ? GY_CODEC_Windows1252 : GY_CODEC_Utf16LE;
        chosen = l ? plan->latin : plan->utf16;
    }
    if (chosen > UINT32_MAX) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    plan->total = uint32_t(chosen);
    return true;
}

// Bytes taken by the length section, which must match the branches in compactExport. For 100
// symbols, one of them empty, a longest text of 1 gives 4 bytes, of 5 gives 100, and of 8 gives
// 200.
uint64_t lengthsSize(const ExportPlan& plan, uint32_t n) noexcept {
    if (plan.maxCount < 2) return 2ull * (plan.empties + 1);
    return plan.maxCount < 8 ? n : 2ull * n;
}

bool writeU16(GyRuntimeContext* ctx, GyOutputStream* out, uint16_t v) noexcept {
    return streamWriteItem(ctx, out, v);
}

// The cast requires a CompactAlphabet, whereas planning goes through the method table.
bool hasProperties(const GyAlphabet* a) noexcept {
    const auto* c = reinterpret_cast<const CompactAlphabet*>(a);
    return c->diacriticBits || c->caseRecordCount > 0;
}

} // namespace

// Adds the size to *total and does not replace it, so the caller must have set it beforehand. On
// failure *total is unchanged.
bool compactExportedSize(GyRuntimeContext* ctx, GyAlphabet* a, const void*, uint32_t* total) noexcept {
    if (!a || !total) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    ExportPlan plan;
    if (!planExport(ctx, a, &plan)) return false;
    // The 13 bytes are the version and six 16-bit fields. The 9 bytes are the codec id and text
    // size, four bytes each, plus the closing flag.
    uint64_t size = 13 + lengthsSize(plan, vt(a)->symbolCount(ctx, a)) + 9 + plan.total;
    if (size + *total > UINT32_MAX) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    *total += uint32_t(size);
    return true;
}

// Writes header, lengths, codec id, text size, texts and property flag; importInto reads them in
// that order. Planning comes before the first write, so a failed plan leaves the stream untouched.
bool compactExport(GyRuntimeContext* ctx, GyAlphabet* a, GyObjectWriter* writer) noexcept {
    if (!a || !writer || !writer->current) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    GyOutputStream* out = writer->current;
    ExportPlan plan;
    if (!planExport(ctx, a, &plan)) return false;
    const GyCharsetCodec* codec = codecById(ctx, plan.codec);
    if (!codec) return false;
    uint32_t n = vt(a)->symbolCount(ctx, a);
    bool ok = streamWriteItem(ctx, out, kExportVersion) && writeU16(ctx, out, a->specialSymbol0) &&
              writeU16(ctx, out, a->specialSymbol1) && writeU16(ctx, out, a->specialSymbol2) &&
              writeU16(ctx, out, a->diacriticSymbol) && writeU16(ctx, out, uint16_t(n)) &&
              writeU16(ctx, out, uint16_t(plan.maxCount));
    if (!ok) return false;
    unicode::Allocator alloc = unicodeAllocator(ctx);
    unicode::CodePointBuffer cps{};
    // If no text is longer than one code point, listing the empty symbols is enough, as all others
    // have length 1. The ids go out in ascending order, which the import insists on.
    if (plan.maxCount < 2) {
        ok = writeU16(ctx, out, uint16_t(plan.empties));
        for (uint32_t id = 0; ok && id < n; ++id)
            if (vt(a)->isEmptySymbol(ctx, a, uint16_t(id))) ok = writeU16(ctx, out, uint16_t(id));
    } else {
        for (uint32_t id = 0; ok && id < n; ++id) {
            ok = symbolCodePoints(ctx, a, uint16_t(id), cps);
            uint32_t count = ok ? uint32_t(cps.length) : 0;
            // The boundary of 8 decides between one and two bytes per length and has to be the
            // same in lengthsSize and importInto.
            if (ok) ok = plan.maxCount < 8 ? streamWriteItem(ctx, out, uint8_t(count))
                                           : writeU16(ctx, out, uint16_t(count));
        }
    }
    ok = ok && streamWriteItem(ctx, out, plan.codec) && streamWriteItem(ctx, out, plan.total);
    // Settled from the start: a first U+FEFF is text, not a mark.
    GyCodecStreamState state{GY_CODEC_STATE_SETTLED, 0x1A};
    // The texts follow each other without separators; the lengths written earlier are what divides
    // them. One codec state runs through all of them.
    for (uint32_t id = 0; ok && id < n; ++id) {
        if (vt(a)->isEmptySymbol(ctx, a, uint16_t(id))) continue;
        ok = symbolCodePoints(ctx, a, uint16_t(id), cps);
        for (size_t i = 0; ok && i < cps.length; ++i)
            ok = codec->writeChar(ctx, out, &state, int32_t(cps.data[i]));
    }
    unicode::releaseCodePoints(cps, alloc);
    // Records whether property tables exist, so that the import can ask for them when it compiles.
    return ok && streamWriteItem(ctx, out, uint8_t(hasProperties(a) ? 1 : 0));
}

namespace {

bool readU16(GyRuntimeContext* ctx, GyInputStream* in, uint16_t* v) noexcept {
    return streamReadItem(ctx, in, v);
}

// Returns false so that a failed check can set the error and its result in one statement.
bool invalid(GyRuntimeContext* ctx) noexcept {
    setError(ctx, GY_ERROR_InvalidData);
    return false;
}

// Fills the editable alphabet from the export form after the version byte.
bool importInto(GyRuntimeContext* ctx, GyInputStream* in, GyAlphabet* e, uint8_t* withProperties) noexcept {
    uint16_t n = 0, k = 0;
    // The special symbols go straight into the new alphabet; the symbol count and the longest
    // length steer the rest of the reading.
    if (!readU16(ctx, in, &e->specialSymbol0) || !readU16(ctx, in, &e->specialSymbol1) ||
        !readU16(ctx, in, &e->specialSymbol2) || !readU16(ctx, in, &e->diacriticSymbol) ||
        !readU16(ctx, in, &n) || !readU16(ctx, in, &k))
        return false;
    if (n == kNoSymbol) return invalid(ctx);
    auto* counts = static_cast<uint16_t*>(contextAlloc(ctx, n ? n : 1, sizeof(uint16_t)));
    if (!counts) return false;
    bool ok = true;
    if (k < 2) {
        // Every symbol counts as one code point until the list of empty ones says otherwise.
        for (uint32_t i = 0; i < n; ++i) counts[i] = 1;
        uint16_t empties = 0;
        ok = readU16(ctx, in, &empties);
        if (ok && empties > n) ok = invalid(ctx);
        // Starting at -1 allows id 0. Requiring strictly rising ids rules out duplicates, and the
        // bound of n keeps the write inside counts.
        int32_t previous = -1;
        for (uint32_t i = 0; ok && i < empties; ++i) {
            uint16_t id = 0;
            ok = readU16(ctx, in, &id);
            if (ok && (int32_t(id) <= previous || id >= n)) ok = invalid(ctx);
            if (ok) {
                counts[id] = 0;
                previous = id;
            }
        }
    } else {
        for (uint32_t i = 0; ok && i < n; ++i) {
            if (k < 8) {
                uint8_t c = 0;
                ok = streamReadItem(ctx, in, &c);
                counts[i] = c;
            } else {
                ok = readU16(ctx, in, &counts[i]);
            }
        }
    }
    uint32_t codecId = 0, total = 0;
    ok = ok && streamReadItem(ctx, in, &codecId) && streamReadItem(ctx, in, &total);
    const GyCharsetCodec* codec = nullptr;
    if (ok) {
        // Only the three codecs the export can choose are accepted; another id is refused before
        // any lookup.
        if (codecId != GY_CODEC_Windows1252 && codecId != GY_CODEC_Utf8 && codecId != GY_CODEC_Utf16LE)
            ok = invalid(ctx);
        else if (!(codec = codecById(ctx, codecId)))
            ok = false;
    }
    // Must start in the same state as the export, so that a leading U+FEFF is read back as text.
    GyCodecStreamState state{GY_CODEC_STATE_SETTLED, 0x1A};
    GyByteBuffer text{};
    // Symbols are added in id order, and each returned id is compared with the expected one, since
    // the header fields refer to symbols by number.
    for (uint32_t id = 0; ok && id < n; ++id) {
        if (counts[id] == 0) {
            ok = vt(e)->addEmptySymbol(ctx, e) == id;
            continue;
        }
        text.length = 0;
        for (uint32_t i = 0; ok && i < counts[id]; ++i) {
            int32_t cp = 0;
            ok = codec->readChar(ctx, in, &state, &cp);
            // The range is checked before the value is used as unsigned; a rejected one never
            // reaches the encoder.
            if (ok && (cp < 0 || cp > 0x10FFFF)) ok = invalid(ctx);
            uint32_t u = uint32_t(cp);
            ok = ok && encodeUtf8(ctx, &u, 1, &text);
        }
        if (!ok) break;
        // Presents the whole text as a single cluster by placing the cluster's end at the text's
        // length, so a text of several code points is added as one symbol.
        GyClusterIterator it{};
        it.bytes = &text;
        it.codec = codecById(ctx, GY_CODEC_Utf8);
        it.clusterEnd.position = text.length;
        lookAheadClass(&it) = -1;
        uint16_t got = it.codec ? vt(e)->addSymbol(ctx, e, &it) : kNoSymbol;
        // A repeated text would shift every later id: the form is not one we wrote.
        if (got == kNoSymbol) ok = false;
        else if (got != id) ok = invalid(ctx);
    }
    // Every exit after counts is allocated passes through here, including the breaks out of the
    // loop.
    freeByteBuffer(ctx, &text);
    contextFree(ctx, counts);
    return ok && streamReadItem(ctx, in, withProperties);
}

} // namespace

// Reads the form into a temporary EditableAlphabet and compiles that, so the result gets freshly
// built tables and none from the stream. Returns null on any failure.
GyAlphabet* compactImport(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    if (!reader || !reader->current) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyInputStream* in = reader->current;
    uint8_t version = 0;
    if (!streamReadItem(ctx, in, &version)) return nullptr;
    if (version > kExportVersion) {
        setError(ctx, GY_ERROR_InvalidData);
        return nullptr;
    }
    GyType* type = getType(ctx, GY_TYPE_EditableAlphabet);
    auto* e = type ? static_cast<GyAlphabet*>(createObject(ctx, type)) : nullptr;
    if (!e) return nullptr;
    uint8_t withProperties = 0;
    GyAlphabet* compiled = nullptr;
    if (importInto(ctx, in, e, &withProperties)) {
        GyType* compact = getType(ctx, GY_TYPE_CompactAlphabet);
        GyAlphabetCompileArgs args{};
        args.source = e;
        args.withProperties = withProperties;
        if (compact)
            compiled = static_cast<GyAlphabet*>(createObjectWithArgs(ctx, compact, &args, sizeof args));
    }
    // The editable alphabet is only an intermediate step and is destroyed whether or not the
    // compile succeeded.
    destroyObject(ctx, e);
    return compiled;
}

} // namespace gy
