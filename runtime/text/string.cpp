/*
 * Implements String as a byte buffer paired with a codec, from creation and appending to
 * comparison, decoding and edit distance, and registers it as a type. Text in the String's own
 * codec is appended as raw bytes, while other text goes through transcodeAppend, which decodes
 * with one codec and writes with the other. Reading starts by calling the codec's init for a
 * cursor and then steps with next, skip or a batch decoder. Failures are reported by the return
 * value, with an error code set on the context in the checks made here. The tables at the end
 * connect these functions to the class-method slots and the object lifecycle.
 */
#include "runtime/text/string.h"

#include <cstring>

#include "runtime/charset/charset_registry.h"
#include "runtime/charset/codec.h"
#include "runtime/charset/transcoding.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

uint32_t unitOf(GyRuntimeContext* ctx, const GyCharsetCodec* codec) noexcept {
    return codec->unitSize(ctx);
}

void* unicodeRealloc(void* ctx, void* p, size_t count, size_t elemSize) noexcept {
    return contextRealloc(static_cast<GyRuntimeContext*>(ctx), p, count, elemSize);
}
void unicodeFree(void* ctx, void* p) noexcept {
    contextFree(static_cast<GyRuntimeContext*>(ctx), p);
}

// True when [data, data + length) overlaps the block of `buffer`.
bool overlaps(const GyByteBuffer* buffer, const uint8_t* data, uint32_t length) noexcept {
    // Empty or absent ranges overlap nothing, and leaving here keeps null out of the pointer
    // comparisons.
    if (!buffer->data || !data || !length) return false;
    const uint8_t* begin = buffer->data;
    // Capacity rather than length, because growth can move the whole block, unused tail included.
    const uint8_t* end = begin + buffer->capacity;
    return data < end && data + length > begin;
}

} // namespace

// The result carries ctx as its opaque first argument, so it must not be used after the context is
// gone.
unicode::Allocator unicodeAllocator(GyRuntimeContext* ctx) noexcept {
    return unicode::Allocator{ctx, unicodeRealloc, unicodeFree};
}

