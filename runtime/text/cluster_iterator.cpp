/*
 * Walks a buffer cluster by cluster, reading at most one code point past each cluster.
 * clusterIteratorAt places every cursor at the codec's start, and nextCluster then begins from the
 * stored look-ahead or a fresh decode and extends the cluster until clusterJoins refuses a code
 * point. The iterator borrows the buffer and codec, so both must outlive it.
 */
#include "runtime/text/cluster_iterator.h"

#include "runtime/unicode/grapheme_cluster.h"
#include "runtime/unicode/unicode_data.h"

namespace gy {

GyClusterIterator clusterIteratorAt(GyRuntimeContext* ctx, const GyByteBuffer* bytes,
                                    const GyCharsetCodec* codec) noexcept {
    GyClusterIterator it{};
    it.bytes = bytes;
    it.codec = codec;
    codec->init(ctx, bytes, &it.clusterStart);
    it.clusterEnd = it.clusterStart;
    lookAheadCursor(&it) = it.clusterStart;
    it.count = 0;
    lookAheadCodePoint(&it) = 0;
    lookAheadClass(&it) = -1;
    return it;
}

uint32_t nextCluster(GyRuntimeContext* ctx, GyClusterIterator* it, int32_t* out,
                     uint32_t capacity) noexcept {
    const GyByteBuffer* bytes = it->bytes;
    // Correct with a look-ahead pending too: clusterEnd was left before that code point.
    it->clusterStart = it->clusterEnd;
    it->count = 0;
    int32_t cp;
    int32_t cls;
    if (lookAheadClass(it) == -1) {
        if (it->clusterEnd.position >= bytes->length) return 0;
        cp = it->codec->next(ctx, bytes, &it->clusterEnd);
        cls = unicode::graphemeBreakClass(uint32_t(cp));
    } else {
        cp = lookAheadCodePoint(it);
        cls = lookAheadClass(it);
        // The look-ahead is already decoded, so the end steps over it; -1 stops it being used
        // twice.
        it->clusterEnd = lookAheadCursor(it);
        lookAheadClass(it) = -1;
    }
    uint32_t count = 0;
    // Past capacity, code points are counted but not stored: capacity 2 and a cluster of 3 writes
    // 2, answers 3.
    if (count < capacity) out[count] = cp;
    ++count;
    unicode::ClusterState state;
    unicode::clusterBegin(state, uint32_t(cp), cls);
    while (it->clusterEnd.position < bytes->length) {
        GyCodecCursor ahead = it->clusterEnd;
        int32_t next = it->codec->next(ctx, bytes, &ahead);
        int32_t nextClass = unicode::graphemeBreakClass(uint32_t(next));
        if (!unicode::clusterJoins(state, uint32_t(next), nextClass)) {
            // Kept for the next call, which starts its cluster with it.
            lookAheadCursor(it) = ahead;
            lookAheadCodePoint(it) = next;
            lookAheadClass(it) = nextClass;
            break;
        }
        it->clusterEnd = ahead;
        if (count < capacity) out[count] = next;
        if (count < UINT32_MAX) ++count;
    }
    it->count = count;
    return count;
}

} // namespace gy
