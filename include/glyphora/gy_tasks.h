/* Interfaces through which a client drives objects whose classes it does not know (those of
 * component libraries): ObjectListApi (152) for objects that hold a list of other objects,
 * RunnableApi (153) for objects with a two-state operation pair, TaskApi (164) for objects
 * that run one long task. The engine library has no class of its own that implements them;
 * it declares them and dispatches to the implementation table that the object answers for the
 * interface's id.
 *
 * Progress. Long operations take a client callback (or null) and a user parameter. Before the
 * operation starts the client gets a report (0, 1); an answer of false there stops the call
 * before anything runs, with GY_ERROR_Cancelled. The operation then reports its own
 * (done, total) pairs. When it succeeds without having reported done == total, the client
 * gets one last report (total, total) of the last total; its answer is ignored. A failed
 * operation gets no last report.
 *
 * A progress callback that throws or faults (see glyphora.h) is not called again in that
 * call, and the call fails with GY_ERROR_InvalidCallback, whatever the operation then did
 * and at whichever report it happened (at the last report the operation has done its work).
 * An answer of false during a RunnableApi operation asks it to stop and records
 * GY_ERROR_Cancelled, unless the stopped operation records a code of its own; during a TaskApi
 * run it asks the task to stop, and what the stopped task records is up to the task. */
#ifndef GLYPHORA_GY_TASKS_H
#define GLYPHORA_GY_TASKS_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_ObjectListApi 152 /* public interface: GyObjectListApi */
#define GY_TYPEID_RunnableApi 153   /* public interface: GyRunnableApi */
#define GY_TYPEID_TaskApi 164       /* public interface: GyTaskApi */

/* The client's progress callback: false asks the operation to stop. */
typedef bool (*GyProgressCallback)(uint32_t done, uint32_t total, void *user);

/* ---- Public tables (gyGetInterface), in slot order ----
 * Every function takes the engine handle (GY_ERROR_InvalidEngine) and the object's handle
 * (GY_ERROR_InvalidHandle) first; an object that does not answer the interface, or whose
 * table lacks the entry, fails with GY_ERROR_NotImplemented. Failure answers false, 0 or -1,
 * with the code in gyGetError(engine). */

typedef struct GyObjectListApi {
    /* Adds or removes the other object: GY_ERROR_InvalidHandle for a bad other handle,
     * GY_ERROR_InvalidObjectType when both handles name the same object. */
    bool (*objectListAdd)(gyHandle engine, gyHandle list, gyHandle other);
    bool (*objectListRemove)(gyHandle engine, gyHandle list, gyHandle other);
    /* The number of objects held, or -1. */
    int32_t (*objectListCount)(gyHandle engine, gyHandle list);
    /* A new handle on the object at the index (release it with gyReleaseObject), or 0. */
    gyHandle (*objectListItem)(gyHandle engine, gyHandle list, int32_t index);
} GyObjectListApi;

typedef struct GyRunnableApi {
    /* 1 when the object is in its set state, 0 when clear, -1 on failure. */
    int32_t (*runnableState)(gyHandle engine, gyHandle object);
    /* Runs the operation that leaves the clear state (runWhenClear) or the set state
     * (runWhenSet). Checked in this order: GY_ERROR_ObjectReadOnly while anything in the engine
     * holds the object (another object, a wrapper), then GY_ERROR_InvalidState when the object
     * is not in the state the operation leaves. */
    bool (*runnableRunWhenClear)(gyHandle engine, gyHandle object, GyProgressCallback progress,
                                 void *user);
    bool (*runnableRunWhenSet)(gyHandle engine, gyHandle object, GyProgressCallback progress,
                               void *user);
} GyRunnableApi;

typedef struct GyTaskApi {
    bool (*taskRun)(gyHandle engine, gyHandle task, GyProgressCallback progress, void *user);
} GyTaskApi;

/* ---- Implementation tables, for the classes that implement the interfaces ----
 * An implementing class answers its interface query for the interface's id with one of these
 * tables. Each entry takes the engine context and the object; an entry may be null (the
 * dispatcher then answers GY_ERROR_NotImplemented). Failures leave their code in the context.
 *
 * The progress function handed to an operation, with its state, is valid only during that
 * call; it answers false when the operation is to stop. Null when the client gave no
 * callback. */
typedef bool (*GyProgressFunction)(uint32_t done, uint32_t total, void *state);

typedef struct GyObjectListImpl {
    bool (*add)(GyRuntimeContext *ctx, void *list, void *other);
    bool (*remove)(GyRuntimeContext *ctx, void *list, void *other);
    int32_t (*count)(GyRuntimeContext *ctx, void *list);
    /* The object held at the index (not a new reference), or null. */
    void *(*item)(GyRuntimeContext *ctx, void *list, int32_t index);
} GyObjectListImpl;

typedef struct GyRunnableImpl {
    bool (*state)(GyRuntimeContext *ctx, void *object);
    bool (*runWhenClear)(GyRuntimeContext *ctx, void *object, GyProgressFunction progress,
                         void *state);
    bool (*runWhenSet)(GyRuntimeContext *ctx, void *object, GyProgressFunction progress,
                       void *state);
} GyRunnableImpl;

typedef struct GyTaskImpl {
    bool (*run)(GyRuntimeContext *ctx, void *task, GyProgressFunction progress, void *state);
} GyTaskImpl;

#ifdef __cplusplus
}
#endif

#endif
