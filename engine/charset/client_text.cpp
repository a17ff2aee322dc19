#include "engine/charset/client_text.h"

#include <climits>

#include "engine/charset/charset.h"
#include "runtime/charset/codec.h"
#include "runtime/charset/codec_utf8.h"
#include "runtime/core/context.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/text_reader.h"
#include "runtime/stream/text_writer.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "runtime/util/byte_order.h"

namespace gy {

namespace {

// The replacement a decoder gives for a byte it cannot decode when that is to be an error.
constexpr int32_t kRefused = -1;

bool checkInputRecord(GyRuntimeContext* ctx, const GyClientText* text) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (text->length < -1) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!text->data && text->length != 0) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return true;
}

// A negative capacity would read as a huge one: refused, so nothing is ever written past the
// buffer the client gave.
bool checkOutputRecord(GyRuntimeContext* ctx, const GyClientText* text) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (text->length < 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return true;
}

// Whether a counted UTF-8 text ends inside a character: its last lead byte announces more
// continuation bytes than follow it.
bool endsInsideUtf8Character(const uint8_t* d, uint32_t n) noexcept {
    uint32_t i = n, seen = 0;
    while (i > 0 && seen < 5 && utf8::isContinuation(d[i - 1])) {
        --i;
        ++seen;
    }
    if (i == 0 || d[i - 1] < 0xC0) return false;
    return utf8::continuationsOf(d[i - 1]) > seen;
}

// The unit size of the UTF-16 and UTF-32 codecs; 0 for every other codec.
uint32_t wideUnitOf(const GyCharsetCodec* codec) noexcept {
    switch (codec->id) {
    case GY_CODEC_Utf16:
    case GY_CODEC_Utf16BE:
    case GY_CODEC_Utf16LE: return 2;
    case GY_CODEC_Utf32:
    case GY_CODEC_Utf32BE:
    case GY_CODEC_Utf32LE: return 4;
    default: return 0;
    }
}

// Code points of a client's text: a memory stream over its bytes (unbounded for length -1,
// where the reader ends the text at its first zero) under a text reader, built in place.
class ClientTextReader {
public:
    enum Result { Char, End, Failed };

