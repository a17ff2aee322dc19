/*
 * Finds configuration bundles in an ordered list of resource directories, loads them and runs
 * their scripts against a target object. A run starts with initScriptContext, which works out what
 * kind of target it has; findBundle then turns a name into a loaded document, runConfiguration
 * checks the document's declared type and hands its script texts to executeConfigurationScript,
 * and freeScriptContext ends the run. configureDocument and configureBundle make that whole trip
 * in one call, while runBundle works inside a context its caller has already set up. Directories
 * have to be added first, since both the search and the listing of bundles go through them.
 */
#include "storage/config/configuration_manager.h"

#include <cstdint>
#include <iterator>

#include "runtime/charset/codec.h"
#include "runtime/collections/intern_table.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/services/text_service.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/config/script_interpreter.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"

namespace gy {

// A name's position here is its index in the manager's commands array, which managerInit fills in
// this order. Adding, removing or moving a name therefore changes the index of the ones after it,
// and a list shorter than kScriptCommandCount would end in null entries.
const char* const kScriptCommandNames[kScriptCommandCount] = {
    "AddResDir",
    "AddResource",
    "DiscardCaseVariations",
    "DiscardAccentuationVariations",
    "SetCharListSize",
    "SetWordListSize",
    "SetTextListSize",
    "SetSpeedQualityCompromise",
    "SetOverrideAccentuationScheme",
    "SetOverrideCasingScheme",
    "SetSpellingDistortion",
    "SetGlyphDistortion",
    "EnableOutOfLexicon",
    "SetRejectDetectionSensitivity",
    "SetScratchOutDetectionSensitivity",
    "SetModelDetectionSensitivity",
    "SetAlignmentStrength",
    "SetCongruenceStrength",
    "SetConnectionStrength",
    "SetBeautifierAlignmentStrength",
    "SetBeautifierCongruenceStrength",
    "SetBeautifierConnectionStrength",
    "SetProcessingLevel",
    "SetAnalyzerProcessingLevel",
    "SetTextRecognizerConf",
    "SetShapeRecognizerConf",
    "SetShapeBeautifierConf",
};

namespace {

// The order is the search priority: within one directory, findResourceFile tries ".conf" before
// ".lang". It reads up to the closing null, but visitBundleFile compares just the first two
// entries, so a third would need a change there too.
constexpr const char* kBundleExtensions[] = {".conf", ".lang", nullptr};
// visitBundleFile cuts this many characters off a file name, so an extension of another length
// would leave a wrong bundle name.
constexpr uint32_t kBundleExtensionLength = 5; // both of them

ConfigurationManager* asManager(void* o) noexcept { return static_cast<ConfigurationManager*>(o); }

GyType* managerType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, kConfigurationManagerTypeId);
}

void freeTexts(GyRuntimeContext* ctx, GrowableArray<char*>& texts) noexcept {
    for (uint32_t i = 0; i < texts.count; ++i) contextFree(ctx, texts.items[i]);
    texts.release(ctx);
}

// Also the clean-up path of managerInit, so it must cope with a manager whose command table was
// never made. The registry and file system are borrowed and are not released here; the base part
// goes last.
void managerDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    ConfigurationManager* m = asManager(object);
    if (m->commandNames) destroyObject(ctx, m->commandNames);
    m->commandNames = nullptr;
    freeTexts(ctx, m->resourceDirs);
    sharedObjectDestroy(ctx, object);
}

// Fields get their empty values before anything can fail, because a later failure runs
// managerDestroy on the half-built object. If sharedObjectInit itself fails, nothing is owned yet
// and the function just returns.
bool managerInit(GyRuntimeContext* ctx, void* object) noexcept {
    ConfigurationManager* m = asManager(object);
    m->resourceDirs = {};
    m->fileSystem = nullptr;
    m->registry = nullptr;
    m->commandNames = nullptr;
    for (const char*& c : m->commands) c = nullptr;
    if (!sharedObjectInit(ctx, object)) return false;
    m->registry = getMediaRegistry(ctx);
    GyType* internType = m->registry ? getType(ctx, GY_TYPE_InternTable) : nullptr;
    m->commandNames =
        internType ? static_cast<GyInternTable*>(createObject(ctx, internType)) : nullptr;
    bool ok = m->commandNames != nullptr;
    // The registry can be used without a test here: with a null registry no intern type is looked
    // up, so there would be no command table and ok would be false.
    if (ok) m->fileSystem = m->registry->fileSystem;
    for (uint32_t i = 0; ok && i < kScriptCommandCount; ++i) {
        bool created = false;
        const char* name = kScriptCommandNames[i];
        m->commands[i] = internBytes(ctx, m->commandNames, name,
                                     static_cast<uint32_t>(textLength(ctx, name)), &created);
        ok = m->commands[i] != nullptr;
    }
    if (!ok) managerDestroy(ctx, object);
    return ok;
}

