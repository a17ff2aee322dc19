#include "storage/config/configuration_document.h"

#include <iterator>

#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/services/text_service.h"
#include "runtime/text/byte_buffer.h"
#include "storage/config/config_json_ops.h"
#include "storage/media/media_handler.h"
#include "storage/vfs/handle_stream.h"

namespace gy {

namespace {

// ---- Lines ----

// Lines of a text, read one at a time into a buffer of UTF-8. A byte stream gives each byte as
// the character of that code (ISO-8859-1): configuration files are Latin-1, whatever their
// authors meant, so the UTF-8 bytes of "é" read back as two characters.
class LineSource {
public:
    LineSource(GyRuntimeContext* ctx, void* stream) noexcept : ctx_(ctx), stream_(stream) {}
    ~LineSource() { freeByteBuffer(ctx_, &line_); }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // 1: a line is in text()/length(); 0: the text has ended; -1: the read failed (a NUL byte
    // gives InvalidData, other failures keep their code).
    int next() noexcept {
        line_.length = 0;
        if (readLine(ctx_, &state_, stream_, &line_, &kUtf8Codec)) {
            // A NUL-terminated copy: the callbacks take C texts.
            if (!appendBytes(ctx_, &line_, "", 1)) return -1;
            --line_.length;
            return 1;
        }
        if (state_.pushedBack == -1 && state_.reader) return 0;
        if (!getError(ctx_)) setError(ctx_, GY_ERROR_InvalidData);
        return -1;
    }
    char* text() noexcept { return reinterpret_cast<char*>(line_.data); }
    uint32_t length() const noexcept { return line_.length; }

private:
    GyRuntimeContext* ctx_;
    void* stream_;
    GyLineReadState state_{};
    GyByteBuffer line_{};
};

// ---- Properties syntax ----

bool isPropertySpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\f'; }
bool endsPropertyKey(char c) noexcept { return c == '=' || c == ':' || isPropertySpace(c); }

// ---- Manifest syntax ----

bool isManifestSpace(char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A growing NUL-terminated text.
struct Text {
    GyByteBuffer bytes{};
    bool assign(GyRuntimeContext* ctx, const char* s, size_t n) noexcept {
        bytes.length = 0;
        return append(ctx, s, n);
    }
    bool append(GyRuntimeContext* ctx, const char* s, size_t n) noexcept {
        if (n > UINT32_MAX - 1 - bytes.length) {
            setError(ctx, GY_ERROR_OutOfMemory);
            return false;
        }
        if (!appendBytes(ctx, &bytes, s, static_cast<uint32_t>(n)) ||
            !appendBytes(ctx, &bytes, "", 1))
            return false;
        --bytes.length;
        return true;
    }
    const char* c() const noexcept {
        return bytes.data ? reinterpret_cast<const char*>(bytes.data) : "";
    }
    uint32_t size() const noexcept { return bytes.length; }
};

struct ManifestReader {
    GyRuntimeContext* ctx;
    const ManifestCallbacks* callbacks;
    void* user;
    Text key;
    Text value;
    Text continuation;
    bool pending = false;
    bool afterBlank = false;

    ~ManifestReader() {
        freeByteBuffer(ctx, &key.bytes);
        freeByteBuffer(ctx, &value.bytes);
        freeByteBuffer(ctx, &continuation.bytes);
    }

    bool malformed() noexcept {
        setError(ctx, GY_ERROR_InvalidData);
        return false;
    }

    // Hands the pending pair on: a section name when it is the first pair after a blank line.
    bool emit(bool fromKeyLine) noexcept {
        if (!pending) return true;
        pending = false;
        if (afterBlank) {
            static constexpr char kName[] = "Name";
            if (key.size() != sizeof kName - 1 ||
                !textStartsWith(ctx, key.c(), key.c() + key.size(), kName, kName + 4))
                return malformed();
            if (fromKeyLine) afterBlank = false;
            return callbacks->onSection(ctx, value.c(), user);
        }
        return callbacks->onPair(ctx, key.c(), value.c(), user);
    }

    bool line(char* text, uint32_t length) noexcept {
        const bool indented = isManifestSpace(text[0]);
        char* begin = text;
        char* end = text + length;
        while (begin < end && isManifestSpace(*begin)) ++begin;
        while (end > begin && isManifestSpace(end[-1])) --end;
        if (begin < end && (*begin == '#' || *begin == '!')) return true;
        if (begin == end) {
            if (!emit(false)) return false;
            afterBlank = true;
            return true;
        }
        *end = '\0';
        const size_t n = size_t(end - begin);
        if (indented) {
            if (!pending) return malformed();
            if (value.size() == 0) return value.assign(ctx, begin, n);
            if (!continuation.assign(ctx, "\n", 1) || !continuation.append(ctx, begin, n))
                return false;
            callbacks->onContinuation(ctx, key.c(), continuation.c(), user);
            return value.append(ctx, continuation.c(), continuation.size());
        }
        if (!emit(true)) return false;
        const char* colon = textFindChar(ctx, begin, ':');
        if (!colon) return malformed();
        const char* v = colon + 1;
        while (v < end && isManifestSpace(*v)) ++v;
        if (!key.assign(ctx, begin, size_t(colon - begin)) ||
            !value.assign(ctx, v, size_t(end - v)))
            return false;
        pending = true;
        return true;
    }
};

// ---- Building documents ----

const ConfigJsonOps* jsonOps(GyRuntimeContext* ctx) noexcept {
    const ConfigJsonOps* ops = configJsonOps();
    if (!ops) setError(ctx, GY_ERROR_NotImplemented);
    return ops;
}

bool putProperty(GyRuntimeContext* ctx, const char* key, const char* value, void* user) noexcept {
    return configJsonOps()->putString(ctx, static_cast<JsonObject*>(user), key, value,
                                      textLength(ctx, value));
}

struct ManifestBuild {
    JsonObject* root;
    JsonObject* current;
};

void ignoreContinuation(GyRuntimeContext*, const char*, const char*, void*) noexcept {}

bool putPair(GyRuntimeContext* ctx, const char* key, const char* value, void* user) noexcept {
    auto* build = static_cast<ManifestBuild*>(user);
    return configJsonOps()->putString(ctx, build->current, key, value, textLength(ctx, value));
}

bool openSection(GyRuntimeContext* ctx, const char* name, void* user) noexcept {
    auto* build = static_cast<ManifestBuild*>(user);
    const ConfigJsonOps* ops = configJsonOps();
    JsonObject* section = ops->newObject(ctx);
    if (!section || !ops->putObject(ctx, build->root, name, section)) return false;
    build->current = section;
    return true;
}

const ManifestCallbacks kBuildCallbacks{
    .onContinuation = ignoreContinuation,
    .onPair = putPair,
    .onSection = openSection,
};

// ---- The document class ----

ConfigurationDocument* asDocument(void* o) noexcept {
    return static_cast<ConfigurationDocument*>(o);
}

GyType* documentType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, kConfigurationDocumentTypeId);
}

void documentDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    ConfigurationDocument* doc = asDocument(object);
    if (doc->sourcePath) destroyObject(ctx, doc->sourcePath);
    doc->sourcePath = nullptr;
    release(ctx, doc->sections);
    doc->sections = nullptr;
    sharedObjectDestroy(ctx, object);
}

