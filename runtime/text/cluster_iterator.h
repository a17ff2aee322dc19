// The grapheme-cluster cursor over a String's bytes (or any buffer in a codec).
#pragma once

#include <cstdint>

#include "glyphora/gy_string.h"

namespace gy {

// The look-ahead kept in the iterator's reserved fields: the cursor after the code point that
// ended the last cluster, that code point, and its break class (-1 while nothing was read ahead).
inline GyCodecCursor& lookAheadCursor(GyClusterIterator* it) noexcept { return it->reservedCursor; }
inline int32_t& lookAheadCodePoint(GyClusterIterator* it) noexcept { return it->reserved[0]; }
inline int32_t& lookAheadClass(GyClusterIterator* it) noexcept { return it->reserved[1]; }

// An iterator before the first cluster of `bytes`: both cluster cursors at the codec's init
// cursor (after a mark it recognises), count 0, nothing read ahead.
GyClusterIterator clusterIteratorAt(GyRuntimeContext* ctx, const GyByteBuffer* bytes,
                                    const GyCharsetCodec* codec) noexcept;

// Moves the iterator over the next cluster, writes its first `capacity` code points to `out`
// (which may be null when capacity is 0) and answers the cluster's full code-point count. Each
// code point is decoded once: the one that ends a cluster is kept as the look-ahead. Answers 0,
// moving nothing, when the cluster end is already at the end of the text.
uint32_t nextCluster(GyRuntimeContext* ctx, GyClusterIterator* it, int32_t* out,
                     uint32_t capacity) noexcept;

// True once the iterator has passed the last cluster.
inline bool clusterIteratorAtEnd(const GyClusterIterator* it) noexcept {
    return it->clusterEnd.position >= it->bytes->length;
}

} // namespace gy