    ClientTextReader(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~ClientTextReader() {
        if (readerOpen_) destroyTextReaderInPlace(ctx_, &reader_);
        if (streamOpen_) destroyStreamInPlace(ctx_, &stream_.base);
    }
    ClientTextReader(const ClientTextReader&) = delete;
    ClientTextReader& operator=(const ClientTextReader&) = delete;

    // The record is checked already.
    bool open(const GyClientText* text, const GyCharsetCodec* codec, int32_t replacement) noexcept {
        uint32_t size = text->length == -1 ? GY_MEMORY_STREAM_UNBOUNDED : uint32_t(text->length);
        streamOpen_ = initMemoryInputStream(ctx_, &stream_, text->data, size);
        if (!streamOpen_) return false;
        readerOpen_ = initTextReader(ctx_, &reader_, &stream_.base, codec, 0);
        if (!readerOpen_) return false;
        // Set directly: a Charset's replacement of 0 is a real choice, not "use the default".
        reader_.state.replacement = replacement;
        // The stream readers take a text that stops inside a UTF-8 character or inside a
        // UTF-16/32 unit for the end of the stream; in the middle of the text the same bytes
        // are malformed. A text ended by its zero needs no such check: any defect comes
        // before the zero, where the readers see it as in the middle.
        if (text->length > 0) {
            data_ = static_cast<const uint8_t*>(text->data);
            length_ = uint32_t(text->length);
            unit_ = wideUnitOf(codec);
            if (codec->id == GY_CODEC_Utf8 || codec->id == GY_CODEC_Utf8Y)
                cutCharacter_ = endsInsideUtf8Character(data_, length_);
            else if (unit_) cutCharacter_ = length_ % unit_ != 0;
        }
        return true;
    }
    // End of the text (the stream's EndOfData, cleared) or a failure with its code: InvalidData
    // for a text whose last character or unit is cut short, whatever the replacement.
    Result read(int32_t* codePoint) noexcept {
        if (textReadChar(ctx_, &reader_, codePoint)) return Char;
        if (getError(ctx_) != GY_ERROR_EndOfData) return Failed;
        if (cutCharacter_) {
            setError(ctx_, GY_ERROR_InvalidData);
            return Failed;
        }
        clearError(ctx_);
        if (endsInLoneHighSurrogate()) {
            // The UTF-16 reader, asking for the low half, met the end and let the high one go;
            // before any other unit it would be U+FFFD.
            lastUnitGiven_ = true;
            *codePoint = GY_REPLACEMENT_CHARACTER;
            return Char;
        }
        return End;
    }

private:
    // Whether the counted UTF-16 text, read to its end, ends in a high surrogate not yet given.
    // Such a last unit was never answered: the reader pairs a high half only with a low one,
    // and a byte-order mark is no surrogate.
    bool endsInLoneHighSurrogate() const noexcept {
        if (unit_ != 2 || lastUnitGiven_ || length_ < 2) return false;
        // The order the whole text was read in: chosen by a mark or by the codec, else
        // big-endian, as the stream reader has it.
        const uint8_t* last = data_ + length_ - 2;
        bool little = streamOrder(reader_.state.state) == GY_ORDER_LittleEndian;
        return isHighSurrogate(little ? loadLE16(last) : loadBE16(last));
    }

    GyRuntimeContext* ctx_;
    MemoryInputStream stream_{};
    GyTextReader reader_{};
    const uint8_t* data_ = nullptr; // a counted text's bytes; null for a zero-ended one
    uint32_t length_ = 0;
    uint32_t unit_ = 0; // 2 or 4 for UTF-16 or UTF-32
    bool streamOpen_ = false;
    bool readerOpen_ = false;
    bool cutCharacter_ = false;
    bool lastUnitGiven_ = false;
};

// Code points into a client's buffer through a Charset's codec: a memory stream over the
// buffer's capacity under a text writer, which counts on when the buffer is full.
class ClientTextWriter {
public:
    ClientTextWriter(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~ClientTextWriter() {
        if (writerOpen_) destroyTextWriterInPlace(ctx_, &writer_);
        if (streamOpen_) destroyStreamInPlace(ctx_, &stream_.base);
    }
    ClientTextWriter(const ClientTextWriter&) = delete;
    ClientTextWriter& operator=(const ClientTextWriter&) = delete;

    // The record is checked already; the client's data pointer is writable memory of
    // `length` bytes (or null, which stores nothing and only counts).
    bool open(GyClientText* text, const GyCharset* charset) noexcept {
        text_ = text;
        streamOpen_ = initMemoryOutputStream(ctx_, &stream_, const_cast<void*>(text->data),
                                             uint32_t(text->length));
        if (!streamOpen_) return false;
        writerOpen_ = initTextWriter(ctx_, &writer_, &stream_.base, charset->codec, 0);
        if (!writerOpen_) return false;
        writer_.state.replacement = int32_t(charsetReplacement(charset));
        return true;
    }
    bool write(int32_t codePoint) noexcept { return textWriteChar(ctx_, &writer_, codePoint); }
    // The byte count of the whole text into the record; LimitReached when it does not fit in
    // the record's length.
    bool finish() noexcept {
        uint32_t count = streamBytesWritten(ctx_, &stream_.base);
        if (count > uint32_t(INT32_MAX)) {
            setError(ctx_, GY_ERROR_LimitReached);
            return false;
        }
        text_->length = int32_t(count);
        return true;
    }

private:
    GyRuntimeContext* ctx_;
    GyClientText* text_ = nullptr;
    MemoryOutputStream stream_{};
    GyTextWriter writer_{};
    bool streamOpen_ = false;
    bool writerOpen_ = false;
};

// Appends code points to a buffer in batches through its codec's replace.
class BufferAppender {
public:
    BufferAppender(GyRuntimeContext* ctx, GyByteBuffer* buffer,
                   const GyCharsetCodec* codec) noexcept
        : ctx_(ctx), buffer_(buffer), codec_(codec) {
        codec_->init(ctx_, buffer_, &cursor_);
    }
    bool add(int32_t codePoint) noexcept {
        pending_[count_++] = codePoint;
        return count_ < kBatch || flush();
    }
    bool flush() noexcept {
        uint32_t n = count_;
        count_ = 0;
        return n == 0 || codec_->replace(ctx_, buffer_, &cursor_, &cursor_, pending_, n);
    }

private:
    static constexpr uint32_t kBatch = 64;
    GyRuntimeContext* ctx_;
    GyByteBuffer* buffer_;
    const GyCharsetCodec* codec_;
    GyCodecCursor cursor_{};
    int32_t pending_[kBatch];
    uint32_t count_ = 0;
};

// Replaces the buffer's text by its NFC form in the same codec. False with the buffer as it
// was.
bool normalizeToNfc(GyRuntimeContext* ctx, GyByteBuffer* buffer,
                    const GyCharsetCodec* codec) noexcept {
    GyByteBuffer fresh{};
    if (!normalizeNfcInto(ctx, buffer, codec, GY_NORMALIZE_CANONICAL, &fresh, codec)) {
        freeByteBuffer(ctx, &fresh);
        return false;
    }
    if (isForeignBuffer(buffer)) {
        // Caller memory stays where it is: the normal form goes back into it.
        uint32_t length = buffer->length;
        buffer->length = 0;
        bool ok = appendBytesEx(ctx, codec->unitSize(ctx), buffer, fresh.data, fresh.length);
        if (!ok) buffer->length = length; // the old text is still there: fresh went elsewhere
        freeByteBuffer(ctx, &fresh);
        return ok;
    }
    freeByteBuffer(ctx, buffer);
    *buffer = fresh;
    return true;
}

// Decodes a checked client record into destination, which is emptied first.
bool decodeClientText(GyRuntimeContext* ctx, const GyCharset* charset, const GyClientText* text,
                      GyByteBuffer* destination, const GyCharsetCodec* destinationCodec,
                      uint32_t flags) noexcept {
    if (!destination || !destinationCodec) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (isReadOnlyView(destination)) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    destination->length = 0;
    bool ok;
    {
        ClientTextReader reader(ctx);
        int32_t replacement =
            (flags & GY_CLIENT_TEXT_REPLACE) ? int32_t(charsetReplacement(charset)) : kRefused;
        ok = reader.open(text, charset->codec, replacement);
        BufferAppender out(ctx, destination, destinationCodec);
        for (int32_t cp; ok;) {
            ClientTextReader::Result r = reader.read(&cp);
            if (r == ClientTextReader::End) break;
            if (r == ClientTextReader::Failed) {
                ok = false;
            } else if (cp == kRefused) {
                // Undecodable without a replacement wanted, or an undefined windows-1252 byte.
                setError(ctx, GY_ERROR_InvalidArgument);
                ok = false;
            } else {
                ok = out.add(cp);
            }
        }
        // What was decoded before a failure stays in the destination, under the first code.
        uint32_t code = getError(ctx);
        bool flushed = out.flush();
        if (!ok && !flushed) setError(ctx, code);
        ok = ok && flushed;
    }
    if (ok && (flags & GY_CLIENT_TEXT_NFC)) ok = normalizeToNfc(ctx, destination, destinationCodec);
    return ok;
}

// Encodes every code point of a buffer into a checked output record.
bool encodeClientText(GyRuntimeContext* ctx, const GyByteBuffer* source,
                      const GyCharsetCodec* sourceCodec, const GyCharset* charset,
                      GyClientText* text) noexcept {
    ClientTextWriter writer(ctx);
    if (!writer.open(text, charset)) return false;
    GyCodecCursor cursor;
    sourceCodec->init(ctx, source, &cursor);
    while (cursor.position < source->length)
        if (!writer.write(sourceCodec->next(ctx, source, &cursor))) return false;
    return writer.finish();
}

} // namespace

bool transcodeClientText(GyRuntimeContext* ctx, const GyCharset* source,
                         const GyClientText* sourceText, const GyCharset* destination,
                         GyClientText* destinationText) noexcept {
    if (!source || !destination) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!checkInputRecord(ctx, sourceText) || !checkOutputRecord(ctx, destinationText))
        return false;
    ClientTextReader reader(ctx);
    if (!reader.open(sourceText, source->codec, int32_t(charsetReplacement(source)))) return false;
    ClientTextWriter writer(ctx);
    if (!writer.open(destinationText, destination)) return false;
    for (int32_t cp;;) {
        ClientTextReader::Result r = reader.read(&cp);
        if (r == ClientTextReader::End) break;
        if (r == ClientTextReader::Failed || !writer.write(cp)) return false;
    }
    return writer.finish();
}