bool documentInit(GyRuntimeContext* ctx, void* object) noexcept {
    ConfigurationDocument* doc = asDocument(object);
    doc->sourcePath = nullptr;
    doc->kind = 0;
    doc->sections = nullptr;
    return sharedObjectInit(ctx, object);
}

const GyClassLifecycle kDocumentLifecycle{
    .init = documentInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kDocumentInfo{
    .instanceSize = instanceSize<ConfigurationDocument>,
    .vtable = &kConfigurationDocumentVtable,
    .lifecycle = &kDocumentLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

struct NamedValue {
    const char* text;
    uint32_t value;
};

uint32_t lookUp(GyRuntimeContext* ctx, const char* text, const NamedValue* table,
                size_t count) noexcept {
    if (!text) return 0;
    for (size_t i = 0; i < count; ++i)
        if (textCompare(ctx, text, table[i].text) == 0) return table[i].value;
    return 0;
}

constexpr NamedValue kConfigurationTypes[] = {
    {"TextRecognizer", 1}, {"ShapeRecognizer", 2},    {"ShapeBeautifier", 3},
    {"MathRecognizer", 4}, {"EquationRecognizer", 4}, {"MusicConfiguration", 5},
    {"Analyzer", 6},
};
constexpr NamedValue kInputTypes[] = {
    {"SINGLE_CHARACTER", 1},
    {"BOXED_CHARACTERS", 2},
    {"SINGLE_LINE_TEXT", 3},
    {"MULTIPLE_LINE_TEXT", 4},
};
constexpr NamedValue kResultItemTypes[] = {{"CHARACTER", 1}, {"WORD", 2}};

struct SectionWalk {
    ConfigSectionFn fn;
    void* user;
    bool first;
};

bool visitSection(GyRuntimeContext* ctx, const char* name, void* user) noexcept {
    auto* walk = static_cast<SectionWalk*>(user);
    if (walk->first) {
        walk->first = false;
        return true;
    }
    return walk->fn(ctx, name, walk->user);
}

// ---- Handlers ----

GyType* propertiesHandlerType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, kPropertiesMediaHandlerTypeId);
}
GyType* manifestHandlerType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, kManifestMediaHandlerTypeId);
}

