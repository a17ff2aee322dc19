/* CryptoService (internal interface 10): digests (a CRC block digest, SHA-1, SHA-256), RSA keys
 * and RSA signatures over LibTomCrypt and LibTomMath. Reached through the registry's
 * methodsOf(10); every operation takes the context first.
 *
 * Unknown digest indexes and padding codes answer -1 without an error code; null pointers
 * where data is needed answer -1 or null with InvalidPointer, and never reach the library.
 * Memory of the two libraries (big numbers, generator pools) comes from the C runtime, not
 * from the context, and is not in its memory statistics; the key records themselves do.
 *
 * Damage detection only, never a trust decision: the CRC block digest, the raw verification
 * mode (padding GY_PADDING_Raw) and keys made from given 16-byte primes are kept for stored
 * data that uses them. CRC-32 is affine, so data can be made to match any CRC block digest,
 * and keys of 256 bits or less are factored quickly. */
#ifndef GLYPHORA_GY_CRYPTO_H
#define GLYPHORA_GY_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_CRYPTO_SERVICE_VERSION 0x02000000u

/* Digest indexes and sizes. */
enum { GY_DIGEST_CrcBlock = 0, GY_DIGEST_Sha1 = 1, GY_DIGEST_Sha256 = 2 };
#define GY_DIGEST_CRC_BLOCK_SIZE 256 /* 64 u32, little-endian on every host */
#define GY_DIGEST_SHA1_SIZE 20
#define GY_DIGEST_SHA256_SIZE 32

/* Padding codes of signDigest and verifySignature. Other codes are refused (-1). */
enum { GY_PADDING_Raw = 0, GY_PADDING_Pkcs1v15 = 1, GY_PADDING_Pss = 3 };
#define GY_PSS_SALT_LENGTH 8

/* Key forms of exportKey. */
enum { GY_KEY_Public = 0, GY_KEY_Private = 1 };

/* Byte orders of publicKeyFromModulus. */
enum { GY_MODULUS_BigEndian = 1, GY_MODULUS_ReversedWords = 2 };
#define GY_MODULUS_MIN_BYTES 128
#define GY_MODULUS_MAX_BYTES 512

/* Caller memory for a streaming SHA digest (the library's hash state). */
#define GY_DIGEST_STATE_SIZE 416
typedef struct GyDigestState {
    uint64_t opaque[GY_DIGEST_STATE_SIZE / 8];
} GyDigestState;

/* Generator record for PSS signing. The state is the library's generator state for `index`,
 * made and seeded with the same LibTomCrypt build. A null record, another index or a state
 * that is not ready makes the service use a generator of its own, seeded from the system. */
#define GY_GENERATOR_FORTUNA 0u
#define GY_GENERATOR_STATE_SIZE 17656
typedef struct GySigningGenerator {
    uint32_t index;
    uint32_t reserved;
    uint64_t state[GY_GENERATOR_STATE_SIZE / 8];
} GySigningGenerator;

/* An RSA key, made by the service and freed by freeKey. */
typedef struct GyRsaKey GyRsaKey;

typedef struct GyCryptoServiceApi {
    /* The digest size of index (256, 20, 32) or -1. The digest is written only when out is
     * not null and outSize is at least that size, so a call without a buffer asks the size. */
    int32_t (*computeDigest)(GyRuntimeContext *ctx, int32_t index, const void *data, size_t length,
                             void *out, size_t outSize);
    /* Streaming digests, SHA-1 and SHA-256 only: the digest size or -1. */
    int32_t (*digestInit)(GyRuntimeContext *ctx, int32_t index, GyDigestState *state);
    int32_t (*digestUpdate)(GyRuntimeContext *ctx, int32_t index, GyDigestState *state,
                            const void *data, size_t length);
    /* Ends the digest; writes it when out is not null and outSize is large enough. */
    int32_t (*digestFinal)(GyRuntimeContext *ctx, int32_t index, GyDigestState *state, void *out,
                           size_t outSize);
    int32_t (*reserved)(GyRuntimeContext *ctx); /* does nothing, answers 0 */
    /* Clears the key's numbers and frees it; null does nothing. */
    void (*freeKey)(GyRuntimeContext *ctx, GyRsaKey *key);
    /* DER export in a form (GY_KEY_*): the length, or -1. With no buffer, or one too small,
     * nothing is written and the answer is the length needed. */
    int32_t (*exportKey)(GyRuntimeContext *ctx, const GyRsaKey *key, int32_t form, void *out,
                         size_t outSize);
    /* DER import of an RSA key (public or private), or null. */
    GyRsaKey *(*importKey)(GyRuntimeContext *ctx, const void *der, size_t length);
    /* A private key from two 16-byte big-endian primes of equal bit length and an odd e >= 3
     * prime to p - 1 and q - 1; null otherwise. Damage detection only. */
    GyRsaKey *(*makeKeyFromPrimes)(GyRuntimeContext *ctx, const uint8_t *p, const uint8_t *q,
                                   uint32_t e);
    /* A public key {N, e} from a modulus of wordCount words of wordSize bytes (128 to 512
     * bytes in all), in order GY_MODULUS_*; null otherwise. */
    GyRsaKey *(*publicKeyFromModulus)(GyRuntimeContext *ctx, const void *modulus, uint32_t wordSize,
                                      uint32_t wordCount, uint32_t order, uint32_t e);
    /* Signs a digest with padding 1 or 3 (salt GY_PSS_SALT_LENGTH), the hash named by its
     * digest index (1 or 2): the signature length, or -1. With no buffer, or one too small,
     * the answer is the length needed. */
    int32_t (*signDigest)(GyRuntimeContext *ctx, const GyRsaKey *key, const void *hash,
                          size_t hashLength, int32_t padding, GySigningGenerator *generator,
                          int32_t hashIndex, void *out, size_t outSize);
    /* 1 valid, 0 invalid, -1 error. Padding 1 or 3 verifies by PKCS #1. Padding 0 (raw, damage
     * detection only) needs digest index 0 and 256-byte signature and hash: the signature,
     * a little-endian number, raised to e mod N must be 4 zero bytes and then the hash's first
     * 252 bytes in reverse order. */
    int32_t (*verifySignature)(GyRuntimeContext *ctx, const GyRsaKey *key, const void *signature,
                               size_t signatureLength, const void *hash, size_t hashLength,
                               int32_t padding, int32_t hashIndex);
} GyCryptoServiceApi;

#ifdef __cplusplus
}
#endif

#endif
