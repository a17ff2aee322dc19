// Decodes arbitrary bytes with every character-set codec, in buffers and on streams, and
// checks the invariants a caller relies on: `next` always moves forward and stays inside the
// buffer, bulk transcoding gives the code points that `next` gives, decoded text transcoded into
// another codec decodes back to itself (what the target cannot hold as its replacement), and
// nothing leaks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/charset/codec.h"
#include "runtime/charset/transcoding.h"
#include "runtime/core/context.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/text/byte_buffer.h"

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

// What the destination's cursor writes for a code point its codec cannot hold, read back: the
// Unicode codecs write it as it is, the single-byte ones its low byte, both 0x1A after init.
constexpr int32_t kReplacement = 0x1A;

bool isUtf16(const GyCharsetCodec* c) {
    return c->id == GY_CODEC_Utf16 || c->id == GY_CODEC_Utf16BE || c->id == GY_CODEC_Utf16LE;
}

// Which scalar values `to` holds: the Unicode codecs all of them (UTF-8 writes U+FFFE and
// U+FFFF as the replacement), a single-byte codec what one of its bytes decodes to.
struct Repertoire {
    const GyCharsetCodec* codec;
    std::vector<int32_t> bytes; // sorted; empty for the Unicode codecs

    Repertoire(GyRuntimeContext* ctx, const GyCharsetCodec* c) : codec(c) {
        if (c->id > GY_CODEC_Windows1252) return;
        for (uint32_t b = 0; b < 256; ++b) {
            uint8_t byte = static_cast<uint8_t>(b);
            GyByteBuffer one = gy::byteBufferView(&byte, 1);
            GyCodecCursor cursor{};
            c->init(ctx, &one, &cursor);
            bytes.push_back(c->next(ctx, &one, &cursor));
        }
        std::sort(bytes.begin(), bytes.end());
    }
    bool holds(int32_t cp) const {
        if (codec->id == GY_CODEC_Utf8 || codec->id == GY_CODEC_Utf8Y) return cp != 0xFFFE && cp != 0xFFFF;
        return bytes.empty() || std::binary_search(bytes.begin(), bytes.end(), cp);
    }
};

// The text decoded from `other` after transcoding `decoded` into `to` must be `decoded`, each
// scalar value the target cannot hold replaced. A value that is no scalar value may come back
// as anything, in UTF-16 even as more or fewer code points (a surrogate pair forms, a large value
// splits), so there only the text before the first one is compared; elsewhere it stays one code
// point at most, and when none was dropped the whole text is compared position by position.
void checkRoundTrip(GyRuntimeContext* ctx, const std::vector<int32_t>& decoded, const GyCharsetCodec* to,
                    const std::vector<int32_t>& back) {
    size_t firstOther = 0;
    while (firstOther < decoded.size() && gy::isScalarValue(decoded[firstOther])) ++firstOther;
    size_t compared = decoded.size();
    if (firstOther < decoded.size() && (isUtf16(to) || back.size() != decoded.size())) compared = firstOther;
    else if (back.size() != decoded.size()) abort();
    if (back.size() < compared) abort();
    const Repertoire target(ctx, to);
    for (size_t i = 0; i < compared; ++i) {
        int32_t d = decoded[i];
        if (!gy::isScalarValue(d)) continue;
        if (back[i] != (target.holds(d) ? d : kReplacement)) abort();
    }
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
    to->init(ctx, &other, &oc);
    if (!gy::transcodeAppend(ctx, from, &source, &s2, to, &other, &oc)) abort();
    checkRoundTrip(ctx, decoded, to, decodeAll(ctx, to, other));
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
