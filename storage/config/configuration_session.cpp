// ConfigurationSession (type 257).
//
// The session holds its target by a strong reference: a client that releases its handle on the
// target while the session lives must not leave the session pointing at a freed object. The
// target's properties that scripts set must therefore be settable while the object is held,
// as they must be for the nested recognizers that a configuration creates and holds.
#include "storage/config/configuration_session.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/util/init_args.h"

namespace gy {

namespace {

// Binds a manager and one target into a registry object whose script context lasts as long as the
// object itself. sessionInitWithArgs checks the argument block, prepares the context and takes one
// strong reference on the manager and one on the target. The manager field is written last and
// marks a complete initialization, so sessionDestroy frees the context and drops the references
// only when it is set. newConfigurationSession packs the arguments and leaves the rest to the
// registry.
ConfigurationSession* sessionOf(void* object) noexcept {
    return static_cast<ConfigurationSession*>(object);
}

GyType* sessionType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPEID_ConfigurationSession);
}

void sessionDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    ConfigurationSession* s = sessionOf(object);
    if (s->manager) {
        // Saved first because the context is torn down before the target is released: the context
        // only borrows the target, which must outlive it.
        void* target = s->scriptContext.target;
        freeScriptContext(ctx, s->manager, &s->scriptContext);
        release(ctx, target);
        release(ctx, s->manager);
        s->manager = nullptr;
    }
    sharedObjectDestroy(ctx, object);
}

bool sessionInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                         uint32_t size) noexcept {
    const auto* a = initArgs<GyConfigurationSessionArgs>(ctx, args, size);
    if (!a) return false;
    ConfigurationSession* s = sessionOf(object);
    // Cleared before the checks below can fail, so that a destroy after such a failure finds a
    // null manager and releases nothing.
    s->manager = nullptr;
    s->scriptContext = {};
    if (!a->manager || !isConfigurationManager(ctx, a->manager) || !a->target ||
        !isSharedObject(ctx, a->target)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!sharedObjectInit(ctx, object)) return false;
    auto* manager = static_cast<ConfigurationManager*>(acquire(ctx, a->manager));
    if (!manager) return false;
    if (!initScriptContext(ctx, manager, &s->scriptContext, a->target,
                           static_cast<GyTextPrinter*>(a->printer))) {
        freeScriptContext(ctx, manager, &s->scriptContext);
        release(ctx, manager);
        return false;
    }
    // The context borrows the target, so this reference is what keeps it alive until
    // sessionDestroy. If it cannot be taken, the context and the manager are undone here, since
    // the manager field is still null and sessionDestroy would skip them.
    if (!acquire(ctx, a->target)) {
        freeScriptContext(ctx, manager, &s->scriptContext);
        release(ctx, manager);
        return false;
    }
    s->manager = manager;
    return true;
}

const GyObjectVtable kSessionVtable{sessionDestroy, sessionType};
const GyClassLifecycle kSessionLifecycle{nullptr, nullptr, sessionInitWithArgs};
const GyClassInfo kSessionInfo{
    .instanceSize = instanceSize<ConfigurationSession>,
    .vtable = &kSessionVtable,
    .lifecycle = &kSessionLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

ConfigurationSession* newConfigurationSession(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                              void* target, GyTextPrinter* printer) noexcept {
    GyType* type = sessionType(ctx);
    if (!type) {
        setError(ctx, GY_ERROR_NoSuchType);
        return nullptr;
    }
    GyConfigurationSessionArgs args{manager, target, printer};
    return static_cast<ConfigurationSession*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

bool isConfigurationSession(GyRuntimeContext* ctx, void* object) noexcept {
    // A null object, or a type the registry does not supply, gives false instead of reaching
    // isInstance.
    GyType* type = sessionType(ctx);
    return object && type && isInstance(ctx, object, type);
}

const GyTypeDescriptorLong kConfigurationSessionDescriptor = concreteClass(
    {.id = GY_TYPEID_ConfigurationSession, .base = GY_TYPE_SharedObject, .info = &kSessionInfo});

} // namespace gy