const GyMediaHandlerInfo kPropertiesInfo{
    .name = "Java Properties File",
    .mediaType = "text/x-java-properties",
    .extensions = ".properties",
    .signatures = nullptr,
};
const GyMediaHandlerInfo kManifestInfo{
    .name = "Java JAR Manifest File",
    .mediaType = "text/x-java-jar-manifest",
    .extensions = ".MF, .conf, .lang",
    .signatures = nullptr,
};

const GyMediaHandlerInfo* propertiesInfo(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return &kPropertiesInfo;
}
const GyMediaHandlerInfo* manifestInfo(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return &kManifestInfo;
}
bool notFallback(GyRuntimeContext*, GyMediaHandler*) noexcept { return false; }
int32_t documentObjectType(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return kConfigurationDocumentTypeId;
}
const GyCharsetCodec* utf8Charset(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return &kUtf8Codec;
}

// A new document read from the stream in one of the two syntaxes, or null with the code set.
ConfigurationDocument* loadDocument(GyRuntimeContext* ctx, GyByteStream* stream,
                                    bool manifest) noexcept {
    if (!jsonOps(ctx)) return nullptr;
    GyType* type = documentType(ctx);
    auto* doc = type ? static_cast<ConfigurationDocument*>(createObject(ctx, type)) : nullptr;
    if (!doc) return nullptr;
    bool ok = true;
    if (isHandleStream(ctx, stream)) {
        void* opened = reinterpret_cast<HandleStream*>(stream)->pathCopy;
        if (opened) {
            doc->sourcePath = static_cast<GyFilePath*>(cloneObject(ctx, opened));
            ok = doc->sourcePath != nullptr;
        }
    }
    JsonObject* sections = nullptr;
    if (ok) sections = manifest ? parseManifest(ctx, stream) : parseProperties(ctx, stream);
    if (!sections || !acquire(ctx, sections)) {
        if (sections) destroyObject(ctx, sections);
        destroyObject(ctx, doc);
        return nullptr;
    }
    doc->sections = sections;
    doc->kind = kConfigProperties;
    if (manifest) {
        const ConfigJsonOps* ops = configJsonOps();
        JsonObject* main = ops->getObject(ctx, sections, kMainSectionName);
        doc->kind = ops->getString(ctx, main, "Language-Name") ? kConfigLanguage
                    : ops->getString(ctx, main, "Bundle-Name") ? kConfigBundle
                                                               : kConfigManifest;
    }
    return doc;
}

// The handlers print nothing: the load road reports a failure in words.
void* loadProperties(GyRuntimeContext* ctx, GyMediaHandler*, GyByteStream* stream, GyTextPrinter*,
                     bool* isShared) noexcept {
    *isShared = false;
    return loadDocument(ctx, stream, false);
}
void* loadManifest(GyRuntimeContext* ctx, GyMediaHandler*, GyByteStream* stream, GyTextPrinter*,
                   bool* isShared) noexcept {
    *isShared = false;
    return loadDocument(ctx, stream, true);
}

