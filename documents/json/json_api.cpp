/*
 * Clients reach the JSON model through two function tables whose entries turn handles and client
 * text into calls on objects, arrays, scalars and iterators. An entry opens an export frame, pins
 * the handles it was given, checks classes and arguments, then calls the model and returns a
 * result or a new handle. Failure is reported as null, false or -1, in most cases with an error
 * code recorded in the context. Client text comes in through ClientUtf8 and leaves through
 * deliver, so the model works on NUL-terminated UTF-8 alone.
 */
#include "documents/json/json_api.h"

#include <cstring>

#include "documents/json/json_object.h"
#include "documents/json/json_parser.h"
#include "documents/json/json_value.h"
#include "engine/charset/charset.h"
#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "glyphora/gy_clock_service.h"
#include "glyphora/gy_values.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/services/clock_service.h"
#include "runtime/text/byte_buffer.h"

namespace gy {

// Clients use the public ids while objects are created and checked by the internal ones, so the
// two sets have to stay equal.
static_assert(GY_TYPEID_JsonValue == kJsonValueTypeId &&
              GY_TYPEID_JsonObjectIterator == kJsonObjectIteratorTypeId &&
              GY_INTERFACEID_JsonApi == kJsonApiTypeId &&
              GY_INTERFACEID_JsonObjectIteratorApi == kJsonObjectIteratorApiTypeId &&
              GY_TYPEID_JsonScalar == kJsonScalarTypeId &&
              GY_TYPEID_JsonObject == kJsonObjectTypeId && GY_TYPEID_JsonArray == kJsonArrayTypeId);
// One pointer a slot (docs/abi.md).
static_assert(sizeof(GyJsonApi) == 21 * sizeof(void (*)()));
static_assert(sizeof(GyJsonObjectIteratorApi) == 4 * sizeof(void (*)()));

namespace {

// Families of scalar kinds (bits 16 to 20).
constexpr uint32_t kFamilyMask = 0x1F0000u;
constexpr uint32_t kNumberFamily = 0x010000u;
constexpr uint32_t kBooleanFamily = 0x020000u;
// The families share bits: 0x130000 contains both 0x010000 and 0x020000. A kind therefore has to
// be masked and compared for equality; testing single bits would take a string for a number.
constexpr uint32_t kStringFamily = 0x130000u;

using Accepts = bool (*)(GyRuntimeContext*, void*);

// The pinned object when `accepts` takes it, else null with InvalidHandle (left by the pin)
// or NotImplemented recorded.
template <typename T>
T* pinnedAs(GyRuntimeContext* ctx, const PinnedObject& held, Accepts accepts) noexcept {
    if (!held.get()) return nullptr;
    // The class is asked only after the pin is known to hold something, so a bad handle keeps the
    // code that the pin recorded.
    if (!accepts(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    // The cast from void* is checked by nothing but `accepts`, so a caller must pass the predicate
    // that belongs to T.
    return static_cast<T*>(held.get());
}

bool isIterator(GyRuntimeContext* ctx, void* object) noexcept {
    return isJsonClass(ctx, object, kJsonObjectIteratorTypeId);
}

// A scalar of the kind family, else null with NotImplemented (or InvalidHandle).
JsonScalar* scalarOf(GyRuntimeContext* ctx, const PinnedObject& held, uint32_t family) noexcept {
    auto* s = pinnedAs<JsonScalar>(ctx, held, isJsonScalar);
    // A scalar of the wrong family gets the same code as an object of the wrong class, so a client
    // sees one answer for "this value has no such operation".
    if (s && (s->kind & kFamilyMask) != family) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return s;
}

// A second handle argument that must name a JSON value: InvalidHandle, then InvalidObjectType.
JsonValue* valueArgument(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    if (!isJsonValue(ctx, held.get())) {
        // This differs from the NotImplemented of pinnedAs, so a client can tell a wrong value
        // argument from a wrong receiver.
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    return static_cast<JsonValue*>(held.get());
}

// A client's text as NUL-terminated UTF-8, read up to its first NUL: the client's own bytes
// when they already are that (a NUL-terminated text in a UTF-8 Charset), else a converted
// copy that lives as long as this holder.
class ClientUtf8 {
public:
    explicit ClientUtf8(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~ClientUtf8() { freeByteBuffer(ctx_, &buffer_); }
    // Two holders of one buffer would both free it, so copying is ruled out.
    ClientUtf8(const ClientUtf8&) = delete;
    ClientUtf8& operator=(const ClientUtf8&) = delete;

    // InvalidPointer for a null record, the Charset's codes, the conversion's; with flags 0
    // an empty text is InvalidArgument.
    bool read(gyHandle charset, const GyClientText* text, uint32_t flags) noexcept {
        // This has to come first, since the length and data are read through the pointer below.
        if (!text) {
            setError(ctx_, GY_ERROR_InvalidPointer);
            return false;
        }
        // The Charset is resolved on both paths, so a bad charset handle fails even when the text
        // would need no conversion.
        CharsetRef cs(ctx_, handleValue(charset));
        if (!cs.get()) return false;
        // A length of -1 marks a NUL-terminated text. Nothing is copied here: text_ points into
        // the client's memory and buffer_ stays empty.
        if (text->length == -1 && text->data && cs.get()->codec->id == GY_CODEC_Utf8) {
            text_ = static_cast<const char*>(text->data);
        } else {
            // The appended byte is the terminator that strlen relies on below; an empty conversion
            // result also becomes a valid "" this way.
            if (!clientTextToBytes(ctx_, handleValue(charset), text, &buffer_, &kUtf8Codec,
                                   flags) ||
                !appendBytes(ctx_, &buffer_, "", 1))
                return false;
            text_ = reinterpret_cast<const char*>(buffer_.data);
        }
        // Measuring again cuts a counted text at its first NUL: the five bytes "ab", NUL, "cd"
        // give a length of 2.
        length_ = std::strlen(text_);
        // The test follows the cut, so a text that merely starts with a NUL counts as empty too.
        if (!length_ && !(flags & GY_CLIENT_TEXT_ALLOW_EMPTY)) {
            setError(ctx_, GY_ERROR_InvalidArgument);
            return false;
        }
        return true;
    }
    // Valid only after read has returned true, and only while this holder lives.
    const char* text() const noexcept { return text_; }
    size_t length() const noexcept { return length_; }

private:
    GyRuntimeContext* ctx_;
    GyByteBuffer buffer_{nullptr, 0, 0, 0};
    const char* text_ = nullptr;
    size_t length_ = 0;
};

// A member key as put and remove take it: a text pointer is required, an empty key refused.
bool readKey(ClientUtf8* key, GyRuntimeContext* ctx, gyHandle charset,
             const GyClientText* text) noexcept {
    // A null data pointer is refused here even with a length of 0, before read could treat it as
    // an empty text.
    if (!text || !text->data) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return key->read(charset, text, 0);
}

// A UTF-8 text of ours into the client's record.
bool deliver(GyRuntimeContext* ctx, const char* text, gyHandle charset,
             GyClientText* out) noexcept {
    const size_t n = std::strlen(text);
    // The length is checked before it is narrowed to 32 bits; a longer text would otherwise wrap
    // to a small count and be cut short without an error.
    if (n > UINT32_MAX - 1) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    GyByteBuffer view = byteBufferView(text, uint32_t(n));
    return bytesToClientText(ctx, &view, &kUtf8Codec, handleValue(charset), out);
}

// A new public handle on a value that a container keeps (the value is not destroyed when the
// handle cannot be made).
gyHandle handleOn(GyRuntimeContext* ctx, void* value) noexcept {
    return publicHandle(makeHandle(ctx, value, GY_HANDLE_Public));
}

gyHandle newOfClass(GyRuntimeContext* ctx, int32_t id) noexcept {
    GyType* type = getType(ctx, id);
    return type ? handOut(ctx, createObject(ctx, type)) : nullptr;
}

// The macro declares `frame` and `ctx` in the entry's own scope and expects a parameter named
// `engine`. It must be the first statement: locals are destroyed in reverse order, so pins and
// text buffers declared after it are released while the frame is still open.
#define GY_JSON_ENTER(failure)               \
    ExportFrame frame(engine);               \
    GyRuntimeContext* ctx = frame.context(); \
    if (!ctx) return failure

// ---- JsonApi ----

int32_t apiGetType(gyHandle engine, gyHandle value) noexcept {
    GY_JSON_ENTER(-1);
    PinnedObject held(ctx, value);
    if (!held.get()) return -1;
    void* v = held.get();
    if (isJsonObject(ctx, v)) return GY_JSON_OBJECT;
    if (isJsonArray(ctx, v)) return GY_JSON_ARRAY;
    if (isJsonScalar(ctx, v)) {
        const uint32_t kind = static_cast<JsonScalar*>(v)->kind;
        // JSON null is recognised by the whole kind, before the mask reduces it to a family.
        if (kind == GY_KIND_None) return GY_JSON_NULL;
        switch (kind & kFamilyMask) {
        case kStringFamily: return GY_JSON_STRING;
        case kNumberFamily: return GY_JSON_NUMBER;
        case kBooleanFamily: return GY_JSON_BOOLEAN;
        default: break;
        }
    }
    // Reached by a handle on something that is no JSON value, such as an iterator, and by a scalar
    // whose family is none of the three.
    setError(ctx, GY_ERROR_NotImplemented);
    return -1;
}

gyHandle apiNewNull(gyHandle engine) noexcept {
    GY_JSON_ENTER(nullptr);
    // No kind is set here, so the scalar has to start out as the null value, which apiGetType
    // recognises by GY_KIND_None.
    return newOfClass(ctx, kJsonScalarTypeId);
}

gyHandle apiNewString(gyHandle engine, gyHandle charset, const GyClientText* text) noexcept {
    GY_JSON_ENTER(nullptr);
    ClientUtf8 t(ctx);
    // An empty string is a valid JSON value, so the flag lets it through where a key for put would
    // be refused.
    if (!t.read(charset, text, GY_CLIENT_TEXT_ALLOW_EMPTY)) return nullptr;
    return handOut(ctx, newJsonStringN(ctx, t.text(), t.length()));
}

gyHandle apiNewNumber(gyHandle engine, double value) noexcept {
    GY_JSON_ENTER(nullptr);
    return handOut(ctx, newJsonDouble(ctx, value));
}

gyHandle apiNewBoolean(gyHandle engine, uint8_t value) noexcept {
    GY_JSON_ENTER(nullptr);
    return handOut(ctx, newJsonBool(ctx, value));
}

gyHandle apiNewObject(gyHandle engine) noexcept {
    GY_JSON_ENTER(nullptr);
    return newOfClass(ctx, kJsonObjectTypeId);
}

gyHandle apiNewArray(gyHandle engine) noexcept {
    GY_JSON_ENTER(nullptr);
    return newOfClass(ctx, kJsonArrayTypeId);
}

gyHandle apiParse(gyHandle engine, gyHandle charset, const GyClientText* text) noexcept {
    GY_JSON_ENTER(nullptr);
    ClientUtf8 t(ctx);
    // Empty text is let through so that the parser decides about it.
    if (!t.read(charset, text, GY_CLIENT_TEXT_ALLOW_EMPTY)) return nullptr;
    JsonValue* value = parseJsonText(ctx, t.text(), nullptr);
    if (!value) {
        // Whatever the reader tripped on, the client's text is what was wrong, unless
        // memory ran out on the way.
        if (getError(ctx) != GY_ERROR_OutOfMemory) setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    return handOut(ctx, value);
}

bool apiGetString(gyHandle engine, gyHandle value, gyHandle charset, GyClientText* text) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, value);
    JsonScalar* s = scalarOf(ctx, held, kStringFamily);
    if (!s) return false;
    // A scalar without text is delivered as an empty string, because deliver measures its argument
    // with strlen.
    const char* string = jsonScalarString(ctx, s);
    return deliver(ctx, string ? string : "", charset, text);
}

bool apiGetNumber(gyHandle engine, gyHandle value, double* number) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, value);
    JsonScalar* s = scalarOf(ctx, held, kNumberFamily);
    if (!s) return false;
    if (!number) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // The conversion returns a bare double, so the error code alone tells success from failure. An
    // error left from earlier would be mistaken for a failed conversion if it were not cleared.
    clearError(ctx);
    const double d = jsonScalarAsDouble(ctx, s);
    // Returning before the store leaves the client's variable untouched on failure.
    if (getError(ctx)) return false;
    *number = d;
    return true;
}

bool apiGetBoolean(gyHandle engine, gyHandle value, uint8_t* boolean) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, value);
    JsonScalar* s = scalarOf(ctx, held, kBooleanFamily);
    if (!s) return false;
    if (!boolean) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // Cleared for the same reason as in apiGetNumber. The result is then stored as exactly 0 or 1,
    // whatever nonzero byte the conversion gave.
    clearError(ctx);
    const uint8_t b = jsonScalarAsBool(ctx, s);
    if (getError(ctx)) return false;
    *boolean = b ? 1 : 0;
    return true;
}

gyHandle apiNewObjectIterator(gyHandle engine, gyHandle object) noexcept {
    GY_JSON_ENTER(nullptr);
    PinnedObject held(ctx, object);
    auto* o = pinnedAs<JsonObject>(ctx, held, isJsonObject);
    if (!o) return nullptr;
    GyType* type = getType(ctx, kJsonObjectIteratorTypeId);
    if (!type) return nullptr;
    // The constructor's argument block is a single object pointer, so the address of `o` and the
    // size of a pointer are passed, not the object itself.
    return handOut(ctx, createObjectWithArgs(ctx, type, &o, sizeof o));
}

gyHandle apiGetMember(gyHandle engine, gyHandle object, gyHandle charset,
                      const GyClientText* key) noexcept {
    GY_JSON_ENTER(nullptr);
    PinnedObject held(ctx, object);
    auto* o = pinnedAs<JsonObject>(ctx, held, isJsonObject);
    if (!o) return nullptr;
    // A parsed object may hold an empty key, so an empty key is looked up like any other.
    ClientUtf8 k(ctx);
    if (!k.read(charset, key, GY_CLIENT_TEXT_ALLOW_EMPTY)) return nullptr;
    JsonValue* value = jsonObjectGet(ctx, o, k.text());
    // The value stays in its object and the client gets one more handle on it. When the lookup
    // gives null, no code is added here, so the context holds whatever the lookup left.
    return value ? handleOn(ctx, value) : nullptr;
}

bool apiPutMember(gyHandle engine, gyHandle object, gyHandle charset, const GyClientText* key,
                  gyHandle value) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, object);
    auto* o = pinnedAs<JsonObject>(ctx, held, isJsonObject);
    if (!o) return false;
    // A borrowed key would point into this call's buffer, a borrowed value would outlive the
    // client's handle on it: only objects that own their keys and hold their values take
    // members from clients.
    if (o->keyKind != GY_KIND_String || o->valueKind != kJsonHeldValues) {
        setError(ctx, GY_ERROR_NotImplemented);
        return false;
    }
    // Arguments are checked in the order object, value, key. When several are wrong, the client
    // sees the code of the first.
    PinnedObject member(ctx, value);
    JsonValue* v = valueArgument(ctx, member);
    if (!v) return false;
    ClientUtf8 k(ctx);
    if (!readKey(&k, ctx, charset, key)) return false;
    // The flag is 0, not kJsonPutValueHandedOver: the client keeps its own handle on the value, so
    // the object needs a hold of its own.
    return jsonObjectPut(ctx, o, const_cast<char*>(k.text()), v, 0, nullptr);
}

