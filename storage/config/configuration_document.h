// ConfigurationDocument (type 264): a manifest-syntax or properties-syntax file read into JSON
// objects of texts, with the typed keys that configuration needs; and the two load-only media
// handlers that make such documents, PropertiesMediaHandler (265) and ManifestMediaHandler (266).
//
// The storage layer sits below the JSON model, so the document reaches its JsonObjects only
// through the operations of config_json_ops.h; the tables stay opaque here.
#pragma once

#include <cstdint>

#include "glyphora/gy_storage.h"

namespace gy {

struct JsonObject;

constexpr int32_t kConfigurationDocumentTypeId = 264;
constexpr int32_t kPropertiesMediaHandlerTypeId = 265;
constexpr int32_t kManifestMediaHandlerTypeId = 266;

// Document kinds.
constexpr uint32_t kConfigProperties = 1;
constexpr uint32_t kConfigManifest = 2;
constexpr uint32_t kConfigBundle = 3;
constexpr uint32_t kConfigLanguage = 4;

// The name of a manifest's main section, always its first member.
inline constexpr char kMainSectionName[] = "#global";

struct ConfigurationDocument {
    GySharedObject base;
    GyFilePath* sourcePath; // owned clone of the path the file was opened with
    uint32_t kind;
    // Kind 1: key -> string scalar. Kinds 2-4: section name -> JsonObject of key -> string.
    // One strong reference.
    JsonObject* sections;
};

typedef bool (*ConfigSectionFn)(GyRuntimeContext* ctx, const char* name, void* user);
typedef bool (*ConfigPairFn)(GyRuntimeContext* ctx, const char* key, const char* value, void* user);

// Callbacks of the manifest reader. Texts are NUL-terminated UTF-8, valid during the call only.
struct ManifestCallbacks {
    void (*onContinuation)(GyRuntimeContext* ctx, const char* key, const char* text, void* user);
    bool (*onPair)(GyRuntimeContext* ctx, const char* key, const char* value, void* user);
    bool (*onSection)(GyRuntimeContext* ctx, const char* name, void* user);
};

struct ConfigurationDocumentVtable {
    void (*destroy)(GyRuntimeContext* ctx, void* object);
    GyType* (*getType)(GyRuntimeContext* ctx);
    const char* (*getSectionValue)(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                                   const char* section, const char* key);
    const char* (*getBundleName)(GyRuntimeContext* ctx, ConfigurationDocument* doc);
    const char* (*getBundleVersion)(GyRuntimeContext* ctx, ConfigurationDocument* doc);
    bool (*forEachSection)(GyRuntimeContext* ctx, ConfigurationDocument* doc, ConfigSectionFn fn,
                           void* user);
    uint32_t (*getConfigurationType)(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                                     const char* section);
    uint32_t (*getInputType)(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                             const char* section);
    uint32_t (*getResultItemType)(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                                  const char* section);
};

// Texts returned point into the document and live as long as it does. Missing sections, keys
// and typed values answer null or 0 and set no code.
const char* getSectionValue(GyRuntimeContext* ctx, ConfigurationDocument* doc, const char* section,
                            const char* key) noexcept;
const char* getBundleName(GyRuntimeContext* ctx, ConfigurationDocument* doc) noexcept;
const char* getBundleVersion(GyRuntimeContext* ctx, ConfigurationDocument* doc) noexcept;
// Calls fn with every named section (the main section is skipped); false when fn stopped.
bool forEachSection(GyRuntimeContext* ctx, ConfigurationDocument* doc, ConfigSectionFn fn,
                    void* user) noexcept;
uint32_t getConfigurationType(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                              const char* section) noexcept;
uint32_t getInputType(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                      const char* section) noexcept;
uint32_t getResultItemType(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                           const char* section) noexcept;

// Class methods. `stream` is anything readLine takes; a byte stream is read as Latin-1. The
// readers clear the thread's code first, then fail with InvalidData on malformed text and on a
// NUL byte, and with the callback's own code (or none) when a callback refuses; parseProperties
// and parseManifest answer a new table with no reference yet, or null.
JsonObject* parseProperties(GyRuntimeContext* ctx, void* stream) noexcept;
bool parsePropertiesText(GyRuntimeContext* ctx, void* stream, ConfigPairFn fn, void* user) noexcept;
JsonObject* parseManifest(GyRuntimeContext* ctx, void* stream) noexcept;
bool parseManifestText(GyRuntimeContext* ctx, void* stream, const ManifestCallbacks* callbacks,
                       void* user) noexcept;

struct ConfigurationDocumentMethods {
    decltype(&gy::parseProperties) parseProperties;
    decltype(&gy::parsePropertiesText) parsePropertiesText;
    decltype(&gy::parseManifest) parseManifest;
    decltype(&gy::parseManifestText) parseManifestText;
};

inline const ConfigurationDocumentVtable*
documentVtable(const ConfigurationDocument* doc) noexcept {
    return static_cast<const ConfigurationDocumentVtable*>(doc->base.vtable);
}
bool isConfigurationDocument(GyRuntimeContext* ctx, void* object) noexcept;

extern const ConfigurationDocumentVtable kConfigurationDocumentVtable;
extern const ConfigurationDocumentMethods kConfigurationDocumentMethods;
extern const GyTypeDescriptorLong kConfigurationDocumentDescriptor;
extern const GyTypeDescriptorLong kPropertiesMediaHandlerDescriptor;
extern const GyTypeDescriptorLong kManifestMediaHandlerDescriptor;

} // namespace gy
