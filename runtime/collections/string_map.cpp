/*
 * Turns String keys into bytes of a map's character set, builds Strings from such bytes, and
 * defines the abstract type that concrete maps name as their base. A lookup enters through the
 * inline keyBytesIn, which comes here only for a null key or one in another codec. The caller then
 * uses the bytes and ends with releaseKeyBytes, which frees a converted copy through freeKeyCopy.
 */
#include "runtime/collections/string_map.h"

#include <cstddef>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"

namespace gy {

// The registry destroys and types every object through GyObjectVtable's first two slots.
static_assert(offsetof(GyStringMapVtable, destroy) == offsetof(GyObjectVtable, destroy) &&
              offsetof(GyStringMapVtable, getType) == offsetof(GyObjectVtable, getType));
static_assert(sizeof(GyStringMapVtable) == 11 * sizeof(void (*)()), "a map has eleven slots");
// Checked on 64-bit builds only: with any other pointer size the first operand is already true.
static_assert(sizeof(void*) != 8 || sizeof(GyHashMapArgs) == 8);
static_assert(sizeof(GyTernaryTreeMapMethods) == 4 * sizeof(void (*)()));

bool convertKeyBytes(GyRuntimeContext* ctx, const GyString* key, const GyCharsetCodec* codec,
                     KeyBytes* out) noexcept {
    // Cleared before anything can fail, so releaseKeyBytes finds no copy to free after a false
    // return; data and length stay unset then.
    out->copy = GyByteBuffer{nullptr, 0, 0, 0};
    if (!key) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // The conversion a fresh String of the map's codec would make when the key is appended.
    GyString converted{nullptr, GyByteBuffer{nullptr, 0, 0, 0}, codec};
    if (!stringAppendBytes(ctx, &converted, &key->bytes, key->codec)) {
        freeByteBuffer(ctx, &converted.bytes);
        return false;
    }
    // The buffer's ownership passes to out->copy, while data merely points into it, so the bytes
    // must not be used after releaseKeyBytes.
    out->copy = converted.bytes;
    out->data = converted.bytes.data;
    out->length = converted.bytes.length;
    return true;
}

void freeKeyCopy(GyRuntimeContext* ctx, KeyBytes* key) noexcept { freeByteBuffer(ctx, &key->copy); }

GyString* newKeyString(GyRuntimeContext* ctx, const GyCharsetCodec* codec, const uint8_t* bytes,
                       uint32_t length) noexcept {
    GyString* s = newString(ctx, codec);
    if (!s) return nullptr;
    stringClear(ctx, s);
    GyByteBuffer view = byteBufferView(bytes, length);
    // Source and target codec are the same here, since the bytes are already in the map's
    // character set.
    if (!stringAppendBytes(ctx, s, &view, codec)) {
        deleteString(ctx, s);
        return nullptr;
    }
    return s;
}

namespace {

// The map slots stay null: each class fills its own.
const GyStringMapVtable kStringMapVtable{
    .destroy = objectDestroy,
    .getType = typeOf<GY_TYPE_StringMap>,
    .isEmpty = nullptr,
    .insert = nullptr,
    .remove = nullptr,
    .find = nullptr,
    .keyOf = nullptr,
    .setValue = nullptr,
    .getValue = nullptr,
    .forEach = nullptr,
    .forEachUntil = nullptr,
};

const GyClassInfo kStringMapInfo{
    .instanceSize = instanceSize<GyStringMap>,
    .vtable = &kStringMapVtable,
    .lifecycle = nullptr,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// The ternary tree map's descriptor names this type's id as its base and brings its own full
// vtable.
const GyTypeDescriptorLong kStringMapDescriptor = abstractClass(
    {.id = GY_TYPE_StringMap, .base = GY_TYPE_Object, .version = GY_VERSION(1, 0, 0),
     .info = &kStringMapInfo});

} // namespace gy