GyString* newStringFromClientText(GyRuntimeContext* ctx, GyHandleValue charset,
                                  const GyClientText* text) noexcept {
    CharsetRef cs(ctx, charset);
    if (!cs.get()) return nullptr;
    if (!text || !text->data) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    if (!checkInputRecord(ctx, text)) return nullptr;
    GyString* string = newString(ctx, cs.get()->codec);
    if (!string) return nullptr;
    if (!decodeClientText(ctx, cs.get(), text, &string->bytes, string->codec, 0)) {
        deleteString(ctx, string);
        return nullptr;
    }
    return string;
}

bool stringToClientText(GyRuntimeContext* ctx, const GyString* string, GyHandleValue charset,
                        GyClientText* text) noexcept {
    CharsetRef cs(ctx, charset);
    if (!cs.get()) return false;
    if (!checkOutputRecord(ctx, text)) return false;
    if (!string) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return encodeClientText(ctx, &string->bytes, string->codec, cs.get(), text);
}

bool clientTextToBytes(GyRuntimeContext* ctx, GyHandleValue charset, const GyClientText* text,
                       GyByteBuffer* destination, const GyCharsetCodec* destinationCodec,
                       uint32_t flags) noexcept {
    CharsetRef cs(ctx, charset);
    if (!cs.get()) return false;
    if (!checkInputRecord(ctx, text)) return false;
    if (!decodeClientText(ctx, cs.get(), text, destination, destinationCodec, flags)) return false;
    if (destination->length == 0 && !(flags & GY_CLIENT_TEXT_ALLOW_EMPTY)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return true;
}

bool bytesToClientText(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       const GyCharsetCodec* sourceCodec, GyHandleValue charset,
                       GyClientText* text) noexcept {
    CharsetRef cs(ctx, charset);
    if (!cs.get()) return false;
    if (!text || text->length == -1) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (!checkOutputRecord(ctx, text)) return false;
    if (!source || !sourceCodec) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!checkSourceBuffer(ctx, source)) return false;
    return encodeClientText(ctx, source, sourceCodec, cs.get(), text);
}

} // namespace gy
