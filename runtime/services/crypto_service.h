// CryptoService (internal interface 10): digests, RSA keys and signatures over LibTomCrypt and
// LibTomMath, and the byte helpers beside its table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_crypto.h"

namespace gy {

// Continues a CRC-32 register (IEEE 802.3, reflected polynomial 0xEDB88320) over the bytes;
// no initial or final complement. CRC-32(data) = ~crc32Update(0xFFFFFFFF, data, length).
uint32_t crc32Update(uint32_t reg, const void* data, size_t length) noexcept;
// Copies size * count bytes unless the blocks coincide (overlap is allowed); a product that
// does not fit copies nothing.
void copyElements(void* destination, const void* source, size_t size, size_t count) noexcept;
// Fills size * count bytes with the byte and answers the destination; null does nothing.
void* fillElements(void* destination, uint8_t byte, size_t size, size_t count) noexcept;
// Reverses the byte order inside each of count words of wordSize bytes. The blocks either
// coincide or do not overlap.
void reverseWordBytes(void* destination, const void* source, size_t wordSize,
                      size_t count) noexcept;

// The CRC block digest of the bytes into out (GY_DIGEST_CRC_BLOCK_SIZE bytes): 64 u32
// little-endian, 32 chunk CRCs forward and 32 running CRCs over the chunks from the end.
// Damage detection only.
void crcBlockDigest(const void* data, size_t length, uint8_t* out) noexcept;

extern const GyCryptoServiceApi kCryptoService;
extern const GyTypeDescriptorLong kCryptoServiceDescriptor;

} // namespace gy
