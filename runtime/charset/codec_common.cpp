/*
 * Gives the codecs a shortcut to bulk decoding and two ways to grow a buffer. The decoder is
 * chosen by codec id, with null for codecs that have none. Termination and gap opening both
 * reserve capacity first and return null before writing a byte when that fails.
 */
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/charset/codec.h"

namespace gy {

namespace {
// Shared terminator of every empty text (the largest unit is four bytes).
const uint8_t kZeroUnit[4] = {0, 0, 0, 0};
const GyCharsetCodec* codecFor(uint32_t id) noexcept { return codecById(nullptr, id); }

} // namespace

BatchDecoder batchDecoderOf(const GyCharsetCodec* codec) noexcept {
    // Compares addresses, so another record that reuses a built-in id gets no batch decoder.
    if (!codec || codec != codecFor(codec->id)) return nullptr; // not a built-in record
    switch (codec->id) {
    case GY_CODEC_Utf8:
    case GY_CODEC_Utf8Y: return utf8DecodeBatch;
    case GY_CODEC_Utf16:
    case GY_CODEC_Utf16BE:
    case GY_CODEC_Utf16LE: return utf16DecodeBatch;
    case GY_CODEC_Iso8859_1: return latin1DecodeBatch;
    default: return nullptr;
    }
}

const void* terminateBuffer(GyRuntimeContext* ctx, GyByteBuffer* buffer, uint32_t unitSize) noexcept {
    if (isReadOnlyView(buffer)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return nullptr;
    }
    if (buffer->length == 0) return kZeroUnit;
    if (!reserveBytes(ctx, unitSize, buffer, buffer->length)) return nullptr;
    // The zero unit lies past length, which stays unchanged.
    std::memset(buffer->data + buffer->length, 0, unitSize);
    return buffer->data;
}

uint8_t* openGap(GyRuntimeContext* ctx, GyByteBuffer* buffer, ReplaceRange range, uint64_t size,
                 uint32_t unitSize) noexcept {
    // Summed in 64 bits: replacing bytes 2 to 5 of 10 with 7 gives 14.
    uint64_t newLength = uint64_t(buffer->length) - (range.end - range.start) + size;
    if (!reserveBytes(ctx, unitSize, buffer, newLength)) return nullptr;
    moveTail(buffer, range.end, uint32_t(range.start + size));
    return buffer->data + range.start;
}

} // namespace gy
