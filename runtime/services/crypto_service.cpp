#include "runtime/services/crypto_service.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <tomcrypt.h>

#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/util/byte_order.h"
#include "runtime/util/checked.h"

#ifndef LTM_DESC
#error "LibTomCrypt's LibTomMath descriptor is declared only with LTM_DESC"
#endif

// Memory of LibTomCrypt and LibTomMath: both allocate with the C runtime's malloc (compiled in,
// no hook), so the big numbers of keys and the temporaries of every operation below are not
// counted in the context's statistics. The key records and our own generator state are.

struct GyRsaKey {
    rsa_key key;
};

// LibTomCrypt's handler for a failed argument check. The library is linked statically and this
// definition takes the place of the archive's own, which writes to stderr and cannot go into a
// shared object. Every pointer is checked before a call into the library, so reaching it is a
// fault of ours: stop, as the library's handler does.
extern "C" void crypt_argchk(const char*, const char*, int) { std::abort(); }

namespace gy {

static_assert(sizeof(hash_state) == GY_DIGEST_STATE_SIZE, "GyDigestState is the hash state");
static_assert(alignof(hash_state) <= alignof(GyDigestState));
static_assert(sizeof(prng_state) == GY_GENERATOR_STATE_SIZE,
              "the generator record holds a prng_state");
static_assert(offsetof(GySigningGenerator, state) == 8);
static_assert(alignof(prng_state) <= alignof(uint64_t));
// Padding codes and key forms are passed to the library unchanged.
static_assert(int{GY_PADDING_Pkcs1v15} == int{LTC_PKCS_1_V1_5} &&
              int{GY_PADDING_Pss} == int{LTC_PKCS_1_PSS});
static_assert(int{GY_KEY_Public} == int{PK_PUBLIC} && int{GY_KEY_Private} == int{PK_PRIVATE});

namespace {

// ---- The library, set up once per process ----

struct Library {
    int sha1 = -1, sha256 = -1, fortuna = -1; // LibTomCrypt's indexes, found by name
};

// The math descriptor is chosen, and the descriptors registered, exactly once. The indexes are
// looked up by name rather than assumed from the registration order.
const Library& library() noexcept {
    static Library lib;
    static std::once_flag once;
    std::call_once(once, [] {
        ltc_mp = ltm_desc;
        register_hash(&sha1_desc);
        register_hash(&sha256_desc);
        register_prng(&fortuna_desc);
        lib.sha1 = find_hash("sha1");
        lib.sha256 = find_hash("sha256");
        lib.fortuna = find_prng("fortuna");
    });
    return lib;
}

// LibTomCrypt's hash index for a digest index of ours, or -1 (index 0 is our CRC digest).
int libraryHashIndex(int32_t index) noexcept {
    const Library& lib = library();
    return index == GY_DIGEST_Sha1 ? lib.sha1 : index == GY_DIGEST_Sha256 ? lib.sha256 : -1;
}

int32_t digestSize(int32_t index) noexcept {
    switch (index) {
    case GY_DIGEST_CrcBlock: return GY_DIGEST_CRC_BLOCK_SIZE;
    case GY_DIGEST_Sha1: return GY_DIGEST_SHA1_SIZE;
    case GY_DIGEST_Sha256: return GY_DIGEST_SHA256_SIZE;
    default: return -1;
    }
}

const unsigned char kNoBytes[1] = {0}; // handed to the library for empty input: it refuses null

void wipe(void* p, size_t n) noexcept {
    auto* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

// Records the code for a failed call and answers -1. Out of memory wins over the call's own code.
int32_t failWith(GyRuntimeContext* ctx, int err, uint32_t code) noexcept {
    setError(ctx, err == CRYPT_MEM ? GY_ERROR_OutOfMemory : code);
    return -1;
}
int32_t invalidPointer(GyRuntimeContext* ctx) noexcept {
    setError(ctx, GY_ERROR_InvalidPointer);
    return -1;
}

// ---- CRC-32 ----

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// ---- Keys ----

// A key record with all eight numbers initialised and zero, or null with the code recorded.
GyRsaKey* newKey(GyRuntimeContext* ctx) noexcept {
    auto* k = static_cast<GyRsaKey*>(contextAllocZeroed(ctx, 1, sizeof(GyRsaKey)));
    if (!k) return nullptr;
    rsa_key* r = &k->key;
    // The record is the context's; the numbers are LibTomMath's, from malloc, and uncounted.
    if (ltc_init_multi(&r->e, &r->d, &r->N, &r->p, &r->q, &r->qP, &r->dP, &r->dQ, nullptr) !=
        CRYPT_OK) {
        contextFree(ctx, k);
        setError(ctx, GY_ERROR_OutOfMemory);
        return nullptr;
    }
    return k;
}

void freeKey(GyRuntimeContext* ctx, GyRsaKey* key) noexcept {
    if (!key) return;
    library();
    rsa_free(&key->key); // clears and frees the numbers (LibTomMath zeroes their digits)
    wipe(key, sizeof *key);
    contextFree(ctx, key);
}

// d, N and the CRT numbers of a private key from its primes, into a key whose numbers are
// initialised; answers a LibTomCrypt code. Damage detection only: no primality test, and
// moduli of 128 to 512 bits.
int rsaKeyFromPrimes(uint32_t bits, void* p, void* q, uint32_t e, rsa_key* key) noexcept {
    if (bits < 128 || bits > 512) return CRYPT_INVALID_KEYSIZE;
    const int half = static_cast<int>(bits / 2);
    if (ltc_mp.count_bits(p) != half || ltc_mp.count_bits(q) != half || bits % 2 != 0)
        return CRYPT_INVALID_ARG;
    if (e < 3 || e % 2 == 0) return CRYPT_INVALID_ARG;
    void *p1 = nullptr, *q1 = nullptr, *lambda = nullptr, *g = nullptr;
    int err = ltc_init_multi(&p1, &q1, &lambda, &g, nullptr); // temporaries from malloc, uncounted
    if (err != CRYPT_OK) return err;
    auto step = [&err](int r) noexcept { return err == CRYPT_OK ? (err = r) == CRYPT_OK : false; };
    step(ltc_mp.set_int(key->e, e));
    step(ltc_mp.subi(p, 1, p1));
    step(ltc_mp.subi(q, 1, q1));
    if (step(ltc_mp.gcd(key->e, p1, g)) && ltc_mp.compare_d(g, 1) != LTC_MP_EQ)
        err = CRYPT_INVALID_ARG;
    if (step(ltc_mp.gcd(key->e, q1, g)) && ltc_mp.compare_d(g, 1) != LTC_MP_EQ)
        err = CRYPT_INVALID_ARG;
    step(ltc_mp.lcm(p1, q1, lambda));
    step(ltc_mp.invmod(key->e, lambda, key->d));
    step(ltc_mp.mul(p, q, key->N));
    step(ltc_mp.mpdiv(key->d, p1, nullptr, key->dP));
    step(ltc_mp.mpdiv(key->d, q1, nullptr, key->dQ));
    step(ltc_mp.invmod(q, p, key->qP)); // fails when p and q are not coprime (p == q)
    step(ltc_mp.copy(p, key->p));
    step(ltc_mp.copy(q, key->q));
    if (err == CRYPT_OK) key->type = PK_PRIVATE;
    ltc_deinit_multi(p1, q1, lambda, g, nullptr);
    return err;
}

GyRsaKey* makeKeyFromPrimes(GyRuntimeContext* ctx, const uint8_t* p, const uint8_t* q,
                            uint32_t e) noexcept {
    if (!p || !q) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    library();
    GyRsaKey* k = newKey(ctx);
    if (!k) return nullptr;
    void *pn = nullptr, *qn = nullptr;
    int err = ltc_init_multi(&pn, &qn, nullptr);
    if (err == CRYPT_OK) {
        unsigned char pb[16], qb[16];
        std::memcpy(pb, p, 16);
        std::memcpy(qb, q, 16);
        err = ltc_mp.unsigned_read(pn, pb, 16);
        if (err == CRYPT_OK) err = ltc_mp.unsigned_read(qn, qb, 16);
        if (err == CRYPT_OK) {
            uint32_t bits = static_cast<uint32_t>(ltc_mp.count_bits(pn) + ltc_mp.count_bits(qn));
            err = rsaKeyFromPrimes(bits, pn, qn, e, &k->key);
        }
        wipe(pb, sizeof pb);
        wipe(qb, sizeof qb);
        ltc_deinit_multi(pn, qn, nullptr);
    }
    if (err != CRYPT_OK) {
        failWith(ctx, err, GY_ERROR_InvalidArgument);
        freeKey(ctx, k);
        return nullptr;
    }
    return k;
}

GyRsaKey* publicKeyFromModulus(GyRuntimeContext* ctx, const void* modulus, uint32_t wordSize,
                               uint32_t wordCount, uint32_t order, uint32_t e) noexcept {
    if (!modulus) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    uint64_t bytes = static_cast<uint64_t>(wordSize) * wordCount; // cannot wrap in 64 bits
    if (bytes < GY_MODULUS_MIN_BYTES || bytes > GY_MODULUS_MAX_BYTES ||
        (order != GY_MODULUS_BigEndian && order != GY_MODULUS_ReversedWords)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    unsigned char n[GY_MODULUS_MAX_BYTES];
    if (order == GY_MODULUS_BigEndian) std::memcpy(n, modulus, bytes);
    else reverseWordBytes(n, modulus, wordSize, wordCount);
    library();
    GyRsaKey* k = newKey(ctx);
    if (!k) return nullptr;
    int err = ltc_mp.unsigned_read(k->key.N, n, static_cast<unsigned long>(bytes));
    if (err == CRYPT_OK) err = ltc_mp.set_int(k->key.e, e);
    if (err != CRYPT_OK) {
        failWith(ctx, err, GY_ERROR_InvalidArgument);
        freeKey(ctx, k);
        return nullptr;
    }
    k->key.type = PK_PUBLIC;
    return k;
}

GyRsaKey* importKey(GyRuntimeContext* ctx, const void* der, size_t length) noexcept {
    if (!der) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    if (length == 0) {
        setError(ctx, GY_ERROR_InvalidData);
        return nullptr;
    }
    library();
    auto* k = static_cast<GyRsaKey*>(contextAllocZeroed(ctx, 1, sizeof(GyRsaKey)));
    if (!k) return nullptr;
    // rsa_import initialises the numbers itself (malloc, not the context) and frees them again
    // when it fails.
    int err = rsa_import(static_cast<const unsigned char*>(der), length, &k->key);
    if (err != CRYPT_OK) {
        failWith(ctx, err, GY_ERROR_InvalidData);
        contextFree(ctx, k);
        return nullptr;
    }
    return k;
}

int32_t exportKey(GyRuntimeContext* ctx, const GyRsaKey* key, int32_t form, void* out,
                  size_t outSize) noexcept {
    if (!key) return invalidPointer(ctx);
    if (form != GY_KEY_Public && form != GY_KEY_Private) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return -1;
    }
    library();
    // The library refuses a null buffer even for a size query: it gets one of no room.
    unsigned char none[1];
    bool sized = out && outSize > 0;
    unsigned long length = sized ? outSize : 0;
    int err = rsa_export(sized ? static_cast<unsigned char*>(out) : none, &length, form,
                         const_cast<rsa_key*>(&key->key));
    if (err != CRYPT_OK && err != CRYPT_BUFFER_OVERFLOW)
        return failWith(ctx, err, GY_ERROR_InvalidArgument);
    return length > INT32_MAX ? failWith(ctx, CRYPT_OK, GY_ERROR_InvalidArgument)
                              : static_cast<int32_t>(length);
}

// ---- Signatures ----

// A Fortuna state of our own in context memory, seeded from the system; null with the code.
prng_state* newSeededGenerator(GyRuntimeContext* ctx) noexcept {
    auto* state = static_cast<prng_state*>(contextAllocZeroed(ctx, 1, sizeof(prng_state)));
    if (!state) return nullptr;
    unsigned char seed[32];
    bool ok = platform::randomBytes(seed, sizeof seed) && fortuna_start(state) == CRYPT_OK &&
              fortuna_add_entropy(seed, sizeof seed, state) == CRYPT_OK &&
              fortuna_ready(state) == CRYPT_OK;
    wipe(seed, sizeof seed);
    if (!ok) {
        wipe(state, sizeof *state);
        contextFree(ctx, state);
        setError(ctx, GY_ERROR_InvalidState);
        return nullptr;
    }
    return state;
}

void freeGenerator(GyRuntimeContext* ctx, prng_state* state) noexcept {
    if (!state) return;
    fortuna_done(state);
    wipe(state, sizeof *state);
    contextFree(ctx, state);
}

int32_t signDigest(GyRuntimeContext* ctx, const GyRsaKey* key, const void* hash, size_t hashLength,
                   int32_t padding, GySigningGenerator* generator, int32_t hashIndex, void* out,
                   size_t outSize) noexcept {
    // Padding 4 (v1.5 without DigestInfo) would be taken by the library; only 1 and 3 are ours.
    if (padding != GY_PADDING_Pkcs1v15 && padding != GY_PADDING_Pss) return -1;
    int hashIdx = libraryHashIndex(hashIndex);
    if (hashIdx < 0) return -1;
    if (!key || !hash) return invalidPointer(ctx);
    rsa_key* k = const_cast<rsa_key*>(&key->key);
    if (k->type != PK_PRIVATE) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return -1;
    }
    unsigned long needed = ltc_mp.unsigned_size(k->N);
    if (needed > INT32_MAX) return failWith(ctx, CRYPT_OK, GY_ERROR_InvalidArgument);
    if (!out || outSize < needed) return static_cast<int32_t>(needed);

    const Library& lib = library();
    prng_state* prng = nullptr;
    prng_state* own = nullptr;
    if (padding == GY_PADDING_Pss) {
        auto* callers = generator ? reinterpret_cast<prng_state*>(generator->state) : nullptr;
        if (callers && generator->index == static_cast<uint32_t>(lib.fortuna) && callers->ready) {
            prng = callers;
        } else {
            own = newSeededGenerator(ctx);
            if (!own) return -1;
            prng = own;
        }
    }
    unsigned long length = outSize;
    // v1.5 padding reads no generator, so no state is made for it. The library's temporaries
    // (padding block, blinding numbers) come from malloc and are not counted.
    int err = rsa_sign_hash_ex(static_cast<const unsigned char*>(hash), hashLength,
                               static_cast<unsigned char*>(out), &length, padding, prng,
                               lib.fortuna, hashIdx, GY_PSS_SALT_LENGTH, k);
    freeGenerator(ctx, own);
    if (err != CRYPT_OK) return failWith(ctx, err, GY_ERROR_InvalidArgument);
    return static_cast<int32_t>(length);
}

// Raw mode: unpadded RSA over the CRC block digest. Damage detection only: data can be made to
// match any CRC digest, so a valid answer proves nothing about who made the data.
int32_t verifyRaw(GyRuntimeContext* ctx, const rsa_key* key, const uint8_t* signature,
                  const uint8_t* hash) noexcept {
    constexpr size_t kSize = GY_DIGEST_CRC_BLOCK_SIZE;
    constexpr size_t kZeroBytes = 4, kCompared = kSize - kZeroBytes;
    unsigned char s[kSize], m[kSize];
    reverseWordBytes(s, signature, kSize, 1); // a little-endian number, read big-endian
    void *sn = nullptr, *mn = nullptr;
    int err = ltc_init_multi(&sn, &mn, nullptr); // from malloc, not the context
    if (err != CRYPT_OK) return failWith(ctx, err, GY_ERROR_InvalidData);
    err = ltc_mp.unsigned_read(sn, s, kSize);
    if (err == CRYPT_OK) err = ltc_mp.exptmod(sn, key->e, key->N, mn);
    int32_t verdict = -1;
    if (err == CRYPT_OK) {
        unsigned long size = ltc_mp.unsigned_size(mn);
        verdict = 0;
        if (size <= kSize) {
            std::memset(m, 0, kSize - size);
            err = ltc_mp.unsigned_write(mn, m + (kSize - size));
            if (err != CRYPT_OK) verdict = -1;
        }
        if (verdict == 0 && size <= kSize) {
            bool match = std::memcmp(m, "\0\0\0\0", kZeroBytes) == 0;
            for (size_t i = 0; match && i < kCompared; ++i) match = m[kSize - 1 - i] == hash[i];
            verdict = match ? 1 : 0;
        }
    }
    ltc_deinit_multi(sn, mn, nullptr);
    if (verdict < 0) failWith(ctx, err, GY_ERROR_InvalidData);
    return verdict;
}

int32_t verifySignature(GyRuntimeContext* ctx, const GyRsaKey* key, const void* signature,
                        size_t signatureLength, const void* hash, size_t hashLength,
                        int32_t padding, int32_t hashIndex) noexcept {
    if (padding != GY_PADDING_Raw && padding != GY_PADDING_Pkcs1v15 && padding != GY_PADDING_Pss)
        return -1;
    if (!key || !signature || !hash) return invalidPointer(ctx);
    library();
    const auto* sig = static_cast<const uint8_t*>(signature);
    const auto* h = static_cast<const uint8_t*>(hash);
    if (padding == GY_PADDING_Raw) {
        if (hashIndex != GY_DIGEST_CrcBlock || signatureLength != GY_DIGEST_CRC_BLOCK_SIZE ||
            hashLength != GY_DIGEST_CRC_BLOCK_SIZE)
            return -1;
        return verifyRaw(ctx, &key->key, sig, h);
    }
    int hashIdx = libraryHashIndex(hashIndex);
    if (hashIdx < 0) return -1;
    int valid = 0;
    int err = rsa_verify_hash_ex(sig, signatureLength, h, hashLength, padding, hashIdx,
                                 GY_PSS_SALT_LENGTH, &valid, const_cast<rsa_key*>(&key->key));
    if (err != CRYPT_OK) return failWith(ctx, err, GY_ERROR_InvalidData);
    return valid ? 1 : 0;
}

// ---- Digests ----

int32_t computeDigest(GyRuntimeContext* ctx, int32_t index, const void* data, size_t length,
                      void* out, size_t outSize) noexcept {
    int32_t size = digestSize(index);
    if (size < 0 || !out || outSize < static_cast<size_t>(size)) return size;
    if (!data && length) return invalidPointer(ctx);
    const auto* bytes = data ? static_cast<const unsigned char*>(data) : kNoBytes;
    if (index == GY_DIGEST_CrcBlock) {
        crcBlockDigest(bytes, length, static_cast<uint8_t*>(out));
        return size;
    }
    int idx = libraryHashIndex(index);
    if (idx < 0) return failWith(ctx, CRYPT_OK, GY_ERROR_InvalidState);
    // One state on the stack: no allocation inside the library for a one-shot digest.
    const ltc_hash_descriptor& d = hash_descriptor[idx];
    hash_state state;
    int err = d.init(&state);
    if (err == CRYPT_OK) err = d.process(&state, bytes, length);
    if (err == CRYPT_OK) err = d.done(&state, static_cast<unsigned char*>(out));
    wipe(&state, sizeof state);
    return err == CRYPT_OK ? size : failWith(ctx, err, GY_ERROR_InvalidArgument);
}

hash_state* stateOf(GyDigestState* s) noexcept { return reinterpret_cast<hash_state*>(s); }

int32_t digestInit(GyRuntimeContext* ctx, int32_t index, GyDigestState* state) noexcept {
    int idx = libraryHashIndex(index);
    if (idx < 0) return -1;
    if (!state) return invalidPointer(ctx);
    int err = hash_descriptor[idx].init(stateOf(state));
    return err == CRYPT_OK ? digestSize(index) : failWith(ctx, err, GY_ERROR_InvalidArgument);
}

int32_t digestUpdate(GyRuntimeContext* ctx, int32_t index, GyDigestState* state, const void* data,
                     size_t length) noexcept {
    int idx = libraryHashIndex(index);
    if (idx < 0) return -1;
    if (!state || (!data && length)) return invalidPointer(ctx);
    const auto* bytes = data ? static_cast<const unsigned char*>(data) : kNoBytes;
    int err = hash_descriptor[idx].process(stateOf(state), bytes, length);
    return err == CRYPT_OK ? digestSize(index) : failWith(ctx, err, GY_ERROR_InvalidArgument);
}

int32_t digestFinal(GyRuntimeContext* ctx, int32_t index, GyDigestState* state, void* out,
                    size_t outSize) noexcept {
    int idx = libraryHashIndex(index);
    if (idx < 0) return -1;
    if (!state) return invalidPointer(ctx);
    unsigned char digest[GY_DIGEST_SHA256_SIZE];
    int err = hash_descriptor[idx].done(stateOf(state), digest);
    if (err != CRYPT_OK) return failWith(ctx, err, GY_ERROR_InvalidArgument);
    int32_t size = digestSize(index);
    if (out && outSize >= static_cast<size_t>(size))
        std::memcpy(out, digest, static_cast<size_t>(size));
    wipe(digest, sizeof digest);
    return size;
}

int32_t reservedSlot(GyRuntimeContext*) noexcept { return 0; }

} // namespace

// ---- Helpers beside the table ----

uint32_t crc32Update(uint32_t reg, const void* data, size_t length) noexcept {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

void copyElements(void* destination, const void* source, size_t size, size_t count) noexcept {
    size_t n;
    if (!destination || !source || destination == source || !checkedMul(size, count, &n)) return;
    std::memmove(destination, source, n);
}

void* fillElements(void* destination, uint8_t byte, size_t size, size_t count) noexcept {
    size_t n;
    if (destination && checkedMul(size, count, &n)) std::memset(destination, byte, n);
    return destination;
}

void reverseWordBytes(void* destination, const void* source, size_t wordSize,
                      size_t count) noexcept {
    if (!destination || !source) return;
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (size_t w = 0; w < count; ++w, d += wordSize, s += wordSize)
        for (size_t i = 0; i < (wordSize + 1) / 2; ++i) {
            size_t j = wordSize - 1 - i;
            uint8_t a = s[i], b = s[j]; // both read first: the blocks may coincide
            d[i] = b;
            d[j] = a;
        }
}

void crcBlockDigest(const void* data, size_t length, uint8_t* out) noexcept {
    constexpr size_t kWords = GY_DIGEST_CRC_BLOCK_SIZE / 4;
    const auto* p = static_cast<const uint8_t*>(data);
    std::memset(out, 0, GY_DIGEST_CRC_BLOCK_SIZE);
    size_t chunks = kWords / 2, c = length / chunks;
    if (c == 0) {
        chunks = 1;
        c = length;
    }
    for (size_t i = 0; i < chunks; ++i)
        storeLE32(out + 4 * i, ~crc32Update(0xFFFFFFFFu, p + i * c, c));
    // One register over the chunks from the end backwards; the bytes left over at the start
    // are in no word.
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t j = 0; j < chunks; ++j) {
        reg = crc32Update(reg, p + length - (j + 1) * c, c);
        storeLE32(out + 4 * (chunks + j), ~reg);
    }
}

const GyCryptoServiceApi kCryptoService{
    .computeDigest = computeDigest,
    .digestInit = digestInit,
    .digestUpdate = digestUpdate,
    .digestFinal = digestFinal,
    .reserved = reservedSlot,
    .freeKey = freeKey,
    .exportKey = exportKey,
    .importKey = importKey,
    .makeKeyFromPrimes = makeKeyFromPrimes,
    .publicKeyFromModulus = publicKeyFromModulus,
    .signDigest = signDigest,
    .verifySignature = verifySignature,
};

const GyTypeDescriptorLong kCryptoServiceDescriptor =
    internalInterface({.id = GY_TYPE_CryptoService,
                       .version = GY_CRYPTO_SERVICE_VERSION,
                       .functions = &kCryptoService});

} // namespace gy
