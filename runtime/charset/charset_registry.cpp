/*
 * Looks up codec records in one fixed table, by position for an id and by a linear search for a
 * name, and publishes both lookups as an internal interface.
 */
#include "runtime/charset/charset_registry.h"

#include "runtime/charset/codec.h"
#include "runtime/core/type_descriptor.h"

namespace gy {

namespace {

// The order must follow the codec ids, since codecById uses id - 1 as the index.
const GyCharsetCodec* const kCodecs[GY_CODEC_COUNT] = {
    &kUsAsciiCodec,   &kIso8859_1Codec, &kIso8859_15Codec, &kWindows1252Codec,
    &kUtf8Codec,      &kUtf8YCodec,     &kUtf16Codec,      &kUtf16BECodec,
    &kUtf16LECodec,   &kUtf32Codec,     &kUtf32BECodec,    &kUtf32LECodec,
};

bool sameName(const char* a, const char* b) noexcept {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

} // namespace

const GyCharsetCodec* codecById(GyRuntimeContext*, uint32_t id) noexcept {
    // Ids start at 1, so id 5 reads kCodecs[4], the UTF-8 record. Testing the lower bound keeps id
    // 0 from wrapping around.
    return (id >= 1 && id <= GY_CODEC_COUNT) ? kCodecs[id - 1] : nullptr;
}

const GyCharsetCodec* codecByName(GyRuntimeContext*, const char* name) noexcept {
    if (!name || !*name) return nullptr;
    for (const GyCharsetCodec* codec : kCodecs)
        if (sameName(codec->name, name)) return codec;
    return nullptr;
}

const GyCharsetRegistryApi kCharsetRegistryApi = {
    .codecById = codecById,
    .codecByName = codecByName,
};

const GyTypeDescriptorLong kCharsetRegistryDescriptor = internalInterface(
    {.id = GY_TYPE_CharsetRegistry, .version = GY_VERSION(1, 0, 1),
     .functions = &kCharsetRegistryApi});

} // namespace gy
