// TextWriter (type 27): code points to an output stream through a character-set codec; over a
// fixed MemoryOutputStream that fills up it goes on counting, so the caller learns the size
// the whole text needs.
#pragma once

#include <cstdint>

#include "glyphora/gy_text_io.h"

namespace gy {

// The initialiser with arguments: the block must be a GyTextWriterArgs of its exact size with a
// stream and a codec, else InvalidInitArguments. The codec state starts clear; replacement 0
// means U+001A.
bool textWriterInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                            uint32_t size) noexcept;
bool initTextWriter(GyRuntimeContext* ctx, GyTextWriter* writer, GyOutputStream* output,
                    const GyCharsetCodec* codec, uint32_t replacement) noexcept;
void destroyTextWriterInPlace(GyRuntimeContext* ctx, GyTextWriter* writer) noexcept;

bool textWriteChar(GyRuntimeContext* ctx, GyTextWriter* writer, int32_t codePoint) noexcept;

extern const GyTextWriterMethods kTextWriterMethods;
extern const GyTypeDescriptorLong kTextWriterDescriptor;

} // namespace gy
