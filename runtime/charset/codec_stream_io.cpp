// The codecs' only contact with streams: one-byte items read and written through the stream's
// class table.
#include "glyphora/gy_streams.h"
#include "runtime/charset/codec.h"

namespace gy {

bool streamReadByte(GyRuntimeContext* ctx, GyInputStream* in, uint8_t* byte) noexcept {
    return in->vtable->read(ctx, in, byte, 1, 1);
}

bool streamWriteBytes(GyRuntimeContext* ctx, GyOutputStream* out, const uint8_t* bytes,
                      uint32_t count) noexcept {
    return out->vtable->write(ctx, out, bytes, 1, count);
}

} // namespace gy
