#include "runtime/collections/packed_int_array.h"

#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/util/checked.h"
#include "runtime/util/growth.h"

namespace gy {

namespace {

constexpr size_t kHeaderSize = offsetof(GyPackedArray, data);
// Words read per step from a stream: a header that claims more data than the stream holds
// costs at most one step beyond what really arrived.
constexpr uint64_t kReadStepWords = 16384;

constexpr uint64_t dataWords(uint64_t count, uint32_t bits) noexcept {
    return (count * bits + 31) / 32;
}
constexpr uint32_t maskOf(uint32_t bits) noexcept {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}
constexpr bool validBits(uint32_t bits) noexcept {
    return bits >= 1 && bits <= GY_PACKED_ARRAY_MAX_BITS;
}

// The block for `words` data words, or null with OutOfMemory recorded.
GyPackedArray* allocateBlock(GyRuntimeContext* ctx, uint64_t words) noexcept {
    size_t bytes;
    if (words > SIZE_MAX / 4 || !checkedAdd(kHeaderSize, static_cast<size_t>(words) * 4, &bytes)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    return static_cast<GyPackedArray*>(contextAlloc(ctx, bytes, 1));
}

// Whether [first, first + n) lies inside the array; records IndexOutOfRange when not.
bool inRange(GyRuntimeContext* ctx, const GyPackedArray* a, uint32_t first, uint64_t n) noexcept {
    if (static_cast<uint64_t>(first) + n <= a->count) return true;
    setError(ctx, GY_ERROR_IndexOutOfRange);
    return false;
}

uint32_t readValue(const uint32_t* words, uint32_t bits, uint32_t index) noexcept {
    uint64_t bit = static_cast<uint64_t>(index) * bits;
    const uint32_t* w = words + (bit >> 5);
    uint32_t s = static_cast<uint32_t>(bit & 31);
    if (s + bits <= 32) return (w[0] >> s) & maskOf(bits);
    // Straddles: the low 32 - s bits are the top of this word, the rest the bottom of the next.
    uint32_t high = s + bits - 32; // 1..31
    return (w[0] >> s) | ((w[1] & maskOf(high)) << (32 - s));
}

void writeValue(uint32_t* words, uint32_t bits, uint32_t index, uint32_t value) noexcept {
    uint64_t bit = static_cast<uint64_t>(index) * bits;
    uint32_t* w = words + (bit >> 5);
    uint32_t s = static_cast<uint32_t>(bit & 31);
    value &= maskOf(bits);
    if (s + bits <= 32) {
        w[0] = (w[0] & ~(maskOf(bits) << s)) | (value << s);
        return;
    }
    uint32_t high = s + bits - 32; // 1..31, and s is 1..31
    w[0] = (w[0] & maskOf(s)) | (value << s);
    w[1] = (w[1] & ~maskOf(high)) | (value >> (32 - s));
}

// After a short read of the stored form: the header promised bytes the stream does not hold.
// A code the stream recorded for another reason (a failing callback, memory) stays.
void markTruncated(GyRuntimeContext* ctx) noexcept {
    uint32_t code = getError(ctx);
    if (code == GY_ERROR_NONE || code == GY_ERROR_EndOfData) setError(ctx, GY_ERROR_InvalidData);
}

} // namespace

GyPackedArray* newPackedArray(GyRuntimeContext* ctx, uint32_t bits, uint32_t count) noexcept {
    if (!validBits(bits) || count == 0) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    uint64_t words = dataWords(count, bits);
    GyPackedArray* a = allocateBlock(ctx, words);
    if (!a) return nullptr;
    a->count = count;
    a->bits = static_cast<uint8_t>(bits);
    std::memset(a->reserved, 0, sizeof a->reserved);
    packedWords(a)[words - 1] = 0; // the bits after the last value read as 0
    return a;
}

void freePackedArray(GyRuntimeContext* ctx, GyPackedArray* array) noexcept {
    contextFree(ctx, array);
}

uint64_t packedDataWords(GyRuntimeContext*, const GyPackedArray* array) noexcept {
    return array ? dataWords(array->count, array->bits) : 0;
}

GyPackedArray* readPackedArray(GyRuntimeContext* ctx, GyObjectReader* reader) noexcept {
    if (!reader || !reader->current) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyInputStream* in = reader->current;
    uint32_t version, count;
    uint8_t bits;
    if (!streamReadItem(ctx, in, &version) || !streamReadItem(ctx, in, &count) ||
        !streamReadItem(ctx, in, &bits)) {
        markTruncated(ctx);
        return nullptr;
    }
    if (version != GY_PACKED_ARRAY_VERSION || !validBits(bits) || count == 0) {
        setError(ctx, GY_ERROR_InvalidData);
        return nullptr;
    }
    // The block grows with the words that really arrive, so a count read from outside cannot
    // make us allocate far more than the stream delivers.
    const uint64_t words = dataWords(count, bits);
    uint64_t capacity = words < kReadStepWords ? words : kReadStepWords;
    GyPackedArray* a = allocateBlock(ctx, capacity);
    if (!a) return nullptr;
    uint64_t have = 0;
    for (;;) {
        uint32_t step = static_cast<uint32_t>(capacity - have); // at most 2^32 - 1 words in all
        if (!streamRead(ctx, in, packedWords(a) + have, 4, step)) {
            markTruncated(ctx);
            contextFree(ctx, a);
            return nullptr;
        }
        have = capacity;
        if (have == words) break;
        // The need never exceeds the limit, so the rule cannot refuse it.
        uint64_t needed = words - capacity > kReadStepWords ? capacity + kReadStepWords : words;
        size_t grown = 0;
        grownCapacity(static_cast<size_t>(capacity), static_cast<size_t>(needed),
                      static_cast<size_t>(words), &grown);
        capacity = grown;
        void* bigger = contextRealloc(ctx, a, kHeaderSize + static_cast<size_t>(capacity) * 4, 1);
        if (!bigger) {
            contextFree(ctx, a);
            return nullptr;
        }
        a = static_cast<GyPackedArray*>(bigger);
    }
    a->count = count;
    a->bits = bits;
    std::memset(a->reserved, 0, sizeof a->reserved);
    return a;
}

bool writePackedArray(GyRuntimeContext* ctx, const GyPackedArray* array,
                      GyObjectWriter* writer) noexcept {
    if (!array || !writer || !writer->current) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    GyOutputStream* out = writer->current;
    uint64_t words = dataWords(array->count, array->bits);
    return streamWriteItem(ctx, out, GY_PACKED_ARRAY_VERSION) &&
           streamWriteItem(ctx, out, array->count) && streamWriteItem(ctx, out, array->bits) &&
           streamWrite(ctx, out, packedWords(array), 4, static_cast<uint32_t>(words));
}

// One pass over the words: a 64-bit accumulator carries the partly filled word from one value
// to the next, and each touched word is written once.
void setPackedRange(GyRuntimeContext* ctx, GyPackedArray* array, uint32_t first,
                    const uint32_t* values, uint32_t n) noexcept {
    if (!array || n == 0) return;
    if (!values) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return;
    }
    if (!inRange(ctx, array, first, n)) return;
    const uint32_t bits = array->bits, mask = maskOf(bits);
    uint64_t bit = static_cast<uint64_t>(first) * bits;
    uint32_t* w = packedWords(array) + (bit >> 5);
    uint32_t held = static_cast<uint32_t>(bit & 31); // bits in acc, always below 32 between values
    uint64_t acc = *w & maskOf(held);                // the bits before `first` stay
    for (uint32_t k = 0; k < n; ++k) {
        acc |= static_cast<uint64_t>(values[k] & mask) << held;
        held += bits;
        while (held >= 32) {
            *w++ = static_cast<uint32_t>(acc);
            acc >>= 32;
            held -= 32;
        }
    }
    if (held > 0) *w = (*w & ~maskOf(held)) | static_cast<uint32_t>(acc); // the bits after stay
}

void getPackedRange(GyRuntimeContext* ctx, const GyPackedArray* array, uint32_t first,
                    uint32_t* out, uint32_t n) noexcept {
    if (!array || n == 0) return;
    if (!out) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return;
    }
    if (!inRange(ctx, array, first, n)) {
        std::memset(out, 0, static_cast<size_t>(n) * sizeof *out);
        return;
    }
    const uint32_t bits = array->bits, mask = maskOf(bits);
    uint64_t bit = static_cast<uint64_t>(first) * bits;
    const uint32_t* w = packedWords(array) + (bit >> 5);
    uint32_t s = static_cast<uint32_t>(bit & 31);
    uint64_t acc = *w++ >> s;
    uint32_t held = 32 - s;
    for (uint32_t k = 0; k < n; ++k) {
        // A word is loaded only when the value reaches into it, so nothing past the data is read.
        if (held < bits) {
            acc |= static_cast<uint64_t>(*w++) << held;
            held += 32;
        }
        out[k] = static_cast<uint32_t>(acc) & mask;
        acc >>= bits;
        held -= bits;
    }
}

