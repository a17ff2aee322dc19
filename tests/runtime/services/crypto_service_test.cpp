/*
 * Exercises the crypto service table that a context hands out: digests, RSA keys from DER, primes
 * or a modulus, and signing and verifying. The fixture's helpers form a chain in which a message
 * is digested, the digest signed and the signature verified, with a key read from a file. Expected
 * values come from published vectors, from a slow CRC written here, or from LibTomCrypt called
 * directly. Sizes follow one pattern: a missing or too small output buffer gets the length needed,
 * and a refusal gives -1 or a null key. Each key must be freed before its test ends, because
 * teardown compares the memory counters with their starting values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <tomcrypt.h>

#include "glyphora/gy_crypto.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/crypto_service.h"
#include "tests/support/context_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty instead of failing here, so testKey checks for that
// itself.
Bytes readFixture(const char* name) {
    std::ifstream f(std::string(GY_CRYPTO_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
// Writes the high half of each byte first, so 0x3A becomes "3a".
std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
}
// Takes two digits at a time and stops at the NUL; a single digit left at the end is dropped.
Bytes fromHex(const char* h) {
    Bytes b;
    for (; h[0] && h[1]; h += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
    return b;
}
// Bit by bit, as the definition reads: the reference for the table-driven service.
uint32_t referenceCrc(const uint8_t* p, size_t n) {
    // The register starts as all ones and is inverted at the end. Both steps belong to CRC-32;
    // without the first, leading zero bytes would not change the result.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The mask 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}
// Puts the word together byte by byte, so the result does not depend on the host's byte order. The
// top byte is widened to unsigned first, because shifting a value of 128 or more by 24 would not
// fit in an int.
uint32_t wordAt(const uint8_t* digest, int i) {
    const uint8_t* p = digest + 4 * i;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// GyRsaKey begins with the library's key record; the tests use it for the private operation.
rsa_key* libraryKey(GyRsaKey* key) { return reinterpret_cast<rsa_key*>(key); }

// Supplies the service table and short forms of its calls. Only the digest and sign helpers check
// results themselves; verify hands back the raw answer, since many tests expect a refusal.
class CryptoServiceTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    // Looked up through the context on each call, so the tests use the table that the registry
    // really holds.
    const GyCryptoServiceApi* api() const {
        return static_cast<const GyCryptoServiceApi*>(gy::methodsOf(ctx, GY_TYPE_CryptoService));
    }
    // Calls twice: a null output asks for the size, then the second call fills a vector of exactly
    // that size. The index must be a known one, because the -1 for an unknown index would turn
    // into an enormous vector length.
    Bytes digest(int32_t index, const Bytes& data) {
        Bytes out(static_cast<size_t>(api()->computeDigest(ctx, index, nullptr, 0, nullptr, 0)));
        EXPECT_EQ(
            api()->computeDigest(ctx, index, data.data(), data.size(), out.data(), out.size()),
            static_cast<int32_t>(out.size()));
        return out;
    }
    // Each call imports a new key, which the caller owns and must give to freeKey.
    GyRsaKey* testKey() {
        Bytes der = readFixture("rsa2048_private.der");
        EXPECT_FALSE(der.empty()) << "fixture missing";
        return api()->importKey(ctx, der.data(), der.size());
    }
    Bytes sign(GyRsaKey* key, const Bytes& hash, int32_t padding, int32_t hashIndex,
               GySigningGenerator* generator = nullptr) {
        // 512 bytes leave room to spare for the 256 of a 2048-bit key. The returned length trims
        // the vector, and a failure leaves it empty.
        Bytes sig(512);
        int32_t n = api()->signDigest(ctx, key, hash.data(), hash.size(), padding, generator,
                                      hashIndex, sig.data(), sig.size());
        EXPECT_GT(n, 0);
        sig.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return sig;
    }
    // Answers 1 for a match, 0 for a signature that does not fit the hash, and -1 for arguments
    // that are refused.
    int32_t verify(GyRsaKey* key, const Bytes& sig, const Bytes& hash, int32_t padding,
                   int32_t hashIndex) {
        return api()->verifySignature(ctx, key, sig.data(), sig.size(), hash.data(), hash.size(),
                                      padding, hashIndex);
    }
};

// The terminating NUL is left out, so digests cover only the visible characters.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST_F(CryptoServiceTest, IsReachedThroughTheRegistry) {
    ASSERT_EQ(api(), &gy::kCryptoService);
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPE_CryptoService)->category,
              GY_CATEGORY_InternalInterface);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_CryptoService), 0x02000000u);
    EXPECT_EQ(api()->reserved(ctx), 0);
}

// Indexes 0, 1 and 2 give 256, 20 and 32 bytes, and the indexes on either side give -1. A size
// question records no error, not even for an unknown index.
TEST_F(CryptoServiceTest, DigestSizesAreAnsweredWithoutWriting) {
    uint8_t buf[300];
    struct Case {
        int32_t index, size;
    };
    for (Case c : {Case{0, 256}, {1, 20}, {2, 32}, {3, -1}, {-1, -1}}) {
        SCOPED_TRACE(c.index);
        gy::clearError(ctx);
        EXPECT_EQ(api()->computeDigest(ctx, c.index, "abc", 3, nullptr, 0), c.size);
        std::memset(buf, 0xEE, sizeof buf);
        if (c.size > 0) {
            // One byte short of the size: the call still answers the full size, and the 0xEE
            // pattern shows that no partial digest was stored.
            EXPECT_EQ(
                api()->computeDigest(ctx, c.index, "abc", 3, buf, static_cast<size_t>(c.size) - 1),
                c.size);
            EXPECT_TRUE(std::all_of(buf, buf + sizeof buf, [](uint8_t b) { return b == 0xEE; }))
                << "nothing written";
        }
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
    }
    GyDigestState s;
    EXPECT_EQ(api()->digestInit(ctx, 0, &s), -1) << "the CRC digest has no streaming form";
    EXPECT_EQ(api()->digestInit(ctx, 3, &s), -1);
    // The state was never started, so these calls have to be turned down on the index alone.
    EXPECT_EQ(api()->digestUpdate(ctx, 3, &s, "a", 1), -1);
    EXPECT_EQ(api()->digestFinal(ctx, 3, &s, buf, sizeof buf), -1);
}

// FIPS 180 example vectors, one-shot and streamed in uneven pieces.
TEST_F(CryptoServiceTest, ShaDigestsMatchTheStandardsVectors) {
    const std::string million(1000000, 'a');
    // 56 bytes fill most of a 64-byte block; the padding and length field no longer fit, so the
    // digest needs a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        int32_t index;
        std::string message, digest;
    };
    const Case cases[] = {
        {1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {1, two, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {2, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {2, two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {2, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {2, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 8));
        uint8_t out[32];
        int32_t size =
            api()->computeDigest(ctx, c.index, c.message.data(), c.message.size(), out, sizeof out);
        ASSERT_GT(size, 0);
        EXPECT_EQ(hex(out, static_cast<size_t>(size)), c.digest);

        GyDigestState s;
        ASSERT_EQ(api()->digestInit(ctx, c.index, &s), size);
        // The pieces are 1, 8, 57, 400, 775 bytes and so on, which rarely line up with the 64-byte
        // blocks and so test the buffering between calls. The last piece is cut to what remains,
        // and an empty message makes no update at all.
        for (size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 7 % 1013 + 1)
            ASSERT_EQ(api()->digestUpdate(ctx, c.index, &s, c.message.data() + at,
                                          std::min(step, c.message.size() - at)),
                      size);
        // Wipes the one-shot result, which would otherwise let the comparison pass even if the
        // streamed call wrote nothing.
        std::memset(out, 0, sizeof out);
        ASSERT_EQ(api()->digestFinal(ctx, c.index, &s, out, sizeof out), size);
        EXPECT_EQ(hex(out, static_cast<size_t>(size)), c.digest);
    }
    // Empty input through a null pointer.
    uint8_t out[20];
    EXPECT_EQ(api()->computeDigest(ctx, 1, nullptr, 0, out, sizeof out), 20);
    EXPECT_EQ(hex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(CryptoServiceTest, CrcBlockDigestLayout) {
    // crc32Update works on the bare register: the caller supplies the starting ones and does the
    // final inversion. That is why a result can be passed straight back in to continue.
    EXPECT_EQ(~gy::crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u)
        << "the CRC-32 check value";
    uint32_t reg = gy::crc32Update(0xFFFFFFFFu, "12345", 5);
    EXPECT_EQ(~gy::crc32Update(reg, "6789", 4), 0xCBF43926u) << "a register continues";
    // No bytes leave the register as it was, whatever its value.
    EXPECT_EQ(gy::crc32Update(0x1234u, "", 0), 0x1234u);

    // 64 bytes: chunks of 2. Word 0 = CRC(0-1), word 32 = CRC(62-63), word 33 = CRC(62, 63, 60,
    // 61).
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    Bytes d = digest(0, data);
    EXPECT_EQ(wordAt(d.data(), 0), referenceCrc(&data[0], 2));
    EXPECT_EQ(wordAt(d.data(), 32), referenceCrc(&data[62], 2));
    // The backward half works through the chunks from the last to the first, but the bytes within
    // a chunk keep their order: 62, 63, then 60, 61.
    const uint8_t order[4] = {data[62], data[63], data[60], data[61]};
    EXPECT_EQ(wordAt(d.data(), 33), referenceCrc(order, 4));
    EXPECT_EQ(d[0], referenceCrc(&data[0], 2) & 0xFF) << "little-endian words";

    // Every length class against the definition: chunk CRCs forward, running CRCs backward.
    std::mt19937 rng(7);
    // Covers lengths below 32, exact multiples, and lengths that leave a remainder.
    for (size_t length : {1, 2, 31, 32, 33, 63, 100, 1000, 4099}) {
        SCOPED_TRACE(length);
        Bytes in(length);
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        Bytes got = digest(0, in);
        size_t chunks = 32, c = length / 32;
        // Up to 31 bytes, each byte is its own chunk. Length 31 gives 31 forward words and 31
        // running words, and the last two of the 64 stay zero.
        if (c == 0) chunks = 1, c = length;
        std::vector<uint32_t> expect(64, 0);
        Bytes tail;
        for (size_t i = 0; i < chunks; ++i) {
            expect[i] = referenceCrc(&in[i * c], c);
            // Appends the chunk that ends i * c bytes before the end. With 33 bytes the chunks are
            // one byte long: the forward words cover bytes 0 to 31 and the running words bytes 32
            // down to 1, so the remainder is seen only from the back.
            tail.insert(tail.end(), in.end() - static_cast<long>((i + 1) * c),
                        in.end() - static_cast<long>(i * c));
            expect[chunks + i] = referenceCrc(tail.data(), tail.size());
        }
        for (int w = 0; w < 64; ++w)
            EXPECT_EQ(wordAt(got.data(), w), expect[static_cast<size_t>(w)]) << w;
    }
    // Empty input has no chunks, so all 64 words keep their zero.
    Bytes empty = digest(0, {});
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CryptoServiceTest, ByteHelpers) {
    uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {};
    // The arguments are word size, then word count: two words of three bytes turn 010203 040506
    // into 030201 060504.
    gy::reverseWordBytes(b, a, 3, 2);
    EXPECT_EQ(hex(b, 6), "030201060504");
    gy::reverseWordBytes(a, a, 6, 1); // in place
    EXPECT_EQ(hex(a, 6), "060504030201");
    // A one-byte word reads the same both ways, so nothing changes.
    gy::reverseWordBytes(a, a, 1, 6);
    EXPECT_EQ(hex(a, 6), "060504030201");
    EXPECT_EQ(gy::fillElements(b, 0x7F, 2, 3), b);
    EXPECT_EQ(hex(b, 6), "7f7f7f7f7f7f");
    EXPECT_EQ(gy::fillElements(nullptr, 1, 4, 4), nullptr);
    gy::copyElements(b, a, 3, 2);
    EXPECT_EQ(hex(b, 6), "060504030201");
    // Source and destination share four bytes. Copying forwards byte by byte would spread the
    // first byte over the rest; the right result is the old bytes moved up by one.
    gy::copyElements(a + 1, a, 1, 5); // overlapping
    EXPECT_EQ(hex(a, 6), "060605040302");
    gy::copyElements(a, a, 2, 3);
    // SIZE_MAX times 2 does not fit in size_t. A wrapped product would be a huge length, so the
    // call has to notice it before it copies.
    gy::copyElements(a, b, SIZE_MAX, 2); // a product that does not fit copies nothing
    EXPECT_EQ(hex(a, 6), "060605040302");
}

// Follows a key through its life: import, export of both halves, signing with the private half,
// and verifying with a key that holds only the public one.
TEST_F(CryptoServiceTest, KeysImportExportAndSignWithBothPaddings) {
    GyRsaKey* key = testKey();
    ASSERT_NE(key, nullptr);
    // Private DER comes back as the fixture, byte for byte.
    Bytes der = readFixture("rsa2048_private.der");
    int32_t need = api()->exportKey(ctx, key, GY_KEY_Private, nullptr, 0);
    ASSERT_EQ(need, static_cast<int32_t>(der.size()));
    // Filled with a pattern so that a partial write into the short buffer would show.
    Bytes small(10, 0xEE);
    EXPECT_EQ(api()->exportKey(ctx, key, GY_KEY_Private, small.data(), small.size()), need);
    EXPECT_EQ(small, Bytes(10, 0xEE)) << "nothing written into a buffer too small";
    Bytes out(static_cast<size_t>(need));
    ASSERT_EQ(api()->exportKey(ctx, key, GY_KEY_Private, out.data(), out.size()), need);
    EXPECT_EQ(out, der);
    // The public half, exported and imported on its own.
    Bytes pub(static_cast<size_t>(api()->exportKey(ctx, key, GY_KEY_Public, nullptr, 0)));
    ASSERT_EQ(api()->exportKey(ctx, key, GY_KEY_Public, pub.data(), pub.size()),
              static_cast<int32_t>(pub.size()));
    GyRsaKey* publicKey = api()->importKey(ctx, pub.data(), pub.size());
    ASSERT_NE(publicKey, nullptr);
    EXPECT_EQ(api()->exportKey(ctx, publicKey, GY_KEY_Private, nullptr, 0), -1)
        << "no private half";
    // Selector 2 is neither the public nor the private half.
    EXPECT_EQ(api()->exportKey(ctx, key, 2, nullptr, 0), -1);

    const Bytes message = text("the stroke store of page 12");
    Bytes tampered = message;
    tampered[4] ^= 1;
    struct Case {
        int32_t padding, hashIndex;
    };
    for (Case c : {Case{GY_PADDING_Pkcs1v15, GY_DIGEST_Sha256},
                   {GY_PADDING_Pss, GY_DIGEST_Sha1},
                   {GY_PADDING_Pss, GY_DIGEST_Sha256},
                   {GY_PADDING_Pkcs1v15, GY_DIGEST_Sha1}}) {
        // Packs padding and hash index into one number, so a failure names its row.
        SCOPED_TRACE(c.padding * 10 + c.hashIndex);
        Bytes h = digest(c.hashIndex, message), bad = digest(c.hashIndex, tampered);
        // Without an output buffer the call answers the signature length, 2048 / 8 = 256 bytes.
        EXPECT_EQ(api()->signDigest(ctx, key, h.data(), h.size(), c.padding, nullptr, c.hashIndex,
                                    nullptr, 0),
                  256);
        Bytes sig = sign(key, h, c.padding, c.hashIndex);
        ASSERT_EQ(sig.size(), 256u);
        EXPECT_EQ(verify(publicKey, sig, h, c.padding, c.hashIndex), 1);
        EXPECT_EQ(verify(key, sig, h, c.padding, c.hashIndex), 1);
        EXPECT_EQ(verify(publicKey, sig, bad, c.padding, c.hashIndex), 0)
            << "a tampered message is refused";
        Bytes flipped = sig;
        flipped[100] ^= 0x10;
        // Zero or less, not exactly 0: a bent signature may decode to a wrong hash or to something
        // that is not valid padding at all, and either counts as a refusal.
        EXPECT_LE(verify(publicKey, flipped, h, c.padding, c.hashIndex), 0);
    }
    // PSS draws a fresh salt each time, also when the caller's generator record is not seeded.
    Bytes h = digest(GY_DIGEST_Sha1, message);
    // Zero-filled and never seeded, so the service has to find randomness elsewhere; the signature
    // must still verify.
    auto* unseeded = new GySigningGenerator{};
    Bytes first = sign(key, h, GY_PADDING_Pss, GY_DIGEST_Sha1),
          second = sign(key, h, GY_PADDING_Pss, GY_DIGEST_Sha1, unseeded);
    EXPECT_NE(first, second);
    EXPECT_EQ(verify(publicKey, second, h, GY_PADDING_Pss, GY_DIGEST_Sha1), 1);
    // A generator the caller made and seeded with the same library is used as it is.
    auto* seeded = new GySigningGenerator{};
    // The index names the generator that the state belongs to, and the state is filled through the
    // library's own type. Starting, adding entropy and making it ready must happen in this order
    // before the first use.
    seeded->index = GY_GENERATOR_FORTUNA;
    auto* state = reinterpret_cast<prng_state*>(seeded->state);
    ASSERT_EQ(fortuna_start(state), CRYPT_OK);
    const uint8_t seed[32] = {9, 8, 7};
    ASSERT_EQ(fortuna_add_entropy(seed, sizeof seed, state), CRYPT_OK);
    ASSERT_EQ(fortuna_ready(state), CRYPT_OK);
    EXPECT_EQ(verify(publicKey, sign(key, h, GY_PADDING_Pss, GY_DIGEST_Sha1, seeded), h,
                     GY_PADDING_Pss, GY_DIGEST_Sha1),
              1);
    // The library ends its use of the state before the memory that holds it is deleted.
    fortuna_done(state);
    delete seeded;
    delete unseeded;

    // Refused: other paddings (4 would be taken by the library), raw signing, public-key signing,
    // hash indexes outside 1 and 2.
    Bytes sig(256);
    Bytes h256 = digest(GY_DIGEST_Sha256, message);
    for (int32_t padding : {0, 2, 4, 5, -1})
        EXPECT_EQ(api()->signDigest(ctx, key, h256.data(), h256.size(), padding, nullptr, 2,
                                    sig.data(), sig.size()),
                  -1)
            << padding;
    EXPECT_EQ(
        api()->signDigest(ctx, publicKey, h256.data(), 32, 1, nullptr, 2, sig.data(), sig.size()),
        -1);
    for (int32_t index : {0, 3})
        EXPECT_EQ(
            api()->signDigest(ctx, key, h256.data(), 32, 1, nullptr, index, sig.data(), sig.size()),
            -1);
    // A valid signature, so each -1 below is due to the padding or hash index and not to the
    // signature's contents.
    Bytes good = sign(key, h256, GY_PADDING_Pkcs1v15, GY_DIGEST_Sha256);
    for (int32_t padding : {2, 4, 5})
        EXPECT_EQ(verify(publicKey, good, h256, padding, GY_DIGEST_Sha256), -1) << padding;
    EXPECT_EQ(verify(publicKey, good, h256, GY_PADDING_Pkcs1v15, 3), -1);
    // 255 is one byte short of a signature; the answer is a length and not a failure, so callers
    // have to compare it with their buffer size.
    EXPECT_EQ(api()->signDigest(ctx, key, h256.data(), 32, 1, nullptr, 2, sig.data(), 255), 256)
        << "a buffer too small answers the length needed";

    api()->freeKey(ctx, publicKey);
    api()->freeKey(ctx, key);
    // Freeing a null key is allowed, so callers can free without testing first.
    api()->freeKey(ctx, nullptr);
}

// Raw mode: s^e mod N, s little-endian, must be 4 zero bytes then the hash's first 252 bytes
// reversed.
TEST_F(CryptoServiceTest, RawVerificationAcceptsAndRejects) {
    GyRsaKey* key = testKey();
    ASSERT_NE(key, nullptr);
    Bytes data = text("ink input archive, entry 3");
    Bytes hash = digest(GY_DIGEST_CrcBlock, data);
    // The signer's side: m = 0000 || reverse(hash[0..251]); s = m^d mod N, stored little-endian.
    Bytes m(256, 0);
    // Places hash[0] in the last byte of m and hash[251] in m[4]. Bytes 0 to 3 stay zero, which
    // also keeps the number below the modulus.
    for (size_t i = 0; i < 252; ++i) m[255 - i] = hash[i];
    Bytes s(256);
    unsigned long n = s.size();
    // The private operation is called in the library directly, because the service does not sign
    // in raw mode. It reads and writes big-endian numbers.
    ASSERT_EQ(rsa_exptmod(m.data(), m.size(), s.data(), &n, PK_PRIVATE, libraryKey(key)), CRYPT_OK);
    ASSERT_EQ(n, 256u);
    // The service expects raw signatures with the low byte first, the reverse of what the library
    // produced.
    std::reverse(s.begin(), s.end());

    EXPECT_EQ(verify(key, s, hash, GY_PADDING_Raw, GY_DIGEST_CrcBlock), 1);
    Bytes other = data;
    other[0] ^= 0x20;
    EXPECT_EQ(verify(key, s, digest(0, other), GY_PADDING_Raw, 0), 0);
    Bytes lastHashBytes = hash;
    // Byte 255 is among the last four of the 256-byte digest, which never go into m, so changing
    // it must not affect the answer.
    lastHashBytes[255] ^= 1; // beyond the 252 compared bytes
    EXPECT_EQ(verify(key, s, lastHashBytes, GY_PADDING_Raw, 0), 1);
    Bytes bent = s;
    bent[0] ^= 1;
    EXPECT_EQ(verify(key, bent, hash, GY_PADDING_Raw, 0), 0);

    // Raw mode has no length of its own to check, so both the signature and the hash must be
    // exactly 256 bytes; one byte less is refused with -1, not answered with 0.
    Bytes shortSig(s.begin(), s.end() - 1);
    EXPECT_EQ(verify(key, shortSig, hash, GY_PADDING_Raw, 0), -1) << "255-byte signature";
    Bytes shortHash(hash.begin(), hash.end() - 1);
    EXPECT_EQ(verify(key, s, shortHash, GY_PADDING_Raw, 0), -1);
    EXPECT_EQ(verify(key, s, hash, GY_PADDING_Raw, GY_DIGEST_Sha256), -1)
        << "raw mode is for the CRC digest only";
    api()->freeKey(ctx, key);
}

// An RSA exponent must have no factor in common with p - 1 or q - 1. A prime that is 2 mod 3 has p
// - 1 = 1 mod 3, which suits e = 3; one that is 1 mod 3 makes p - 1 divisible by 3.
TEST_F(CryptoServiceTest, KeysFromPrimes) {
    // Two 128-bit primes, each 2 mod 3 (so e = 3 is allowed), and one that is 1 mod 3.
    const Bytes p = fromHex("fd2381366d30b30970db6ad4708e7caf"),
                q = fromHex("c79531ce5aad9d05cca7c51bd948ae0d");
    const Bytes oneMod3 = fromHex("d964b652832a55cd609b657552aea127");
    // Primes are passed as 16 big-endian bytes, so shorter ones are filled up with zeros in front.
    const Bytes p64 = fromHex("0000000000000000f1c58260c02dc963"),
                q64 = fromHex("0000000000000000db32e258275dcf39");
    const Bytes p63 = fromHex("00000000000000006d34f8092debd893");
    for (uint32_t e : {3u, 65537u}) {
        GyRsaKey* key = api()->makeKeyFromPrimes(ctx, p.data(), q.data(), e);
        ASSERT_NE(key, nullptr) << e;
        // The private operation undoes the public one, through the CRT numbers.
        Bytes msg = fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddee");
        Bytes c(32), back(32);
        unsigned long n1 = c.size(), n2 = back.size();
        ASSERT_EQ(rsa_exptmod(msg.data(), msg.size(), c.data(), &n1, PK_PUBLIC, libraryKey(key)),
                  CRYPT_OK);
        ASSERT_EQ(rsa_exptmod(c.data(), n1, back.data(), &n2, PK_PRIVATE, libraryKey(key)),
                  CRYPT_OK);
        back.resize(n2);
        // The result comes back at the full modulus width, so the expected value gets 32 - 31 = 1
        // zero byte in front.
        Bytes expect(32 - msg.size(), 0);
        expect.insert(expect.end(), msg.begin(), msg.end());
        EXPECT_EQ(back, expect);
        EXPECT_GT(api()->exportKey(ctx, key, GY_KEY_Private, nullptr, 0), 0);
        api()->freeKey(ctx, key);
    }
    GyRsaKey* small = api()->makeKeyFromPrimes(ctx, p64.data(), q64.data(), 65537);
    EXPECT_NE(small, nullptr) << "128 bits in all is the smallest size";
    api()->freeKey(ctx, small);

    struct Case {
        // The rows hold references to the primes above, which must therefore outlive the table.
        const char* what;
        const Bytes &p, &q;
        uint32_t e;
    };
    const Case refused[] = {
        {"unequal bit lengths", p, q64, 65537},
        {"63 + 64 bits", p63, q64, 65537},
        {"even e", p, q, 65536},
        {"e = 1", p, q, 1},
        {"gcd(e, p - 1) = 3", oneMod3, q, 3},
        {"p == q", p, p, 65537},
    };
    for (const Case& c : refused) {
        gy::clearError(ctx);
        EXPECT_EQ(api()->makeKeyFromPrimes(ctx, c.p.data(), c.q.data(), c.e), nullptr) << c.what;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument) << c.what;
        // No key is alive at this point, so a refusal that kept any part of a half-built key would
        // show at the row that caused it.
        expectCountersAtBaseline();
    }
}

TEST_F(CryptoServiceTest, PublicKeysFromAModulus) {
    GyRsaKey* key = testKey();
    ASSERT_NE(key, nullptr);
    Bytes n(256);
    // Writes the modulus as a big-endian number. Its top bit is set for a 2048-bit key, so it
    // fills all 256 bytes.
    ASSERT_EQ(ltc_mp.unsigned_write(libraryKey(key)->N, n.data()), CRYPT_OK);
    Bytes pub(static_cast<size_t>(api()->exportKey(ctx, key, GY_KEY_Public, nullptr, 0)));
    api()->exportKey(ctx, key, GY_KEY_Public, pub.data(), pub.size());

    // Order 1 big-endian; order 2 reverses inside each word (one word: the little-endian number;
    // 64 words of 4: each word's bytes).
    Bytes little(n.rbegin(), n.rend()), words = n;
    // Reverses the bytes within each four-byte word and leaves the order of the words alone.
    gy::reverseWordBytes(words.data(), words.data(), 4, 64);
    struct Form {
        const Bytes& bytes;
        uint32_t wordSize, wordCount, order;
    };
    // Four descriptions of one number. Each must give the same exported public key as the
    // original, byte for byte.
    for (Form f : {Form{n, 1, 256, 1}, {n, 256, 1, 1}, {little, 256, 1, 2}, {words, 4, 64, 2}}) {
        GyRsaKey* k = api()->publicKeyFromModulus(ctx, f.bytes.data(), f.wordSize, f.wordCount,
                                                  f.order, 65537);
        ASSERT_NE(k, nullptr);
        // Eight spare bytes, so the call has to report the true length instead of filling whatever
        // it is given.
        Bytes out(pub.size() + 8);
        ASSERT_EQ(api()->exportKey(ctx, k, GY_KEY_Public, out.data(), out.size()),
                  static_cast<int32_t>(pub.size()));
        out.resize(pub.size());
        EXPECT_EQ(out, pub) << f.wordSize << "x" << f.wordCount << " order " << f.order;
        EXPECT_EQ(api()->exportKey(ctx, k, GY_KEY_Private, nullptr, 0), -1);
        api()->freeKey(ctx, k);
    }
    Bytes big(600, 0xC3);
    struct Bad {
        uint32_t wordSize, wordCount, order;
    };
    // 127 and 513 bytes lie just outside the accepted sizes. The last two rows have products of
    // 2^32 and 2^32 + 2, which 32-bit arithmetic would turn into 0 and 2.
    for (Bad b : {Bad{1, 127, 1},
                  {1, 513, 1},
                  {1, 256, 3},
                  {1, 256, 0},
                  {0, 256, 1},
                  {256, 0, 1},
                  {0x10000, 0x10000, 1} /* 2^32: no wrap */,
                  {0x80000001u, 2, 1}}) {
        gy::clearError(ctx);
        EXPECT_EQ(
            api()->publicKeyFromModulus(ctx, big.data(), b.wordSize, b.wordCount, b.order, 65537),
            nullptr)
            << b.wordSize << "x" << b.wordCount << " order " << b.order;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    }
    GyRsaKey* k = api()->publicKeyFromModulus(ctx, big.data(), 1, 512, 1, 3);
    EXPECT_NE(k, nullptr) << "512 bytes is the largest";
    api()->freeKey(ctx, k);
    api()->freeKey(ctx, key);
}

