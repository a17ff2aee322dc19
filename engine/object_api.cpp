// Exports on objects: create, clone, acquire, release, type, identity and properties.
#include "engine/export_frame.h"
#include "engine/user/user_object.h"
#include "glyphora/gy_configuration.h"
#include "glyphora/gy_iterator.h"
#include "glyphora/gy_json.h"
#include "glyphora/gy_printer.h"
#include "glyphora/gy_storage.h"
#include "runtime/core/context.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

// The registry's creation checks, then the API's own: only shared objects can hold a public
// handle, so any other concrete class is refused with InvalidObjectType.
GyType* publicCreatableType(GyRuntimeContext* ctx, int32_t typeId, InitForm form) noexcept {
    GyType* type = creatableType(ctx, typeId, form);
    if (!type) return nullptr;
    if (!isSubtype(ctx, type, getType(ctx, GY_TYPE_SharedObject))) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    return type;
}

// Argument forms that carry raw internal pointers (a printer's sink and codec, a list
// iterator's owner and nodes, a JSON object iterator's object, a configuration session's
// manager, target and printer, a view's file system and path, an archive's stream): the engine
// and components create such objects through the registry, clients never.
struct InternalForm {
    int32_t typeId;
    uint32_t size;
};
constexpr InternalForm kInternalForms[] = {
    {GY_TYPEID_TextPrinter, sizeof(GyTextPrinterSinkArgs)},
    {GY_TYPEID_ListIterator, sizeof(GyListIteratorArgs)},
    {GY_TYPEID_JsonObjectIterator, sizeof(void*)},
    {GY_TYPEID_ConfigurationSession, sizeof(GyConfigurationSessionArgs)},
    {GY_TYPEID_FileSystemView, sizeof(GyFileSystemViewArgs)},
    {GY_TYPEID_ZipArchive, sizeof(GyByteStream*)},
};

// InvalidInitArguments when the block is an internal form of the type or of a base class.
bool clientForm(GyRuntimeContext* ctx, GyType* type, uint32_t size) noexcept {
    for (const InternalForm& form : kInternalForms) {
        if (size != form.size || !descriptorOf(ctx, form.typeId)) continue;
        if (isSubtype(ctx, type, getType(ctx, form.typeId))) {
            setError(ctx, GY_ERROR_InvalidInitArguments);
            return false;
        }
    }
    return true;
}

} // namespace

} // namespace gy

using gy::ExportFrame;
using gy::PinnedObject;

extern "C" {

gyHandle gyCreateObject(gyHandle engine, int32_t typeId) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    GyType* type = gy::publicCreatableType(ctx, typeId, gy::InitForm::Plain);
    if (!type) return nullptr;
    return gy::handOut(ctx, gy::createObject(ctx, type));
}

gyHandle gyCreateObjectEx(gyHandle engine, int32_t typeId, const void* arguments, uint32_t size) {
    if (size == 0) return gyCreateObject(engine, typeId);
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    GyType* type = gy::publicCreatableType(ctx, typeId, gy::InitForm::WithArgs);
    if (!type || !gy::clientForm(ctx, type, size)) return nullptr;
    void* object = gy::createObjectWithArgs(ctx, type, arguments, size);
    if (!object) return nullptr;
    GyHandleValue handle = gy::makeHandle(ctx, object, GY_HANDLE_Public);
    if (!handle) {
        // A creation that fails leaves what the block gave (a user value) with the client.
        gy::forgetUserRelease(ctx, object);
        gy::destroyObject(ctx, object);
        return nullptr;
    }
    return gy::publicHandle(handle);
}

gyHandle gyCloneObject(gyHandle engine, gyHandle object) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    PinnedObject source(ctx, object);
    if (!source.get()) return nullptr;
    // Only a copy initialiser: the serialization fallback is not offered here.
    const GyClassLifecycle* life = gy::typeLifecycle(ctx, gy::classOf(ctx, source.get()));
    if (!life || !life->copyInit) {
        gy::setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return gy::handOut(ctx, gy::cloneObject(ctx, source.get()));
}

gyHandle gyAcquireObject(gyHandle engine, gyHandle object) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    return gy::publicHandle(gy::duplicateHandle(ctx, gy::handleValue(object), GY_HANDLE_Public));
}

bool gyReleaseObject(gyHandle engine, gyHandle object) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    // Clients hold public handles only; the engine's own handles (a user object's borrowed
    // handle on itself among them) are not theirs to close.
    return gy::closeHandleOfKind(ctx, gy::handleValue(object), GY_HANDLE_Public, nullptr);
}

int32_t gyGetType(gyHandle engine, gyHandle object) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return -1;
    return gy::handleTypeId(ctx, gy::handleValue(object));
}

int32_t gyIsSame(gyHandle engine, gyHandle object, gyHandle other) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return -1;
    PinnedObject a(ctx, object);
    if (!a.get()) return -1;
    PinnedObject b(ctx, other);
    if (!b.get()) return -1;
    return a.get() == b.get() ? 1 : 0;
}

bool gyGetProperty(gyHandle engine, gyHandle object, uint32_t propertyId, void* value,
                   uint32_t size) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, object);
    if (!pinned.get()) return false;
    return gy::getProperty(ctx, pinned.get(), propertyId, value, size);
}

bool gySetProperty(gyHandle engine, gyHandle object, uint32_t propertyId, const void* value,
                   uint32_t size) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pin(ctx, object);
    void* target = pin.get();
    if (!target) return false;
    // The pin is a strong reference of this call's own; it must not make the object read-only.
    uint32_t held = gy::isSharedObject(ctx, target) ? 1 : 0;
    return gy::setPropertyHeld(ctx, target, propertyId, value, size, held);
}

} // extern "C"
