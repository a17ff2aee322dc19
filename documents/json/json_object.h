// JsonObject (class 3005): members by key in an AVL tree, iterated and printed in insertion
// order, hashed in key order. JsonObjectIterator (class 3001) walks the members forward.
//
// The tree is walked with an explicit path of kJsonTreeMaxDepth levels, which an AVL tree of
// any member count a u32 can hold stays within, so nothing here recurses. An iterator standing
// on a member that is removed moves on to the next one.
#pragma once

#include <cstdint>

#include "documents/json/json_value.h"
#include "glyphora/gy_values.h"

namespace gy {

constexpr int32_t kJsonObjectIteratorTypeId = 3001;
constexpr int32_t kJsonObjectIteratorApiTypeId = 3003;
constexpr uint32_t kJsonTreeMaxDepth = 64;

// Value kinds of the members' values.
constexpr uint32_t kJsonHeldValues = GY_KIND_ObjectRef; // one strong reference each
constexpr uint32_t kJsonBorrowedValues = 0x100000u;     // stored as given

// jsonObjectPut flags.
constexpr uint32_t kJsonPutKeyHandedOver = 1;   // the key is stored as it is, freed on failure
constexpr uint32_t kJsonPutValueHandedOver = 2; // the value is destroyed when the put fails
// The value was just made and nothing else holds it, so it cannot hold the object: the walk
// that guards against cycles is skipped (the parser's puts).
constexpr uint32_t kJsonPutNewValue = 4;
// The key is one of newParsedKey: a new member takes the block it lies in.
constexpr uint32_t kJsonPutKeyInBlock = 8;

// JsonMember storage flags.
constexpr uint32_t kJsonMemberKeyInBlock = 1; // its key lies in its own block, after it

struct JsonMember {
    JsonMember* left;
    JsonMember* right;
    int32_t balance; // height of the right subtree minus height of the left
    uint32_t storage; // kJsonMemberKeyInBlock, or 0 (in the padding before the key)
    char* key;
    JsonValue* value;
    JsonMember* prev;
    JsonMember* next;
};

struct JsonKeyOps {
    int (*compare)(GyRuntimeContext* ctx, const char* a, const char* b);
    char* (*copy)(GyRuntimeContext* ctx, const char* key);
    void (*free)(GyRuntimeContext* ctx, char* key);
};

struct JsonObjectIterator;

struct JsonObject {
    JsonValue base;
    uint32_t keyKind;
    const JsonKeyOps* keyOps;
    uint32_t valueKind;
    JsonMember* root;
    JsonMember* first;
    JsonMember* last;
    // The iterators standing on this object, moved on when their member goes.
    JsonObjectIterator* iterators;
};

// The initialiser block: {key kind, value kind}.
struct JsonObjectArgs {
    uint32_t keyKind;
    uint32_t valueKind;
};

struct JsonMemberWalk {
    JsonMember* members[32];
    int32_t depth;
};

struct JsonObjectVtable {
    JsonValueVtable value;
    bool (*put)(GyRuntimeContext* ctx, JsonObject* object, char* key, JsonValue* value,
                uint32_t flags, JsonValue** old);
    JsonValue* (*get)(GyRuntimeContext* ctx, JsonObject* object, const char* key);
    void (*remove)(GyRuntimeContext* ctx, JsonObject* object, const char* key, JsonValue** old);
};

bool jsonObjectPut(GyRuntimeContext* ctx, JsonObject* object, char* key, JsonValue* value,
                   uint32_t flags, JsonValue** old) noexcept;
JsonValue* jsonObjectGet(GyRuntimeContext* ctx, JsonObject* object, const char* key) noexcept;
void jsonObjectRemove(GyRuntimeContext* ctx, JsonObject* object, const char* key,
                      JsonValue** old) noexcept;

// Class methods (table order).
JsonMember* jsonObjectFirstMember(GyRuntimeContext* ctx, JsonObject* object,
                                  JsonMemberWalk* walk) noexcept;
JsonMember* jsonObjectNextMember(GyRuntimeContext* ctx, JsonObject* object,
                                 JsonMemberWalk* walk) noexcept;
const char* jsonMemberKey(GyRuntimeContext* ctx, JsonObject* object, JsonMember* member) noexcept;
JsonValue* jsonMemberValue(GyRuntimeContext* ctx, JsonObject* object, JsonMember* member) noexcept;
typedef bool (*JsonMemberFn)(GyRuntimeContext* ctx, const char* key, JsonValue* value);
bool jsonObjectForEach(GyRuntimeContext* ctx, JsonObject* object, JsonMemberFn callback) noexcept;

struct JsonObjectMethods {
    decltype(&jsonObjectFirstMember) firstMember;
    decltype(&jsonObjectNextMember) nextMember;
    decltype(&jsonMemberKey) memberKey;
    decltype(&jsonMemberValue) memberValue;
    decltype(&jsonObjectForEach) forEach;
};

struct JsonObjectIterator {
    GySharedObject base;
    JsonObject* object;
    JsonMemberWalk walk;
    JsonMember* current;
    JsonObjectIterator* nextOnObject;
};

struct JsonObjectIteratorVtable {
    void (*destroy)(GyRuntimeContext* ctx, void* iterator);
    GyType* (*getType)(GyRuntimeContext* ctx);
    bool (*isAtEnd)(GyRuntimeContext* ctx, void* iterator);
    bool (*next)(GyRuntimeContext* ctx, void* iterator);
    const char* (*key)(GyRuntimeContext* ctx, void* iterator);
    JsonValue* (*value)(GyRuntimeContext* ctx, void* iterator);
};

bool isJsonObject(GyRuntimeContext* ctx, void* object) noexcept;
// An empty object (owned keys, values by reference) carved from a parse's arena; see
// newParsedScalar. Members put into it with kJsonPutKeyInBlock come from the same arena.
JsonObject* newParsedObject(GyRuntimeContext* ctx, JsonArena* arena) noexcept;
// A key text for putParsedMember, in a block of the arena (null: none) with room for the member
// that will hold it; null (the code recorded) when no memory is left. freeParsedKey frees one
// that no member took.
char* newParsedKey(GyRuntimeContext* ctx, JsonArena* arena, const char* text,
                   size_t length) noexcept;
void freeParsedKey(GyRuntimeContext* ctx, char* key) noexcept;
// jsonObjectPut of the parser: a key of newParsedKey and the value handed over, the value new.
bool putParsedMember(GyRuntimeContext* ctx, JsonArena* arena, JsonObject* object, char* key,
                     JsonValue* value) noexcept;
// Walks used by the value layer, with the nesting depth they stand at.
bool printJsonObjectAt(GyRuntimeContext* ctx, JsonObject* object, GyTextPrinter* printer,
                       uint32_t depth) noexcept;
bool printJsonObjectTo(JsonPrintOut& out, JsonObject* object, uint32_t depth) noexcept;
uint32_t hashJsonObjectAt(GyRuntimeContext* ctx, JsonObject* object, uint32_t depth,
                          bool* tooDeep) noexcept;

extern const JsonObjectVtable kJsonObjectVtable;
extern const JsonObjectMethods kJsonObjectMethods;
extern const JsonObjectIteratorVtable kJsonObjectIteratorVtable;
extern const GyTypeDescriptorLong kJsonObjectDescriptor;
extern const GyTypeDescriptorLong kJsonObjectIteratorDescriptor;

} // namespace gy
