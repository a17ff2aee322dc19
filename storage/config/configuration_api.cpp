// ConfigurationManagerApi (public interface 260) and ConfigurationSessionApi (261). No entry
// passes a printer: runs started here report through error codes only.
#include "engine/charset/charset.h"
#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "runtime/charset/codec.h"
#include "runtime/core/client_callback.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/shared_object.h"
#include "runtime/services/text_service.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/config/configuration_session.h"
#include "storage/config/script_interpreter.h"

namespace gy {

namespace {

constexpr char kScriptKey[] = "Configuration-Script";

// A client text as NUL-terminated UTF-8. Required texts refuse a null record (InvalidPointer)
// and an empty text (InvalidArgument); optional ones take a null record as absent and accept an
// empty text, but refuse a record whose pointer is null (InvalidPointer). A loose record is
// optional too, with only the Charset's own record checks: {null, 0} is an empty text.
class ClientUtf8 {
public:
    enum Rule { Required, Optional, OptionalLoose };

    ClientUtf8(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~ClientUtf8() { freeByteBuffer(ctx_, &buffer_); }
    ClientUtf8(const ClientUtf8&) = delete;
    ClientUtf8& operator=(const ClientUtf8&) = delete;

    bool convert(const GyClientText* text, gyHandle charset, Rule rule) noexcept {
        if (!text) {
            if (rule == Required) {
                setError(ctx_, GY_ERROR_InvalidPointer);
                return false;
            }
            return true;
        }
        if (rule == Optional && !text->data) {
            setError(ctx_, GY_ERROR_InvalidPointer);
            return false;
        }
        uint32_t flags = rule == Required ? 0 : GY_CLIENT_TEXT_ALLOW_EMPTY;
        present_ =
            clientTextToBytes(ctx_, handleValue(charset), text, &buffer_, &kUtf8Codec, flags) &&
            appendBytes(ctx_, &buffer_, "", 1);
        return present_;
    }
    // The text, or null when absent.
    const char* get() const noexcept {
        return present_ ? reinterpret_cast<const char*>(buffer_.data) : nullptr;
    }

private:
    GyRuntimeContext* ctx_;
    GyByteBuffer buffer_{nullptr, 0, 0, 0};
    bool present_ = false;
};

// A charset handle other than 0 must name a Charset.
bool checkCharset(GyRuntimeContext* ctx, gyHandle charset) noexcept {
    if (!charset) return true;
    void* object = handleObject(ctx, handleValue(charset));
    if (!object) return false;
    if (!isCharset(ctx, object)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    return true;
}

ConfigurationManager* asManager(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    if (!isConfigurationManager(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<ConfigurationManager*>(held.get());
}

ConfigurationSession* asSession(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    if (!isConfigurationSession(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<ConfigurationSession*>(held.get());
}

#define GY_MANAGER_ENTER(failure)                   \
    ExportFrame frame(engine);                      \
    GyRuntimeContext* ctx = frame.context();        \
    if (!ctx) return failure;                       \
    PinnedObject held(ctx, manager);                \
    ConfigurationManager* m = asManager(ctx, held); \
    if (!m) return failure

#define GY_SESSION_ENTER(failure)                   \
    ExportFrame frame(engine);                      \
    GyRuntimeContext* ctx = frame.context();        \
    if (!ctx) return failure;                       \
    PinnedObject held(ctx, session);                \
    ConfigurationSession* s = asSession(ctx, held); \
    if (!s) return failure

// A bundle found by name (absent: InvalidArgument), released at the end of the scope.
class FoundBundle {
public:
    FoundBundle(GyRuntimeContext* ctx, ConfigurationManager* m, const char* name) noexcept
        : ctx_(ctx) {
        if (!name) setError(ctx, GY_ERROR_InvalidArgument);
        else doc_ = findBundle(ctx, m, name, nullptr);
    }
    ~FoundBundle() {
        if (doc_) release(ctx_, doc_);
    }
    FoundBundle(const FoundBundle&) = delete;
    FoundBundle& operator=(const FoundBundle&) = delete;
    ConfigurationDocument* get() const noexcept { return doc_; }

private:
    GyRuntimeContext* ctx_;
    ConfigurationDocument* doc_ = nullptr;
};

// Hands names to a client's callback as text in its Charset: each UTF-8 name is converted into
// one String in the Charset's codec, valid during the call only.
struct NameWalk {
    gyHandle engine;
    gyHandle charset;
    GyConfigurationNameCallback callback;
    void* user;
    GyString* string;

    static bool visit(GyRuntimeContext* ctx, const char* name, void* state) noexcept {
        auto* w = static_cast<NameWalk*>(state);
        stringClear(ctx, w->string);
        GyByteBuffer utf8 = byteBufferView(name, uint32_t(textLength(ctx, name)));
        if (!stringAppendBytes(ctx, w->string, &utf8, &kUtf8Codec)) return false;
        GyClientText text{w->string->bytes.data, int32_t(w->string->bytes.length)};
        bool answer = false;
        if (!callClient(ctx, [&] { answer = w->callback(w->engine, w->charset, &text, w->user); }))
            return false;
        return answer;
    }
};

// The walk's String in the codec of the call's Charset; null with the code recorded.
GyString* walkString(GyRuntimeContext* ctx, gyHandle charset) noexcept {
    CharsetRef cs(ctx, handleValue(charset));
    return cs.get() ? newString(ctx, cs.get()->codec) : nullptr;
}

// ---- ConfigurationManagerApi ----

bool apiClearResourceDirs(gyHandle engine, gyHandle manager) noexcept {
    GY_MANAGER_ENTER(false);
    clearResourceDirs(ctx, m);
    return true;
}

bool apiAddResourceDir(gyHandle engine, gyHandle manager, gyHandle charset,
                       const GyClientText* directory) noexcept {
    GY_MANAGER_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    ClientUtf8 text(ctx);
    if (!text.convert(directory, charset, ClientUtf8::Required)) return false;
    return addResourceDir(ctx, m, text.get());
}

bool apiConfigure(gyHandle engine, gyHandle manager, gyHandle charset, const GyClientText* bundle,
                  const GyClientText* configuration, gyHandle target) noexcept {
    GY_MANAGER_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    PinnedObject object(ctx, target);
    if (!object.get()) return false;
    ClientUtf8 bundleText(ctx);
    ClientUtf8 nameText(ctx);
    if (!bundleText.convert(bundle, charset, ClientUtf8::Required) ||
        !nameText.convert(configuration, charset, ClientUtf8::Required))
        return false;
    return configureBundle(ctx, m, bundleText.get(), nameText.get(), object.get(), nullptr);
}

gyHandle apiNewSession(gyHandle engine, gyHandle manager, gyHandle target) noexcept {
    GY_MANAGER_ENTER(nullptr);
    PinnedObject object(ctx, target);
    if (!object.get()) return nullptr;
    return handOut(ctx, newConfigurationSession(ctx, m, object.get(), nullptr));
}

bool apiListBundles(gyHandle engine, gyHandle manager, gyHandle charset,
                    GyConfigurationNameCallback callback, void* user) noexcept {
    GY_MANAGER_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    if (!callback) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    NameWalk walk{engine, charset, callback, user, walkString(ctx, charset)};
    if (!walk.string) return false;
    bool ok = forEachBundle(ctx, m, NameWalk::visit, &walk);
    deleteString(ctx, walk.string);
    return ok;
}

bool apiListConfigurations(gyHandle engine, gyHandle manager, gyHandle charset,
                           const GyClientText* bundle, GyConfigurationNameCallback callback,
                           void* user) noexcept {
    GY_MANAGER_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    if (!callback) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return false;
    }
    ClientUtf8 bundleText(ctx);
    if (!bundleText.convert(bundle, charset, ClientUtf8::Optional)) return false;
    FoundBundle doc(ctx, m, bundleText.get());
    if (!doc.get()) return false;
    NameWalk walk{engine, charset, callback, user, walkString(ctx, charset)};
    if (!walk.string) return false;
    bool ok = forEachSection(ctx, doc.get(), NameWalk::visit, &walk);
    deleteString(ctx, walk.string);
    return ok;
}

int32_t apiConfigurationType(gyHandle engine, gyHandle manager, gyHandle charset,
                             const GyClientText* bundle,
                             const GyClientText* configuration) noexcept {
    GY_MANAGER_ENTER(-1);
    if (!checkCharset(ctx, charset)) return -1;
    ClientUtf8 bundleText(ctx);
    ClientUtf8 nameText(ctx);
    if (!bundleText.convert(bundle, charset, ClientUtf8::OptionalLoose)) return -1;
    if (bundle && !configuration) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return -1;
    }
    if (!nameText.convert(configuration, charset, ClientUtf8::OptionalLoose)) return -1;
    FoundBundle doc(ctx, m, bundleText.get());
    if (!doc.get()) return -1;
    return int32_t(getConfigurationType(ctx, doc.get(), nameText.get()));
}

bool apiGetConfigurationScript(gyHandle engine, gyHandle manager, gyHandle charset,
                               const GyClientText* bundle, const GyClientText* configuration,
                               GyClientText* script) noexcept {
    GY_MANAGER_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    ClientUtf8 bundleText(ctx);
    ClientUtf8 nameText(ctx);
    if (!bundleText.convert(bundle, charset, ClientUtf8::Optional) ||
        !nameText.convert(configuration, charset, ClientUtf8::Optional))
        return false;
    FoundBundle doc(ctx, m, bundleText.get());
    if (!doc.get()) return false;
    const char* main = getSectionValue(ctx, doc.get(), nullptr, kScriptKey);
    const char* named =
        nameText.get() ? getSectionValue(ctx, doc.get(), nameText.get(), kScriptKey) : main;
    if (!main || !named) return false;
    GyByteBuffer joined{nullptr, 0, 0, 0};
    bool ok = appendBytes(ctx, &joined, main, uint32_t(textLength(ctx, main))) &&
              appendBytes(ctx, &joined, "\n", 1) &&
              appendBytes(ctx, &joined, named, uint32_t(textLength(ctx, named))) &&
              bytesToClientText(ctx, &joined, &kUtf8Codec, handleValue(charset), script);
    freeByteBuffer(ctx, &joined);
    return ok;
}

// ---- ConfigurationSessionApi ----

gyHandle apiSessionManager(gyHandle engine, gyHandle session) noexcept {
    GY_SESSION_ENTER(nullptr);
    return publicHandle(makeHandle(ctx, s->manager, GY_HANDLE_Public));
}

gyHandle apiSessionTarget(gyHandle engine, gyHandle session) noexcept {
    GY_SESSION_ENTER(nullptr);
    return publicHandle(makeHandle(ctx, s->scriptContext.target, GY_HANDLE_Public));
}

bool apiRunConfiguration(gyHandle engine, gyHandle session, gyHandle charset,
                         const GyClientText* bundle, const GyClientText* configuration) noexcept {
    GY_SESSION_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    ClientUtf8 bundleText(ctx);
    ClientUtf8 nameText(ctx);
    if (!bundleText.convert(bundle, charset, ClientUtf8::Required) ||
        !nameText.convert(configuration, charset, ClientUtf8::Required))
        return false;
    return runBundle(ctx, s->manager, &s->scriptContext, bundleText.get(), nameText.get());
}

bool apiRunScript(gyHandle engine, gyHandle session, gyHandle charset,
                  const GyClientText* script) noexcept {
    GY_SESSION_ENTER(false);
    if (!checkCharset(ctx, charset)) return false;
    ClientUtf8 text(ctx);
    if (!text.convert(script, charset, ClientUtf8::Required)) return false;
    return executeConfigurationScript(ctx, s->manager, &s->scriptContext, text.get(), nullptr);
}

const GyConfigurationManagerApi kManagerApi{
    .configurationManagerApiClearResourceDirs = apiClearResourceDirs,
    .configurationManagerApiAddResourceDir = apiAddResourceDir,
    .configurationManagerApiConfigure = apiConfigure,
    .configurationManagerApiNewSession = apiNewSession,
    .configurationManagerApiListBundles = apiListBundles,
    .configurationManagerApiListConfigurations = apiListConfigurations,
    .configurationManagerApiConfigurationType = apiConfigurationType,
    .configurationManagerApiGetConfigurationScript = apiGetConfigurationScript,
};

const GyConfigurationSessionApi kSessionApi{
    .configurationSessionApiManager = apiSessionManager,
    .configurationSessionApiTarget = apiSessionTarget,
    .configurationSessionApiRunConfiguration = apiRunConfiguration,
    .configurationSessionApiRunScript = apiRunScript,
};

} // namespace

const GyTypeDescriptorLong kConfigurationManagerApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_ConfigurationManagerApi,
                     .version = GY_VERSION(1, 0, 0),
                     .functions = &kManagerApi});
const GyTypeDescriptorLong kConfigurationSessionApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_ConfigurationSessionApi,
                     .version = GY_VERSION(1, 0, 0),
                     .functions = &kSessionApi});

} // namespace gy
