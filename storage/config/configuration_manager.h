// ConfigurationManager (type 256): resource directories, the bundles found in them, and runs of
// their configuration scripts against a target object. A ScriptContext is the state of one run
// (or of a session's runs).
#pragma once

#include <cstdint>

#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_storage.h"
#include "runtime/collections/growable_array.h"
#include "storage/config/configuration_document.h"

namespace gy {

constexpr int32_t kConfigurationManagerTypeId = 256;

// Target kinds, from the exact class of the target.
constexpr uint32_t kTargetTextRecognizer = 1;
constexpr uint32_t kTargetShapeRecognizer = 2;
constexpr uint32_t kTargetShapeBeautifier = 3;
constexpr uint32_t kTargetMathRecognizer = 4;
constexpr uint32_t kTargetMusic = 5;
constexpr uint32_t kTargetAnalyzer = 6;

// The script commands, in the order their names are interned.
enum ScriptCommand : uint32_t {
    kCmdAddResDir,
    kCmdAddResource,
    kCmdDiscardCaseVariations,
    kCmdDiscardAccentuationVariations,
    kCmdSetCharListSize,
    kCmdSetWordListSize,
    kCmdSetTextListSize,
    kCmdSetSpeedQualityCompromise,
    kCmdSetOverrideAccentuationScheme,
    kCmdSetOverrideCasingScheme,
    kCmdSetSpellingDistortion,
    kCmdSetGlyphDistortion,
    kCmdEnableOutOfLexicon,
    kCmdSetRejectDetectionSensitivity,
    kCmdSetScratchOutDetectionSensitivity,
    kCmdSetModelDetectionSensitivity,
    kCmdSetAlignmentStrength,
    kCmdSetCongruenceStrength,
    kCmdSetConnectionStrength,
    kCmdSetBeautifierAlignmentStrength,
    kCmdSetBeautifierCongruenceStrength,
    kCmdSetBeautifierConnectionStrength,
    kCmdSetProcessingLevel,
    kCmdSetAnalyzerProcessingLevel,
    kCmdSetTextRecognizerConf,
    kCmdSetShapeRecognizerConf,
    kCmdSetShapeBeautifierConf,
    kScriptCommandCount,
};
extern const char* const kScriptCommandNames[kScriptCommandCount];

// The state of a run. Embedded in its owner; set up by initScriptContext and torn down by
// freeScriptContext.
struct ScriptContext {
    GyTextPrinter* printer;                 // borrowed; null drops the messages
    void* target;                           // borrowed: must outlive the context
    uint32_t targetKind;                    // 1 to 6
    GyByteBuffer lineBuffer;                // the interpreter's current line, UTF-8
    const GyCharsetCodec* lineCodec;        // UTF-8, the codec of lineBuffer
    GrowableArray<char*> localResourceDirs; // owned UTF-8 path texts added by AddResDir
};

struct ConfigurationManager {
    GySharedObject base;
    GrowableArray<char*> resourceDirs; // owned NUL-terminated UTF-8 texts, in the order added
    GyFileSystem* fileSystem;          // the registry's; borrowed
    GyMediaHandlerRegistry* registry;  // the context's; borrowed
    GyInternTable* commandNames;       // owned
    const char* commands[kScriptCommandCount]; // the table's copies, in command order
};

typedef bool (*BundleNameFn)(GyRuntimeContext* ctx, const char* name, void* user);

struct ConfigurationManagerVtable {
    void (*destroy)(GyRuntimeContext* ctx, void* object);
    GyType* (*getType)(GyRuntimeContext* ctx);
    void (*clearResourceDirs)(GyRuntimeContext* ctx, ConfigurationManager* manager);
    bool (*addResourceDir)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                           const char* directory);
    bool (*forEachBundle)(GyRuntimeContext* ctx, ConfigurationManager* manager, BundleNameFn fn,
                          void* user);
    ConfigurationDocument* (*findBundle)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                         const char* name, GyTextPrinter* printer);
    bool (*initScriptContext)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                              ScriptContext* context, void* target, GyTextPrinter* printer);
    bool (*executeConfigurationScript)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                       ScriptContext* context, const char* script,
                                       GyFilePath* basePath);
    bool (*runConfiguration)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                             ScriptContext* context, ConfigurationDocument* document,
                             const char* name);
    bool (*runBundle)(GyRuntimeContext* ctx, ConfigurationManager* manager, ScriptContext* context,
                      const char* bundle, const char* name);
    void (*freeScriptContext)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                              ScriptContext* context);
    bool (*configureDocument)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                              ConfigurationDocument* document, const char* name, void* target,
                              GyTextPrinter* printer);
    bool (*configureBundle)(GyRuntimeContext* ctx, ConfigurationManager* manager,
                            const char* bundle, const char* name, void* target,
                            GyTextPrinter* printer);
};

