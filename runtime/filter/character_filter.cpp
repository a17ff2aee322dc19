/*
 * Implements the abstract character filter class and the operations that apply a filter to a whole
 * alphabet. Those operations take the text of a symbol, wrap it in a temporary UTF-8 cluster
 * iterator and pass it to the filter's own vtable, so a derived filter only has to judge clusters.
 * One byte buffer serves every symbol of a call and is freed before the call returns. A separate
 * helper gives filters the UTF-8 bytes of a cluster whatever codec its source uses.
 */
#include "runtime/text/cluster_iterator.h"
#include "runtime/filter/character_filter.h"

#include "runtime/alphabet/alphabet.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"

namespace gy {

// For UTF-8 input the answer points straight into the iterator's bytes and scratch stays
// untouched; otherwise it points into scratch, so it holds only while that buffer is neither
// changed nor freed. Scratch must arrive empty, since the answer starts at its first byte.
bool filterClusterBytes(GyRuntimeContext* ctx, const GyClusterIterator* it, GyByteBuffer* scratch,
                        const uint8_t** bytes, uint32_t* length) noexcept {
    // The position checks keep the length subtraction below from wrapping and the range inside the
    // buffer. An empty buffer may have null data.
    if (!it || !it->bytes || !it->codec || it->clusterStart.position > it->clusterEnd.position ||
        it->clusterEnd.position > it->bytes->length || (it->bytes->length && !it->bytes->data)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (it->codec->id == GY_CODEC_Utf8) {
        *bytes = it->bytes->data + it->clusterStart.position;
        *length = it->clusterEnd.position - it->clusterStart.position;
        return true;
    }
    // Decoding moves a copy, so the caller's iterator keeps its place.
    GyCodecCursor cursor = it->clusterStart;
    while (cursor.position < it->clusterEnd.position) {
        uint32_t before = cursor.position;
        int32_t decoded = it->codec->next(ctx, it->bytes, &cursor);
        if (cursor.position <= before) break; // a codec that cannot move: stop, not spin
        // A failed decode or a value beyond Unicode becomes U+FFFD, so the filter still sees a
        // character there.
        uint32_t cp = decoded < 0 || decoded > 0x10FFFF ? 0xFFFD : uint32_t(decoded);
        if (!encodeUtf8(ctx, &cp, 1, scratch)) return false;
    }
    *bytes = scratch->data;
    *length = scratch->length;
    return true;
}

namespace {

GyType* filterGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_CharacterFilter); }

bool filterInit(GyRuntimeContext* ctx, void* object) noexcept { return objectInit(ctx, object); }

// The filter entries are null here, and the code below calls filterAcceptsAny and filterAccepts
// unchecked, so a derived class must supply both.
const GyCharacterFilterVtable kFilterVtable{
    .destroy = objectDestroy,
    .getType = filterGetType,
    .filterAcceptsAny = nullptr,
    .filterAccepts = nullptr,
    .filterAcceptAll = nullptr,
    .filterAccept = nullptr,
    .filterRejectAll = nullptr,
    .filterReject = nullptr,
};

// The symbols every filter lets through: they carry no text a filter could judge.
bool skippedSymbol(GyRuntimeContext* ctx, GyAlphabet* a, uint16_t id) noexcept {
    return a->vtable->isEmptySymbol(ctx, a, id) || id == a->lineFeedSymbol || id == a->spaceSymbol ||
           id == a->noBreakSpaceSymbol;
}

// Whether the symbol's text, offered as one cluster, is accepted: 1, 0, or -1 when the text
// cannot be read.
int32_t symbolAccepted(GyRuntimeContext* ctx, GyCharacterFilter* f, GyAlphabet* a, uint16_t id,
                       GyByteBuffer* text) noexcept {
    // Resetting the length drops the previous symbol's text but keeps the storage for reuse.
    text->length = 0;
    if (!a->vtable->appendSymbolText(ctx, a, id, text)) return -1;
    GyClusterIterator it{};
    it.bytes = text;
    it.codec = codecById(ctx, GY_CODEC_Utf8);
    // The start stays at zero, so all the text forms one cluster, even when it holds several
    // characters.
    it.clusterEnd.position = text->length;
    gy::lookAheadClass(&it) = -1;
    return f->vtable->filterAccepts(ctx, f, &it) ? 1 : 0;
}

bool validAlphabet(GyRuntimeContext* ctx, GyAlphabet* a) noexcept {
    GyType* type = getType(ctx, GY_TYPE_Alphabet);
    if (!a || !type || !isInstance(ctx, a, type)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return true;
}

// Without an alphabet the filter answers for itself. Skipped symbols don't count as accepted, so
// an alphabet made only of them gives 0.
int32_t filterAcceptsAnySymbol(GyRuntimeContext* ctx, GyCharacterFilter* f, GyAlphabet* a) noexcept {
    if (!f) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return -1;
    }
    if (!a) return f->vtable->filterAcceptsAny(ctx, f) ? 1 : 0;
    if (!validAlphabet(ctx, a)) return -1;
    uint32_t n = a->vtable->symbolCount(ctx, a);
    GyByteBuffer text{};
    int32_t answer = 0;
    // Any nonzero answer ends the loop, so a read failure (-1) is returned as well as a match.
    for (uint32_t id = 0; id < n && answer == 0; ++id) {
        if (skippedSymbol(ctx, a, uint16_t(id))) continue;
        answer = symbolAccepted(ctx, f, a, uint16_t(id), &text);
    }
    freeByteBuffer(ctx, &text);
    return answer;
}

// With b = 0xCC and m = 0xAA: Or gives 0xEE, And 0x88, Xor 0x66, NotOr 0x11, NotAnd 0x77. An
// unknown operation keeps b.
uint8_t combine(uint32_t operation, uint8_t b, uint8_t m) noexcept {
    switch (operation) {
    case GY_MASK_Or: return uint8_t(b | m);
    case GY_MASK_And: return uint8_t(b & m);
    case GY_MASK_Xor: return uint8_t(b ^ m);
    case GY_MASK_NotOr: return uint8_t(~(b | m));
    case GY_MASK_NotAnd: return uint8_t(~(b & m));
    default: return b;
    }
}

// Symbol id maps to bit id % 8 of byte id / 8, so symbol 10 is bit 2 of byte 1. The mask needs one
// byte per started group of eight symbols. On a read failure, bytes already combined keep their
// new values.
bool filterSymbolMask(GyRuntimeContext* ctx, GyCharacterFilter* f, GyAlphabet* a, uint32_t operation,
                      uint8_t* mask) noexcept {
    if (!f || !mask || !validAlphabet(ctx, a)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    uint32_t n = a->vtable->symbolCount(ctx, a);
    GyByteBuffer text{};
    bool ok = true;
    for (uint32_t group = 0; ok && group * 8 < n; ++group) {
        uint8_t m = 0;
        for (uint32_t bit = 0; bit < 8 && group * 8 + bit < n; ++bit) {
            uint16_t id = uint16_t(group * 8 + bit);
            int32_t accepted = skippedSymbol(ctx, a, id) ? 1 : symbolAccepted(ctx, f, a, id, &text);
            if (accepted < 0) {
                ok = false;
                break;
            }
            if (accepted) m = uint8_t(m | (1u << bit));
        }
        // The whole byte is combined, including bits past the last symbol, where m is 0: with 10
        // symbols, And clears bits 2 to 7 of byte 1.
        if (ok) mask[group] = combine(operation, mask[group], m);
    }
    freeByteBuffer(ctx, &text);
    return ok;
}

const GyClassLifecycle kFilterLifecycle{.init = filterInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kFilterInfo{
    .instanceSize = instanceSize<GyCharacterFilter>,
    .vtable = &kFilterVtable,
    .lifecycle = &kFilterLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyCharacterFilterMethods kCharacterFilterMethods{
    .filterAcceptsAnySymbol = filterAcceptsAnySymbol,
    .filterSymbolMask = filterSymbolMask,
};

const GyTypeDescriptorLong kCharacterFilterDescriptor = abstractClass(
    {.id = GY_TYPE_CharacterFilter, .base = GY_TYPE_Object, .version = GY_VERSION(1, 0, 0),
     .info = &kFilterInfo, .methods = &kCharacterFilterMethods});

} // namespace gy
