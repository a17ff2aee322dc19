/* TextPrinter (type 205), StringPrinter (type 206), Printable (interface 224) and the public
 * interfaces TextPrinterApi (215) and StringPrinterApi (216).
 *
 * A printer turns formatted output into text: it applies indentation (one space per level at
 * the start of every line that is not empty) and newline translation (a line feed becomes LF,
 * CR LF or CR; a carriage return in the input is written as it stands), encodes the text in a
 * character set and hands it to its sink. The first sink write or flush that fails turns the
 * printer's ok flag off for good: later output is dropped, and only TextPrinterApi's isOk tells.
 *
 * Creating a printer (gyCreateObjectEx; the size is the record's sizeof):
 * - GY_TYPEID_TextPrinter with a GyTextPrinterStreamArgs: prints into a byte stream (the
 *   printer holds a strong reference on it), never flushed by itself;
 * - GY_TYPEID_TextPrinter with a GyTextPrinterCallbackArgs: prints through the client's write
 *   callback, flushed at the end of every printf; a callback that takes fewer bytes than it was
 *   given fails the printer;
 * - GY_TYPEID_StringPrinter with a GyStringPrinterArgs, or with no arguments (UTF-8, LF):
 *   collects the text, which StringPrinterApi's getString hands back.
 * A Charset handle of 0 names the engine's default Charset. GY_ERROR_InvalidHandle for a handle
 * that names nothing, GY_ERROR_InvalidObjectType for a handle of the wrong class,
 * GY_ERROR_InvalidArgument for a newline mode other than 0 to 2.
 *
 * The format (TextPrinterApi's print and vprint) is UTF-8, never text from outside: print
 * such text with "%s". A directive is "%", flags ("-" left-justify, "+" sign, " " ignored for
 * integers, "#" alternate form, "0" zero padding), a width (digits or "*", an int argument; a
 * negative one left-justifies), a precision ("." then digits or "*"; "." alone leaves it unset),
 * one length modifier and a conversion. Widths above GY_PRINTER_MAX_WIDTH count as that many;
 * an integer has at most 63 digits (precision included), a floating-point number at most
 * GY_PRINTER_MAX_FLOAT_PRECISION decimals. Arguments and their exact C types:
 *   %d %i        int; hh, h: int, its low 8 or 16 bits sign-extended; l: long; ll, j, L:
 *                int64_t; t: ptrdiff_t; z: size_t, printed unsigned
 *   %u %o %x %X  unsigned int; hh, h: its low 8 or 16 bits; l: unsigned long; ll, j, L:
 *                uint64_t; t: ptrdiff_t, z: size_t (both printed unsigned)
 *   %e %f %g %E %F %G  double, whatever the modifier (%lf and %Lf read a double too); the text
 *                is the same in every locale; "#" has no effect
 *   %c           int, its low 8 bits as a code point 0 to 255; l: a code point (uint32_t)
 *   %b           int: "false" for 0 (low 8 bits), "true" otherwise
 *   %s %q        const char *, NUL-terminated UTF-8; l: const char16_t *, NUL-terminated
 *                UTF-16LE; !: a const GyClientText * and then a Charset gyHandle (0: the
 *                default); v: an internal String object (components only). %q quotes the
 *                text and escapes \a \b \t \n \v \f \r " and \ with a backslash. Width and
 *                precision count code points. A null text prints null.
 *   %p           !: a gyHandle of an object, printed through its Printable interface, or as
 *                its address; null (also a handle that names nothing) prints null. Without !:
 *                an internal object pointer (components only).
 *   %T           int64_t microseconds since 1970, printed as the 26-character UTC timestamp
 *                "YYYY-MM-DD hh:mm:ss.uuuuuu"; hh, h: int (low bits sign-extended); l: long;
 *                t: ptrdiff_t; z: size_t
 *   %n           int32_t *: receives the number of characters this call has written so far
 *                (indentation and both characters of a CR LF counted)
 *   %%           a percent sign
 * Any other conversion character is printed as it stands ("%y" prints y); a lone "%" at the end
 * prints nothing. */
#ifndef GLYPHORA_GY_PRINTER_H
#define GLYPHORA_GY_PRINTER_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_codecs.h"
#include "gy_runtime.h"
#include "gy_streams.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_TextPrinter 205
#define GY_TYPEID_StringPrinter 206
#define GY_INTERFACEID_TextPrinterApi 215
#define GY_INTERFACEID_StringPrinterApi 216
#define GY_INTERFACEID_Printable 224

