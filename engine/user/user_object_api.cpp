// UserObjectApi (169): the client's view of its client-form user objects.
#include "engine/export_frame.h"
#include "engine/user/user_object.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/util/atomic.h"

namespace gy {

namespace {

// Runs op on the client-form user object named by the handle, or answers failure: a bad
// engine or handle leaves the frame's code, any other object (a wrapper too) NotImplemented.
template <typename R, typename Op>
R onClientObject(gyHandle engine, gyHandle object, R failure, Op op) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return failure;
    PinnedObject pinned(ctx, object);
    if (!pinned.get()) return failure;
    if (!isUserObject(ctx, pinned.get()) ||
        static_cast<UserObject*>(pinned.get())->form != kUserClientForm) {
        setError(ctx, GY_ERROR_NotImplemented);
        return failure;
    }
    return op(ctx, static_cast<UserObject*>(pinned.get()));
}

void* apiGetUserValue(gyHandle engine, gyHandle object) noexcept {
    return onClientObject(
        engine, object, static_cast<void*>(nullptr),
        [](GyRuntimeContext*, UserObject* u) { return atomicLoad(&u->client.userValue); });
}

void* apiExchangeUserValue(gyHandle engine, gyHandle object, void* value) noexcept {
    return onClientObject(engine, object, static_cast<void*>(nullptr),
                          [value](GyRuntimeContext*, UserObject* u) {
                              void* previous = atomicLoadRelaxed(&u->client.userValue);
                              while (!atomicCas(&u->client.userValue, &previous, value)) {}
                              return previous;
                          });
}

bool apiAddImplementation(gyHandle engine, gyHandle object, int32_t interfaceId,
                          const void* implementation) noexcept {
    return onClientObject(engine, object, false, [&](GyRuntimeContext* ctx, UserObject* u) {
        const GyTypeDescriptor* d = descriptorOf(ctx, interfaceId);
        if (!d || d->category != GY_CATEGORY_PublicInterface) {
            setError(ctx, GY_ERROR_NotAnInterface);
            return false;
        }
        // The adapter table is the interface's second table word.
        if (!d->b || !implementation) {
            setError(ctx, GY_ERROR_InvalidArgument);
            return false;
        }
        return addInterfaceImpl(ctx, u, interfaceId, d->b, implementation);
    });
}

} // namespace

const GyUserObjectApi kUserObjectApiTable{
    .getUserValue = apiGetUserValue,
    .exchangeUserValue = apiExchangeUserValue,
    .addImplementation = apiAddImplementation,
};

} // namespace gy
