// The String methods built on the Unicode algorithms: clusters, normalisation, case mapping.
// Each decodes its text to code points once, runs the algorithm on them and encodes the result
// in one write, so a failure leaves the destination as it was.
#include "runtime/context.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/cluster_iterator.h"
#include "runtime/text/string.h"
#include "runtime/unicode/case_mapping.h"
#include "runtime/unicode/normalization.h"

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

bool normalizeInto(GyRuntimeContext* ctx, const GyByteBuffer* source,
                   const GyCharsetCodec* sourceCodec, uint32_t mask, GyByteBuffer* destination,
                   const GyCharsetCodec* destinationCodec, bool compose) noexcept {
    if (!checkSourceBuffer(ctx, source)) return false;
    if (isReadOnlyView(destination)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    Scratch s(ctx);
    if (!decodeToCodePoints(ctx, source, sourceCodec, s.text)) return false;
    unicode::Status status =
        compose ? unicode::normalizeNfcCodePoints(s.text.data, s.text.length, mask, s.result, s.alloc)
                : unicode::decomposeCodePoints(s.text.data, s.text.length, mask, s.result, s.alloc);
    if (!recordStatus(ctx, status)) return false;
    return insertCodePointsAtStart(ctx, destination, destinationCodec, s.result.data,
                                   s.result.length);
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
