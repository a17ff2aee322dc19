// CharsetApi (public interface 151): the dispatch table clients get from gyGetInterface. Each
// entry enters the engine, resolves its handles (pinned for the call), checks that the object is
// a Charset and calls the class method.
#include "engine/charset/charset.h"
#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "runtime/core/context.h"
#include "runtime/object/shared_object.h"

namespace gy {

namespace {

// An object held by a strong reference for the call (pinned through its handle, or the default
// Charset), released at the end of the scope.
class HeldObject {
public:
    HeldObject(GyRuntimeContext* ctx, void* object) noexcept : ctx_(ctx), object_(object) {}
    ~HeldObject() {
        if (object_) unpinObject(ctx_, object_);
    }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    void* get() const noexcept { return object_; }

private:
    GyRuntimeContext* ctx_;
    void* object_;
};

// The Charset behind a held API argument, or null: NotImplemented for an object that is not a
// Charset (a handle that could not be held has its code recorded already).
GyCharset* apiCharset(GyRuntimeContext* ctx, const HeldObject& held) noexcept {
    if (!held.get()) return nullptr;
    if (!isCharset(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<GyCharset*>(held.get());
}

// The object of a handle with a strong reference, or null with InvalidHandle. Handle 0 names
// the default Charset only where `defaultAllowed`.
void* holdHandle(GyRuntimeContext* ctx, gyHandle handle, bool defaultAllowed) noexcept {
    if (!handle && defaultAllowed) return defaultCharset(ctx, true);
    return pinHandleObject(ctx, handleValue(handle));
}

bool setReplacement(gyHandle engine, gyHandle charset, uint32_t value) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    HeldObject held(ctx, holdHandle(ctx, charset, false));
    GyCharset* cs = apiCharset(ctx, held);
    if (!cs) return false;
    // The call's own pin is one strong reference; any other means the engine holds the
    // Charset (the default always is held so) and it may not change under its users.
    if ((referenceWordOf(ctx, cs) >> 16) > 1) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    return setReplacementCharacter(ctx, cs, value);
}

uint32_t charsetApiGetReplacement(gyHandle engine, gyHandle charset) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return GY_CHARSET_API_FAILED;
    HeldObject held(ctx, holdHandle(ctx, charset, false));
    GyCharset* cs = apiCharset(ctx, held);
    if (!cs) return GY_CHARSET_API_FAILED;
    return getReplacementCharacter(ctx, cs);
}

bool charsetApiSetReplacementU32(gyHandle engine, gyHandle charset, uint32_t value) noexcept {
    return setReplacement(engine, charset, value);
}

bool charsetApiSetReplacementU16(gyHandle engine, gyHandle charset, uint16_t value) noexcept {
    return setReplacement(engine, charset, value);
}

bool charsetApiSetReplacementU8(gyHandle engine, gyHandle charset, uint8_t value) noexcept {
    return setReplacement(engine, charset, value);
}

bool charsetApiTranscode(gyHandle engine, gyHandle source, const GyClientText* sourceText,
                         gyHandle destination, GyClientText* destinationText) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    HeldObject heldSource(ctx, holdHandle(ctx, source, true));
    GyCharset* from = apiCharset(ctx, heldSource);
    if (!from) return false;
    if (!sourceText) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    CharsetRef to(ctx, handleValue(destination));
    if (!to.get()) return false;
    if (!sourceText->data || !destinationText) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return transcodeClientText(ctx, from, sourceText, to.get(), destinationText);
}

} // namespace

const GyCharsetApi kCharsetApi{
    .getReplacement = charsetApiGetReplacement,
    .setReplacementU32 = charsetApiSetReplacementU32,
    .setReplacementU16 = charsetApiSetReplacementU16,
    .setReplacementU8 = charsetApiSetReplacementU8,
    .transcode = charsetApiTranscode,
};

} // namespace gy
