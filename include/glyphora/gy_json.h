/* JSON values for clients: the public interfaces JsonApi (3002) and JsonObjectIteratorApi
 * (3003), both from gyGetInterface.
 *
 * A JSON value is a tree of shared objects: scalars (null, strings, numbers, booleans), arrays
 * and objects. Containers hold their children by strong reference, so one value may sit in
 * several containers and be held by handles at the same time; a container never holds itself,
 * directly or through one of its members. Objects keep their members in insertion order: a put
 * of an existing key replaces its value in place, a removed key put again goes to the end.
 *
 * Every value a function creates or hands out comes as a new public handle, which the client
 * releases with gyReleaseObject (a member or an item stays in its container meanwhile).
 * Texts cross the interface as GyClientText records in a Charset (0: the engine's default;
 * GY_ERROR_InvalidHandle when there is none, GY_ERROR_InvalidObjectType for a handle of another
 * object); inside, texts are UTF-8. An input text is read up to its first zero character, so
 * a counted text that holds one is taken as far as that. Output texts follow the output record
 * rule of gy_charset.h (length in: capacity; length out: the bytes the whole text needs).
 *
 * Every entry takes the engine handle first and fails, in this order, with
 * GY_ERROR_InvalidEngine (a bad engine handle, 0 included), GY_ERROR_InvalidHandle (the first
 * object handle names nothing) and GY_ERROR_NotImplemented (an object of another class than the
 * entry works on), then with the entry's own codes in the order given at the entry. Failure
 * answers 0 for handles, false for booleans and -1 for integers, with the code in
 * gyGetError(engine). */
#ifndef GLYPHORA_GY_JSON_H
#define GLYPHORA_GY_JSON_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_JsonValue 3000 /* every JSON value reports this type to gyGetType */
#define GY_TYPEID_JsonObjectIterator 3001
#define GY_INTERFACEID_JsonApi 3002
#define GY_INTERFACEID_JsonObjectIteratorApi 3003
#define GY_TYPEID_JsonScalar 3004
#define GY_TYPEID_JsonObject 3005
#define GY_TYPEID_JsonArray 3006

/* What jsonGetType answers. */
#define GY_JSON_NULL 0
#define GY_JSON_STRING 1
#define GY_JSON_NUMBER 2
#define GY_JSON_BOOLEAN 3
#define GY_JSON_OBJECT 4
#define GY_JSON_ARRAY 5

/* JsonApi (3002), in slot order. "value", "object" and "array" are handles of JSON values;
 * an entry that works on objects or arrays refuses any other value with
 * GY_ERROR_NotImplemented. */
