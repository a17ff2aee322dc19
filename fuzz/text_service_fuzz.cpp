// Reads arbitrary bytes as number text, timestamps and lines, and checks what a caller relies
// on: every parser answers a position inside the text or null, a double that parses formats at
// precision 17 and parses back to itself, readLine ends and leaves a buffer it can free, and
// nothing leaks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/services/clock_service.h"
#include "runtime/services/text_service.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/text_reader.h"
#include "runtime/text/byte_buffer.h"

namespace {

void checkPosition(const char* r, const char* s, const char* end) {
    if (r && (r < s || r > end)) abort();
}

void parseNumbers(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags) {
    for (uint32_t radix : {2u, 10u, 16u}) {
        int64_t v64;
        int32_t v32;
        checkPosition(gy::parseInt64(ctx, s, end, flags, radix, &v64), s, end);
        checkPosition(gy::parseInt32(ctx, s, end, flags, radix, &v32), s, end);
    }
    float f;
    checkPosition(gy::parseFloat(ctx, s, end, flags, &f), s, end);
    double d;
    const char* r = gy::parseDouble(ctx, s, end, flags, &d);
    checkPosition(r, s, end);
    if (r && std::isfinite(d)) {
        char text[40];
        uint32_t n = gy::formatDouble(ctx, d, text, sizeof text, 17);
        double back;
        if (n >= sizeof text || gy::parseDouble(ctx, text, nullptr, 0, &back) != text + n ||
            std::memcmp(&back, &d, sizeof d) != 0)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    const uint32_t flags = data[0];
    const char* s = reinterpret_cast<const char*>(data + 1);
    const char* end = s + (size - 1);
    const auto before = gy::memoryCounters(ctx);

    // With an end, and as NUL-terminated text.
    parseNumbers(ctx, s, end, flags & 7);
    std::vector<char> terminated(s, end);
    terminated.push_back('\0');
    parseNumbers(ctx, terminated.data(), terminated.data() + std::strlen(terminated.data()),
                 flags & 7);
    checkPosition(gy::parseInt64(ctx, terminated.data(), nullptr, flags & 7, 10, nullptr),
                  terminated.data(), terminated.data() + terminated.size());
    if (size - 1 >= GY_TIMESTAMP_LENGTH) gy::parseTimestamp(ctx, s, GY_TIMESTAMP_LENGTH);
    gy::parseTimestamp(ctx, terminated.data(), -1);

    // Lines as bytes, then decoded as UTF-8, with the flags of the first byte.
    for (int decode = 0; decode < 2; ++decode) {
        gy::MemoryInputStream in;
        if (!gy::initMemoryInputStream(ctx, &in, s, static_cast<uint32_t>(size - 1))) abort();
        GyTextReader reader;
        void* stream = &in.base;
        if (decode) {
            if (!gy::initTextReader(ctx, &reader, &in.base, &gy::kUtf8Codec, 0)) abort();
            stream = &reader;
        }
        GyLineReadState state{};
        state.flags = flags >> 4;
        GyByteBuffer line{};
        // Every call that answers true consumed at least one byte, or ended a line.
        for (size_t calls = 0; gy::readLine(ctx, &state, stream, &line, &gy::kUtf8Codec); ++calls) {
            if (calls > size) abort();
            line.length = 0;
        }
        gy::freeByteBuffer(ctx, &line);
        if (decode) gy::destroyTextReaderInPlace(ctx, &reader);
        gy::destroyStreamInPlace(ctx, &in.base);
    }
    gy::clearError(ctx);
    const auto after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks) abort();
    return 0;
}