/* Newline modes: what a line feed becomes. */
#define GY_NEWLINE_LF 0u
#define GY_NEWLINE_CRLF 1u
#define GY_NEWLINE_CR 2u

#define GY_PRINTER_MAX_WIDTH 4096
#define GY_PRINTER_MAX_FLOAT_PRECISION 160

/* ---- Creation records ---- */

/* A printer into a ByteStream given by handle (a MemoryByteStream, or a component's). */
typedef struct GyTextPrinterStreamArgs {
    gyHandle byteStream;
    gyHandle charset; /* 0: the engine's default Charset */
    uint32_t newlineMode;
} GyTextPrinterStreamArgs;

/* A printer through a client's write callback: count = write(buffer, n, user) must answer n.
 * The printer buffers up to 4096 bytes and calls back when its buffer is full, at the end of
 * every printf and flush, and when it is destroyed. */
typedef struct GyTextPrinterCallbackArgs {
    GyStreamWriteCallback write;
    void *user;
    gyHandle charset; /* 0: the engine's default Charset */
    uint32_t newlineMode;
} GyTextPrinterCallbackArgs;

typedef struct GyStringPrinterArgs {
    gyHandle charset; /* 0: the engine's default Charset */
    uint32_t newlineMode;
} GyStringPrinterArgs;

/* ---- TextPrinterApi (215) and StringPrinterApi (216) ----
 * Every entry takes the engine handle first and fails, in this order, with
 * GY_ERROR_InvalidEngine (a bad engine handle, 0 included; recorded for gyGetError(0)),
 * GY_ERROR_InvalidHandle (a printer handle that names nothing), GY_ERROR_InvalidArgument (a
 * null format) and GY_ERROR_NotImplemented (an object that is not a TextPrinter, or for 216 not
 * a StringPrinter). A printer whose sink failed is no failure of these entries: printf, flush and
 * reset still answer true; only isOk tells of it. */

typedef struct GyTextPrinterApi {
    /* 1, 2: prints the format and its arguments (see the top of this header). */
    bool (*print)(gyHandle engine, gyHandle printer, const char *format, ...);
    bool (*vprint)(gyHandle engine, gyHandle printer, const char *format, va_list arguments);
    /* 3: hands buffered text to the sink. */
    bool (*flush)(gyHandle engine, gyHandle printer);
    /* 4: false once a sink write or flush has failed (and after any failure of the checks). */
    bool (*isOk)(gyHandle engine, gyHandle printer);
} GyTextPrinterApi;

typedef struct GyStringPrinterApi {
    /* 1: empties the collected text and restarts the character count; indentation and the ok
     * flag stay as they are. */
    bool (*reset)(gyHandle engine, gyHandle printer);
    /* 2: the collected text in the printer's character set, followed by a zero unit of that
     * character set (one byte for UTF-8, two for UTF-16); an empty text when nothing was
     * collected; null on failure. The text belongs to the printer and stays valid until its next
     * output, reset or destruction. */
    const void *(*getString)(gyHandle engine, gyHandle printer);
} GyStringPrinterApi;

/* ---- Component ABI ---- */

/* Sink kinds. */
enum {
    GY_PRINTER_SINK_ByteBuffer = 0,     /* a GyByteBuffer, appended at the cursor */
    GY_PRINTER_SINK_OutputStream = 1,   /* a GyOutputStream */
    GY_PRINTER_SINK_TextWriter = 2,     /* a GyTextWriter (its own codec and state) */
    GY_PRINTER_SINK_ByteStream = 3,     /* a GyByteStream, through its output view */
    GY_PRINTER_SINK_HeldByteStream = 4, /* the same, held by a strong reference */
    GY_PRINTER_SINK_Callback = 5        /* a CallbackOutputStream the printer owns */
};

/* The initialiser record of a printer over a sink the caller owns (kinds 0 to 3). It carries
 * raw pointers, so gyCreateObjectEx refuses it (GY_ERROR_InvalidInitArguments): components and
 * the engine create such printers through the type registry. A null codec means UTF-8. */
typedef struct GyTextPrinterSinkArgs {
    uint32_t sinkKind;
    void *sink;
    const GyCharsetCodec *codec;
    uint32_t newlineMode;
    uint8_t flushAfterPrint;
    /* Keeps this record's size apart from GyTextPrinterCallbackArgs on LP64. */
    uint64_t reserved;
} GyTextPrinterSinkArgs;

