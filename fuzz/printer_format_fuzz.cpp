// Arbitrary format strings through the printer's format engine, over a fixed list of arguments
// that every remaining conversion may read safely. The conversions that read pointers (%n, %s,
// %q, %p) become %d before the format is used, and the number of directives is bounded so that
// the list is never read past its end. The first byte picks the printer: newline mode, codec,
// indentation, and a growing or a small fixed buffer (so that sink failures are reached too).
// Checks: no crash, no read past the format, no leak, and a failed printer writes nothing more.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"
#include "runtime/text/byte_buffer.h"

namespace {

// Each directive reads at most three arguments (width, precision, value); 32 directives read
// at most 96 of the 120 passed, whatever mix of integer and floating-point slots they take.
constexpr size_t kMaxDirectives = 32;

const GyCharsetCodec* const kCodecs[] = {&gy::kUtf8Codec, &gy::kUtf16LECodec, &gy::kIso8859_1Codec};

#define GY_INTS8(a)                                                                              \
    int64_t(a), int64_t(-(a)), int64_t(0), INT64_MIN, INT64_MAX, int64_t(a) << 40, int64_t(255), \
        int64_t(-1)
#define GY_DOUBLES4(a) double(a), -1e300, 5e-324, 0.1

void printAll(GyRuntimeContext* ctx, GyTextPrinter* p, const char* format) {
    gy::printerPrintf(ctx, p, format, GY_INTS8(7), GY_DOUBLES4(1.5), GY_INTS8(300),
                      GY_DOUBLES4(-2.5), GY_INTS8(65537), GY_DOUBLES4(1e17), GY_INTS8(1),
                      GY_DOUBLES4(3.0), GY_INTS8(12), GY_INTS8(99999), GY_INTS8(3),
                      GY_INTS8(1000000), GY_INTS8(42), GY_INTS8(5), GY_INTS8(2), GY_INTS8(64),
                      GY_INTS8(8), GY_INTS8(31), GY_INTS8(4096));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const uint8_t config = data[0];
    // The format on its own heap block, so that reading past its NUL is caught.
    std::vector<char> format(data + 1, data + size);
    format.push_back(0);
    size_t directives = 0;
    for (char& c : format) {
        if (c == 'n' || c == 's' || c == 'q' || c == 'p') c = 'd';
        if (c == '%' && ++directives > kMaxDirectives) c = 0;
    }

    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx) abort();
    if (!gy::registerType(ctx, &gy::kTextPrinterDescriptor)) abort();
    gy::MemoryCounters before = gy::memoryCounters(ctx);

    uint8_t fixed[64];
    GyByteBuffer buffer =
        (config & 0x40) ? gy::byteBufferFixed(fixed, sizeof fixed) : GyByteBuffer{};
    GyTextPrinter* p = gy::createBufferPrinter(ctx, &buffer, kCodecs[(config >> 2) % 3],
                                               (config & 3) % 3, (config & 0x80) != 0);
    if (!p) abort();
    for (int i = 0; i < ((config >> 4) & 3); ++i) gy::printerIndent(ctx, p);
    printAll(ctx, p, format.data());
    bool ok = gy::printerIsOk(ctx, p);
    uint32_t length = buffer.length;
    printAll(ctx, p, format.data());
    if (!ok && buffer.length != length) abort(); // a failed printer must write nothing more
    gy::destroyObject(ctx, p);
    gy::freeByteBuffer(ctx, &buffer);

    gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse) abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
