/*
 * Turns characters, UTF-8 text and formatted output into bytes on a chosen sink. The public write
 * functions apply the line rules, startLine and newLine, and then pass through emitRaw or
 * emitRawAscii, which reach the sink through the printer's vtable or copy straight into a UTF-8
 * buffer. Shared state sits in the printer record: ok gates output, atLineStart delays indentation
 * until a line has content, and the cursor or stream state carries the encoding position from one
 * character to the next. Initialisation picks a sink form by argument size, and destruction
 * flushes before it releases what the printer holds.
 */
#include "runtime/print/text_printer.h"

#include <cstring>

#include "glyphora/gy_charset.h"
#include "runtime/charset/codec.h"
#include "runtime/core/client_callback.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/services/text_service.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/callback_streams.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/text_writer.h"
#include "runtime/text/byte_buffer.h"

namespace gy {

// LP64 layouts (docs/abi.md). The three TextPrinter forms must stay apart by size.
static_assert(sizeof(void*) != 8 || sizeof(GyTextPrinterSinkArgs) == 40);
static_assert(sizeof(void*) != 8 || sizeof(GyTextPrinterStreamArgs) == 24);
static_assert(sizeof(void*) != 8 || sizeof(GyTextPrinterCallbackArgs) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GyStringPrinterArgs) == 16);
static_assert(sizeof(void*) != 8 || sizeof(GyTextPrinter) == 80);
// The 24 bytes beyond GyTextPrinter's 80 hold the string printer's own buffer record.
static_assert(sizeof(void*) != 8 || sizeof(GyStringPrinter) == 104);
// Checked without the pointer-size condition of the lines above, because textPrinterInitWithArgs
// tells the forms apart by size alone on any platform. Two forms of equal size would make the
// first test win and read the other's fields as its own.
static_assert(sizeof(GyTextPrinterSinkArgs) != sizeof(GyTextPrinterStreamArgs) &&
              sizeof(GyTextPrinterSinkArgs) != sizeof(GyTextPrinterCallbackArgs) &&
              sizeof(GyTextPrinterStreamArgs) != sizeof(GyTextPrinterCallbackArgs));

