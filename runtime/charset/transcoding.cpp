// Transcoding between codecs: decoding one buffer and appending its text to another, with
// direct paths for the commonest pairs that give exactly the bytes the codecs would.
#include "runtime/charset/transcoding.h"

#include <cstring>

#include "runtime/charset/charset_registry.h"
#include "runtime/charset/codec_utf8.h"
#include "runtime/charset/codec_wide.h"
#include "runtime/charset/surrogates.h"
#include "runtime/core/context.h"
#include "runtime/util/byte_order.h"

namespace gy {

using namespace utf8;

namespace {

// Source bytes converted per reservation: bounds what a reservation asks beyond the need.
constexpr uint32_t kChunk = 1u << 16;

// The mask tests the top bit of all eight bytes at once, so byte order does not matter. memcpy
// allows an unaligned p, but eight bytes must be readable there.
inline bool isAsciiWord(const uint8_t* p) noexcept {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ull) == 0;
}

// Converts from the source cursor to the end in chunks, the byte order being fixed at compile
// time. Each finished chunk is committed to dest->length and the source cursor, so after a failed
// reservation both still describe the same text.
template <uint32_t Order>
bool utf8ToUtf16In(GyRuntimeContext* ctx, const GyByteBuffer* source, GyCodecCursor* sourceCursor,
                   GyByteBuffer* dest) noexcept {
    const uint8_t* d = source->data;
    const uint32_t length = source->length;
    uint32_t p = sourceCursor->position;
    while (p < length) {
        // Comparing length - p rather than p + kChunk with length keeps the 32-bit sum from
        // wrapping. With length 100000 and p at 0, the first chunk ends at 65536 and the second at
        // 100000.
        uint32_t end = length - p > kChunk ? p + kChunk : length;
        // At most two output bytes per input byte; a sequence may run 5 bytes past the chunk.
        if (!reserveBytes(ctx, 2, dest, uint64_t(dest->length) + 2 * uint64_t(end - p + 8)))
            return false;
        // Taken only after the reservation, which may have moved dest's block.
        uint8_t* out = dest->data + dest->length;
        while (p < end) {
            // p is never above end here, so the unsigned difference cannot wrap. A single byte
            // from 0x80 up in the next eight sends the loop to the one-at-a-time path below.
            while (end - p >= 8 && isAsciiWord(d + p)) {
                for (int i = 0; i < 8; ++i) wide::storeUnit<2>(out + 2 * i, d[p + i], Order);
                out += 16;
                p += 8;
            }
            // The word loop may have used up the chunk exactly; without this test d[p] would be
            // read beyond it.
            if (p >= end) break;
            uint8_t b = d[p];
            if (b < 0x80) {
                wide::storeUnit<2>(out, b, Order);
                out += 2;
                ++p;
            } else {
                // The decoder gets the full length, not end, so a sequence that straddles the
                // chunk border is decoded whole. It moves p itself, possibly past end, and the
                // next chunk starts from there.
                out = wide::encode<2>(out, decodeSlow(d, length, p, &p), Order);
            }
        }
        dest->length = uint32_t(out - dest->data);
        sourceCursor->position = p;
    }
    return true;
}

// Whether the four UTF-16 units at p are all below 0x80.
inline bool isAsciiUnits(const uint8_t* p, uint32_t order) noexcept {
    // loadLE64 puts the first byte in the lowest bits, so the mask covers each unit's high byte
    // with FF and its low byte with 80. In little-endian order 41 00 gives 0x0041 & 0xFF80 = 0,
    // while E9 00 leaves 0x80 and is refused.
    uint64_t high = order == GY_ORDER_BigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    return (loadLE64(p) & high) == 0;
}

// The mirror of utf8ToUtf16In, with the same chunks and commits. `replacement` is used only for
// the units U+FFFE and U+FFFF; broken halves and a trailing byte give U+FFFD whatever its value.
template <uint32_t Order>
bool utf16ToUtf8In(GyRuntimeContext* ctx, const GyByteBuffer* source, GyCodecCursor* sourceCursor,
                   GyByteBuffer* dest, int32_t replacement) noexcept {
    const uint8_t* d = source->data;
    const uint32_t length = source->length;
    uint32_t p = sourceCursor->position;
    while (p < length) {
        uint32_t end = length - p > kChunk ? p + kChunk : length;
        // At most three output bytes per unit (a pair gives four for two units).
        if (!reserveBytes(ctx, 1, dest, uint64_t(dest->length) + 3 * uint64_t((end - p) / 2 + 4)))
            return false;
        uint8_t* out = dest->data + dest->length;
        while (p < end) {
            while (end - p >= 8 && isAsciiUnits(d + p, Order)) {
                // Takes the low byte of each unit: the second one in big-endian order, the first
                // one otherwise.
                for (int i = 0; i < 4; ++i) out[i] = d[p + 2 * i + (Order == GY_ORDER_BigEndian)];
                out += 4;
                p += 8;
            }
            if (p >= end) break;
            // Happens only when an odd number of bytes was left. Setting p to length ends the
            // outer loop too, after the commit below.
            if (length - p < 2) { // a trailing byte that is not a whole unit
                out = encode(GY_REPLACEMENT_CHARACTER, out);
                p = length;
                break;
            }
            uint32_t u = wide::loadUnit<2>(d + p, Order);
            p += 2;
            if (u < 0x80) {
                *out++ = uint8_t(u);
                continue;
            }
            uint32_t cp = u;
            // The units D83D DE00 pair to ((0x3D << 10) | 0x200) + 0x10000 = U+1F600.
            if (isSurrogate(u)) {
                bool paired;
                cp = uint32_t(pairForward(
                    u,
                    [&](uint32_t* low) noexcept {
                        // Checked against length, not end, so a pair split by the chunk border is
                        // still joined. p already stands after the first half.
                        if (length - p < 2) return false;
                        *low = wide::loadUnit<2>(d + p, Order);
                        return true;
                    },
                    &paired));
                // Unpaired, the second unit is left unread and handled by itself: D83D 0041 gives
                // U+FFFD and then A.
                if (paired) p += 2;
            } else if (u >= 0xFFFE) {
                cp = uint32_t(utf8Mapped(int32_t(u), replacement));
            }
            out = encode(cp, out);
        }
        dest->length = uint32_t(out - dest->data);
        sourceCursor->position = p;
    }
    return true;
}

} // namespace

