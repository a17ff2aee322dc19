/* Undo histories: the branching history base class that document models and components
 * subclass, the history group that binds child histories into one, the observer interface,
 * and the public interfaces through which clients drive and lock histories.
 *
 * A history is a tree of transaction nodes below an embedded root. Each node holds the actions
 * of one transaction in recorded order; an action holds change entries that only its subclass
 * understands. Undo steps from the current node to its parent, redo to its first child (the
 * newest branch), and a new node always becomes the current node's first child.
 *
 * Subclasses and components reach the base class by slot: the virtual table below, the 28
 * class methods that the registry's methodsOf gives for type 112, and the initialisers that
 * its lifecycleOf gives. Field and slot order are frozen.
 *
 * Locking: the topmost history of a parent chain owns the only lock, a recursive lock. It is
 * held from the outermost beginTransaction to the matching commit or abort, on the thread that
 * began, and between lockHistory and unlockHistory. Everything else (queries, undo, redo,
 * recording outside a transaction, newHistoryAction) takes no lock: a caller that shares a
 * history between threads runs those inside a transaction or between lockHistory and
 * unlockHistory. */
#ifndef GLYPHORA_GY_HISTORY_H
#define GLYPHORA_GY_HISTORY_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Type ids ---- */
#define GY_TYPEID_HistoryGroup       61  /* concrete class, base UndoHistory */
#define GY_TYPEID_HistoryObserver    63  /* public interface, no dispatch table */
#define GY_TYPEID_UndoHistory        112 /* abstract class, base SharedObject */
#define GY_TYPEID_UndoHistoryApi     167 /* public interface: GyUndoHistoryApi */
#define GY_TYPEID_HistoryProviderApi 168 /* public interface: GyHistoryProviderApi */

/* ---- States (historyState) ---- */
enum {
    GY_HISTORY_Idle = 0,
    GY_HISTORY_Undoing = 1,
    GY_HISTORY_Redoing = 2,
    GY_HISTORY_Trimming = 3
};

/* Defaults of a new history: 50 levels, hysteresis 1.5 (384/256), so it grows to 76 levels
 * and is cut back to 50. A threshold of GY_HISTORY_NO_TRIM means that nothing is trimmed. */
#define GY_HISTORY_DEFAULT_MAX_LEVELS 50
#define GY_HISTORY_DEFAULT_HYSTERESIS 384 /* in 1/256 units; never below 256 */
#define GY_HISTORY_NO_TRIM            0x7fffffff

/* ---- Records ---- */

/* A change entry: the subclass allocates and fills it; the base class only walks the list
 * and hands each entry to freeChangeEntry when its action is freed. */
typedef struct GyHistoryChangeEntry {
    uint32_t kind;
    struct GyHistoryChangeEntry *next; /* next entry of the same action */
    /* the subclass's fields follow */
} GyHistoryChangeEntry;

/* An action: a record of the history's action pool, from newHistoryAction. */
typedef struct GyHistoryAction {
    uintptr_t tag;                    /* given at creation; never read by the base class */
    GyHistoryChangeEntry *firstEntry;
    struct GyHistoryAction *next;     /* next action of the same transaction, in recorded order */
} GyHistoryAction;

/* A transaction node: a record of the history's node pool. Children are linked through
 * nextSibling, newest first; the path from the root to the current node runs through first
 * children. */
typedef struct GyHistoryNode {
    struct GyHistoryNode *parent;      /* null for the root */
    struct GyHistoryNode *firstChild;
    struct GyHistoryNode *nextSibling;
    GyHistoryAction *firstAction;
    uint64_t id;                       /* never repeats within one history */
} GyHistoryNode;

/* Storage of one record pool of a history with its list of spare records; only the engine
 * reads it. */
typedef struct GyHistoryRecordPool {
    uintptr_t opaque[4];
} GyHistoryRecordPool;

/* UndoHistory instance. Subclasses place their fields after it and may read (not write) the
 * current node, the nesting, the parent and the root. */
typedef struct GyUndoHistory {
    GySharedObject base;               /* vtable (a GyUndoHistoryVtable), reference word */
    GyHistoryNode root;                /* embedded; never has a parent or actions */
    GyHistoryNode *current;            /* the node whose state the history stands at */
    GyHistoryNode *barrier;            /* undo is refused while current is the barrier; or null */
    int32_t state;                     /* GY_HISTORY_Idle .. GY_HISTORY_Trimming */
    GyHistoryNode *openTransaction;    /* node being built by a transaction, not yet linked */
    GyHistoryAction *lastAction;       /* last action of the open transaction */
    int32_t nesting;                   /* begun and not yet committed levels */
    struct GyUndoHistory *parent;      /* strong reference, or null */
    GyLock *lock;                      /* null for a history with a parent, or without a lock */
    GyHistoryRecordPool actionPool;
    GyHistoryRecordPool nodePool;
    uint64_t nextId;                   /* starts at 1 */
    void *observer;                    /* strong reference to a HistoryObserver, or null */
    int32_t depth;                     /* nodes from the root to current, root not counted */
    int32_t maxLevels;
    int32_t hysteresis;                /* 1/256 units */
    int32_t trimSuspension;
    int32_t trimThreshold;             /* GY_HISTORY_NO_TRIM: no trimming */
} GyUndoHistory;