typedef struct GyJsonApi {
    /* 0: one of GY_JSON_*; -1 with GY_ERROR_NotImplemented for anything else (a scalar of a
     * kind outside the four families, an object that is no JSON value). */
    int32_t (*jsonGetType)(gyHandle engine, gyHandle value);
    /* 1 to 6: a new value. Strings: GY_ERROR_InvalidPointer for a null record, the Charset's
     * codes, then the conversion's (GY_ERROR_InvalidArgument for a length below -1 or a
     * character the Charset cannot decode, GY_ERROR_InvalidData for malformed UTF-8); an
     * empty text gives the empty string. Objects take owned keys and hold their values. */
    gyHandle (*jsonNewNull)(gyHandle engine);
    gyHandle (*jsonNewString)(gyHandle engine, gyHandle charset, const GyClientText *text);
    gyHandle (*jsonNewNumber)(gyHandle engine, double value);
    gyHandle (*jsonNewBoolean)(gyHandle engine, uint8_t value);
    gyHandle (*jsonNewObject)(gyHandle engine);
    gyHandle (*jsonNewArray)(gyHandle engine);
    /* 7: the value the JSON text describes. The text's codes as for jsonNewString; a text that
     * is not JSON (an empty one included) gives GY_ERROR_InvalidArgument, unless memory ran
     * out (GY_ERROR_OutOfMemory). */
    gyHandle (*jsonParse)(gyHandle engine, gyHandle charset, const GyClientText *text);
    /* 8: a string's text into the record. Not a string: GY_ERROR_NotImplemented; then the
     * Charset's codes; GY_ERROR_InvalidPointer for a null record or a length of -1. */
    bool (*jsonGetString)(gyHandle engine, gyHandle value, gyHandle charset, GyClientText *text);
    /* 9, 10: a number as a double, a boolean as 0 or 1. Another kind of value:
     * GY_ERROR_NotImplemented; a null pointer: GY_ERROR_InvalidPointer. */
    bool (*jsonGetNumber)(gyHandle engine, gyHandle value, double *number);
    bool (*jsonGetBoolean)(gyHandle engine, gyHandle value, uint8_t *boolean);
    /* 11: a new iterator over the object's members, standing on the first in insertion order
     * (at its end at once for an empty object). It keeps the object alive. */
    gyHandle (*jsonNewObjectIterator)(gyHandle engine, gyHandle object);
    /* 12: a new handle on the member's value, or 0 with no error code when the key is absent.
     * GY_ERROR_InvalidPointer for a null record, then the key's codes as for jsonNewString
     * (an empty key is looked up as it is). */
    gyHandle (*jsonGetMember)(gyHandle engine, gyHandle object, gyHandle charset,
                              const GyClientText *key);
    /* 13: puts the value under the key (the key is copied, the value held; an existing key
     * keeps its place and lets its old value go). In this order: GY_ERROR_NotImplemented for an
     * object made with borrowed keys or values (its members could not outlive this call),
     * GY_ERROR_InvalidHandle and GY_ERROR_InvalidObjectType for a value handle that names
     * nothing or no JSON value, GY_ERROR_InvalidPointer for a null record or null text, the
     * Charset's codes, GY_ERROR_InvalidArgument for an empty key or a value that is the object
     * or holds it, GY_ERROR_OutOfMemory. */
    bool (*jsonPutMember)(gyHandle engine, gyHandle object, gyHandle charset,
                          const GyClientText *key, gyHandle value);
    /* 14: removes the member (its value let go); true also when the key is absent. An
     * iterator standing on the member moves on to the one after it. Key codes as for 13. */
    bool (*jsonRemoveMember)(gyHandle engine, gyHandle object, gyHandle charset,
                             const GyClientText *key);
    /* 15: the number of items. */
    int32_t (*jsonGetItemCount)(gyHandle engine, gyHandle array);
    /* 16: a new handle on the item. GY_ERROR_IndexOutOfRange outside 0 to count - 1,
     * GY_ERROR_NoSuchItem for an empty slot. */
    gyHandle (*jsonGetItem)(gyHandle engine, gyHandle array, int32_t index);
    /* 17: inserts the value before the index (count or -1: at the end). In this order:
     * GY_ERROR_IndexOutOfRange below -1 or above count, GY_ERROR_InvalidHandle and
     * GY_ERROR_InvalidObjectType for a value handle that names nothing or no JSON value,
     * GY_ERROR_InvalidArgument for a value that is the array or holds it,
     * GY_ERROR_OutOfMemory. */
    bool (*jsonInsertItem)(gyHandle engine, gyHandle array, int32_t index, gyHandle value);
    /* 18: removes the item (let go). GY_ERROR_IndexOutOfRange outside 0 to count - 1. */
    bool (*jsonRemoveItem)(gyHandle engine, gyHandle array, int32_t index);
    /* 19: a new string holding the time (microseconds since 1970, UTC) as the 26 characters
     * "YYYY-MM-DD hh:mm:ss.uuuuuu". GY_ERROR_InvalidArgument for a negative time or one past
     * the year 9999. */
    gyHandle (*jsonNewTimestamp)(gyHandle engine, int64_t microseconds);
    /* 20: a string of that form read back as microseconds. Not a string:
     * GY_ERROR_NotImplemented; a null pointer: GY_ERROR_InvalidPointer; a text of another form:
     * GY_ERROR_InvalidState. */
    bool (*jsonGetTimestamp)(gyHandle engine, gyHandle value, int64_t *microseconds);
} GyJsonApi;

/* JsonObjectIteratorApi (3003), in slot order, on the handles of jsonNewObjectIterator (the
 * only way to make one: gyCreateObjectEx refuses GY_TYPEID_JsonObjectIterator with
 * GY_ERROR_InvalidInitArguments). The iterator walks the members in insertion order, forward
 * only. When the member it stands on is
 * removed it moves on to the member after it, so a loop that removes the current member does
 * not call jsonIteratorNext for it. */
typedef struct GyJsonObjectIteratorApi {
    /* 0: 1 at the end, 0 before it, -1 on failure. */
    int32_t (*jsonIteratorIsAtEnd)(gyHandle engine, gyHandle iterator);
    /* 1: moves to the next member; at the end GY_ERROR_NoSuchItem and false. */
    bool (*jsonIteratorNext)(gyHandle engine, gyHandle iterator);
    /* 2: the current key into the record. At the end GY_ERROR_NoSuchItem; then the codes of
     * jsonGetString. */
    bool (*jsonIteratorGetKey)(gyHandle engine, gyHandle iterator, gyHandle charset,
                               GyClientText *key);
    /* 3: a new handle on the current value; at the end GY_ERROR_NoSuchItem and 0. */
    gyHandle (*jsonIteratorGetValue)(gyHandle engine, gyHandle iterator);
} GyJsonObjectIteratorApi;

#ifdef __cplusplus
}
#endif

#endif