namespace {

// The modes are unsigned and start at 0, so this one upper bound is the whole range check.
constexpr uint32_t kMaxNewlineMode = GY_NEWLINE_CR;

// Valid only because the GyTextPrinter record is the first member of GyStringPrinter, and only for
// a printer whose vtable is known to be a string printer's.
GyStringPrinter* asStringPrinter(GyTextPrinter* printer) noexcept {
    return reinterpret_cast<GyStringPrinter*>(printer);
}

// Codecs are static records, so comparing addresses identifies them. Both of these store a
// character below 0x80 as that single byte, which the direct copy in emitRawAscii depends on.
bool isUtf8(const GyCharsetCodec* codec) noexcept {
    return codec == &kUtf8Codec || codec == &kUtf8YCodec;
}

// ---- Sinks ----

bool textPrinterPutRawChar(GyRuntimeContext* ctx, GyTextPrinter* p, int32_t codePoint) noexcept {
    switch (p->sinkKind) {
    case GY_PRINTER_SINK_ByteBuffer:
        // A buffer sink keeps its place in the printer's cursor, not in streamState, and the same
        // cursor serves as both cursor arguments. directAppendBuffer later compares its position
        // with the buffer's length.
        return p->codec->replace(ctx, static_cast<GyByteBuffer*>(p->sink), &p->cursor, &p->cursor,
                                 &codePoint, 1);
    case GY_PRINTER_SINK_OutputStream:
    case GY_PRINTER_SINK_Callback:
        // streamState lives in the printer because a stream has no cursor: whatever the codec must
        // remember between two characters has to survive from one call to the next.
        return p->codec->writeChar(ctx, static_cast<GyOutputStream*>(p->sink), &p->streamState,
                                   codePoint);
    case GY_PRINTER_SINK_TextWriter:
        // The writer does its own encoding, so the printer's codec plays no part here and may be
        // null.
        return textWriteChar(ctx, static_cast<GyTextWriter*>(p->sink), codePoint);
    // The two kinds write and flush alike. They differ in textPrinterDestroy, where only the held
    // one gives up a reference.
    case GY_PRINTER_SINK_ByteStream:
    case GY_PRINTER_SINK_HeldByteStream:
        return p->codec->writeChar(ctx, byteStreamOutput(static_cast<GyByteStream*>(p->sink)),
                                   &p->streamState, codePoint);
    default: setError(ctx, GY_ERROR_Unsupported); return false;
    }
}

bool textPrinterFlushSink(GyRuntimeContext* ctx, GyTextPrinter* p) noexcept {
    switch (p->sinkKind) {
    case GY_PRINTER_SINK_ByteBuffer:
        // The terminator is a convenience for readers of the buffer; a buffer that cannot take
        // one still holds every character written.
        p->codec->terminate(ctx, static_cast<GyByteBuffer*>(p->sink));
        return true;
    case GY_PRINTER_SINK_OutputStream:
    case GY_PRINTER_SINK_Callback: return streamFlush(ctx, static_cast<GyOutputStream*>(p->sink));
    case GY_PRINTER_SINK_TextWriter:
        return streamFlush(ctx, static_cast<GyTextWriter*>(p->sink)->output);
    case GY_PRINTER_SINK_ByteStream:
    case GY_PRINTER_SINK_HeldByteStream:
        return streamFlush(ctx, byteStreamOutput(static_cast<GyByteStream*>(p->sink)));
    default: setError(ctx, GY_ERROR_Unsupported); return false;
    }
}

// Goes to the embedded buffer without looking at sinkKind, since a string printer has no other
// sink.
bool stringPrinterPutRawChar(GyRuntimeContext* ctx, GyTextPrinter* p, int32_t codePoint) noexcept {
    return p->codec->replace(ctx, &asStringPrinter(p)->buffer, &p->cursor, &p->cursor, &codePoint,
                             1);
}

// A failed terminator does not turn ok off, as with any buffer sink. stringPrinterGetString
// terminates again and reports that failure by returning null.
bool stringPrinterFlushSink(GyRuntimeContext* ctx, GyTextPrinter* p) noexcept {
    p->codec->terminate(ctx, &asStringPrinter(p)->buffer);
    return true;
}

// The buffer that ASCII may be copied into directly: a byte-buffer sink of our own classes in
// UTF-8, written at its end. There a byte below 0x80 is exactly what the codec's replace would
// store, so runs of them skip the per-character call.
GyByteBuffer* directAppendBuffer(GyTextPrinter* p) noexcept {
    GyByteBuffer* buffer;
    const GyTextPrinterVtable* vt = printerVtable(p);
    // The test is on the vtable slot, not on the class, so a class that puts its own putRawChar in
    // the slot drops out of the shortcut and still sees each character.
    if (vt->putRawChar == stringPrinterPutRawChar) buffer = &asStringPrinter(p)->buffer;
    else if (vt->putRawChar == textPrinterPutRawChar && p->sinkKind == GY_PRINTER_SINK_ByteBuffer)
        buffer = static_cast<GyByteBuffer*>(p->sink);
    else return nullptr;
    // The caller owns a plain buffer sink and may have changed its length since the last write.
    // The cursor then no longer stands at the end, and a plain append would put the text in the
    // wrong place.
    if (!isUtf8(p->codec) || p->cursor.position != buffer->length) return nullptr;
    return buffer;
}

// ---- Character rules ----

inline void emitRaw(GyRuntimeContext* ctx, GyTextPrinter* p, int32_t codePoint) noexcept {
    // The count goes up only after the sink has accepted the character, and it includes
    // indentation and newline characters. The first refusal clears ok, which makes later calls
    // return here.
    if (!p->ok) return;
    if (putRawChar(ctx, p, codePoint)) ++p->charactersWritten;
    else p->ok = 0;
}

// Bytes below 0x80 with no line feed among them, straight to the sink.
void emitRawAscii(GyRuntimeContext* ctx, GyTextPrinter* p, const char* text, size_t n) noexcept {
    if (n == 0 || !p->ok) return;
    // Fetched anew for each run, because the codec, cursor and length conditions can change
    // between calls.
    if (GyByteBuffer* buffer = directAppendBuffer(p)) {
        // Room for the text and the terminator's byte is checked here first: the usual case.
        uint64_t needed = uint64_t(buffer->length) + n;
        // Strictly less, so one byte stays free for the terminator. With length 10 and n 5, needed
        // is 15: a capacity of 16 fits, while a capacity of 15 goes on to reserveBytes. The 64-bit
        // sum cannot wrap, although the length field has only 32 bits.
        bool fits = needed < buffer->capacity && !isReadOnlyView(buffer);
        if (fits || reserveBytes(ctx, 1, buffer, needed)) {
            // The data pointer is read only now, after reserveBytes, since growing a buffer may
            // move its storage.
            std::memcpy(buffer->data + buffer->length, text, n);
            buffer->length += uint32_t(n);
            // The cursor has to follow the length, or the next call would fail the end-of-buffer
            // test in directAppendBuffer and the codec would continue at an old position.
            p->cursor.position = buffer->length;
            p->charactersWritten += uint32_t(n);
            return;
        }
        // A buffer that cannot grow has failed; a fixed one takes, character by character,
        // exactly what fits.
        if (!(buffer->flags & GY_BYTEBUFFER_FIXED)) {
            p->ok = 0;
            return;
        }
    }
    // Serves the other sinks as well as a full fixed buffer. The loop ends with the first refused
    // character, so charactersWritten counts exactly what the sink took.
    for (size_t i = 0; i < n && p->ok; ++i) emitRaw(ctx, p, static_cast<unsigned char>(text[i]));
}

constexpr char kSpaces[] = "                                                                ";
// One less than the array size, to leave out the closing NUL.
constexpr size_t kSpaceCount = sizeof kSpaces - 1;

// Sends whole blocks and then the remainder, so an indentation of any width needs no allocation.
// It uses emitRawAscii and not printerWriteAscii, because the line rules are already being applied
// by startLine.
void emitRawSpaces(GyRuntimeContext* ctx, GyTextPrinter* p, uint64_t n) noexcept {
    while (n > 0 && p->ok) {
        size_t take = n < kSpaceCount ? size_t(n) : kSpaceCount;
        emitRawAscii(ctx, p, kSpaces, take);
        n -= take;
    }
}

// Rule 2: the indentation of a line that receives its first character.
inline void startLine(GyRuntimeContext* ctx, GyTextPrinter* p) noexcept {
    if (!p->atLineStart) return;
    // Cleared before the spaces go out: from here on the line counts as begun, even if the sink
    // fails partway through the indentation.
    p->atLineStart = 0;
    // Multiplied in 64 bits, so a large level and width cannot overflow. Level 3 with width 4
    // gives 12 spaces; a zero or negative product gives none.
    int64_t spaces = int64_t(p->indentLevel) * p->indentWidth;
    if (spaces > 0) emitRawSpaces(ctx, p, uint64_t(spaces));
}

// Rule 3: a line feed. A mode outside 0 to 2 emits nothing and only starts a new line.
void newLine(GyRuntimeContext* ctx, GyTextPrinter* p) noexcept {
    switch (p->newlineMode) {
    // Written raw, so this line feed is not translated a second time. CRLF adds two to
    // charactersWritten.
    case GY_NEWLINE_LF: emitRawAscii(ctx, p, "\n", 1); break;
    case GY_NEWLINE_CRLF: emitRawAscii(ctx, p, "\r\n", 2); break;
    case GY_NEWLINE_CR: emitRawAscii(ctx, p, "\r", 1); break;
    default: break;
    }
    // Only marks the new line. The spaces wait for the next visible character, which keeps blank
    // lines free of trailing blanks.
    p->atLineStart = 1;
}

// Decodes one UTF-8 character at text (n > 0 bytes remain) as the UTF-8 codec's next does; the
// codec looks at most six bytes ahead, so a short window over the text gives the same result
// however long the text is.
int32_t decodeUtf8(GyRuntimeContext* ctx, const char* text, size_t n, size_t* used) noexcept {
    // The length is cut to 16 before it is narrowed to 32 bits, so a text of more than 4 GiB still
    // gives a correct window. The window never reaches past n, hence used cannot exceed n and the
    // caller's subtraction cannot wrap.
    GyByteBuffer window = byteBufferView(text, uint32_t(n < 16 ? n : 16));
    GyCodecCursor cursor{0, 0, GY_DEFAULT_REPLACEMENT};
    int32_t cp = kUtf8Codec.next(ctx, &window, &cursor);
    *used = cursor.position ? cursor.position : 1;
    return cp;
}

// The last step of each form, run once the sink is in place. Setting ok here and nowhere earlier
// means that a form which returned early leaves a printer that writes nothing and is not flushed
// on destruction.
bool initFields(GyTextPrinter* p) noexcept {
    p->indentLevel = 0;
    p->indentWidth = 1;
    p->charactersWritten = 0;
    p->atLineStart = 1;
    p->ok = 1;
    return true;
}

// Resolves a Charset handle (0: the context's default) to its codec. Only the codec, a static
// record, is kept, so the Charset's reference is dropped at once. InvalidHandle for a handle
// that names nothing or a missing default, InvalidObjectType for another class.
const GyCharsetCodec* charsetCodec(GyRuntimeContext* ctx, gyHandle handle) noexcept {
    const auto* methods = static_cast<const GyCharsetMethods*>(methodsOf(ctx, GY_TYPEID_Charset));
    if (!handle) {
        GyCharset* charset = methods ? methods->defaultCharset(ctx, true) : nullptr;
        if (!charset) {
            // Without the Charset methods nothing has been called that could record a code, so it
            // is recorded here. If defaultCharset itself returned null, no second code is set over
            // its own.
            if (!methods) setError(ctx, GY_ERROR_InvalidHandle);
            return nullptr;
        }
        // Read before the reference is dropped, since the Charset may not outlive it.
        const GyCharsetCodec* codec = charset->codec;
        dropStrongRef(ctx, charset);
        return codec;
    }
    void* object = pinHandleObject(ctx, reinterpret_cast<GyHandleValue>(handle));
    if (!object) return nullptr;
    // Without the Charset methods the type stays null, and the handle then fails as
    // InvalidObjectType, for no object can be shown to be a Charset.
    GyType* charsetType = methods ? getType(ctx, GY_TYPEID_Charset) : nullptr;
    const GyCharsetCodec* codec = nullptr;
    if (charsetType && isInstance(ctx, object, charsetType))
        codec = static_cast<GyCharset*>(object)->codec;
    else setError(ctx, GY_ERROR_InvalidObjectType);
    unpinObject(ctx, object);
    return codec;
}

bool checkNewlineMode(GyRuntimeContext* ctx, uint32_t mode) noexcept {
    if (mode <= kMaxNewlineMode) return true;
    setError(ctx, GY_ERROR_InvalidArgument);
    return false;
}

// The sink form: a sink the caller owns (kinds 0 to 3).
bool initWithSink(GyRuntimeContext* ctx, GyTextPrinter* p,
                  const GyTextPrinterSinkArgs* a) noexcept {
    // The held-stream and callback kinds are refused as arguments because textPrinterDestroy
    // releases their sinks, and a sink given in this form belongs to the caller.
    if (a->sinkKind > GY_PRINTER_SINK_ByteStream || !a->sink) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!checkNewlineMode(ctx, a->newlineMode)) return false;
    if (!sharedObjectInit(ctx, p)) return false;
    p->sinkKind = a->sinkKind;
    p->sink = a->sink;
    p->codec = a->codec;
    p->newlineMode = a->newlineMode;
    p->flushAfterPrint = a->flushAfterPrint ? 1 : 0;
    if (p->sinkKind == GY_PRINTER_SINK_ByteBuffer) {
        if (!p->codec) p->codec = &kUtf8Codec;
        auto* buffer = static_cast<GyByteBuffer*>(p->sink);
        // Runs before the position is set, because init is given the cursor too and could
        // otherwise undo the move to the end.
        p->codec->init(ctx, buffer, &p->cursor);
        p->cursor.position = buffer->length; // append after what the buffer holds
    } else if (p->sinkKind != GY_PRINTER_SINK_TextWriter && !p->codec) {
        // A TextWriter sink keeps a null codec if none was given, so printerCodec can return null
        // for a working printer.
        p->codec = &kUtf8Codec;
    }
    return initFields(p);
}