bool apiRemoveMember(gyHandle engine, gyHandle object, gyHandle charset,
                     const GyClientText* key) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, object);
    auto* o = pinnedAs<JsonObject>(ctx, held, isJsonObject);
    if (!o) return false;
    ClientUtf8 k(ctx);
    if (!readKey(&k, ctx, charset, key)) return false;
    // The outcome of the removal is not looked at, so removing a key that is absent also returns
    // true.
    jsonObjectRemove(ctx, o, k.text(), nullptr);
    return true;
}

int32_t apiGetItemCount(gyHandle engine, gyHandle array) noexcept {
    GY_JSON_ENTER(-1);
    PinnedObject held(ctx, array);
    auto* a = pinnedAs<JsonArray>(ctx, held, isJsonArray);
    if (!a) return -1;
    // The count is unsigned 32-bit; above INT32_MAX the cast would give a negative number, and
    // 4294967295 would look just like the failure value -1.
    if (a->count > uint32_t(INT32_MAX)) {
        setError(ctx, GY_ERROR_LimitReached);
        return -1;
    }
    return int32_t(a->count);
}

// The array of a pinned handle with an index inside it, else null with the code recorded.
JsonArray* arrayAt(GyRuntimeContext* ctx, const PinnedObject& held, int32_t index) noexcept {
    auto* a = pinnedAs<JsonArray>(ctx, held, isJsonArray);
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // a count of 3, the indexes 0 to 2 pass; an empty array accepts none.
    if (a && (index < 0 || uint32_t(index) >= a->count)) {
        setError(ctx, GY_ERROR_IndexOutOfRange);
        return nullptr;
    }
    return a;
}

