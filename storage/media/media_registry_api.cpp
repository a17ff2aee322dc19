// MediaHandlerRegistryApi (public interface 212): lookups as list iterators, and the load and
// store roads for clients.
#include <cstddef>

#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "glyphora/gy_iterator.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"

namespace gy {

namespace {

// A handler chain is walked as a list: the same two words in the same places.
static_assert(sizeof(GyHandlerNode) == sizeof(GyListNode) &&
              offsetof(GyHandlerNode, handler) == offsetof(GyListNode, object) &&
              offsetof(GyHandlerNode, next) == offsetof(GyListNode, next));

GyMediaHandlerRegistry* asRegistry(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    // isMediaRegistry sets no error for an object of another class, so it is set here.
    if (!isMediaRegistry(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<GyMediaHandlerRegistry*>(held.get());
}

// Opens each exported function below and leaves ctx and r in its scope. It is a macro so that
// frame and held last until the function returns, which keeps the registry pinned while r is in
// use. It expects parameters named engine and registry.
#define GY_REGISTRY_ENTER(failure)                     \
    ExportFrame frame(engine);                         \
    GyRuntimeContext* ctx = frame.context();           \
    if (!ctx) return failure;                          \
    PinnedObject held(ctx, registry);                  \
    GyMediaHandlerRegistry* r = asRegistry(ctx, held); \
    if (!r) return failure

// An empty chain still makes an iterator, one with no elements, so a client can read a null handle
// as a failure.
gyHandle iterate(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r,
                 const GyHandlerNode* first) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_ListIterator);
    // The registry goes in beside the first node because the nodes belong to it and are freed with
    // it. The cast rests on the layout asserted above.
    GyListIteratorArgs args{r, reinterpret_cast<const GyListNode*>(first)};
    void* it = type ? createObjectWithArgs(ctx, type, &args, sizeof args) : nullptr;
    return handOut(ctx, it);
}

// A client text in UTF-8, terminated; null record: null text.
class Utf8Text {
public:
    Utf8Text(GyRuntimeContext* ctx, const GyClientText* text, gyHandle charset) noexcept
        : ctx_(ctx) {
        if (!text) return;
        // The single byte of "" is the terminating zero. Because it is always added, an empty
        // client text has data and get() returns "", while a null record leaves data null.
        ok_ = clientTextToBytes(ctx, handleValue(charset), text, &buffer_, &kUtf8Codec, 0) &&
              appendBytes(ctx, &buffer_, "", 1);
    }
    ~Utf8Text() { freeByteBuffer(ctx_, &buffer_); }
    // Both copies would free the same buffer, so copying is ruled out.
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    bool ok() const noexcept { return ok_; }
    const char* get() const noexcept {
        return buffer_.data ? reinterpret_cast<const char*>(buffer_.data) : nullptr;
    }

private:
    GyRuntimeContext* ctx_;
    GyByteBuffer buffer_{nullptr, 0, 0, 0};
    // Stays true for a null record: leaving out an optional text is no failure.
    bool ok_ = true;
};

// Builds a FilePath of the automatic style from a client text and destroys it with the scope.
// get() is null when the path could not be made, and callers must test it. A null text gives an
// empty path, not a failure.
class ClientPath {
public:
    ClientPath(GyRuntimeContext* ctx, const GyClientText* text, gyHandle charset) noexcept
        : ctx_(ctx) {
        GyType* type = getType(ctx, GY_TYPEID_FilePath);
        GyFilePathClientTextArgs args{GY_PATH_STYLE_Automatic, text, charset};
        path_ = type ? static_cast<GyFilePath*>(createObjectWithArgs(ctx, type, &args, sizeof args))
                     : nullptr;
    }
    ~ClientPath() {
        if (path_) destroyObject(ctx_, path_);
    }
    ClientPath(const ClientPath&) = delete;
    ClientPath& operator=(const ClientPath&) = delete;
    GyFilePath* get() const noexcept { return path_; }

private:
    GyRuntimeContext* ctx_;
    GyFilePath* path_;
};

// The optional printer: null for 0, else it must be a TextPrinter.
bool printerOf(GyRuntimeContext* ctx, gyHandle handle, GyTextPrinter** out) noexcept {
    *out = nullptr;
    // No printer is a valid choice, so callers tell success by the result and not by `out`.
    if (!handle) return true;
    void* object = handleObject(ctx, handleValue(handle));
    if (!object) return false;
    GyType* type = getType(ctx, GY_TYPEID_TextPrinter);
    if (!type || !isInstance(ctx, object, type)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    *out = static_cast<GyTextPrinter*>(object);
    return true;
}

// A type of -1 lists every handler, as registration files each one under that key too.
gyHandle apiHandlersForType(gyHandle engine, gyHandle registry, int32_t typeId) noexcept {
    GY_REGISTRY_ENTER(nullptr);
    return iterate(ctx, r, findHandlersForType(ctx, r, typeId));
}

gyHandle apiHandlersForMediaType(gyHandle engine, gyHandle registry, const GyClientText* mediaType,
                                 gyHandle charset) noexcept {
    GY_REGISTRY_ENTER(nullptr);
    Utf8Text media(ctx, mediaType, charset);
    if (!media.ok()) return nullptr;
    // A missing media type gives an empty list here, whereas a text that cannot be converted was
    // refused above.
    return iterate(ctx, r, media.get() ? findHandlerForMediaType(ctx, r, media.get()) : nullptr);
}

gyHandle apiHandlersForFile(gyHandle engine, gyHandle registry, const GyClientText* path,
                            gyHandle charset) noexcept {
    GY_REGISTRY_ENTER(nullptr);
    // A null path becomes an empty one, which has no extension, so the client gets an empty list.
    ClientPath p(ctx, path, charset);
    if (!p.get()) return nullptr;
    const GyHandlerNode* chain = nullptr;
    // Only a failure to read the extension returns null; a path without handlers goes on and gives
    // an empty iterator.
    if (!findChainForFile(ctx, r, p.get(), &chain)) return nullptr;
    return iterate(ctx, r, chain);
}

gyHandle apiLoadFromFile(gyHandle engine, gyHandle registry, const GyClientText* path,
                         const GyClientText* mediaType, gyHandle charset,
                         gyHandle printer) noexcept {
    GY_REGISTRY_ENTER(nullptr);
    GyTextPrinter* out = nullptr;
    if (!printerOf(ctx, printer, &out)) return nullptr;
    // Checked here because ClientPath would accept a null text as an empty path.
    if (!path) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    ClientPath p(ctx, path, charset);
    if (!p.get()) return nullptr;
    Utf8Text media(ctx, mediaType, charset);
    if (!media.ok()) return nullptr;
    bool isShared = false;
    // The media type may be null, when the client gave none. isShared decides below how the object
    // is handed over.
    void* object = loadObjectFromFile(ctx, r, p.get(), media.get(), &isShared, out);
    if (!object) return nullptr;
    if (!isShared) return handOut(ctx, object);
    // The handle is made before our reference is released, since that release could otherwise end
    // the object. The release follows even if no handle was made, so the reference is not leaked.
    GyHandleValue handle = makeHandle(ctx, object, GY_HANDLE_Public);
    release(ctx, object);
    return handle ? publicHandle(handle) : nullptr;
}

bool apiStoreToFile(gyHandle engine, gyHandle registry, gyHandle object, const GyClientText* path,
                    const GyClientText* mediaType, gyHandle charset, gyHandle printer) noexcept {
    GY_REGISTRY_ENTER(false);
    GyTextPrinter* out = nullptr;
    if (!printerOf(ctx, printer, &out)) return false;
    // Pinned for the whole call, so the object stays in place while it is being stored.
    PinnedObject target(ctx, object);
    if (!target.get()) return false;
    if (!path) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    ClientPath p(ctx, path, charset);
    if (!p.get()) return false;
    Utf8Text media(ctx, mediaType, charset);
    if (!media.ok()) return false;
    // p and media own the texts passed here and free them when this function returns.
    return storeObjectToFile(ctx, r, target.get(), p.get(), media.get(), out);
}

} // namespace

const GyMediaHandlerRegistryApi kMediaHandlerRegistryApi{
    .handlersForType = apiHandlersForType,
    .handlersForMediaType = apiHandlersForMediaType,
    .handlersForFile = apiHandlersForFile,
    .loadFromFile = apiLoadFromFile,
    .storeToFile = apiStoreToFile,
};

// Ties the table to its interface id; registryQueryInterface returns the same table for that id.
const GyTypeDescriptorLong kMediaHandlerRegistryApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_MediaHandlerRegistryApi,
                     .version = GY_VERSION(1, 0, 0),
                     .functions = &kMediaHandlerRegistryApi});

} // namespace gy
