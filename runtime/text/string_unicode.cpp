// The String methods built on the Unicode algorithms: clusters, normalisation, case mapping.
// Case mapping decodes its text to code points once, runs the algorithm on them and encodes the
// result in one write; normalisation does the same a piece at a time. Either way a failure
// leaves the destination as it was.
#include <bit>
#include <cstring>

#include "runtime/charset/codec.h"
#include "runtime/charset/surrogates.h"
#include "runtime/core/context.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/cluster_iterator.h"
#include "runtime/text/string.h"
#include "runtime/unicode/case_mapping.h"
#include "runtime/unicode/normalization.h"
#include "runtime/unicode/unicode_data.h"
#include "runtime/unicode/unicode_tables.h"

namespace gy {

namespace {

using unicode::CodePointBuffer;

// Owns the code-point buffers of one call.
struct Scratch {
    GyRuntimeContext* ctx;
    unicode::Allocator alloc;
    CodePointBuffer text{nullptr, 0, 0};
    CodePointBuffer result{nullptr, 0, 0};
    explicit Scratch(GyRuntimeContext* c) noexcept : ctx(c), alloc(unicodeAllocator(c)) {}
    ~Scratch() {
        unicode::releaseCodePoints(text, alloc);
        unicode::releaseCodePoints(result, alloc);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

bool recordStatus(GyRuntimeContext* ctx, unicode::Status status) noexcept {
    switch (status) {
    case unicode::Status::Ok: return true;
    case unicode::Status::Unsupported: setError(ctx, GY_ERROR_Unsupported); return false;
    case unicode::Status::OutOfMemory: break;
    }
    setError(ctx, GY_ERROR_OutOfMemory); // also when a size did not fit
    return false;
}

// ---- Quick check ----
//
// A code point is inert under a normalisation when it is a starter that no earlier character
// can combine with and whose own normal form is itself. Normalisation never moves anything
// across the start of an inert code point, so text splits there: runs of inert code points are
// copied as they are and only the stretches between them go through the algorithms. Most text
// is one long inert run.

} // namespace

bool isCompositionSecond(uint32_t cp) noexcept {
    namespace t = unicode::tables;
    if ((cp >= 0x1161 && cp <= 0x1175) || (cp >= 0x11A8 && cp <= 0x11C2)) return true; // jamo
    if (cp > kLastCompositionSecond) return false;
    for (size_t i = 0; i < t::kCompositionPairsCount; ++i)
        if (t::kDecompositionData[t::kDecompositionOffsets[t::kCompositionPairs[i]] + 3] == cp)
            return true;
    return false;
}

namespace {

// Whether no two adjacent non-starters of d[0..n) are out of canonical order.
bool isOrdered(const uint32_t* d, size_t n) noexcept {
    for (size_t i = 1; i < n; ++i) {
        int32_t k = unicode::combiningClassOf(d[i]);
        if (k != 0 && unicode::combiningClassOf(d[i - 1]) > k) return false;
    }
    return true;
}

bool computeInert(uint32_t cp, uint32_t mask, bool compose) noexcept {
    if (cp > unicode::kLastCodePoint || unicode::combiningClassOf(cp) != 0) return false;
    if (compose && isCompositionSecond(cp)) return false;
    uint32_t d[unicode::kMaxFullDecomposition];
    size_t n = unicode::fullDecomposition(cp, mask, d);
    if (n == 1 && d[0] == cp) return true;
    if (!compose) return false;
    // The algorithms would also reorder the decomposition; only an ordered one is judged here.
    if (!isOrdered(d, n)) return false;
    return unicode::composeCodePoints(d, n) == 1 && d[0] == cp;
}

// Per-call memo of the quick check (text repeats few distinct characters).
class InertCache {
public:
    InertCache(uint32_t mask, bool compose) noexcept : mask_(mask), compose_(compose) {
        // Below U+00A0 nothing decomposes, combines or has a class; below U+00C0 nothing has a
        // canonical decomposition; below U+0300 every precomposed letter recomposes to itself.
        bool compat = (mask & ~unicode::kMaskNfd) != 0;
        limit_ = compat ? 0xA0 : compose ? 0x300 : ((mask & unicode::kMaskNfd) ? 0xC0 : 0x300);
        for (Entry& e : entries_) e.key = 0;
    }
    bool inert(uint32_t cp) noexcept {
        if (cp < limit_) return true;
        Entry& e = entries_[slot(cp)];
        if (e.key != cp + 1) {
            e.key = cp + 1;
            e.inert = computeInert(cp, mask_, compose_);
        }
        return e.inert;
    }
    uint32_t limit() const noexcept { return limit_; }
    // Hangul syllables compose back from their jamo and take nothing from their neighbours
    // but a following jamo, which is not inert itself.
    bool hangulSyllablesInert() const noexcept {
        return compose_ || (mask_ & unicode::kMaskNfd) == 0;
    }

private:
    static constexpr size_t kSize = 1024;
    static size_t slot(uint32_t cp) noexcept { return (cp * 0x9E3779B1u) >> 22; }
    struct Entry {
        uint32_t key; // code point + 1; 0 empty
        bool inert;
    };
    uint32_t mask_;
    bool compose_;
    uint32_t limit_;
    Entry entries_[kSize];
};

// Whether d[0..n) is well-formed UTF-8 whose every code point is inert and that the UTF-8
// encoder would write back byte for byte (so the bytes can be copied as the result).
[[gnu::noinline]] bool utf8AllInert(const uint8_t* d, size_t n, InertCache& cache) noexcept {
    const uint32_t limit = cache.limit();
    const bool syllablesInert = cache.hangulSyllablesInert();
    size_t p = 0;
    while (p < n) {
        uint8_t b = d[p];
        if (b < 0x80) {
            if constexpr (std::endian::native != std::endian::little) {
                ++p;
                continue;
            }
            // ASCII eight bytes at a time, then straight to the first byte that is not ASCII.
            while (n - p >= 8) {
                uint64_t word;
                std::memcpy(&word, d + p, 8);
                uint64_t high = word & 0x8080808080808080ull;
                if (high) {
                    p += uint32_t(std::countr_zero(high)) / 8;
                    break;
                }
                p += 8;
            }
            if (n - p < 8 && p < n && d[p] < 0x80) ++p; // the last few bytes one at a time
            continue;
        }
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            if (n - p < 2 || (d[p + 1] & 0xC0) != 0x80) return false;
            cp = uint32_t(b & 0x1F) << 6 | (d[p + 1] & 0x3F);
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (n - p < 3 || (d[p + 1] & 0xC0) != 0x80 || (d[p + 2] & 0xC0) != 0x80) return false;
            cp = uint32_t(b & 0x0F) << 12 | uint32_t(d[p + 1] & 0x3F) << 6 | (d[p + 2] & 0x3F);
            p += 3;
            if (cp < 0x800 || isSurrogate(cp) || cp >= 0xFFFE) return false;
            if (syllablesInert && cp - 0xAC00u < 11172u) continue;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (n - p < 4 || (d[p + 1] & 0xC0) != 0x80 || (d[p + 2] & 0xC0) != 0x80 ||
                (d[p + 3] & 0xC0) != 0x80)
                return false;
            cp = uint32_t(b & 0x07) << 18 | uint32_t(d[p + 1] & 0x3F) << 12 |
                 uint32_t(d[p + 2] & 0x3F) << 6 | (d[p + 3] & 0x3F);
            p += 4;
            if (cp < 0x10000 || cp > 0x10FFFF) return false;
        } else {
            return false;
        }
        if (cp >= limit && !cache.inert(cp)) return false;
    }
    return true;
}

bool isUtf8(const GyCharsetCodec* codec) noexcept {
    return codec == &kUtf8Codec || codec == &kUtf8YCodec;
}

// Per-call memo of the decompositions of starters (accented letters, Hangul syllables) as the
// NFD of a stretch of starters uses them.
class LoneStarterMemo {
public:
    struct Entry {
        uint32_t key; // code point + 1; 0 empty
        bool usable;  // a starter whose ordered decomposition fits in d
        uint8_t count;
        uint32_t d[4];
    };
    LoneStarterMemo() noexcept {
        for (Entry& e : entries_) e.key = 0;
    }
    const Entry& lookup(uint32_t cp, uint32_t mask) noexcept {
        Entry& e = entries_[(cp * 0x9E3779B1u) >> 24];
        if (e.key == cp + 1) return e;
        e.key = cp + 1;
        e.usable = false;
        if (unicode::combiningClassOf(cp) != 0) return e;
        uint32_t d[unicode::kMaxFullDecomposition];
        size_t count = unicode::fullDecomposition(cp, mask, d);
        if (count > 4 || !isOrdered(d, count)) return e;
        e.usable = true;
        e.count = uint8_t(count);
        for (size_t i = 0; i < count; ++i) e.d[i] = d[i];
        return e;
    }

private:
    Entry entries_[256];
};

// Normalises cps[0..n) into out, passing inert runs through.
unicode::Status normalizeRuns(const uint32_t* cps, size_t n, uint32_t mask, bool compose,
                              InertCache& cache, LoneStarterMemo& memo, CodePointBuffer& out,
                              const unicode::Allocator& alloc) noexcept {
    if (!unicode::reserveCodePoints(out, out.length + n, alloc)) return unicode::Status::OutOfMemory;
    size_t i = 0;
    while (i < n) {
        size_t r = i;
        while (r < n && cache.inert(cps[r])) ++r;
        // The starter before a stretch may combine with it, so it goes in with the stretch.
        size_t start = (r < n && r > i) ? r - 1 : r;
        if (!unicode::appendCodePoints(out, cps + i, start - i, alloc))
            return unicode::Status::OutOfMemory;
        if (r == n) break;
        size_t k = r + 1;
        while (k < n && !cache.inert(cps[k])) ++k;
        if (!compose) {
            // Starters each make a segment of their own: a stretch of starters with ordered
            // decompositions decomposes one by one. Anything else goes to the algorithm.
            size_t j = r;
            while (j < k && memo.lookup(cps[j], mask).usable) ++j;
            if (j == k) {
                if (!unicode::appendCodePoints(out, cps + start, r - start, alloc))
                    return unicode::Status::OutOfMemory;
                for (j = r; j < k; ++j) {
                    const LoneStarterMemo::Entry& e = memo.lookup(cps[j], mask);
                    if (!unicode::appendCodePoints(out, e.d, e.count, alloc))
                        return unicode::Status::OutOfMemory;
                }
                i = k;
                continue;
            }
        }
        unicode::Status st =
            compose ? unicode::normalizeNfcCodePoints(cps + start, k - start, mask, out, alloc)
                    : unicode::decomposeCodePoints(cps + start, k - start, mask, out, alloc);
        if (st != unicode::Status::Ok) return st;
        i = k;
    }
    return unicode::Status::Ok;
}

// Where a piece of text may end: just before its last code point that normalisation never
// moves anything across (a starter for the decomposition, an inert code point for the
// composition), searched down to index `from` (at least 1). 0 when there is none.
size_t lastCut(const uint32_t* cps, size_t n, size_t from, bool compose,
               InertCache& cache) noexcept {
    for (size_t i = n; i > from; --i) {
        uint32_t c = cps[i - 1];
        if (compose ? cache.inert(c) : c < 0x300 || unicode::combiningClassOf(c) <= 0) return i - 1;
    }
    return 0;
}

// Whether writing to `destination` may move or overwrite the bytes of `source`.
bool mayAlias(const GyByteBuffer* source, const GyByteBuffer* destination) noexcept {
    if (source == destination) return true;
    if (!source->data || !destination->data) return false;
    uintptr_t s = reinterpret_cast<uintptr_t>(source->data);
    uintptr_t d = reinterpret_cast<uintptr_t>(destination->data);
    return s < d + destination->capacity && d < s + source->length;
}

// The text goes through in pieces of about kNormalizationPiece code points, each cut where
// normalisation moves nothing across, so the scratch stays small however long the text.
// Each piece is written at the end of the destination as it is done; when the result goes
// in front of other text, or could disturb the source, it is gathered and written once.
// Kept out of line: the byte-copy check in front of it is the hot path of normal text.
[[gnu::noinline]] bool normalizeInPieces(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       const GyCharsetCodec* sourceCodec, uint32_t mask,
                       GyByteBuffer* destination, const GyCharsetCodec* destinationCodec,
                       bool compose, InertCache& cache) noexcept {
    Scratch s(ctx);
    LoneStarterMemo memo;
    GyCodecCursor writer;
    destinationCodec->init(ctx, destination, &writer);
    const uint32_t entryLength = destination->length;
    const bool direct = writer.position == entryLength && !mayAlias(source, destination);
    auto fail = [&]() noexcept {
        if (direct) destination->length = entryLength; // our writes were all after it
        return false;
    };
    CodePointReader reader = codePointReader(ctx, source, sourceCodec);
    size_t settled = 1; // text[1..settled) holds no place to cut
    for (;;) {
        size_t room = reader.budget < kNormalizationPiece ? reader.budget : kNormalizationPiece;
        if (!unicode::reserveCodePoints(s.text, s.text.length + room, s.alloc)) {
            setError(ctx, GY_ERROR_OutOfMemory);
            return fail();
        }
        s.text.length += readCodePoints(ctx, reader, s.text.data + s.text.length, room);
        const bool last = readerAtEnd(reader);
        size_t cut = last ? s.text.length : lastCut(s.text.data, s.text.length, settled, compose, cache);
        if (cut == 0 && !last) { // a run of marks longer than a piece: it grows until it ends
            settled = s.text.length;
            continue;
        }
        if (!recordStatus(ctx, normalizeRuns(s.text.data, cut, mask, compose, cache, memo,
                                             s.result, s.alloc)))
            return fail();
        if (direct && s.result.length > 0) {
            if (s.result.length > UINT32_MAX ||
                !destinationCodec->replace(ctx, destination, &writer, &writer,
                                           reinterpret_cast<const int32_t*>(s.result.data),
                                           uint32_t(s.result.length))) {
                if (s.result.length > UINT32_MAX) setError(ctx, GY_ERROR_OutOfMemory);
                return fail();
            }
            s.result.length = 0;
        }
        size_t rest = s.text.length - cut;
        if (rest > 0) std::memmove(s.text.data, s.text.data + cut, rest * sizeof(uint32_t));
        s.text.length = rest;
        settled = rest > 1 ? rest : 1;
        if (last) break;
    }
    if (direct) return true;
    return insertCodePointsAtStart(ctx, destination, destinationCodec, s.result.data,
                                   s.result.length);
}

bool normalizeInto(GyRuntimeContext* ctx, const GyByteBuffer* source,
                   const GyCharsetCodec* sourceCodec, uint32_t mask, GyByteBuffer* destination,
                   const GyCharsetCodec* destinationCodec, bool compose) noexcept {
    if (!checkSourceBuffer(ctx, source)) return false;
    if (isReadOnlyView(destination)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    InertCache cache(mask, compose);
    if (isUtf8(sourceCodec) && isUtf8(destinationCodec) && destination != source) {
        // Text that is already normal is copied byte for byte when it goes at the end.
        GyCodecCursor in, out;
        sourceCodec->init(ctx, source, &in);
        destinationCodec->init(ctx, destination, &out);
        uint32_t count = source->length - in.position;
        const uint8_t* text = source->data + in.position;
        // A leading U+FEFF copied to the very start would read back as a mark; the encoder
        // knows how to write it.
        bool looksMarked = out.position == 0 && count >= 3 && text[0] == 0xEF &&
                           text[1] == 0xBB && text[2] == 0xBF;
        if (out.position == destination->length && !looksMarked &&
            utf8AllInert(text, count, cache))
            return count == 0 ||
                   appendBytesEx(ctx, 1, destination, text, count);
    }
    return normalizeInPieces(ctx, source, sourceCodec, mask, destination, destinationCodec,
                             compose, cache);
}

GyString* normalizedCopy(GyRuntimeContext* ctx, const GyString* string, uint32_t mask,
                         bool compose) noexcept {
    GyString* copy = newString(ctx, string->codec);
    if (!copy) return nullptr;
    if (!normalizeInto(ctx, &string->bytes, string->codec, mask, &copy->bytes, string->codec,
                       compose)) {
        deleteString(ctx, copy);
        return nullptr;
    }
    return copy;
}

GyString* caseCopy(GyRuntimeContext* ctx, const GyString* string, unicode::CaseMode mode,
                   uint32_t language) noexcept {
    Scratch s(ctx);
    if (!decodeToCodePoints(ctx, &string->bytes, string->codec, s.text)) return nullptr;
    if (!recordStatus(ctx, unicode::mapCase(s.text.data, s.text.length, mode, language, s.result,
                                            s.alloc)))
        return nullptr;
    GyString* copy = newString(ctx, string->codec);
    if (!copy) return nullptr;
    if (!insertCodePointsAtStart(ctx, &copy->bytes, copy->codec, s.result.data,
                                 s.result.length)) {
        deleteString(ctx, copy);
        return nullptr;
    }
    return copy;
}

} // namespace

GyClusterIterator clusterIteratorState(GyRuntimeContext* ctx, const GyString* string) noexcept {
    return clusterIteratorAt(ctx, &string->bytes, string->codec);
}

uint32_t clusterCount(GyRuntimeContext* ctx, const GyString* string) noexcept {
    GyClusterIterator it = clusterIteratorState(ctx, string);
    uint32_t n = 0;
    while (!clusterIteratorAtEnd(&it)) {
        nextCluster(ctx, &it, nullptr, 0);
        ++n;
    }
    return n;
}

bool decomposeString(GyRuntimeContext* ctx, const GyByteBuffer* source,
                     const GyCharsetCodec* sourceCodec, uint32_t mask, GyByteBuffer* destination,
                     const GyCharsetCodec* destinationCodec) noexcept {
    return normalizeInto(ctx, source, sourceCodec, mask, destination, destinationCodec, false);
}

bool normalizeNfcInto(GyRuntimeContext* ctx, const GyByteBuffer* source,
                      const GyCharsetCodec* sourceCodec, uint32_t mask, GyByteBuffer* destination,
                      const GyCharsetCodec* destinationCodec) noexcept {
    return normalizeInto(ctx, source, sourceCodec, mask, destination, destinationCodec, true);
}

GyString* newNfdCopy(GyRuntimeContext* ctx, const GyString* string, uint32_t mask) noexcept {
    return normalizedCopy(ctx, string, mask, false);
}
GyString* newNfcCopy(GyRuntimeContext* ctx, const GyString* string, uint32_t mask) noexcept {
    return normalizedCopy(ctx, string, mask, true);
}

GyString* newUpperCaseCopy(GyRuntimeContext* ctx, const GyString* string) noexcept {
    return caseCopy(ctx, string, unicode::CaseMode::Upper, 0);
}
GyString* newLowerCaseCopy(GyRuntimeContext* ctx, const GyString* string) noexcept {
    return caseCopy(ctx, string, unicode::CaseMode::Lower, 0);
}
GyString* newTitleCaseCopy(GyRuntimeContext* ctx, const GyString* string) noexcept {
    return caseCopy(ctx, string, unicode::CaseMode::Title, 0);
}
GyString* newUpperCaseCopyForLanguage(GyRuntimeContext* ctx, const GyString* string,
                                      uint32_t language) noexcept {
    return caseCopy(ctx, string, unicode::CaseMode::Upper, language);
}
GyString* newLowerCaseCopyForLanguage(GyRuntimeContext* ctx, const GyString* string,
                                      uint32_t language) noexcept {
    return caseCopy(ctx, string, unicode::CaseMode::Lower, language);
}
GyString* newTitleCaseCopyForLanguage(GyRuntimeContext* ctx, const GyString* string,
                                      uint32_t language) noexcept {
    return caseCopy(ctx, string, unicode::CaseMode::Title, language);
}

} // namespace gy