bool checkSourceBuffer(GyRuntimeContext* ctx, const GyByteBuffer* source) noexcept {
    // The null test comes first because the others read the record. Null data passes when the
    // length is 0.
    if (!source || source->length > source->capacity || (source->length && !source->data)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return true;
}

// ---- Lifecycle ----

namespace {

bool stringInit(GyRuntimeContext* ctx, void* object) noexcept {
    auto* s = static_cast<GyString*>(object);
    // No block is allocated until the first append, so an empty String has null data.
    s->bytes = GyByteBuffer{nullptr, 0, 0, 0};
    s->codec = codecById(ctx, GY_CODEC_Utf8);
    return true;
}

// Copies the bytes as they stand, without decoding. The String is first made a valid empty UTF-8
// one so the append has a proper buffer to grow, and the source's codec is adopted only after the
// bytes have arrived. The slack is the source codec's unit, leaving room for its terminator.
bool copyString(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    auto* s = static_cast<GyString*>(object);
    auto* from = static_cast<const GyString*>(source);
    s->bytes = GyByteBuffer{nullptr, 0, 0, 0};
    s->codec = codecById(ctx, GY_CODEC_Utf8);
    if (!appendBytesEx(ctx, unitOf(ctx, from->codec), &s->bytes, from->bytes.data,
                       from->bytes.length)) {
        freeByteBuffer(ctx, &s->bytes); // a failed initialiser leaves nothing behind
        return false;
    }
    s->codec = from->codec;
    return true;
}

bool initStringWithCodec(GyRuntimeContext* ctx, void* object, const void* args,
                         uint32_t size) noexcept {
    const auto* a = initArgs<GyStringCodecArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->codec) { // every later call would go through it
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    auto* s = static_cast<GyString*>(object);
    s->bytes = GyByteBuffer{nullptr, 0, 0, 0};
    // Only the pointer is kept, so the codec must outlive the String.
    s->codec = a->codec;
    return true;
}

void destroyString(GyRuntimeContext* ctx, void* object) noexcept {
    freeByteBuffer(ctx, &static_cast<GyString*>(object)->bytes);
}

intptr_t stringReserved(GyRuntimeContext*) noexcept { return 0; }

} // namespace

// A null codec is refused by initStringWithCodec, so it gives no String rather than one with a
// default codec.
GyString* newString(GyRuntimeContext* ctx, const GyCharsetCodec* codec) noexcept {
    GyStringCodecArgs args{codec};
    return static_cast<GyString*>(
        createObjectWithArgs(ctx, getType(ctx, GY_TYPE_String), &args, sizeof args));
}

void deleteString(GyRuntimeContext* ctx, GyString* string) noexcept {
    destroyObject(ctx, string);
}

// ---- Text ----

const void* stringCString(GyRuntimeContext* ctx, GyString* string) noexcept {
    return string->codec->terminate(ctx, &string->bytes);
}

// Keeps the block and the codec, so later appends can reuse the capacity.
void stringClear(GyRuntimeContext*, GyString* string) noexcept { string->bytes.length = 0; }

bool stringAppendBytes(GyRuntimeContext* ctx, GyString* string, const GyByteBuffer* source,
                       const GyCharsetCodec* codec) noexcept {
    if (!checkSourceBuffer(ctx, source)) return false;
    const GyCharsetCodec* own = string->codec;
    // Codecs are matched by pointer. On this path the bytes go in unchecked and undecoded,
    // including any leading mark; the transcoding path below starts after a mark that the source
    // codec recognises.
    if (!codec || codec == own)
        return appendBytesEx(ctx, unitOf(ctx, own), &string->bytes, source->data, source->length);

    // Growth may move the String's block: a source inside it is copied out first.
    GyByteBuffer from = byteBufferView(source->data, source->length);
    uint8_t* copy = nullptr;
    if (overlaps(&string->bytes, source->data, source->length)) {
        copy = allocArray<uint8_t>(ctx, source->length);
        if (!copy) return false;
        std::memcpy(copy, source->data, source->length);
        from.data = copy;
    }
    GyCodecCursor in, out;
    codec->init(ctx, &from, &in);
    // init prepares the cursor for this codec; transcodeAppend then moves it to the end of the
    // text, and puts the old length back if a batch fails.
    own->init(ctx, &string->bytes, &out);
    bool ok = transcodeAppend(ctx, codec, &from, &in, own, &string->bytes, &out);
    contextFree(ctx, copy);
    return ok;
}

bool stringAppendClientText(GyRuntimeContext* ctx, GyString* string, const GyClientText* text,
                            const GyCharsetCodec* codec) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // -1 is the one negative length with a meaning: the text ends at a zero unit.
    if (text->length < -1) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    // Null data is accepted only as an explicitly empty text. With length -1 it is refused, since
    // there is nothing to scan.
    if (!text->data) {
        if (text->length == 0) return true;
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    uint32_t length = uint32_t(text->length);
    if (text->length == -1) {
        // Up to the first zero unit, in whole units of the text's character set.
        const GyCharsetCodec* c = codec ? codec : string->codec;
        uint32_t unit = unitOf(ctx, c);
        const uint8_t* p = static_cast<const uint8_t*>(text->data);
        uint64_t n = 0;
        for (;; n += unit) {
            // Checked before the unit is read, so n never passes INT32_MAX and the narrowing to 32
            // bits below loses nothing.
            if (n + unit > INT32_MAX) {
                setError(ctx, GY_ERROR_InvalidArgument);
                return false;
            }
            bool zero = true;
            // A unit ends the text only when all its bytes are zero. With 2-byte units, 41 00 00
            // 00 gives length 2: the zero at offset 1 belongs to the first unit.
            for (uint32_t i = 0; i < unit; ++i) zero = zero && p[n + i] == 0;
            if (zero) break;
        }
        length = uint32_t(n);
    }
    GyByteBuffer view = byteBufferView(text->data, length);
    return stringAppendBytes(ctx, string, &view, codec);
}

// The cursor is initialised for the codec and then forced to the end of the bytes. Passing it as
// both start and end of the replaced range makes replace a pure insertion.
bool stringAppendCodePoint(GyRuntimeContext* ctx, GyString* string, int32_t codePoint) noexcept {
    GyCodecCursor cursor;
    string->codec->init(ctx, &string->bytes, &cursor);
    cursor.position = string->bytes.length;
    return string->codec->replace(ctx, &string->bytes, &cursor, &cursor, &codePoint, 1);
}

bool stringTranscode(GyRuntimeContext* ctx, const GyString* string, GyByteBuffer* destination,
                     const GyCharsetCodec* codec) noexcept {
    if (isReadOnlyView(destination)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    if (destination == &string->bytes) {
        setError(ctx, GY_ERROR_InvalidArgument); // a String cannot be its own destination
        return false;
    }
    // Emptied before the codec's init looks at it, so old contents cannot affect the output
    // cursor. This also makes 0 the length transcodeAppend restores on failure.
    destination->length = 0;
    GyCodecCursor in, out;
    string->codec->init(ctx, &string->bytes, &in);
    codec->init(ctx, destination, &out);
    return transcodeAppend(ctx, string->codec, &string->bytes, &in, codec, destination, &out);
}

bool stringEquals(GyRuntimeContext* ctx, const GyString* a, const GyString* b) noexcept {
    // Two Strings sharing a codec other than UTF-8 compare byte by byte. UTF-8 and mixed codecs go
    // through the decoding loop, which starts at init's cursor and so leaves out a recognised
    // mark. The zero-length test keeps null data away from memcmp.
    if (a->codec == b->codec && a->codec->id != GY_CODEC_Utf8) {
        return a->bytes.length == b->bytes.length &&
               (a->bytes.length == 0 ||
                std::memcmp(a->bytes.data, b->bytes.data, a->bytes.length) == 0);
    }
    GyCodecCursor ca, cb;
    a->codec->init(ctx, &a->bytes, &ca);
    b->codec->init(ctx, &b->bytes, &cb);
    while (ca.position < a->bytes.length && cb.position < b->bytes.length) {
        if (a->codec->next(ctx, &a->bytes, &ca) != b->codec->next(ctx, &b->bytes, &cb))
            return false;
    }
    // Both must be used up: "ab" against "abc" leaves the loop with no mismatch, but the second
    // still has a code point.
    return ca.position >= a->bytes.length && cb.position >= b->bytes.length;
}

// The iterator points at the String's own buffer record, so the String must outlive it.
GyCodePointIterator stringIterator(GyRuntimeContext* ctx, const GyString* string) noexcept {
    GyCodePointIterator it{&string->bytes, string->codec, {}};
    string->codec->init(ctx, &string->bytes, &it.cursor);
    return it;
}

GyCodePointIterator stringIteratorWithReplacement(GyRuntimeContext* ctx,
                                                  const GyString* string) noexcept {
    // Differs from stringIterator only in the cursor's third field, which is filled before init
    // runs.
    GyCodePointIterator it{&string->bytes, string->codec, {0, 0, GY_DEFAULT_REPLACEMENT}};
    string->codec->init(ctx, &string->bytes, &it.cursor);
    return it;
}

// Skips as far as the text goes and answers how many were passed. Nothing is cached, so each call
// walks the text again.
uint32_t stringCodePointCount(GyRuntimeContext* ctx, const GyString* string) noexcept {
    GyCodecCursor cursor;
    string->codec->init(ctx, &string->bytes, &cursor);
    return string->codec->skip(ctx, &string->bytes, &cursor, 0xFFFFFFFFu);
}

CodePointReader codePointReader(GyRuntimeContext* ctx, const GyByteBuffer* source,
                                const GyCharsetCodec* codec) noexcept {
    CodePointReader r{source, codec, {}, 0};
    codec->init(ctx, source, &r.cursor);
    if (r.cursor.position < source->length) {
        uint32_t unit = unitOf(ctx, codec);
        // Rounds up so a cut-off last unit still counts: 7 bytes in 2-byte units give (7 + 1) / 2
        // = 4. The budget stays 0 when nothing follows the mark.
        r.budget = (source->length - r.cursor.position + unit - 1) / unit;
    }
    return r;
}

size_t readCodePoints(GyRuntimeContext* ctx, CodePointReader& reader, uint32_t* out,
                      size_t count) noexcept {
    if (count > reader.budget) count = reader.budget;
    int32_t* dst = reinterpret_cast<int32_t*>(out);
    const GyByteBuffer* source = reader.source;
    GyCodecCursor& cursor = reader.cursor;
    BatchDecoder batch = batchDecoderOf(reader.codec);
    size_t n = 0;
    if (batch) {
        // The batch decoder takes a 32-bit count, so larger requests are split. It may also answer
        // fewer than asked, hence the loop.
        while (cursor.position < source->length && n < count)
            n += batch(source, &cursor, dst + n, uint32_t(count - n > 0x10000000 ? 0x10000000 : count - n));
    } else {
        while (cursor.position < source->length && n < count)
            dst[n++] = reader.codec->next(ctx, source, &cursor);
    }
    // The budget stays an upper bound, because each code point read used up at least one unit.
    reader.budget -= n;
    return n;
}

bool decodeToCodePoints(GyRuntimeContext* ctx, const GyByteBuffer* source,
                        const GyCharsetCodec* codec, unicode::CodePointBuffer& out) noexcept {
    CodePointReader reader = codePointReader(ctx, source, codec);
    if (readerAtEnd(reader)) return true;
    // Reserves for the worst case of one code point per unit, so the decode below needs no growth
    // check. Ten one-byte units reserve ten places even if they decode to four code points;
    // out.length rises only by the number decoded.
    if (!unicode::reserveCodePoints(out, out.length + reader.budget, unicodeAllocator(ctx))) {
        setError(ctx, GY_ERROR_OutOfMemory); // also when the count itself does not fit
        return false;
    }
    out.length += readCodePoints(ctx, reader, out.data + out.length, reader.budget);
    return true;
}

bool insertCodePointsAtStart(GyRuntimeContext* ctx, GyByteBuffer* dest,
                             const GyCharsetCodec* codec, const uint32_t* cps,
                             size_t n) noexcept {
    GyCodecCursor cursor;
    codec->init(ctx, dest, &cursor);
    if (n == 0) return true;
    // replace takes a 32-bit count, so a larger n must be refused before the cast would shorten
    // it.
    if (n > UINT32_MAX) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    // One call: the buffer grows once and is unchanged when it cannot.
    return codec->replace(ctx, dest, &cursor, &cursor, reinterpret_cast<const int32_t*>(cps),
                          uint32_t(n));
}

// Counts the fewest code-point insertions, deletions and substitutions that turn one text into the
// other; -1 means the work block could not be allocated. Only two rows of the table are kept,
// sized by the shorter text, so memory follows the shorter length and time the product of both.
// The codecs may differ, since decoded values are compared.
int32_t editDistance(GyRuntimeContext* ctx, const GyString* a, const GyString* b) noexcept {
    uint32_t ca = stringCodePointCount(ctx, a);
    uint32_t cb = stringCodePointCount(ctx, b);
    if (ca == 0) return int32_t(cb);
    if (cb == 0) return int32_t(ca);
    // Equal texts have equal counts, so the cheap test spares most pairs the full comparison.
    if (ca == cb && stringEquals(ctx, a, b)) return 0;
    const GyString* longer = a;
    const GyString* shorter = b;
    if (cb > ca) {
        longer = b;
        shorter = a;
    }
    size_t m = ca < cb ? ca : cb;
    // One block: two rows of m + 1 cells and the shorter text's code points.
    int32_t* block = allocArray<int32_t>(ctx, 3 * m + 2);
    if (!block) return -1;
    int32_t* previous = block;
    // For m = 3 the block has 11 cells: previous takes 0 to 3, current 4 to 7 and columns 8 to 10.
    int32_t* current = block + m + 1;
    int32_t* columns = block + 2 * m + 2;
    GyCodecCursor cursor;
    shorter->codec->init(ctx, &shorter->bytes, &cursor);
    // The shorter text is decoded once because every row reads it again; the longer one is decoded
    // as the rows advance.
    for (size_t j = 0; j < m; ++j) columns[j] = shorter->codec->next(ctx, &shorter->bytes, &cursor);
    // Row zero: reaching the first j code points from an empty text takes j insertions.
    for (size_t j = 0; j <= m; ++j) previous[j] = int32_t(j);
    longer->codec->init(ctx, &longer->bytes, &cursor);
    int32_t row = 0;
    while (cursor.position < longer->bytes.length) {
        int32_t x = longer->codec->next(ctx, &longer->bytes, &cursor);
        current[0] = ++row;
        for (size_t j = 1; j <= m; ++j) {
            // Takes the cheapest of the cell above plus 1, the cell to the left plus 1, and the
            // diagonal plus 1 unless the code points match. For "cat" against "at" the rows go 0 1
            // 2, then 1 1 2, 2 1 2 and 3 2 1, so the answer is 1.
            int32_t best = previous[j] + 1;
            if (current[j - 1] + 1 < best) best = current[j - 1] + 1;
            int32_t diagonal = previous[j - 1] + (x != columns[j - 1] ? 1 : 0);
            if (diagonal < best) best = diagonal;
            current[j] = best;
        }
        // The finished row becomes previous, and the older one is overwritten next. After the last
        // swap the result is therefore in previous, while block still holds the address to free.
        int32_t* t = previous;
        previous = current;
        current = t;
    }
    int32_t answer = previous[m];
    contextFree(ctx, block);
    return answer;
}

// ---- Type ----

namespace {

const GyObjectVtable kStringVtable{.destroy = destroyString, .getType = typeOf<GY_TYPE_String>};
// The three ways a String starts: empty UTF-8, a copy of another String, or empty in a given
// codec.
const GyClassLifecycle kStringLifecycle{
    .init = stringInit, .copyInit = copyString, .initWithArgs = initStringWithCodec};
const GyClassInfo kStringInfo{
    .instanceSize = instanceSize<GyString>,
    .vtable = &kStringVtable,
    .lifecycle = &kStringLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// Callers reach these by slot, so the order must follow GyStringMethods. clusterIteratorState
// fills two slots.
const GyStringMethods kStringMethods{
    .stringCString = stringCString,
    .stringClear = stringClear,
    .stringAppendBytes = stringAppendBytes,
    .stringAppendCodePoint = stringAppendCodePoint,
    .stringTranscode = stringTranscode,
    .stringEquals = stringEquals,
    .stringIterator = stringIterator,
    .stringIteratorWithReplacement = stringIteratorWithReplacement,
    .stringCodePointCount = stringCodePointCount,
    .clusterIteratorState = clusterIteratorState,
    .clusterIteratorStateAgain = clusterIteratorState,
    .clusterCount = clusterCount,
    .decomposeString = decomposeString,
    .normalizeNfcInto = normalizeNfcInto,
    .newNfdCopy = newNfdCopy,
    .newNfcCopy = newNfcCopy,
    .newUpperCaseCopy = newUpperCaseCopy,
    .newLowerCaseCopy = newLowerCaseCopy,
    .newTitleCaseCopy = newTitleCaseCopy,
    .reserved = stringReserved,
    .newUpperCaseCopyForLanguage = newUpperCaseCopyForLanguage,
    .newLowerCaseCopyForLanguage = newLowerCaseCopyForLanguage,
    .newTitleCaseCopyForLanguage = newTitleCaseCopyForLanguage,
    .editDistance = editDistance,
};

static_assert(sizeof(GyStringMethods) == 24 * sizeof(void*), "String has 24 class-method slots");
// LP64 sizes of the records other subsystems share (docs/abi.md lists them).
static_assert(sizeof(void*) != 8 || sizeof(GyString) == 40);
// The size checks bind only where pointers are 8 bytes; elsewhere the first operand makes them
// pass.
static_assert(sizeof(void*) != 8 || sizeof(GyStringCodecArgs) == 8);
static_assert(sizeof(void*) != 8 || sizeof(GyCodePointIterator) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GyClusterIterator) == 64);
static_assert(sizeof(void*) != 8 || sizeof(GyClientText) == 16);

// Joins the type id, its Object base, the instance info and the method table into the record that
// describes String.
const GyTypeDescriptorLong kStringDescriptor = concreteClass(
    {.id = GY_TYPE_String, .base = GY_TYPE_Object, .version = GY_VERSION(1, 1, 0),
     .info = &kStringInfo, .methods = &kStringMethods});

} // namespace gy
