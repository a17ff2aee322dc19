/*
 * Builds, edits, hashes, prints and frees the scalars and arrays of a JSON tree, and passes
 * objects on to the functions of json_object.h. Values come either from the class machinery
 * through the init functions or from newParsedScalar, newParsedString and newParsedArray, which
 * carve them from a parse's arena; both kinds end in jsonBlockFree. An array holds one reference
 * per non-null item, and its editing methods refuse a value that would close a cycle. The hash and
 * print walks recurse through hashJsonAt and printJsonTo with a shared depth count. Printed text
 * gathers in a JsonPrintOut, which must be flushed before anything writes to the printer directly.
 * Releasing goes through releaseJsonValue, whose thread-local list replaces recursion by a loop.
 */
#include "documents/json/json_value.h"

#include "documents/json/json_arena.h"
#include "documents/json/json_object.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include "glyphora/gy_values.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/services/hash_service.h"
#include "runtime/services/text_service.h"
#include "runtime/util/checked.h"
#include "runtime/util/growth.h"
#include "runtime/util/init_args.h"
#include "runtime/value/value_converter.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(JsonScalar) == 32);
static_assert(sizeof(void*) != 8 || sizeof(JsonArray) == 32);

namespace {

// Both kinds keep their text in value.text, so hashing, printing and jsonScalarString treat them
// alike.
bool isStringKind(uint32_t kind) noexcept {
    return kind == GY_KIND_String || kind == GY_KIND_StringRef;
}

// The kinds a JsonScalar may hold; scalarSet refuses the rest with GY_ERROR_InvalidArgument.
bool isScalarKind(uint32_t kind) noexcept {
    switch (kind) {
    case GY_KIND_None:
    case GY_KIND_Boolean:
    case GY_KIND_Int8:
    case GY_KIND_Int16:
    case GY_KIND_Int32:
    case GY_KIND_Int64:
    case GY_KIND_UInt8:
    case GY_KIND_UInt16:
    case GY_KIND_UInt32:
    case GY_KIND_UInt64:
    case GY_KIND_Float:
    case GY_KIND_Double:
    case GY_KIND_Char:
    case GY_KIND_String:
    case GY_KIND_StringRef: return true;
    default: return false;
    }
}

// Scalars and arrays both report the id of the base class here, not their own; isJsonClass is what
// tells them apart.
int32_t jsonInstanceTypeId(GyRuntimeContext*, void*) noexcept { return kJsonValueTypeId; }

// ---- Hashing and printing, bounded by kJsonMaxDepth ----

uint32_t scalarHash(GyRuntimeContext* ctx, const JsonScalar* s) noexcept {
    // The kind goes first, low byte first, so the same number held as Int32 and as Int64 is hashed
    // from different bytes. Numbers fill the remaining eight bytes; text takes a longer run of its
    // own.
    uint8_t bytes[12];
    const uint32_t kind = s->kind;
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(kind >> (8 * i));
    if (isStringKind(kind)) {
        // Kind then text: hash them as one run without copying the text.
        const char* text = s->value.text ? s->value.text : "";
        size_t length = std::strlen(text);
        size_t total = 0;
        // The four extra bytes are the kind. A null text was replaced by an empty one above, so
        // both give the same hash; an overflow or a failed allocation gives 0.
        if (!checkedAdd(length, size_t{4}, &total)) return 0;
        char* run = allocArray<char>(ctx, total);
        if (!run) return 0;
        std::memcpy(run, bytes, 4);
        std::memcpy(run + 4, text, length);
        uint32_t h = hashBytes(ctx, 0, run, total);
        contextFree(ctx, run);
        return h;
    }
    int64_t asInt = 0;
    // Numbers are hashed through their Int64 form, so two doubles that convert to the same integer
    // share a hash: equal hashes do not prove equal values. A failed conversion counts as 0, and
    // the caller's error code is put back because hashing does not report it.
    uint32_t saved = getError(ctx);
    if (kind != GY_KIND_None && !convertValue(ctx, kind, &s->value, GY_KIND_Int64, &asInt))
        asInt = 0;
    setError(ctx, saved);
    for (int i = 0; i < 8; ++i) bytes[4 + i] = uint8_t(uint64_t(asInt) >> (8 * i));
    return hashBytes(ctx, 0, bytes, sizeof bytes);
}

uint32_t arrayHashAt(GyRuntimeContext* ctx, JsonArray* a, uint32_t depth, bool* tooDeep) noexcept {
    // Too much nesting is reported through the flag rather than as an error, so the recursion
    // stays free of error handling and the entry points, jsonHash and arrayHashSlot, record the
    // code once at the end.
    if (depth >= kJsonMaxDepth) {
        *tooDeep = true;
        return 0;
    }
    // The array's hash is the hash of its items' hashes, four bytes per item with the low byte
    // first, so order counts. Three items make a run of 12 bytes. A null slot adds four zero
    // bytes, and a run that cannot be allocated makes the result 0.
    uint8_t* run = nullptr;
    size_t bytes = 0;
    if (a->count && checkedMul(size_t{a->count}, size_t{4}, &bytes))
        run = allocArray<uint8_t>(ctx, bytes);
    uint32_t h = 0;
    if (!a->count || run) {
        for (uint32_t i = 0; i < a->count; ++i) {
            // An empty slot hashes as a null scalar would.
            uint32_t item = a->items[i] ? hashJsonAt(ctx, a->items[i], depth + 1, tooDeep) : 0;
            for (int b = 0; b < 4; ++b) run[4 * size_t(i) + b] = uint8_t(item >> (8 * b));
        }
        // An empty array has no run, so a valid pointer is passed with a length of 0.
        h = hashBytes(ctx, 0, run ? run : reinterpret_cast<const uint8_t*>(""), bytes);
    }
    contextFree(ctx, run);
    return h;
}

uint32_t scalarHashSlot(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    return scalarHash(ctx, reinterpret_cast<JsonScalar*>(value));
}

// Entry through the vtable, which has no depth parameter: counting starts again at 0 here. Past
// the limit a hash still comes back, with GY_ERROR_LimitReached recorded.
uint32_t arrayHashSlot(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    bool tooDeep = false;
    uint32_t h = arrayHashAt(ctx, reinterpret_cast<JsonArray*>(value), 0, &tooDeep);
    if (tooDeep) setError(ctx, GY_ERROR_LimitReached);
    return h;
}

// A JSON string: the text between quotes, with JSON escapes for the quote, the backslash and
// every control character; everything else, bytes of 0x80 and above included, as it stands.
void writeJsonString(JsonPrintOut& out, const char* text, size_t length) noexcept {
    out.ascii("\"", 1);
    // Start of the stretch not yet written. Plain bytes are not copied one at a time; the stretch
    // goes out when an escape or the end is reached. For a"b that is a, then the escaped quote,
    // then b.
    size_t run = 0;
    unsigned char high = 0; // the bytes of the current run or'ed: 0x80 set beyond ASCII
    auto flushRun = [&](size_t end) {
        if (end <= run) return;
        // Text beyond ASCII goes to the printer in one piece, past the buffer. What the buffer
        // already holds must be written first, or the output would change order.
        if (high & 0x80) {
            out.flush();
            printerWriteUtf8(out.ctx, out.printer, text + run, end - run, false);
        } else {
            out.ascii(text + run, end - run);
        }
    };
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        high |= c;
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // The byte that ends a stretch is itself ASCII, so having been or'ed into high does not
        // change the test in flushRun.
        flushRun(i);
        run = i + 1;
        high = 0;
        char escape[7] = {'\\', 0, 0, 0, 0, 0, 0};
        size_t n = 2;
        switch (c) {
        case '"': escape[1] = '"'; break;
        case '\\': escape[1] = '\\'; break;
        case '\b': escape[1] = 'b'; break;
        case '\f': escape[1] = 'f'; break;
        case '\n': escape[1] = 'n'; break;
        case '\r': escape[1] = 'r'; break;
        case '\t': escape[1] = 't'; break;
        default: {
            static const char kHex[] = "0123456789abcdef";
            escape[1] = 'u', escape[2] = '0', escape[3] = '0';
            escape[4] = kHex[c >> 4], escape[5] = kHex[c & 15];
            n = 6;
        }
        }
        out.ascii(escape, n);
    }
    flushRun(length);
    out.ascii("\"", 1);
}