gyHandle apiGetItem(gyHandle engine, gyHandle array, int32_t index) noexcept {
    GY_JSON_ENTER(nullptr);
    PinnedObject held(ctx, array);
    JsonArray* a = arrayAt(ctx, held, index);
    if (!a) return nullptr;
    JsonValue* item = a->items[index];
    // The index was in range but the slot holds no value, so the code differs from
    // IndexOutOfRange.
    if (!item) {
        setError(ctx, GY_ERROR_NoSuchItem);
        return nullptr;
    }
    return handleOn(ctx, item);
}

bool apiInsertItem(gyHandle engine, gyHandle array, int32_t index, gyHandle value) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, array);
    auto* a = pinnedAs<JsonArray>(ctx, held, isJsonArray);
    if (!a) return false;
    // An insert may also go just behind the last item, hence > and not >= as in arrayAt. With a
    // count of 3, -1 and 0 to 3 are accepted, while -2 and 4 are refused.
    if (index < -1 || (index >= 0 && uint32_t(index) > a->count)) {
        setError(ctx, GY_ERROR_IndexOutOfRange);
        return false;
    }
    PinnedObject item(ctx, value);
    JsonValue* v = valueArgument(ctx, item);
    if (!v) return false;
    // Both -1 and the count itself append: with three items, either one becomes position 3.
    const uint32_t at = index == -1 ? a->count : uint32_t(index);
    // The call goes through the array's own function table and takes a run of values; here the run
    // is the one pointer in v.
    return jsonArrayVtable(a)->insert(ctx, a, at, &v, 1);
}

