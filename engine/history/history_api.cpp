// The public interfaces on histories: UndoHistoryApi (167), the client's view of any history,
// and HistoryProviderApi (168), for objects that own one. Each function enters the engine,
// pins the object for the call and hands the work to the class methods.
#include "engine/export_frame.h"
#include "engine/history/undo_history.h"
#include "runtime/core/context.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"

namespace gy {

namespace {

// Runs op on the history named by the handle, or answers failure: a bad engine or handle
// leaves the frame's code, an object that is not a history NotImplemented.
template <typename R, typename Op>
R onHistory(gyHandle engine, gyHandle history, R failure, Op op) noexcept {
    // The frame must be declared before the pin: destructors run in reverse, so the object is
    // unpinned while its context is still held.
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return failure;
    PinnedObject pinned(ctx, history);
    if (!pinned.get()) return failure;
    // This check is what makes the cast below valid, since a client can pass a handle to an object
    // of another type.
    if (!isUndoHistory(ctx, pinned.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return failure;
    }
    return op(ctx, static_cast<GyUndoHistory*>(pinned.get()));
}

int32_t apiCanUndo(gyHandle e, gyHandle h) noexcept {
    // Three answers: 1 and 0 come from canUndo, and -1 means the engine or the history could not
    // be resolved, with the reason in the error record.
    return onHistory(e, h, -1,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return canUndo(c, u) ? 1 : 0; });
}
bool apiUndo(gyHandle e, gyHandle h) noexcept {
    // False covers both a refused handle and undo's own false. The frame cleared the calling
    // thread's code on entry, so a code found afterwards comes from this call.
    return onHistory(e, h, false, [](GyRuntimeContext* c, GyUndoHistory* u) { return undo(c, u); });
}
int32_t apiCanRedo(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, -1,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return canRedo(c, u) ? 1 : 0; });
}
bool apiRedo(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, false, [](GyRuntimeContext* c, GyUndoHistory* u) { return redo(c, u); });
}
bool apiBegin(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, false,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return beginTransaction(c, u); });
}
bool apiCommit(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, false,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return commitTransaction(c, u); });
}
bool apiAbort(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, false,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return abortTransaction(c, u); });
}
int32_t apiDepth(gyHandle e, gyHandle h) noexcept {
    // The depth is passed through as historyDepth gives it; -1 is what this layer answers when
    // there is no history to ask.
    return onHistory(e, h, -1,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return historyDepth(c, u); });
}
int32_t apiGetMaxLevels(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, -1,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return getMaxLevels(c, u); });
}
bool apiSetMaxLevels(gyHandle e, gyHandle h, int32_t levels) noexcept {
    // The level count is not checked here: setMaxLevels gets it as given, and its answer is
    // returned.
    return onHistory(e, h, false, [levels](GyRuntimeContext* c, GyUndoHistory* u) {
        return setMaxLevels(c, u, levels);
    });
}
float apiGetHysteresis(gyHandle e, gyHandle h) noexcept {
    // The failure literal also fixes R as float, so it has to stay a float and not become the
    // plain -1 of the integer getters.
    return onHistory(e, h, -1.0f,
                     [](GyRuntimeContext* c, GyUndoHistory* u) { return getHysteresis(c, u); });
}
bool apiSetHysteresis(gyHandle e, gyHandle h, float value) noexcept {
    return onHistory(e, h, false, [value](GyRuntimeContext* c, GyUndoHistory* u) {
        return setHysteresis(c, u, value);
    });
}
bool apiSetHistoryMark(gyHandle e, gyHandle h) noexcept {
    return onHistory(e, h, false, [](GyRuntimeContext* c, GyUndoHistory* u) {
        // Nothing is taken from setHistoryMark, so true says only that the handle led to a history
        // and the call was made.
        setHistoryMark(c, u);
        return true;
    });
}

// Runs op on the provider's history: a non-provider is NotImplemented; a provider without a
// history at the moment answers `none` (with InvalidState when `noneIsFailure`).
template <typename R, typename Op>
R onProvider(gyHandle engine, gyHandle provider, R failure, bool noneIsFailure, Op op) noexcept {
    // Same order as in onHistory, but the pinned object is the provider and the history is reached
    // through it.
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return failure;
    PinnedObject pinned(ctx, provider);
    if (!pinned.get()) return failure;
    const auto* impl = static_cast<const GyHistoryProviderImpl*>(
        queryInterface(ctx, pinned.get(), GY_TYPEID_HistoryProviderApi));
    // A provider whose table lacks historyOf is treated like an object without the interface: both
    // end in NotImplemented.
    if (!impl || !impl->historyOf) {
        setError(ctx, GY_ERROR_NotImplemented);
        return failure;
    }
    // The history gets no pin of its own here. The provider's pin covers the call, so historyOf
    // must return a history that its provider keeps alive until op is done.
    GyUndoHistory* history = impl->historyOf(ctx, pinned.get());
    if (!history) {
        // Having no history is a normal state for a provider, so the caller chooses: getHistory
        // adds no code, while lock and unlock report InvalidState. The returned value is the same
        // failure either way.
        if (noneIsFailure) setError(ctx, GY_ERROR_InvalidState);
        return failure;
    }
    return op(ctx, history);
}

gyHandle apiGetHistory(gyHandle e, gyHandle p) noexcept {
    // A null handle therefore has two meanings: with a code the lookup or the handle failed,
    // without one the provider has no history at present. The typed null makes R deduce as
    // gyHandle.
    return onProvider(e, p, gyHandle{nullptr}, false, [](GyRuntimeContext* c, GyUndoHistory* u) {
        // handOut would be wrong here: it destroys the object when no handle can be made, and this
        // history belongs to the provider.
        return publicHandle(makeHandle(c, u, GY_HANDLE_Public));
    });
}
bool apiLockProvided(gyHandle e, gyHandle p) noexcept {
    // Locking needs a history to act on, so a missing one counts as a failure, unlike in
    // apiGetHistory.
    return onProvider(e, p, false, true,
                      [](GyRuntimeContext* c, GyUndoHistory* u) { return lockHistory(c, u); });
}
bool apiUnlockProvided(gyHandle e, gyHandle p) noexcept {
    return onProvider(e, p, false, true,
                      [](GyRuntimeContext* c, GyUndoHistory* u) { return unlockHistory(c, u); });
}

} // namespace

const GyUndoHistoryApi kUndoHistoryApiTable{
    .canUndo = apiCanUndo,
    .undo = apiUndo,
    .canRedo = apiCanRedo,
    .redo = apiRedo,
    .beginTransaction = apiBegin,
    .commitTransaction = apiCommit,
    .abortTransaction = apiAbort,
    .historyDepth = apiDepth,
    .getMaxLevels = apiGetMaxLevels,
    .setMaxLevels = apiSetMaxLevels,
    .getHysteresis = apiGetHysteresis,
    .setHysteresis = apiSetHysteresis,
    .setHistoryMark = apiSetHistoryMark,
};

// The handle from getHistory is what the functions of kUndoHistoryApiTable take as their history.
// Lock and unlock take the provider's handle instead and look the history up anew on each call.
const GyHistoryProviderApi kHistoryProviderApiTable{
    .getHistory = apiGetHistory,
    .lockHistory = apiLockProvided,
    .unlockHistory = apiUnlockProvided,
};

} // namespace gy