// The shortest text that reads back as the same number, kept recognisable as a floating-point
// number (a ".0" where it would otherwise read as an integer).
template <typename Float> void printShortest(JsonPrintOut& out, Float value) noexcept {
    char text[40];
    // Two bytes are held back for the ".0" added below. 3.0 comes out of to_chars as "3" and
    // becomes "3.0", while "0.5" and "1e+30" stay as they are; the isfinite test keeps a suffix
    // off "inf" and "nan".
    auto result = std::to_chars(text, text + sizeof text - 2, value);
    size_t n = size_t(result.ptr - text);
    if (std::isfinite(value) && !std::memchr(text, '.', n) && !std::memchr(text, 'e', n))
        text[n++] = '.', text[n++] = '0';
    out.ascii(text, n);
}

// An integer in decimal, as "%d" and its kin write it.
template <typename Integer> void printInteger(JsonPrintOut& out, Integer value) noexcept {
    // The longest 64-bit values take 20 characters, sign included. to_chars writes no terminating
    // zero, so the length comes from the pointer it returns.
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.ascii(text, size_t(result.ptr - text));
}

// Narrow integers are read back at their own width and sign: the byte 0xFF prints as -1 for Int8
// and as 255 for UInt8. A null scalar, like a string kind whose text is null, prints as null.
void printScalar(JsonPrintOut& p, const JsonScalar* s) noexcept {
    switch (s->kind) {
    case GY_KIND_Int8: printInteger(p, int8_t(s->value.u8)); break;
    case GY_KIND_Int16: printInteger(p, *reinterpret_cast<const int16_t*>(&s->value)); break;
    case GY_KIND_Int32: printInteger(p, s->value.i32); break;
    case GY_KIND_UInt8: printInteger(p, s->value.u8); break;
    case GY_KIND_UInt16: printInteger(p, *reinterpret_cast<const uint16_t*>(&s->value)); break;
    case GY_KIND_UInt32: printInteger(p, s->value.u32); break;
    case GY_KIND_Int64: printInteger(p, s->value.i64); break;
    case GY_KIND_UInt64: printInteger(p, s->value.u64); break;
    case GY_KIND_Float: printShortest(p, s->value.f); break;
    case GY_KIND_Double: printShortest(p, s->value.d); break;
    case GY_KIND_Boolean:
        if (s->value.u8) p.ascii("true", 4);
        else p.ascii("false", 5);
        break;
    case GY_KIND_Char: {
        // A character 0 to 255: above 0x7F it is that code point, written in UTF-8.
        const uint8_t c = s->value.u8;
        // Two-byte UTF-8 for 0x80 and above: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        // Below 0x80 the second byte is computed but left out by the length of 1.
        const char text[2] = {char(c < 0x80 ? c : 0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        writeJsonString(p, text, c < 0x80 ? 1 : 2);
        break;
    }
    case GY_KIND_String:
    case GY_KIND_StringRef:
        if (s->value.text) writeJsonString(p, s->value.text, std::strlen(s->value.text));
        else p.ascii("null", 4);
        break;
    default: p.ascii("null", 4); break;
    }
}

// Prints the items between brackets, eight to a line. Returns false once a level below has gone
// too deep, which stops the loops of the arrays above it; their closing brackets are still written
// and each indent is matched by its dedent.
bool printArrayTo(JsonPrintOut& p, JsonArray* a, uint32_t depth) noexcept {
    if (depth >= kJsonMaxDepth) {
        // Buffered text is handed over before the printer is marked as failed, so the output up to
        // the limit comes ahead of the failure.
        p.flush();
        setError(p.ctx, GY_ERROR_LimitReached);
        p.printer->ok = 0;
        return false;
    }
    p.ascii("[ ", 2);
    p.indent();
    bool ok = true;
    for (uint32_t i = 0; ok && i < a->count; ++i) {
        ok = printJsonTo(p, a->items[i], depth + 1);
        if (i + 1 < a->count) {
            // i + 1 items are out by now, so the line break follows the 8th, 16th and so on. With
            // ten items it comes after the eighth, and the tenth gets no separator.
            if ((i + 1) % 8) p.ascii(", ", 2);
            else p.lines(",\n", 2);
        }
    }
    p.dedent();
    p.ascii(" ]", 2);
    return ok;
}

void printSlot(GyRuntimeContext* ctx, void* object, GyTextPrinter* printer) noexcept {
    if (printer) printJsonAt(ctx, static_cast<JsonValue*>(object), printer, 0);
}

const GyPrintableApi kJsonPrintable{.print = printSlot};

// ---- JsonScalar ----

JsonScalar* asScalar(void* o) noexcept { return static_cast<JsonScalar*>(o); }

GyType* scalarGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, kJsonScalarTypeId); }

