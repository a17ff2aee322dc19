// Client text: the one way text crosses the public API. Every public interface that takes text
// from a client or gives text back goes through these conversions, with a Charset handle (0:
// the context's default Charset) naming the client's character set.
//
// Input records {data, length}: length -1 reads up to the first zero character; any other
// negative length is InvalidArgument. Output records: length is the capacity on entry (negative:
// InvalidArgument, or InvalidPointer for -1 where noted) and, on success, the byte count of the
// whole text, however much of it fitted; nothing is written past the capacity and no terminator
// is written. A failed encoding leaves the output length as it was.
#pragma once

#include <cstdint>

#include "glyphora/gy_charset.h"

namespace gy {

// Class method 3: source text in one Charset into a client buffer in another. InvalidPointer
// for a null record or null source data with a non-zero length; InvalidData for malformed
// UTF-8 and for UTF-16/32 text that ends inside a unit; undecodable bytes read as the source's
// replacement, and a lone UTF-16 surrogate, at the end too, as U+FFFD.
bool transcodeClientText(GyRuntimeContext* ctx, const GyCharset* source,
                         const GyClientText* sourceText, const GyCharset* destination,
                         GyClientText* destinationText) noexcept;

// Class method 6: a new String in the Charset's codec holding the text (flags 0: undecodable
// input is InvalidArgument), or null with the code recorded. InvalidPointer for a null record or
// null data.
GyString* newStringFromClientText(GyRuntimeContext* ctx, GyHandleValue charset,
                                  const GyClientText* text) noexcept;
// Class method 7: the String's text into the client buffer. InvalidPointer for a null record.
bool stringToClientText(GyRuntimeContext* ctx, const GyString* string, GyHandleValue charset,
                        GyClientText* text) noexcept;
// Class method 8: the text decoded into destination (emptied first) in destinationCodec, with
// GY_CLIENT_TEXT_* flags. InvalidPointer for a null record, or null data with a length other
// than 0; InvalidArgument for an undecodable character without GY_CLIENT_TEXT_REPLACE (an
// undefined windows-1252 byte whatever the flags) and for an empty result without
// GY_CLIENT_TEXT_ALLOW_EMPTY; InvalidData for malformed UTF-8 and for UTF-16/32 text that ends
// inside a unit; ObjectReadOnly for a read-only destination. On failure the destination holds
// what was converted so far.
bool clientTextToBytes(GyRuntimeContext* ctx, GyHandleValue charset, const GyClientText* text,
                       GyByteBuffer* destination, const GyCharsetCodec* destinationCodec,
                       uint32_t flags) noexcept;
// Class method 9: the source text into the client buffer. InvalidPointer for a null record or
// an output length of -1.
bool bytesToClientText(GyRuntimeContext* ctx, const GyByteBuffer* source,
                       const GyCharsetCodec* sourceCodec, GyHandleValue charset,
                       GyClientText* text) noexcept;

} // namespace gy
