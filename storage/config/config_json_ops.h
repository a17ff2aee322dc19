// The JSON-object operations that configuration documents need, supplied from above.
//
// Configuration documents keep their sections in JsonObjects, but the JSON model lives in the
// document layer, above storage. The document layer installs this table from a static
// initialiser (documents/json/config_json_ops.cpp); until it has, configuration documents cannot
// be built and their loads fail with NotImplemented.
#pragma once

#include <cstddef>

#include "glyphora/gy_runtime.h"

namespace gy {

struct JsonObject;

typedef bool (*ConfigJsonKeyFn)(GyRuntimeContext* ctx, const char* key, void* user);

struct ConfigJsonOps {
    // A new empty object with owned key copies and held values, carrying no reference yet
    // (destroyObject it, adopt it or hand it to putObject). Null with the code recorded.
    JsonObject* (*newObject)(GyRuntimeContext* ctx);
    // A new string scalar of `length` bytes of `value` under `key` (copied); an existing member
    // of that key keeps its place and takes the new value. False with the code recorded.
    bool (*putString)(GyRuntimeContext* ctx, JsonObject* object, const char* key, const char* value,
                      size_t length);
    // `child` under `key`, replacing an existing member at its place. The child is destroyed
    // when the put fails.
    bool (*putObject)(GyRuntimeContext* ctx, JsonObject* object, const char* key,
                      JsonObject* child);
    // The text of a string member, or null (absent, or not a string). Sets no code.
    const char* (*getString)(GyRuntimeContext* ctx, JsonObject* object, const char* key);
    // An object member, or null (absent, or not an object). Sets no code.
    JsonObject* (*getObject)(GyRuntimeContext* ctx, JsonObject* object, const char* key);
    // Member keys in insertion order; stops and answers false at the first false.
    bool (*forEachKey)(GyRuntimeContext* ctx, JsonObject* object, ConfigJsonKeyFn fn, void* user);
};

// Installs the table (a later call replaces it) and returns it, for a static initialiser.
const ConfigJsonOps* installConfigJsonOps(const ConfigJsonOps* ops) noexcept;
// The installed table, or null.
const ConfigJsonOps* configJsonOps() noexcept;

} // namespace gy