// The fields are set before the base class, so the scalar is a valid null even if sharedObjectInit
// fails.
bool scalarInit(GyRuntimeContext* ctx, void* o) noexcept {
    asScalar(o)->kind = GY_KIND_None;
    asScalar(o)->storage = 0;
    asScalar(o)->value.u64 = 0;
    return sharedObjectInit(ctx, o);
}

// Overwrites the scalar without freeing what it held, so it is meant for one that owns nothing
// yet, as in both init functions. The kind is written last: after a failure it is still None and
// scalarDestroy has no value to free.
bool scalarSet(GyRuntimeContext* ctx, JsonScalar* s, uint32_t kind, const void* value) noexcept {
    s->kind = GY_KIND_None;
    s->storage = 0;
    s->value.u64 = 0;
    if (!isScalarKind(kind)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    // The converter has no char-to-char rule; a char is one byte to copy.
    if (kind == GY_KIND_Char) s->value.u8 = *static_cast<const uint8_t*>(value);
    else if (kind != GY_KIND_None && !convertValue(ctx, kind, value, kind, &s->value)) return false;
    s->kind = kind;
    return true;
}

// storage stays 0 in the copy even when the source keeps its text inline, so scalarDestroy hands
// the copy's text to freeValue. The base class comes last, and if it fails the value just taken is
// freed here.
bool scalarCopyInit(GyRuntimeContext* ctx, void* o, const void* source) noexcept {
    const JsonScalar* src = static_cast<const JsonScalar*>(source);
    if (!scalarSet(ctx, asScalar(o), src->kind, &src->value)) return false;
    if (sharedObjectCopyInit(ctx, o, source)) return true;
    freeValue(ctx, asScalar(o)->kind, &asScalar(o)->value);
    return false;
}

bool scalarInitWithArgs(GyRuntimeContext* ctx, void* o, const void* args, uint32_t size) noexcept {
    asScalar(o)->kind = GY_KIND_None;
    asScalar(o)->storage = 0;
    asScalar(o)->value.u64 = 0;
    const auto* a = initArgs<JsonScalarArgs>(ctx, args, size);
    if (!a || !scalarSet(ctx, asScalar(o), a->kind, &a->value)) return false;
    if (sharedObjectInit(ctx, o)) return true;
    freeValue(ctx, asScalar(o)->kind, &asScalar(o)->value);
    return false;
}

// Frees what the scalar holds but not its block. Inline text lies in the scalar's own block,
// behind the struct, and goes with it; passing it to freeValue would hand over a pointer into the
// middle of a block.
void scalarDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    JsonScalar* s = asScalar(o);
    if (s->kind != GY_KIND_None && !(s->storage & kJsonTextInline))
        freeValue(ctx, s->kind, &s->value);
    s->kind = GY_KIND_None;
    s->storage = 0;
    s->value.u64 = 0;
    sharedObjectDestroy(ctx, o);
}

JsonScalar* newScalar(GyRuntimeContext* ctx, uint32_t kind, const void* value) noexcept {
    GyType* type = getType(ctx, kJsonScalarTypeId);
    if (!type) return nullptr;
    JsonScalarArgs args{kind, 0, 0};
    // Copies the full width of args.value whatever the kind, so the caller must supply that many
    // readable bytes. This is why the constructors for narrower types first put their value into a
    // uint64_t.
    std::memcpy(&args.value, value, sizeof args.value);
    return static_cast<JsonScalar*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

// Reads a scalar as another kind. No scalar gives zero with GY_ERROR_InvalidArgument; a JSON null
// gives zero and records nothing here. A failed conversion returns a fresh T{}, as result may have
// been partly written.
template <typename T> T scalarAs(GyRuntimeContext* ctx, JsonScalar* s, uint32_t kind) noexcept {
    T result{};
    if (!s) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return result;
    }
    if (s->kind == GY_KIND_None || !convertValue(ctx, s->kind, &s->value, kind, &result))
        return T{};
    return result;
}

const void* jsonQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    if (interfaceId == GY_INTERFACEID_Printable) return &kJsonPrintable;
    // JsonApi asks only whether the object is a JSON value.
    if (interfaceId == kJsonApiTypeId) return &kJsonPrintable;
    return nullptr;
}

const GyClassLifecycle kScalarLifecycle{
    .init = scalarInit, .copyInit = scalarCopyInit, .initWithArgs = scalarInitWithArgs};
const GyClassInfo kScalarInfo{
    .instanceSize = instanceSize<JsonScalar>,
    .vtable = &kJsonScalarVtable,
    .lifecycle = &kScalarLifecycle,
    .queryInterface = {jsonQuery},
    .findProperty = nullptr,
    .instanceTypeId = jsonInstanceTypeId,
};

// ---- JsonArray ----

JsonArray* asArray(void* o) noexcept { return static_cast<JsonArray*>(o); }

GyType* arrayGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, kJsonArrayTypeId); }

bool arrayInit(GyRuntimeContext* ctx, void* o) noexcept {
    JsonArray* a = asArray(o);
    a->items = nullptr;
    a->count = a->capacity = 0;
    return sharedObjectInit(ctx, o);
}

