// UndoHistory (abstract class 112): the branching transaction tree, nested transactions,
// trimming, the barrier, the parent chain, the lock and the observer. The class methods are
// the functions below in the order of GyUndoHistoryMethods; subclasses in other layers and in
// components reach them through that table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_history.h"
#include "glyphora/gy_runtime.h"
#include "runtime/core/context.h"

namespace gy {

// ---- Class methods (see gy_history.h for each contract) ----
bool setParentHistory(GyRuntimeContext* ctx, GyUndoHistory* h, GyUndoHistory* parent) noexcept;
GyHistoryAction* newHistoryAction(GyRuntimeContext* ctx, GyUndoHistory* h, uintptr_t tag) noexcept;
void freeActionGroup(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* action) noexcept;
void freeTransactionNode(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* node) noexcept;
void freeHistorySubtree(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* node) noexcept;
void setHistoryMark(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool canUndo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool undo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool canRedo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool redo(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool beginTransaction(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool commitTransaction(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool abortTransaction(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool recordAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* action) noexcept;
bool doAndRecordAction(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryAction* action) noexcept;
uint64_t currentTransactionId(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
int32_t historyDepth(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
int32_t getMaxLevels(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool setMaxLevels(GyRuntimeContext* ctx, GyUndoHistory* h, int32_t levels) noexcept;
float getHysteresis(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool setHysteresis(GyRuntimeContext* ctx, GyUndoHistory* h, float hysteresis) noexcept;
void suspendTrimming(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
void resumeTrimming(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
void truncateHistory(GyRuntimeContext* ctx, GyUndoHistory* h, GyHistoryNode* node) noexcept;
int32_t historyState(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool lockHistory(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool unlockHistory(GyRuntimeContext* ctx, GyUndoHistory* h) noexcept;
bool setHistoryObserver(GyRuntimeContext* ctx, GyUndoHistory* h, void* observer) noexcept;

// ---- Lifecycle, for subclasses in this layer ----
// The block must be exactly one GyHistoryInitArguments (InvalidInitArguments otherwise).
// A subclass whose own initialisation fails after this succeeded calls undoHistoryDestroy.
bool undoHistoryInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                             uint32_t size) noexcept;
bool undoHistoryInit(GyRuntimeContext* ctx, void* object) noexcept;
void undoHistoryDestroy(GyRuntimeContext* ctx, void* object) noexcept;

// Whether the object is an UndoHistory (an instance of 112 or a subclass).
bool isUndoHistory(GyRuntimeContext* ctx, void* object) noexcept;

// The items of a singly linked list in an array, so that it can be walked backwards without
// searching each predecessor from the head. Short lists stay on the stack; when a long one's
// array cannot be allocated it falls back to walking from the head (slow, never wrong), and
// the caller's error record is left as it was.
template <typename T> class LinkedItems {
public:
    LinkedItems(GyRuntimeContext* ctx, T* first) noexcept;
    ~LinkedItems();
    LinkedItems(const LinkedItems&) = delete;
    LinkedItems& operator=(const LinkedItems&) = delete;

    size_t size() const noexcept { return count_; }
    T* operator[](size_t i) const noexcept;

private:
    static constexpr size_t kInline = 16;
    GyRuntimeContext* ctx_;
    T* first_;
    size_t count_ = 0;
    T** items_ = nullptr; // inline_, a context block, or null (walk from first_)
    T* inline_[kInline];
};

template <typename T>
LinkedItems<T>::LinkedItems(GyRuntimeContext* ctx, T* first) noexcept : ctx_(ctx), first_(first) {
    for (T* p = first; p; p = p->next) ++count_;
    if (count_ <= kInline) {
        items_ = inline_;
    } else {
        uint32_t saved = getError(ctx);
        items_ = static_cast<T**>(contextAlloc(ctx, count_, sizeof(T*)));
        if (!items_) {
            if (saved) setError(ctx, saved);
            else clearError(ctx);
            return;
        }
    }
    size_t i = 0;
    for (T* p = first; p; p = p->next) items_[i++] = p;
}

template <typename T> LinkedItems<T>::~LinkedItems() {
    if (items_ && items_ != inline_) contextFree(ctx_, items_);
}

template <typename T> T* LinkedItems<T>::operator[](size_t i) const noexcept {
    if (items_) return items_[i];
    T* p = first_;
    while (i--) p = p->next;
    return p;
}

extern const GyUndoHistoryMethods kUndoHistoryMethods;
extern const GyUndoHistoryApi kUndoHistoryApiTable;
extern const GyHistoryProviderApi kHistoryProviderApiTable;

extern const GyTypeDescriptorLong kUndoHistoryDescriptor;        // 112
extern const GyTypeDescriptorLong kUndoHistoryApiDescriptor;     // 167
extern const GyTypeDescriptorLong kHistoryProviderApiDescriptor; // 168
extern const GyTypeDescriptorLong kHistoryObserverDescriptor;    // 63

} // namespace gy
