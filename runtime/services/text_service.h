// TextService (internal interface 55): C strings, number text and line reading. The table's
// contracts are in glyphora/gy_text_service.h; internal callers may call these directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_text_service.h"

namespace gy {

// -1, 0 or 1, comparing size * count bytes as unsigned bytes (size * count must not overflow:
// both blocks hold that many bytes).
int compareMemory(const void* a, const void* b, size_t size, size_t count) noexcept;

// Whitespace of the text helpers: bytes 9 to 13 and the space.
inline bool isTextSpace(unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

size_t textLength(GyRuntimeContext* ctx, const char* s) noexcept;
const char* textFindChar(GyRuntimeContext* ctx, const char* s, int c) noexcept;
const char* textFindText(GyRuntimeContext* ctx, const char* s, const char* t) noexcept;
int textCompare(GyRuntimeContext* ctx, const char* a, const char* b) noexcept;
int textCompareN(GyRuntimeContext* ctx, const char* a, const char* b, size_t n) noexcept;
char* textDuplicate(GyRuntimeContext* ctx, const char* s, const char* end) noexcept;
char* textConcat(GyRuntimeContext* ctx, const char* s1, ...) noexcept;
char* textTrim(GyRuntimeContext* ctx, char* s) noexcept;
const char* textSkipSpace(GyRuntimeContext* ctx, const char* s) noexcept;
char* textTrimEnd(GyRuntimeContext* ctx, char* s) noexcept;
bool textStartsWith(GyRuntimeContext* ctx, const char* s, const char* sEnd, const char* prefix,
                    const char* prefixEnd) noexcept;
bool textEndsWith(GyRuntimeContext* ctx, const char* s, const char* sEnd, const char* suffix,
                  const char* suffixEnd) noexcept;
const char* textSkipSpaceTo(GyRuntimeContext* ctx, const char* s, const char* end) noexcept;
const char* matchKeyword(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                         uint32_t* index, ...) noexcept;
const char* parseBool(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                      uint8_t* out) noexcept;
const char* parseInt32(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                       uint32_t radix, int32_t* out) noexcept;
const char* parseInt64(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                       uint32_t radix, int64_t* out) noexcept;
const char* parseFloat(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                       float* out) noexcept;
const char* parseDouble(GyRuntimeContext* ctx, const char* s, const char* end, uint32_t flags,
                        double* out) noexcept;
uint32_t formatUInt64(GyRuntimeContext* ctx, uint64_t value, char* buffer, size_t size,
                      uint32_t radix) noexcept;
uint32_t formatInt64(GyRuntimeContext* ctx, int64_t value, char* buffer, size_t size) noexcept;
uint32_t formatDouble(GyRuntimeContext* ctx, double value, char* buffer, size_t size,
                      int32_t precision) noexcept;
uint32_t byteEditDistance(GyRuntimeContext* ctx, const void* a, size_t aLength, const void* b,
                          size_t bLength) noexcept;
bool readLine(GyRuntimeContext* ctx, GyLineReadState* state, void* stream, GyByteBuffer* buffer,
              const GyCharsetCodec* codec) noexcept;
ptrdiff_t asciiToLower(GyRuntimeContext* ctx, const char* s, const char* end, char* out,
                       size_t size) noexcept;
ptrdiff_t asciiToUpper(GyRuntimeContext* ctx, const char* s, const char* end, char* out,
                       size_t size) noexcept;

extern const GyTextServiceApi kTextService;
extern const GyTypeDescriptorLong kTextServiceDescriptor;

} // namespace gy
