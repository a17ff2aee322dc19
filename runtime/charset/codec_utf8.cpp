// UTF-8 and UTF-8Y. Decoding accepts only the shortest form of a Unicode scalar value: an
// overlong form, an encoded surrogate or a value above U+10FFFF decodes to U+FFFD as one
// character, so no byte sequence can stand in for another character (an overlong "/" or NUL).
#include <cstring>

#include "runtime/charset/codec.h"
#include "runtime/charset/codec_utf8.h"
#include "runtime/core/context.h"

namespace gy {

using namespace utf8;

namespace {

// Starts the cursor behind a leading mark, so the mark is never decoded as text. UTF-8 has no byte
// order; here order just records whether a mark was found.
void utf8Init(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    bool mark = buffer->length >= 3 && buffer->data[0] == 0xEF && buffer->data[1] == 0xBB &&
                buffer->data[2] == 0xBF;
    cursor->position = mark ? 3 : 0;
    cursor->order = mark ? 1 : 0;
    cursor->replacement = GY_DEFAULT_REPLACEMENT;
}

int32_t utf8Next(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    uint32_t p = cursor->position;
    if (p >= buffer->length) {
        cursor->position = buffer->length;
        return GY_REPLACEMENT_CHARACTER;
    }
    uint8_t b = buffer->data[p];
    if (b < 0x80) {
        cursor->position = p + 1;
        return b;
    }
    // Moves at least one byte even on malformed input, so a loop over utf8Next reaches the end.
    return decodeSlow(buffer->data, buffer->length, p, &cursor->position);
}

// Steps back over one character, grouping malformed bytes too. For E2 82 AC at position 3 it walks
// back two continuation bytes, finds lead E2 wanting two, moves to 0 and returns U+20AC.
int32_t utf8Prev(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor) noexcept {
    uint32_t p = cursor->position < buffer->length ? cursor->position : buffer->length;
    if (p == 0) {
        cursor->position = 0;
        return GY_REPLACEMENT_CHARACTER;
    }
    const uint8_t* d = buffer->data;
    uint8_t b = d[p - 1];
    cursor->position = p - 1; // stray bytes count as one character
    if (b < 0x80) return b;
    // A lead byte right before the cursor has none of its continuation bytes, so it is a character
    // by itself.
    if (b >= 0xC0) return GY_REPLACEMENT_CHARACTER;
    // Walk back over up to five continuation bytes to a lead.
    uint32_t i = p - 1, seen = 1;
    while (seen < 5 && i > 0 && isContinuation(d[i - 1])) {
        --i;
        ++seen;
    }
    if (i == 0) return GY_REPLACEMENT_CHARACTER;
    uint8_t lead = d[i - 1];
    if (lead < 0xC0 || lead >= 0xFE) return GY_REPLACEMENT_CHARACTER;
    uint32_t wanted = continuationsOf(lead);
    // More continuation bytes than the lead takes: in C3 A9 80 the last byte is stray, and the
    // cursor stays just before it, at 2.
    if (wanted < seen) return GY_REPLACEMENT_CHARACTER;
    cursor->position = i - 1;
    if (wanted > seen) return GY_REPLACEMENT_CHARACTER; // a truncated sequence is one character
    uint32_t after;
    // Decoding forward again applies the shortest-form check, so E0 80 AF gives U+FFFD here as
    // well. The cursor is already set, so the end offset is dropped.
    return decodeSlow(d, buffer->length, i - 1, &after);
}

// Works in two passes, one to add up the size and one to write into the gap. Both must map and
// branch alike, or the bytes written would not match the gap. With "?" as replacement, "A", U+20AC
// and a lone surrogate take 1 + 3 + 1 = 5 bytes.
bool utf8Replace(GyRuntimeContext* ctx, GyByteBuffer* buffer, const GyCodecCursor* start,
                 GyCodecCursor* end, const int32_t* codePoints, uint32_t count) noexcept {
    ReplaceRange range = replaceRange(buffer, start, end);
    int32_t replacement = end->replacement;
    // A leading U+FEFF written at the very start would read back as a byte-order mark and
    // vanish; a mark in front of it keeps it.
    bool mark = range.start == 0 && count > 0 && utf8Mapped(codePoints[0], replacement) == kMark;
    uint64_t size = mark ? 3 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // As unsigned, a negative code point becomes a large value and ends up in the branch that
        // maps it.
        uint32_t cp = uint32_t(codePoints[i]);
        if (cp < 0x80)
            size += 1;
        else if (cp < 0xD800)
            size += cp < 0x800 ? 2 : 3;
        else
            size += encodedLength(uint32_t(utf8Mapped(int32_t(cp), replacement)));
    }
    // The write pointer is taken only now, since it has to point into the buffer as it is after
    // growing.
    uint8_t* out = openGap(ctx, buffer, range, size, 1);
    if (!out) return false;
    if (mark) {
        out[0] = kMarkBytes[0], out[1] = kMarkBytes[1], out[2] = kMarkBytes[2];
        out += 3;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t cp = uint32_t(codePoints[i]);
        if (cp < 0x80)
            *out++ = uint8_t(cp);
        else if (cp < 0xD800)
            out = encode(cp, out);
        else
            out = encode(uint32_t(utf8Mapped(int32_t(cp), replacement)), out);
    }
    end->position = uint32_t(range.start + size);
    return true;
}

// Counts malformed sequences as utf8Next does, and returns less than count when the text ends
// first.
uint32_t utf8Skip(GyRuntimeContext*, const GyByteBuffer* buffer, GyCodecCursor* cursor,
                  uint32_t count) noexcept {
    uint32_t p = cursor->position, n = 0;
    const uint32_t length = buffer->length;
    const uint8_t* d = buffer->data;
    while (n < count && p < length) {
        if (d[p] < 0x80)
            ++p;
        else
            decodeSlow(d, length, p, &p);
        ++n;
    }
    cursor->position = p;
    return n;
}

uint32_t utf8UnitSize(GyRuntimeContext*) noexcept { return 1; }

const void* utf8Terminate(GyRuntimeContext* ctx, GyByteBuffer* buffer) noexcept {
    return terminateBuffer(ctx, buffer, 1);
}

// Stricter than the buffer functions: a stray continuation byte or a broken sequence fails with
// GY_ERROR_InvalidData. A complete sequence with a bad value, such as an overlong form, still
// gives U+FFFD.
bool utf8ReadChar(GyRuntimeContext* ctx, GyInputStream* in, GyCodecStreamState* state,
                  int32_t* codePoint) noexcept {
    for (;;) {
        uint8_t lead;
        if (!nextStreamByte(ctx, in, state, &lead)) return false;
        int32_t cp;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead < 0xC0) {
            setError(ctx, GY_ERROR_InvalidData);
            return false;
        } else {
            uint32_t n = continuationsOf(lead);
            // Keeps the payload bits of the lead: for E2, n is 2 and the mask 0x0F leaves 2.
            // Adding 82 and AC gives 0x82, then 0x20AC.
            uint32_t value = lead & (0x3Fu >> n);
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t c;
                if (!nextStreamByte(ctx, in, state, &c)) return false;
                if (!isContinuation(c)) {
                    pushBackByte(state, c); // it starts the next character
                    setError(ctx, GY_ERROR_InvalidData);
                    return false;
                }
                value = (value << 6) | (c & 0x3F);
            }
            cp = checkedValue(value, n);
        }
        // One leading mark is the stream's; anything after it is text.
        if (!(state->state & GY_CODEC_STATE_SETTLED)) {
            // Set before the test, so only the first character can be dropped; a second U+FEFF is
            // returned as text.
            state->state |= GY_CODEC_STATE_SETTLED;
            if (cp == kMark) continue;
        }
        *codePoint = cp;
        return true;
    }
}

