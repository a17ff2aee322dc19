// JSON values: JsonValue (abstract class 3000), JsonScalar (3004) and JsonArray (3006).
//
// Values are shared objects held by strong reference by their containers. Every concrete class
// reports 3000 as its instance type and prints itself as strict JSON through Printable.
// Containers refuse to hold themselves, directly or through a member, and hashing and printing
// stop with LimitReached below kJsonMaxDepth levels, so neither can run without a bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_printer.h"
#include "glyphora/gy_runtime.h"

namespace gy {

struct JsonArena;

constexpr int32_t kJsonValueTypeId = 3000;
constexpr int32_t kJsonApiTypeId = 3002;
constexpr int32_t kJsonScalarTypeId = 3004;
constexpr int32_t kJsonObjectTypeId = 3005;
constexpr int32_t kJsonArrayTypeId = 3006;

// Deepest nesting of containers that hashing and printing follow.
constexpr uint32_t kJsonMaxDepth = 1024;

struct JsonValue {
    GySharedObject base;
};

struct JsonValueVtable {
    void (*destroy)(GyRuntimeContext* ctx, void* object);
    GyType* (*getType)(GyRuntimeContext* ctx);
    uint32_t (*hash)(GyRuntimeContext* ctx, JsonValue* value);
};

struct JsonScalar {
    JsonValue base;
    uint32_t kind;
    uint32_t storage; // kJsonTextInline, or 0 (in the padding before the value)
    union {
        uint8_t u8;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f;
        double d;
        char* text;
        uint8_t bytes[8];
    } value;
};

// A scalar's string text lies in the scalar's own block, after it, and goes with it.
constexpr uint32_t kJsonTextInline = 1;

// The initialiser block of a scalar: {kind, not read, 8-byte value}.
struct JsonScalarArgs {
    uint32_t kind;
    uint32_t unused;
    uint64_t value;
};

struct JsonArray {
    JsonValue base;
    JsonValue** items;
    uint32_t count;
    uint32_t capacity;
};

struct JsonArrayVtable {
    JsonValueVtable value;
    bool (*reserve)(GyRuntimeContext* ctx, JsonArray* array, uint32_t n);
    void (*clear)(GyRuntimeContext* ctx, JsonArray* array);
    bool (*assign)(GyRuntimeContext* ctx, JsonArray* array, JsonValue* const* values, uint32_t n);
    bool (*append)(GyRuntimeContext* ctx, JsonArray* array, JsonValue* const* values, uint32_t n);
    bool (*insert)(GyRuntimeContext* ctx, JsonArray* array, uint32_t index,
                   JsonValue* const* values, uint32_t n);
    void (*remove)(GyRuntimeContext* ctx, JsonArray* array, uint32_t index, uint32_t n);
    bool (*splice)(GyRuntimeContext* ctx, JsonArray* array, uint32_t index, uint32_t removeCount,
                   JsonValue* const* values, uint32_t n);
};

// JsonScalar class methods (table order).
JsonScalar* newJsonBool(GyRuntimeContext* ctx, uint8_t value) noexcept;
JsonScalar* newJsonUint32(GyRuntimeContext* ctx, uint32_t value) noexcept;
JsonScalar* newJsonInt32(GyRuntimeContext* ctx, int32_t value) noexcept;
JsonScalar* newJsonInt64(GyRuntimeContext* ctx, int64_t value) noexcept;
JsonScalar* newJsonDouble(GyRuntimeContext* ctx, double value) noexcept;
JsonScalar* newJsonFloat(GyRuntimeContext* ctx, float value) noexcept;
JsonScalar* newJsonString(GyRuntimeContext* ctx, const char* text) noexcept;
JsonScalar* newJsonStringN(GyRuntimeContext* ctx, const char* text, size_t length) noexcept;
uint8_t jsonScalarAsBool(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;
uint32_t jsonScalarAsUint32(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;
int32_t jsonScalarAsInt32(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;
int64_t jsonScalarAsInt64(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;
double jsonScalarAsDouble(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;
float jsonScalarAsFloat(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;
const char* jsonScalarString(GyRuntimeContext* ctx, JsonScalar* scalar) noexcept;

struct JsonScalarMethods {
    decltype(&newJsonBool) newBool;
    decltype(&newJsonUint32) newUint32;
    decltype(&newJsonInt32) newInt32;
    decltype(&newJsonInt64) newInt64;
    decltype(&newJsonDouble) newDouble;
    decltype(&newJsonFloat) newFloat;
    decltype(&newJsonString) newString;
    decltype(&newJsonStringN) newStringN;
    decltype(&jsonScalarAsBool) asBool;
    decltype(&jsonScalarAsUint32) asUint32;
    decltype(&jsonScalarAsInt32) asInt32;
    decltype(&jsonScalarAsInt64) asInt64;
    decltype(&jsonScalarAsDouble) asDouble;
    decltype(&jsonScalarAsFloat) asFloat;
    decltype(&jsonScalarString) string;
};

// Whether the object is a JSON value (any class), a scalar or an array.
bool isJsonValue(GyRuntimeContext* ctx, void* object) noexcept;
bool isJsonScalar(GyRuntimeContext* ctx, void* object) noexcept;
bool isJsonArray(GyRuntimeContext* ctx, void* object) noexcept;
// Whether the object is of class `id` or one derived from it (false for an unregistered id).
bool isJsonClass(GyRuntimeContext* ctx, void* object, int32_t id) noexcept;

// The value's hash through its class (0 for null).
uint32_t jsonHash(GyRuntimeContext* ctx, JsonValue* value) noexcept;
// The value as JSON on the printer; null prints null.
void printJson(GyRuntimeContext* ctx, JsonValue* value, GyTextPrinter* printer) noexcept;
// Whether `container` is `value` or is reached from it (it could then not hold value).
bool jsonReaches(GyRuntimeContext* ctx, JsonValue* value, JsonValue* container) noexcept;

// JSON text on its way to a printer: the pieces of a line gather here and reach the printer
// together. A line takes the indentation the printer has when its first character arrives, so
// text that starts a line goes out before each change of indentation; and runs of string text
// beyond ASCII go to the printer as pieces of their own, as they always did.
struct JsonPrintOut {
    GyRuntimeContext* ctx;
    GyTextPrinter* printer;
    size_t used;
    bool startsLine; // some text gathered here is the first of its line
    char bytes[1024];

    void flush() noexcept;
    void ascii(const char* text, size_t n) noexcept;
    // Text that holds a line feed.
    void lines(const char* text, size_t n) noexcept {
        ascii(text, n);
        startsLine = true;
    }
    void indent() noexcept;
    void dedent() noexcept;
};

// The same walks at a nesting depth, for the container classes (a walk deeper than
// kJsonMaxDepth stops: printing turns the printer's flag off, hashing sets *tooDeep).
bool printJsonAt(GyRuntimeContext* ctx, JsonValue* value, GyTextPrinter* printer,
                 uint32_t depth) noexcept;
bool printJsonTo(JsonPrintOut& out, JsonValue* value, uint32_t depth) noexcept;
uint32_t hashJsonAt(GyRuntimeContext* ctx, JsonValue* value, uint32_t depth,
                    bool* tooDeep) noexcept;
bool jsonReachesAt(GyRuntimeContext* ctx, JsonValue* value, JsonValue* container,
                   uint32_t depth) noexcept;
// Releases a container's reference to a child. Teardown of nested containers runs from a work
// list instead of recursing, so destroying a deep tree needs no deep stack.
void releaseJsonValue(GyRuntimeContext* ctx, JsonValue* value) noexcept;
// Appends a value that was just made and that nothing else holds, as the parser's values are:
// it cannot hold the array, so the walk that guards against cycles is skipped.
// A parse's arrays grow inside its arena (null: none).
bool appendNewJsonItem(GyRuntimeContext* ctx, JsonArena* arena, JsonArray* array,
                       JsonValue* value) noexcept;
// Values carved from a parse's arena (json_arena.h): as createObject would make them, with a
// string's text in the scalar's own block. Null (the code recorded) when no memory is left.
JsonScalar* newParsedScalar(GyRuntimeContext* ctx, JsonArena* arena, uint32_t kind,
                            const void* value) noexcept;
JsonScalar* newParsedString(GyRuntimeContext* ctx, JsonArena* arena, const char* text,
                            size_t length) noexcept;
JsonArray* newParsedArray(GyRuntimeContext* ctx, JsonArena* arena) noexcept;
// Lays out a new instance of one of our classes in a block: its table and no reference.
inline void initJsonInstance(void* block, const void* vtable) noexcept {
    static_cast<GySharedObject*>(block)->vtable = vtable;
    static_cast<GySharedObject*>(block)->referenceWord = 0;
}
// A text as a JSON string, quoted, with JSON escapes.
void printJsonString(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* text,
                     size_t length) noexcept;
void printJsonStringTo(JsonPrintOut& out, const char* text, size_t length) noexcept;

// A JsonArray through its own table.
inline const JsonArrayVtable* jsonArrayVtable(const JsonArray* array) noexcept {
    return static_cast<const JsonArrayVtable*>(array->base.base.vtable);
}

extern const JsonValueVtable kJsonValueVtable;
extern const JsonValueVtable kJsonScalarVtable;
extern const JsonArrayVtable kJsonArrayVtable;
extern const JsonScalarMethods kJsonScalarMethods;
extern const GyTypeDescriptorLong kJsonValueDescriptor;
extern const GyTypeDescriptorLong kJsonScalarDescriptor;
extern const GyTypeDescriptorLong kJsonArrayDescriptor;

} // namespace gy
