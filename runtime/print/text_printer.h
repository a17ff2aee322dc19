// TextPrinter (class 205) and StringPrinter (class 206): the one way the system writes
// human-readable text. The class tables and the record layouts are in glyphora/gy_printer.h;
// this header gives the runtime direct access, and the output primitives the format engine
// shares with the printer.
//
// Every output operation follows the character rules: nothing happens on a null printer or one
// whose ok flag is off; a line that receives a character other than a line feed first gets its
// indentation; a line feed becomes the newline mode's sequence; the first sink failure turns
// the ok flag off for good (the sink's code stays recorded).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "glyphora/gy_printer.h"

namespace gy {

// ---- Class methods (slot order of GyTextPrinterMethods) ----
const GyCharsetCodec* printerCodec(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;
void printerFlush(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;
void printerPutChar(GyRuntimeContext* ctx, GyTextPrinter* printer, int32_t codePoint) noexcept;
// UTF-8 text (length -1: up to the NUL), after a leading byte-order mark.
void printerWriteText(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* text,
                      ptrdiff_t length) noexcept;
void printerPrintf(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* format, ...) noexcept;
// The format engine (format_engine.cpp).
void formatText(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* format,
                va_list arguments) noexcept;
void printerIndent(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;
void printerDedent(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;
bool printerIsOk(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;
// The object's Printable output appended to buffer as UTF-8: the terminated text, or null
// (NotImplemented with the buffer unchanged for an object that is not Printable; a print that
// failed leaves what it appended).
const char* printObject(GyRuntimeContext* ctx, void* object, GyByteBuffer* buffer) noexcept;

// ---- Class table entries, through the printer's own table ----
inline const GyTextPrinterVtable* printerVtable(const GyTextPrinter* printer) noexcept {
    return static_cast<const GyTextPrinterVtable*>(printer->base.vtable);
}
inline bool putRawChar(GyRuntimeContext* ctx, GyTextPrinter* printer, int32_t codePoint) noexcept {
    return printerVtable(printer)->putRawChar(ctx, printer, codePoint);
}
inline bool flushPrinterSink(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept {
    return printerVtable(printer)->flushSink(ctx, printer);
}

// StringPrinter's own slots 5 and 6: empty the text; the collected text, terminated (a static
// empty text when nothing was collected), or null when it cannot be terminated.
void stringPrinterReset(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;
const void* stringPrinterGetString(GyRuntimeContext* ctx, GyTextPrinter* printer) noexcept;

// Whether the object is a TextPrinter (a StringPrinter included) or a StringPrinter; false for
// null and in a context without the printer types.
bool isTextPrinter(GyRuntimeContext* ctx, void* object) noexcept;
bool isStringPrinter(GyRuntimeContext* ctx, void* object) noexcept;

// Printers through the registry (the printer types must be registered), or null with the code
// recorded; destroy them with destroyObject. A null codec is UTF-8.
GyTextPrinter* createBufferPrinter(GyRuntimeContext* ctx, GyByteBuffer* buffer,
                                   const GyCharsetCodec* codec, uint32_t newlineMode,
                                   bool flushAfterPrint) noexcept;
GyTextPrinter* createStringPrinter(GyRuntimeContext* ctx) noexcept;

// ---- Output primitives shared with the format engine ----
// Bytes below 0x80 through the character rules (line feeds translated).
void printerWriteAscii(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* text,
                       size_t length) noexcept;
// UTF-8 bytes through the character rules; a leading byte-order mark is skipped only when
// `skipMark` is set.
void printerWriteUtf8(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* text,
                      size_t length, bool skipMark) noexcept;
// `count` copies of an ASCII character (padding).
void printerRepeat(GyRuntimeContext* ctx, GyTextPrinter* printer, char c, size_t count) noexcept;

extern const GyTextPrinterVtable kTextPrinterVtable;
extern const GyStringPrinterVtable kStringPrinterVtable;
extern const GyTextPrinterMethods kTextPrinterMethods;
extern const GyTypeDescriptorLong kTextPrinterDescriptor;
extern const GyTypeDescriptorLong kStringPrinterDescriptor;
extern const GyTypeDescriptorLong kPrintableDescriptor;

} // namespace gy
