/* Charset (type 101) and its public interface CharsetApi (151).
 *
 * A Charset names the character set in which a client passes text to the engine and takes
 * text back: one of the built-in codecs, and a replacement character. Every engine has a
 * default Charset (UTF-8, replacement U+001A, unless replaced through the engine-level type
 * property GY_ENGINE_PROPERTY_DefaultCharset); wherever a call takes a Charset handle, 0 means
 * that default, and the call fails with GY_ERROR_InvalidHandle when there is none.
 *
 * Creating a Charset: gyCreateObject(engine, GY_TYPEID_Charset) gives UTF-8;
 * gyCreateObjectEx(engine, GY_TYPEID_Charset, "UTF-16", GY_CHARSET_NAME_SIZE) names the
 * character set, exactly and case-sensitively ("US-ASCII", "ISO-8859-1", "ISO-8859-15",
 * "windows-1252", "UTF-8", "UTF-8Y", "UTF-16", "UTF-16BE", "UTF-16LE", "UTF-32", "UTF-32BE",
 * "UTF-32LE"). The argument pointer is the name itself; a null pointer gives UTF-8. Another size
 * fails with GY_ERROR_InvalidValueSize, an unknown name with GY_ERROR_InvalidArgument.
 *
 * Client text crosses the API as a GyClientText {data, length}. On input, length is the byte
 * count, or -1 for a text that ends at its first zero character. On output, data points to
 * writable memory, length is its capacity on entry and, on success, the number of bytes the
 * whole text needs, even when that is more than the capacity: the bytes beyond the capacity
 * are not written, so a client that gets back a length above its capacity calls again with a
 * larger buffer ({NULL, 0} asks for the length alone). No terminator is written. Writers of
 * UTF-16, UTF-32 and UTF-8Y start their output with a byte-order mark. A negative output
 * capacity is refused. */
#ifndef GLYPHORA_GY_CHARSET_H
#define GLYPHORA_GY_CHARSET_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_codecs.h"
#include "gy_runtime.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_Charset 101
#define GY_INTERFACEID_CharsetApi 151

/* The size argument that goes with a Charset name (the name pointer's size). */
#define GY_CHARSET_NAME_SIZE ((uint32_t)sizeof(const char *))

/* CharsetApi (public interface 151), in slot order. Every function takes the engine handle
 * first (GY_ERROR_InvalidEngine for a bad one, 0 included), then resolves its object handles
 * (GY_ERROR_InvalidHandle), then checks that the object is a Charset (GY_ERROR_NotImplemented).
 * Failure answers false, or GY_CHARSET_API_FAILED for getReplacement, with the code in
 * gyGetError(engine). */
#define GY_CHARSET_API_FAILED 0xFFFFFFFFu

typedef struct GyCharsetApi {
    /* 1: the Charset's replacement character. */
    uint32_t (*getReplacement)(gyHandle engine, gyHandle charset);
    /* 2: sets the replacement character: GY_ERROR_ObjectReadOnly while the engine holds the
     * Charset (the default Charset always), GY_ERROR_InvalidArgument for a value that does not
     * survive a round trip through the character set (US-ASCII takes only 0x00-0x7F). */
    bool (*setReplacementU32)(gyHandle engine, gyHandle charset, uint32_t value);
    /* 3, 4: the same with a 16-bit or 8-bit value. */
    bool (*setReplacementU16)(gyHandle engine, gyHandle charset, uint16_t value);
    bool (*setReplacementU8)(gyHandle engine, gyHandle charset, uint8_t value);
    /* 5: converts the source text from the source Charset into the destination buffer in the
     * destination Charset (either handle 0: the default). A Charset that cannot decode a byte
     * reads it as its replacement character; one that cannot encode a character writes its
     * replacement. GY_ERROR_InvalidObjectType when the destination is not a Charset,
     * GY_ERROR_InvalidPointer for a null record or source data, GY_ERROR_InvalidArgument for a
     * source length below -1 or a negative destination capacity, GY_ERROR_InvalidData for
     * malformed UTF-8. */
    bool (*transcode)(gyHandle engine, gyHandle source, const GyClientText *sourceText,
                      gyHandle destination, GyClientText *destinationText);
} GyCharsetApi;

/* ---- Component ABI: the Charset object and its class methods ---- */

/* A Charset instance. The replacement is read and written atomically; change it only through
 * setReplacementCharacter. */
typedef struct GyCharset {
    GySharedObject base;
    uint32_t replacement;
    const GyCharsetCodec *codec;
} GyCharset;

/* Flags of clientTextToBytes: 1, an empty result is not an error; 2, undecodable input becomes
 * the Charset's replacement (without this flag it fails with InvalidArgument); 4, the result
 * is normalised to NFC. */
#define GY_CLIENT_TEXT_ALLOW_EMPTY 1u
#define GY_CLIENT_TEXT_REPLACE 2u
#define GY_CLIENT_TEXT_NFC 4u

/* Class methods of Charset, in slot order. A charset handle of 0 names the default Charset;
 * any other value is a handle of the context's handle table. Every method that converts holds
 * a strong reference on the Charset it uses for its whole run. Failure records the code. */
typedef struct GyCharsetMethods {
    /* 1 */
    uint32_t (*getReplacementCharacter)(GyRuntimeContext *ctx, const GyCharset *charset);
    /* 2: false with InvalidArgument (value unchanged) when the code point does not survive a
     * round trip through the codec. */
    bool (*setReplacementCharacter)(GyRuntimeContext *ctx, GyCharset *charset,
                                    uint32_t codePoint);
    /* 3: as GyCharsetApi.transcode, between two Charsets. */
    bool (*transcode)(GyRuntimeContext *ctx, const GyCharset *source,
                      const GyClientText *sourceText, const GyCharset *destination,
                      GyClientText *destinationText);
    /* 4: the context's default Charset with a strong reference that the caller drops
     * (GyReferenceServices.dropStrongRef), or null: InvalidHandle when there is none and it is
     * required. */
    GyCharset *(*defaultCharset)(GyRuntimeContext *ctx, bool required);
    /* 5: makes the Charset the default (null: no default). The context holds it by a strong
     * reference, taken before the old default's is dropped. False (LimitReached) only when no
     * strong reference can be taken. */
    bool (*setDefaultCharset)(GyRuntimeContext *ctx, GyCharset *charset);
    /* 6: a new String in the Charset's codec holding the client text, or null. */
    GyString *(*newStringFromClientText)(GyRuntimeContext *ctx, GyHandleValue charset,
                                         const GyClientText *text);
    /* 7: the String's text encoded into the client buffer. */
    bool (*stringToClientText)(GyRuntimeContext *ctx, const GyString *string,
                               GyHandleValue charset, GyClientText *text);
    /* 8: the client text decoded into destination (emptied first) in destinationCodec, with
     * GY_CLIENT_TEXT_* flags. On failure destination holds what was converted so far. */
    bool (*clientTextToBytes)(GyRuntimeContext *ctx, GyHandleValue charset,
                              const GyClientText *text, GyByteBuffer *destination,
                              const GyCharsetCodec *destinationCodec, uint32_t flags);
    /* 9: the source text encoded into the client buffer. */
    bool (*bytesToClientText)(GyRuntimeContext *ctx, const GyByteBuffer *source,
                              const GyCharsetCodec *sourceCodec, GyHandleValue charset,
                              GyClientText *text);
} GyCharsetMethods;

#ifdef __cplusplus
}
#endif

#endif
