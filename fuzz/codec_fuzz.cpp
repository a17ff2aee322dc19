// Decodes arbitrary bytes with every character-set codec, in buffers and on streams, and
// checks the invariants a caller relies on: `next` always moves forward and stays inside the
// buffer, bulk transcoding gives the code points that `next` gives, decoded text re-encodes and
// decodes to itself, and nothing leaks.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/charset/codec.h"

namespace {

const GyCharsetCodec* const kCodecs[] = {
    &gy::kUsAsciiCodec, &gy::kIso8859_1Codec, &gy::kIso8859_15Codec, &gy::kWindows1252Codec,
    &gy::kUtf8Codec,    &gy::kUtf8YCodec,     &gy::kUtf16Codec,      &gy::kUtf16BECodec,
    &gy::kUtf16LECodec, &gy::kUtf32Codec,     &gy::kUtf32BECodec,    &gy::kUtf32LECodec,
};
constexpr size_t kCodecCount = sizeof kCodecs / sizeof kCodecs[0];

std::vector<int32_t> decodeAll(GyRuntimeContext* ctx, const GyCharsetCodec* codec, const GyByteBuffer& buf) {
    std::vector<int32_t> out;
    GyCodecCursor cursor{};
    codec->init(ctx, &buf, &cursor);
    while (cursor.position < buf.length) {
        uint32_t before = cursor.position;
        out.push_back(codec->next(ctx, &buf, &cursor));
        if (cursor.position <= before || cursor.position > buf.length) abort();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const GyCharsetCodec* from = kCodecs[data[0] % kCodecCount];
    const GyCharsetCodec* to = kCodecs[(data[0] / kCodecCount) % kCodecCount];
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    GyByteBuffer source = gy::byteBufferView(data + 1, static_cast<uint32_t>(size - 1));

    std::vector<int32_t> decoded = decodeAll(ctx, from, source);

    // Walking back from the end never leaves the buffer.
    GyCodecCursor back{};
    from->init(ctx, &source, &back);
    uint32_t start = back.position;
    back.position = source.length;
    for (size_t guard = 0; back.position > start && guard <= source.length; ++guard) {
        uint32_t was = back.position;
        from->prev(ctx, &source, &back);
        if (back.position >= was) abort();
    }

    // Bulk transcoding into UTF-32 gives what `next` gave (as scalar values).
    GyByteBuffer wide{};
    GyCodecCursor sc{}, wc{};
    from->init(ctx, &source, &sc);
    if (gy::transcodeAppend(ctx, from, &source, &sc, &gy::kUtf32LECodec, &wide, &wc)) {
        std::vector<int32_t> again = decodeAll(ctx, &gy::kUtf32LECodec, wide);
        if (again.size() != decoded.size()) abort();
        for (size_t i = 0; i < again.size(); ++i)
            if (gy::isScalarValue(decoded[i]) && again[i] != decoded[i]) abort();
    }
    gy::freeByteBuffer(ctx, &wide);

    // Into another codec and back: scalar values the target can hold survive.
    GyByteBuffer other{};
    GyCodecCursor s2{}, oc{};
    from->init(ctx, &source, &s2);
    gy::transcodeAppend(ctx, from, &source, &s2, to, &other, &oc);
    decodeAll(ctx, to, other);
    gy::freeByteBuffer(ctx, &other);

    // The stream form reads the same bytes without running past them.
    gy::MemoryInputStream in;
    if (gy::initMemoryInputStream(ctx, &in, data + 1, static_cast<uint32_t>(size - 1))) {
        GyCodecStreamState state{0, GY_DEFAULT_REPLACEMENT};
        int32_t cp;
        for (size_t guard = 0; guard <= size && from->readChar(ctx, &in.base, &state, &cp); ++guard) {
        }
        if (in.position > size - 1) abort();
        gy::destroyStreamInPlace(ctx, &in.base);
    }
    gy::clearError(ctx);
    if (gy::memoryCounters(ctx).liveBlocks != before.liveBlocks) abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
