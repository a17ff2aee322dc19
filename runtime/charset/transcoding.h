// Transcoding between codecs: a buffer's text appended to another buffer in another codec.
#pragma once

#include "glyphora/gy_codecs.h"

namespace gy {

// Direct transcoders between UTF-8 and the UTF-16 codecs and from ISO-8859-1 to UTF-8, for
// appending at the end of a destination that is not empty (so no byte-order mark rule applies):
// the bytes are exactly those the codecs' next and replace would give. ASCII goes eight bytes at
// a time. False when the destination cannot grow (it may then hold part of the text).
bool utf8ToUtf16Append(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       GyCodecCursor* sourceCursor, GyByteBuffer* dest,
                       GyCodecCursor* destCursor) noexcept;
bool utf16ToUtf8Append(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       GyCodecCursor* sourceCursor, GyByteBuffer* dest,
                       GyCodecCursor* destCursor) noexcept;
bool latin1ToUtf8Append(GyRuntimeContext* ctx, const GyByteBuffer* source,
                        GyCodecCursor* sourceCursor, GyByteBuffer* dest,
                        GyCodecCursor* destCursor) noexcept;

// Decodes `source` from its cursor to its end through `from` and appends the code points at the
// end of `dest` through `to`, with `destCursor` (its position is set to dest's length first;
// it ends after the new text). False on a failed growth, with dest's length as it was.
bool transcodeAppend(GyRuntimeContext* ctx, const GyCharsetCodec* from, const GyByteBuffer* source,
                     GyCodecCursor* sourceCursor, const GyCharsetCodec* to, GyByteBuffer* dest,
                     GyCodecCursor* destCursor) noexcept;

} // namespace gy
