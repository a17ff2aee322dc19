// The codecs write streams in one-byte items through the stream's class table (they read
// them the same way, through nextStreamByte).
#include "glyphora/gy_streams.h"
#include "runtime/charset/codec.h"

namespace gy {

bool streamWriteBytes(GyRuntimeContext* ctx, GyOutputStream* out, const uint8_t* bytes,
                      uint32_t count) noexcept {
    return out->vtable->write(ctx, out, bytes, 1, count);
}

} // namespace gy