void setPackedValue(GyRuntimeContext* ctx, GyPackedArray* array, uint32_t index,
                    uint32_t value) noexcept {
    if (array && inRange(ctx, array, index, 1))
        writeValue(packedWords(array), array->bits, index, value);
}

uint32_t getPackedValue(GyRuntimeContext* ctx, const GyPackedArray* array,
                        uint32_t index) noexcept {
    if (!array || !inRange(ctx, array, index, 1)) return 0;
    return readValue(packedWords(array), array->bits, index);
}

void getPackedPair(GyRuntimeContext* ctx, const GyPackedArray* array, uint32_t index,
                   uint32_t* out) noexcept {
    if (!out) {
        if (array) setError(ctx, GY_ERROR_InvalidPointer);
        return;
    }
    out[0] = out[1] = 0;
    if (!array || !inRange(ctx, array, index, 2)) return;
    out[0] = readValue(packedWords(array), array->bits, index);
    out[1] = readValue(packedWords(array), array->bits, index + 1);
}

const GyPackedIntArrayApi kPackedIntArray{
    .newPackedArray = newPackedArray,
    .freePackedArray = freePackedArray,
    .packedDataWords = packedDataWords,
    .readPackedArray = readPackedArray,
    .writePackedArray = writePackedArray,
    .setPackedRange = setPackedRange,
    .getPackedRange = getPackedRange,
    .setPackedValue = setPackedValue,
    .getPackedValue = getPackedValue,
    .getPackedPair = getPackedPair,
};

const GyTypeDescriptorLong kPackedIntArrayDescriptor =
    internalInterface({.id = GY_TYPE_PackedIntArray,
                       .version = GY_PACKED_INT_ARRAY_VERSION,
                       .functions = &kPackedIntArray});

} // namespace gy
