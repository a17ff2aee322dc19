// SwappingInputStream (22) and SwappingOutputStream (23): byte-order filters that reverse the
// bytes of each item on its way through. Whole items go to the inner stream, so a filter over
// another filter (a little-endian chunk inside a big-endian one) reads each value right.
#pragma once

#include "glyphora/gy_chunks.h"

namespace gy {

extern const GyTypeDescriptorLong kSwappingInputStreamDescriptor;
extern const GyTypeDescriptorLong kSwappingOutputStreamDescriptor;

} // namespace gy