bool apiRemoveItem(gyHandle engine, gyHandle array, int32_t index) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, array);
    // Here -1 is out of range; it has a meaning only for inserting.
    JsonArray* a = arrayAt(ctx, held, index);
    if (!a) return false;
    jsonArrayVtable(a)->remove(ctx, a, uint32_t(index), 1);
    return true;
}

gyHandle apiNewTimestamp(gyHandle engine, int64_t microseconds) noexcept {
    GY_JSON_ENTER(nullptr);
    // Negative counts are refused here, although apiGetTimestamp can return them for times before
    // 1970.
    if (microseconds < 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    // The extra byte is for the terminator, which the length passed to newJsonStringN leaves out.
    char text[GY_TIMESTAMP_LENGTH + 1];
    if (!formatTimestamp(ctx, microseconds, text)) return nullptr;
    return handOut(ctx, newJsonStringN(ctx, text, GY_TIMESTAMP_LENGTH));
}

bool apiGetTimestamp(gyHandle engine, gyHandle value, int64_t* microseconds) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, value);
    JsonScalar* s = scalarOf(ctx, held, kStringFamily);
    if (!s) return false;
    if (!microseconds) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    const char* text = jsonScalarString(ctx, s);
    // Told by the code, not by -1: a time before 1970 reads back as a negative count.
    clearError(ctx);
    const int64_t time = parseTimestamp(ctx, text ? text : "", -1);
    if (getError(ctx)) {
        // The parser's own code is replaced, so a string that is no timestamp gives InvalidState,
        // while a value that is no string has already given NotImplemented.
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    *microseconds = time;
    return true;
}

