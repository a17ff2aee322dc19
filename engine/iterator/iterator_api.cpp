#include "engine/iterator/iterator_api.h"

#include "engine/export_frame.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/iterator.h"
#include "runtime/object/list_iterator.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(GyIteratorApi) == 16);
static_assert(sizeof(void*) != 8 || sizeof(GyListIteratorApi) == 24);

namespace {

// The iterator behind a pinned handle when it is of the interface's class, else null with
// InvalidHandle (left by the pin) or NotImplemented recorded.
void* apiIterator(GyRuntimeContext* ctx, const PinnedObject& pinned, bool listOnly) noexcept {
    void* object = pinned.get();
    if (!object) return nullptr;
    if (!(listOnly ? isListIterator(ctx, object) : isIterator(ctx, object))) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return object;
}

int32_t isAtEndEntry(gyHandle engine, gyHandle iterator, bool listOnly) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return -1;
    PinnedObject pinned(ctx, iterator);
    void* it = apiIterator(ctx, pinned, listOnly);
    if (!it) return -1;
    bool atEnd = iteratorIsAtEnd(ctx, it);
    if (getError(ctx)) return -1; // a subclass without the slot
    return atEnd ? 1 : 0;
}

bool nextEntry(gyHandle engine, gyHandle iterator, bool listOnly) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, iterator);
    void* it = apiIterator(ctx, pinned, listOnly);
    if (!it) return false;
    if (iteratorIsAtEnd(ctx, it)) {
        if (!getError(ctx)) setError(ctx, GY_ERROR_NoSuchItem);
        return false;
    }
    return iteratorNext(ctx, it);
}

int32_t iteratorApiIsAtEnd(gyHandle engine, gyHandle iterator) noexcept {
    return isAtEndEntry(engine, iterator, false);
}
bool iteratorApiNext(gyHandle engine, gyHandle iterator) noexcept {
    return nextEntry(engine, iterator, false);
}

int32_t listIteratorApiIsAtEnd(gyHandle engine, gyHandle iterator) noexcept {
    return isAtEndEntry(engine, iterator, true);
}
bool listIteratorApiNext(gyHandle engine, gyHandle iterator) noexcept {
    return nextEntry(engine, iterator, true);
}

gyHandle listIteratorApiCurrent(gyHandle engine, gyHandle iterator) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    PinnedObject pinned(ctx, iterator);
    void* it = apiIterator(ctx, pinned, true);
    if (!it) return nullptr;
    const auto* vt =
        static_cast<const GyListIteratorVtable*>(static_cast<GyListIterator*>(it)->base.vtable);
    if (vt->isAtEnd(ctx, it)) {
        setError(ctx, GY_ERROR_NoSuchItem);
        return nullptr;
    }
    void* object = vt->current(ctx, it);
    if (!object) return nullptr;
    // Every call makes a handle of its own, which the client releases.
    return publicHandle(makeHandle(ctx, object, GY_HANDLE_Public));
}

} // namespace

const GyIteratorApi kIteratorApi{
    .isAtEnd = iteratorApiIsAtEnd,
    .next = iteratorApiNext,
};

const GyListIteratorApi kListIteratorApi{
    .isAtEnd = listIteratorApiIsAtEnd,
    .next = listIteratorApiNext,
    .current = listIteratorApiCurrent,
};

const GyTypeDescriptorLong kIteratorApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_IteratorApi, .functions = &kIteratorApi});

const GyTypeDescriptorLong kListIteratorApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_ListIteratorApi, .functions = &kListIteratorApi});

} // namespace gy
