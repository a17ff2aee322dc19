// The printer's format engine: C's printf directives, with integers formatted here, floating
// point through std::to_chars (exact, and the same text in every locale), and the system's own
// conversions %b, %q, %p, %T and the modifiers v and !. Arguments are read with their exact C
// types (gy_printer.h lists them). Nothing is allocated except for %p with a width (the
// object's text) and for %!s and %!q (the converted String).
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "glyphora/gy_charset.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"

namespace gy {

namespace {

constexpr int32_t kMaxIntegerDigits = 63;
constexpr int32_t kMaxWidth = GY_PRINTER_MAX_WIDTH;
constexpr int32_t kMaxFloatPrecision = GY_PRINTER_MAX_FLOAT_PRECISION;
// Digits of a width or precision beyond this change nothing (both are clamped lower down).
constexpr int32_t kDigitLimit = 100000000;

enum class Modifier : uint8_t { None, hh, h, l, ll, j, t, z, L, v, Bang };

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alt = false;
    int32_t width = -1;     // -1: not given
    int32_t precision = -1; // -1: not given
    Modifier modifier = Modifier::None;
    char conversion = 0;
};

// The argument list, held by address so that every helper reads on from where the last one
// stopped.
struct Arguments {
    va_list list;
};

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

const char* parseNumber(const char* s, int32_t* out) noexcept {
    int32_t value = 0;
    for (; isDigit(*s); ++s)
        if (value < kDigitLimit) value = value * 10 + (*s - '0');
    *out = value;
    return s;
}

// Parses what follows "%", reading the arguments of "*"; answers the conversion character's
// position (its NUL when the format ends inside the directive).
const char* parseDirective(const char* s, Directive* d, Arguments* args) noexcept {
    for (;; ++s) {
        switch (*s) {
        case '-': d->left = true; continue;
        case '+':
            d->plus = true;
            d->space = false;
            continue;
        case ' ':
            if (!d->plus) d->space = true;
            continue;
        case '#': d->alt = true; continue;
        case '0': d->zero = true; continue;
        default: break;
        }
        break;
    }
    if (*s == '*') {
        ++s;
        int value = va_arg(args->list, int);
        // -1 leaves the width unset; any other negative width left-justifies, as in C.
        if (value < -1) {
            d->left = true;
            value = value == INT_MIN ? INT_MAX : -value;
        }
        if (value >= 0) d->width = value < kMaxWidth ? value : kMaxWidth;
    } else if (isDigit(*s)) {
        int32_t value;
        s = parseNumber(s, &value);
        d->width = value < kMaxWidth ? value : kMaxWidth;
    }
    if (*s == '.') {
        ++s;
        if (*s == '*') {
            ++s;
            int value = va_arg(args->list, int);
            d->precision = value < 0 ? -1 : value;
        } else if (isDigit(*s)) {
            s = parseNumber(s, &d->precision);
        }
    }
    switch (*s) {
    case 'h':
        d->modifier = s[1] == 'h' ? Modifier::hh : Modifier::h;
        s += s[1] == 'h' ? 2 : 1;
        break;
    case 'l':
        d->modifier = s[1] == 'l' ? Modifier::ll : Modifier::l;
        s += s[1] == 'l' ? 2 : 1;
        break;
    case 'j': d->modifier = Modifier::j, ++s; break;
    case 't': d->modifier = Modifier::t, ++s; break;
    case 'z': d->modifier = Modifier::z, ++s; break;
    case 'L': d->modifier = Modifier::L, ++s; break;
    case 'v': d->modifier = Modifier::v, ++s; break;
    case '!': d->modifier = Modifier::Bang, ++s; break;
    default: break;
    }
    d->conversion = *s;
    return s;
}

inline int32_t widthOf(const Directive& d) noexcept { return d.width < 0 ? 0 : d.width; }

void pad(GyRuntimeContext* ctx, GyTextPrinter* p, int64_t count) noexcept {
    if (count > 0) printerRepeat(ctx, p, ' ', size_t(count));
}

bool isUtf8(const GyCharsetCodec* codec) noexcept {
    return codec == &kUtf8Codec || codec == &kUtf8YCodec;
}

// ---- Integers ----

void printInteger(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d, uint64_t magnitude,
                  bool negative) noexcept {
    const char conv = d.conversion;
    const bool isSigned = conv == 'd' || conv == 'i';
    const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    const int32_t precision = d.precision < 0                   ? 1
                              : d.precision < kMaxIntegerDigits ? d.precision
                                                                : kMaxIntegerDigits;
    const bool hexPrefix = d.alt && base == 16 && magnitude != 0;

    // Right to left: digits, then what goes before them when it fits in the same buffer.
    char buffer[160];
    char* const end = buffer + sizeof buffer;
    char* q = end;
    int32_t digits = 0;
    // One loop per base, so that each divides by a constant.
    if (base == 10) {
        while ((magnitude != 0 || digits < precision) && digits < kMaxIntegerDigits) {
            *--q = char('0' + magnitude % 10);
            magnitude /= 10;
            ++digits;
        }
    } else {
        const unsigned shift = base == 16 ? 4 : 3;
        while ((magnitude != 0 || digits < precision) && digits < kMaxIntegerDigits) {
            *--q = digitSet[magnitude & (base - 1)];
            magnitude >>= shift;
            ++digits;
        }
    }
    if (d.alt && base == 8 && (digits == 0 || *q != '0')) {
        *--q = '0';
        ++digits;
    }
    char sign = 0;
    if (isSigned) sign = negative ? '-' : d.plus ? '+' : 0;
    int64_t padding = int64_t(widthOf(d)) - digits - (sign ? 1 : 0) - (hexPrefix ? 2 : 0);
    if (padding < 0) padding = 0;

    const bool zeros = d.zero;
    const bool leadingSpaces = !d.left && !zeros;
    const bool trailingSpaces = d.left && !zeros;
    // Everything up to the digits fits before them unless the padding is large.
    if (padding <= q - buffer - 4) {
        if (zeros)
            for (int64_t i = 0; i < padding; ++i) *--q = '0';
        if (hexPrefix) *--q = conv, *--q = '0';
        if (sign) *--q = sign;
        if (leadingSpaces)
            for (int64_t i = 0; i < padding; ++i) *--q = ' ';
        printerWriteAscii(ctx, p, q, size_t(end - q));
    } else {
        if (leadingSpaces) pad(ctx, p, padding);
        char prefix[3];
        size_t n = 0;
        if (sign) prefix[n++] = sign;
        if (hexPrefix) prefix[n++] = '0', prefix[n++] = conv;
        printerWriteAscii(ctx, p, prefix, n);
        if (zeros) printerRepeat(ctx, p, '0', size_t(padding));
        printerWriteAscii(ctx, p, q, size_t(end - q));
    }
    if (trailingSpaces) pad(ctx, p, padding);
}

void printSigned(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                 Arguments* args) noexcept {
    int64_t value;
    switch (d.modifier) {
    case Modifier::hh: value = static_cast<signed char>(va_arg(args->list, int)); break;
    case Modifier::h: value = static_cast<short>(va_arg(args->list, int)); break;
    case Modifier::l: value = va_arg(args->list, long); break;
    case Modifier::ll:
    case Modifier::j:
    case Modifier::L: value = va_arg(args->list, long long); break;
    case Modifier::t: value = va_arg(args->list, ptrdiff_t); break;
    case Modifier::z: // a size is printed unsigned
        printInteger(ctx, p, d, va_arg(args->list, size_t), false);
        return;
    default: value = va_arg(args->list, int); break;
    }
    // The magnitude as an unsigned negation, so that the smallest value prints in full.
    bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    printInteger(ctx, p, d, magnitude, negative);
}

void printUnsigned(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                   Arguments* args) noexcept {
    uint64_t value;
    switch (d.modifier) {
    case Modifier::hh: value = static_cast<unsigned char>(va_arg(args->list, unsigned)); break;
    case Modifier::h: value = static_cast<unsigned short>(va_arg(args->list, unsigned)); break;
    case Modifier::l: value = va_arg(args->list, unsigned long); break;
    case Modifier::ll:
    case Modifier::j:
    case Modifier::L: value = va_arg(args->list, unsigned long long); break;
    case Modifier::t: value = static_cast<uint64_t>(va_arg(args->list, ptrdiff_t)); break;
    case Modifier::z: value = va_arg(args->list, size_t); break;
    default: value = va_arg(args->list, unsigned); break;
    }
    printInteger(ctx, p, d, value, false);
}

// ---- Floating point ----

void printFloating(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                   double value) noexcept {
    const char conv = d.conversion;
    const bool upper = conv == 'E' || conv == 'F' || conv == 'G';
    const bool finite = std::isfinite(value);
    // The largest text: 309 integer digits, the point and the longest fraction allowed.
    char body[320 + kMaxFloatPrecision];
    size_t length = 0;
    if (!finite) {
        const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        std::memcpy(body, text, 3);
        length = 3;
    } else {
        std::chars_format format = (conv == 'e' || conv == 'E')   ? std::chars_format::scientific
                                   : (conv == 'f' || conv == 'F') ? std::chars_format::fixed
                                                                  : std::chars_format::general;
        int precision = d.precision < 0                    ? 6
                        : d.precision < kMaxFloatPrecision ? d.precision
                                                           : kMaxFloatPrecision;
        std::to_chars_result r =
            std::to_chars(body, body + sizeof body, std::fabs(value), format, precision);
        length = r.ec == std::errc() ? size_t(r.ptr - body) : 0;
        if (upper)
            for (size_t i = 0; i < length; ++i)
                if (body[i] == 'e') body[i] = 'E';
    }
    char sign = std::signbit(value) ? '-' : d.plus ? '+' : d.space ? ' ' : 0;
    int64_t padding = int64_t(widthOf(d)) - int64_t(length) - (sign ? 1 : 0);
    if (d.left) {
        if (sign) printerWriteAscii(ctx, p, &sign, 1);
        printerWriteAscii(ctx, p, body, length);
        pad(ctx, p, padding);
    } else if (d.zero && finite) {
        if (sign) printerWriteAscii(ctx, p, &sign, 1);
        if (padding > 0) printerRepeat(ctx, p, '0', size_t(padding));
        printerWriteAscii(ctx, p, body, length);
    } else {
        pad(ctx, p, padding);
        if (sign) printerWriteAscii(ctx, p, &sign, 1);
        printerWriteAscii(ctx, p, body, length);
    }
}

// ---- Characters ----

// The character rules: one code point, or an ASCII word, padded to the width.
void printCharacter(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d, int32_t codePoint,
                    const char* word) noexcept {
    int64_t padding = int64_t(widthOf(d)) - (word ? int64_t(std::strlen(word)) : 1);
    if (!d.left) pad(ctx, p, padding);
    if (word) printerWriteAscii(ctx, p, word, std::strlen(word));
    else printerPutChar(ctx, p, codePoint);
    if (d.left) pad(ctx, p, padding);
}

// ---- Texts ----

// A text to print: bytes in a codec. Views over caller memory are never written.
struct Text {
    GyByteBuffer bytes;
    const GyCharsetCodec* codec;
};

Text utf8Text(const char* text, size_t length) noexcept {
    // A view's length is a u32 below its capacity mark; longer texts print cut there.
    if (length > GY_BYTEBUFFER_VIEW_CAPACITY - 1) length = GY_BYTEBUFFER_VIEW_CAPACITY - 1;
    return Text{byteBufferView(text, uint32_t(length)), &kUtf8Codec};
}

Text nullText() noexcept { return utf8Text("null", 4); }

// The code points of [from, end) through the character rules.
void emitRange(GyRuntimeContext* ctx, GyTextPrinter* p, const Text& t, GyCodecCursor from,
               uint32_t end) noexcept {
    if (isUtf8(t.codec)) {
        printerWriteUtf8(ctx, p, reinterpret_cast<const char*>(t.bytes.data) + from.position,
                         end - from.position, false);
        return;
    }
    while (from.position < end && p->ok)
        printerPutChar(ctx, p, t.codec->next(ctx, &t.bytes, &from));
}

// The string rules: the width and the precision count code points.
void printText(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
               const Text& t) noexcept {
    GyCodecCursor from;
    t.codec->init(ctx, &t.bytes, &from);
    uint32_t end = t.bytes.length;
    int64_t padding = 0;
    if (d.precision >= 0 || d.width > 0) {
        GyCodecCursor to = from;
        uint32_t limit = d.precision >= 0 ? uint32_t(d.precision) : UINT32_MAX;
        uint32_t n = from.position < end ? t.codec->skip(ctx, &t.bytes, &to, limit) : 0;
        end = to.position;
        padding = int64_t(widthOf(d)) - n;
    }
    if (!d.left) pad(ctx, p, padding);
    emitRange(ctx, p, t, from, end);
    if (d.left) pad(ctx, p, padding);
}

// The escape letter of a code point that %q replaces, or 0.
char escapeOf(int32_t cp) noexcept {
    switch (cp) {
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

// The quoting rules: the precision is ignored; the width counts every character printed.
void printQuoted(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                 const Text& t) noexcept {
    GyCodecCursor from;
    t.codec->init(ctx, &t.bytes, &from);
    const uint32_t end = t.bytes.length;
    int64_t padding = 0;
    if (d.width > 0) {
        int64_t printed = 2;
        for (GyCodecCursor c = from; c.position < end;)
            printed += escapeOf(t.codec->next(ctx, &t.bytes, &c)) ? 2 : 1;
        padding = int64_t(widthOf(d)) - printed;
    }
    if (!d.left) pad(ctx, p, padding);
    printerPutChar(ctx, p, '"');
    const bool utf8 = isUtf8(t.codec);
    const char* bytes = reinterpret_cast<const char*>(t.bytes.data);
    while (from.position < end && p->ok) {
        if (utf8) {
            // A run that needs no escape goes out in one piece.
            uint32_t run = from.position;
            while (run < end && uint8_t(bytes[run]) < 0x80 && !escapeOf(bytes[run])) ++run;
            if (run > from.position) {
                printerWriteAscii(ctx, p, bytes + from.position, run - from.position);
                from.position = run;
                continue;
            }
        }
        int32_t cp = t.codec->next(ctx, &t.bytes, &from);
        if (char e = escapeOf(cp)) {
            char escape[2] = {'\\', e};
            printerWriteAscii(ctx, p, escape, 2);
        } else {
            printerPutChar(ctx, p, cp);
        }
    }
    printerPutChar(ctx, p, '"');
    if (d.left) pad(ctx, p, padding);
}

size_t utf16Units(const char16_t* text) noexcept {
    size_t n = 0;
    while (text[n] && n < (GY_BYTEBUFFER_VIEW_CAPACITY - 1) / 2) ++n;
    return n;
}

// %s and %q and their forms. A text that is null, or client text that cannot be converted,
// prints null (unquoted).
void printTextArgument(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                       Arguments* args) noexcept {
    Text t = nullText();
    bool present = true;
    GyString* converted = nullptr;
    switch (d.modifier) {
    case Modifier::l:
        if (const auto* units = va_arg(args->list, const char16_t*))
            t = Text{byteBufferView(units, uint32_t(utf16Units(units) * 2)), &kUtf16LECodec};
        else present = false;
        break;
    case Modifier::v:
        if (const auto* string = va_arg(args->list, const GyString*))
            t = Text{byteBufferView(string->bytes.data, string->bytes.length), string->codec};
        else present = false;
        break;
    case Modifier::Bang: {
        const auto* record = va_arg(args->list, const GyClientText*);
        auto charset = static_cast<GyHandleValue>(va_arg(args->list, void*));
        const auto* methods =
            static_cast<const GyCharsetMethods*>(methodsOf(ctx, GY_TYPEID_Charset));
        if (!methods) setError(ctx, GY_ERROR_NotImplemented);
        else converted = methods->newStringFromClientText(ctx, charset, record);
        if (converted)
            t = Text{byteBufferView(converted->bytes.data, converted->bytes.length),
                     converted->codec};
        else present = false;
        break;
    }
    default:
        if (const char* text = va_arg(args->list, const char*))
            t = utf8Text(text, std::strlen(text));
        else present = false;
        break;
    }
    if (present && d.conversion == 'q') printQuoted(ctx, p, d, t);
    else printText(ctx, p, d, t);
    if (converted) deleteString(ctx, converted);
}

// ---- Objects ----

// An object that does not print itself: "0x" and at least eight hexadecimal digits.
void printAddress(GyRuntimeContext* ctx, GyTextPrinter* p, const void* object) noexcept {
    char text[2 + 2 * sizeof(uintptr_t)];
    uintptr_t value = reinterpret_cast<uintptr_t>(object);
    char* q = text + sizeof text;
    int digits = 0;
    while (value != 0 || digits < 8) {
        *--q = "0123456789abcdef"[value & 15];
        value >>= 4;
        ++digits;
    }
    *--q = 'x';
    *--q = '0';
    printerWriteAscii(ctx, p, q, size_t(text + sizeof text - q));
}

void printObjectDirective(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                          void* object) noexcept {
    if (!object) {
        printText(ctx, p, d, nullText());
        return;
    }
    const auto* printable =
        static_cast<const GyPrintableApi*>(queryInterface(ctx, object, GY_INTERFACEID_Printable));
    if (!printable || !printable->print) {
        printAddress(ctx, p, object);
        return;
    }
    if (d.width < 0) {
        // Straight onto this printer: its indentation and newlines apply.
        printable->print(ctx, object, p);
        return;
    }
    GyByteBuffer text{nullptr, 0, 0, 0};
    if (printObject(ctx, object, &text))
        printText(ctx, p, d, Text{byteBufferView(text.data, text.length), &kUtf8Codec});
    else p->ok = 0;
    freeByteBuffer(ctx, &text);
}

void printObjectArgument(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                         Arguments* args) noexcept {
    void* argument = va_arg(args->list, void*);
    if (d.modifier != Modifier::Bang) {
        printObjectDirective(ctx, p, d, argument);
        return;
    }
    // A handle that names nothing prints null; its InvalidHandle stays recorded.
    void* object = argument ? pinHandleObject(ctx, static_cast<GyHandleValue>(argument)) : nullptr;
    printObjectDirective(ctx, p, d, object);
    if (object) unpinObject(ctx, object);
}

// ---- Timestamps ----

void printTimestamp(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d,
                    Arguments* args) noexcept {
    int64_t time;
    switch (d.modifier) {
    case Modifier::hh: time = static_cast<signed char>(va_arg(args->list, int)); break;
    case Modifier::h: time = static_cast<short>(va_arg(args->list, int)); break;
    case Modifier::l: time = va_arg(args->list, long); break;
    case Modifier::t: time = va_arg(args->list, ptrdiff_t); break;
    case Modifier::z: time = static_cast<int64_t>(va_arg(args->list, size_t)); break;
    default: time = va_arg(args->list, int64_t); break;
    }
    char text[GY_TIMESTAMP_LENGTH + 2] = {};
    // A time outside the years 0000 to 9999 has no text and prints as an empty one.
    if (!clocks(ctx)->formatTimestamp(ctx, time, text)) text[0] = 0;
    printText(ctx, p, d, utf8Text(text, std::strlen(text)));
}

// Runs one directive; false for a conversion character this engine does not know.
bool convert(GyRuntimeContext* ctx, GyTextPrinter* p, const Directive& d, Arguments* args,
             uint32_t startCount) noexcept {
    switch (d.conversion) {
    case 'd':
    case 'i': printSigned(ctx, p, d, args); return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X': printUnsigned(ctx, p, d, args); return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': printFloating(ctx, p, d, va_arg(args->list, double)); return true;
    case 'c':
        if (d.modifier == Modifier::l)
            printCharacter(ctx, p, d, int32_t(va_arg(args->list, unsigned)), nullptr);
        else
            printCharacter(ctx, p, d, static_cast<unsigned char>(va_arg(args->list, int)), nullptr);
        return true;
    case '%': printCharacter(ctx, p, d, '%', nullptr); return true;
    case 'b':
        printCharacter(ctx, p, d, 0,
                       static_cast<unsigned char>(va_arg(args->list, int)) ? "true" : "false");
        return true;
    case 's':
    case 'q': printTextArgument(ctx, p, d, args); return true;
    case 'p': printObjectArgument(ctx, p, d, args); return true;
    case 'T': printTimestamp(ctx, p, d, args); return true;
    case 'n':
        if (auto* count = va_arg(args->list, int32_t*))
            *count = static_cast<int32_t>(p->charactersWritten - startCount);
        return true;
    default: return false;
    }
}

} // namespace

void formatText(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* format,
                va_list arguments) noexcept {
    if (!printer || !printer->ok || !format) return;
    Arguments args;
    va_copy(args.list, arguments);
    const uint32_t startCount = printer->charactersWritten;
    const char* literal = format; // the pending literal run starts here
    const char* s = format;
    for (;;) {
        const char* percent = std::strchr(s, '%');
        if (!percent) {
            s += std::strlen(s);
            break;
        }
        printerWriteUtf8(ctx, printer, literal, size_t(percent - literal), true);
        Directive d;
        const char* conversion = parseDirective(percent + 1, &d, &args);
        if (!*conversion) { // the format ends inside the directive: nothing is printed for it
            literal = s = conversion;
            break;
        }
        // An unknown conversion character begins the next literal run.
        literal = s = convert(ctx, printer, d, &args, startCount) ? conversion + 1 : conversion;
    }
    printerWriteUtf8(ctx, printer, literal, size_t(s - literal), true);
    va_end(args.list);
    if (printer->flushAfterPrint && printer->ok)
        printer->ok = flushPrinterSink(ctx, printer) ? 1 : 0;
}

} // namespace gy