// The stream form: a ByteStream by handle, held by a strong reference.
bool initWithStream(GyRuntimeContext* ctx, GyTextPrinter* p,
                    const GyTextPrinterStreamArgs* a) noexcept {
    if (!checkNewlineMode(ctx, a->newlineMode)) return false;
    if (!sharedObjectInit(ctx, p)) return false;
    // From here until the sink is stored, each failure path has to unpin the stream, or the
    // reference would leak.
    void* stream = pinHandleObject(ctx, reinterpret_cast<GyHandleValue>(a->byteStream));
    if (!stream) return false;
    GyType* byteStream = getType(ctx, GY_TYPE_ByteStream);
    if (!byteStream || !isInstance(ctx, stream, byteStream)) {
        unpinObject(ctx, stream);
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    const GyCharsetCodec* codec = charsetCodec(ctx, a->charset);
    if (!codec) {
        unpinObject(ctx, stream);
        return false;
    }
    // Kind and sink are stored together and only after all checks have passed, so
    // textPrinterDestroy does not drop a reference that a failure path has already given back.
    p->sinkKind = GY_PRINTER_SINK_HeldByteStream;
    p->sink = stream; // the pin is the printer's strong reference
    p->codec = codec;
    p->newlineMode = a->newlineMode;
    p->flushAfterPrint = 0;
    return initFields(p);
}

// The sink of the callback form: a CallbackOutputStream whose callback runs the client's under
// the callback guard, with what the guard needs beside it. A client that threw or faulted is
// not called again.
struct ClientSink {
    CallbackOutputStream stream; // first: the printer's sink pointer is the stream
    GyRuntimeContext* ctx;
    GyStreamWriteCallback write;
    void* user;
    bool stopped;
};

uint32_t guardedClientWrite(const void* buffer, uint32_t n, void* state) noexcept {
    auto* sink = static_cast<ClientSink*>(state);
    // Also covers destruction, when the stream hands on its remaining bytes: a client that failed
    // once is not called for those either.
    if (sink->stopped) return 0;
    uint32_t taken = 0;
    // The count is set inside the guarded call, so it means something only when the guard reports
    // success. A failed call counts as nothing taken.
    if (!callClient(sink->ctx, [&] { taken = sink->write(buffer, n, sink->user); })) {
        sink->stopped = true; // InvalidCallback is recorded; the stream keeps it
        return 0;
    }
    return taken;
}

// The stream goes first, since emptying its buffer calls guardedClientWrite, which still reads the
// fields of this block.
void destroyClientSink(GyRuntimeContext* ctx, ClientSink* sink) noexcept {
    destroyStreamInPlace(ctx, &sink->stream.base); // hands on what it still buffers
    contextFree(ctx, sink);
}

// The callback form: a callback stream of the printer's own over the client's callback.
bool initWithCallback(GyRuntimeContext* ctx, GyTextPrinter* p,
                      const GyTextPrinterCallbackArgs* a) noexcept {
    if (!checkNewlineMode(ctx, a->newlineMode)) return false;
    if (!sharedObjectInit(ctx, p)) return false;
    if (!a->write) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    auto* sink = static_cast<ClientSink*>(contextAlloc(ctx, 1, sizeof(ClientSink)));
    if (!sink) return false;
    // The guard's fields are filled in before the stream exists, because the stream receives this
    // block as its callback state.
    sink->ctx = ctx;
    sink->write = a->write;
    sink->user = a->user;
    sink->stopped = false;
    if (!initCallbackOutputStream(ctx, &sink->stream, guardedClientWrite, sink)) {
        // The stream was not set up, so only the memory is released. After this point a failure
        // has to go through destroyClientSink, which ends the stream as well.
        contextFree(ctx, sink);
        return false;
    }
    const GyCharsetCodec* codec = charsetCodec(ctx, a->charset);
    if (!codec) {
        destroyClientSink(ctx, sink);
        return false;
    }
    p->sinkKind = GY_PRINTER_SINK_Callback;
    // The stream is the first member of ClientSink, and textPrinterDestroy relies on that to turn
    // this pointer back into the whole block.
    p->sink = &sink->stream.base;
    p->codec = codec;
    p->newlineMode = a->newlineMode;
    p->flushAfterPrint = 1;
    return initFields(p);
}

// Chooses the form by size alone: on LP64, 40 bytes mean a sink, 24 a stream and 32 a callback.
// Null arguments or another size end in InvalidInitArguments. String printers come through here
// too, with sink arguments built over their own buffer.
bool textPrinterInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                             uint32_t size) noexcept {
    auto* p = static_cast<GyTextPrinter*>(object);
    // A printer whose initialisation fails is never usable.
    p->ok = 0;
    // Set for all forms alike, before the form is known, so that encoding starts from a clean
    // state whichever sink is chosen.
    p->streamState = GyCodecStreamState{0, GY_DEFAULT_REPLACEMENT};
    p->cursor = GyCodecCursor{0, 0, GY_DEFAULT_REPLACEMENT};
    if (args && size == sizeof(GyTextPrinterSinkArgs))
        return initWithSink(ctx, p, static_cast<const GyTextPrinterSinkArgs*>(args));
    if (args && size == sizeof(GyTextPrinterStreamArgs))
        return initWithStream(ctx, p, static_cast<const GyTextPrinterStreamArgs*>(args));
    if (args && size == sizeof(GyTextPrinterCallbackArgs))
        return initWithCallback(ctx, p, static_cast<const GyTextPrinterCallbackArgs*>(args));
    setError(ctx, GY_ERROR_InvalidInitArguments);
    return false;
}

void textPrinterDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* p = static_cast<GyTextPrinter*>(object);
    // Needs the sink alive, so it precedes the release below. It goes through the vtable, and a
    // printer that has failed is not flushed.
    if (p->ok) p->ok = flushPrinterSink(ctx, p) ? 1 : 0;
    // Only sinks the printer holds itself are released. Buffers, streams and writers passed in the
    // sink form stay with their owner.
    if (p->sinkKind == GY_PRINTER_SINK_HeldByteStream) dropStrongRef(ctx, p->sink);
    else if (p->sinkKind == GY_PRINTER_SINK_Callback)
        destroyClientSink(ctx, reinterpret_cast<ClientSink*>(p->sink));
    p->sink = nullptr;
    sharedObjectDestroy(ctx, object);
}

// ---- StringPrinter ----

bool initStringPrinterBuffer(GyRuntimeContext* ctx, GyStringPrinter* sp,
                             const GyCharsetCodec* codec, uint32_t newlineMode) noexcept {
    // Has to be empty before the sink form runs, as initWithSink reads the length to place the
    // cursor.
    sp->buffer = GyByteBuffer{nullptr, 0, 0, 0};
    // The sink pointer points into the printer object itself, so the record must stay at its
    // address for as long as it lives.
    GyTextPrinterSinkArgs args{GY_PRINTER_SINK_ByteBuffer, &sp->buffer, codec, newlineMode, 1, 0};
    return textPrinterInitWithArgs(ctx, sp, &args, sizeof args);
}

