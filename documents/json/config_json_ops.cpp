// The JSON-object operations that configuration documents use (storage/config/config_json_ops.h),
// installed from here because the JSON model sits above the storage layer.
#include "storage/config/config_json_ops.h"
#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

// Null means that either the type lookup or the creation failed.
JsonObject* newObject(GyRuntimeContext* ctx) noexcept {
    GyType* type = getType(ctx, kJsonObjectTypeId);
    return type ? static_cast<JsonObject*>(createObject(ctx, type)) : nullptr;
}

// The flag passes the new scalar's reference to the object, which is why nothing is released here
// after the put.
bool putString(GyRuntimeContext* ctx, JsonObject* object, const char* key, const char* value,
               size_t length) noexcept {
    JsonScalar* scalar = newJsonStringN(ctx, value, length);
    if (!scalar) return false;
    return jsonObjectPut(ctx, object, const_cast<char*>(key), &scalar->base,
                         kJsonPutValueHandedOver, nullptr);
}

// The caller's reference on the child goes to the object in the same way.
bool putObject(GyRuntimeContext* ctx, JsonObject* object, const char* key,
               JsonObject* child) noexcept {
    return jsonObjectPut(ctx, object, const_cast<char*>(key), &child->base, kJsonPutValueHandedOver,
                         nullptr);
}

// Null covers a null object, a missing key and a value of another kind. The result is the scalar's
// own text, not a copy, so it must not be used after the scalar is gone.
const char* getString(GyRuntimeContext* ctx, JsonObject* object, const char* key) noexcept {
    JsonValue* value = object ? jsonObjectGet(ctx, object, key) : nullptr;
    if (!value || !isJsonScalar(ctx, value)) return nullptr;
    auto* scalar = reinterpret_cast<JsonScalar*>(value);
    return scalar->kind == GY_KIND_String ? scalar->value.text : nullptr;
}

JsonObject* getObject(GyRuntimeContext* ctx, JsonObject* object, const char* key) noexcept {
    JsonValue* value = object ? jsonObjectGet(ctx, object, key) : nullptr;
    return value && isJsonObject(ctx, value) ? reinterpret_cast<JsonObject*>(value) : nullptr;
}

// False means that the callback stopped the walk; a null or empty object gives true. The next link
// is read after the callback returns, so the callback must not remove the member it was called
// for.
bool forEachKey(GyRuntimeContext* ctx, JsonObject* object, ConfigJsonKeyFn fn,
                void* user) noexcept {
    // The insertion-order list, read directly: the walk must not allocate.
    for (JsonMember* m = object ? object->first : nullptr; m; m = m->next)
        if (!fn(ctx, m->key, user)) return false;
    return true;
}

const ConfigJsonOps kConfigJsonOps{
    .newObject = newObject,
    .putString = putString,
    .putObject = putObject,
    .getString = getString,
    .getObject = getObject,
    .forEachKey = forEachKey,
};

// The table is installed by address and has static storage, so the pointer stays good for the
// whole run.
[[maybe_unused]] const ConfigJsonOps* const kConfigJsonInstalled =
    installConfigJsonOps(&kConfigJsonOps);

} // namespace

} // namespace gy