const GyClassLifecycle kManagerLifecycle{
    .init = managerInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kManagerInfo{
    .instanceSize = instanceSize<ConfigurationManager>,
    .vtable = &kConfigurationManagerVtable,
    .lifecycle = &kManagerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

// ---- Bundle walks ----

struct BundleWalk {
    BundleNameFn fn;
    void* user;
    // One buffer serves both the extension and the name of each entry, and is kept across
    // directories until forEachBundle frees it.
    GyByteBuffer scratch;
    // Set when the callback asks to end the walk, whereas failed marks an error met while handling
    // an entry. They are kept apart from the walker's own failures, which forEachBundle forgives.
    bool stopped;
    bool failed;
};

// Returns 0 to go on with the next file and 1 to end the walk. Files that are not bundles also
// answer 0, so they are passed over without an error.
int visitBundleFile(GyRuntimeContext* ctx, GyFilePath* entry, void* user) noexcept {
    auto* walk = static_cast<BundleWalk*>(user);
    const char* ext = filePathExtension(ctx, entry, &walk->scratch);
    if (!ext) {
        walk->failed = true;
        return 1;
    }
    // Exact and case-sensitive: "x.CONF" is not a bundle.
    if (textCompare(ctx, ext, kBundleExtensions[0]) != 0 &&
        textCompare(ctx, ext, kBundleExtensions[1]) != 0)
        return 0;
    // This reuses the buffer that was given for the extension, so ext must not be read from here
    // on.
    const char* name = filePathName(ctx, entry, &walk->scratch);
    if (!name) {
        walk->failed = true;
        return 1;
    }
    size_t length = textLength(ctx, name);
    // Keeps the subtraction below from wrapping around. For "math.conf" the length is 9, so the
    // copy ends at offset 4 and the bundle is "math".
    if (length < kBundleExtensionLength) return 0;
    char* bundle = textDuplicate(ctx, name, name + (length - kBundleExtensionLength));
    if (!bundle) {
        walk->failed = true;
        return 1;
    }
    // The text is freed as soon as the callback returns, so a callback that wants to keep the name
    // has to copy it.
    bool goOn = walk->fn(ctx, bundle, walk->user);
    contextFree(ctx, bundle);
    if (goOn) return 0;
    walk->stopped = true;
    return 1;
}

bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

// ---- Operations ----

void clearResourceDirs(GyRuntimeContext* ctx, ConfigurationManager* manager) noexcept {
    if (manager) freeTexts(ctx, manager->resourceDirs);
}

// Stores its own copy, so the caller keeps its text. The position in the list decides which
// directory is searched first, and a directory added twice is stored and walked twice.
bool addResourceDir(GyRuntimeContext* ctx, ConfigurationManager* manager,
                    const char* directory) noexcept {
    if (!manager || !directory) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    char* copy = textDuplicate(ctx, directory, nullptr);
    if (!copy) return false;
    if (manager->resourceDirs.push(ctx, copy)) return true;
    contextFree(ctx, copy);
    return false;
}

// Accepts a relative name whose path stays below the directory it is appended to. "sub/en" passes
// and so does "a..b", because just a whole component equal to ".." counts; "/en", "C:en" and
// "a/../b" are refused, as are null and empty names. Both slash kinds separate components on every
// platform.
bool isConfinedName(const char* name) noexcept {
    if (!name || !*name) return false;
    if (isSeparator(name[0])) return false;
    if (isAsciiLetter(name[0]) && name[1] == ':') return false; // a drive, or a scheme's root
    for (const char* s = name; *s;) {
        const char* e = s;
        while (*e && !isSeparator(*e)) ++e;
        if (e - s == 2 && s[0] == '.' && s[1] == '.') return false;
        // Steps over the separator, or stays on the closing NUL so that the loop ends without
        // reading past it.
        s = *e ? e + 1 : e;
    }
    // "scheme://..." names another mount.
    for (const char* s = name; *s && !isSeparator(*s); ++s)
        if (*s == ':') return false;
    return true;
}

// Returns the first existing candidate as a new path that the caller must destroy. Directories are
// the outer loop, so an earlier directory wins over a better extension: with x.lang in the first
// and x.conf in the second, x.lang is found. A plain miss returns null without setting a code
// here, which is how it differs from a failure.
GyFilePath* findResourceFile(GyRuntimeContext* ctx, GyFileSystem* fs, char* const* dirs,
                             uint32_t dirCount, const char* name,
                             const char* const* extensions) noexcept {
    if (!fs || !name || (dirCount && !dirs)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyFilePath* path = newFilePath(ctx, GY_PATH_STYLE_Automatic);
    if (!path) return nullptr;
    // The name with each extension, built once for every directory.
    const char* const noExtension[] = {"", nullptr};
    const char* const* list = extensions ? extensions : noExtension;
    // Room for four extensions; a fifth is refused with InvalidArgument. Slots start as null so
    // that the clean-up can run over the whole array however far the building got.
    char* names[4] = {};
    uint32_t nameCount = 0;
    bool ok = true;
    for (; list[nameCount] && ok; ++nameCount) {
        if (nameCount == std::size(names)) {
            setError(ctx, GY_ERROR_InvalidArgument);
            ok = false;
            break;
        }
        size_t n = textLength(ctx, name);
        size_t e = textLength(ctx, list[nameCount]);
        // Tests whether n + e + 1 would overflow, written as a subtraction so that the test cannot
        // wrap itself.
        if (e > SIZE_MAX - 1 - n) {
            setError(ctx, GY_ERROR_OutOfMemory);
            ok = false;
            break;
        }
        names[nameCount] = static_cast<char*>(contextAlloc(ctx, n + e + 1, 1));
        ok = names[nameCount] != nullptr;
        if (ok) {
            for (size_t i = 0; i < n; ++i) names[nameCount][i] = name[i];
            for (size_t i = 0; i < e; ++i) names[nameCount][n + i] = list[nameCount][i];
            names[nameCount][n + e] = '\0';
        }
    }
    bool found = false;
    const GyFileSystemVtable* v = fileSystemVtable(fs);
    for (uint32_t d = 0; ok && !found && d < dirCount; ++d) {
        for (uint32_t i = 0; ok && !found && i < nameCount; ++i) {
            // appendPathText adds to what is there, so without this each candidate would be built
            // on the end of the one before.
            stringClear(ctx, &path->string);
            ok = appendPathText(ctx, path, dirs[d], nullptr) &&
                 appendPathText(ctx, path, names[i], nullptr);
            found = ok && v->fileExists(ctx, fs, path);
        }
    }
    for (char* n : names) contextFree(ctx, n);
    if (found) return path;
    destroyObject(ctx, path);
    return nullptr;
}

// Reports names in directory order and does not merge them: a bundle present in two directories,
// or under both extensions, is reported for each file. False means the callback stopped the walk
// or an error occurred.
bool forEachBundle(GyRuntimeContext* ctx, ConfigurationManager* manager, BundleNameFn fn,
                   void* user) noexcept {
    if (!manager || !fn) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    GyFilePath* path = newFilePath(ctx, GY_PATH_STYLE_Automatic);
    if (!path) return false;
    // Minimum and maximum depth of 1 limit the walk to regular files directly inside the resource
    // directory.
    const GyWalkOptions options{.minimumDepth = 1,
                                .maximumDepth = 1,
                                .typeMask = GY_WALK_TYPE_Regular,
                                .includeHidden = 1,
                                .reserved = 1,
                                .order = 1,
                                .ignoreErrors = 0};
    BundleWalk walk{fn, user, {}, false, false};
    const GyFileSystemVtable* v = fileSystemVtable(manager->fileSystem);
    for (uint32_t d = 0; d < manager->resourceDirs.count && !walk.stopped && !walk.failed; ++d) {
        stringClear(ctx, &path->string);
        if (!appendPathText(ctx, path, manager->resourceDirs.items[d], nullptr)) {
            walk.failed = true;
            break;
        }
        // A directory that cannot be walked is skipped, and so is the code it left.
        if (!v->walkFiles(ctx, manager->fileSystem, path, &options, visitBundleFile, &walk) &&
            !walk.stopped && !walk.failed)
            clearError(ctx);
    }
    freeByteBuffer(ctx, &walk.scratch);
    destroyObject(ctx, path);
    return !walk.stopped && !walk.failed;
}

// On success the caller holds a reference and must release it. Problems with the name are also
// printed to the printer, so a script's user sees which bundle was meant.
ConfigurationDocument* findBundle(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                  const char* name, GyTextPrinter* printer) noexcept {
    if (!manager) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    if (!name) {
        printerPrintf(ctx, printer, "error: no such configuration bundle %s\n", "(null)");
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    // Bundles are data found in the resource directories: a name must not reach outside them.
    if (!isConfinedName(name)) {
        printerPrintf(ctx, printer, "error: invalid configuration bundle name %s\n", name);
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    // The code is read after the search to recognise a lack of memory, so one left from earlier
    // work must not be there to be mistaken for it.
    clearError(ctx);
    GyFilePath* path = findResourceFile(ctx, manager->fileSystem, manager->resourceDirs.items,
                                        manager->resourceDirs.count, name, kBundleExtensions);
    if (!path) {
        // A lack of memory keeps its own code and prints nothing; every other null result is
        // reported as a bundle that does not exist.
        if (getError(ctx) == GY_ERROR_OutOfMemory) return nullptr;
        printerPrintf(ctx, printer, "error: no such configuration bundle %s\n", name);
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    bool isShared = false;
    void* object = loadObjectFromFile(ctx, manager->registry, path, nullptr, &isShared, printer);
    destroyObject(ctx, path);
    if (!object) return nullptr;
    if (!isConfigurationDocument(ctx, object)) {
        // Another handler claimed the extension; what it made is no configuration.
        if (isShared) release(ctx, object);
        else destroyObject(ctx, object);
        setError(ctx, GY_ERROR_InvalidData);
        return nullptr;
    }
    // A shared result already carries a reference for this caller, while an unshared one is new
    // and gets its first reference here. Both cases then look the same to the caller, who releases
    // once.
    if (!isShared && !adopt(ctx, object)) return nullptr;
    return static_cast<ConfigurationDocument*>(object);
}

// Compares the exact type id, so an object of a derived class with its own id is not recognised
// through its base. 0 means no usable target, and initScriptContext turns it into InvalidArgument.
uint32_t targetKindOf(GyRuntimeContext* ctx, void* target) noexcept {
    if (!target) return 0;
    GyType* type = classOf(ctx, target);
    const GyTypeDescriptor* d = type ? typeDescriptor(ctx, type) : nullptr;
    if (!d) return 0;
    switch (d->typeId) {
    case 303:
    case 304:
    case 817: return kTargetTextRecognizer;
    case 4002: return kTargetShapeRecognizer;
    case 4003: return kTargetShapeBeautifier;
    case 5003: return kTargetMathRecognizer;
    case 9003: return kTargetMusic;
    case 2000: return kTargetAnalyzer;
    default: return 0;
    }
}

// The context is reset before the target is checked, so freeScriptContext may follow even when
// this fails, and configureDocument and configureBundle rely on that. The target and printer are
// only pointed to and must outlive the context.
bool initScriptContext(GyRuntimeContext* ctx, ConfigurationManager*, ScriptContext* context,
                       void* target, GyTextPrinter* printer) noexcept {
    if (!context) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    *context = ScriptContext{};
    context->printer = printer;
    context->target = target;
    context->lineCodec = &kUtf8Codec;
    context->targetKind = targetKindOf(ctx, target);
    if (context->targetKind == 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return true;
}

void freeScriptContext(GyRuntimeContext* ctx, ConfigurationManager*,
                       ScriptContext* context) noexcept {
    if (!context) return;
    freeByteBuffer(ctx, &context->lineBuffer);
    freeTexts(ctx, context->localResourceDirs);
}

// The type check comes before any script, so a mismatched configuration leaves the target
// untouched. A declared type of 0 means none was given and fits every target.
bool runConfiguration(GyRuntimeContext* ctx, ConfigurationManager* manager, ScriptContext* context,
                      ConfigurationDocument* document, const char* name) noexcept {
    if (!manager || !context || !document) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const ConfigurationDocumentVtable* dv = documentVtable(document);
    uint32_t type = dv->getConfigurationType(ctx, document, name);
    if (type != 0 && type != context->targetKind) {
        printerPrintf(ctx, context->printer, "error: invalid configuration type\n");
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    const ConfigurationManagerVtable* mv = managerVtable(manager);
    // Runs before the named section's script, so that one can build on its settings; if it fails,
    // the named one is not run. A missing script is no error.
    const char* main = dv->getSectionValue(ctx, document, nullptr, "Configuration-Script");
    if (main && !mv->executeConfigurationScript(ctx, manager, context, main, document->sourcePath))
        return false;
    // The main section's script runs once a run, also when it is the section asked for.
    if (!name || textCompare(ctx, name, kMainSectionName) == 0) return true;
    // A section without a script, and a name that matches no section, both give null here and the
    // run ends in success.
    const char* own = dv->getSectionValue(ctx, document, name, "Configuration-Script");
    return !own || mv->executeConfigurationScript(ctx, manager, context, own, document->sourcePath);
}

// For a context that is already initialised and stays the caller's to free, so several bundles can
// be run one after another on the same target. The document is held until the run ends because the
// script texts point into it.
bool runBundle(GyRuntimeContext* ctx, ConfigurationManager* manager, ScriptContext* context,
               const char* bundle, const char* name) noexcept {
    if (!manager || !context) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const ConfigurationManagerVtable* mv = managerVtable(manager);
    ConfigurationDocument* doc = mv->findBundle(ctx, manager, bundle, context->printer);
    if (!doc) return false;
    bool ok = mv->runConfiguration(ctx, manager, context, doc, name);
    release(ctx, doc);
    return ok;
}

// A null document is caught by runConfiguration, after the context has been set up, and the
// context is still freed.
bool configureDocument(GyRuntimeContext* ctx, ConfigurationManager* manager,
                       ConfigurationDocument* document, const char* name, void* target,
                       GyTextPrinter* printer) noexcept {
    if (!manager) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const ConfigurationManagerVtable* mv = managerVtable(manager);
    ScriptContext context;
    bool ok = mv->initScriptContext(ctx, manager, &context, target, printer) &&
              mv->runConfiguration(ctx, manager, &context, document, name);
    mv->freeScriptContext(ctx, manager, &context);
    return ok;
}

// The target is checked before the bundle is looked up, so an unsupported one fails without any
// file being loaded.
bool configureBundle(GyRuntimeContext* ctx, ConfigurationManager* manager, const char* bundle,
                     const char* name, void* target, GyTextPrinter* printer) noexcept {
    if (!manager) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const ConfigurationManagerVtable* mv = managerVtable(manager);
    ScriptContext context;
    bool ok = mv->initScriptContext(ctx, manager, &context, target, printer);
    if (ok) {
        ConfigurationDocument* doc = mv->findBundle(ctx, manager, bundle, printer);
        ok = doc && mv->runConfiguration(ctx, manager, &context, doc, name);
        release(ctx, doc);
    }
    mv->freeScriptContext(ctx, manager, &context);
    return ok;
}

bool isConfigurationManager(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = object ? managerType(ctx) : nullptr;
    return type && isInstance(ctx, object, type);
}

// runBundle, configureDocument, configureBundle and runConfiguration reach the other steps through
// the manager's table rather than by direct calls, so a class with its own table can replace a
// single step and these will use it.
const ConfigurationManagerVtable kConfigurationManagerVtable{
    .destroy = managerDestroy,
    .getType = managerType,
    .clearResourceDirs = clearResourceDirs,
    .addResourceDir = addResourceDir,
    .forEachBundle = forEachBundle,
    .findBundle = findBundle,
    .initScriptContext = initScriptContext,
    .executeConfigurationScript = executeConfigurationScript,
    .runConfiguration = runConfiguration,
    .runBundle = runBundle,
    .freeScriptContext = freeScriptContext,
    .configureDocument = configureDocument,
    .configureBundle = configureBundle,
};

const GyTypeDescriptorLong kConfigurationManagerDescriptor = concreteClass(
    {.id = kConfigurationManagerTypeId, .base = GY_TYPE_SharedObject, .info = &kManagerInfo});

} // namespace gy
