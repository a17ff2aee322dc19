// TextReader (type 26): code points from an input stream through a character-set codec.
#pragma once

#include <cstdint>

#include "glyphora/gy_text_io.h"

namespace gy {

// The initialiser with arguments: the block must be a GyTextReaderArgs of its exact size with a
// stream and a codec, else InvalidInitArguments. The codec state starts clear; replacement 0
// means U+001A.
bool textReaderInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                            uint32_t size) noexcept;
// Builds a reader in place (it owns nothing; end it with destroyTextReaderInPlace).
bool initTextReader(GyRuntimeContext* ctx, GyTextReader* reader, GyInputStream* input,
                    const GyCharsetCodec* codec, uint32_t replacement) noexcept;
void destroyTextReaderInPlace(GyRuntimeContext* ctx, GyTextReader* reader) noexcept;

bool textReadChar(GyRuntimeContext* ctx, GyTextReader* reader, int32_t* codePoint) noexcept;

extern const GyTextReaderMethods kTextReaderMethods;
extern const GyTypeDescriptorLong kTextReaderDescriptor;

} // namespace gy