// Empties a slot before releasing its value, so code run by that release finds null there rather
// than a pointer to a dying value. The array's count is left to the caller.
void releaseItems(GyRuntimeContext* ctx, JsonValue** items, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        JsonValue* v = items[i];
        items[i] = nullptr;
        releaseJsonValue(ctx, v);
    }
}

// The items are a block of json_arena.h, grown by the one growth rule; a parse's arrays grow
// inside its arena.
bool growItems(GyRuntimeContext* ctx, JsonArena* arena, JsonArray* a, uint32_t n) noexcept {
    // n is the total the array must hold, not the number to add.
    if (n <= a->capacity) return true;
    size_t grown = 0, bytes = 0;
    // Capping the growth at UINT32_MAX lets the new capacity fit the 32-bit field it is cast to
    // below.
    if (!grownCapacity(a->capacity, n, UINT32_MAX, &grown) ||
        !checkedMul(grown, sizeof(JsonValue*), &bytes)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    // The old size passed is that of the slots in use, not of the whole capacity, since what lies
    // past count has no meaning. The array's fields change only after this succeeds.
    void* block = jsonBlockRealloc(ctx, arena, a->items, sizeof(JsonValue*) * size_t(a->count), bytes);
    if (!block) return false;
    a->items = static_cast<JsonValue**>(block);
    a->capacity = uint32_t(grown);
    return true;
}

// Passes no arena: an edit through the vtable is not tied to a parse, even when the array came
// from one.
bool arrayReserve(GyRuntimeContext* ctx, JsonArray* a, uint32_t n) noexcept {
    return growItems(ctx, nullptr, a, n);
}

// Acquires the n values into `slots`; on failure releases what it took and returns false. A
// value that would hold the array itself is refused.
bool acquireInto(GyRuntimeContext* ctx, JsonArray* a, JsonValue** slots, JsonValue* const* values,
                 uint32_t n) noexcept {
    // A null values pointer asks for n empty slots; null entries are likewise stored as they are,
    // without a reference.
    for (uint32_t i = 0; i < n; ++i) {
        JsonValue* v = values ? values[i] : nullptr;
        bool ok = true;
        // The cycle test comes before the reference is taken, so a refused value needs no release.
        // A cycle would keep its reference counts above zero for good.
        if (v && jsonReaches(ctx, v, &a->base)) {
            setError(ctx, GY_ERROR_InvalidArgument);
            ok = false;
        } else if (v && !acquire(ctx, v)) {
            ok = false;
        }
        if (!ok) {
            releaseItems(ctx, slots, i);
            return false;
        }
        slots[i] = v;
    }
    return true;
}

// Opens a gap, fills it and only then raises count. Inserting 3 values at index 2 of 5 moves items
// 2 to 4 up to 5 to 7, fills slots 2 to 4 and makes count 8. An index equal to count appends.
bool arrayInsert(GyRuntimeContext* ctx, JsonArray* a, uint32_t index, JsonValue* const* values,
                 uint32_t n) noexcept {
    if (!n) return true;
    if (index > a->count) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    size_t needed = 0;
    // count is 32 bits wide, so a sum that still fits in size_t must be checked against UINT32_MAX
    // before it is cast.
    if (!checkedAdd(size_t{a->count}, size_t{n}, &needed) || needed > UINT32_MAX) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    if (!arrayReserve(ctx, a, uint32_t(needed))) return false;
    JsonValue** at = a->items + index;
    std::memmove(at + n, at, sizeof(JsonValue*) * (a->count - index));
    if (!acquireInto(ctx, a, at, values, n)) {
        // acquireInto has given back its references, so closing the gap restores the old order.
        // count was not touched yet; the array keeps only its larger capacity.
        std::memmove(at, at + n, sizeof(JsonValue*) * (a->count - index));
        return false;
    }
    a->count += n;
    return true;
}

bool arrayAppend(GyRuntimeContext* ctx, JsonArray* a, JsonValue* const* values,
                 uint32_t n) noexcept {
    return arrayInsert(ctx, a, a->count, values, n);
}

} // namespace

bool appendNewJsonItem(GyRuntimeContext* ctx, JsonArena* arena, JsonArray* a,
                       JsonValue* value) noexcept {
    // Without this test count + 1 would wrap to 0, which growItems accepts as already reserved,
    // and the store would land past the block.
    if (a->count == UINT32_MAX) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    if (!growItems(ctx, arena, a, a->count + 1)) return false;
    // Unlike arrayInsert, this skips the jsonReaches walk over the value's whole subtree, so the
    // value must not contain the array. Growing first means that nothing can fail once the
    // reference is taken.
    if (value && !acquire(ctx, value)) return false;
    a->items[a->count++] = value;
    return true;
}