// Any order other than big-endian runs the little-endian version. The destination cursor is moved
// to dest's end even on failure, when that end follows the chunks already written.
bool utf8ToUtf16Append(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       GyCodecCursor* sourceCursor, GyByteBuffer* dest,
                       GyCodecCursor* destCursor) noexcept {
    bool ok = destCursor->order == GY_ORDER_BigEndian
                  ? utf8ToUtf16In<GY_ORDER_BigEndian>(ctx, source, sourceCursor, dest)
                  : utf8ToUtf16In<GY_ORDER_LittleEndian>(ctx, source, sourceCursor, dest);
    destCursor->position = dest->length;
    return ok;
}

bool utf16ToUtf8Append(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       GyCodecCursor* sourceCursor, GyByteBuffer* dest,
                       GyCodecCursor* destCursor) noexcept {
    // The byte order comes from the source cursor, but the replacement comes from the destination
    // cursor.
    bool ok = sourceCursor->order == GY_ORDER_BigEndian
                  ? utf16ToUtf8In<GY_ORDER_BigEndian>(ctx, source, sourceCursor, dest,
                                                      destCursor->replacement)
                  : utf16ToUtf8In<GY_ORDER_LittleEndian>(ctx, source, sourceCursor, dest,
                                                         destCursor->replacement);
    destCursor->position = dest->length;
    return ok;
}

// Each ISO-8859-1 byte is its own code point, so none can be malformed and no sequence crosses a
// chunk border. That is why the reservation needs no spare bytes beyond two per input byte.
bool latin1ToUtf8Append(GyRuntimeContext* ctx, const GyByteBuffer* source,
                        GyCodecCursor* sourceCursor, GyByteBuffer* dest,
                        GyCodecCursor* destCursor) noexcept {
    const uint8_t* d = source->data;
    const uint32_t length = source->length;
    uint32_t p = sourceCursor->position;
    bool ok = true;
    while (p < length) {
        uint32_t end = length - p > kChunk ? p + kChunk : length;
        if (!reserveBytes(ctx, 1, dest, uint64_t(dest->length) + 2 * uint64_t(end - p))) {
            ok = false;
            break;
        }
        uint8_t* out = dest->data + dest->length;
        while (p < end) {
            while (end - p >= 8 && isAsciiWord(d + p)) {
                std::memcpy(out, d + p, 8);
                out += 8;
                p += 8;
            }
            if (p >= end) break;
            uint8_t b = d[p++];
            // Bytes from 0x80 up become two: E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
            if (b < 0x80) {
                *out++ = b;
            } else {
                *out++ = uint8_t(0xC0 | (b >> 6));
                *out++ = uint8_t(0x80 | (b & 0x3F));
            }
        }
        dest->length = uint32_t(out - dest->data);
        sourceCursor->position = p;
    }
    destCursor->position = dest->length;
    return ok;
}

// Chooses between a direct transcoder and a general loop that decodes batches of code points and
// hands them to the target's replace. On failure only dest's length and cursor are put back; the
// source cursor stays where decoding stopped.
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
    // Serves both as the fast decoder of the general loop and, compared by address below, as the
    // sign of which source codec this is. When it is null, code points are fetched singly through
    // next.
    BatchDecoder decodeBatch = batchDecoderOf(from);
    // Direct paths for the commonest pairs.
    bool (*direct)(GyRuntimeContext*, const GyByteBuffer*, GyCodecCursor*, GyByteBuffer*,
                   GyCodecCursor*) = nullptr;
    bool toUtf8 = to->id == GY_CODEC_Utf8 || to->id == GY_CODEC_Utf8Y;
    // Relies on the ids of the UTF-16 codecs lying together from GY_CODEC_Utf16 to
    // GY_CODEC_Utf16LE.
    bool toUtf16 = to->id >= GY_CODEC_Utf16 && to->id <= GY_CODEC_Utf16LE;
    // A target that merely shares an id with the registered codec must keep its own replace, so it
    // takes the general loop.
    if (to == codecById(nullptr, to->id) && decodeBatch) {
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
        // The direct functions require a destination that is not empty. With an empty source and
        // dest this is false, and the loop below has nothing to do.
        if (dest->length > 0) {
            if (!direct(ctx, source, sourceCursor, dest, destCursor)) {
                // Earlier chunks may already be committed, so the old length is restored here to
                // drop them.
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
            // The position is tested before each call, so next is not asked for a character past
            // the end.
            while (n < kBatch && sourceCursor->position < source->length)
                batch[n++] = next(ctx, source, sourceCursor);
        }
        // Passing destCursor as both start and end makes this an insertion at dest's end.
        if (!to->replace(ctx, dest, destCursor, destCursor, batch, n)) {
            dest->length = oldLength;
            destCursor->position = oldLength;
            return false;
        }
    }
    return true;
}

} // namespace gy