/* The argument block of the initialiser with arguments: exactly one byte. */
typedef struct GyHistoryInitArguments {
    uint8_t createLock; /* 1: the history gets its own lock; 0: single-threaded use */
} GyHistoryInitArguments;

/* ---- Virtual table ----
 * UndoHistory's own table holds only destroy and getType. Every concrete subclass fills
 * freeChangeEntry to redoAction; onTrim may stay null. A subclass's destroy calls
 * UndoHistory's destroy (vtableOf(ctx, 112)) before it frees what its change entries use. */
typedef struct GyUndoHistoryVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *history);
    GyType *(*getType)(GyRuntimeContext *ctx);
    void (*freeChangeEntry)(GyRuntimeContext *ctx, GyUndoHistory *history,
                            GyHistoryChangeEntry *entry);
    bool (*canUndoAction)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryAction *action);
    /* Reverts the action; false leaves the document as it was before the call. */
    bool (*undoAction)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryAction *action);
    bool (*canRedoAction)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryAction *action);
    /* Applies the action (also its first performance, by doAndRecordAction); false leaves the
     * document as it was before the call. */
    bool (*redoAction)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryAction *action);
    /* Told before the tree is cut so that newRoot becomes the root; optional. */
    void (*onTrim)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryNode *newRoot);
} GyUndoHistoryVtable;

/* The table of a history that other histories may take as their parent (HistoryGroup's).
 * Only a history whose class has this longer table may be given to setParentHistory. */
typedef struct GyHistoryParentVtable {
    GyUndoHistoryVtable history;
    void (*attachChildHistory)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child);
    /* After this the parent holds nothing of the child. */
    void (*detachChildHistory)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child);
    /* The child linked a new node (a commit, or an action recorded outside a transaction). */
    void (*childCommitted)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child,
                           GyHistoryNode *node);
    bool (*childCanUndo)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child,
                         GyHistoryNode *node);
    void (*childUndone)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child,
                        GyHistoryNode *node);
    bool (*childCanRedo)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child,
                         GyHistoryNode *node);
    void (*childRedone)(GyRuntimeContext *ctx, GyUndoHistory *parent, GyUndoHistory *child,
                        GyHistoryNode *node);
} GyHistoryParentVtable;

/* ---- HistoryObserver (63) ----
 * An observer is a SharedObject whose interface query answers 63 with this table. Each slot
 * gets the context and the observer only; a null slot is skipped. */
typedef struct GyHistoryObserverImpl {
    void (*onBeginTransaction)(GyRuntimeContext *ctx, void *observer);
    void (*onCommitTransaction)(GyRuntimeContext *ctx, void *observer);
    void (*onAbortTransaction)(GyRuntimeContext *ctx, void *observer);
    void (*onBeforeUndo)(GyRuntimeContext *ctx, void *observer);
    void (*onAfterUndo)(GyRuntimeContext *ctx, void *observer);
    void (*onBeforeRedo)(GyRuntimeContext *ctx, void *observer);
    void (*onAfterRedo)(GyRuntimeContext *ctx, void *observer);
    void (*onBeforeTrim)(GyRuntimeContext *ctx, void *observer);
    void (*onAfterTrim)(GyRuntimeContext *ctx, void *observer);
} GyHistoryObserverImpl;

/* ---- Class methods of UndoHistory (methodsOf(ctx, 112)), 28 in slot order ----
 * Failures answer false, null or -1 with the code in the calling thread's error record:
 * GY_ERROR_InvalidState (a transaction is open, or none is), GY_ERROR_InvalidArgument,
 * GY_ERROR_OutOfMemory. Nothing to undo or redo, the barrier, and a refusing subclass answer
 * false without a code of the history's own. */