// The operations behind the table. Texts are NUL-terminated UTF-8.

// Frees every directory text; the list becomes empty.
void clearResourceDirs(GyRuntimeContext* ctx, ConfigurationManager* manager) noexcept;
// Appends a copy of the text as it is; false (OutOfMemory) only when memory runs out.
bool addResourceDir(GyRuntimeContext* ctx, ConfigurationManager* manager,
                    const char* directory) noexcept;
// Calls fn with the name of every ".conf" and ".lang" file directly in each directory, in
// directory order; false when fn stopped the walk or a step failed.
bool forEachBundle(GyRuntimeContext* ctx, ConfigurationManager* manager, BundleNameFn fn,
                   void* user) noexcept;
// The first "<dir>/<name>.conf" or "<dir>/<name>.lang", loaded, with one strong reference for
// the caller. Null with InvalidArgument (and a message) when no directory holds it or the name
// would leave the directories; a failed load keeps the registry's code and messages.
ConfigurationDocument* findBundle(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                  const char* name, GyTextPrinter* printer) noexcept;
// False with InvalidArgument when the target's own class has no kind; the context is then
// still safe to free.
bool initScriptContext(GyRuntimeContext* ctx, ConfigurationManager* manager, ScriptContext* context,
                       void* target, GyTextPrinter* printer) noexcept;
void freeScriptContext(GyRuntimeContext* ctx, ConfigurationManager* manager,
                       ScriptContext* context) noexcept;
// Checks the configuration's Type against the target, then runs the main section's script and
// the named section's script (the main section's runs once when no other section is named).
bool runConfiguration(GyRuntimeContext* ctx, ConfigurationManager* manager, ScriptContext* context,
                      ConfigurationDocument* document, const char* name) noexcept;
bool runBundle(GyRuntimeContext* ctx, ConfigurationManager* manager, ScriptContext* context,
               const char* bundle, const char* name) noexcept;
bool configureDocument(GyRuntimeContext* ctx, ConfigurationManager* manager,
                       ConfigurationDocument* document, const char* name, void* target,
                       GyTextPrinter* printer) noexcept;
bool configureBundle(GyRuntimeContext* ctx, ConfigurationManager* manager, const char* bundle,
                     const char* name, void* target, GyTextPrinter* printer) noexcept;

// The first "<dir>/<name><ext>" that exists, over the directories in order and, within one
// directory, the extensions in order (a null list: the name alone). A new path for the caller
// to destroy, or null (with the code recorded when a step failed, none when nothing exists).
GyFilePath* findResourceFile(GyRuntimeContext* ctx, GyFileSystem* fs, char* const* dirs,
                             uint32_t dirCount, const char* name,
                             const char* const* extensions) noexcept;

// Whether a relative name stays below the directory it is joined to: not absolute and no ".."
// component. Names that do not are refused before any file is looked up.
bool isConfinedName(const char* name) noexcept;

// The target kind of an object's own class (base classes do not count), or 0.
uint32_t targetKindOf(GyRuntimeContext* ctx, void* target) noexcept;

inline const ConfigurationManagerVtable* managerVtable(const ConfigurationManager* m) noexcept {
    return static_cast<const ConfigurationManagerVtable*>(m->base.vtable);
}
bool isConfigurationManager(GyRuntimeContext* ctx, void* object) noexcept;

extern const ConfigurationManagerVtable kConfigurationManagerVtable;
extern const GyTypeDescriptorLong kConfigurationManagerDescriptor;

} // namespace gy