bool utf8WriteChar(GyRuntimeContext* ctx, GyOutputStream* out, GyCodecStreamState* state,
                   int32_t codePoint) noexcept {
    uint8_t bytes[7];
    uint8_t* p = bytes;
    // Mapped before the mark test, so a replacement that is itself U+FEFF gets its mark too.
    uint32_t cp = uint32_t(utf8Mapped(codePoint, state->replacement));
    if (!(state->state & GY_CODEC_STATE_SETTLED)) {
        // A first U+FEFF needs a mark before it, or the reader would take it for one.
        if (cp == uint32_t(kMark)) {
            if (!streamWriteBytes(ctx, out, kMarkBytes, 3)) return false;
        }
        // Reached only once a needed mark is written; if that write fails, the next call tries the
        // mark again.
        state->state |= GY_CODEC_STATE_SETTLED;
    }
    p = encode(cp, p);
    return streamWriteBytes(ctx, out, bytes, uint32_t(p - bytes));
}

bool utf8YWriteChar(GyRuntimeContext* ctx, GyOutputStream* out, GyCodecStreamState* state,
                    int32_t codePoint) noexcept {
    if (!(state->state & GY_CODEC_STATE_SETTLED)) {
        if (!streamWriteBytes(ctx, out, kMarkBytes, 3)) return false;
        // Settling here keeps utf8WriteChar from adding a second mark. A first U+FEFF then goes
        // out as EF BB BF twice, and the reader drops one.
        state->state |= GY_CODEC_STATE_SETTLED;
    }
    return utf8WriteChar(ctx, out, state, codePoint);
}

} // namespace

