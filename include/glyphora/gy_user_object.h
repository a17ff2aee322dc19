/* User objects (type 113) and their public interface UserObjectApi (169).
 *
 * A user object puts something of the client's into the engine's object system. It has one of
 * two forms, chosen by the argument block given to gyCreateObjectEx (told apart by its size):
 *
 * - The client form (GyUserObjectClientArgs): the object carries a pointer-sized user value
 *   and, optionally, a release callback. It holds a handle on itself (of the borrowed kind:
 *   the handle keeps nothing alive and cannot be closed by gyReleaseObject) and can be given
 *   implementations of public interfaces at run time (UserObjectApi addImplementation), so
 *   that engine or component code that asks the object for such an interface reaches the
 *   client's functions. It can only be made in an engine.
 *
 * - The wrapper form (GyUserObjectWrapperArgs): the object holds a strong reference to another
 *   object of the same engine, named by a handle of that engine, and reports a type id chosen
 *   by its creator through gyGetType. The reported id is only a label: what the object is,
 *   for every check the engine makes, is its class (a user object).
 *
 * Any other block size, and gyCreateObject (no block), fail with
 * GY_ERROR_InvalidInitArguments. User objects are not serializable and cannot be cloned.
 *
 * The release callback runs once, when the object is destroyed (its last handle released and
 * no engine object holding it, or the engine destroyed), with the engine handle and the
 * object's own handle. While it runs the own handle is still valid for the calls that read
 * the object (getUserValue among them), but no new handle on the object can be made
 * (GY_ERROR_LimitReached) and the object must not be given to anything that would keep it. The
 * engine saves the calling thread's error code around the callback, so nothing the callback
 * does shows in the code of the call that destroyed the object. A callback that throws or
 * faults is stopped like any client callback (see glyphora.h); the object is destroyed all the
 * same. A gyCreateObjectEx that fails never calls the callback: the value stays the client's.
 *
 * Nothing in a user object is locked except its user value: adding implementations and
 * replacing the virtual table must not run while another thread queries the same object. */
#ifndef GLYPHORA_GY_USER_OBJECT_H
#define GLYPHORA_GY_USER_OBJECT_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_UserObject 113    /* concrete class, base SharedObject */
#define GY_TYPEID_UserObjectApi 169 /* public interface: GyUserObjectApi */

/* Called once when a client-form user object is destroyed: the engine's handle and the
 * object's own handle. */
typedef void (*GyUserReleaseCallback)(gyHandle engine, gyHandle self);

/* The client form's argument block. */
typedef struct GyUserObjectClientArgs {
    void *userValue;
    GyUserReleaseCallback release; /* or null */
} GyUserObjectClientArgs;

/* The wrapper form's argument block. The object is a handle of the engine in which the user
 * object is made (GY_ERROR_InvalidHandle otherwise); the reported type must be a possible
 * type id, 0 to GY_TYPE_ID_LIMIT - 1, registered or not (GY_ERROR_InvalidInitArguments
 * otherwise). The last word is not read; it keeps this block's size apart from the client
 * form's. */
typedef struct GyUserObjectWrapperArgs {
    int32_t reportedType;
    gyHandle object;
    uintptr_t reserved;
} GyUserObjectWrapperArgs;

/* ---- For engine and component code ---- */

/* A wrapper's {reported type, wrapped object}. */
typedef struct GyUserWrapperPair {
    int32_t reportedType;
    void *object; /* held by a strong reference */
} GyUserWrapperPair;

/* A client-form object's record. The user value is changed only by compare-and-swap; read it
 * with an atomic load. */
typedef struct GyUserRecord {
    gyHandle engine; /* the engine's handle in the root context */
    gyHandle self;   /* the object's own (borrowed) handle in the engine context */
    void *userValue;
    GyUserReleaseCallback release;
} GyUserRecord;

/* Class methods of UserObject (what the registry's methodsOf gives for type 113), in slot
 * order. Each takes a user object (GY_ERROR_InvalidObjectType for any other object, with the
 * failure value). */
typedef struct GyUserObjectMethods {
    /* The wrapped object of the wrapper form, *pair (when not null) set to its pair; 0 and a
     * null pair for the client form. */
    void *(*wrappedObject)(GyRuntimeContext *ctx, void *object, const GyUserWrapperPair **pair);
    /* The own handle of the client form, *record (when not null) set to its record; 0 and a
     * null record for the wrapper form. */
    gyHandle (*userRecord)(GyRuntimeContext *ctx, void *object, const GyUserRecord **record);
    /* Gives the object a virtual table of its own: a copy of `size` bytes of `table` whose
     * first two slots (destroy, getType) stay the class's. `size` is at least two slots
     * (GY_ERROR_InvalidArgument otherwise, as for a null table); when `table` is the object's
     * current table, slots beyond it read as null. False with GY_ERROR_OutOfMemory when the
     * copy cannot be made (the object keeps its table). */
    bool (*setUserVtable)(GyRuntimeContext *ctx, void *object, const void *table, uint32_t size);
    /* Stores the adapter table and the implementation for the interface, replacing what was
     * stored for it before. False with GY_ERROR_OutOfMemory (nothing changed). */
    bool (*addInterfaceImpl)(GyRuntimeContext *ctx, void *object, int32_t interfaceId,
                             const void *adapter, const void *implementation);
    /* The implementation stored for the interface, or null (no code). */
    const void *(*findInterfaceImpl)(GyRuntimeContext *ctx, void *object, int32_t interfaceId);
} GyUserObjectMethods;

/* Adapter tables. A public interface that user objects may implement carries a second
 * function table in its type descriptor's `b` word, beside its dispatch table in `a`. The
 * adapter table has the interface's implementation slots; each adapter function finds the
 * client's implementation with findInterfaceImpl and forwards the call to it. A user object
 * answers an interface query with the adapter table stored for that interface. No interface
 * of the engine library itself has one. */

/* ---- UserObjectApi (public interface 169), in slot order ----
 * Every function takes the engine handle (GY_ERROR_InvalidEngine) and the handle of a
 * client-form user object (GY_ERROR_InvalidHandle for a bad handle, GY_ERROR_NotImplemented
 * for another object or a wrapper) and answers 0 or false on failure, with the code in
 * gyGetError(engine). */
typedef struct GyUserObjectApi {
    /* The user value (0 on failure: a value of 0 is told apart by gyGetError). */
    void *(*getUserValue)(gyHandle engine, gyHandle object);
    /* Stores a new user value and answers the one it replaced; concurrent exchanges each see a
     * different previous value. */
    void *(*exchangeUserValue)(gyHandle engine, gyHandle object, void *value);
    /* Gives the object an implementation of a public interface: GY_ERROR_NotAnInterface when
     * the id is not a registered public interface, GY_ERROR_InvalidArgument when the
     * interface has no adapter table or the implementation is null. A second call for the
     * same interface replaces the first. */
    bool (*addImplementation)(gyHandle engine, gyHandle object, int32_t interfaceId,
                              const void *implementation);
} GyUserObjectApi;

#ifdef __cplusplus
}
#endif

#endif