bool stringPrinterInit(GyRuntimeContext* ctx, void* object) noexcept {
    auto* sp = static_cast<GyStringPrinter*>(object);
    sp->printer.ok = 0;
    return initStringPrinterBuffer(ctx, sp, &kUtf8Codec, GY_NEWLINE_LF);
}

bool stringPrinterInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                               uint32_t size) noexcept {
    auto* sp = static_cast<GyStringPrinter*>(object);
    // Cleared here as well, because the returns below happen before textPrinterInitWithArgs would
    // do it.
    sp->printer.ok = 0;
    if (!args || size != sizeof(GyStringPrinterArgs)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    const auto* a = static_cast<const GyStringPrinterArgs*>(args);
    if (!checkNewlineMode(ctx, a->newlineMode)) return false;
    const GyCharsetCodec* codec = charsetCodec(ctx, a->charset);
    if (!codec) return false;
    return initStringPrinterBuffer(ctx, sp, codec, a->newlineMode);
}

void stringPrinterDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* sp = static_cast<GyStringPrinter*>(object);
    // The buffer is freed last: the flush inside this call still writes a terminator into it.
    textPrinterDestroy(ctx, object);
    freeByteBuffer(ctx, &sp->buffer);
}

// ---- Class information ----

const void* textPrinterQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_TextPrinterApi ? &kTextPrinterMethods : nullptr;
}
// Hands out the vtable itself, because reset and getString are slots there and not part of the
// shared method table.
const void* stringPrinterQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_StringPrinterApi ? &kStringPrinterVtable : nullptr;
}