typedef struct GyUndoHistoryMethods {
    /* Joins parent (null: leaves the parent it has). InvalidState while a transaction is open;
     * InvalidArgument when parent is not a history or would close a cycle. Without a parent
     * the history needs its own lock; false when it cannot be made (nothing changed). */
    bool (*setParentHistory)(GyRuntimeContext *ctx, GyUndoHistory *history, GyUndoHistory *parent);
    /* {tag, no entries, no next} from the action pool, or null (OutOfMemory). */
    GyHistoryAction *(*newHistoryAction)(GyRuntimeContext *ctx, GyUndoHistory *history,
                                         uintptr_t tag);
    /* Each entry through freeChangeEntry, then the action. */
    void (*freeActionGroup)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryAction *action);
    /* Each action through freeActionGroup, then the node. */
    void (*freeTransactionNode)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryNode *node);
    /* Frees every node below node; node stays and its firstChild is left for the caller to
     * reset. */
    void (*freeHistorySubtree)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryNode *node);
    /* The barrier becomes the current node. */
    void (*setHistoryMark)(GyRuntimeContext *ctx, GyUndoHistory *history);
    bool (*canUndo)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* When an action refuses part-way, the actions already reverted are applied again and the
     * history stays where it was. */
    bool (*undo)(GyRuntimeContext *ctx, GyUndoHistory *history);
    bool (*canRedo)(GyRuntimeContext *ctx, GyUndoHistory *history);
    bool (*redo)(GyRuntimeContext *ctx, GyUndoHistory *history);
    bool (*beginTransaction)(GyRuntimeContext *ctx, GyUndoHistory *history);
    bool (*commitTransaction)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* Reverts the open transaction's actions, last first, and ends every level. When an action
     * refuses, the transaction still ends: the actions already reverted are dropped, the rest
     * (still applied) are linked as a transaction of their own, and the answer is false. */
    bool (*abortTransaction)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* Records an action the caller has already performed; the history owns it afterwards. */
    bool (*recordAction)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryAction *action);
    /* Performs the action through redoAction, then records it; on false it stays the
     * caller's. */
    bool (*doAndRecordAction)(GyRuntimeContext *ctx, GyUndoHistory *history,
                              GyHistoryAction *action);
    uint64_t (*currentTransactionId)(GyRuntimeContext *ctx, GyUndoHistory *history);
    int32_t (*historyDepth)(GyRuntimeContext *ctx, GyUndoHistory *history);
    int32_t (*getMaxLevels)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* 0: never trim; below 0: InvalidArgument. */
    bool (*setMaxLevels)(GyRuntimeContext *ctx, GyUndoHistory *history, int32_t levels);
    float (*getHysteresis)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* Rounded to 1/256; below 1.0, NaN, infinite or too large: InvalidArgument. */
    bool (*setHysteresis)(GyRuntimeContext *ctx, GyUndoHistory *history, float hysteresis);
    void (*suspendTrimming)(GyRuntimeContext *ctx, GyUndoHistory *history);
    void (*resumeTrimming)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* Makes node (a node of this history) the new root. */
    void (*truncateHistory)(GyRuntimeContext *ctx, GyUndoHistory *history, GyHistoryNode *node);
    int32_t (*historyState)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* Enter or leave the lock of the topmost history of the parent chain (no effect when it
     * has none); true. */
    bool (*lockHistory)(GyRuntimeContext *ctx, GyUndoHistory *history);
    bool (*unlockHistory)(GyRuntimeContext *ctx, GyUndoHistory *history);
    /* Replaces the observer (a SharedObject, or null); whether one is held afterwards. */
    bool (*setHistoryObserver)(GyRuntimeContext *ctx, GyUndoHistory *history, void *observer);
} GyUndoHistoryMethods;

/* ---- UndoHistoryApi (167): the client's view of any UndoHistory ----
 * Each function takes the engine and the history's handle; a handle of another kind of
 * object gives GY_ERROR_NotImplemented. Failure values: false, -1, or -1.0f. */
typedef struct GyUndoHistoryApi {
    int32_t (*canUndo)(gyHandle engine, gyHandle history);
    bool (*undo)(gyHandle engine, gyHandle history);
    int32_t (*canRedo)(gyHandle engine, gyHandle history);
    bool (*redo)(gyHandle engine, gyHandle history);
    bool (*beginTransaction)(gyHandle engine, gyHandle history);
    bool (*commitTransaction)(gyHandle engine, gyHandle history);
    bool (*abortTransaction)(gyHandle engine, gyHandle history);
    int32_t (*historyDepth)(gyHandle engine, gyHandle history);
    int32_t (*getMaxLevels)(gyHandle engine, gyHandle history);
    bool (*setMaxLevels)(gyHandle engine, gyHandle history, int32_t levels);
    float (*getHysteresis)(gyHandle engine, gyHandle history);
    bool (*setHysteresis)(gyHandle engine, gyHandle history, float hysteresis);
    /* The undo barrier at the current node; true. */
    bool (*setHistoryMark)(gyHandle engine, gyHandle history);
} GyUndoHistoryApi;

/* ---- HistoryProviderApi (168): objects that own a history ----
 * Client table (gyGetInterface(engine, 168)). An object that is not a provider gives
 * GY_ERROR_NotImplemented. */
typedef struct GyHistoryProviderApi {
    /* A new handle on the provider's history; 0 without a code when it has none. */
    gyHandle (*getHistory)(gyHandle engine, gyHandle provider);
    /* lockHistory / unlockHistory of the provider's history; false with GY_ERROR_InvalidState
     * when it has none at the moment. */
    bool (*lockHistory)(gyHandle engine, gyHandle provider);
    bool (*unlockHistory)(gyHandle engine, gyHandle provider);
} GyHistoryProviderApi;

/* What a provider's interface query answers for 168. The provider holds a strong reference
 * on the history it gives, so that a client's handle never ends it. */
typedef struct GyHistoryProviderImpl {
    GyUndoHistory *(*historyOf)(GyRuntimeContext *ctx, void *object);
} GyHistoryProviderImpl;

#ifdef __cplusplus
}
#endif

#endif
