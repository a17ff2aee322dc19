// String (type 34): text as bytes in a character-set codec. The class methods live in
// kStringMethods (slot order in gy_string.h); this header gives the runtime direct access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_string.h"
#include "runtime/unicode/unicode_alloc.h"

namespace gy {

// ---- Core methods (string.cpp) ----
const void* stringCString(GyRuntimeContext* ctx, GyString* string) noexcept;
void stringClear(GyRuntimeContext* ctx, GyString* string) noexcept;
// False with the String unchanged: InvalidArgument for a source whose length exceeds its
// capacity (or has no data), OutOfMemory when the bytes cannot grow.
bool stringAppendBytes(GyRuntimeContext* ctx, GyString* string, const GyByteBuffer* source,
                       const GyCharsetCodec* codec) noexcept;
bool stringAppendCodePoint(GyRuntimeContext* ctx, GyString* string, int32_t codePoint) noexcept;
// On failure the destination is left empty.
bool stringTranscode(GyRuntimeContext* ctx, const GyString* string, GyByteBuffer* destination,
                     const GyCharsetCodec* codec) noexcept;
bool stringEquals(GyRuntimeContext* ctx, const GyString* a, const GyString* b) noexcept;
GyCodePointIterator stringIterator(GyRuntimeContext* ctx, const GyString* string) noexcept;
GyCodePointIterator stringIteratorWithReplacement(GyRuntimeContext* ctx,
                                                  const GyString* string) noexcept;
uint32_t stringCodePointCount(GyRuntimeContext* ctx, const GyString* string) noexcept;
int32_t editDistance(GyRuntimeContext* ctx, const GyString* a, const GyString* b) noexcept;

// Appends a client's text in `codec` (null: the String's own). False with the String unchanged:
// InvalidPointer for a null record, or null data with a length other than 0; InvalidArgument for
// a length below -1. Length -1 reads up to the first zero unit of the codec's unit size.
bool stringAppendClientText(GyRuntimeContext* ctx, GyString* string, const GyClientText* text,
                            const GyCharsetCodec* codec) noexcept;

// A new empty String in `codec` through the registry, or null with the code recorded.
GyString* newString(GyRuntimeContext* ctx, const GyCharsetCodec* codec) noexcept;
void deleteString(GyRuntimeContext* ctx, GyString* string) noexcept;

// Whether a caller's source buffer can be read: data present when it holds bytes, and a length
// within its capacity (a view's capacity is its sentinel). InvalidArgument when not.
bool checkSourceBuffer(GyRuntimeContext* ctx, const GyByteBuffer* source) noexcept;

// The context's allocator in the form the Unicode algorithms take.
unicode::Allocator unicodeAllocator(GyRuntimeContext* ctx) noexcept;

// Reads the text of a source (after any mark its codec recognises) as code points, a piece at a
// time. The source must not change while it is read.
struct CodePointReader {
    const GyByteBuffer* source;
    const GyCharsetCodec* codec;
    GyCodecCursor cursor;
    size_t budget; // code points left at most: every code point takes at least one unit
};
CodePointReader codePointReader(GyRuntimeContext* ctx, const GyByteBuffer* source,
                                const GyCharsetCodec* codec) noexcept;
// Decodes up to `count` code points into out; answers how many (fewer only at the end).
size_t readCodePoints(GyRuntimeContext* ctx, CodePointReader& reader, uint32_t* out,
                      size_t count) noexcept;
inline bool readerAtEnd(const CodePointReader& reader) noexcept {
    return reader.budget == 0 || reader.cursor.position >= reader.source->length;
}

// Decodes the text of `source` (after any mark its codec recognises) into `out`, appending.
// False with out unchanged (OutOfMemory recorded by the allocator).
bool decodeToCodePoints(GyRuntimeContext* ctx, const GyByteBuffer* source,
                        const GyCharsetCodec* codec, unicode::CodePointBuffer& out) noexcept;
// Inserts cps[0..n) into dest at the position its codec's init gives (its start, after a mark).
// False with dest unchanged.
bool insertCodePointsAtStart(GyRuntimeContext* ctx, GyByteBuffer* dest,
                             const GyCharsetCodec* codec, const uint32_t* cps, size_t n) noexcept;

// ---- Unicode methods (string_unicode.cpp) ----
// Code points the normalisation methods decode and normalise at a time (more only where a run
// of combining marks is longer).
constexpr size_t kNormalizationPiece = 4096;
GyClusterIterator clusterIteratorState(GyRuntimeContext* ctx, const GyString* string) noexcept;
uint32_t clusterCount(GyRuntimeContext* ctx, const GyString* string) noexcept;
// Slots 12 and 13. False with the destination unchanged: InvalidArgument for a bad source,
// ObjectReadOnly for a read-only destination, OutOfMemory.
bool decomposeString(GyRuntimeContext* ctx, const GyByteBuffer* source,
                     const GyCharsetCodec* sourceCodec, uint32_t mask, GyByteBuffer* destination,
                     const GyCharsetCodec* destinationCodec) noexcept;
bool normalizeNfcInto(GyRuntimeContext* ctx, const GyByteBuffer* source,
                      const GyCharsetCodec* sourceCodec, uint32_t mask, GyByteBuffer* destination,
                      const GyCharsetCodec* destinationCodec) noexcept;
GyString* newNfdCopy(GyRuntimeContext* ctx, const GyString* string, uint32_t mask) noexcept;
GyString* newNfcCopy(GyRuntimeContext* ctx, const GyString* string, uint32_t mask) noexcept;
// Case-mapped copies; null with Unsupported for a cluster of more than 40 code points.
GyString* newUpperCaseCopy(GyRuntimeContext* ctx, const GyString* string) noexcept;
GyString* newLowerCaseCopy(GyRuntimeContext* ctx, const GyString* string) noexcept;
GyString* newTitleCaseCopy(GyRuntimeContext* ctx, const GyString* string) noexcept;
GyString* newUpperCaseCopyForLanguage(GyRuntimeContext* ctx, const GyString* string,
                                      uint32_t language) noexcept;
GyString* newLowerCaseCopyForLanguage(GyRuntimeContext* ctx, const GyString* string,
                                      uint32_t language) noexcept;
GyString* newTitleCaseCopyForLanguage(GyRuntimeContext* ctx, const GyString* string,
                                      uint32_t language) noexcept;

// Whether cp is the second code point of a primary composite (Hangul jamo V and T included).
// No second lies above kLastCompositionSecond outside the jamo (the String tests check this
// against the composition table).
constexpr uint32_t kLastCompositionSecond = 0x309A;
bool isCompositionSecond(uint32_t cp) noexcept;

extern const GyStringMethods kStringMethods;
extern const GyTypeDescriptorLong kStringDescriptor;

// The class-method table of a context's String type.
inline const GyStringMethods* stringMethods() noexcept { return &kStringMethods; }

} // namespace gy
