// UserObject (type 113): a client's value with a release callback and run-time interface
// implementations (client form), or a labelled strong reference to another object (wrapper
// form); and UserObjectApi (169).
#pragma once

#include "engine/user/interface_map.h"
#include "glyphora/gy_user_object.h"

namespace gy {

enum : uint32_t { kUserWrapperForm = 0, kUserClientForm = 1 };

struct UserObject {
    GySharedObject base; // vtable: the class's, or a copy owned by the object
    uint32_t form;
    union {
        GyUserWrapperPair wrapper;
        GyUserRecord client;
    };
    InterfaceNode* interfaces; // the interface map
    uint32_t vtableSize;       // bytes of the owned copy; 0 while the class's table is in use
};

// Whether the object is a user object (by its class, never by the id it reports).
bool isUserObject(GyRuntimeContext* ctx, void* object) noexcept;

// A new wrapper of an object of the same context, for engine code that holds the object
// itself (the argument block names it by handle). Null with InvalidObjectType (not a shared
// object), InvalidInitArguments (a reported type that is no type id), LimitReached (the
// object's strong count is full) or OutOfMemory.
void* newUserWrapper(GyRuntimeContext* ctx, int32_t reportedType, void* object) noexcept;

// Drops the release callback of a client-form object that is about to be destroyed because
// it could not be handed out: the client's value stays the client's. Any other object: no-op.
void forgetUserRelease(GyRuntimeContext* ctx, void* object) noexcept;

// The class methods (see GyUserObjectMethods).
void* wrappedObject(GyRuntimeContext* ctx, void* object, const GyUserWrapperPair** pair) noexcept;
gyHandle userRecord(GyRuntimeContext* ctx, void* object, const GyUserRecord** record) noexcept;
bool setUserVtable(GyRuntimeContext* ctx, void* object, const void* table, uint32_t size) noexcept;
bool addInterfaceImpl(GyRuntimeContext* ctx, void* object, int32_t interfaceId, const void* adapter,
                      const void* implementation) noexcept;
const void* findInterfaceImpl(GyRuntimeContext* ctx, void* object, int32_t interfaceId) noexcept;

extern const GyUserObjectMethods kUserObjectMethods;
extern const GyUserObjectApi kUserObjectApiTable;
extern const GyTypeDescriptorLong kUserObjectDescriptor;
extern const GyTypeDescriptorLong kUserObjectApiDescriptor;

} // namespace gy