namespace {

// Sets count to 0 before releasing, so the array already reads as empty while its values are
// destroyed. The block and its capacity stay for reuse.
void arrayClear(GyRuntimeContext* ctx, JsonArray* a) noexcept {
    uint32_t n = a->count;
    a->count = 0;
    releaseItems(ctx, a->items, n);
}

bool arrayAssign(GyRuntimeContext* ctx, JsonArray* a, JsonValue* const* values,
                 uint32_t n) noexcept {
    // Take the new values before letting the old ones go, as they may be among them.
    JsonArray fresh{};
    // fresh is a holder on the stack for the new block. The copied header takes no reference, and
    // fresh is never destroyed as an object: its block either moves into the array or is freed
    // below.
    fresh.base = a->base;
    if (!arrayReserve(ctx, &fresh, n)) return false;
    // The cycle test runs against the real array, where the values will end up. If a value is
    // refused the array is left empty, whereas a failed reserve above leaves it untouched.
    if (!acquireInto(ctx, a, fresh.items, values, n)) {
        jsonBlockFree(ctx, fresh.items);
        arrayClear(ctx, a);
        return false;
    }
    arrayClear(ctx, a);
    jsonBlockFree(ctx, a->items);
    a->items = fresh.items;
    a->capacity = fresh.capacity;
    a->count = n;
    return true;
}

void arrayRemove(GyRuntimeContext* ctx, JsonArray* a, uint32_t index, uint32_t n) noexcept {
    // An index past the end or a zero n removes nothing, and a longer range is cut: with 10 items,
    // index 8 and n 5, two go. Comparing with count - index avoids the sum index + n, which could
    // wrap.
    if (index >= a->count || !n) return;
    if (n > a->count - index) n = a->count - index;
    JsonValue** at = a->items + index;
    // Unlink first: releasing may destroy a value whose destruction reads nothing of ours.
    JsonValue* small[16];
    JsonValue** gone = n <= 16 ? small : allocArray<JsonValue*>(ctx, n);
    // Normally the pointers are set aside and released after the gap is closed. If the side block
    // cannot be allocated they are released in place first, which leaves null slots for the move
    // below to cover, so removal still completes.
    if (gone) std::memcpy(gone, at, sizeof(JsonValue*) * n);
    else releaseItems(ctx, at, n);
    std::memmove(at, at + n, sizeof(JsonValue*) * (a->count - index - n));
    a->count -= n;
    if (gone) {
        releaseItems(ctx, gone, n);
        if (gone != small) contextFree(ctx, gone);
    }
}

bool arraySplice(GyRuntimeContext* ctx, JsonArray* a, uint32_t index, uint32_t removeCount,
                 JsonValue* const* values, uint32_t n) noexcept {
    // An index at or past the end turns the splice into an append that removes nothing.
    if (index >= a->count) {
        index = a->count;
        removeCount = 0;
    } else if (removeCount > a->count - index) {
        removeCount = a->count - index;
    }
    // Insert the new values first, so a failure leaves the array as it was.
    if (!arrayInsert(ctx, a, index + removeCount, values, n)) return false;
    // The old items still start at index because the new ones went in behind them. Replacing B and
    // C in A B C D by X gives A B C X D, and removing two items at index 1 leaves A X D.
    arrayRemove(ctx, a, index, removeCount);
    return true;
}

// A shallow copy: the new array takes references to the same items. When the append fails it has
// already released what it took, so only the block and the base class remain to be undone.
bool arrayCopyInit(GyRuntimeContext* ctx, void* o, const void* source) noexcept {
    const JsonArray* src = static_cast<const JsonArray*>(source);
    if (!arrayInit(ctx, o)) return false;
    if (arrayAppend(ctx, asArray(o), src->items, src->count)) return true;
    jsonBlockFree(ctx, asArray(o)->items);
    asArray(o)->items = nullptr;
    asArray(o)->capacity = 0;
    sharedObjectDestroy(ctx, o);
    return false;
}

// The items are released before their block is freed, since releaseItems reads and clears the
// slots. The instance's own block is freed by whoever called this.
void arrayDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    JsonArray* a = asArray(o);
    arrayClear(ctx, a);
    jsonBlockFree(ctx, a->items);
    a->items = nullptr;
    a->capacity = 0;
    sharedObjectDestroy(ctx, o);
}

const GyClassLifecycle kArrayLifecycle{
    .init = arrayInit, .copyInit = arrayCopyInit, .initWithArgs = nullptr};
const GyClassInfo kArrayInfo{
    .instanceSize = instanceSize<JsonArray>,
    .vtable = &kJsonArrayVtable,
    .lifecycle = &kArrayLifecycle,
    .queryInterface = {jsonQuery},
    .findProperty = nullptr,
    .instanceTypeId = jsonInstanceTypeId,
};

// ---- JsonValue ----

GyType* valueGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, kJsonValueTypeId); }
// The base class has no content to hash. hashJsonAt uses the vtable slot just for values that are
// neither array, object nor scalar.
uint32_t valueHash(GyRuntimeContext*, JsonValue*) noexcept { return 0; }

// Every JSON instance takes a block of json_arena.h, so that a tree carved from a parse's arena
// and values made one by one are freed the same way.
void* allocJsonInstance(GyRuntimeContext* ctx, GyType*, uint32_t size) noexcept {
    return jsonBlockAlloc(ctx, nullptr, size);
}
void freeJsonInstance(GyRuntimeContext* ctx, GyType*, void* object) noexcept {
    jsonBlockFree(ctx, object);
}
// dropJsonValue frees instances with jsonBlockFree directly, without asking this table, so both
// must go on using the same kind of block.
const GyTypeAllocator kJsonAllocator{
    .allocBlock = allocJsonInstance, .freeBlock = freeJsonInstance, .liveCounter = nullptr};
const GyTypeHooks kJsonValueHooks{
    .dataSize = nullptr,
    .init = nullptr,
    .fini = nullptr,
    .findTypeProperty = nullptr,
    .allocator = &kJsonAllocator,
};

const GyClassInfo kValueInfo{
    .instanceSize = instanceSize<JsonValue>,
    .vtable = &kJsonValueVtable,
    .lifecycle = nullptr,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

// The values still to release while a teardown runs on this thread.
struct Teardown {
    // Values released under another context do not join this list; they start a teardown of their
    // own.
    GyRuntimeContext* ctx;
    // Used as a stack. An entry still carries the reference that is to be dropped, so it stays
    // valid until it is popped.
    JsonValue** items;
    size_t count;
    size_t capacity;
};
// Points to a Teardown in a stack frame of releaseJsonValue, and is null when none is running.
// Being per thread, the list needs no lock.
thread_local Teardown* tTeardown = nullptr;

} // namespace