uint32_t utf8DecodeBatch(const GyByteBuffer* buffer, GyCodecCursor* cursor, int32_t* out,
                         uint32_t max) noexcept {
    const uint8_t* d = buffer->data;
    const uint32_t length = buffer->length;
    uint32_t p = cursor->position, n = 0;
    while (n < max && p < length) {
        // Runs of ASCII eight bytes at a time.
        while (max - n >= 8 && length - p >= 8) {
            uint64_t word;
            std::memcpy(&word, d + p, 8);
            // Tests the top bit of all eight bytes at once, whatever the machine's byte order. On
            // a hit the code below decodes one character, then the fast loop is tried again.
            if (word & 0x8080808080808080ull) break;
            for (int i = 0; i < 8; ++i) out[n + i] = d[p + i];
            n += 8;
            p += 8;
        }
        // The fast loop may have filled out or used up the text, and d[p] would then be out of
        // bounds.
        if (n == max || p == length) break;
        uint8_t b = d[p];
        if (b < 0x80) {
            out[n++] = b;
            ++p;
        } else {
            // p is passed by value as the start, so storing the next offset back into it does not
            // disturb the decoding.
            out[n++] = decodeSlow(d, length, p, &p);
        }
    }
    cursor->position = p;
    return n;
}

const GyCharsetCodec kUtf8Codec = {
    .id = GY_CODEC_Utf8,
    .name = "UTF-8",
    .init = utf8Init,
    .next = utf8Next,
    .prev = utf8Prev,
    .replace = utf8Replace,
    .skip = utf8Skip,
    .unitSize = utf8UnitSize,
    .terminate = utf8Terminate,
    .readChar = utf8ReadChar,
    .writeChar = utf8WriteChar,
};

// In buffers UTF-8Y is UTF-8; only its stream writer starts with a mark.
const GyCharsetCodec kUtf8YCodec = {
    .id = GY_CODEC_Utf8Y,
    .name = "UTF-8Y",
    .init = utf8Init,
    .next = utf8Next,
    .prev = utf8Prev,
    .replace = utf8Replace,
    .skip = utf8Skip,
    .unitSize = utf8UnitSize,
    .terminate = utf8Terminate,
    .readChar = utf8ReadChar,
    .writeChar = utf8YWriteChar,
};

} // namespace gy