/* A TextPrinter instance. Used by one thread at a time; change it only through its tables. */
typedef struct GyTextPrinter {
    GySharedObject base;
    uint32_t sinkKind;
    void *sink;
    const GyCharsetCodec *codec; /* may be null for a TextWriter sink */
    uint32_t newlineMode;
    int32_t indentLevel;            /* never below 0 */
    int32_t indentWidth;            /* spaces per level: 1 */
    GyCodecCursor cursor;           /* write position in a ByteBuffer sink */
    GyCodecStreamState streamState; /* codec state of the stream sinks */
    uint32_t charactersWritten;     /* code points the sink accepted since creation or reset */
    uint8_t flushAfterPrint;
    uint8_t ok;
    uint8_t atLineStart;
} GyTextPrinter;

/* A StringPrinter: a TextPrinter over its own buffer (sink kind 0, flushed after each printf). */
typedef struct GyStringPrinter {
    GyTextPrinter printer;
    GyByteBuffer buffer;
} GyStringPrinter;

/* Class table of TextPrinter; slots 1 and 2 are those of GyObjectVtable. */
typedef struct GyTextPrinterVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *printer);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* 3: one code point to the sink, without indentation or newline translation.
     * GY_ERROR_Unsupported for an unknown sink kind. */
    bool (*putRawChar)(GyRuntimeContext *ctx, GyTextPrinter *printer, int32_t codePoint);
    /* 4 */
    bool (*flushSink)(GyRuntimeContext *ctx, GyTextPrinter *printer);
} GyTextPrinterVtable;

/* Class table of StringPrinter: TextPrinter's four slots, then two of its own. */
typedef struct GyStringPrinterVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *printer);
    GyType *(*getType)(GyRuntimeContext *ctx);
    bool (*putRawChar)(GyRuntimeContext *ctx, GyTextPrinter *printer, int32_t codePoint);
    bool (*flushSink)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    /* 5: empties the text; the character count restarts at 0. */
    void (*reset)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    /* 6: the collected text, terminated (as StringPrinterApi's getString); null on failure. */
    const void *(*getString)(GyRuntimeContext *ctx, GyTextPrinter *printer);
} GyStringPrinterVtable;

/* Class methods of TextPrinter (the registry's methodsOf for 205 and 206), in slot order. Every
 * operation on a null printer or one whose ok flag is off does nothing. */
typedef struct GyTextPrinterMethods {
    /* 1: the codec the printer encodes with (null for a TextWriter sink given none). */
    const GyCharsetCodec *(*printerCodec)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    /* 2 */
    void (*printerFlush)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    /* 3: one code point with indentation and newline translation. */
    void (*putChar)(GyRuntimeContext *ctx, GyTextPrinter *printer, int32_t codePoint);
    /* 4: UTF-8 text of length bytes (-1: up to the NUL); malformed bytes print as U+FFFD. */
    void (*writeText)(GyRuntimeContext *ctx, GyTextPrinter *printer, const char *text,
                      ptrdiff_t length);
    /* 5, 6: the format engine (see the top of this header). */
    void (*printerPrintf)(GyRuntimeContext *ctx, GyTextPrinter *printer, const char *format, ...);
    void (*formatText)(GyRuntimeContext *ctx, GyTextPrinter *printer, const char *format,
                       va_list arguments);
    /* 7, 8: indentation level up and down (never below 0). */
    void (*indent)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    void (*dedent)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    /* 9: the ok flag; false for a null printer. */
    bool (*printerIsOk)(GyRuntimeContext *ctx, GyTextPrinter *printer);
    /* 10: the object printed through its Printable table as UTF-8 appended to buffer; the
     * buffer's text, terminated, or null: GY_ERROR_NotImplemented for an object that is not
     * Printable (buffer unchanged), or the print failed (what it appended stays). */
    const char *(*printObject)(GyRuntimeContext *ctx, void *object, GyByteBuffer *buffer);
} GyTextPrinterMethods;

/* Printable (224): an object that prints itself answers the interface query for 224 with a
 * table that begins with this entry. It prints on the printer through its class methods; the
 * outcome is the printer's ok flag. */
typedef struct GyPrintableApi {
    void (*print)(GyRuntimeContext *ctx, void *object, GyTextPrinter *printer);
} GyPrintableApi;

#ifdef __cplusplus
}
#endif

#endif