namespace {

// Drops a strong reference; the last one destroys the value. Our own classes are destroyed
// and freed here directly, as destroyObject would through the registry.
void dropJsonValue(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    // The vtable's address identifies the exact class. A subclass with a vtable of its own matches
    // none of the three and takes the general release instead.
    const void* vtable = value->base.vtable;
    void (*destroy)(GyRuntimeContext*, void*) = nullptr;
    if (vtable == &kJsonScalarVtable) destroy = scalarDestroy;
    else if (vtable == &kJsonArrayVtable) destroy = arrayDestroy;
    else if (vtable == &kJsonObjectVtable) destroy = kJsonObjectVtable.value.destroy;
    if (!destroy) {
        release(ctx, value);
        return;
    }
    // The strong count is the upper half of the word, so one reference is 0x10000: 0x00030000
    // becomes 0x00020000 and the value lives on, while 0x00010000 becomes 0.
    std::atomic_ref<uint32_t> word(value->base.referenceWord);
    uint32_t old = word.load(std::memory_order_relaxed);
    do {
        // A strong count of zero is left alone, as subtracting would wrap the word. A failed
        // exchange reloads old, so this test runs again on the fresh value.
        if ((old >> 16) == 0) return;
    } while (!word.compare_exchange_weak(old, old - 0x10000u, std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
    // old still holds the word from before the exchange. Something left in the lower half also
    // keeps the value: 0x00010001 becomes 1, not 0. The acquire-release order lets the thread that
    // does destroy it see what other threads wrote before dropping theirs.
    if (old - 0x10000u != 0) return;
    destroy(ctx, value);
    jsonBlockFree(ctx, value);
}

} // namespace

// Drops one reference without recursing along the depth of the tree. For an array A holding an
// array B, the outer call installs the list and destroys A; releasing A's items comes back here,
// finds the list and pushes B. The outer loop then pops B and destroys it in turn, so a long chain
// of nested arrays does not use up the call stack.
void releaseJsonValue(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    if (!value) return;
    // A scalar holds nothing to release in turn: it goes at once.
    if (value->base.vtable == &kJsonScalarVtable) {
        dropJsonValue(ctx, value);
        return;
    }
    Teardown* running = tTeardown;
    if (running && running->ctx == ctx) {
        // Failing to grow the list is not a failure of the release, which goes on by recursion, so
        // the caller's error code is restored.
        const uint32_t saved = getError(ctx);
        if (reserveItems(ctx, running->items, running->capacity, running->count + 1)) {
            running->items[running->count++] = value;
            return;
        }
        // No room: this one goes now, one level deeper, and its children join the list.
        setError(ctx, saved);
        dropJsonValue(ctx, value);
        return;
    }
    Teardown teardown{ctx, nullptr, 0, 0};
    tTeardown = &teardown;
    // Destroying one value may push more, so the loop lowers count before each drop and runs until
    // nothing is left.
    dropJsonValue(ctx, value);
    while (teardown.count) dropJsonValue(ctx, teardown.items[--teardown.count]);
    // Puts back what was there before, which is another context's teardown when this one was
    // started inside it.
    tTeardown = running;
    contextFree(ctx, teardown.items);
}

bool isJsonClass(GyRuntimeContext* ctx, void* object, int32_t id) noexcept {
    if (!object) return false;
    // Our own classes answer from their table at once; only subclasses walk the registry.
    const void* vtable = static_cast<const JsonValue*>(object)->base.vtable;
    const bool scalar = vtable == &kJsonScalarVtable;
    const bool array = vtable == &kJsonArrayVtable;
    const bool members = vtable == &kJsonObjectVtable;
    if (scalar || array || members) {
        switch (id) {
        case kJsonValueTypeId: return true;
        case kJsonScalarTypeId: return scalar;
        case kJsonArrayTypeId: return array;
        case kJsonObjectTypeId: return members;
        default: break;
        }
    }
    // A subclass has its own vtable, so the class chain must be asked. An id without a descriptor
    // is answered with false before getType is called.
    if (!descriptorOf(ctx, id)) return false;
    GyType* type = getType(ctx, id);
    return type && isSubtype(ctx, classOf(ctx, object), type);
}

// ---- Values of a parse ----

JsonScalar* newParsedScalar(GyRuntimeContext* ctx, JsonArena* arena, uint32_t kind,
                            const void* value) noexcept {
    // Goes round createObjectWithArgs: the block comes from the arena and initJsonInstance sets up
    // the header with the vtable that marks the class.
    auto* s = static_cast<JsonScalar*>(jsonBlockAlloc(ctx, arena, sizeof(JsonScalar)));
    if (!s) return nullptr;
    initJsonInstance(s, &kJsonScalarVtable);
    s->kind = kind;
    s->storage = 0;
    // A plain copy of the bytes, with no conversion and no ownership taken. With storage at 0 a
    // text kind would later reach freeValue, so strings belong in newParsedString.
    std::memcpy(&s->value, value, sizeof s->value);
    return s;
}

JsonScalar* newParsedString(GyRuntimeContext* ctx, JsonArena* arena, const char* text,
                            size_t length) noexcept {
    // One block holds the struct, the text and a terminating zero: with the 32-byte struct of
    // LP64, "abc" takes 32 + 3 + 1 = 36 bytes.
    size_t size = 0;
    if (!checkedAdd(sizeof(JsonScalar), length, &size) || !checkedAdd(size, size_t{1}, &size)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    auto* s = static_cast<JsonScalar*>(jsonBlockAlloc(ctx, arena, size));
    if (!s) return nullptr;
    initJsonInstance(s, &kJsonScalarVtable);
    char* copy = reinterpret_cast<char*>(s + 1);
    std::memcpy(copy, text, length);
    copy[length] = 0;
    s->kind = GY_KIND_String;
    // Tells scalarDestroy that the text shares this block and must not be freed separately.
    s->storage = kJsonTextInline;
    s->value.text = copy;
    return s;
}

JsonArray* newParsedArray(GyRuntimeContext* ctx, JsonArena* arena) noexcept {
    auto* a = static_cast<JsonArray*>(jsonBlockAlloc(ctx, arena, sizeof(JsonArray)));
    if (!a) return nullptr;
    initJsonInstance(a, &kJsonArrayVtable);
    // No block for items yet; the first appendNewJsonItem allocates it, so empty arrays cost just
    // the struct.
    a->items = nullptr;
    a->count = a->capacity = 0;
    return a;
}

// ---- Class methods ----

JsonScalar* newJsonBool(GyRuntimeContext* ctx, uint8_t value) noexcept {
    // A nonzero argument is stored as 1, so true values have one form and hash alike.
    uint64_t v = value ? 1 : 0;
    return newScalar(ctx, GY_KIND_Boolean, &v);
}
JsonScalar* newJsonUint32(GyRuntimeContext* ctx, uint32_t value) noexcept {
    uint64_t v = 0;
    // Copied to the start of v, where the 32-bit member of the value is read, so the number
    // arrives intact and the bytes after it are zero.
    std::memcpy(&v, &value, sizeof value);
    return newScalar(ctx, GY_KIND_UInt32, &v);
}
JsonScalar* newJsonInt32(GyRuntimeContext* ctx, int32_t value) noexcept {
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof value);
    return newScalar(ctx, GY_KIND_Int32, &v);
}
JsonScalar* newJsonInt64(GyRuntimeContext* ctx, int64_t value) noexcept {
    return newScalar(ctx, GY_KIND_Int64, &value);
}
JsonScalar* newJsonDouble(GyRuntimeContext* ctx, double value) noexcept {
    return newScalar(ctx, GY_KIND_Double, &value);
}
JsonScalar* newJsonFloat(GyRuntimeContext* ctx, float value) noexcept {
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof value);
    return newScalar(ctx, GY_KIND_Float, &v);
}
JsonScalar* newJsonString(GyRuntimeContext* ctx, const char* text) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    return newJsonStringN(ctx, text, std::strlen(text));
}
JsonScalar* newJsonStringN(GyRuntimeContext* ctx, const char* text, size_t length) noexcept {
    // A null pointer is accepted with length 0 and makes an empty string.
    if (!text && length) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyType* type = getType(ctx, kJsonScalarTypeId);
    if (!type) return nullptr;
    // The scalar starts as a JSON null and becomes a string only once it has its text, so
    // destroying it after a failed copy finds no text to free. storage remains 0, as this text has
    // a block of its own.
    auto* s = static_cast<JsonScalar*>(createObject(ctx, type));
    if (!s) return nullptr;
    char* copy = textDuplicate(ctx, text ? text : "", text ? text + length : nullptr);
    if (!copy) {
        destroyObject(ctx, s);
        return nullptr;
    }
    s->kind = GY_KIND_String;
    s->value.text = copy;
    return s;
}
uint8_t jsonScalarAsBool(GyRuntimeContext* ctx, JsonScalar* s) noexcept {
    return scalarAs<uint8_t>(ctx, s, GY_KIND_Boolean);
}
uint32_t jsonScalarAsUint32(GyRuntimeContext* ctx, JsonScalar* s) noexcept {
    return scalarAs<uint32_t>(ctx, s, GY_KIND_UInt32);
}
int32_t jsonScalarAsInt32(GyRuntimeContext* ctx, JsonScalar* s) noexcept {
    return scalarAs<int32_t>(ctx, s, GY_KIND_Int32);
}
int64_t jsonScalarAsInt64(GyRuntimeContext* ctx, JsonScalar* s) noexcept {
    return scalarAs<int64_t>(ctx, s, GY_KIND_Int64);
}
double jsonScalarAsDouble(GyRuntimeContext* ctx, JsonScalar* s) noexcept {
    return scalarAs<double>(ctx, s, GY_KIND_Double);
}
float jsonScalarAsFloat(GyRuntimeContext* ctx, JsonScalar* s) noexcept {
    return scalarAs<float>(ctx, s, GY_KIND_Float);
}
// Lends the scalar's own text, which must not be freed and lasts no longer than the scalar keeps
// it. Nothing is converted: a number gives null, with no error recorded.
const char* jsonScalarString(GyRuntimeContext*, JsonScalar* s) noexcept {
    return s && isStringKind(s->kind) ? s->value.text : nullptr;
}

