/*
 * Feeds a table-driven scanner from a stream, reader or plain text and owns the tokens it
 * produces. Setting an input frees the old buffer, picks a read function by the input's class and
 * hands the scanner its start; when the scanner runs out of bytes, refillScanBuffer moves the
 * unfinished text to the front and fillBuffer appends more behind it. Tokens come from a
 * reference-counted pool inside the lexer and keep their text and value in buffers of their own,
 * so they do not depend on the scan buffer. A string value is built by beginTokenValue, then
 * appends, then terminateTokenValue. The scanning functions themselves are empty slots in the base
 * table, yet the input and reset functions call them, so a concrete lexer has to supply them.
 */
#include "documents/parsing/lexer.h"

#include <cstring>

#include "documents/parsing/scanner_driver.h"
#include "glyphora/gy_chunks.h"
#include "glyphora/gy_streams.h"
#include "glyphora/gy_text_io.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/text_reader.h"
#include "runtime/text/byte_buffer.h"

namespace gy {

const char kLexerInvalidCharacter[] = "%s:%d:%d: invalid character '%c'.\n";
const char kLexerUnterminatedString[] = "%s:%d:%d: unterminated string.\n";
const char kLexerTrailingEscape[] = "%s:%d:%d: trailing escape.\n";
const char kLexerMissingLowSurrogate[] = "missing low surrogate after \\u%04X\n";
const char kLexerMissingHighSurrogate[] = "missing high surrogate before \\u%04X\n";
const char kLexerOutOfMemory[] = "out of memory\n";
const char kLexerReadFailure[] = "%s:%d:%d: cannot read the input.\n";

namespace {

// The smallest capacity asked for when an input is attached; more bytes handed back than this
// raise the request to their count.
constexpr uint32_t kInitialBufferSize = 512;
constexpr char kNoSourceName[] = "<>";
// A single zero byte that stands in wherever a text is required but there is none, so scanText and
// a new token's text never receive a null pointer from here.
constexpr uint8_t kEmptyText[1] = {0};

// ---- Readers, one per input class ----

// After a read that delivered nothing: the end of the input when the stream says so or says
// nothing, else a failure with the stream's code left recorded.
bool isEndOfInput(GyRuntimeContext* ctx) noexcept {
    uint32_t code = getError(ctx);
    return code == 0 || code == GY_ERROR_EndOfData;
}

// A failure after some bytes arrived delivers those bytes; the next refill meets it again.

// Byte by byte through readByte: the interface promises no partial reads with `read`.
int32_t readBytesFrom(GyRuntimeContext* ctx, GyInputStream* in, uint8_t* out,
                      uint32_t room) noexcept {
    uint32_t n = 0;
    // The caller's error code is set aside and cleared so that isEndOfInput judges only what this
    // read recorded. Success puts the old code back; the -1 path skips that and leaves the
    // stream's code for lexerFillBuffer to read.
    uint32_t before = getError(ctx);
    setError(ctx, 0);
    while (n < room) {
        if (!streamReadByte(ctx, in, out + n)) {
            if (!isEndOfInput(ctx) && n == 0) return -1;
            break;
        }
        ++n;
    }
    setError(ctx, before);
    return int32_t(n);
}

int32_t readInputStream(GyRuntimeContext* ctx, GyLexer* lexer, uint8_t* out,
                        uint32_t room) noexcept {
    return readBytesFrom(ctx, static_cast<GyInputStream*>(lexer->input), out, room);
}

// An object reader reads through its current stream, which moves as chunks begin and end.
int32_t readObjectReader(GyRuntimeContext* ctx, GyLexer* lexer, uint8_t* out,
                         uint32_t room) noexcept {
    return readBytesFrom(ctx, static_cast<GyObjectReader*>(lexer->input)->current, out, room);
}

// Reads until the room is full or the stream ends, so that a stream that delivers a few bytes
// per call still refills the whole buffer.
int32_t readByteStream(GyRuntimeContext* ctx, GyLexer* lexer, uint8_t* out,
                       uint32_t room) noexcept {
    auto* stream = static_cast<GyByteStream*>(lexer->input);
    uint32_t n = 0;
    uint32_t before = getError(ctx);
    setError(ctx, 0);
    while (n < room) {
        uint32_t got = byteStreamRead(ctx, stream, out + n, room - n);
        // The subtraction cannot wrap because n stays at or below room, and this check keeps it
        // so: a count larger than the space offered would push n past room and make the next room
        // - n huge.
        if (got > room - n) {
            setError(ctx, GY_ERROR_InvalidData);
            return -1;
        }
        if (got == 0) {
            if (!isEndOfInput(ctx) && n == 0) return -1;
            break;
        }
        n += got;
    }
    setError(ctx, before);
    return int32_t(n);
}

// UTF-8 of one code point; anything that is no Unicode scalar value becomes U+FFFD.
uint32_t encodeUtf8(int32_t codePoint, uint8_t* out) noexcept {
    uint32_t cp = uint32_t(codePoint);
    // The mask drops the low 11 bits, so one comparison catches the whole surrogate range 0xD800
    // to 0xDFFF.
    if (codePoint < 0 || cp > 0x10FFFF || (cp & 0xFFFFF800u) == 0xD800) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        // Four bits, then six, then six. For 0x20AC: 0x20AC >> 12 is 2, giving 0xE2; the middle
        // six bits are 2, giving 0x82; the low six are 0x2C, giving 0xAC.
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

constexpr uint32_t kTextReaderRoom = 4; // the longest UTF-8 sequence

// Decoded code points, UTF-8 encoded, while a whole sequence still fits.
int32_t readTextReader(GyRuntimeContext* ctx, GyLexer* lexer, uint8_t* out,
                       uint32_t room) noexcept {
    auto* reader = static_cast<GyTextReader*>(lexer->input);
    uint32_t n = 0;
    uint32_t before = getError(ctx);
    setError(ctx, 0);
    // Stops with up to three bytes unused, since the length of the next sequence is unknown until
    // the character has been taken from the reader. With less than four bytes of room it would
    // return 0, which looks like the end of the input; readerRoom exists to prevent that.
    while (room - n >= kTextReaderRoom) {
        int32_t cp;
        if (!textReadChar(ctx, reader, &cp)) {
            if (!isEndOfInput(ctx) && n == 0) return -1;
            break;
        }
        n += encodeUtf8(cp, out + n);
    }
    setError(ctx, before);
    return int32_t(n);
}

GyLexerReader chooseReader(GyRuntimeContext* ctx, void* input) noexcept {
    struct Choice {
        int32_t type;
        GyLexerReader reader;
    };
    static constexpr Choice kChoices[] = {
        {GY_TYPE_InputStream, readInputStream},
        {GY_TYPE_ByteStream, readByteStream},
        {GY_TYPE_ObjectReader, readObjectReader},
        {GY_TYPE_TextReader, readTextReader},
    };
    if (!input) return nullptr;
    // The first matching row wins, so the order matters for an object that is an instance of more
    // than one of these types. A type the context cannot provide is skipped, and no match gives
    // null, which lexerSetInput reports as InvalidObjectType.
    for (const Choice& c : kChoices) {
        GyType* type = getType(ctx, c.type);
        if (type && isInstance(ctx, input, type)) return c.reader;
    }
    return nullptr;
}

// The least free space with which a reader can make progress. lexerFillBuffer grows the buffer
// below this, so that a result of 0 means the end of the input and not a full buffer.
uint32_t readerRoom(GyLexerReader reader) noexcept {
    return reader == readTextReader ? kTextReaderRoom : 1;
}

// Frees the scan buffer and forgets the input without releasing it; the lexer holds only a plain
// pointer to it. The scanner may still point into the freed buffer, so callers follow this at once
// with scanText. The byte order mark is looked for again in the next input.
void detachInput(GyRuntimeContext* ctx, GyLexer* lexer) noexcept {
    freeByteBuffer(ctx, &lexer->buffer);
    lexer->input = nullptr;
    lexer->reader = nullptr;
    lexer->bomPending = 1;
}

inline bool startsWithMark(const uint8_t* p, uint32_t size) noexcept {
    return size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// ---- Tokens ----

GyLexer* ownerOf(const GyToken* token) noexcept { return token->pool->owner; }

GyToken* poolRetain(GyRuntimeContext*, GyLexer*, GyToken* token) noexcept {
    ++token->referenceCount;
    return token;
}

void poolRelease(GyRuntimeContext*, GyLexer* lexer, GyToken* token) noexcept {
    // A token already back on the free list has no reference left to drop.
    if (token->referenceCount <= 0) return;
    // At zero the token moves from the live list to the free list with its two buffers still
    // allocated, ready for lexerNewToken to reuse.
    if (--token->referenceCount > 0) return;
    // Without this, lexerReset would later release a token that is already free or has been handed
    // out again.
    if (lexer->currentToken == token) lexer->currentToken = nullptr;
    if (token->prev)
        token->prev->next = token->next;
    else
        lexer->liveTokens = token->next;
    if (token->next) token->next->prev = token->prev;
    // The free list is linked through next alone; prev has meaning only while a token is live.
    token->prev = nullptr;
    token->next = lexer->freeTokens;
    lexer->freeTokens = token;
}

void freeTokenList(GyRuntimeContext* ctx, GyToken* token) noexcept {
    while (token) {
        // The link is read before the token that holds it is freed.
        GyToken* next = token->next;
        freeByteBuffer(ctx, &token->textBuffer);
        freeByteBuffer(ctx, &token->valueBuffer);
        contextFree(ctx, token);
        token = next;
    }
}

// ---- Values ----

bool appendEncoded(GyRuntimeContext* ctx, GyToken* token, int32_t codePoint) noexcept {
    uint8_t bytes[4];
    uint32_t n = encodeUtf8(codePoint, bytes);
    return appendBytes(ctx, &token->valueBuffer, bytes, n);
}

void reportSurrogate(GyRuntimeContext* ctx, GyToken* token, const char* format,
                     uint16_t unit) noexcept {
    printerPrintf(ctx, ownerOf(token)->printer, format, unsigned(unit));
}

// A high surrogate still waiting when other text arrives stands alone: U+FFFD and a message.
bool flushPendingSurrogate(GyRuntimeContext* ctx, GyToken* token) noexcept {
    uint16_t pending = token->pendingHighSurrogate;
    if (!pending) return true;
    // Cleared before anything is appended, so a failed append cannot make the same unit be
    // reported twice.
    token->pendingHighSurrogate = 0;
    reportSurrogate(ctx, token, kLexerMissingLowSurrogate, pending);
    return appendEncoded(ctx, token, GY_REPLACEMENT_CHARACTER);
}

inline bool isHighSurrogate(uint32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// The byte width of a numeric, boolean or character kind; 0 for any other kind.
uint32_t scalarWidth(uint32_t kind) noexcept {
    // String kinds also fall to 0; setTokenValue handles them before it asks for a width.
    switch (kind) {
    case GY_TOKEN_KIND_Int8:
    case GY_TOKEN_KIND_UInt8:
    case GY_TOKEN_KIND_Boolean:
    case GY_TOKEN_KIND_Char:
        return 1;
    case GY_TOKEN_KIND_Int16:
    case GY_TOKEN_KIND_UInt16:
        return 2;
    case GY_TOKEN_KIND_Int32:
    case GY_TOKEN_KIND_UInt32:
    case GY_TOKEN_KIND_Float:
        return 4;
    case GY_TOKEN_KIND_Int64:
    case GY_TOKEN_KIND_UInt64:
    case GY_TOKEN_KIND_Double:
        return 8;
    default:
        return 0;
    }
}

// Copies `count` bytes into `buffer` as its whole content; the bytes may lie inside the buffer.
bool assignBytes(GyRuntimeContext* ctx, GyByteBuffer* buffer, const void* bytes,
                 uint32_t count) noexcept {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Source bytes inside the buffer are shifted to its front with memmove, which allows the
    // overlap. The whole range of count bytes has to lie within the buffer, as only its start is
    // checked.
    if (buffer->data && p >= buffer->data && p < buffer->data + buffer->capacity) {
        std::memmove(buffer->data, p, count);
        buffer->length = count;
        return true;
    }
    // Strictly less, so that one byte stays free for the terminator. With a capacity of 16, 15
    // bytes are copied here and terminated() can write the zero at index 15; 16 bytes go through
    // appendBytes instead.
    if (count < buffer->capacity && buffer->flags == 0) {
        std::memcpy(buffer->data, p, count);
        buffer->length = count;
        return true;
    }
    buffer->length = 0;
    return count == 0 || appendBytes(ctx, buffer, bytes, count);
}

// The buffer's bytes with a NUL after them (a constant empty text for no bytes), or null.
const char* terminated(GyRuntimeContext* ctx, GyLexer* lexer, GyByteBuffer* buffer) noexcept {
    // The UTF-8 terminator is one zero byte: written in place when there is room for it.
    if (buffer->length && buffer->length < buffer->capacity && buffer->flags == 0) {
        // The zero lies beyond length, so length goes on counting content only.
        buffer->data[buffer->length] = 0;
        return reinterpret_cast<const char*>(buffer->data);
    }
    return static_cast<const char*>(lexer->codec->terminate(ctx, buffer));
}

} // namespace

// ---- Diagnostics ----

void lexerReport(GyRuntimeContext* ctx, GyLexer* lexer, const GyToken* token, const char* format,
                 int argument) noexcept {
    // Without a printer the diagnostic is dropped; without a token the position prints as 0:0.
    if (!lexer->printer) return;
    printerPrintf(ctx, lexer->printer, format, lexer->sourceName, token ? token->line : 0,
                  token ? token->column : 0, argument);
}

// ---- Initialisation and destroy ----

bool lexerInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* lexer = static_cast<GyLexer*>(object);
    const void* methods = methodsOf(ctx, GY_TYPEID_Lexer);
    // The context's own table is preferred and the one below is the fallback. refillScanBuffer
    // calls fillBuffer through this pointer, so a different table takes effect there.
    lexer->methods = methods ? static_cast<const GyLexerMethods*>(methods) : &kLexerMethods;
    lexer->codec = codecById(ctx, GY_CODEC_Utf8);
    lexer->startConditions = {};
    lexer->currentToken = nullptr;
    lexer->input = nullptr;
    lexer->buffer = {};
    lexer->bomPending = 1;
    lexer->reader = nullptr;
    lexer->printer = nullptr;
    lexer->sourceName = kNoSourceName;
    // The pool points back at the lexer and every token points at this pool, so the lexer must
    // keep its address and outlive its tokens.
    lexer->pool = {.owner = lexer, .retain = poolRetain, .release = poolRelease};
    lexer->liveTokens = nullptr;
    lexer->freeTokens = nullptr;
    // Checked after the fields are set, so that a failure here or in the reservation below leaves
    // them with defined values.
    if (!lexer->codec) {
        setError(ctx, GY_ERROR_NotImplemented);
        return false;
    }
    GyStartConditionStack& s = lexer->startConditions;
    if (!reserveItems(ctx, s.items, s.capacity, 4)) return false;
    // Condition 0 is the bottom of the stack, the same state that lexerReset returns to.
    s.items[0] = 0;
    s.count = 1;
    return true;
}

void lexerDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* lexer = static_cast<GyLexer*>(object);
    contextFree(ctx, lexer->startConditions.items);
    lexer->startConditions = {};
    lexer->currentToken = nullptr; // freed with its list below
    freeByteBuffer(ctx, &lexer->buffer);
    // Live tokens are freed whatever their reference count, so references still held outside
    // dangle after this.
    freeTokenList(ctx, lexer->liveTokens);
    freeTokenList(ctx, lexer->freeTokens);
    lexer->liveTokens = lexer->freeTokens = nullptr;
    objectDestroy(ctx, object);
}

// ---- Inputs ----

bool lexerSetInput(GyRuntimeContext* ctx, GyLexer* lexer, void* input, const void* bytes,
                   uint32_t count) noexcept {
    // The old buffer is freed first, so bytes must not point into it.
    detachInput(ctx, lexer);
    // Whatever fails, the lexer is left scanning an empty text, never a freed buffer.
    lexerVtable(lexer)->scanText(ctx, lexer, reinterpret_cast<const char*>(kEmptyText));
    GyLexerReader reader = chooseReader(ctx, input);
    if (!reader) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    if (count > 0 && !bytes) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // For example, 100 bytes handed back ask for 512 and 1000 ask for 1000.
    uint64_t size = count > kInitialBufferSize ? count : kInitialBufferSize;
    if (!reserveBytes(ctx, 1, &lexer->buffer, size)) return false;
    // Set only once the reservation has succeeded. On every failure above, reader stays null and a
    // refill reports the end instead of reading.
    lexer->input = input;
    lexer->reader = reader;
    if (count > 0) {
        // Bytes handed back are the start of the input: the mark is looked for in them, and
        // never again once they are scanned.
        const auto* p = static_cast<const uint8_t*>(bytes);
        // Ten bytes that begin with the mark leave seven to copy, and a lone mark leaves an empty
        // buffer that the first refill fills.
        if (startsWithMark(p, count)) p += 3, count -= 3;
        std::memcpy(lexer->buffer.data, p, count);
        lexer->buffer.length = count;
        lexer->bomPending = 0;
    }
    lexer->buffer.data[lexer->buffer.length] = 0;
    lexerVtable(lexer)->scanBuffer(ctx, lexer);
    return true;
}

bool lexerSetInputText(GyRuntimeContext* ctx, GyLexer* lexer, const char* text) noexcept {
    detachInput(ctx, lexer);
    // No reader is attached, so lexerFillBuffer has nothing to add once this text is used up.
    lexerVtable(lexer)->scanText(ctx, lexer, text ? text : reinterpret_cast<const char*>(kEmptyText));
    return true;
}

bool lexerFillBuffer(GyRuntimeContext* ctx, GyLexer* lexer, uint32_t keep) noexcept {
    // The first keep bytes are text the scanner still needs; new bytes go behind them and a zero
    // byte follows the content on every path that has a buffer. Success with length still equal to
    // keep means the input has ended.
    GyByteBuffer& b = lexer->buffer;
    if (keep > b.length) keep = b.length;
    b.length = keep;
    if (!lexer->reader) {
        if (b.data) b.data[keep] = 0;
        return true;
    }
    // One byte of the capacity is held back for the closing zero.
    uint32_t usable = b.capacity ? b.capacity - 1 : 0;
    // With a capacity of 512, usable is 511. Keeping 508 bytes leaves enough for a byte reader
    // (509), but a text reader needs 512, so the buffer grows and 639 is requested.
    if (usable < keep + readerRoom(lexer->reader)) {
        if (!reserveBytes(ctx, 1, &b, uint64_t(b.capacity) + 127)) {
            printerPrintf(ctx, lexer->printer, kLexerOutOfMemory);
            if (b.data) b.data[keep] = 0;
            return false;
        }
        usable = b.capacity - 1;
    }
    int32_t got = lexer->reader(ctx, lexer, b.data + keep, usable - keep);
    if (got < 0) {
        b.data[keep] = 0;
        // Saved before the position lookup and the printing, either of which may change the
        // recorded error.
        uint32_t code = getError(ctx);
        GyLexerPositionRecord at{};
        lexerVtable(lexer)->getPosition(ctx, lexer, &at);
        printerPrintf(ctx, lexer->printer, kLexerReadFailure, lexer->sourceName, at.line,
                      at.column);
        // The stream's own code says more than InvalidData when it names an allocation failure.
        setError(ctx, code == GY_ERROR_OutOfMemory ? code : GY_ERROR_InvalidData);
        return false;
    }
    b.length = keep + uint32_t(got);
    if (lexer->bomPending) {
        // Only a refill at the true start of the input sees the mark.
        if (keep == 0 && startsWithMark(b.data, b.length)) {
            std::memmove(b.data, b.data + 3, b.length - 3);
            b.length -= 3;
        }
        // Cleared after the first refill whether or not a mark was found, so the same three bytes
        // later in the input stay ordinary text.
        lexer->bomPending = 0;
    }
    b.data[b.length] = 0;
    return true;
}

bool refillScanBuffer(GyRuntimeContext* ctx, GyLexer* lexer, GyScanCursor* sc,
                      bool* ended) noexcept {
    GyByteBuffer& b = lexer->buffer;
    const uint8_t* from = sc->textStart;
    // Everything from textStart to limit survives the refill; what lies before it is overwritten.
    // If textStart is 100 bytes into the buffer, cursor 110 and limit 112, keep is 12 and the
    // cursor ends up at data + 10.
    uint32_t keep = uint32_t(sc->limit - from);
    ptrdiff_t cursorOffset = sc->cursor - from;
    ptrdiff_t tokenOffset = sc->tokenStart - from;
    // Offsets replace the pointers because the refill may reallocate the buffer. -1 records that
    // no accepting position exists yet, since 0 is a valid offset.
    ptrdiff_t acceptOffset = sc->acceptAt ? sc->acceptAt - from : -1;
    if (from != b.data) std::memmove(b.data, from, keep);
    b.length = keep;
    bool ok = lexer->methods->fillBuffer(ctx, lexer, keep);
    // The buffer may have moved: every pointer of the cursor record follows it.
    const uint8_t* data = b.data;
    sc->base = data;
    sc->limit = data + b.length;
    sc->textStart = data;
    sc->tokenStart = data + tokenOffset;
    sc->cursor = data + cursorOffset;
    sc->acceptAt = acceptOffset >= 0 ? data + acceptOffset : nullptr;
    *ended = b.length == keep;
    // When lexerFillBuffer fails it leaves length at keep, so ended is true then as well. Only
    // this result tells a failure from the real end.
    return ok;
}

// ---- Start conditions ----

void lexerSetStartCondition(GyRuntimeContext* ctx, GyLexer* lexer, uint32_t condition) noexcept {
    GyStartConditionStack& s = lexer->startConditions;
    s.count = 0;
    // If even this first allocation fails, the stack stays empty and lexerCurrentStartCondition
    // returns null.
    if (s.capacity == 0 && !reserveItems(ctx, s.items, s.capacity, 4)) return;
    s.items[s.count++] = condition;
}

uint32_t* lexerCurrentStartCondition(GyRuntimeContext*, GyLexer* lexer) noexcept {
    GyStartConditionStack& s = lexer->startConditions;
    // Points into the stack's storage, so it must not be kept across a push, which may move the
    // items. Writing through it changes the current condition in place.
    return s.count ? &s.items[s.count - 1] : nullptr;
}

bool lexerPushStartCondition(GyRuntimeContext* ctx, GyLexer* lexer, uint32_t condition) noexcept {
    GyStartConditionStack& s = lexer->startConditions;
    // A failed reservation returns before count changes, leaving the current condition as it was.
    if (!reserveItems(ctx, s.items, s.capacity, size_t(s.count) + 1)) return false;
    s.items[s.count++] = condition;
    return true;
}

bool lexerPopStartCondition(GyRuntimeContext*, GyLexer* lexer) noexcept {
    GyStartConditionStack& s = lexer->startConditions;
    if (s.count == 0) return false;
    // The bottom entry can be popped too, after which there is no current condition until one is
    // set or pushed.
    --s.count;
    return true;
}

// ---- Tokens ----

GyToken* lexerNewToken(GyRuntimeContext* ctx, GyLexer* lexer) noexcept {
    // A recycled token still has its old contents and buffer storage, so every field is reset
    // below and the buffers only have their lengths zeroed. That saves allocations when tokens are
    // released steadily.
    GyToken* token = lexer->freeTokens;
    if (token) {
        lexer->freeTokens = token->next;
    } else {
        token = allocZeroedArray<GyToken>(ctx, 1);
        if (!token) return nullptr;
    }
    token->pool = &lexer->pool;
    token->prev = nullptr;
    token->next = lexer->liveTokens;
    if (lexer->liveTokens) lexer->liveTokens->prev = token;
    lexer->liveTokens = token;
    token->code = -1;
    token->line = token->column = token->endLine = token->endColumn = 0;
    token->text = reinterpret_cast<const char*>(kEmptyText);
    token->textLength = 0;
    token->valueKind = GY_TOKEN_KIND_None;
    token->value.u64 = 0;
    token->valueLength = 0;
    // This one reference belongs to the caller. The function does not make the token current.
    token->referenceCount = 1;
    token->textBuffer.length = 0;
    token->valueBuffer.length = 0;
    token->pendingHighSurrogate = 0;
    return token;
}

void beginTokenValue(GyRuntimeContext*, GyToken* token) noexcept {
    token->valueBuffer.length = 0;
    token->pendingHighSurrogate = 0;
}

bool appendValueBytes(GyRuntimeContext* ctx, GyToken* token, const void* bytes,
                      uint32_t count) noexcept {
    // Flushed first, so that the replacement for a lone high surrogate comes before the new bytes,
    // in input order.
    if (!flushPendingSurrogate(ctx, token)) return false;
    return count == 0 || appendBytes(ctx, &token->valueBuffer, bytes, count);
}

bool appendValueCodePoint(GyRuntimeContext* ctx, GyToken* token, int32_t codePoint) noexcept {
    if (!flushPendingSurrogate(ctx, token)) return false;
    return appendEncoded(ctx, token, codePoint);
}

bool appendUtf16Unit(GyRuntimeContext* ctx, GyToken* token, uint16_t unit) noexcept {
    uint16_t pending = token->pendingHighSurrogate;
    if (pending) {
        if (isLowSurrogate(unit)) {
            token->pendingHighSurrogate = 0;
            // Each half carries ten bits. 0xD83D then 0xDE00 gives 0x3D << 10 | 0x200, which is
            // 0xF600; adding 0x10000 makes U+1F600.
            return appendEncoded(ctx, token,
                                 0x10000 + (int32_t(pending & 0x3FF) << 10 | (unit & 0x3FF)));
        }
        // The unit after a lone high surrogate stands as it is, even another high one.
        if (!flushPendingSurrogate(ctx, token)) return false;
        // A second high surrogate is not held for pairing: encodeUtf8 turns it into U+FFFD, and a
        // low one after it is then reported as missing its high half.
        return appendEncoded(ctx, token, unit);
    }
    if (isHighSurrogate(unit)) {
        // Nothing is written yet; the unit waits here for the next append to complete or flush it.
        token->pendingHighSurrogate = unit;
        return true;
    }
    if (isLowSurrogate(unit)) {
        reportSurrogate(ctx, token, kLexerMissingHighSurrogate, unit);
        return appendEncoded(ctx, token, GY_REPLACEMENT_CHARACTER);
    }
    return appendEncoded(ctx, token, unit);
}

const char* terminateTokenValue(GyRuntimeContext* ctx, GyToken* token) noexcept {
    // A unit still waiting is dropped, not flushed, so the value ends with what was already
    // appended.
    token->pendingHighSurrogate = 0;
    return terminated(ctx, ownerOf(token), &token->valueBuffer);
}

uint32_t tokenValueLength(GyRuntimeContext*, GyToken* token) noexcept {
    return token->valueBuffer.length;
}

bool setTokenText(GyRuntimeContext* ctx, GyToken* token, const void* bytes,
                  uint32_t count) noexcept {
    if (!assignBytes(ctx, &token->textBuffer, bytes, count)) return false;
    const char* text = terminated(ctx, ownerOf(token), &token->textBuffer);
    if (!text) return false;
    // Usually points into the token's own textBuffer, so it holds until that text is set again or
    // the token is recycled.
    token->text = text;
    token->textLength = count;
    return true;
}

bool setTokenStringValue(GyRuntimeContext* ctx, GyToken* token, const void* bytes,
                         uint32_t count) noexcept {
    // Null is accepted for an empty string only.
    if (!bytes && count) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (!assignBytes(ctx, &token->valueBuffer, bytes, count)) return false;
    const char* text = terminated(ctx, ownerOf(token), &token->valueBuffer);
    if (!text) return false;
    token->valueKind = GY_TOKEN_KIND_String;
    token->value.string = text;
    // The length counts bytes without the terminator, so a value with zero bytes inside it keeps
    // its full size.
    token->valueLength = count;
    return true;
}

bool setTokenValue(GyRuntimeContext* ctx, GyToken* token, uint32_t kind,
                   const void* value) noexcept {
    if (!value) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (kind == GY_TOKEN_KIND_String || kind == GY_TOKEN_KIND_StringRef) {
        const auto* text = static_cast<const char*>(value);
        GyByteBuffer& vb = token->valueBuffer;
        // True for the pointer terminateTokenValue returns when the value lies in the buffer. The
        // buffer's length is then used, as strlen would cut the value at an embedded zero. Any
        // other text must end with a zero byte. Both string kinds end up stored as
        // GY_TOKEN_KIND_String.
        bool own = vb.data && reinterpret_cast<const uint8_t*>(text) == vb.data;
        uint32_t length = own ? vb.length : uint32_t(std::strlen(text));
        return setTokenStringValue(ctx, token, text, length);
    }
    // Only the kind's own width is read: a narrower value has no 8 bytes behind it.
    uint32_t width = scalarWidth(kind);
    if (width == 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    // All eight bytes are cleared first, so an Int16 fills two and leaves the other six zero, with
    // nothing left of an earlier value.
    token->value.u64 = 0;
    std::memcpy(token->value.bytes, value, width);
    token->valueKind = kind;
    token->valueLength = 0;
    return true;
}

void lexerReset(GyRuntimeContext* ctx, GyLexer* lexer) noexcept {
    lexerSetStartCondition(ctx, lexer, 0);
    if (GyToken* current = lexer->currentToken) {
        // Detached before the release, so the lexer holds no pointer to a token it gave up. If
        // others still hold references, the token stays live for them. The printer and source name
        // are kept.
        lexer->currentToken = nullptr;
        releaseToken(ctx, current);
    }
    detachInput(ctx, lexer);
    lexerVtable(lexer)->scanText(ctx, lexer, reinterpret_cast<const char*>(kEmptyText));
}

const GyLexerMethods kLexerMethods{
    .setInput = lexerSetInput,
    .setInputText = lexerSetInputText,
    .fillBuffer = lexerFillBuffer,
    .setStartCondition = lexerSetStartCondition,
    .currentStartCondition = lexerCurrentStartCondition,
    .pushStartCondition = lexerPushStartCondition,
    .popStartCondition = lexerPopStartCondition,
    .newToken = lexerNewToken,
    .beginTokenValue = beginTokenValue,
    .appendValueBytes = appendValueBytes,
    .appendValueCodePoint = appendValueCodePoint,
    .appendUtf16Unit = appendUtf16Unit,
    .terminateTokenValue = terminateTokenValue,
    .tokenValueLength = tokenValueLength,
    .setTokenText = setTokenText,
    .setTokenValue = setTokenValue,
    .setTokenStringValue = setTokenStringValue,
    .resetLexer = lexerReset,
};

namespace {
// There is no copy initialiser: the pool holds the lexer's own address, and a plain copy of the
// fields would still refer to the source lexer.
const GyClassLifecycle kLexerLifecycle{
    .init = lexerInit,
    .copyInit = nullptr,
    .initWithArgs = nullptr,
};
} // namespace

// The four null slots are the part that depends on the scanner tables. A concrete lexer's table
// fills them and can take over destroy as it stands.
const GyLexerVtable kLexerVtable{
    .destroy = lexerDestroy,
    .getType = typeOf<GY_TYPEID_Lexer>,
    .scanText = nullptr,
    .scanBuffer = nullptr,
    .getPosition = nullptr,
    .nextToken = nullptr,
};

namespace {
const GyClassInfo kLexerInfo{
    .instanceSize = instanceSize<GyLexer>,
    .vtable = &kLexerVtable,
    .lifecycle = &kLexerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

// Registered as abstract, in keeping with the null slots above.
const GyTypeDescriptorLong kLexerDescriptor = abstractClass(
    {.id = GY_TYPEID_Lexer, .base = GY_TYPE_Object, .info = &kLexerInfo, .methods = &kLexerMethods});

} // namespace gy