// No argument may reach the library's own checks, which abort the process.
TEST_F(CryptoServiceTest, NullAndMalformedArgumentsNeverAbort) {
    GyRsaKey* key = testKey();
    ASSERT_NE(key, nullptr);
    uint8_t buf[512] = {};
    GyDigestState s;
    const GyCryptoServiceApi* c = api();
    // A null pointer is refused only together with a length; null with length 0 is valid empty
    // input.
    EXPECT_EQ(c->computeDigest(ctx, 2, nullptr, 5, buf, 32), -1);
    EXPECT_EQ(c->computeDigest(ctx, 0, nullptr, 5, buf, 256), -1);
    EXPECT_EQ(c->digestInit(ctx, 1, nullptr), -1);
    ASSERT_EQ(c->digestInit(ctx, 1, &s), 20);
    EXPECT_EQ(c->digestUpdate(ctx, 1, &s, nullptr, 3), -1);
    EXPECT_EQ(c->digestUpdate(ctx, 1, nullptr, "a", 1), -1);
    EXPECT_EQ(c->digestFinal(ctx, 1, nullptr, buf, 20), -1);
    EXPECT_EQ(c->digestFinal(ctx, 1, &s, nullptr, 0), 20) << "finishes without a buffer";
    EXPECT_EQ(c->exportKey(ctx, nullptr, 0, buf, sizeof buf), -1);
    // A null output is a question about the length even when the stated size is not zero.
    EXPECT_EQ(c->exportKey(ctx, key, 0, nullptr, 100), c->exportKey(ctx, key, 0, nullptr, 0));
    EXPECT_EQ(c->importKey(ctx, nullptr, 100), nullptr);
    EXPECT_EQ(c->importKey(ctx, buf, 0), nullptr);
    EXPECT_EQ(c->makeKeyFromPrimes(ctx, nullptr, buf, 3), nullptr);
    EXPECT_EQ(c->makeKeyFromPrimes(ctx, buf, nullptr, 3), nullptr);
    EXPECT_EQ(c->publicKeyFromModulus(ctx, nullptr, 1, 256, 1, 3), nullptr);
    EXPECT_EQ(c->signDigest(ctx, nullptr, buf, 32, 1, nullptr, 2, buf, sizeof buf), -1);
    EXPECT_EQ(c->signDigest(ctx, key, nullptr, 32, 1, nullptr, 2, buf, sizeof buf), -1);
    EXPECT_EQ(c->signDigest(ctx, key, nullptr, 32, 3, nullptr, 2, buf, sizeof buf), -1);
    EXPECT_EQ(c->verifySignature(ctx, nullptr, buf, 256, buf, 32, 1, 2), -1);
    EXPECT_EQ(c->verifySignature(ctx, key, nullptr, 256, buf, 32, 1, 2), -1);
    EXPECT_EQ(c->verifySignature(ctx, key, buf, 256, nullptr, 32, 3, 2), -1);
    EXPECT_EQ(c->verifySignature(ctx, key, buf, 256, nullptr, 256, 0, 0), -1);
    EXPECT_EQ(c->verifySignature(ctx, key, buf, 0, buf, 32, 1, 2), -1);
    // Every pointer is valid here; it is the one-byte signature and the empty hash that must be
    // turned down.
    EXPECT_EQ(c->verifySignature(ctx, key, buf, 1, buf, 0, 3, 1), -1);

    // Damaged DER: every truncation of the fixture, and bytes that are no key at all.
    Bytes der = readFixture("rsa2048_private.der");
    // Tries prefixes of 1, 38, 75 bytes and so on. Each one cuts the outer DER structure short, so
    // none may import, and each must record an error.
    for (size_t cut = 1; cut < der.size(); cut += 37) {
        gy::clearError(ctx);
        EXPECT_EQ(c->importKey(ctx, der.data(), cut), nullptr) << cut;
        EXPECT_NE(gy::getError(ctx), GY_ERROR_NONE);
    }
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        Bytes junk = der;
        // Overwrites four random bytes. The result may still be readable as a key, so the test
        // asserts nothing about it and only requires that import and free come back.
        for (int k = 0; k < 4; ++k) junk[rng() % junk.size()] = static_cast<uint8_t>(rng());
        GyRsaKey* maybe = c->importKey(ctx, junk.data(), junk.size());
        c->freeKey(ctx, maybe);
    }
    c->freeKey(ctx, key);
}

