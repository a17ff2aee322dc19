/*
 * Defines the abstract base class of media handlers and a concrete handler that reads and writes
 * one serializable object as a resource file. Each class is wired up in the same way: a vtable, a
 * class info that points to it, and a type descriptor that names the class info and the base type.
 * A null load or store entry means that the handler lacks that operation, and the load and store
 * roads use the first one present. The resource handler works through an object reader and an
 * object writer, which the roads create around the open file.
 */
#include "storage/media/media_handler.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/object_reader_writer.h"

namespace gy {

const GyClassLifecycle kMediaHandlerLifecycle{sharedObjectInit, nullptr, nullptr};

namespace {

GyType* handlerType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPEID_MediaHandler); }
// The store road picks the first qualifying handler that answers false here; one that answers true
// is used only if no such handler qualifies.
bool notFallback(GyRuntimeContext*, GyMediaHandler*) noexcept { return false; }
// Every shared object passes the road's type test with this answer, which leaves the real choice
// to `accepts`.
int32_t anyObject(GyRuntimeContext*, GyMediaHandler*) noexcept { return GY_TYPE_SharedObject; }

// With no load or store entry, `handlerCanLoad` and `handlerCanStore` are both false for this
// table. `getInfo` is null too, yet sniffing calls it unchecked, so a registered handler must
// supply its own.
const GyMediaHandlerVtable kMediaHandlerVtable{
    .destroy = sharedObjectDestroy,
    .getType = handlerType,
    .getInfo = nullptr,
    .isStoreFallback = notFallback,
    .getObjectType = anyObject,
    .accepts = nullptr,
    .getCharset = nullptr,
    .loadPath = nullptr,
    .loadByteStream = nullptr,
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

const void* handlerQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_MediaHandlerApi ? &kMediaHandlerApi : nullptr;
}

const GyClassInfo kMediaHandlerInfo{
    .instanceSize = instanceSize<GyMediaHandler>,
    .vtable = &kMediaHandlerVtable,
    .lifecycle = &kMediaHandlerLifecycle,
    .queryInterface = {handlerQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

// ---- Resource files: one object chunk, in either byte order ----

constexpr uint8_t kLittleEndianTag[] = {0x90, 0xFE};
constexpr uint8_t kBigEndianTag[] = {0xFE, 0x90};
const GyMagicSignature kBigEndianSignature{kBigEndianTag, 2, nullptr};
// The signatures form a linked list that sniffing walks: a file starting 90 FE matches this node,
// one starting FE 90 the next. Their length of 2 stays within the `kSniffBytes` limit of 12.
const GyMagicSignature kLittleEndianSignature{kLittleEndianTag, 2, &kBigEndianSignature};
const GyMediaHandlerInfo kResourceInfo{
    .name = "Glyphora Resource File",
    .mediaType = "application/vnd.glyphora.resource",
    .extensions = ".res",
    .signatures = &kLittleEndianSignature,
};

GyType* resourceType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPEID_ResourceMediaHandler);
}
const GyMediaHandlerInfo* resourceInfo(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return &kResourceInfo;
}
bool serializable(GyRuntimeContext* ctx, void* object) noexcept {
    return queryInterface(ctx, object, GY_TYPE_Serializable) != nullptr;
}
bool resourceAccepts(GyRuntimeContext* ctx, GyMediaHandler*, void* object) noexcept {
    return serializable(ctx, object);
}
// `handlerCodec` would read this null as UTF-8, but the roads ask it only for text operations,
// which this handler does not have.
const GyCharsetCodec* noCharset(GyRuntimeContext*, GyMediaHandler*) noexcept { return nullptr; }
// Clearing `*isShared` tells the caller that it gets the object itself, not a counted reference.
// The reader belongs to the load road, which destroys it right after this call.
void* resourceLoad(GyRuntimeContext* ctx, GyMediaHandler*, GyObjectReader* reader, GyTextPrinter*,
                   bool* isShared) noexcept {
    *isShared = false;
    return readObject(ctx, reader);
}
bool resourceStore(GyRuntimeContext* ctx, GyMediaHandler*, void* object, GyObjectWriter* writer,
                   GyTextPrinter* printer) noexcept {
    // The store road has already asked `resourceAccepts`; this check covers a call made straight
    // through the vtable.
    if (!serializable(ctx, object)) {
        printerPrintf(ctx, printer, "object is not serializable\n");
        return false;
    }
    return writeObject(ctx, writer, object);
}

const GyMediaHandlerVtable kResourceVtable{
    .destroy = sharedObjectDestroy,
    .getType = resourceType,
    .getInfo = resourceInfo,
    .isStoreFallback = notFallback,
    .getObjectType = anyObject,
    .accepts = resourceAccepts,
    .getCharset = noCharset,
    .loadPath = nullptr,
    .loadByteStream = nullptr,
    .loadInputStream = nullptr,
    .loadObjectReader = resourceLoad,
    .loadTextReader = nullptr,
    .storePath = nullptr,
    .storeByteStream = nullptr,
    .storeOutputStream = nullptr,
    .storeObjectWriter = resourceStore,
    .storeTextWriter = nullptr,
    .storeTextPrinter = nullptr,
};

// The instance size is that of the base handler, since this class adds no fields: its info is a
// constant shared by all instances.
const GyClassInfo kResourceClassInfo{
    .instanceSize = instanceSize<GyMediaHandler>,
    .vtable = &kResourceVtable,
    .lifecycle = &kMediaHandlerLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// Must cover the same operations as `callLoad`, which calls `loadTextReader` without a null check
// once the others are absent. An operation added to one has to be added to the other.
bool handlerCanLoad(const GyMediaHandler* handler) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(handler);
    return v->loadPath || v->loadByteStream || v->loadInputStream || v->loadObjectReader ||
           v->loadTextReader;
}

// The same tie holds with `callStore`, whose last branch calls `storeTextPrinter` unchecked.
bool handlerCanStore(const GyMediaHandler* handler) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(handler);
    return v->storePath || v->storeByteStream || v->storeOutputStream || v->storeObjectWriter ||
           v->storeTextWriter || v->storeTextPrinter;
}

const GyTypeDescriptorLong kMediaHandlerDescriptor = abstractClass(
    {.id = GY_TYPEID_MediaHandler, .base = GY_TYPE_SharedObject, .info = &kMediaHandlerInfo});

const GyTypeDescriptorLong kResourceMediaHandlerDescriptor =
    concreteClass({.id = GY_TYPEID_ResourceMediaHandler,
                   .base = GY_TYPEID_MediaHandler,
                   .info = &kResourceClassInfo});

} // namespace gy
