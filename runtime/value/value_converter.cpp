/*
 * Converts, compares, prints and frees values that are given as a kind number plus a pointer to a
 * payload slot, and publishes these four operations as one function table. A conversion reduces
 * both kind numbers to a family, branches on the source family and lets that branch's helper
 * choose by target family and write the target slot. Helpers report failure by returning false, in
 * most cases after recording an error code on the context. Strings and objects written to a target
 * belong to that value, so the caller must later pass it to freeValue with the target kind.
 */
#include "runtime/value/value_converter.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/services/text_service.h"

namespace gy {

// Four function pointers of 8 bytes make 32, so a change to the table's layout stops the build on
// 64-bit targets; other pointer widths pass unchecked.
static_assert(sizeof(void*) != 8 || sizeof(GyValueConverterApi) == 32);

namespace {

// Kinds that share one conversion path. The integer kinds collapse into one family and are told
// apart by the width and sign in Kind.
enum class Family : uint8_t {
    None,
    Integer,
    Float,
    Double,
    Boolean,
    Char,
    String,
    StringRef,
    Object,
    ObjectRef,
    Unknown,
};

// The width stays 0 outside the integer family, so the integer helpers must only be given an
// integer Kind.
struct Kind {
    Family family;
    uint8_t bytes = 0;     // payload width of an integer kind
    bool isSigned = false; // of an integer kind
};

// Total over its input: a number that is no listed kind becomes Unknown, which callers refuse just
// as they refuse None.
constexpr Kind kindOf(uint32_t kind) noexcept {
    switch (kind) {
    case GY_KIND_None: return {Family::None};
    case GY_KIND_Int8: return {Family::Integer, 1, true};
    case GY_KIND_Int16: return {Family::Integer, 2, true};
    case GY_KIND_Int32: return {Family::Integer, 4, true};
    case GY_KIND_Int64: return {Family::Integer, 8, true};
    case GY_KIND_UInt8: return {Family::Integer, 1, false};
    case GY_KIND_UInt16: return {Family::Integer, 2, false};
    case GY_KIND_UInt32: return {Family::Integer, 4, false};
    case GY_KIND_UInt64: return {Family::Integer, 8, false};
    case GY_KIND_Float: return {Family::Float};
    case GY_KIND_Double: return {Family::Double};
    case GY_KIND_Boolean: return {Family::Boolean};
    case GY_KIND_Char: return {Family::Char};
    case GY_KIND_String: return {Family::String};
    case GY_KIND_StringRef: return {Family::StringRef};
    case GY_KIND_Object: return {Family::Object};
    case GY_KIND_ObjectRef: return {Family::ObjectRef};
    default: return {Family::Unknown};
    }
}

// Payload slots need not be aligned (a caller's record may pack them).
template <typename T> T load(const void* slot) noexcept {
    T value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}
template <typename T> void store(void* slot, T value) noexcept {
    std::memcpy(slot, &value, sizeof value);
}

// An integer payload widened to 64 bits by its kind's signedness.
uint64_t loadInteger(const void* slot, Kind k) noexcept {
    // The sign extension keeps the value intact: the byte 0xFF widens to 64 set bits as Int8,
    // which is -1, but to 255 as UInt8.
    switch (k.bytes) {
    case 1: return k.isSigned ? uint64_t(int64_t(load<int8_t>(slot))) : load<uint8_t>(slot);
    case 2: return k.isSigned ? uint64_t(int64_t(load<int16_t>(slot))) : load<uint16_t>(slot);
    case 4: return k.isSigned ? uint64_t(int64_t(load<int32_t>(slot))) : load<uint32_t>(slot);
    default: return load<uint64_t>(slot);
    }
}

// The low bytes of `bits` into an integer slot of the kind's width.
void storeInteger(void* slot, Kind k, uint64_t bits) noexcept {
    // Signedness plays no part, since only the low bytes are kept. There is no range check: 300 in
    // a one-byte slot becomes 44. Callers that must refuse such values test the range first.
    switch (k.bytes) {
    case 1: store(slot, uint8_t(bits)); break;
    case 2: store(slot, uint16_t(bits)); break;
    case 4: store(slot, uint32_t(bits)); break;
    default: store(slot, bits); break;
    }
}

// Lets a caller record an error and return false in one statement.
bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

// Whether a signed value lies in an integer kind's range.
bool fitsInteger(int64_t value, Kind k) noexcept {
    // For one byte the signed range is -128 to 127 and the unsigned one 0 to 255. The 64-bit cases
    // are answered before the shifts, because a shift by 64 is undefined and the signed limit 2^63
    // does not fit in int64_t.
    const int bits = 8 * k.bytes;
    if (k.isSigned) {
        if (bits == 64) return true;
        const int64_t limit = int64_t{1} << (bits - 1);
        return value >= -limit && value < limit;
    }
    if (value < 0) return false;
    return bits == 64 || uint64_t(value) < (uint64_t{1} << bits);
}

// A floating value rounded half away from zero into an integer kind. NaN and results outside
// the kind's range fail: the hardware conversion would be undefined for some of them and a
// wrapped value for the others.
bool roundInto(GyRuntimeContext* ctx, double value, Kind k, void* target) noexcept {
    // Rounding comes before the range test, so 127.4 fits Int8 as 127 while 127.5 becomes 128 and
    // fails. For unsigned kinds -0.4 rounds to negative zero, which passes the test and stores 0.
    const double r = std::round(value);
    const int bits = 8 * k.bytes;
    bool fits;
    if (k.isSigned) {
        // The bound is the power of two itself, with a strict comparison, because it is exact in a
        // double while 2^63 - 1 is not.
        const double limit = std::ldexp(1.0, bits - 1);
        fits = r >= -limit && r < limit; // false for NaN
    } else {
        fits = r >= 0.0 && r < std::ldexp(1.0, bits);
    }
    if (!fits) return fail(ctx, GY_ERROR_InvalidArgument);
    // A negative double must go through int64_t, as its direct conversion to an unsigned type is
    // undefined.
    storeInteger(target, k, k.isSigned ? uint64_t(int64_t(r)) : uint64_t(r));
    return true;
}

// A double narrowed to the nearest float, with an infinity beyond the float range (where the
// plain conversion is undefined).
float narrowToFloat(double value) noexcept {
    // NaN and infinities skip this branch, since the plain cast carries them over.
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX)) {
        // Halfway between FLT_MAX and the next power of two ties to the even infinity.
        const float magnitude = std::fabs(value) >= 0x1.ffffffp+127 ? HUGE_VALF : FLT_MAX;
        return value < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(value);
}

// ---- Text ----

// A new copy of a NUL-terminated text in the target slot; a failed copy leaves null there.
bool storeCopy(GyRuntimeContext* ctx, void* target, const char* text) noexcept {
    // The target's former content is overwritten without being freed. The text must not be null;
    // fromText deals with null before it calls here.
    char* copy = textDuplicate(ctx, text, nullptr);
    store(target, copy);
    return copy != nullptr;
}

// The fewest significant digits (15 to 17) that read back as the same double.
void formatRoundTrip(GyRuntimeContext* ctx, double value, char* buffer, size_t size) noexcept {
    // 0.1 stops at 15 digits, while 0.1 + 0.2 needs all 17 to read back, as 0.30000000000000004.
    for (int32_t precision = 15; precision <= 17; ++precision) {
        formatDouble(ctx, value, buffer, size, precision);
        double back;
        // Tested after the first formatting, so the buffer already holds a text. NaN never equals
        // itself, so it could not end the loop by reading back.
        if (!std::isfinite(value)) return;
        if (parseDouble(ctx, buffer, nullptr, 0, &back) && back == value) return;
    }
}

bool onlySpaceAfter(GyRuntimeContext* ctx, const char* next, const char* end) noexcept {
    return textSkipSpaceTo(ctx, next, end) == end;
}

// A decimal number read from text into a number kind: whitespace may stand around it, and it
// must lie in the target's range; InvalidArgument otherwise (the target unchanged).
bool parseInto(GyRuntimeContext* ctx, const char* text, Kind t, void* target) noexcept {
    if (!text) return fail(ctx, GY_ERROR_InvalidArgument);
    const char* end = text + textLength(ctx, text);
    switch (t.family) {
    case Family::Integer: {
        // The signed reading is tried first for every integer kind. If it yields -5 for UInt64,
        // next is set, so the unsigned retry is skipped and fitsInteger refuses the value.
        int64_t value;
        const char* next = parseInt64(ctx, text, end, GY_PARSE_SKIP_SPACE, 10, &value);
        bool fits = next && fitsInteger(value, t);
        if (!next && t.bytes == 8 && !t.isSigned) {
            // Above 2^63 only the unsigned reading holds the value; it takes no sign but "+".
            const char* s = textSkipSpaceTo(ctx, text, end);
            // Reading here is valid even when only whitespace was present, because the terminating
            // NUL stands at the end.
            if (*s == '+') ++s;
            next = parseInt64(ctx, s, end, GY_PARSE_UNSIGNED, 10, &value);
            // fitsInteger must not be asked again: value now holds unsigned bits, and those of
            // 2^63 or more would look negative. The cast at the store restores them.
            fits = next != nullptr;
        }
        // When next is null, fits is false, so the null pointer never reaches onlySpaceAfter.
        if (!fits || !onlySpaceAfter(ctx, next, end)) return fail(ctx, GY_ERROR_InvalidArgument);
        storeInteger(target, t, uint64_t(value));
        return true;
    }
    case Family::Float: {
        // Parsed into a local first, because text after the number can still refuse it once it has
        // been read.
        float value;
        const char* next = parseFloat(ctx, text, end, GY_PARSE_SKIP_SPACE, &value);
        if (!next || !onlySpaceAfter(ctx, next, end)) return fail(ctx, GY_ERROR_InvalidArgument);
        store(target, value);
        return true;
    }
    case Family::Double: {
        double value;
        const char* next = parseDouble(ctx, text, end, GY_PARSE_SKIP_SPACE, &value);
        if (!next || !onlySpaceAfter(ctx, next, end)) return fail(ctx, GY_ERROR_InvalidArgument);
        store(target, value);
        return true;
    }
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

// ---- Conversions by source family ----

bool fromInteger(GyRuntimeContext* ctx, Kind s, const void* source, Kind t, void* target) noexcept {
    const uint64_t bits = loadInteger(source, s);
    switch (t.family) {
    // Integer to integer wraps instead of failing, unlike the conversions from floating values and
    // text: Int32 -1 becomes 255 as UInt8.
    case Family::Integer: storeInteger(target, t, bits); return true;
    case Family::Float:
        // The bits must be read back with the source's sign, or -1 would turn into about 1.8e19.
        store(target, s.isSigned ? static_cast<float>(int64_t(bits)) : static_cast<float>(bits));
        return true;
    case Family::Double:
        store(target, s.isSigned ? static_cast<double>(int64_t(bits)) : static_cast<double>(bits));
        return true;
    case Family::Boolean: store(target, uint8_t(bits != 0)); return true;
    // Only the low byte survives, so 321 gives the character with code 65.
    case Family::Char: store(target, uint8_t(bits)); return true;
    case Family::String: {
        // The longest texts, the smallest Int64 and the largest UInt64, take 20 characters, plus
        // the NUL.
        char text[24];
        if (s.isSigned) formatInt64(ctx, int64_t(bits), text, sizeof text);
        else formatUInt64(ctx, bits, text, sizeof text, 10);
        return storeCopy(ctx, target, text);
    }
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

bool fromFloating(GyRuntimeContext* ctx, Family sourceFamily, double value, Kind t,
                  void* target) noexcept {
    // A Float source arrives widened to double, which is exact, so narrowing it again for a Float
    // target gives the same value. The source family matters only for the text form.
    switch (t.family) {
    case Family::Integer: return roundInto(ctx, value, t, target);
    case Family::Float: store(target, narrowToFloat(value)); return true;
    case Family::Double: store(target, value); return true;
    case Family::Boolean: store(target, uint8_t(value != 0.0)); return true; // NaN is true
    case Family::String: {
        char text[32];
        // A Float gets a fixed precision instead of the read-back search. The search works on the
        // widened double and would spell 0.1f as 0.10000000149011612.
        if (sourceFamily == Family::Float) formatDouble(ctx, value, text, 20, 10);
        else formatRoundTrip(ctx, value, text, sizeof text);
        return storeCopy(ctx, target, text);
    }
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

bool fromBoolean(GyRuntimeContext* ctx, uint8_t value, Kind t, void* target) noexcept {
    const bool truth = value != 0;
    switch (t.family) {
    case Family::Integer: storeInteger(target, t, truth ? 1 : 0); return true;
    case Family::Float: store(target, truth ? 1.0f : 0.0f); return true;
    case Family::Double: store(target, truth ? 1.0 : 0.0); return true;
    // The byte is copied as it is, so a true value stored as 2 stays 2 here, while the number
    // targets receive 1.
    case Family::Boolean: store(target, value); return true;
    case Family::String: return storeCopy(ctx, target, truth ? "true" : "false");
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

bool fromChar(GyRuntimeContext* ctx, uint8_t byte, Kind t, void* target) noexcept {
    switch (t.family) {
    // The byte is taken as unsigned, so codes from 128 up give positive numbers whatever the
    // platform's char sign.
    case Family::Integer: storeInteger(target, t, byte); return true;
    case Family::Float: store(target, float(byte)); return true;
    case Family::Double: store(target, double(byte)); return true;
    case Family::String: {
        // A zero byte yields an empty string.
        const char text[2] = {char(byte), 0};
        return storeCopy(ctx, target, text);
    }
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

bool fromText(GyRuntimeContext* ctx, Family sourceFamily, const char* text, Kind t,
              void* target) noexcept {
    switch (t.family) {
    case Family::Integer:
    case Family::Float:
    case Family::Double: return parseInto(ctx, text, t, target);
    case Family::String:
        // A null string stays null and counts as success, whereas a null text fails for a number
        // target.
        if (!text) {
            store(target, static_cast<char*>(nullptr));
            return true;
        }
        return storeCopy(ctx, target, text);
    case Family::StringRef:
        // A StringRef target receives the pointer itself, without a copy, so the text must outlive
        // it. An owned String is refused as its source, since freeing that value would leave the
        // reference dangling.
        if (sourceFamily != Family::StringRef) return fail(ctx, GY_ERROR_NotImplemented);
        store(target, text);
        return true;
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

// An owned object's copy. A shared copy carries the value's strong reference, so that
// freeValue's release is what destroys it.
bool cloneInto(GyRuntimeContext* ctx, void* object, void* target) noexcept {
    void* copy = nullptr;
    if (object) {
        copy = cloneObject(ctx, object);
        // Only the copy of a shared object is adopted; an unshared one is owned outright and
        // freeValue destroys it directly.
        if (copy && isSharedObject(ctx, copy)) copy = adopt(ctx, copy);
    }
    store(target, copy);
    // A null object converts to null and succeeds; false means that there was an object but no
    // copy. The target has been written either way.
    return copy || !object;
}

bool acquireInto(GyRuntimeContext* ctx, void* object, void* target) noexcept {
    // The target shares the same object instead of cloning it. The reference taken here is the one
    // freeValue gives back for an Object value.
    void* held = object ? acquire(ctx, object) : nullptr;
    store(target, held);
    return held || !object;
}

} // namespace

void freeValue(GyRuntimeContext* ctx, uint32_t kind, void* value) noexcept {
    // The slot is not cleared, so an owned value must be freed only once. Kinds that own nothing,
    // StringRef among them, fall through to the default.
    if (!value) return;
    switch (kind) {
    case GY_KIND_String: contextFree(ctx, load<char*>(value)); break;
    case GY_KIND_Object: {
        void* object = load<void*>(value);
        if (!object) break;
        // A shared object may be held by others too: the value gives back its own reference.
        if (isSharedObject(ctx, object)) release(ctx, object);
        else destroyObject(ctx, object);
        break;
    }
    case GY_KIND_ObjectRef: release(ctx, load<void*>(value)); break;
    default: break;
    }
}

bool convertValue(GyRuntimeContext* ctx, uint32_t sourceKind, const void* source,
                  uint32_t targetKind, void* target) noexcept {
    const Kind s = kindOf(sourceKind), t = kindOf(targetKind);
    // The source kind is judged before the pointers, so a None source answers NotImplemented even
    // with null slots. An unusable target kind is caught later, in the helper or case for the
    // source family.
    if (s.family == Family::None || s.family == Family::Unknown)
        return fail(ctx, GY_ERROR_NotImplemented);
    if (!source || !target) return fail(ctx, GY_ERROR_InvalidArgument);
    switch (s.family) {
    case Family::Integer: return fromInteger(ctx, s, source, t, target);
    case Family::Float: return fromFloating(ctx, s.family, double(load<float>(source)), t, target);
    case Family::Double: return fromFloating(ctx, s.family, load<double>(source), t, target);
    case Family::Boolean: return fromBoolean(ctx, load<uint8_t>(source), t, target);
    case Family::Char: return fromChar(ctx, load<uint8_t>(source), t, target);
    case Family::String:
    case Family::StringRef: return fromText(ctx, s.family, load<const char*>(source), t, target);
    // Object values are cloned while ObjectRef values are shared, and both produce an Object that
    // the target owns.
    case Family::Object:
        if (t.family != Family::Object) return fail(ctx, GY_ERROR_NotImplemented);
        return cloneInto(ctx, load<void*>(source), target);
    case Family::ObjectRef:
        if (t.family != Family::Object) return fail(ctx, GY_ERROR_NotImplemented);
        return acquireInto(ctx, load<void*>(source), target);
    default: return fail(ctx, GY_ERROR_NotImplemented);
    }
}

namespace {

// Compares instead of subtracting, so that distant values such as the extremes of Int64 cannot
// overflow.
template <typename T> int32_t order(T a, T b) noexcept { return a < b ? -1 : (b < a ? 1 : 0); }

// Equal within the tolerance of max(|a|, |b|) * relative, but at least absolute; an infinity
// equals only itself, and a NaN on either side answers -1.
int32_t compareFloating(double a, double b, double relative, double absolute) noexcept {
    // Handles equal infinities and zeros of either sign before any tolerance is computed.
    if (a == b) return 0;
    if (std::isfinite(a) && std::isfinite(b)) {
        // For floats near 1000 the tolerance is 1000 * 2^-22, about 0.00024, so values three steps
        // apart still count as equal. Near zero the absolute part takes over. Such equality is not
        // transitive: a may equal b and b equal c while a and c differ.
        const double m = std::fmax(std::fabs(a), std::fabs(b));
        if (std::fabs(a - b) <= std::fmax(m * relative, absolute)) return 0;
    }
    return a > b ? 1 : -1;
}

} // namespace

int32_t compareValues(GyRuntimeContext* ctx, uint32_t kind, const void* a, const void* b) noexcept {
    const Kind k = kindOf(kind);
    // Here 0 means that nothing could be compared, so a caller cannot tell it from equality. No
    // error is recorded.
    if (k.family == Family::None || k.family == Family::Unknown || !a || !b) return 0;
    switch (k.family) {
    case Family::Integer:
        if (k.isSigned) return order(int64_t(loadInteger(a, k)), int64_t(loadInteger(b, k)));
        return order(loadInteger(a, k), loadInteger(b, k));
    case Family::Float: return compareFloating(load<float>(a), load<float>(b), 0x1p-22, 0x1p-23);
    case Family::Double: return compareFloating(load<double>(a), load<double>(b), 0x1p-51, 0x1p-52);
    // Both sides are reduced to a truth value first, so the bytes 1 and 2 compare equal.
    case Family::Boolean: return order(load<uint8_t>(a) != 0, load<uint8_t>(b) != 0);
    case Family::Char: return order(load<uint8_t>(a), load<uint8_t>(b));
    case Family::String:
    case Family::StringRef: {
        const char* x = load<const char*>(a);
        const char* y = load<const char*>(b);
        // Null sorts before any text, and two nulls are equal.
        if (!x || !y) return order(x != nullptr, y != nullptr);
        return textCompare(ctx, x, y);
    }
    case Family::Object:
    case Family::ObjectRef:
        // Objects compare by address, not by content, so a clone differs from its source. The
        // integer casts give a defined order between unrelated pointers.
        return order(reinterpret_cast<uintptr_t>(load<void*>(a)),
                     reinterpret_cast<uintptr_t>(load<void*>(b)));
    default: return 0;
    }
}

void printValue(GyRuntimeContext* ctx, uint32_t kind, const void* value,
                GyTextPrinter* printer) noexcept {
    if (!printer) return;
    // None carries no payload, so it must be handled before the test that drops null value
    // pointers.
    if (kind == GY_KIND_None) {
        printerPrintf(ctx, printer, "null");
        return;
    }
    if (!value) return;
    // Works on the kind number rather than the family, because the width and sign decide the
    // format and the argument type. A mismatch between them would make the variadic call read a
    // wrong argument.
    switch (kind) {
    case GY_KIND_Int8: printerPrintf(ctx, printer, "%d", int(load<int8_t>(value))); break;
    case GY_KIND_Int16: printerPrintf(ctx, printer, "%d", int(load<int16_t>(value))); break;
    case GY_KIND_Int32: printerPrintf(ctx, printer, "%d", int(load<int32_t>(value))); break;
    case GY_KIND_Int64: printerPrintf(ctx, printer, "%lld", load<int64_t>(value)); break;
    case GY_KIND_UInt8: printerPrintf(ctx, printer, "%u", unsigned(load<uint8_t>(value))); break;
    case GY_KIND_UInt16: printerPrintf(ctx, printer, "%u", unsigned(load<uint16_t>(value))); break;
    case GY_KIND_UInt32: printerPrintf(ctx, printer, "%u", unsigned(load<uint32_t>(value))); break;
    case GY_KIND_UInt64: printerPrintf(ctx, printer, "%llu", load<uint64_t>(value)); break;
    case GY_KIND_Float: printerPrintf(ctx, printer, "%g", double(load<float>(value))); break;
    case GY_KIND_Double: printerPrintf(ctx, printer, "%g", load<double>(value)); break;
    case GY_KIND_Boolean: printerPrintf(ctx, printer, "%b", int(load<uint8_t>(value))); break;
    case GY_KIND_Char: printerPrintf(ctx, printer, "%c", int(load<uint8_t>(value))); break;
    case GY_KIND_String:
    // %q here and %vp below are not C printf conversions, so these formats depend on the text
    // printer and cannot be handed to printf.
    case GY_KIND_StringRef: printerPrintf(ctx, printer, "%q", load<const char*>(value)); break;
    case GY_KIND_Object:
    case GY_KIND_ObjectRef: printerPrintf(ctx, printer, "%vp", load<void*>(value)); break;
    default: break;
    }
}

// Holds only function pointers and no state; everything a call needs comes in through its context
// and arguments.
const GyValueConverterApi kValueConverter{
    .freeValue = freeValue,
    .convertValue = convertValue,
    .compareValues = compareValues,
    .printValue = printValue,
};

// Ties the table to its interface id; it keeps a pointer to the table, whose static lifetime makes
// that valid.
const GyTypeDescriptorLong kValueConverterDescriptor = internalInterface({
    .id = GY_INTERFACEID_ValueConverter,
    .functions = &kValueConverter,
});

} // namespace gy