// Has no init entry, since a text printer cannot exist without a sink. A string printer brings its
// own buffer and can therefore start without arguments.
const GyClassLifecycle kTextPrinterLifecycle{
    .init = nullptr,
    .copyInit = nullptr,
    .initWithArgs = textPrinterInitWithArgs,
};
const GyClassInfo kTextPrinterInfo{
    .instanceSize = instanceSize<GyTextPrinter>,
    .vtable = &kTextPrinterVtable,
    .lifecycle = &kTextPrinterLifecycle,
    .queryInterface = {textPrinterQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassLifecycle kStringPrinterLifecycle{
    .init = stringPrinterInit,
    .copyInit = nullptr,
    .initWithArgs = stringPrinterInitWithArgs,
};
const GyClassInfo kStringPrinterInfo{
    .instanceSize = instanceSize<GyStringPrinter>,
    .vtable = &kStringPrinterVtable,
    .lifecycle = &kStringPrinterLifecycle,
    .queryInterface = {stringPrinterQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// ---- Output primitives ----

void printerWriteAscii(GyRuntimeContext* ctx, GyTextPrinter* p, const char* text,
                       size_t n) noexcept {
    // Splits the text at line feeds so that each run needs one startLine and one copy. With CRLF,
    // level 1 and width 2, the text "ab\ncd" becomes two spaces, "ab", CR LF, two spaces, "cd",
    // and charactersWritten grows by 10.
    while (n > 0 && p->ok) {
        if (*text == '\n') {
            newLine(ctx, p);
            ++text;
            --n;
            continue;
        }
        // Starts at 1 because the first byte is already known not to be a line feed, so every pass
        // consumes something.
        size_t run = 1;
        while (run < n && text[run] != '\n') ++run;
        startLine(ctx, p);
        emitRawAscii(ctx, p, text, run);
        text += run;
        n -= run;
    }
}

void printerRepeat(GyRuntimeContext* ctx, GyTextPrinter* p, char c, size_t count) noexcept {
    char block[64];
    std::memset(block, c, sizeof block);
    // A count of 150 goes out as 64, 64 and 22. The blocks pass through the line rules, so padding
    // at the start of a line is indented first.
    while (count > 0 && p->ok) {
        size_t take = count < sizeof block ? count : sizeof block;
        printerWriteAscii(ctx, p, block, take);
        count -= take;
    }
}

void printerWriteUtf8(GyRuntimeContext* ctx, GyTextPrinter* p, const char* text, size_t n,
                      bool skipMark) noexcept {
    if (!p || !p->ok || !text) return;
    // Tested once, ahead of the loop, so a mark further into the text is printed like any other
    // character.
    if (skipMark && n >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        n -= 3;
    }
    while (n > 0 && p->ok) {
        // A run of ASCII without line feeds goes out in one piece.
        size_t run = 0;
        while (run < n && static_cast<unsigned char>(text[run]) < 0x80 && text[run] != '\n') ++run;
        // A run of zero means the first byte is a line feed or begins a non-ASCII character, and
        // the branches below deal with those one at a time.
        if (run) {
            startLine(ctx, p);
            emitRawAscii(ctx, p, text, run);
            text += run;
            n -= run;
        } else if (*text == '\n') {
            newLine(ctx, p);
            ++text;
            --n;
        } else {
            size_t used;
            int32_t cp = decodeUtf8(ctx, text, n, &used);
            // Goes through the full character rules, so a non-ASCII character that opens a line is
            // indented as well.
            printerPutChar(ctx, p, cp);
            text += used;
            n -= used;
        }
    }
}

// ---- Class methods ----

const GyCharsetCodec* printerCodec(GyRuntimeContext*, GyTextPrinter* printer) noexcept {
    return printer ? printer->codec : nullptr;
}

void printerFlush(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept {
    // Only a printer that is still ok is flushed, so a successful flush cannot revive one that has
    // failed.
    if (printer && printer->ok) printer->ok = flushPrinterSink(ctx, printer) ? 1 : 0;
}

void printerPutChar(GyRuntimeContext* ctx, GyTextPrinter* p, int32_t codePoint) noexcept {
    if (!p || !p->ok) return;
    if (codePoint == '\n') {
        newLine(ctx, p);
        return;
    }
    startLine(ctx, p);
    // The unsigned cast sends negative values down the codec path: -1 becomes 4294967295 and is
    // not mistaken for ASCII.
    if (uint32_t(codePoint) < 0x80) {
        char c = char(codePoint);
        emitRawAscii(ctx, p, &c, 1);
    } else {
        emitRaw(ctx, p, codePoint);
    }
}

void printerWriteText(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* text,
                      ptrdiff_t length) noexcept {
    if (!printer || !printer->ok || !text) return;
    // Any negative length, not just -1, means the text is measured. A length of 0 writes nothing.
    // The mark is skipped on each call, so a text passed in pieces loses one at the head of a
    // later piece too.
    size_t n = length < 0 ? textLength(ctx, text) : size_t(length);
    printerWriteUtf8(ctx, printer, text, n, true);
}

void printerPrintf(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* format,
                   ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    formatText(ctx, printer, format, arguments);
    va_end(arguments);
}

// The level is read when a line receives its first character, so a change in the middle of a line
// shows only from the next one. It stops at INT32_MAX here and at 0 in printerDedent, which makes
// surplus calls harmless to the range.
void printerIndent(GyRuntimeContext*, GyTextPrinter* printer) noexcept {
    if (printer && printer->indentLevel < INT32_MAX) ++printer->indentLevel;
}

void printerDedent(GyRuntimeContext*, GyTextPrinter* printer) noexcept {
    if (printer && printer->indentLevel > 0) --printer->indentLevel;
}

bool printerIsOk(GyRuntimeContext*, GyTextPrinter* printer) noexcept {
    return printer && printer->ok;
}

const char* printObject(GyRuntimeContext* ctx, void* object, GyByteBuffer* buffer) noexcept {
    const auto* printable = object ? static_cast<const GyPrintableApi*>(
                                         queryInterface(ctx, object, GY_INTERFACEID_Printable))
                                   : nullptr;
    if (!printable || !printable->print) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    // Appends behind what the buffer already holds. The printer borrows the buffer, so destroying
    // the printer below leaves the text in place.
    GyTextPrinter* printer = createBufferPrinter(ctx, buffer, &kUtf8Codec, GY_NEWLINE_LF, false);
    if (!printer) return nullptr;
    printable->print(ctx, object, printer);
    // The ok flag has to be read before the printer is destroyed, and a failed print returns null
    // even though part of its text may be in the buffer.
    const char* text =
        printer->ok ? static_cast<const char*>(kUtf8Codec.terminate(ctx, buffer)) : nullptr;
    destroyObject(ctx, printer);
    return text;
}

void stringPrinterReset(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept {
    printerFlush(ctx, printer);
    // Only the length goes back to zero, so the storage is reused. The cursor has to move with it,
    // or later writes would start at the old end. Indentation, the line-start state and ok carry
    // over.
    asStringPrinter(printer)->buffer.length = 0;
    printer->cursor.position = 0;
    printer->charactersWritten = 0;
}

const void* stringPrinterGetString(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept {
    printerFlush(ctx, printer);
    // Called directly as well as through the flush, since the flush is skipped on a failed printer
    // and does not return the text. The pointer refers to the printer's own buffer, so later
    // writes, a reset or destruction can invalidate it.
    return printer->codec->terminate(ctx, &asStringPrinter(printer)->buffer);
}

bool isTextPrinter(GyRuntimeContext* ctx, void* object) noexcept {
    // The descriptor is looked up first, so a context without the class answers false before its
    // type is asked for.
    if (!object || !descriptorOf(ctx, GY_TYPEID_TextPrinter)) return false;
    GyType* type = typeOf<GY_TYPEID_TextPrinter>(ctx);
    return type && isInstance(ctx, object, type);
}

bool isStringPrinter(GyRuntimeContext* ctx, void* object) noexcept {
    if (!object || !descriptorOf(ctx, GY_TYPEID_StringPrinter)) return false;
    GyType* type = typeOf<GY_TYPEID_StringPrinter>(ctx);
    return type && isInstance(ctx, object, type);
}

GyTextPrinter* createBufferPrinter(GyRuntimeContext* ctx, GyByteBuffer* buffer,
                                   const GyCharsetCodec* codec, uint32_t newlineMode,
                                   bool flushAfterPrint) noexcept {
    GyType* type = typeOf<GY_TYPEID_TextPrinter>(ctx);
    if (!type) return nullptr;
    // The arguments can live on the stack because initWithSink copies each field it keeps. The
    // buffer itself must outlive the printer, whose destruction flushes into it.
    GyTextPrinterSinkArgs args{GY_PRINTER_SINK_ByteBuffer,       buffer, codec, newlineMode,
                               uint8_t(flushAfterPrint ? 1 : 0), 0};
    return static_cast<GyTextPrinter*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

// Takes the defaults of stringPrinterInit: UTF-8, with a plain line feed for new lines.
GyTextPrinter* createStringPrinter(GyRuntimeContext* ctx) noexcept {
    GyType* type = typeOf<GY_TYPEID_StringPrinter>(ctx);
    return type ? static_cast<GyTextPrinter*>(createObject(ctx, type)) : nullptr;
}

// ---- Tables and descriptors ----

const GyTextPrinterVtable kTextPrinterVtable{
    .destroy = textPrinterDestroy,
    .getType = typeOf<GY_TYPEID_TextPrinter>,
    .putRawChar = textPrinterPutRawChar,
    .flushSink = textPrinterFlushSink,
};

// Repeats the slots of GyTextPrinterVtable in the same order before adding its own, because
// printerVtable reads either table through the base layout.
const GyStringPrinterVtable kStringPrinterVtable{
    .destroy = stringPrinterDestroy,
    .getType = typeOf<GY_TYPEID_StringPrinter>,
    .putRawChar = stringPrinterPutRawChar,
    .flushSink = stringPrinterFlushSink,
    .reset = stringPrinterReset,
    .getString = stringPrinterGetString,
};

// Both printer classes share this table. What differs between them is reached through the vtable
// slots putRawChar and flushSink, so these functions need no second version.
const GyTextPrinterMethods kTextPrinterMethods{
    .printerCodec = printerCodec,
    .printerFlush = printerFlush,
    .putChar = printerPutChar,
    .writeText = printerWriteText,
    .printerPrintf = printerPrintf,
    .formatText = formatText,
    .indent = printerIndent,
    .dedent = printerDedent,
    .printerIsOk = printerIsOk,
    .printObject = printObject,
};

const GyTypeDescriptorLong kTextPrinterDescriptor =
    concreteClass({.id = GY_TYPEID_TextPrinter,
                   .base = GY_TYPE_SharedObject,
                   .info = &kTextPrinterInfo,
                   .methods = &kTextPrinterMethods});

// Names TextPrinter as its base, which is what lets isTextPrinter accept a string printer.
const GyTypeDescriptorLong kStringPrinterDescriptor =
    concreteClass({.id = GY_TYPEID_StringPrinter,
                   .base = GY_TYPEID_TextPrinter,
                   .info = &kStringPrinterInfo,
                   .methods = &kTextPrinterMethods});

// Declared without a table: each Printable class answers the query with its own.
const GyTypeDescriptorLong kPrintableDescriptor = publicInterface({.id = GY_INTERFACEID_Printable});

} // namespace gy
