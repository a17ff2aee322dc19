/* TextReader (type 26) and TextWriter (type 27): code points read from an input stream and
 * written to an output stream through one character-set codec, with the codec's running state
 * and a replacement character. Printers, lexers and media handlers build them in place (the
 * records are public for that) or create them through the registry with these argument blocks,
 * and call them through their one class method. The streams are those of gy_streams.h (declared
 * here through gy_codecs.h). */
#ifndef GLYPHORA_GY_TEXT_IO_H
#define GLYPHORA_GY_TEXT_IO_H

#include <stdbool.h>
#include <stdint.h>

#include "gy_codecs.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Argument blocks of the initialisers with arguments; the size passed must be the block's
 * sizeof. The stream is not owned; the codec is a static record. A replacement of 0 means
 * U+001A. */
typedef struct GyTextReaderArgs {
    GyInputStream *input;
    const GyCharsetCodec *codec;
    uint32_t replacement;
} GyTextReaderArgs;

typedef struct GyTextWriterArgs {
    GyOutputStream *output;
    const GyCharsetCodec *codec;
    uint32_t replacement;
} GyTextWriterArgs;

/* endsAtNul is set when the input is an unbounded MemoryInputStream: a text of unknown length
 * that ends at its first zero code point. atEnd is set once that zero was read, so that no
 * later call reads past it. */
typedef struct GyTextReader {
    const void *vtable;
    GyInputStream *input;
    uint8_t endsAtNul;
    uint8_t atEnd;
    const GyCharsetCodec *codec;
    GyCodecStreamState state;
} GyTextReader;

typedef struct GyTextWriter {
    const void *vtable;
    GyOutputStream *output;
    const GyCharsetCodec *codec;
    GyCodecStreamState state;
} GyTextWriter;

/* Class method of TextReader: the next code point. Undecodable input gives what the codec
 * gives (the replacement, for most codecs). False with the code recorded: EndOfData at the end
 * of the stream or at the zero that ends an endsAtNul text; the codec's or the stream's own
 * code otherwise (InvalidData for malformed UTF-8). */
typedef struct GyTextReaderMethods {
    bool (*readChar)(GyRuntimeContext *ctx, GyTextReader *reader, int32_t *codePoint);
} GyTextReaderMethods;

/* Class method of TextWriter: writes one code point (one the codec cannot encode is written as
 * the replacement). Over a MemoryOutputStream that fills up, the character that does not fit
 * and every later one are only counted, and the call succeeds: the stream's bytesWritten then
 * gives the size the whole text needs. The bytes of a character that did not fit whole may
 * remain after the stored text, within the stream's capacity. False with the stream's code
 * for any other failure. */
typedef struct GyTextWriterMethods {
    bool (*writeChar)(GyRuntimeContext *ctx, GyTextWriter *writer, int32_t codePoint);
} GyTextWriterMethods;

#ifdef __cplusplus
}
#endif

#endif
