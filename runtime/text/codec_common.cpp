#include <cstring>

#include "runtime/context.h"
#include "runtime/text/codec.h"

namespace gy {

namespace {
// Shared terminator of every empty text (the largest unit is four bytes).
const uint8_t kZeroUnit[4] = {0, 0, 0, 0};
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
    constexpr uint32_t kBatch = 512;
    int32_t batch[kBatch];
    const uint32_t oldLength = dest->length;
    destCursor->position = dest->length;
    auto next = from->next;
    while (sourceCursor->position < source->length) {
        uint32_t n = 0;
        while (n < kBatch && sourceCursor->position < source->length)
            batch[n++] = next(ctx, source, sourceCursor);
        if (!to->replace(ctx, dest, destCursor, destCursor, batch, n)) {
            dest->length = oldLength;
            destCursor->position = oldLength;
            return false;
        }
    }
    return true;
}

} // namespace gy