// ---- JsonObjectIteratorApi ----

// The iterator of a pinned handle, with its table.
struct PinnedIterator {
    JsonObjectIterator* it;
    const JsonObjectIteratorVtable* vt;
};

PinnedIterator iteratorOf(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    auto* it = pinnedAs<JsonObjectIterator>(ctx, held, isIterator);
    if (!it) return {nullptr, nullptr};
    return {it, static_cast<const JsonObjectIteratorVtable*>(it->base.vtable)};
}

// The iterator when it stands on a member, else null (NoSuchItem at the end).
PinnedIterator onMember(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    PinnedIterator p = iteratorOf(ctx, held);
    // `p.it` is tested first because `vt` is null along with it.
    if (p.it && p.vt->isAtEnd(ctx, p.it)) {
        setError(ctx, GY_ERROR_NoSuchItem);
        return {nullptr, nullptr};
    }
    return p;
}

int32_t apiIteratorIsAtEnd(gyHandle engine, gyHandle iterator) noexcept {
    GY_JSON_ENTER(-1);
    PinnedObject held(ctx, iterator);
    PinnedIterator p = iteratorOf(ctx, held);
    if (!p.it) return -1;
    // Three answers are needed, so the result is an integer: 1 at the end, 0 on a member, -1 on
    // failure.
    return p.vt->isAtEnd(ctx, p.it) ? 1 : 0;
}

