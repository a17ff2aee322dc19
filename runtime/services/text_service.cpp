#include "runtime/services/text_service.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "glyphora/gy_chunks.h"
#include "glyphora/gy_streams.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/text_reader.h"
#include "runtime/util/checked.h"

namespace gy {

namespace {

// True while p is inside the text: before end, or before the NUL when end is null.
inline bool inText(const char* p, const char* end) noexcept { return end ? p < end : *p != '\0'; }

inline const char* textEnd(const char* s, const char* end) noexcept {
    return end ? end : s + std::strlen(s);
}

inline const char* skipSpace(const char* p, const char* end) noexcept {
    while (inText(p, end) && isTextSpace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

inline unsigned char foldCase(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The sign of a byte difference or a memcmp result.
inline int signOf(int v) noexcept { return (v > 0) - (v < 0); }

} // namespace

int compareMemory(const void* a, const void* b, size_t size, size_t count) noexcept {
    size_t n;
    if (!checkedMul(size, count, &n) || n == 0) return 0;
    return signOf(std::memcmp(a, b, n));
}

// ---- C strings ----

size_t textLength(GyRuntimeContext*, const char* s) noexcept { return std::strlen(s); }

const char* textFindChar(GyRuntimeContext*, const char* s, int c) noexcept {
    return std::strchr(s, static_cast<unsigned char>(c));
}

const char* textFindText(GyRuntimeContext*, const char* s, const char* t) noexcept {
    return std::strstr(s, t);
}

int textCompare(GyRuntimeContext*, const char* a, const char* b) noexcept {
    // strcmp compares as unsigned char; only its sign is kept.
    return signOf(std::strcmp(a, b));
}

int textCompareN(GyRuntimeContext*, const char* a, const char* b, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

char* textDuplicate(GyRuntimeContext* ctx, const char* s, const char* end) noexcept {
    if (!s || (end && end < s)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    size_t n = static_cast<size_t>(textEnd(s, end) - s), total;
    if (!checkedAdd(n, 1, &total)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    auto* copy = static_cast<char*>(contextAlloc(ctx, total, 1));
    if (!copy) return nullptr;
    std::memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

char* textConcat(GyRuntimeContext* ctx, const char* s1, ...) noexcept {
    const char* parts[GY_TEXT_CONCAT_MAX];
    size_t lengths[GY_TEXT_CONCAT_MAX];
    int count = 0;
    size_t total = 1;
    bool fits = true;
    va_list args;
    va_start(args, s1);
    for (const char* s = s1; s && count < GY_TEXT_CONCAT_MAX; s = va_arg(args, const char*)) {
        parts[count] = s;
        lengths[count] = std::strlen(s);
        fits = fits && checkedAdd(total, lengths[count], &total);
        ++count;
        if (count == GY_TEXT_CONCAT_MAX) break; // read no argument beyond the last one taken
    }
    va_end(args);
    if (!fits) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    auto* out = static_cast<char*>(contextAlloc(ctx, total, 1));
    if (!out) return nullptr;
    char* p = out;
    for (int i = 0; i < count; ++i) {
        std::memcpy(p, parts[i], lengths[i]);
        p += lengths[i];
    }
    *p = '\0';
    return out;
}

char* textTrimEnd(GyRuntimeContext*, char* s) noexcept {
    char* e = s + std::strlen(s);
    while (e > s && isTextSpace(static_cast<unsigned char>(e[-1]))) --e;
    *e = '\0';
    return s;
}

char* textTrim(GyRuntimeContext* ctx, char* s) noexcept {
    textTrimEnd(ctx, s);
    while (isTextSpace(static_cast<unsigned char>(*s))) ++s;
    return s;
}

const char* textSkipSpace(GyRuntimeContext*, const char* s) noexcept {
    return skipSpace(s, nullptr);
}

bool textStartsWith(GyRuntimeContext*, const char* s, const char* sEnd, const char* prefix,
                    const char* prefixEnd) noexcept {
    for (const char* p = prefix; inText(p, prefixEnd); ++p, ++s)
        if (!inText(s, sEnd) || *s != *p) return false;
    return true;
}

bool textEndsWith(GyRuntimeContext*, const char* s, const char* sEnd, const char* suffix,
                  const char* suffixEnd) noexcept {
    size_t n = static_cast<size_t>(textEnd(s, sEnd) - s);
    size_t m = static_cast<size_t>(textEnd(suffix, suffixEnd) - suffix);
    return m <= n && std::memcmp(s + (n - m), suffix, m) == 0;
}

const char* textSkipSpaceTo(GyRuntimeContext*, const char* s, const char* end) noexcept {
    return skipSpace(s, end);
}

// ---- Keywords ----

namespace {

const char* matchKeywordList(const char* s, const char* end, uint32_t flags, uint32_t* index,
                             va_list keywords) noexcept {
    if (flags & GY_PARSE_SKIP_SPACE) s = skipSpace(s, end);
    const bool noCase = (flags & GY_PARSE_NO_CASE) != 0;
    uint32_t i = 0;
    for (const char* k = va_arg(keywords, const char*); k; k = va_arg(keywords, const char*), ++i) {
        const char* p = s;
        for (; *k; ++k, ++p) {
            if (!inText(p, end)) break;
            unsigned char a = static_cast<unsigned char>(*p), b = static_cast<unsigned char>(*k);
            if (noCase ? foldCase(a) != foldCase(b) : a != b) break;
        }
        if (*k == '\0') {
            if (index) *index = i;
            return p;
        }
    }
    return nullptr;
}

const char* matchKeywords(const char* s, const char* end, uint32_t flags, uint32_t* index,
                          ...) noexcept {
    va_list args;
    va_start(args, index);
    const char* r = matchKeywordList(s, end, flags, index, args);
    va_end(args);
    return r;
}

} // namespace

const char* matchKeyword(GyRuntimeContext*, const char* s, const char* end, uint32_t flags,
                         uint32_t* index, ...) noexcept {
    if (!s) return nullptr;
    va_list args;
    va_start(args, index);
    const char* r = matchKeywordList(s, end, flags, index, args);
    va_end(args);
    return r;
}

const char* parseBool(GyRuntimeContext*, const char* s, const char* end, uint32_t flags,
                      uint8_t* out) noexcept {
    if (!s) return nullptr;
    uint32_t index = 0;
    const char* r = matchKeywords(s, end, flags, &index, "false", "true",
                                  static_cast<const char*>(nullptr));
    if (r && out) *out = static_cast<uint8_t>(index);
    return r;
}

// ---- Integers ----

namespace {

// The value of a digit character: "0" to "9" at any radix, letters up to the radix's last
// digit; 255 for anything else.
inline unsigned digitValue(unsigned char c, uint32_t radix) noexcept {
    unsigned d = static_cast<unsigned>(c - '0');
    if (d < 10) return d;
    d = static_cast<unsigned>((c | 0x20) - 'a') + 10;
    return (d >= 10 && d < radix) ? d : 255;
}

struct IntegerText {
    const char* next; // after the last digit; null when there was no digit (or a refused sign)
    uint64_t magnitude;
    bool negative;
    bool overflow; // the magnitude does not fit in 64 bits
};

template <bool Decimal>
IntegerText scanDigits(const char* p, const char* end, uint32_t radix, IntegerText t) noexcept {
    const char* first = p;
    uint64_t v = 0;
    bool overflow = false;
    // With an end of null the NUL stops the scan as a non-digit.
    for (; !end || p < end; ++p) {
        unsigned d;
        if constexpr (Decimal) {
            d = static_cast<unsigned char>(*p) - unsigned('0');
            if (d >= 10) break;
        } else {
            d = digitValue(static_cast<unsigned char>(*p), radix);
            if (d == 255) break;
        }
        uint64_t m;
        overflow |= __builtin_mul_overflow(v, uint64_t{radix}, &m);
        overflow |= __builtin_add_overflow(m, uint64_t{d}, &v);
    }
    if (p == first) return {nullptr, 0, false, false};
    t.next = p;
    t.magnitude = v;
    t.overflow = overflow;
    return t;
}

IntegerText scanInteger(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                        uint32_t radix) noexcept {
    if (radix < 2 || radix > 16) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return {nullptr, 0, false, false};
    }
    if (!s) return {nullptr, 0, false, false};
    const char* p = (flags & GY_PARSE_SKIP_SPACE) ? skipSpace(s, end) : s;
    IntegerText t{nullptr, 0, false, false};
    if (inText(p, end) && (*p == '+' || *p == '-')) {
        if (flags & GY_PARSE_UNSIGNED) return t;
        t.negative = *p == '-';
        ++p;
    }
    return radix == 10 ? scanDigits<true>(p, end, radix, t) : scanDigits<false>(p, end, radix, t);
}

} // namespace

const char* parseInt64(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                       uint32_t radix, int64_t* out) noexcept {
    IntegerText t = scanInteger(ctx, s, end, flags, radix);
    if (!t.next || t.overflow) return nullptr;
    uint64_t bits;
    if (flags & GY_PARSE_UNSIGNED) {
        bits = t.magnitude; // the whole unsigned range, stored as its bits
    } else if (t.negative) {
        if (t.magnitude > uint64_t{1} << 63) return nullptr;
        bits = uint64_t{0} - t.magnitude;
    } else {
        if (t.magnitude > uint64_t{INT64_MAX}) return nullptr;
        bits = t.magnitude;
    }
    if (out) *out = static_cast<int64_t>(bits);
    return t.next;
}

const char* parseInt32(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                       uint32_t radix, int32_t* out) noexcept {
    IntegerText t = scanInteger(ctx, s, end, flags, radix);
    if (!t.next || t.overflow) return nullptr;
    uint32_t bits;
    if (flags & GY_PARSE_UNSIGNED) {
        if (t.magnitude > UINT32_MAX) return nullptr;
        bits = static_cast<uint32_t>(t.magnitude);
    } else if (t.negative) {
        if (t.magnitude > uint64_t{1} << 31) return nullptr;
        bits = uint32_t{0} - static_cast<uint32_t>(t.magnitude);
    } else {
        if (t.magnitude > uint64_t{INT32_MAX}) return nullptr;
        bits = static_cast<uint32_t>(t.magnitude);
    }
    if (out) *out = static_cast<int32_t>(bits);
    return t.next;
}

// ---- Floating point ----

namespace {

// Characters that can belong to a decimal number: where a NUL-terminated number can end at
// the latest, without reading the rest of a long text.
constexpr struct NumberChars {
    bool is[256] = {};
    constexpr NumberChars() {
        for (const char* c = "0123456789.eE+-"; *c; ++c) is[static_cast<unsigned char>(*c)] = true;
    }
} kNumberChars;
inline bool isNumberChar(char c) noexcept { return kNumberChars.is[static_cast<unsigned char>(c)]; }

// Whether an out-of-range number [p, last) is too large (rather than too small): the decimal
// exponent of its first significant digit, from the digits and the exponent, is positive.
bool overflows(const char* p, const char* last) noexcept {
    constexpr int64_t kLimit = 1000000000; // far beyond any float; keeps the sums in range
    int64_t integerDigits = 0, leadingZeros = 0, exponent = 0;
    bool seen = false;
    for (; p < last && static_cast<unsigned>(*p - '0') < 10; ++p)
        if ((seen = seen || *p != '0') && integerDigits < kLimit) ++integerDigits;
    if (p < last && *p == '.')
        for (++p; p < last && static_cast<unsigned>(*p - '0') < 10; ++p) {
            if (!seen && *p == '0' && leadingZeros < kLimit) ++leadingZeros;
            seen = seen || *p != '0';
        }
    if (p < last && (*p == 'e' || *p == 'E')) {
        bool negative = ++p < last && *p == '-';
        if (p < last && (*p == '-' || *p == '+')) ++p;
        for (; p < last && static_cast<unsigned>(*p - '0') < 10; ++p)
            if (exponent < kLimit) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return (integerDigits > 0 ? integerDigits : -leadingZeros) + exponent > 0;
}

// Optional sign, digits with an optional point and fraction, then optionally "e", a sign and
// exponent digits. The standard library's from_chars reads the same form (correctly rounded,
// whatever the locale); what it leaves is an "e" without exponent digits, which counts as
// exponent 0 here, unless it ends the text.
template <typename T>
const char* parseFloating(const char* s, const char* end, uint32_t flags, T* out) noexcept {
    if (!s) return nullptr;
    const char* p = (flags & GY_PARSE_SKIP_SPACE) ? skipSpace(s, end) : s;
    bool negative = false;
    if (inText(p, end) && (*p == '+' || *p == '-')) {
        if (flags & GY_PARSE_UNSIGNED) return nullptr;
        negative = *p == '-';
        ++p;
    }
    // Only digits or a point may start the number: from_chars would take a second sign, an
    // infinity or a NaN.
    if (!inText(p, end) || !(static_cast<unsigned>(*p - '0') < 10 || *p == '.')) return nullptr;
    const char* last = end;
    if (!last)
        for (last = p; isNumberChar(*last);) ++last;
    T value = 0;
    auto r = std::from_chars(p, last, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        value = overflows(p, r.ptr) ? std::numeric_limits<T>::infinity() : T(0);
    else if (r.ec != std::errc())
        return nullptr; // a lone point
    p = r.ptr;
    if (p < last && (*p == 'e' || *p == 'E')) {
        // from_chars found no exponent digits here.
        if (!inText(p + 1, end)) return nullptr;
        ++p;
        if (*p == '+' || *p == '-') ++p;
    }
    if (out) *out = negative ? -value : value;
    return p;
}

} // namespace

const char* parseFloat(GyRuntimeContext*, const char* s, const char* end, uint32_t flags,
                       float* out) noexcept {
    return parseFloating(s, end, flags, out);
}

const char* parseDouble(GyRuntimeContext*, const char* s, const char* end, uint32_t flags,
                        double* out) noexcept {
    return parseFloating(s, end, flags, out);
}

// ---- Formatting ----

namespace {

// Copies a text of n bytes and its NUL when both fit; answers n.
uint32_t writeIfFits(const char* text, size_t n, char* buffer, size_t size) noexcept {
    if (buffer && n + 1 <= size) {
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return static_cast<uint32_t>(n);
}

// Digit runs are short (17 digits at precision 17): a plain loop beats both a call to memcpy
// and the block move that g++ would otherwise put in its place.
#if defined(__GNUC__) && !defined(__clang__)
#define GY_PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define GY_PLAIN_LOOP
#endif
GY_PLAIN_LOOP inline char* copyDigits(char* to, const char* from, int n) noexcept {
    for (int i = 0; i < n; ++i) to[i] = from[i];
    return to + n;
}

// Every double has at most 767 significant decimal digits: asking for more gives the same
// digits, so the digit generator never needs more than this.
constexpr int kMaxDigits = 800;

// The significant digits of a positive finite double: value = 0.d1d2...dn * 10^k. The digits
// lie in the generator's own text.
struct Digits {
    char text[kMaxDigits + 16]; // "d.ddd...de-ddd"
    const char* d;
    int n;
    int k;
};

// At most max(1, p) significant digits, correctly rounded to nearest, without trailing zeros.
void generateDigits(double value, int64_t p, Digits* out) noexcept {
    if (value == 0) {
        out->text[0] = '0';
        out->d = out->text;
        out->n = 1;
        out->k = 1;
        return;
    }
    int precision = static_cast<int>(p < 1 ? 1 : (p > kMaxDigits ? kMaxDigits : p));
    char* text = out->text;
    auto r = std::to_chars(text, text + sizeof out->text, value, std::chars_format::scientific,
                           precision - 1);
    // Exactly `precision` digits, the first before the point: moving it onto the point makes
    // them one run.
    const char* q = text + 1; // the "e"
    if (precision > 1) {
        text[1] = text[0];
        q = text + 1 + precision;
    }
    out->d = q - precision;
    int n = precision;
    while (n > 1 && out->d[n - 1] == '0') --n;
    // The exponent after "e", with its sign.
    ++q;
    bool negative = *q == '-';
    int e = 0;
    for (++q; q < r.ptr; ++q) e = e * 10 + (*q - '0');
    out->n = n;
    out->k = (negative ? -e : e) + 1;
}

inline int decimalDigitCount(int v) noexcept {
    int n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

inline bool positional(int n, int k) noexcept { return (0 <= k && k <= n) || (-2 <= k && k <= 6); }

size_t layoutLength(const Digits& g, bool negative) noexcept {
    size_t s = negative ? 1 : 0;
    const int n = g.n, k = g.k;
    if (positional(n, k)) {
        if (k <= 0) return s + 2 + static_cast<size_t>(n - k);
        if (k < n) return s + 1 + static_cast<size_t>(n);
        return s + static_cast<size_t>(k);
    }
    int e = k - 1;
    int magnitude = e < 0 ? -e : e;
    return s + static_cast<size_t>(n) + (n > 1 ? 1 : 0) + 1 + (e < 0 ? 1 : 0) +
           static_cast<size_t>(decimalDigitCount(magnitude));
}

// Writes the laid-out text (layoutLength bytes) and a NUL.
void writeLayout(const Digits& g, bool negative, char* out) noexcept {
    const int n = g.n, k = g.k;
    if (negative) *out++ = '-';
    if (positional(n, k)) {
        if (k <= 0) {
            *out++ = '0';
            *out++ = '.';
            std::memset(out, '0', static_cast<size_t>(-k));
            out += -k;
            out = copyDigits(out, g.d, n);
        } else if (k < n) {
            out = copyDigits(out, g.d, k);
            *out++ = '.';
            out = copyDigits(out, g.d + k, n - k);
        } else {
            out = copyDigits(out, g.d, n);
            std::memset(out, '0', static_cast<size_t>(k - n));
            out += k - n;
        }
    } else {
        *out++ = g.d[0];
        if (n > 1) {
            *out++ = '.';
            out = copyDigits(out, g.d + 1, n - 1);
        }
        *out++ = 'e';
        int e = k - 1;
        if (e < 0) *out++ = '-', e = -e;
        out = std::to_chars(out, out + 8, e).ptr;
    }
    *out = '\0';
}

} // namespace

uint32_t formatUInt64(GyRuntimeContext* ctx, uint64_t value, char* buffer, size_t size,
                      uint32_t radix) noexcept {
    if (radix < 2 || radix > 16) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return 0;
    }
    char text[72];
    auto r = std::to_chars(text, text + sizeof text, value, static_cast<int>(radix));
    return writeIfFits(text, static_cast<size_t>(r.ptr - text), buffer, size);
}

uint32_t formatInt64(GyRuntimeContext*, int64_t value, char* buffer, size_t size) noexcept {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, value);
    return writeIfFits(text, static_cast<size_t>(r.ptr - text), buffer, size);
}

uint32_t formatDouble(GyRuntimeContext*, double value, char* buffer, size_t size,
                      int32_t precision) noexcept {
    const bool negative = std::signbit(value);
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "-NaN" : "-Infinity";
        if (!negative) ++text;
        return writeIfFits(text, std::strlen(text), buffer, size);
    }
    if (!buffer) size = 0;
    Digits g;
    int64_t p = precision;
    for (;;) {
        generateDigits(std::fabs(value), p, &g);
        size_t length = layoutLength(g, negative);
        if (length + 1 <= size) {
            writeLayout(g, negative, buffer);
            return static_cast<uint32_t>(length);
        }
        const int64_t excess = static_cast<int64_t>(length + 1 - size);
        p -= excess;
        // While p stays at or above the digit count the digits, and so the length, do not
        // change: take those steps at once.
        if (p >= g.n) p -= ((p - g.n) / excess + 1) * excess;
        if (p < 1) {
            if (size >= 1) buffer[0] = '\0';
            return static_cast<uint32_t>(length);
        }
    }
}

// ---- Others ----

uint32_t byteEditDistance(GyRuntimeContext* ctx, const void* a, size_t aLength, const void* b,
                          size_t bLength) noexcept {
    constexpr uint32_t kFailed = 0xFFFFFFFFu;
    if (aLength >= kFailed || bLength >= kFailed) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return kFailed;
    }
    if (aLength == 0) return static_cast<uint32_t>(bLength);
    if (bLength == 0) return static_cast<uint32_t>(aLength);
    if (aLength == bLength && compareMemory(a, b, 1, aLength) == 0) return 0;
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    if (bLength > aLength) {
        std::swap(x, y);
        std::swap(aLength, bLength);
    }
    // Two rows over the shorter text.
    size_t cells;
    if (!checkedMul(bLength + 1, 2, &cells)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return kFailed;
    }
    auto* rows = allocArray<uint32_t>(ctx, cells);
    if (!rows) return kFailed;
    uint32_t* previous = rows;
    uint32_t* current = rows + bLength + 1;
    for (size_t j = 0; j <= bLength; ++j) previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= aLength; ++i) {
        current[0] = static_cast<uint32_t>(i);
        for (size_t j = 1; j <= bLength; ++j) {
            uint32_t substitute = previous[j - 1] + (x[i - 1] != y[j - 1] ? 1 : 0);
            uint32_t remove = previous[j] + 1, insert = current[j - 1] + 1;
            uint32_t best = substitute < remove ? substitute : remove;
            current[j] = best < insert ? best : insert;
        }
        std::swap(previous, current);
    }
    uint32_t distance = previous[bLength];
    contextFree(ctx, rows);
    return distance;
}

namespace {

template <bool Upper>
ptrdiff_t copyAsciiCase(const char* s, const char* end, char* out, size_t size) noexcept {
    auto convert = [](char c) noexcept -> char {
        if constexpr (Upper) return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        else return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (!s || !out) return -1;
    if (end) {
        if (end < s) return -1;
        size_t n = static_cast<size_t>(end - s);
        if (n + 1 > size) return -1;
        for (size_t i = 0; i < n; ++i) out[i] = convert(s[i]);
        out[n] = '\0';
        return static_cast<ptrdiff_t>(n);
    }
    size_t i = 0;
    for (; i + 1 < size && s[i] != '\0'; ++i) out[i] = convert(s[i]);
    if (i < size && s[i] == '\0') {
        out[i] = '\0';
        return static_cast<ptrdiff_t>(i);
    }
    // The text did not fit: leave no unterminated partial copy behind.
    if (size >= 1) out[0] = '\0';
    return -1;
}

} // namespace

ptrdiff_t asciiToLower(GyRuntimeContext*, const char* s, const char* end, char* out,
                       size_t size) noexcept {
    return copyAsciiCase<false>(s, end, out, size);
}

ptrdiff_t asciiToUpper(GyRuntimeContext*, const char* s, const char* end, char* out,
                       size_t size) noexcept {
    return copyAsciiCase<true>(s, end, out, size);
}

// ---- Lines ----

namespace {

constexpr int32_t kEndOfInput = -1;
constexpr int32_t kReadFailure = -2;

// After a failed read: the end of the input when the stream says so (or says nothing, as a
// bounded chunk stream does at its end), else a failure whose code stays recorded.
int32_t endOrFailure(GyRuntimeContext* ctx) noexcept {
    uint32_t code = getError(ctx);
    return (code == 0 || code == GY_ERROR_EndOfData) ? kEndOfInput : kReadFailure;
}

int32_t readStreamByte(GyRuntimeContext* ctx, GyInputStream* in) noexcept {
    uint8_t byte;
    if (streamReadByte(ctx, in, &byte)) return byte;
    return endOrFailure(ctx);
}

int32_t readInputStream(GyRuntimeContext* ctx, void* stream) noexcept {
    return readStreamByte(ctx, static_cast<GyInputStream*>(stream));
}
int32_t readByteStream(GyRuntimeContext* ctx, void* stream) noexcept {
    return readStreamByte(ctx, &static_cast<GyByteStream*>(stream)->inputView);
}
// An object reader reads through its current stream, which moves as chunks begin and end.
int32_t readObjectReader(GyRuntimeContext* ctx, void* stream) noexcept {
    return readStreamByte(ctx, static_cast<GyObjectReader*>(stream)->current);
}
int32_t readTextReader(GyRuntimeContext* ctx, void* stream) noexcept {
    int32_t codePoint;
    if (textReadChar(ctx, static_cast<GyTextReader*>(stream), &codePoint))
        return codePoint < 0 ? kReadFailure : codePoint;
    return endOrFailure(ctx);
}

using CodePointReader = int32_t (*)(GyRuntimeContext* ctx, void* stream);

CodePointReader chooseReader(GyRuntimeContext* ctx, void* stream) noexcept {
    struct Choice {
        int32_t type;
        CodePointReader reader;
    };
    static constexpr Choice kChoices[] = {
        {GY_TYPE_TextReader, readTextReader},
        {GY_TYPE_InputStream, readInputStream},
        {GY_TYPE_ByteStream, readByteStream},
        {GY_TYPE_ObjectReader, readObjectReader},
    };
    for (const Choice& c : kChoices) {
        GyType* type = getType(ctx, c.type);
        if (type && objectServices(ctx)->isInstance(ctx, stream, type)) return c.reader;
    }
    return nullptr;
}

inline bool isLineEnd(int32_t c) noexcept {
    return c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029;
}
inline bool isLineSpace(int32_t c) noexcept {
    return c == ' ' || (c >= 9 && c <= 13) || c == 0xA0;
}

// The line being appended to the caller's buffer through the codec.
struct LineSink {
    GyRuntimeContext* ctx;
    GyByteBuffer* buffer;
    const GyCharsetCodec* codec;
    GyCodecCursor cursor;

    bool append(int32_t c) noexcept { return codec->replace(ctx, buffer, &cursor, &cursor, &c, 1); }
    void cutTo(uint32_t length) noexcept {
        buffer->length = length;
        cursor.position = length;
    }
};

} // namespace

bool readLine(GyRuntimeContext* ctx, GyLineReadState* state, void* stream, GyByteBuffer* buffer,
              const GyCharsetCodec* codec) noexcept {
    if (!state || !stream || !buffer || !codec) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (state->stream != stream || !state->reader) {
        CodePointReader reader = chooseReader(ctx, stream);
        if (!reader) {
            setError(ctx, GY_ERROR_InvalidObjectType);
            return false;
        }
        state->stream = stream;
        state->reader = reader;
        state->lineCount = 0;
        state->pushedBack = 0;
    }
    const uint32_t flags = state->flags;
    auto next = [&]() noexcept -> int32_t {
        int32_t c = state->pushedBack;
        if (c == 0) return state->reader(ctx, stream);
        if (c != kEndOfInput) state->pushedBack = 0; // the end stays seen
        return c;
    };
    // A code point read ahead of the line end; a NUL is kept as the failure it gives.
    auto pushBack = [&](int32_t c) noexcept { state->pushedBack = c == 0 ? kReadFailure : c; };

    LineSink sink{ctx, buffer, codec, {}};
    codec->init(ctx, buffer, &sink.cursor);
    sink.cursor.position = buffer->length; // appended to, never cleared
    const uint32_t lineStart = buffer->length;
    uint32_t contentEnd = lineStart; // after the last non-whitespace character
    bool skippingSpace = (flags & GY_LINE_SKIP_SPACE) != 0;
    for (;;) {
        int32_t c = next();
        if (c == kEndOfInput) {
            state->pushedBack = kEndOfInput;
            if (flags & GY_LINE_TRIM_END) sink.cutTo(contentEnd);
            // Only what this call appended counts: a buffer that already held text must not
            // turn the end of the input into an endless run of empty lines.
            return buffer->length > lineStart;
        }
        if (c == kReadFailure || c == 0) return false;
        if (isLineEnd(c)) {
            ++state->lineCount;
            if (flags & GY_LINE_TRIM_END) sink.cutTo(contentEnd);
            if (buffer->length == lineStart && (flags & GY_LINE_SKIP_EMPTY)) {
                if (c == '\r') {
                    int32_t after = next();
                    if (after != '\n') pushBack(after);
                }
                contentEnd = lineStart;
                skippingSpace = (flags & GY_LINE_SKIP_SPACE) != 0;
                continue;
            }
            if ((flags & GY_LINE_KEEP_END) && !sink.append(c)) return false;
            if (c == '\r') {
                int32_t after = next();
                if (after == '\n') {
                    if ((flags & GY_LINE_KEEP_END) && !sink.append(after)) return false;
                } else {
                    pushBack(after);
                }
            }
            return true;
        }
        if (isLineSpace(c)) {
            if (skippingSpace) continue;
            if (!sink.append(c)) return false;
            continue;
        }
        if (!sink.append(c)) return false;
        contentEnd = buffer->length;
        skippingSpace = false;
    }
}

const GyTextServiceApi kTextService{
    .textLength = textLength,
    .textFindChar = textFindChar,
    .textFindText = textFindText,
    .textCompare = textCompare,
    .textCompareN = textCompareN,
    .textDuplicate = textDuplicate,
    .textConcat = textConcat,
    .textTrim = textTrim,
    .textSkipSpace = textSkipSpace,
    .textTrimEnd = textTrimEnd,
    .textStartsWith = textStartsWith,
    .textEndsWith = textEndsWith,
    .textSkipSpaceTo = textSkipSpaceTo,
    .matchKeyword = matchKeyword,
    .parseBool = parseBool,
    .parseInt32 = parseInt32,
    .parseInt64 = parseInt64,
    .parseFloat = parseFloat,
    .parseDouble = parseDouble,
    .formatUInt64 = formatUInt64,
    .formatInt64 = formatInt64,
    .formatDouble = formatDouble,
    .byteEditDistance = byteEditDistance,
    .readLine = readLine,
    .asciiToLower = asciiToLower,
    .asciiToUpper = asciiToUpper,
};

const GyTypeDescriptorLong kTextServiceDescriptor = internalInterface({
    .id = GY_TYPE_TextService,
    .version = GY_VERSION(1, 1, 0),
    .functions = &kTextService,
});

} // namespace gy
