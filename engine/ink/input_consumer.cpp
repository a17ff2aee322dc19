/*
 * Feeds an ink input's content to a sink piece by piece and manages the links between a consumer
 * and its sources. Attaching walks up the chain to the first consumer with a matching input type
 * or to the ink input at its end, takes strong references and starts the cursor again. After that,
 * prepare compares the change counter kept in state with the ink input's own, drops what was sent
 * when they differ, and update sends on from the cursor. A flag in the same state word decides
 * whether dropping means the sink's content or the consumer's own.
 */
#include "engine/ink/input_consumer.h"

#include "engine/ink/flat_ink.h"
#include "engine/ink/input.h"
#include "engine/ink/structured_input.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"

namespace gy {

// Fixes the size of the structure where pointers are 8 bytes wide; with other pointer sizes the
// first operand makes the check pass.
static_assert(sizeof(void*) != 8 || sizeof(GyInputConsumer) == 72);

namespace {

// The part of state that holds the change counter last seen. Both sides of a comparison go through
// this mask, so a counter of 0x80000005 is stored and compared as 5.
constexpr uint32_t kSeenMask = 0x7FFFFFFFu;

GyInputConsumer* self(void* o) noexcept { return static_cast<GyInputConsumer*>(o); }
const GyInputConsumerVtable* virtuals(const GyInputConsumer* c) noexcept {
    return static_cast<const GyInputConsumerVtable*>(c->base.vtable);
}
// Reads the table pointer from the first word of the object, so the argument has to be an Input
// instance. findSource checks that before an object can become inkInput.
const GyInputVtable* inkVirtuals(const void* input) noexcept {
    return *static_cast<const GyInputVtable* const*>(input);
}

bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

bool clearsItself(const GyInputConsumer* c) noexcept {
    return (c->state & GY_CONSUMER_CLEARS_ITSELF) != 0;
}
uint32_t seenChangeCount(const GyInputConsumer* c) noexcept { return c->state & kSeenMask; }
uint32_t changeCountOf(const void* inkInput) noexcept {
    return static_cast<const InputObject*>(inkInput)->changeCount & kSeenMask;
}
// Replaces only the counter; the flag in the same word must survive, or the next drop would clear
// the wrong side.
void setSeen(GyInputConsumer* c, uint32_t count) noexcept {
    c->state = (c->state & GY_CONSUMER_CLEARS_ITSELF) | (count & kSeenMask);
}
bool atStart(const GyInputCursor& cursor) noexcept {
    return cursor.unit == 0 && cursor.item == 0 && cursor.reserved == 0;
}
// Sending begins again from the start of the ink input as it is now.
void restart(GyInputConsumer* c) noexcept {
    // Without an ink input there is no counter to take over, and the cursor stays as it is.
    if (!c->inkInput) return;
    // Counter and cursor move together: with a fresh cursor but an old counter, the next prepare
    // would see a clear and drop the content once more.
    setSeen(c, changeCountOf(c->inkInput));
    c->cursor = GyInputCursor{0, 0, 0};
}

// A null result is how the chain walks recognise an object that is not a consumer, normally the
// ink input at the end.
const GyInputConsumerTable* consumerTable(GyRuntimeContext* ctx, void* object) noexcept {
    return static_cast<const GyInputConsumerTable*>(
        queryInterface(ctx, object, GY_TYPE_InputConsumerApi));
}

// A sink that answers no InputApi is never cleared (setSink refuses one; a subclass may have
// set the field itself).
void clearSink(GyRuntimeContext* ctx, GyInputConsumer* c, bool keepMemory) noexcept {
    if (!c->sink) return;
    const auto* t =
        static_cast<const GyInputTable*>(queryInterface(ctx, c->sink, GY_TYPE_InputApi));
    // The result of the clear is ignored, so a sink that refuses does not stop the attach, clear
    // or prepare that asked for it.
    if (t && t->clear) t->clear(ctx, c->sink, keepMemory);
}
// What was sent is gone: the consumer's own content when it clears itself, else the sink's.
void dropSent(GyRuntimeContext* ctx, GyInputConsumer* c, bool keepMemory) noexcept {
    if (!clearsItself(c)) {
        clearSink(ctx, c, keepMemory);
        return;
    }
    if (virtuals(c)->clearOwnContent) virtuals(c)->clearOwnContent(ctx, c, keepMemory);
}

// Tells two states apart: nothing attached at all, and attached through a provider, where inkInput
// is null and there is no ink for this consumer to send.
bool requireInkInput(GyRuntimeContext* ctx, const GyInputConsumer* c) noexcept {
    if (!c->input) return fail(ctx, GY_ERROR_InputNotAttached);
    if (!c->inkInput) return fail(ctx, GY_ERROR_NotImplemented);
    return true;
}

// ---- Attaching ----

struct Source {
    // After a successful findSource exactly one of the two fields is set. Both stay null when
    // consumerAttach is called with a null input, which detaches.
    void* provider = nullptr;
    void* inkInput = nullptr;
};

// Whether following attached inputs from `input` comes back to the consumer, or runs on past
// any real chain's length.
bool leadsBack(GyRuntimeContext* ctx, const GyInputConsumer* c, void* input) noexcept {
    void* candidate = input;
    for (uint32_t links = 0; candidate; ++links) {
        // The comparison comes before the first step, so attaching a consumer to itself is caught
        // at link 0. Links 0 to 255 may be passed; a further object at link 256 is refused whether
        // it is a consumer or an ink input.
        if (candidate == c || links == kMaxConsumerChain) return true;
        const GyInputConsumerTable* t = consumerTable(ctx, candidate);
        // The end of the chain, or an object of some other kind; findSource judges which.
        if (!t || !t->attachedInput) return false;
        candidate = t->attachedInput(ctx, candidate);
    }
    return false;
}

// The walk from a new input: the first consumer whose input type is this one's (or a subtype)
// provides; otherwise the chain must end in an ink input this consumer accepts. The chain is
// known not to lead back, so the walk ends.
bool findSource(GyRuntimeContext* ctx, GyInputConsumer* c, void* input, Source* out) noexcept {
    const GyInputConsumerVtable* v = virtuals(c);
    // With no input type of its own the consumer can match no provider, and the walk can then
    // succeed only at an ink input.
    GyType* own = v->inputType ? v->inputType(ctx, c) : nullptr;
    GyType* inkClass = getType(ctx, GY_TYPE_Input);
    for (void* candidate = input;;) {
        if (const GyInputConsumerTable* t = consumerTable(ctx, candidate)) {
            GyType* type = t->inputType ? t->inputType(ctx, candidate) : nullptr;
            if (own && type && (type == own || isSubtype(ctx, type, own))) {
                // The caller has checked only the directly attached object. One found further up
                // the chain must be a shared object too, because holdAll takes a strong reference
                // on it.
                if (!isSharedObject(ctx, candidate)) return fail(ctx, GY_ERROR_InvalidObjectType);
                out->provider = candidate;
                return true;
            }
            // No match here, so the search goes one link up. A consumer that has nothing attached
            // ends the chain without any ink, and the attach is refused.
            candidate = t->attachedInput ? t->attachedInput(ctx, candidate) : nullptr;
            if (!candidate) return fail(ctx, GY_ERROR_InvalidObjectType);
            continue;
        }
        // Only an Input may be the ink input: its virtual table is what sending calls.
        if (!inkClass || !isInstance(ctx, candidate, inkClass) || !v->acceptsInput ||
            !v->acceptsInput(ctx, c, candidate))
            return fail(ctx, GY_ERROR_InvalidObjectType);
        out->inkInput = candidate;
        return true;
    }
}

// Strong references on the new input and what was found through it; on failure none is left.
bool holdAll(GyRuntimeContext* ctx, void* input, const Source& s) noexcept {
    // The same object can be both the input and the provider or ink input. It is then referenced
    // once for each role, and releaseAll drops it once for each role.
    if (!addStrongRef(ctx, input)) return false;
    void* more[] = {s.provider, s.inkInput};
    for (size_t i = 0; i < 2; ++i) {
        if (!more[i] || addStrongRef(ctx, more[i])) continue;
        // Undoes the references taken before the one that failed: if the ink input fails (i is 1),
        // the provider's is withdrawn here and the input's just after.
        for (size_t j = 0; j < i; ++j)
            if (more[j]) withdrawStrongRef(ctx, more[j]);
        withdrawStrongRef(ctx, input);
        return false;
    }
    return true;
}
void releaseAll(GyRuntimeContext* ctx, void* input, void* provider, void* inkInput) noexcept {
    if (inkInput) dropStrongRef(ctx, inkInput);
    if (provider) dropStrongRef(ctx, provider);
    if (input) dropStrongRef(ctx, input);
}

bool consumerAttach(GyRuntimeContext* ctx, void* o, void* input) noexcept {
    GyInputConsumer* c = self(o);
    Source found;
    // Everything that can refuse comes first: a failed attach changes nothing.
    if (input) {
        if (!isSharedObject(ctx, input)) return fail(ctx, GY_ERROR_InvalidObjectType);
        if (leadsBack(ctx, c, input)) return fail(ctx, GY_ERROR_InvalidArgument);
        if (!findSource(ctx, c, input, &found) || !holdAll(ctx, input, found)) return false;
    }
    // The receiver's view of the old content is gone.
    dropSent(ctx, c, true);
    restart(c);
    void* oldInput = c->input;
    void* oldProvider = c->provider;
    void* oldInk = c->inkInput;
    if (oldInput && !clearsItself(c)) clearSink(ctx, c, true);
    c->input = input;
    c->provider = found.provider;
    c->inkInput = found.inkInput;
    // With a provider or after a detach the counter is 0. That value is not compared with
    // anything, since requireInkInput stops the methods that would read it.
    setSeen(c, found.inkInput ? changeCountOf(found.inkInput) : 0);
    c->cursor = GyInputCursor{0, 0, 0};
    // A provider's consumer works on that provider's output, not on a sink of its own.
    if (found.provider) c->sink = nullptr;
    // Released only after the new references are held and the fields are replaced. Re-attaching
    // the same input therefore never lets its count fall to zero in between, and code run by a
    // release sees the new links.
    releaseAll(ctx, oldInput, oldProvider, oldInk);
    return true;
}

// The sent content is dropped even when no ink input is attached and the call then fails, so false
// does not mean that nothing happened. The ink input itself is not cleared; the next update sends
// it again from the start.
bool consumerClear(GyRuntimeContext* ctx, void* o, bool keepMemory) noexcept {
    GyInputConsumer* c = self(o);
    dropSent(ctx, c, keepMemory);
    if (!c->inkInput) return fail(ctx, GY_ERROR_InvalidState);
    restart(c);
    return true;
}

void* consumerAttachedInput(GyRuntimeContext*, void* o) noexcept { return self(o)->input; }
GyType* consumerInputType(GyRuntimeContext* ctx, void* o) noexcept {
    const GyInputConsumerVtable* v = virtuals(self(o));
    return v->inputType ? v->inputType(ctx, o) : nullptr;
}
void* consumerSink(GyRuntimeContext*, void* o) noexcept { return self(o)->sink; }

const GyInputConsumerTable kConsumerTable{
    .clear = consumerClear,
    .attach = consumerAttach,
    .attachedInput = consumerAttachedInput,
    .inputType = consumerInputType,
    .sink = consumerSink,
};

// ---- Class methods ----

bool setSink(GyRuntimeContext* ctx, GyInputConsumer* c, void* sink) noexcept {
    // No reference is taken on the sink and consumerDestroy releases none, so whoever sets it must
    // keep it alive while it is in use. A null sink is accepted, and the previous sink is not
    // cleared.
    if (!requireInkInput(ctx, c)) return false;
    if (sink && !queryInterface(ctx, sink, GY_TYPE_InputApi))
        return fail(ctx, GY_ERROR_InvalidObjectType);
    // A consumer that clears itself keeps its old counter, so a clear it has not seen yet still
    // reaches clearOwnContent at the next prepare. Otherwise the content sent from now on goes to
    // the new sink, and the current counter is the right start.
    if (!clearsItself(c)) setSeen(c, changeCountOf(c->inkInput));
    c->cursor = GyInputCursor{0, 0, 0};
    c->sink = sink;
    return true;
}

bool prepare(GyRuntimeContext* ctx, GyInputConsumer* c, bool useQuantum) noexcept {
    if (!requireInkInput(ctx, c)) return false;
    uint32_t now = changeCountOf(c->inkInput);
    // Tested for inequality, not order, because the counter wraps. Two clears since the last call,
    // say from 4 to 6, lead to one drop.
    if (now != seenChangeCount(c)) {
        dropSent(ctx, c, false);
        setSeen(c, now);
        c->cursor = GyInputCursor{0, 0, 0};
    }
    const GyInputVtable* v = inkVirtuals(c->inkInput);
    // The transform is computed only before anything has been sent. Changing it midway would give
    // later strokes another scale or offset than those the sink already has. Any other
    // transformMode leaves it untouched.
    if (atStart(c->cursor) && v->updateTransform) {
        if (c->transformMode == GY_CONSUMER_TRANSFORM_Normalize)
            v->updateTransform(ctx, c->inkInput, useQuantum, true);
        else if (c->transformMode == GY_CONSUMER_TRANSFORM_Translate)
            v->updateTransform(ctx, c->inkInput, useQuantum, false);
    }
    return true;
}

bool update(GyRuntimeContext* ctx, GyInputConsumer* c, bool useQuantum) noexcept {
    if (!prepare(ctx, c, useQuantum)) return false;
    const GyInputVtable* v = inkVirtuals(c->inkInput);
    if (!v->sendRange) return fail(ctx, GY_ERROR_NotImplemented);
    // The cursor goes by address because sendRange is what moves it on; update itself never does.
    return v->sendRange(ctx, c->inkInput, c->sink, &c->cursor, nullptr);
}

// Changes one bit only, since the rest of state is the counter last seen.
void setClearsItself(GyRuntimeContext*, GyInputConsumer* c, bool flag) noexcept {
    if (flag) c->state |= GY_CONSUMER_CLEARS_ITSELF;
    else c->state &= ~GY_CONSUMER_CLEARS_ITSELF;
}

bool reportContent(GyRuntimeContext* ctx, GyInputConsumer* c) noexcept {
    if (!requireInkInput(ctx, c)) return false;
    // Flat ink has no content flags to report, which counts as success. The cursor is not passed,
    // so reporting does not affect what is still to be sent.
    if (!isStructuredInput(ctx, c->inkInput)) return true;
    const GyStructuredInputVtable* v = structuredVtable(c->inkInput);
    if (!v->reportContentFlags) return fail(ctx, GY_ERROR_NotImplemented);
    return v->reportContentFlags(ctx, c->inkInput, c->sink, nullptr, nullptr);
}

// Unlike update, this neither looks for a clear nor computes the transform; a caller that needs
// either calls prepare first. Structured input goes through writeRangeTo, other input through
// sendRange.
bool sendNewContent(GyRuntimeContext* ctx, GyInputConsumer* c) noexcept {
    if (!requireInkInput(ctx, c)) return false;
    if (isStructuredInput(ctx, c->inkInput)) {
        const GyStructuredInputVtable* v = structuredVtable(c->inkInput);
        if (!v->writeRangeTo) return fail(ctx, GY_ERROR_NotImplemented);
        return v->writeRangeTo(ctx, c->inkInput, c->sink, &c->cursor, nullptr);
    }
    const GyInputVtable* v = inkVirtuals(c->inkInput);
    if (!v->sendRange) return fail(ctx, GY_ERROR_NotImplemented);
    return v->sendRange(ctx, c->inkInput, c->sink, &c->cursor, nullptr);
}

// The item count of a flat input of this library's classes, or -1 for any other input.
int64_t flatItemCount(GyRuntimeContext* ctx, void* input) noexcept {
    // Classes are compared by identity because the casts depend on the exact layout. A derived
    // class gives -1, and inputState then keeps its assumption that there is more.
    GyType* type = classOf(ctx, input);
    if (type == getType(ctx, GY_TYPE_FloatInk))
        return static_cast<FlatInkObject<float>*>(input)->store.count;
    if (type == getType(ctx, GY_TYPE_IntInk))
        return static_cast<FlatInkObject<int32_t>*>(input)->store.count;
    if (type == getType(ctx, GY_TYPE_ShortInk))
        return static_cast<FlatInkObject<int16_t>*>(input)->store.count;
    return -1;
}

// Whether a structured input holds anything the cursor has not yet sent: a record not yet
// reached, a last unit not yet begun, items after the cursor, or the end of a unit that was
// open when it was sent and has been closed since.
bool structuredHasMore(GyRuntimeContext* ctx, void* input, const GyInputCursor& cursor) noexcept {
    const GyStructuredInputVtable* v = structuredVtable(input);
    uint32_t n = v->unitCount ? v->unitCount(ctx, input) : 0;
    // Also answers for an input with no units, which keeps n - 1 below from wrapping around.
    if (cursor.unit < 0 || uint32_t(cursor.unit) >= n) return false;
    if (uint32_t(cursor.unit) < n - 1) return true;
    uint32_t items = v->unitItemCount ? v->unitItemCount(ctx, input, n - 1) : 0;
    bool begun = cursor.item > 0 || cursor.reserved != 0;
    bool open = static_cast<const StructuredInputBase*>(input)->state.unitOpen != 0;
    // For a last unit of 4 items with the cursor at item 4, the answer is false while the unit is
    // open and true once it is closed, because its end is still to be sent.
    return !begun || uint32_t(cursor.item) < items || !open;
}

bool inputState(GyRuntimeContext* ctx, GyInputConsumer* c, bool* more, bool* continuing) noexcept {
    // These values stand when the call fails or the item count cannot be told, and they are
    // written out even on failure.
    bool hasMore = true, isContinuing = true;
    bool ok = requireInkInput(ctx, c);
    if (ok) {
        void* ink = c->inkInput;
        bool structured = isStructuredInput(ctx, ink);
        int64_t flatItems = structured ? -1 : flatItemCount(ctx, ink);
        // Only looks: the counter is not taken over and nothing is dropped, so the next prepare
        // still handles the clear.
        if (changeCountOf(ink) != seenChangeCount(c)) {
            // Cleared since: everything is to be sent again, if there is anything.
            isContinuing = false;
            if (structured) {
                const GyStructuredInputVtable* v = structuredVtable(ink);
                hasMore = v->unitCount && v->unitCount(ctx, ink) != 0;
            } else if (flatItems >= 0) {
                hasMore = flatItems != 0;
            }
        } else {
            isContinuing = !atStart(c->cursor);
            if (structured) hasMore = structuredHasMore(ctx, ink, c->cursor);
            else if (flatItems >= 0) hasMore = c->cursor.item < flatItems;
        }
    }
    if (more) *more = hasMore;
    if (continuing) *continuing = isContinuing;
    return ok;
}

// ---- The class ----

bool consumerInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!sharedObjectInit(ctx, o)) return false;
    GyInputConsumer* c = self(o);
    c->input = nullptr;
    c->provider = nullptr;
    c->inkInput = nullptr;
    c->state = 0;
    c->cursor = GyInputCursor{0, 0, 0};
    c->sink = nullptr;
    c->transformMode = GY_CONSUMER_TRANSFORM_Translate;
    return true;
}

void consumerDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    GyInputConsumer* c = self(o);
    void* input = c->input;
    void* provider = c->provider;
    void* ink = c->inkInput;
    // The links are emptied before the references are released, so code run by a release finds a
    // detached consumer.
    c->input = c->provider = c->inkInput = nullptr;
    releaseAll(ctx, input, provider, ink);
    sharedObjectDestroy(ctx, o);
}

const void* consumerQuery(GyRuntimeContext*, int32_t interfaceId) noexcept {
    // Both interfaces are served by one table, which lets a consumer pass the InputApi check in
    // setSink and act as another consumer's sink.
    return interfaceId == GY_TYPE_InputApi || interfaceId == GY_TYPE_InputConsumerApi
               ? &kConsumerTable
               : nullptr;
}

// With inputType and acceptsInput empty, findSource can match neither a provider nor an ink input,
// so attaching anything fails until a subclass fills the slots.
const GyInputConsumerVtable kConsumerVtable{
    .destroy = consumerDestroy,
    .getType = typeOf<GY_TYPE_InputConsumer>,
    .acceptsInput = nullptr,
    .inputType = nullptr,
    .clearOwnContent = nullptr,
};
const GyClassLifecycle kConsumerLifecycle{
    .init = consumerInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kConsumerInfo{
    .instanceSize = instanceSize<GyInputConsumer>,
    .vtable = &kConsumerVtable,
    .lifecycle = &kConsumerLifecycle,
    .queryInterface = {.plain = consumerQuery},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

bool isInputConsumer(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = typeOf<GY_TYPE_InputConsumer>(ctx);
    return object && type && isInstance(ctx, object, type);
}

const GyInputConsumerMethods kInputConsumerMethods{
    .setSink = setSink,
    .update = update,
    .setClearsItself = setClearsItself,
    .prepare = prepare,
    .reportContent = reportContent,
    .sendNewContent = sendNewContent,
    .inputState = inputState,
};

// The short form: no version word.
const GyTypeDescriptorShort kInputConsumerDescriptor{
    .category = GY_CATEGORY_AbstractClass,
    .typeId = GY_TYPE_InputConsumer,
    .baseTypeId = GY_TYPE_SharedObject,
    .aliasId = -1,
    .a = &kConsumerInfo,
    .b = &kInputConsumerMethods,
    .c = nullptr,
};

} // namespace gy
