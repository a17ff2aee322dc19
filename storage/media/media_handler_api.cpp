// MediaHandlerApi (public interface 213): a handler's static data for clients.
#include <cstring>

#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "storage/media/media_handler.h"

namespace gy {

namespace {

GyMediaHandler* asHandler(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    GyType* type = getType(ctx, GY_TYPEID_MediaHandler);
    // The class check runs on every call, so a handle to another kind of object ends in
    // NotImplemented instead of a bad cast below.
    if (!type || !isInstance(ctx, held.get(), type)) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<GyMediaHandler*>(held.get());
}

// Opens an exported function and leaves ctx, h and v in its scope. It has to be a macro because
// frame and held must live until the caller's body ends, and because it returns from the caller
// with that caller's own failure value. It expects parameters named engine and handler.
#define GY_HANDLER_ENTER(failure)             \
    ExportFrame frame(engine);                \
    GyRuntimeContext* ctx = frame.context();  \
    if (!ctx) return failure;                 \
    PinnedObject held(ctx, handler);          \
    GyMediaHandler* h = asHandler(ctx, held); \
    if (!h) return failure;                   \
    const GyMediaHandlerVtable* v = handlerVtable(h)

// A static UTF-8 text of the handler into the client's record.
bool deliver(GyRuntimeContext* ctx, const char* text, GyClientText* out,
             gyHandle charset) noexcept {
    // A null field of the info record goes out as an empty text, which also keeps strlen off a
    // null pointer.
    const char* t = text ? text : "";
    // The buffer only borrows the static text. The cast drops const to fit the field type, and the
    // read-only flag marks the bytes as not to be written.
    GyByteBuffer source{reinterpret_cast<uint8_t*>(const_cast<char*>(t)),
                        static_cast<uint32_t>(std::strlen(t)),
                        static_cast<uint32_t>(std::strlen(t)), GY_BYTEBUFFER_READONLY};
    return bytesToClientText(ctx, &source, &kUtf8Codec, handleValue(charset), out);
}

// Gives null with NotImplemented set both when the vtable has no getInfo and when getInfo answers
// null, so the three text getters need only test the pointer.
const GyMediaHandlerInfo* infoOf(GyRuntimeContext* ctx, GyMediaHandler* h) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(h);
    const GyMediaHandlerInfo* info = v->getInfo ? v->getInfo(ctx, h) : nullptr;
    if (!info) setError(ctx, GY_ERROR_NotImplemented); // the abstract base itself
    return info;
}

bool apiGetName(gyHandle engine, gyHandle handler, GyClientText* text, gyHandle charset) noexcept {
    // v goes unused in this function, as infoOf reads the vtable again from h.
    GY_HANDLER_ENTER(false);
    (void)v;
    const GyMediaHandlerInfo* info = infoOf(ctx, h);
    return info && deliver(ctx, info->name, text, charset);
}
bool apiGetMediaType(gyHandle engine, gyHandle handler, GyClientText* text,
                     gyHandle charset) noexcept {
    GY_HANDLER_ENTER(false);
    (void)v;
    const GyMediaHandlerInfo* info = infoOf(ctx, h);
    return info && deliver(ctx, info->mediaType, text, charset);
}
bool apiGetExtensions(gyHandle engine, gyHandle handler, GyClientText* text,
                      gyHandle charset) noexcept {
    GY_HANDLER_ENTER(false);
    (void)v;
    const GyMediaHandlerInfo* info = infoOf(ctx, h);
    return info && deliver(ctx, info->extensions, text, charset);
}
// Three answers share the int32_t: 1 for yes, 0 for no and -1 when the engine or handler could not
// be entered. A client that tests only for non-zero would take a failure for a yes.
int32_t apiIsStoreFallback(gyHandle engine, gyHandle handler) noexcept {
    GY_HANDLER_ENTER(-1);
    return v->isStoreFallback(ctx, h) ? 1 : 0;
}
int32_t apiGetObjectType(gyHandle engine, gyHandle handler) noexcept {
    GY_HANDLER_ENTER(-1);
    return v->getObjectType(ctx, h);
}
int32_t apiCanLoad(gyHandle engine, gyHandle handler) noexcept {
    GY_HANDLER_ENTER(-1);
    (void)v;
    return handlerCanLoad(h) ? 1 : 0;
}
int32_t apiCanStore(gyHandle engine, gyHandle handler) noexcept {
    GY_HANDLER_ENTER(-1);
    (void)v;
    return handlerCanStore(h) ? 1 : 0;
}

} // namespace

const GyMediaHandlerApi kMediaHandlerApi{
    .getName = apiGetName,
    .getMediaType = apiGetMediaType,
    .getExtensions = apiGetExtensions,
    .isStoreFallback = apiIsStoreFallback,
    .getObjectType = apiGetObjectType,
    .canLoad = apiCanLoad,
    .canStore = apiCanStore,
};

// Clients reach the functions through the address stored here, so the table has to be a static
// object.
const GyTypeDescriptorLong kMediaHandlerApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_MediaHandlerApi,
                     .version = GY_VERSION(1, 0, 0),
                     .functions = &kMediaHandlerApi});

} // namespace gy