constexpr GyMediaHandlerVtable handlerVtable(GyType* (*type)(GyRuntimeContext*),
                                             const GyMediaHandlerInfo* (*info)(GyRuntimeContext*,
                                                                               GyMediaHandler*),
                                             decltype(GyMediaHandlerVtable::loadByteStream) load) {
    return GyMediaHandlerVtable{
        .destroy = sharedObjectDestroy,
        .getType = type,
        .getInfo = info,
        .isStoreFallback = notFallback,
        .getObjectType = documentObjectType,
        .accepts = nullptr,
        .getCharset = utf8Charset,
        .loadPath = nullptr,
        .loadByteStream = load,
        .loadInputStream = nullptr,
        .loadObjectReader = nullptr,
        .loadTextReader = nullptr,
        .storePath = nullptr,
        .storeByteStream = nullptr,
        .storeOutputStream = nullptr,
        .storeObjectWriter = nullptr,
        .storeTextWriter = nullptr,
        .storeTextPrinter = nullptr,
    };
}

const GyMediaHandlerVtable kPropertiesVtable =
    handlerVtable(propertiesHandlerType, propertiesInfo, loadProperties);
const GyMediaHandlerVtable kManifestVtable =
    handlerVtable(manifestHandlerType, manifestInfo, loadManifest);