TEST_F(CryptoServiceTest, FailedAllocationsLeaveNothingBehind) {
    Bytes der = readFixture("rsa2048_private.der");
    // 20 bytes is the digest size that goes with hash index 1 in the signing call below.
    Bytes h(20, 0x5A);
    Bytes sig(256);
    const auto before = gy::memoryCounters(ctx);
    bool imported = false, signedOnce = false;
    // Round k fails the kth allocation made during import and signing together. Early rounds stop
    // in the import, later ones in the signing, and the loop ends once a round has completed both.
    for (long k = 1; k < 20 && !(imported && signedOnce); ++k) {
        gytest::TestAllocator::failAt(k);
        gy::clearError(ctx);
        GyRsaKey* key = api()->importKey(ctx, der.data(), der.size());
        // Signing needs a key, so a failed import counts as a failed signature too.
        int32_t n = key ? api()->signDigest(ctx, key, h.data(), h.size(), GY_PADDING_Pss, nullptr,
                                            1, sig.data(), sig.size())
                        : -1;
        // The code is saved at once, before any later call can change it.
        uint32_t code = gy::getError(ctx);
        gytest::TestAllocator::reset();
        imported = imported || key;
        signedOnce = signedOnce || n == 256;
        // A round that did not produce the 256-byte signature must name memory as the reason, not
        // a bad key or argument.
        if (n != 256) {
            EXPECT_EQ(code, GY_ERROR_OutOfMemory) << k;
        }
        api()->freeKey(ctx, key);
        // Checked after the key is freed and in successful rounds as well, so blocks left by
        // either call would show with the k that caused them.
        EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks) << k;
    }
    // The loop also stops at k = 20, so this makes sure that it ended by success and not by
    // running out of rounds.
    EXPECT_TRUE(imported && signedOnce);
}

} // namespace
