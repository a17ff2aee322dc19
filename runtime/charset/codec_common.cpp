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

const void* terminateBuffer(GyRuntimeContext* ctx, GyByteBuffer* buffer, uint32_t unitSize) noexcept {
    if (isReadOnlyView(buffer)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return nullptr;
    }
    if (buffer->length == 0) return kZeroUnit;
    if (!reserveBytes(ctx, unitSize, buffer, buffer->length)) return nullptr;
    std::memset(buffer->data + buffer->length, 0, unitSize);
    return buffer->data;
}

uint8_t* openGap(GyRuntimeContext* ctx, GyByteBuffer* buffer, ReplaceRange range, uint64_t size,
                 uint32_t unitSize) noexcept {
    uint64_t newLength = uint64_t(buffer->length) - (range.end - range.start) + size;
    if (!reserveBytes(ctx, unitSize, buffer, newLength)) return nullptr;
    moveTail(buffer, range.end, uint32_t(range.start + size));
    return buffer->data + range.start;
}

bool transcodeAppend(GyRuntimeContext* ctx, const GyCharsetCodec* from, const GyByteBuffer* source,
                     GyCodecCursor* sourceCursor, const GyCharsetCodec* to, GyByteBuffer* dest,
                     GyCodecCursor* destCursor) noexcept {
    // Code points go across in batches, so the destination grows and moves its tail once per
    // batch rather than once per character.
    constexpr uint32_t kBatch = 1024;
    int32_t batch[kBatch];
    const uint32_t oldLength = dest->length;
    destCursor->position = dest->length;
    auto next = from->next;
    uint32_t (*decodeBatch)(const GyByteBuffer*, GyCodecCursor*, int32_t*, uint32_t) = nullptr;
    switch (from->id) {
    case GY_CODEC_Utf8:
    case GY_CODEC_Utf8Y: decodeBatch = utf8DecodeBatch; break;
    case GY_CODEC_Utf16:
    case GY_CODEC_Utf16BE:
    case GY_CODEC_Utf16LE: decodeBatch = utf16DecodeBatch; break;
    case GY_CODEC_Iso8859_1: decodeBatch = latin1DecodeBatch; break;
    default: break;
    }
    if (decodeBatch && from != codecFor(from->id)) decodeBatch = nullptr; // not a built-in
    // Direct paths for the commonest pairs.
    bool (*direct)(GyRuntimeContext*, const GyByteBuffer*, GyCodecCursor*, GyByteBuffer*,
                   GyCodecCursor*) = nullptr;
    bool toUtf8 = to->id == GY_CODEC_Utf8 || to->id == GY_CODEC_Utf8Y;
    bool toUtf16 = to->id >= GY_CODEC_Utf16 && to->id <= GY_CODEC_Utf16LE;
    if (to == codecFor(to->id) && decodeBatch) {
        if (decodeBatch == utf8DecodeBatch && toUtf16) direct = utf8ToUtf16Append;
        if (decodeBatch == utf16DecodeBatch && toUtf8) direct = utf16ToUtf8Append;
        if (decodeBatch == latin1DecodeBatch && toUtf8) direct = latin1ToUtf8Append;
    }
    if (direct) {
        // The first character goes through the codec, which writes any byte-order mark.
        if (dest->length == 0 && sourceCursor->position < source->length) {
            int32_t first = next(ctx, source, sourceCursor);
            if (!to->replace(ctx, dest, destCursor, destCursor, &first, 1)) {
                dest->length = oldLength;
                destCursor->position = oldLength;
                return false;
            }
        }
        if (dest->length > 0) {
            if (!direct(ctx, source, sourceCursor, dest, destCursor)) {
                dest->length = oldLength;
                destCursor->position = oldLength;
                return false;
            }
            return true;
        }
    }
    while (sourceCursor->position < source->length) {
        uint32_t n = 0;
        if (decodeBatch) {
            n = decodeBatch(source, sourceCursor, batch, kBatch);
        } else {
            while (n < kBatch && sourceCursor->position < source->length)
                batch[n++] = next(ctx, source, sourceCursor);
        }
        if (!to->replace(ctx, dest, destCursor, destCursor, batch, n)) {
            dest->length = oldLength;
            destCursor->position = oldLength;
            return false;
        }
    }
    return true;
}

} // namespace gy