const GyClassInfo kPropertiesHandlerInfo{
    .instanceSize = instanceSize<GyMediaHandler>,
    .vtable = &kPropertiesVtable,
    .lifecycle = &kMediaHandlerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
const GyClassInfo kManifestHandlerInfo{
    .instanceSize = instanceSize<GyMediaHandler>,
    .vtable = &kManifestVtable,
    .lifecycle = &kMediaHandlerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// ---- Readers ----

bool parsePropertiesText(GyRuntimeContext* ctx, void* stream, ConfigPairFn fn,
                         void* user) noexcept {
    if (!stream || !fn) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    clearError(ctx);
    LineSource lines(ctx, stream);
    for (;;) {
        int got = lines.next();
        if (got <= 0) return got == 0;
        char* s = lines.text();
        char* end = s + lines.length();
        while (s < end && isPropertySpace(*s)) ++s;
        if (s == end || *s == '#' || *s == '!') continue;
        char* k = s;
        while (s < end && !endsPropertyKey(*s)) ++s;
        char* v = s;
        if (s < end) {
            *s = '\0'; // the separator goes
            v = s + 1;
            while (v < end && isPropertySpace(*v)) ++v;
        }
        if (!fn(ctx, k, v, user)) return false;
    }
}

bool parseManifestText(GyRuntimeContext* ctx, void* stream, const ManifestCallbacks* callbacks,
                       void* user) noexcept {
    if (!stream || !callbacks || !callbacks->onContinuation || !callbacks->onPair ||
        !callbacks->onSection) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    clearError(ctx);
    LineSource lines(ctx, stream);
    ManifestReader reader{ctx, callbacks, user, {}, {}, {}};
    bool started = false;
    for (;;) {
        int got = lines.next();
        if (got < 0) return false;
        if (got == 0) return reader.emit(false);
        if (lines.length() == 0 && !started) continue;
        started = true;
        if (!reader.line(lines.text(), lines.length())) return false;
    }
}

JsonObject* parseProperties(GyRuntimeContext* ctx, void* stream) noexcept {
    const ConfigJsonOps* ops = jsonOps(ctx);
    JsonObject* table = ops ? ops->newObject(ctx) : nullptr;
    if (!table) return nullptr;
    if (!parsePropertiesText(ctx, stream, putProperty, table)) {
        destroyObject(ctx, table);
        return nullptr;
    }
    return table;
}

JsonObject* parseManifest(GyRuntimeContext* ctx, void* stream) noexcept {
    const ConfigJsonOps* ops = jsonOps(ctx);
    ManifestBuild build{ops ? ops->newObject(ctx) : nullptr, nullptr};
    if (!build.root) return nullptr;
    if (!openSection(ctx, kMainSectionName, &build) ||
        !parseManifestText(ctx, stream, &kBuildCallbacks, &build)) {
        destroyObject(ctx, build.root);
        return nullptr;
    }
    return build.root;
}

// ---- Getters ----

const char* getSectionValue(GyRuntimeContext* ctx, ConfigurationDocument* doc, const char* section,
                            const char* key) noexcept {
    const ConfigJsonOps* ops = configJsonOps();
    if (!doc || !doc->sections || !key || !ops) return nullptr;
    if (doc->kind == kConfigProperties)
        return section ? nullptr : ops->getString(ctx, doc->sections, key);
    JsonObject* table = ops->getObject(ctx, doc->sections, section ? section : kMainSectionName);
    return table ? ops->getString(ctx, table, key) : nullptr;
}

const char* getBundleName(GyRuntimeContext* ctx, ConfigurationDocument* doc) noexcept {
    if (!doc) return nullptr;
    if (doc->kind == kConfigBundle) return getSectionValue(ctx, doc, nullptr, "Bundle-Name");
    if (doc->kind == kConfigLanguage) return getSectionValue(ctx, doc, nullptr, "Language-Name");
    return nullptr;
}

const char* getBundleVersion(GyRuntimeContext* ctx, ConfigurationDocument* doc) noexcept {
    if (!doc) return nullptr;
    if (doc->kind == kConfigBundle) return getSectionValue(ctx, doc, nullptr, "Bundle-Version");
    if (doc->kind == kConfigLanguage) return getSectionValue(ctx, doc, nullptr, "Language-Version");
    return nullptr;
}

bool forEachSection(GyRuntimeContext* ctx, ConfigurationDocument* doc, ConfigSectionFn fn,
                    void* user) noexcept {
    const ConfigJsonOps* ops = configJsonOps();
    // A properties document is one flat table: its keys are not sections.
    if (!doc || !fn || !ops || !doc->sections || doc->kind == kConfigProperties) return true;
    SectionWalk walk{fn, user, true};
    return ops->forEachKey(ctx, doc->sections, visitSection, &walk);
}

uint32_t getConfigurationType(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                              const char* section) noexcept {
    const char* text = getSectionValue(ctx, doc, section, "Type");
    if (!text) return doc && doc->kind == kConfigLanguage ? 1 : 0;
    return lookUp(ctx, text, kConfigurationTypes, std::size(kConfigurationTypes));
}

uint32_t getInputType(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                      const char* section) noexcept {
    return lookUp(ctx, getSectionValue(ctx, doc, section, "Input-Type"), kInputTypes,
                  std::size(kInputTypes));
}

uint32_t getResultItemType(GyRuntimeContext* ctx, ConfigurationDocument* doc,
                           const char* section) noexcept {
    return lookUp(ctx, getSectionValue(ctx, doc, section, "Result-Item-Type"), kResultItemTypes,
                  std::size(kResultItemTypes));
}

bool isConfigurationDocument(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = object ? documentType(ctx) : nullptr;
    return type && isInstance(ctx, object, type);
}

const ConfigurationDocumentVtable kConfigurationDocumentVtable{
    .destroy = documentDestroy,
    .getType = documentType,
    .getSectionValue = getSectionValue,
    .getBundleName = getBundleName,
    .getBundleVersion = getBundleVersion,
    .forEachSection = forEachSection,
    .getConfigurationType = getConfigurationType,
    .getInputType = getInputType,
    .getResultItemType = getResultItemType,
};

const ConfigurationDocumentMethods kConfigurationDocumentMethods{
    .parseProperties = parseProperties,
    .parsePropertiesText = parsePropertiesText,
    .parseManifest = parseManifest,
    .parseManifestText = parseManifestText,
};

const GyTypeDescriptorLong kConfigurationDocumentDescriptor =
    concreteClass({.id = kConfigurationDocumentTypeId,
                   .base = GY_TYPE_SharedObject,
                   .info = &kDocumentInfo,
                   .methods = &kConfigurationDocumentMethods});

const GyTypeDescriptorLong kPropertiesMediaHandlerDescriptor =
    concreteClass({.id = kPropertiesMediaHandlerTypeId,
                   .base = GY_TYPEID_MediaHandler,
                   .info = &kPropertiesHandlerInfo});

const GyTypeDescriptorLong kManifestMediaHandlerDescriptor =
    concreteClass({.id = kManifestMediaHandlerTypeId,
                   .base = GY_TYPEID_MediaHandler,
                   .info = &kManifestHandlerInfo});

} // namespace gy
