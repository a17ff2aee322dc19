// Charset (type 101): the public object that names a client character set (a codec and a
// replacement character), the context's default Charset held in the type's static data, and
// CharsetApi (151). The conversions of client text are in client_text.h.
#pragma once

#include <cstdint>

#include "glyphora/gy_charset.h"

namespace gy {

// Whether the object is a Charset (false for null).
bool isCharset(GyRuntimeContext* ctx, const void* object) noexcept;
// Whether the context has the Charset type registered (an engine context does; the root does
// not).
bool hasCharsetType(GyRuntimeContext* ctx) noexcept;

// The replacement character, read atomically.
uint32_t charsetReplacement(const GyCharset* charset) noexcept;
uint32_t getReplacementCharacter(GyRuntimeContext* ctx, const GyCharset* charset) noexcept;
// False with InvalidArgument (value unchanged) when the code point does not survive a round
// trip through the codec.
bool setReplacementCharacter(GyRuntimeContext* ctx, GyCharset* charset,
                             uint32_t codePoint) noexcept;

// The default with a strong reference that the caller drops, or null (InvalidHandle when there
// is none and one is required; LimitReached when no reference can be taken).
GyCharset* defaultCharset(GyRuntimeContext* ctx, bool required) noexcept;
bool setDefaultCharset(GyRuntimeContext* ctx, GyCharset* charset) noexcept;
// A new UTF-8 Charset (replacement U+001A) made the default; false with the code recorded and
// the old default kept.
bool installNewDefaultCharset(GyRuntimeContext* ctx) noexcept;

// The Charset a charset handle names (0: the default, required), with a strong reference that
// releaseCharset drops; null with InvalidHandle, or InvalidObjectType when the object is not a
// Charset.
GyCharset* resolveCharset(GyRuntimeContext* ctx, GyHandleValue handle) noexcept;
void releaseCharset(GyRuntimeContext* ctx, const GyCharset* charset) noexcept;

// Holds a resolved Charset for a scope.
class CharsetRef {
public:
    CharsetRef(GyRuntimeContext* ctx, GyHandleValue handle) noexcept
        : ctx_(ctx), charset_(resolveCharset(ctx, handle)) {}
    ~CharsetRef() { releaseCharset(ctx_, charset_); }
    CharsetRef(const CharsetRef&) = delete;
    CharsetRef& operator=(const CharsetRef&) = delete;
    GyCharset* get() const noexcept { return charset_; }

private:
    GyRuntimeContext* ctx_;
    GyCharset* charset_;
};

extern const GyCharsetMethods kCharsetMethods;
extern const GyCharsetApi kCharsetApi;
extern const GyTypeDescriptorLong kCharsetDescriptor;
extern const GyTypeDescriptorLong kCharsetApiDescriptor;

} // namespace gy