bool apiIteratorNext(gyHandle engine, gyHandle iterator) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, iterator);
    // Going through onMember means that an iterator already at the end is not advanced; the call
    // fails with NoSuchItem.
    PinnedIterator p = onMember(ctx, held);
    return p.it && p.vt->next(ctx, p.it);
}

bool apiIteratorGetKey(gyHandle engine, gyHandle iterator, gyHandle charset,
                       GyClientText* key) noexcept {
    GY_JSON_ENTER(false);
    PinnedObject held(ctx, iterator);
    PinnedIterator p = onMember(ctx, held);
    return p.it && deliver(ctx, p.vt->key(ctx, p.it), charset, key);
}

gyHandle apiIteratorGetValue(gyHandle engine, gyHandle iterator) noexcept {
    GY_JSON_ENTER(nullptr);
    PinnedObject held(ctx, iterator);
    PinnedIterator p = onMember(ctx, held);
    if (!p.it) return nullptr;
    JsonValue* value = p.vt->value(ctx, p.it);
    if (!value) { // a member of an object of borrowed values may hold none
        setError(ctx, GY_ERROR_NoSuchItem);
        return nullptr;
    }
    return handleOn(ctx, value);
}

#undef GY_JSON_ENTER

} // namespace

// A slot left out of this list would compile and be null, and the size assertion above would not
// notice, so a new entry has to be added here as well as to the struct.
const GyJsonApi kJsonApi{
    .jsonGetType = apiGetType,
    .jsonNewNull = apiNewNull,
    .jsonNewString = apiNewString,
    .jsonNewNumber = apiNewNumber,
    .jsonNewBoolean = apiNewBoolean,
    .jsonNewObject = apiNewObject,
    .jsonNewArray = apiNewArray,
    .jsonParse = apiParse,
    .jsonGetString = apiGetString,
    .jsonGetNumber = apiGetNumber,
    .jsonGetBoolean = apiGetBoolean,
    .jsonNewObjectIterator = apiNewObjectIterator,
    .jsonGetMember = apiGetMember,
    .jsonPutMember = apiPutMember,
    .jsonRemoveMember = apiRemoveMember,
    .jsonGetItemCount = apiGetItemCount,
    .jsonGetItem = apiGetItem,
    .jsonInsertItem = apiInsertItem,
    .jsonRemoveItem = apiRemoveItem,
    .jsonNewTimestamp = apiNewTimestamp,
    .jsonGetTimestamp = apiGetTimestamp,
};

const GyJsonObjectIteratorApi kJsonObjectIteratorApi{
    .jsonIteratorIsAtEnd = apiIteratorIsAtEnd,
    .jsonIteratorNext = apiIteratorNext,
    .jsonIteratorGetKey = apiIteratorGetKey,
    .jsonIteratorGetValue = apiIteratorGetValue,
};

// The descriptor refers to the function table by address, which works because the table has static
// storage.
const GyTypeDescriptorLong kJsonApiDescriptor =
    publicInterface({.id = kJsonApiTypeId, .version = GY_VERSION(1, 0, 0), .functions = &kJsonApi});
const GyTypeDescriptorLong kJsonObjectIteratorApiDescriptor =
    publicInterface({.id = kJsonObjectIteratorApiTypeId,
                     .version = GY_VERSION(1, 0, 0),
                     .functions = &kJsonObjectIteratorApi});

} // namespace gy