bool isJsonValue(GyRuntimeContext* ctx, void* object) noexcept {
    return isJsonClass(ctx, object, kJsonValueTypeId);
}
bool isJsonScalar(GyRuntimeContext* ctx, void* object) noexcept {
    return isJsonClass(ctx, object, kJsonScalarTypeId);
}
bool isJsonArray(GyRuntimeContext* ctx, void* object) noexcept {
    return isJsonClass(ctx, object, kJsonArrayTypeId);
}

// Public entry of the hash walk. When part of the tree lies too deep the result is still returned,
// with that part counted as 0 and GY_ERROR_LimitReached recorded.
uint32_t jsonHash(GyRuntimeContext* ctx, JsonValue* value) noexcept {
    bool tooDeep = false;
    uint32_t h = hashJsonAt(ctx, value, 0, &tooDeep);
    if (tooDeep) setError(ctx, GY_ERROR_LimitReached);
    return h;
}

uint32_t hashJsonAt(GyRuntimeContext* ctx, JsonValue* value, uint32_t depth,
                    bool* tooDeep) noexcept {
    // A null value hashes to 0. Arrays and objects receive the depth, and scalars need no check
    // because they hold nothing further.
    if (!value) return 0;
    if (isJsonArray(ctx, value))
        return arrayHashAt(ctx, reinterpret_cast<JsonArray*>(value), depth, tooDeep);
    if (isJsonObject(ctx, value))
        return hashJsonObjectAt(ctx, reinterpret_cast<JsonObject*>(value), depth, tooDeep);
    if (isJsonScalar(ctx, value)) return scalarHash(ctx, reinterpret_cast<JsonScalar*>(value));
    return static_cast<const JsonValueVtable*>(value->base.vtable)->hash(ctx, value);
}

void printJson(GyRuntimeContext* ctx, JsonValue* value, GyTextPrinter* printer) noexcept {
    if (printer) printJsonAt(ctx, value, printer, 0);
}

bool printJsonAt(GyRuntimeContext* ctx, JsonValue* value, GyTextPrinter* p,
                 uint32_t depth) noexcept {
    // The buffer lives for this one call, so the flush below is needed to get its last bytes to
    // the printer, after a failed walk too.
    JsonPrintOut out{ctx, p, 0, false, {}};
    bool ok = printJsonTo(out, value, depth);
    out.flush();
    return ok;
}

