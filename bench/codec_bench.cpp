// Transcoding speed of the codecs against glibc iconv on the same 1 MiB of mixed text: UTF-8 to
// UTF-16LE and back, and ISO-8859-1 to UTF-8.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/charset/charset_registry.h"
#include "runtime/charset/codec.h"
#include "runtime/charset/transcoding.h"
#include "runtime/core/context.h"
#include "runtime/text/byte_buffer.h"

namespace {

// The inputs are built once in static locals and shared by each library's benchmarks. ours()
// drives a pair of codecs through transcodeAppend, and peer() drives one iconv descriptor; the
// short BM_ functions only choose the charsets and the input. Both drivers open what they need
// before the timed loop and put source and destination back to the start on each iteration. Rates
// are counted in input bytes for both, so they can be compared directly.
constexpr size_t kInputSize = 1 << 20;

// Mostly ASCII prose with accented Latin, CJK and the odd astral character, as UTF-8.
const std::string& mixedUtf8() {
    static const std::string text = [] {
        // Some literals are split after a hex escape because the escape takes in all hex digits
        // that follow: \xA9e would be read as one number, while "\xA9" "e" is a byte and a letter.
        const char* pieces[] = {
            "The quick brown fox jumps over the lazy dog; ",
            "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve fa\xC3\xA7" "ade. ",
            "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE3\x82\xAB\xE3\x83\x8A ",
            "Stra\xC3\x9F" "e \xE2\x82\xAC" "12,50 \xE2\x80\x94 ",
            "\xF0\x9F\x98\x80 ",
            "handwriting recognition runtime, engine and alphabets.\n",
        };
        std::string s;
        // Whole rounds of pieces are added, so the text ends at or beyond kInputSize. Reading s[n]
        // below is valid even when the size equals n, where std::string gives a null character and
        // the loop stops.
        while (s.size() < kInputSize)
            for (const char* p : pieces) s += p;
        // Cut at a character boundary.
        size_t n = kInputSize;
        while ((uint8_t(s[n]) & 0xC0) == 0x80) --n;
        // n now stands on a byte that starts a character, and that character is dropped whole. If
        // the cut fell on the third byte of a CJK character, n has moved back by two.
        s.resize(n);
        return s;
    }();
    return text;
}

// ASCII prose with Latin-1 letters, as ISO-8859-1.
const std::string& mixedLatin1() {
    static const std::string text = [] {
        const char* pieces[] = {"The quick brown fox jumps over the lazy dog; ",
                                "caf\xE9 cr\xE8" "me br\xFBl\xE9" "e, na\xEFve fa\xE7" "ade. ",
                                "Stra\xDF" "e \xA3" "12,50 \xAB" "citation\xBB ",
                                "handwriting recognition runtime.\n"};
        std::string s;
        while (s.size() < kInputSize)
            for (const char* p : pieces) s += p;
        // Each Latin-1 character is one byte, so any length is a character boundary.
        s.resize(kInputSize);
        return s;
    }();
    return text;
}

// Converts a whole string in one call. Four output bytes per input byte is ample for UTF-8 to
// UTF-16LE, where an ASCII byte grows to two and longer sequences grow less or not at all. iconv
// lowers dstLeft as it writes, so the final resize keeps just the bytes produced.
std::string iconvOnce(const char* from, const char* to, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

const std::string& utf16leInput() {
    static const std::string text = iconvOnce("UTF-8", "UTF-16LE", mixedUtf8());
    return text;
}

void ours(benchmark::State& state, uint32_t fromId, uint32_t toId, const std::string& input) {
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    const GyCharsetCodec* from = gy::codecById(ctx, fromId);
    const GyCharsetCodec* to = gy::codecById(ctx, toId);
    GyByteBuffer source = gy::byteBufferView(input.data(), uint32_t(input.size()));
    // Starts without memory, so growing the buffer is part of the first iteration, and later ones
    // can reuse what it has.
    GyByteBuffer dest{};
    for (auto _ : state) {
        GyCodecCursor sc, dc;
        from->init(ctx, &source, &sc);
        dest.length = 0; // keeps the memory, as a String being refilled would
        // The length is cleared first, so the destination cursor is set up on an empty buffer.
        to->init(ctx, &dest, &dc);
        if (!gy::transcodeAppend(ctx, from, &source, &sc, to, &dest, &dc)) {
            state.SkipWithError("transcode failed");
            // The loop has to be left after SkipWithError; break rather than return lets the
            // cleanup below run.
            break;
        }
        benchmark::DoNotOptimize(dest.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    gy::freeByteBuffer(ctx, &dest);
    gy::destroyTopLevelContext(ctx);
}

void peer(benchmark::State& state, const char* from, const char* to, const std::string& input) {
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(input.size() * 4);
    for (auto _ : state) {
        // A call with null buffers puts the descriptor back in its initial state, so nothing
        // carries over from the previous iteration.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances both pointers and lowers both counts, so all four are set again for each
        // pass.
        char* src = const_cast<char*>(input.data());
        size_t srcLeft = input.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    iconv_close(cd);
}

void BM_CodecUtf8ToUtf16LE(benchmark::State& s) { ours(s, GY_CODEC_Utf8, GY_CODEC_Utf16LE, mixedUtf8()); }
void BM_CodecIconvUtf8ToUtf16LE(benchmark::State& s) { peer(s, "UTF-8", "UTF-16LE", mixedUtf8()); }
void BM_CodecUtf16LEToUtf8(benchmark::State& s) { ours(s, GY_CODEC_Utf16LE, GY_CODEC_Utf8, utf16leInput()); }
void BM_CodecIconvUtf16LEToUtf8(benchmark::State& s) { peer(s, "UTF-16LE", "UTF-8", utf16leInput()); }
void BM_CodecLatin1ToUtf8(benchmark::State& s) { ours(s, GY_CODEC_Iso8859_1, GY_CODEC_Utf8, mixedLatin1()); }
void BM_CodecIconvLatin1ToUtf8(benchmark::State& s) { peer(s, "ISO-8859-1", "UTF-8", mixedLatin1()); }

BENCHMARK(BM_CodecUtf8ToUtf16LE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodecIconvUtf8ToUtf16LE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodecUtf16LEToUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodecIconvUtf16LEToUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodecLatin1ToUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodecIconvLatin1ToUtf8)->Unit(benchmark::kMicrosecond);

} // namespace