bool printJsonTo(JsonPrintOut& out, JsonValue* value, uint32_t depth) noexcept {
    GyRuntimeContext* ctx = out.ctx;
    if (!value) {
        out.ascii("null", 4);
        return true;
    }
    if (isJsonScalar(ctx, value)) {
        printScalar(out, reinterpret_cast<JsonScalar*>(value));
        return true;
    }
    if (isJsonArray(ctx, value)) return printArrayTo(out, reinterpret_cast<JsonArray*>(value), depth);
    if (isJsonObject(ctx, value))
        return printJsonObjectTo(out, reinterpret_cast<JsonObject*>(value), depth);
    // A value of some other class prints itself straight to the printer, so the buffered text must
    // go out first to keep the order. The depth is not passed on, and its print reports no result.
    out.flush();
    auto* printable =
        static_cast<const GyPrintableApi*>(queryInterface(ctx, value, GY_INTERFACEID_Printable));
    if (printable) printable->print(ctx, value, out.printer);
    else out.ascii("null", 4);
    return true;
}

void printJsonString(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* text,
                     size_t length) noexcept {
    JsonPrintOut out{ctx, printer, 0, false, {}};
    writeJsonString(out, text, length);
    out.flush();
}

// Writes into the caller's buffer and leaves the flush to the caller, unlike printJsonString,
// which sets up and flushes its own.
void printJsonStringTo(JsonPrintOut& out, const char* text, size_t length) noexcept {
    writeJsonString(out, text, length);
}

// Empties the buffer and forgets whether it began a line; the next ascii call looks at the printer
// again.
void JsonPrintOut::flush() noexcept {
    if (used) printerWriteUtf8(ctx, printer, bytes, used, false);
    used = 0;
    startsLine = false;
}

void JsonPrintOut::ascii(const char* text, size_t n) noexcept {
    // used never exceeds the buffer size, so the subtraction cannot wrap. A piece too long for the
    // free space flushes first, and one longer than the whole buffer goes directly to the printer.
    if (n > sizeof bytes - used) {
        flush();
        if (n > sizeof bytes) {
            printerWriteAscii(ctx, printer, text, n);
            return;
        }
    }
    // atLineStart describes the printer, which lags behind while text is buffered, so it is
    // consulted only for the first bytes put into an empty buffer.
    if (!used && printer->atLineStart) startsLine = true;
    std::memcpy(bytes + used, text, n);
    used += n;
}

void JsonPrintOut::indent() noexcept {
    // Buffered text that begins a line belongs to the indentation in force when it was added, so
    // it goes out before the level changes. Text that continues a line can wait. dedent follows
    // the same rule.
    if (startsLine) flush();
    printerIndent(ctx, printer);
}

void JsonPrintOut::dedent() noexcept {
    if (startsLine) flush();
    printerDedent(ctx, printer);
}

// True if value is the container or holds it at some level. Appending A to B when A already holds
// B finds B among A's items and is refused. The walk may visit the whole subtree of value.
bool jsonReaches(GyRuntimeContext* ctx, JsonValue* value, JsonValue* container) noexcept {
    return jsonReachesAt(ctx, value, container, 0);
}

bool jsonReachesAt(GyRuntimeContext* ctx, JsonValue* value, JsonValue* container,
                   uint32_t depth) noexcept {
    // Compared before anything else, so the container is found before its own items would be
    // walked; arrayInsert relies on this while its gap is open.
    if (value == container) return true;
    if (!value) return false;
    const bool array = isJsonArray(ctx, value);
    if (!array && !isJsonObject(ctx, value)) return false;
    // Deeper than anything we walk: refuse it, as it could not be printed or hashed.
    if (depth >= kJsonMaxDepth) return true;
    if (array) {
        JsonArray* a = reinterpret_cast<JsonArray*>(value);
        for (uint32_t i = 0; i < a->count; ++i)
            if (jsonReachesAt(ctx, a->items[i], container, depth + 1)) return true;
        return false;
    }
    for (JsonMember* m = reinterpret_cast<JsonObject*>(value)->first; m; m = m->next)
        if (jsonReachesAt(ctx, m->value, container, depth + 1)) return true;
    return false;
}

const JsonValueVtable kJsonValueVtable{
    .destroy = sharedObjectDestroy, .getType = valueGetType, .hash = valueHash};
const JsonValueVtable kJsonScalarVtable{
    .destroy = scalarDestroy, .getType = scalarGetType, .hash = scalarHashSlot};
// The value part holds the slots hashJsonAt reaches by treating this table as a JsonValueVtable.
// The address of the table also marks the class in isJsonClass and dropJsonValue.
const JsonArrayVtable kJsonArrayVtable{
    .value = {.destroy = arrayDestroy, .getType = arrayGetType, .hash = arrayHashSlot},
    .reserve = arrayReserve,
    .clear = arrayClear,
    .assign = arrayAssign,
    .append = arrayAppend,
    .insert = arrayInsert,
    .remove = arrayRemove,
    .splice = arraySplice,
};
// Filled by position, so the entries must follow the field order of JsonScalarMethods.
const JsonScalarMethods kJsonScalarMethods{
    newJsonBool,       newJsonUint32,     newJsonInt32,       newJsonInt64,      newJsonDouble,
    newJsonFloat,      newJsonString,     newJsonStringN,     jsonScalarAsBool,  jsonScalarAsUint32,
    jsonScalarAsInt32, jsonScalarAsInt64, jsonScalarAsDouble, jsonScalarAsFloat, jsonScalarString,
};

// Abstract, so it has no lifecycle; its hooks supply the block allocator.
const GyTypeDescriptorLong kJsonValueDescriptor =
    abstractClass({.id = kJsonValueTypeId,
                   .base = GY_TYPE_SharedObject,
                   .info = &kValueInfo,
                   .hooks = &kJsonValueHooks});
const GyTypeDescriptorLong kJsonScalarDescriptor = concreteClass({.id = kJsonScalarTypeId,
                                                                  .base = kJsonValueTypeId,
                                                                  .info = &kScalarInfo,
                                                                  .methods = &kJsonScalarMethods});
const GyTypeDescriptorLong kJsonArrayDescriptor =
    concreteClass({.id = kJsonArrayTypeId, .base = kJsonValueTypeId, .info = &kArrayInfo});

} // namespace gy
